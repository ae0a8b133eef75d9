// Faults while the program runs: a signal during the render, a disk that fills up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

using Clock = std::chrono::steady_clock;

// The program started in the background, its standard output read as it comes.
class Running {
 public:
  explicit Running(const Project& p) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(out[1], 1);
      dup2(devnull, 2);
      close(out[0]);
      close(out[1]);
      if (chdir(p.dir().c_str()) != 0) _exit(126);
      std::string prog = (bin_dir() / "recap").string();
      execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
  }
  ~Running() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
  }
  // Reads standard output until it holds `text`; false after `seconds`.
  bool wait_for(const std::string& text, double seconds) {
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    char buf[4096];
    while (out_.find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return out_.find(text) != std::string::npos;
      out_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  void signal(int sig) { kill(pid_, sig); }
  // The exit status (128 + signal when killed), or -1 when it has not ended in time.
  int wait_exit(double seconds) {
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string out_;
};

int files_in(const std::filesystem::path& dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// Waits until a file of `dir` that is not in `before` holds at least `bytes`; false after
// `seconds`.
bool new_file_grows(const std::filesystem::path& dir, const std::set<std::string>& before,
                    std::uintmax_t bytes, double seconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (Clock::now() < deadline) {
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.is_regular_file(ec) && !before.count(e.path().filename().string()) &&
          e.file_size(ec) >= bytes && !ec)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

class Signals : public testing::TestWithParam<int> {};

TEST_P(Signals, DuringTheRenderEndPromptlyAndLeaveTheOldRecap) {
  Project p;
  p.basics();
  // Long enough that the render is still going when the signal comes.
  p.video("a.mp4", 20, "640x360", 30);
  p.video("b.mp4", 20, "640x360", 30);
  p.options("clip_selection_method: manual\n");
  p.workbook(R"([["FILENAME"], ["a.mp4", 0, 20], ["b.mp4", 0, 20]])");
  write_file(p / "recap.mp4", "last year's recap");
  int before = files_in(p.dir());

  const std::set<std::string> names = names_in(p.dir());

  Running run(p);
  ASSERT_TRUE(run.wait_for("Saving recap...", 60));
  // Well into the render: the first pictures are written (an encoder that is still filling
  // its look-ahead finishes the frames in hand before it can close).
  ASSERT_TRUE(new_file_grows(p.dir(), names, 64 * 1024, 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto sent = Clock::now();
  run.signal(GetParam());
  int status = run.wait_exit(10);
  double took = std::chrono::duration<double>(Clock::now() - sent).count();
  EXPECT_NE(status, -1) << "still running 10 s after the signal";
  EXPECT_NE(status, 0);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(read_file(p / "recap.mp4"), "last year's recap");
  EXPECT_EQ(files_in(p.dir()), before);  // the temporary output is gone
}

INSTANTIATE_TEST_SUITE_P(IntTermAndHangUp, Signals, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& i) { return std::string(sigabbrev_np(i.param)); });

TEST(Signals, BeforeTheRenderEndTheRunAtOnce) {
  Project p;
  p.basics();
  p.video("a.mp4", 3);
  p.options("clip_selection_method: manual\n");
  p.workbook(R"([["FILENAME"], ["a.mp4", 0, 2]])");
  Running run(p);
  // At the completion prompt the recap is written; a Ctrl-C there still ends the program.
  ASSERT_TRUE(run.wait_for("Press Enter to exit.", 60));
  run.signal(SIGINT);
  EXPECT_NE(run.wait_exit(5), -1);
  EXPECT_TRUE(std::filesystem::exists(p / "recap.mp4"));
}

TEST(DiskFull, EndsWithAClearErrorAndNoPartialFile) {
  Project p;
  auto disk = p / "small-disk";
  std::filesystem::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); the full-disk case is not tried";
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk.string()};

  p.basics();
  p.video("a.mp4", 4, "640x360", 30, 440, 0.3, "testsrc2");
  p.options("clip_selection_method: manual\noutput_file: small-disk/recap.mp4\n");
  p.workbook(R"([["FILENAME"], ["a.mp4", 0, 4]])");
  RunResult r = p.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("small-disk/recap.mp4"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("MediaError: ", 0), 0u) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(disk));
}

}  // namespace
}  // namespace recap::test
