// What the tool prints and how, one rule for every command (kOutputRule):
// text on standard output is UTF-8, whatever standard output is; a text
// value's exact bytes in the library's code page go to a file (-o) or, with
// --raw, to standard output; binary results are not written to a terminal.
// Also the encodings of printed bytes.
#pragma once

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace cli {

// The rule above as the help and the manual page state it.
extern const char kOutputRule[];

// Throws UsageError, with the options that would serve, when binary bytes
// are to go to standard output ("-") and that is a terminal.
void checkBinaryOutput(const std::string &path);
// Binary bytes to the file or standard output (refused on a terminal).
void writeBinary(const std::string &path, std::string_view bytes);
// Text of the library (its code page) with a line feed: UTF-8 on standard
// output ("-"), the exact bytes in a file or with raw.
void writeText(const std::string &path, const std::string &text, bool raw = false);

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
  // Raw bytes are refused on a terminal (checkBinaryOutput).
  void write(std::string_view bytes, Encoding fallback = Encoding::Raw) const;
  // One field of a certificate: a text field as writeText, a binary one as
  // write; --hex or --base64 encode either.
  void writeField(const std::string &value, bool text, bool raw = false) const;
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
