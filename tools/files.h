// Input files ("-" is standard input) and output files ("-" is standard
// output), always binary; the question asked at the terminal.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qlcrypt/platform/map_file.h"
#include "qlcrypt/platform/output_file.h"

namespace CLI {
class App;
}

namespace cli {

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

// The input file of a subcommand, as "-i FILE", "--in FILE" or the first
// argument; "-" (the default) is standard input.
void addInput(CLI::App *sub, std::string &path, const std::string &what);

// The length of a byte string as the flat functions take it; throws
// Failure for inputs of 2 GiB or more.
int len32(const std::string &s);
int len32(const Input &in);
inline const unsigned char *u8(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// True when the user says yes to the question at the terminal; false
// without asking when standard input or error is not a terminal.
bool confirm(const std::string &question);

}  // namespace cli
