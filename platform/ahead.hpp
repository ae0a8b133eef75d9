// Work on the items of a list done ahead by a few worker threads: the items are begun in
// list order, so that one asking for them in that order waits for little more than the first.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace recap {

template <typename T>
class Ahead {
 public:
  Ahead(std::size_t count, unsigned threads, std::function<T(std::size_t)> work)
      : work_(std::move(work)), slots_(count) {
    const std::size_t n = std::min<std::size_t>(std::max(1u, threads), count);
    for (std::size_t k = 0; k < n; ++k) workers_.emplace_back([this] { run(); });
  }
  // Items not yet begun are left; those under way are waited for.
  ~Ahead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    for (std::thread& w : workers_) w.join();
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // Item i's result, once it is there; rethrows the error the work for it threw.
  const T& get(std::size_t i) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return slots_[i].done; });
    if (slots_[i].error) std::rethrow_exception(slots_[i].error);
    return *slots_[i].value;
  }

 private:
  struct Slot {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
  };

  void run() {
    for (;;) {
      std::size_t i = 0;
      {
        std::lock_guard lock(mutex_);
        if (stop_ || next_ >= slots_.size()) return;
        i = next_++;
      }
      std::optional<T> value;
      std::exception_ptr error;
      try {
        value.emplace(work_(i));
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        slots_[i].value = std::move(value);
        slots_[i].error = error;
        slots_[i].done = true;
      }
      ready_.notify_all();
    }
  }

  std::function<T(std::size_t)> work_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;  // last: they start once the rest is made
};

}  // namespace recap
