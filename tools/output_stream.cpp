// Output files of the tool, and standard output.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tools/cli.h"

namespace cli {

OutputStream::OutputStream(const std::string &path, bool secret) : path_(path) {
  if (path == "-") return;
  checkOutput(path);
  file_ = std::make_unique<platform::OutputFile>();
  int error = 0;
  if (file_->open(path, secret, &error)) return;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && (error == EACCES || error == EPERM || error == EROFS))
    throw Failure("cannot replace " + path + ": " + std::strerror(error) +
                  " (the new content is written beside the file first: the file and its folder must take writes)");
  throw Failure("cannot create " + path + ": " + std::strerror(error));
}

OutputStream::~OutputStream() = default;

void OutputStream::write(std::string_view bytes) {
  if (!file_) {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!std::cout) throw Failure("cannot write standard output");
    return;
  }
  int error = 0;
  if (!file_->write(bytes.data(), bytes.size(), &error)) throw Failure("cannot write " + path_ + ": " + std::strerror(error));
}

void OutputStream::commit() {
  if (!file_) {
    std::cout.flush();
    if (!std::cout) throw Failure("cannot write standard output");
    return;
  }
  int error = 0;
  if (!file_->commit(&error)) throw Failure("cannot write " + path_ + ": " + std::strerror(error));
}

namespace {

// path after its symbolic links, even those that lead to nothing yet, in
// full without "." and "..".
std::filesystem::path followed(const std::string &path) {
  std::filesystem::path p = std::filesystem::absolute(path);
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
    std::filesystem::path to = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return std::filesystem::weakly_canonical(p, ec).lexically_normal();
}

}  // namespace

bool sameOutputFile(const std::string &a, const std::string &b) {
  if (a == "-" || b == "-") return false;
  std::error_code ec;
  if (std::filesystem::exists(a, ec) || std::filesystem::exists(b, ec))
    return std::filesystem::equivalent(a, b, ec) && std::filesystem::is_regular_file(a, ec);
  return followed(a) == followed(b);
}

void writeOutput(const std::string &path, std::string_view bytes) {
  OutputStream out(path);
  out.write(bytes);
  out.commit();
}

void writeSecretOutput(const std::string &path, std::string_view bytes) {
  OutputStream out(path, true);
  out.write(bytes);
  out.commit();
}

}  // namespace cli
