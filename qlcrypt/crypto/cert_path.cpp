// BCertChain::VerifyPath: the checks of X.509 path validation that openssl
// verify makes on a path it has built (x509_vfy.c: check_chain_extensions,
// then the validity times of internal_verify), over the links of the chain.
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdint>

#include "qlcrypt/crypto/cert_chain.h"
#include "qlcrypt/text/crypto_exception.h"

namespace {

bool selfIssued(X509 *x) { return (X509_get_extension_flags(x) & EXFLAG_SI) != 0; }

// Why X509_check_ca refused x as an issuer, or why an intermediate must say
// more than it does (kind is X509_check_ca's answer).
std::string notCa(X509 *x, int kind, int issued) {
  const std::string tail = " but issued certificate " + std::to_string(issued);
  const uint32_t flags = X509_get_extension_flags(x);
  if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(x) & KU_KEY_CERT_SIGN))
    return "may not sign certificates (its keyUsage lacks keyCertSign)" + tail;
  if (flags & EXFLAG_BCONS) return "is not a CA (its basicConstraints say cA false)" + tail;
  if (kind == 0) return "is not a CA (it has no basicConstraints)" + tail;
  return "is an intermediate CA without basicConstraints cA true" + tail;
}

}  // namespace

std::vector<BChainFault> BCertChain::VerifyPath(int index, bool strict) const {
  if (index < 0 || index >= Size()) throw BException("invalid index of certchain");
  std::vector<BChainFault> faults;
  // The path: the node, then each linked issuer up to a root or a missing link.
  std::vector<int> path;
  std::vector<bool> seen(nodes_.size(), false);
  for (int i = index;;) {
    const BCertNode &n = *nodes_[static_cast<size_t>(i)];
    if (!n.Validate()) {
      faults.push_back({i, X509_V_ERR_UNSPECIFIED, "is not a certificate of the chain (deleted, or not loaded)"});
      return faults;
    }
    path.push_back(i);
    seen[static_cast<size_t>(i)] = true;
    // A self-issued certificate is the path's trust anchor.
    if (n.IsRoot()) break;
    const int parent = n.Parent();
    if (parent < 0 || parent >= Size() || seen[static_cast<size_t>(parent)] ||
        !nodes_[static_cast<size_t>(parent)]->Validate()) {
      faults.push_back({i, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
                        "has no issuer in the chain whose signature verifies it"});
      break;
    }
    i = parent;
  }
  const bool anchored = faults.empty();
  auto x509 = [&](size_t depth) { return nodes_[static_cast<size_t>(path[depth])]->Certificate().Data(); };

  // Issuers are CAs; path lengths hold (plen: the intermediates below depth
  // i that are not self-issued).
  int plen = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    X509 *x = x509(i);
    const int kind = X509_check_ca(x);  // also fills OpenSSL's extension cache
    const bool top = anchored && i + 1 == path.size();
    if (i > 0 && (kind == 0 || (!top && kind != 1)))
      faults.push_back({path[i], X509_V_ERR_INVALID_CA, notCa(x, kind, path[i - 1])});
    const long limit = X509_get_pathlen(x);
    if (i > 1 && limit >= 0 && plen > limit)
      faults.push_back({path[i], X509_V_ERR_PATH_LENGTH_EXCEEDED,
                        "allows " + std::to_string(limit) +
                            " intermediate certificates below it (pathLenConstraint) but has " + std::to_string(plen)});
    if (i > 0 && !selfIssued(x)) ++plen;
    // Above the first certificate the CA rule already covers this.
    if (strict && i == 0 && selfIssued(x) && nodes_[static_cast<size_t>(path[i])]->Certificate().IsCA() == 0)
      faults.push_back({path[i], X509_V_ERR_INVALID_CA, "is self-issued but its basicConstraints say it is not a CA"});
  }

  // Validity dates, from the root down.
  for (size_t i = path.size(); i-- > 0;) {
    X509 *x = x509(i);
    const int before = X509_cmp_current_time(X509_get0_notBefore(x));
    const int after = X509_cmp_current_time(X509_get0_notAfter(x));
    if (before == 0)
      faults.push_back(
          {path[i], X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, "has a notBefore time that does not parse"});
    else if (before > 0)
      faults.push_back({path[i], X509_V_ERR_CERT_NOT_YET_VALID, "is not yet valid"});
    if (after == 0)
      faults.push_back({path[i], X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, "has a notAfter time that does not parse"});
    else if (after < 0)
      faults.push_back({path[i], X509_V_ERR_CERT_HAS_EXPIRED, "has expired"});
  }
  return faults;
}
