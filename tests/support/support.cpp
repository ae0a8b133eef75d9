/*
 * Gives the tests scratch folders, child processes, file access and case names. At the centre is
 * run, which forks, joins the child's standard streams to pipes or /dev/null, collects both
 * outputs until they end or the time is up, and turns the way the child ended into one status
 * number. sh passes a command line to run through /bin/sh and makes a non-zero status an
 * exception.
 */
#include "tests/support/support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace recap::test {

std::filesystem::path bin_dir() { return RECAP_TEST_BIN_DIR; }
std::filesystem::path source_dir() { return RECAP_TEST_SOURCE_DIR; }
std::filesystem::path shared_dir() {
  return std::filesystem::weakly_canonical(std::filesystem::path(RECAP_TEST_SOURCE_DIR) / ".." /
                                           "shared");
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto p = base / ("recap-test-" + std::to_string(rd()));
    // create_directory returns false when the name is taken, so an existing folder is not adopted
    // and the next random number is tried.
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failed removal through ec instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
              const std::optional<std::string>& input, double timeout_seconds) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (input) {
      dup2(in_pipe[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its copy of the write end of its own input, or it would wait for an end
    // of input that can't come.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    // 126 and 127 follow the shell's custom for a command that can't be run or found. _exit leaves
    // without running the exit handlers or flushing the buffers copied from the parent.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // While the parent holds a write end open, reading that pipe can't reach its end, even after the
  // child has gone.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (input) {
    // Inputs here are small; a pipe buffer holds them.
    ssize_t unused = write(in_pipe[1], input->data(), input->size());
    (void)unused;
  }
  close(in_pipe[1]);
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(timeout_seconds * 1000));
  bool out_open = true, err_open = true, timed_out = false;
  char buf[65536];
  // Both pipes are watched together, because a child blocked on one full pipe could not go on to
  // finish the other.
  while (out_open || err_open) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, left) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      bool& open_flag = i == 0 ? out_open : err_open;
      if (!open_flag || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        open_flag = false;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Tested first, since the SIGKILL sent above would otherwise show as 128 + 9 = 137.
  if (timed_out) {
    result.status = 124;
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

void sh(const std::string& command_line) {
  RunResult r = run({"/bin/sh", "-c", command_line});
  if (r.status != 0)
    throw std::runtime_error("command failed (" + std::to_string(r.status) + "): " + command_line +
                             "\n" + r.err + r.out);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // A single quote can't be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string case_name(std::size_t index, std::string_view text) {
  constexpr std::size_t most = 32;
  std::string name = std::to_string(index);
  std::string word;
  // An empty word adds nothing, so "-12" as case 5 becomes "5_12", with one underscore. The number
  // in front keeps names apart when texts match or are cut.
  auto add = [&] {
    if (!word.empty() && name.size() < most) name += "_" + word.substr(0, most - name.size());
    word.clear();
  };
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      word += c;
    else
      add();
  }
  add();
  return name;
}

}  // namespace recap::test
