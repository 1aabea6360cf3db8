// BCertNode: one entry of a certificate chain: the certificate, its role and
// the index of its issuer in the chain.
//
// Threads: no lock; one thread uses an object at a time.
#pragma once

#include <string>

#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/platform/compiler.h"

class QLCRYPT_API BCertNode {
 public:
  enum : unsigned char { ROLE_NONE = 0, ROLE_CA = 1, ROLE_ROOT = 255 };

  // Loads the certificate; not valid, no role, no parent.
  explicit BCertNode(const std::string &der = std::string());
  // Copies the flag, role, parent and certificate (its own copy).
  BCertNode(const BCertNode &other);
  BCertNode &operator=(const BCertNode &other);

  // The node is in a chain (valid flag) and its certificate is held.
  bool Validate() const { return valid_ && cert_.IsValidate(); }
  // The certificate is held.
  bool ValidateNode() const { return cert_.IsValidate(); }
  // The role is ROLE_ROOT.
  bool IsRoot() const { return role_ == ROLE_ROOT; }
  // Sets the valid flag.
  void SetValidate(bool valid) { valid_ = valid; }
  // Root (255) for true, CA (1) for false.
  void SetRoot(bool root) { role_ = root ? ROLE_ROOT : ROLE_CA; }
  // The role becomes role; a non-zero role leaves a root a root.
  void SetCA(unsigned char role);

  // The valid flag, whether or not the certificate is held.
  bool Valid() const { return valid_; }
  // ROLE_NONE, ROLE_CA or ROLE_ROOT.
  unsigned char Role() const { return role_; }
  // Index of the issuer in the chain, the node's own for a root, -1 for none.
  int Parent() const { return parent_; }
  // Sets the issuer's index.
  void SetParent(int parent) { parent_ = parent; }
  // Part of this node, valid as long as the node.
  const BCertificate &Certificate() const { return cert_; }

 private:
  bool valid_;
  unsigned char role_;
  int parent_;
  BCertificate cert_;
};
