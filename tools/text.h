// What the tool prints and how: the encodings of printed bytes, and text
// between the terminal (UTF-8) and the library's code page.
#pragma once

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace cli {

// How bytes are printed: as they are, as hexadecimal (lower case) or as
// Base64; a printed form ends with a line feed.
enum class Encoding { Raw, Hex, Base64 };

// -o/--out, --hex and --base64 of a subcommand whose result is bytes; with
// a PEM label also --pem (certificates, keys and requests).
struct Output {
  std::string path = "-";
  bool hex = false;
  bool base64 = false;
  bool pem = false;
  std::string pemLabel;

  void addTo(CLI::App *sub, const char *what, const char *pemLabel = nullptr);
  // The encoding picked on the command line, or fallback when none was.
  Encoding encoding(Encoding fallback) const;
  void write(std::string_view bytes, Encoding fallback = Encoding::Raw) const;
  // One field of a certificate. Without --hex or --base64 the same bytes go
  // to a file and to a pipe: a text field with a line feed, in the code page,
  // converted for the terminal only when standard output is one; a binary
  // field as it is, and as hexadecimal on a terminal.
  void writeField(const std::string &value, bool text) const;
};

// Certificate fields (BCertificate::GetField) whose value is bytes rather
// than text: the DER of a key, a name, an extension; the raw serial number.
bool binaryField(const std::string &field, const std::string &sub);

std::string encode(std::string_view bytes, Encoding e);
std::string toHex(const std::string &bytes);
// Hexadecimal text (white space allowed between bytes) to bytes; throws
// UsageError for anything else.
std::string fromHex(const std::string &text);

// Library text (the ANSI code page) for the terminal (UTF-8): bytes that are
// valid UTF-8 already stay as they are.
std::string display(const std::string &ansi);
// The same for text in another code page (950 for Big5).
std::string display(const std::string &text, unsigned codePage);
// Text typed by the user (UTF-8) in the library's code page.
std::string toAnsi(const std::string &utf8);

}  // namespace cli
