#include "qlcrypt/crypto/cert_chain.h"

#include <algorithm>

#include "qlcrypt/text/crypto_exception.h"

namespace {

[[noreturn]] void notCa() { throw BException("Error CA cert: basicConstraint is not true"); }

// A node of der, or null when it cannot be made.
std::unique_ptr<BCertNode> makeNode(const std::string &der) {
  try {
    return std::make_unique<BCertNode>(der);
  } catch (const BException &) {
    return nullptr;
  }
}

}  // namespace

BCertChain::BCertChain(bool strict) : strict_(strict) {}

BCertChain::~BCertChain() { Remove(); }

int BCertChain::AddCert(const std::string &der) { return insert(der, false); }

int BCertChain::PushCert(const std::string &der) { return insert(der, true); }

int BCertChain::insert(const std::string &der, bool first) { return insert(makeNode(der), first); }

int BCertChain::insert(std::unique_ptr<BCertNode> node, bool first) {
  BMutex::Mutex guard(&lock_);
  // A certificate held without its key (Load gave -1: a key neither RSA nor
  // SM2) can neither be checked nor check another: it did not load.
  if (!node || !node->ValidateNode() || !node->Certificate().PublicKey().IsValidate()) return -1;
  for (const auto &n : nodes_)
    if (n->Certificate() == node->Certificate()) return 0;

  int self;
  if (first) {
    for (const auto &n : nodes_)
      if (n->Parent() >= 0) n->SetParent(n->Parent() + 1);
    nodes_.insert(nodes_.begin(), std::move(node));
    self = 0;
  } else {
    nodes_.push_back(std::move(node));
    self = Size() - 1;
  }
  BCertNode &added = *nodes_[static_cast<size_t>(self)];
  const BCertificate &cert = added.Certificate();
  added.SetValidate(true);
  if (cert.IsRoot()) {
    if (strict_ && cert.IsCA() == 0) notCa();
    added.SetParent(self);
    added.SetRoot(true);
  }
  for (int j = 0; j < Size(); ++j) {
    if (j == self) continue;
    BCertNode &other = *nodes_[static_cast<size_t>(j)];
    if (!other.Validate()) continue;
    const BCertificate &otherCert = other.Certificate();
    // The new certificate issued the other one.
    if (otherCert.Issuer() == cert.Subject() && otherCert.SignatureCheck(cert)) {
      if (strict_ && cert.IsCA() == 0) notCa();
      other.SetParent(self);
      added.SetCA(BCertNode::ROLE_CA);
    }
    // The other certificate issued the new one.
    if (otherCert.Subject() == cert.Issuer() && cert.SignatureCheck(otherCert)) {
      if (strict_ && otherCert.IsCA() == 0) notCa();
      added.SetParent(j);
    }
  }
  return Size();
}

int BCertChain::AddCerts(const std::string &data) {
  int last = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    // A certificate is read from at most its first MAX_DER bytes. The node
    // is made once: its certificate loaded whole (RSA key and names) exactly
    // when BCertificate::Load gives a length.
    std::unique_ptr<BCertNode> node = makeNode(data.substr(pos, BCertificate::MAX_DER));
    if (!node) break;
    const BCertificate &cert = node->Certificate();
    if (!cert.IsValidate() || !cert.PublicKey().IsValidate()) break;
    size_t length = static_cast<size_t>(cert.Length());
    last = insert(std::move(node), false);
    pos += length;
  }
  return last;
}

int BCertChain::AddNode(const BCertNode &node) {
  BMutex::Mutex guard(&lock_);
  nodes_.push_back(std::make_unique<BCertNode>(node));
  return Size();
}

int BCertChain::DeleteCert(int index) {
  BMutex::Mutex guard(&lock_);
  if (index < 0 || index >= Size()) return -1;
  nodes_[static_cast<size_t>(index)]->SetValidate(false);
  for (const auto &n : nodes_)
    if (n->Validate() && n->Parent() == index) n->SetParent(-1);
  return Size();
}

int BCertChain::Load(const std::string &data) {
  Remove();
  return AddCerts(data);
}

int BCertChain::Load(const unsigned char *data, int length) {
  if (!data || length <= 0) {
    Remove();
    return 0;
  }
  return Load(std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)));
}

std::string BCertChain::Dump() const {
  std::string out;
  for (const auto &n : nodes_) out += n->Certificate().Dump();
  return out;
}

void BCertChain::Remove() { nodes_.clear(); }

const BCertNode *BCertChain::operator[](int index) const {
  if (index < 0 || index >= Size()) throw BException("invalid index of certchain");
  const BCertNode *node = nodes_[static_cast<size_t>(index)].get();
  return node->ValidateNode() ? node : nullptr;
}

int BCertChain::indexOf(const BASNName &name, bool bySubject) const {
  for (int i = 0; i < Size(); ++i) {
    const BCertNode &n = *nodes_[static_cast<size_t>(i)];
    if (!n.Validate()) continue;
    const BCertificate &c = n.Certificate();
    if ((bySubject ? c.Subject() : c.Issuer()) == name) return i;
  }
  return -1;
}

const BCertificate *BCertChain::GetCertBySubject(const BASNName &name) const {
  int i = indexOf(name, true);
  return i < 0 ? nullptr : &nodes_[static_cast<size_t>(i)]->Certificate();
}

const BCertificate *BCertChain::GetCertByIssuer(const BASNName &name) const {
  int i = indexOf(name, false);
  return i < 0 ? nullptr : &nodes_[static_cast<size_t>(i)]->Certificate();
}

int BCertChain::GetIndexBySubject(const BASNName &name) const { return indexOf(name, true); }

int BCertChain::GetIndexByIssuer(const BASNName &name) const { return indexOf(name, false); }
