// BCertChain: a collection of certificates in which each one is linked to
// the certificate that issued it, as far as the collection allows. The byte
// form is the certificates' DER written back to back.
//
// Threads: AddCert, PushCert, AddNode and DeleteCert hold the chain's BMutex
// for their whole run (AddCerts for each certificate), so concurrent
// additions are serialised. Remove, Load, Dump, Size, operator[] and the lookups take no
// lock: callers must not run them while another thread changes the chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qlcrypt/crypto/asn_name.h"
#include "qlcrypt/crypto/cert_node.h"
#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/host/mutex.h"
#include "qlcrypt/platform/compiler.h"

// One rule of certificate path validation that a certificate of a path
// breaks.
struct BChainFault {
  // The certificate's index in the chain.
  int index;
  // The code openssl verify gives for it (an X509_V_ERR_ value of
  // openssl/x509_vfy.h).
  int code;
  // A short English text that names the rule: "has expired", "is not a CA
  // (its basicConstraints say cA false) but issued certificate 2".
  std::string rule;
};

class QLCRYPT_API BCertChain {
 public:
  // In strict mode a self-issued certificate, or one that issued another,
  // must not say in its basicConstraints that it is not a CA.
  explicit BCertChain(bool strict = false);
  ~BCertChain();
  BCertChain(const BCertChain &) = delete;
  BCertChain &operator=(const BCertChain &) = delete;

  // Appends the certificate and links it both ways with the valid nodes
  // present (names match and the signature verifies). Returns the number of
  // nodes, 0 for a certificate already present, -1 for one that does not
  // load (also one held without its key, of neither RSA nor SM2). Strict
  // mode raises BException "Error CA cert: basicConstraint is not true";
  // the node then stays with the links made so far.
  int AddCert(const std::string &der);
  // Like AddCert, but the node goes first and the other parent indexes
  // follow the shift.
  int PushCert(const std::string &der);
  // AddCert of each certificate of concatenated DER, up to the first that
  // does not load; the result of the last AddCert, 0 when there was none.
  int AddCerts(const std::string &data);
  // Appends a copy of node as it is; returns the number of nodes.
  int AddNode(const BCertNode &node);
  // The node at index becomes invalid (it stays, also in Dump) and loses its
  // children's links; returns the number of nodes, -1 for a bad index.
  int DeleteCert(int index);

  // Remove, then AddCerts.
  int Load(const std::string &data);
  int Load(const unsigned char *data, int length);
  // Every node's DER in order, invalid nodes included.
  std::string Dump() const;
  // Frees every node; the chain is empty.
  void Remove();
  // The number of nodes, invalid ones included.
  int Size() const { return static_cast<int>(nodes_.size()); }

  // The node at index, null when its certificate is not held; an index out
  // of range raises BException "invalid index of certchain". The nodes and
  // certificates handed out are owned by the chain: they stay valid while
  // certificates are added or deleted, until Remove, Load or destruction.
  const BCertNode *operator[](int index) const;
  // The first valid node whose subject (or issuer) is name: its certificate
  // or index; null or -1 when there is none.
  const BCertificate *GetCertBySubject(const BASNName &name) const;
  const BCertificate *GetCertByIssuer(const BASNName &name) const;
  int GetIndexBySubject(const BASNName &name) const;
  int GetIndexByIssuer(const BASNName &name) const;

  // Verifies the path from the node at index up through its linked issuers
  // as openssl verify does with the path's root as its trust anchor:
  // the path ends at a self-issued root (else "has no issuer in the chain
  // whose signature verifies it"); every issuer in it is a CA (X509_check_ca:
  // an intermediate has basicConstraints cA true, the root is at least no
  // declared non-CA; a keyUsage, where present, allows keyCertSign); no
  // pathLenConstraint is exceeded by the intermediates below it (self-issued
  // ones not counted); every certificate of the path is within its validity
  // dates now. strict adds the chain's strict rule: a self-issued
  // certificate must not say in its basicConstraints that it is not a CA.
  // Returns every fault, the first one being what openssl verify reports
  // (the missing issuer, then CA and path length from the index upwards,
  // then the dates from the root down); empty when the path verifies. A node
  // that is not valid (deleted, or its certificate not held) is one fault.
  // The links and results of the other operations are not changed. An index
  // out of range raises BException "invalid index of certchain".
  std::vector<BChainFault> VerifyPath(int index, bool strict = false) const;

 private:
  int insert(const std::string &der, bool first);
  int insert(std::unique_ptr<BCertNode> node, bool first);
  int indexOf(const BASNName &name, bool bySubject) const;

  std::vector<std::unique_ptr<BCertNode>> nodes_;
  bool strict_;
  BMutex lock_;
};
