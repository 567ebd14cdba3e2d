// Aborting a union's connection: the kernel's control file, or the end of
// the drive's daemon.
#include "fuse_abort.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "dos/unique_fd.h"
#include "fuse_wire.h"

namespace zarvel::tvfs {

namespace {

namespace fs = std::filesystem;

// How long a daemon that was sent SIGKILL is waited for: one stuck in the
// kernel on a source may take longer, and ends by itself later.
constexpr int kKilledMs = 5000;

// The numbers of a /proc/PID/status line such as "Uid:".
std::vector<long> StatusNumbers(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(key)) continue;
    std::istringstream words(line.substr(key.size()));
    std::vector<long> out;
    for (long n; words >> n;) out.push_back(n);
    return out;
  }
  return {};
}

// Writes "1" to the connection's abort file, when the control files are
// mounted.
bool AbortThroughControlFile(dev_t device) {
  if (major(device) != 0) return false;
  std::string abort = "/sys/fs/fuse/connections/" + std::to_string(minor(device)) + "/abort";
  UniqueFd fd(open(abort.c_str(), O_WRONLY | O_CLOEXEC));
  return fd && write(fd.get(), "1", 1) == 1;
}

bool KillDaemon(const std::string &socketPath, const std::string &root) {
  pid_t pid = FindUnionDaemon(socketPath, root);
  if (pid <= 0) return false;
  UniqueFd pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!pidFd) return false;
  bool killed =
      IsUnionDaemon(pid, root) && syscall(SYS_pidfd_send_signal, pidFd.get(), SIGKILL, nullptr, 0) == 0;
  if (killed) {
    // Readable once the process has ended, its descriptors closed.
    pollfd p {pidFd.get(), POLLIN, 0};
    while (poll(&p, 1, kKilledMs) < 0 && errno == EINTR) {
    }
  }
  return killed;
}

}  // namespace

bool IsUnionDaemon(pid_t pid, const std::string &root) {
  std::vector<long> uids = StatusNumbers(pid, "Uid:");
  if (uids.empty()) return false;
  for (long uid : uids)
    if (uid != static_cast<long>(getuid())) return false;
  bool device = false, beneath = false;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code linkEc;
    std::string target = fs::read_symlink(it->path(), linkEc).string();
    if (linkEc) continue;
    device = device || target == "/dev/fuse";
    beneath = beneath || target == root;
  }
  return device && beneath;
}

pid_t FindUnionDaemon(const std::string &socketPath, const std::string &root) {
  pid_t peer = ListenerPid(socketPath);
  if (peer > 0 && IsUnionDaemon(peer, root)) return peer;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(it->path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command != "tvfsd") continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (IsUnionDaemon(pid, root)) return pid;
  }
  return -1;
}

bool AbortUnion(dev_t device, const std::string &socketPath, const std::string &root) {
  return AbortThroughControlFile(device) || KillDaemon(socketPath, root);
}

}  // namespace zarvel::tvfs
