#include "qlcrypt/crypto/cert_node.h"

BCertNode::BCertNode(const std::string &der) : valid_(false), role_(ROLE_NONE), parent_(-1), cert_(der) {}

BCertNode::BCertNode(const BCertNode &other)
    : valid_(other.valid_), role_(other.role_), parent_(other.parent_), cert_(other.cert_) {}

BCertNode &BCertNode::operator=(const BCertNode &other) {
  if (this != &other) {
    cert_ = other.cert_;
    valid_ = other.valid_;
    role_ = other.role_;
    parent_ = other.parent_;
  }
  return *this;
}

void BCertNode::SetCA(unsigned char role) {
  if (role == ROLE_NONE)
    role_ = ROLE_NONE;
  else if (role_ != ROLE_ROOT)
    role_ = role;
}
