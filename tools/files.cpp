// Input files and standard input, output checks, the yes/no question.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "qlcrypt/platform/terminal.h"
#include "tools/cli.h"

namespace cli {

namespace {

bool stdinTaken = false;

std::string reason(int error) { return std::strerror(error); }

}  // namespace

const char kStdinOnce[] = "standard input (\"-\") can feed one input only: give the others (the PIN, a key, the data) in files";

Input::Input(const std::string &path) {
  if (path == "-") {
    bytes_ = readInput(path);
    return;
  }
  int error = 0;
  if (platform::mapFile(path, view_, &error)) return;
  if (error == ENODEV) {  // a pipe or a device: read as it comes
    bytes_ = readInput(path);
    return;
  }
  throw Failure("cannot open " + path + ": " + reason(error));
}

Input::~Input() { platform::unmapFile(view_); }

void oneStandardInput(const std::vector<std::string> &paths) {
  if (std::count(paths.begin(), paths.end(), std::string("-")) > 1) throw UsageError(kStdinOnce);
}

namespace {

// The library's functions take inputs of less than 2 GiB.
constexpr unsigned long long kLibraryLimit = 0x7FFFFFFF;

[[noreturn]] void tooLarge(const std::string &what, const std::string &size) {
  throw Failure(what + " has " + size + " bytes: the library takes inputs of less than 2 GiB (at most " +
                std::to_string(kLibraryLimit) + " bytes)");
}

}  // namespace

std::string readInput(const std::string &path) {
  std::FILE *in = stdin;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(nullptr, &std::fclose);
  const std::string what = path == "-" ? std::string("standard input") : path;
  if (path == "-") {
    if (stdinTaken) throw UsageError(kStdinOnce);
    stdinTaken = true;
  } else {
    // A file too large is refused before it is read.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      auto size = std::filesystem::file_size(path, ec);
      if (!ec && size > kLibraryLimit) tooLarge(path, std::to_string(size));
    }
    errno = 0;
    f.reset(std::fopen(path.c_str(), "rb"));
    if (!f) throw Failure("cannot open " + path + ": " + reason(errno));
    in = f.get();
  }
  std::string data;
  char buf[1 << 16];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, in);
    if (data.size() + n > kLibraryLimit) tooLarge(what, "more than " + std::to_string(kLibraryLimit));
    data.append(buf, n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(in)) throw Failure("cannot read " + what + ": " + reason(errno ? errno : EIO));
  return data;
}

void streamInput(const std::string &path, const std::string &what,
                 const std::function<void(const unsigned char *, size_t)> &take) {
  std::FILE *in = stdin;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(nullptr, &std::fclose);
  size_t total = 0;
  if (path == "-") {
    if (stdinTaken) throw UsageError(kStdinOnce);
    stdinTaken = true;
  } else {
    errno = 0;
    file.reset(std::fopen(path.c_str(), "rb"));
    if (!file) throw Failure("cannot open " + path + ": " + reason(errno));
    in = file.get();
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec) total = static_cast<size_t>(size);
  }
  std::unique_ptr<Progress> progress =
      path == "-" ? std::make_unique<Progress>(what, Progress::Stream{}) : std::make_unique<Progress>(what, total);
  std::vector<unsigned char> buf(1 << 20);
  size_t done = 0;
  for (;;) {
    size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n) take(buf.data(), n);
    done += n;
    progress->advance(done);
    if (n < buf.size()) break;
  }
  if (std::ferror(in)) throw Failure("cannot read " + (path == "-" ? std::string("standard input") : path) + ": " + reason(errno ? errno : EIO));
}

void checkOutput(const std::string &path) {
  if (path == "-" || path.empty()) return;
  std::error_code ec;
  std::filesystem::path p(path);
  if (std::filesystem::is_directory(p, ec)) throw Failure("cannot create " + path + ": " + reason(EISDIR));
  std::filesystem::path folder = p.parent_path();
  if (folder.empty()) return;
  if (!std::filesystem::exists(folder, ec)) throw Failure("cannot create " + path + ": " + reason(ENOENT));
  if (!std::filesystem::is_directory(folder, ec)) throw Failure("cannot create " + path + ": " + reason(ENOTDIR));
}


void addInput(CLI::App *sub, std::string &path, const std::string &what) {
  sub->add_option("-i,--in,file", path, what + " (\"-\": standard input)")->capture_default_str();
}

bool confirm(const std::string &question) {
  if (!platform::isTerminal(platform::StdStream::In) || !platform::isTerminal(platform::StdStream::Err)) return false;
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

namespace {

int checkedLength(size_t n) {
  if (n > kLibraryLimit) tooLarge("the input", std::to_string(n));
  return static_cast<int>(n);
}

}  // namespace

int len32(const std::string &s) { return checkedLength(s.size()); }
int len32(const Input &in) { return checkedLength(in.size()); }

}  // namespace cli
