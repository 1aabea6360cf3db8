// BASNName: an X.509 distinguished name, loaded from and dumped as DER, read
// and written by attribute through short or long object names.
//
// Threads: no lock; one thread uses an object at a time.
#pragma once

#include <openssl/types.h>

#include <string>

#include "qlcrypt/platform/compiler.h"

class QLCRYPT_API BASNName {
 public:
  // Longest DER that SetField produces.
  static constexpr int MAX_DER = 512;
  // Longest attribute value that the readers return.
  static constexpr int MAX_TEXT = 511;

  // An empty name; with duplicate set, SetField appends an attribute even when
  // one of that object is present.
  explicit BASNName(bool duplicate = false);
  // Load of the DER, with the duplicate flag.
  BASNName(const std::string &der, bool duplicate);
  // Copy takes other's duplicate flag; the argument is kept for callers.
  BASNName(const BASNName &other, bool duplicate);
  // Copy of other's name and duplicate flag.
  BASNName(const BASNName &other);
  BASNName &operator=(const BASNName &other);
  ~BASNName();

  // Remove, take other's duplicate flag, Load other's Dump.
  void Copy(const BASNName &other);
  // Same number of attributes and equal by OpenSSL's name comparison; two
  // empty names are equal.
  bool operator==(const BASNName &other) const;
  // Not operator==.
  bool operator!=(const BASNName &other) const { return !(*this == other); }

  // Parses a DER Name and keeps the whole input as the DER; returns the
  // length of the name's encoding, -1 (and empty) when it does not parse.
  int Load(const std::string &der);
  // The DER as loaded or as SetField last encoded it.
  std::string Dump() const { return der_; }

  // Raw value of the first attribute of that object (at most 511 bytes);
  // empty when there is none or the name is unknown. Object names are short
  // names, then long names; "SN" and "serialNumber" both name 2.5.4.5.
  std::string GetField(const std::string &field) const;
  // The first attribute of that object after index position (-1: from the
  // start); position becomes its index, or -1 with an empty result.
  std::string GetFieldEx(const std::string &field, int &position) const;
  // The attribute at index position + 1: its object's short name ("SN" for
  // 2.5.4.5, "surname" for the surname) and raw value (values of 513 bytes or
  // more are cut to 511); returns position + 1, or -1 (outputs unchanged)
  // when there is none or its object is unknown.
  int GetObjectField(std::string &name, std::string &value, int position) const;
  // Replaces the first attribute of that object, or appends one as its own
  // set when there is none or the duplicate flag is set. Returns the number
  // of attributes; unchanged count for an unknown object name; -1 on failure
  // or when the new encoding exceeds 512 bytes (the change then stays in the
  // name and Dump keeps the previous DER).
  int SetField(const std::string &field, const std::string &value);
  // Sets the duplicate flag (see SetField).
  void SetDuplicate(bool duplicate) { duplicate_ = duplicate; }

  // A name is held (it may have no attribute).
  bool IsValidate() const { return name_ != nullptr; }
  // The number of attributes, 0 without a name.
  int Size() const;
  // Frees the name; DER empty.
  void Remove();

 private:
  std::string der_;
  bool duplicate_;
  X509_NAME *name_;
};
