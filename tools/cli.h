// Shared pieces of the command-line tool: failures and their exit codes,
// input and output files ("-" is standard input or output, always binary),
// the encodings of printed bytes, and text between the terminal (UTF-8) and
// the library's code page.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qlcrypt/platform/map_file.h"
#include "qlcrypt/platform/output_file.h"

namespace CLI {
class App;
}

namespace cli {

// Exit status 1: the operation failed (bad data, wrong PIN, a file that
// cannot be read). The text is printed on standard error.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of a failure for lack of memory (std::bad_alloc): the system's
// fault, not the input's.
inline constexpr char kNoMemory[] =
    "not enough memory: the system gives the tool no more (raise its memory limit, or free memory)";

// Exit status 2: the command line is wrong.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole of a file, or of standard input for "-". A failure names the
// system's reason ("No such file or directory"). Standard input is read
// once: a second input of "-" (the PIN and the data, say) is a UsageError.
std::string readInput(const std::string &path);
// An input file mapped into memory, or standard input read ("-"): its bytes
// without a copy of a large file. Failures as readInput.
class Input {
 public:
  explicit Input(const std::string &path);
  ~Input();
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;
  const unsigned char *data() const { return view_.data ? view_.data : reinterpret_cast<const unsigned char *>(bytes_.data()); }
  size_t size() const { return view_.data ? view_.size : bytes_.size(); }

 private:
  std::string bytes_;
  platform::FileView view_;
};

// Throws UsageError when more than one of the inputs of a command is "-":
// called before any is read, so that nothing is half done.
void oneStandardInput(const std::vector<std::string> &paths);
// Passes the file (or standard input) to take in pieces, never holding it
// whole; shows progress under what for a large file.
void streamInput(const std::string &path, const std::string &what,
                 const std::function<void(const unsigned char *, size_t)> &take);
// Throws Failure, with the system's reason, when the file cannot be made
// where it is to go (its folder is missing or not a folder): called before
// work that would be lost.
void checkOutput(const std::string &path);
// An output file, or standard output for "-", written in pieces. A file is
// put in place only by commit(): until then, and when the writer fails or
// goes without commit(), a file that was there keeps its content; a
// temporary file beside it holds the new bytes (platform/output_file.h).
// A file that is there keeps its mode; a new one gets the mode new files
// get, or owner-only with secret; a device, FIFO or terminal is written as
// it is. Failures are Failure texts with the system's reason.
class OutputStream {
 public:
  OutputStream(const std::string &path, bool secret = false);
  ~OutputStream();
  OutputStream(const OutputStream &) = delete;
  OutputStream &operator=(const OutputStream &) = delete;
  void write(std::string_view bytes);
  void commit();

 private:
  std::string path_;
  std::unique_ptr<platform::OutputFile> file_;
};

// True when two output paths lead to one file that a second write would
// replace (the same regular file, by device and inode, or the same file yet
// to be made), however spelt and through whatever links; "-", devices and
// FIFOs take any number of writes.
bool sameOutputFile(const std::string &a, const std::string &b);

// Writes the bytes to the file (replaced whole, as OutputStream) or to
// standard output for "-".
void writeOutput(const std::string &path, std::string_view bytes);
// Like writeOutput, but a new file is made readable by its owner only.
void writeSecretOutput(const std::string &path, std::string_view bytes);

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

// The input file of a subcommand, as "-i FILE", "--in FILE" or the first
// argument; "-" (the default) is standard input.
void addInput(CLI::App *sub, std::string &path, const std::string &what);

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

// What a file is read for: its PEM block of that kind is taken, whatever
// blocks come before it (a key before the certificate, say).
enum class Pem { Certificate, Request, PrivateKey, PublicKey };
// DER as it is, or the first PEM block of the kind; throws Failure for a PEM
// text without one.
std::string derOf(const std::string &fileBytes, Pem kind);
// Every certificate of a file: its CERTIFICATE blocks, or the DER as it is.
std::string dersOf(const std::string &fileBytes);
// The DER of a certificate, request or key file (PEM or DER); a failure
// names the file. Certificates longer than the library takes
// (BCertificate::MAX_DER) are refused with their length.
std::string readDer(const std::string &path, Pem kind);
// DER as PEM text under the label ("CERTIFICATE"): Base64 in lines of 64.
std::string pemOf(const std::string &der, const std::string &label);
// An RSA key as the library takes it (PKCS#1 DER) from PKCS#1, PKCS#8
// (private) or SubjectPublicKeyInfo (public) DER; empty when it is none of
// them or not RSA.
std::string pkcs1Key(const std::string &der, bool isPrivate);
// An SM2 key as the library takes it from PKCS#8 or SEC1 (private; the SEC1
// DER with the named curve) or SubjectPublicKeyInfo or the bare 65-byte point
// (public; the uncompressed point); empty when it is none of them or not on
// the SM2 curve.
std::string sm2Key(const std::string &der, bool isPrivate);

// The forms in which a private key is read, for the texts of keys that
// cannot be read.
extern const char kPrivateKeyForms[];

// True when the user says yes to the question at the terminal; false
// without asking when standard input or error is not a terminal.
bool confirm(const std::string &question);

// The candidate closest to word in spelling, or "" when none is close.
std::string closest(const std::string &word, const std::vector<std::string> &candidates);

// The length of a byte string as the flat functions take it; throws
// Failure for inputs of 2 GiB or more.
int len32(const std::string &s);
int len32(const Input &in);
inline const unsigned char *u8(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// Text (UTF-8) as a JSON string, quoted.
std::string jsonString(const std::string &utf8);

// "Example:" footer of a subcommand's help.
std::string example(const std::string &lines);

// Shows how far a long step got on standard error, when that is a terminal
// and the input is large (a few MiB), or for work that takes long whatever
// its input (key generation, token signing); otherwise does nothing. The
// line is redrawn a few times a second and cleared at the end; with
// advance() it shows the share done.
class Progress {
 public:
  Progress(const std::string &what, size_t bytes);
  // Long work without a size: always shown at a terminal.
  explicit Progress(const std::string &what);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  // bytes of the size have been done.
  void advance(size_t bytes);

 private:
  struct Ticker;
  std::unique_ptr<Ticker> ticker_;
  void start(const std::string &what, size_t bytes);
};

// Inputs at least this large show progress.
constexpr size_t kProgressThreshold = 4u << 20;

}  // namespace cli
