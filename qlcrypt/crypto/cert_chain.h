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
  // load. Strict mode raises BException "Error CA cert: basicConstraint is
  // not true"; the node then stays with the links made so far.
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

 private:
  int insert(const std::string &der, bool first);
  int insert(std::unique_ptr<BCertNode> node, bool first);
  int indexOf(const BASNName &name, bool bySubject) const;

  std::vector<std::unique_ptr<BCertNode>> nodes_;
  bool strict_;
  BMutex lock_;
};
