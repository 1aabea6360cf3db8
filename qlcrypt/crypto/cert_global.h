// CertGlobal: prepares OpenSSL's algorithm, object and extension tables once
// for the library. One object lives from the library's load to its unload.
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"

class QLCRYPT_API CertGlobal {
 public:
  // The first object ever made prepares the tables and is named "zrb";
  // later ones have an empty name.
  CertGlobal();
  CertGlobal(const CertGlobal &other);
  CertGlobal &operator=(const CertGlobal &other);
  ~CertGlobal();

  const std::string &Name() const { return name_; }  // the name it was made with
  // The tables are prepared.
  static bool Initialized();

 private:
  std::string name_;
  static bool initialized;
};
