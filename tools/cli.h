// Shared pieces of the command-line tool: failures and their exit codes,
// input and output files ("-" is standard input or output, always binary),
// the encodings of printed bytes, and text between the terminal (UTF-8) and
// the library's code page.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace cli {

// Exit status 1: the operation failed (bad data, wrong PIN, a file that
// cannot be read). The text is printed on standard error.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Exit status 2: the command line is wrong.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole of a file, or of standard input for "-".
std::string readInput(const std::string &path);
// Writes the bytes to the file (replaced) or to standard output for "-".
void writeOutput(const std::string &path, const std::string &bytes);
// Like writeOutput, but a file is made readable by its owner only.
void writeSecretOutput(const std::string &path, const std::string &bytes);

// How bytes are printed: as they are, as hexadecimal (lower case) or as
// Base64; a printed form ends with a line feed.
enum class Encoding { Raw, Hex, Base64 };

// -o/--out, --hex and --base64 of a subcommand whose result is bytes.
struct Output {
  std::string path = "-";
  bool hex = false;
  bool base64 = false;

  void addTo(CLI::App *sub, const char *what);
  // The encoding picked on the command line, or fallback when none was.
  Encoding encoding(Encoding fallback) const;
  void write(const std::string &bytes, Encoding fallback = Encoding::Raw) const;
};

std::string encode(const std::string &bytes, Encoding e);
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

// Certificates and keys of files: DER as it is, or the first PEM block.
std::string derOf(const std::string &fileBytes);
// Every certificate of a file: the PEM blocks, or the DER as it is.
std::string dersOf(const std::string &fileBytes);

// The length of a byte string as the flat functions take it; throws
// Failure for inputs of 2 GiB or more.
int len32(const std::string &s);
inline const unsigned char *u8(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// "Example:" footer of a subcommand's help.
std::string example(const std::string &lines);

// Shows how far a long step got on standard error, when that is a terminal
// and the input is large (a few MiB); otherwise does nothing. The line is
// redrawn a few times a second and cleared at the end.
class Progress {
 public:
  Progress(const std::string &what, size_t bytes);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

 private:
  struct Ticker;
  std::unique_ptr<Ticker> ticker_;
};

// Inputs at least this large show progress.
constexpr size_t kProgressThreshold = 4u << 20;

}  // namespace cli
