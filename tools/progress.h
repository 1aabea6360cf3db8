// The progress line of long work on standard error.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace cli {

// Shows how far a long step got on standard error, when that is a terminal
// and the input is large (a few MiB), or for work that takes long whatever
// its input (key generation, token signing); otherwise does nothing. The
// line is redrawn a few times a second and cleared at the end; with
// advance() it shows the share done, or for a stream the bytes so far.
class Progress {
 public:
  Progress(const std::string &what, size_t bytes);
  // A stream of unknown size (standard input): shown at a terminal with the
  // bytes so far given to advance().
  struct Stream {};
  Progress(const std::string &what, Stream);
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
