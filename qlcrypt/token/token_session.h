// TokenSession: the short-lived session through which every token entry point
// talks to the token library. Built on the stack, opened at construction,
// selected, used for one or two operations and closed exactly once (at the
// latest by the destructor). Byte strings are in the ANSI code page; the
// library side is wide text and Base64.
// One thread uses a session; sessions of different threads are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/platform/compiler.h"

struct TokenLibrary;

class QLCRYPT_API TokenSession {
 public:
  TokenSession();  // Open
  ~TokenSession();
  TokenSession(const TokenSession &) = delete;
  TokenSession &operator=(const TokenSession &) = delete;

  // Byte string -> new wide string (SysFreeString), written once. Null for a
  // null input or when the conversion gives no characters; std::bad_alloc
  // when memory runs out.
  static platform::BSTR toWide(const char *text);
  static platform::BSTR toWide(const std::string &text);
  static platform::BSTR toWide(std::string_view text);
  // Wide string -> new zero-terminated byte buffer (release with delete[]);
  // null for a null input or a failed conversion.
  static char *fromWide(platform::BSTR text);

  void Open();  // opens a session of the token library (TOKEN_LIBRARY)
  int Select(const std::string &a, const std::string &b, const std::string &c);  // 0 or -2
  int GetLastErrorText(std::string &text);                                       // 0 or -1
  int GetTokenNo(std::string &text);                                             // 0 or -2
  int GetTokenType();  // the type, or -1
  // DER of the signing (0) or encryption (1) certificate, also kept in currentCertificate.
  int GetCurrentCert(int selector, std::string &out);  // 0 or -1
  int CertGetField(const std::string &certificate, const std::string &field, const std::string &subField,
                   std::string &out);  // 0, -1 or -2
  int Sign(const std::string &data, std::string &out);                                    // 0 or -1
  // Where the bytes of a result go, for results that may be large. Each is
  // called once, and only when the operation succeeds.
  struct Result {
    // Room for at least that many bytes; null when there is no memory.
    virtual unsigned char *place(size_t room) = 0;
    // How many bytes of the room are the result.
    virtual void done(size_t length) = 0;

   protected:
    ~Result() = default;
  };
  // Sign, P7Encrypt and P7Decrypt for data that may be large: the data goes
  // to the token library as Base64 written straight into its wide string,
  // and the result is decoded from the library's string into out.place.
  // Throws std::bad_alloc when memory runs out on the way.
  int Sign(std::string_view data, Result &out);                                    // 0 or -1
  int P7Encrypt(std::string_view first, std::string_view second, Result &out);    // 0 or -1
  int P7Decrypt(std::string_view data, Result &out);                               // 0 or -1
  // MD5Sign, the library's text into out.
  int MD5Sign(std::string_view text, Result &out);  // 0 or -1
  int MD5Sign(const std::string &text, std::string &out);                                 // 0 or -1
  int P7Encrypt(const std::string &first, const std::string &second, std::string &out);  // 0 or -1
  int P7Decrypt(const std::string &data, std::string &out);                               // 0 or -1
  // A request for the subject of currentCertificate.
  int GenCertReq(std::string &out);                                   // 0 or -2
  int AcceptEncryptCert(const std::string &data, const std::string &kind);  // 0 or -2
  int SetLang(const std::string &code);                               // 0
  // Closes the session of the token library, if open; also on destruction.
  void Close();

  // The token library this session talks to (TOKEN_LIBRARY when it was
  // opened); null when that library cannot be loaded.
  const TokenLibrary *library() const { return library_; }

  // The token type text read as a number, as GetTokenType does.
  static int32_t ParseTokenType(const std::string &text);

  int32_t selected = 0;  // 1 once a token is selected
  unsigned char open = 0;  // 1 while the session is open
  int32_t handle = 0;  // the token library's session handle
  std::string currentCertificate;  // DER of the certificate last read

 private:
  const TokenLibrary *library_ = nullptr;
};
