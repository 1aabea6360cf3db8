// The progress line on standard error.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "qlcrypt/platform/terminal.h"
#include "tools/progress.h"

namespace cli {

struct Progress::Ticker {
  std::string what;
  size_t total = 0;
  std::atomic<size_t> done{0};
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread thread;

  void run() {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m);
    const char spin[] = "|/-\\";
    for (int n = 0; !cv.wait_for(lock, std::chrono::milliseconds(250), [this] { return finished; }); ++n) {
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      size_t d = done.load();
      if (total && d)
        std::fprintf(stderr, "\rqlcrypt: %s %3.0f%% of %.1f MiB %c %.1f s\033[K", what.c_str(),
                     100.0 * static_cast<double>(d) / static_cast<double>(total),
                     static_cast<double>(total) / (1 << 20), spin[n % 4], s);
      else if (!total && d)
        std::fprintf(stderr, "\rqlcrypt: %s %.1f MiB so far %c %.1f s\033[K", what.c_str(),
                     static_cast<double>(d) / (1 << 20), spin[n % 4], s);
      else if (total)
        std::fprintf(stderr, "\rqlcrypt: %s %.1f MiB %c %.1f s\033[K", what.c_str(),
                     static_cast<double>(total) / (1 << 20), spin[n % 4], s);
      else
        std::fprintf(stderr, "\rqlcrypt: %s %c %.1f s\033[K", what.c_str(), spin[n % 4], s);
      std::fflush(stderr);
    }
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
};

Progress::Progress(const std::string &what, size_t bytes) {
  if (bytes < kProgressThreshold) return;
  start(what, bytes);
}

Progress::Progress(const std::string &what) { start(what, 0); }

Progress::Progress(const std::string &what, Stream) { start(what, 0); }

void Progress::start(const std::string &what, size_t bytes) {
  if (!platform::isTerminal(platform::StdStream::Err)) return;
  ticker_ = std::make_unique<Ticker>();
  ticker_->what = what;
  ticker_->total = bytes;
  ticker_->thread = std::thread([t = ticker_.get()] { t->run(); });
}

void Progress::advance(size_t bytes) {
  if (ticker_) ticker_->done = bytes;
}

Progress::~Progress() {
  if (!ticker_) return;
  {
    std::lock_guard<std::mutex> lock(ticker_->m);
    ticker_->finished = true;
  }
  ticker_->cv.notify_all();
  ticker_->thread.join();
}

}  // namespace cli
