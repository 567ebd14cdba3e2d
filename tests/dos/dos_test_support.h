// Shared pieces of the control-program tests: a temporary directory, a
// scoped environment variable, the helper programs built beside the tests
// and a child process talked to through pipes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_home.h"

extern char **environ;

namespace dostest {

// A temporary directory, its path as text.
class TempDir : public testhome::TempDir {
 public:
  TempDir() : testhome::TempDir("zarvel-dos", std::filesystem::temp_directory_path()), path_(Path().string()) {}

  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using testhome::ScopedEnv;

// A helper program of this directory's build; without ZARVEL_BUILD_DIR,
// the one beside the running test.
inline std::string HelperPath(const std::string &name) {
  const char *build = std::getenv("ZARVEL_BUILD_DIR");
  if (build != nullptr && *build != '\0') return std::string(build) + "/tests/dos/" + name;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : self.parent_path()).string() + "/" + name;
}

// A child whose standard input and output are pipes of ours.
class Child {
 public:
  explicit Child(const std::vector<std::string> &argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Child() {
    CloseInput();
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  bool started() const { return pid_ > 0; }

  // One line of the child's output without its newline; empty at the end.
  std::string ReadLine() {
    std::string line;
    char c;
    while (fromChild_ >= 0 && read(fromChild_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  void CloseInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }

  void Kill(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  // The raw wait status, or -1 when there is no child any more.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t rc;
    do rc = waitpid(pid_, &status, 0);
    while (rc < 0 && errno == EINTR);
    pid_ = -1;
    return rc < 0 ? -1 : status;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

}  // namespace dostest
