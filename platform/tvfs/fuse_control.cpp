// The tools' side of a TVFS drive mounted as a union: the mode, reaching
// the daemon, starting it and ending it.
#include "fuse_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "dos/codepage.h"
#include "dos/mountinfo.h"
#include "dos/tvfsdrive.h"
#include "dos/unique_fd.h"
#include "fuse_abort.h"
#include "fuse_wire.h"

namespace zarvel::tvfs {

namespace {

// Long enough for a daemon that reloads a large drive; a daemon that takes
// longer is treated as not answering.
constexpr int kAnswerMs = 30000;
constexpr int kReadyMs = 10000;
// A daemon that dies again within this time after it was started again
// is not started a third time.
constexpr int kSecondDeathSeconds = 60;

std::string RevivedPath(char letter) {
  std::filesystem::path dir = dos::TvfsDir();
  return dir.empty() ? std::string() : (dir / (std::string(1, letter) + ".revived")).string();
}

bool Ask(char letter, const char *request, int *gotFd = nullptr) {
  UniqueFd fd(ConnectUnix(UnionSocketPath(letter)));
  if (!fd) return false;
  std::string answer;
  int received = -1;
  bool ok = SendText(fd.get(), request) &&
            ReceiveText(fd.get(), answer, kAnswerMs, gotFd ? &received : nullptr) && answer == "ok";
  UniqueFd got(received);
  fd.reset();
  if (gotFd) *gotFd = ok ? got.release() : -1;
  return ok;
}

// The directory of this program, for finding tvfsd beside the tools.
std::string OwnDirectory() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

// The mount over `path` from the mount table as it is now.
std::optional<dos::MountEntry> FindMount(const std::string &path) {
  std::optional<dos::MountEntry> found;
  for (dos::MountEntry &m : dos::ReadMountInfo())
    if (m.mountPoint.native() == path) found = std::move(m);  // the last one is the one on top
  return found;
}

// The root's path as the mount table names it: the TVFS directory
// resolved (it is never inside a union), then the letter.
std::string RootAsMounted(char letter) {
  std::filesystem::path dir = dos::TvfsDir();
  char *real = realpath(dir.c_str(), nullptr);
  if (!real) return dos::TvfsRoot(letter).string();
  std::string out = std::string(real) + "/" + std::string(1, letter);
  std::free(real);
  return out;
}

bool RunAndWait(const std::vector<std::string> &words) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char *> argv;
    for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Detach(const std::string &root) {
  if (umount2(root.c_str(), MNT_DETACH) != 0 && errno != EINVAL)
    RunAndWait({"fusermount3", "-u", "-z", "-q", root});
}

// Aborts the connection of the union over `root` and detaches the mount:
// whatever the daemon does, nothing waits on it afterwards.
void AbortAndDetach(char letter, const std::string &root) {
  if (std::optional<dos::MountEntry> m = FindMount(root)) AbortUnion(m->dev, UnionSocketPath(letter), root);
  Detach(root);
}

// Whether nothing listens on the drive's socket any more.
bool ConnectRefused(char letter) {
  UniqueFd fd(ConnectUnix(UnionSocketPath(letter)));
  return !fd && errno == ECONNREFUSED;
}

}  // namespace

void DetachUnion(char letter) { Detach(RootAsMounted(letter)); }

UnionMode UnionModeFromEnv() {
  const char *v = getenv("ZARVEL_TVFS_MODE");
  std::string_view mode = v ? v : "";
  if (mode == "links") return UnionMode::Links;
  if (mode == "fuse") return UnionMode::Fuse;
  return UnionMode::Auto;
}

std::string UnionSocketPath(char letter) {
  std::filesystem::path dir = dos::TvfsDir();
  return dir.empty() ? std::string() : (dir / (std::string(1, letter) + ".sock")).string();
}

bool UnionSocketPresent(char letter) {
  std::string path = UnionSocketPath(letter);
  struct stat st {};
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

int OpenDriveRootFd(char letter, bool &viaUnion) {
  viaUnion = UnionSocketPresent(letter);
  if (!viaUnion)
    return open(dos::TvfsRoot(letter).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  int fd = -1;
  if (!Ask(letter, "root", &fd)) {
    // A daemon that died is started once more; one that does not answer
    // is not replaced.
    if (ConnectRefused(letter)) {
      if (!RestartUnion(letter) || !Ask(letter, "root", &fd)) return -1;
    } else {
      return -1;
    }
  }
  UniqueFd root(fd);
  struct stat st {};
  if (fstat(root.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  return root.release();
}

bool UnionDaemonDead(char letter) { return UnionSocketPresent(letter) && ConnectRefused(letter); }

bool RestartUnion(char letter) {
  std::string root = RootAsMounted(letter);
  if (IsMountPoint(root)) AbortAndDetach(letter, root);
  if (IsMountPoint(root)) return false;
  std::string revived = RevivedPath(letter);
  if (revived.empty()) return false;
  struct stat st {};
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  if (stat(revived.c_str(), &st) == 0 && now.tv_sec - st.st_mtim.tv_sec < kSecondDeathSeconds &&
      now.tv_sec >= st.st_mtim.tv_sec)
    return false;
  // Recorded before the start: a daemon that dies at once counts too.
  UniqueFd fd(open(revived.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return false;
  bool stamped = futimens(fd.get(), nullptr) == 0;
  fd.reset();
  if (!stamped) return false;
  if (UnionSocketPresent(letter)) unlink(UnionSocketPath(letter).c_str());
  return StartUnion(letter);
}

void ForgetRestarts(char letter) {
  std::string revived = RevivedPath(letter);
  if (!revived.empty()) unlink(revived.c_str());
}

bool TellUnion(char letter, const std::set<std::string> *keys) {
  if (!UnionSocketPresent(letter)) return true;
  // Keys too many for one message: the whole state.
  std::string request = keys ? ReloadRequest(*keys) : std::string();
  return Ask(letter, request.empty() ? "reload" : request.c_str());
}

int UnionBrings(char letter, const std::string &rel, const std::string &name) {
  // In UTF-8, as the daemon's names are: it may run in another code page.
  std::string request = ShowsRequest(rel, dos::TextToUtf8(name));
  UniqueFd fd(request.empty() ? -1 : ConnectUnix(UnionSocketPath(letter)));
  if (!fd) return -1;
  std::string answer;
  bool ok = SendText(fd.get(), request) && ReceiveText(fd.get(), answer, kAnswerMs);
  fd.reset();
  return !ok ? -1 : answer == "yes" ? 1 : answer == "no" ? 0 : -1;
}

long UnionNodeCount(char letter) {
  UniqueFd fd(ConnectUnix(UnionSocketPath(letter)));
  if (!fd) return -1;
  std::string answer;
  bool ok = SendText(fd.get(), "nodes") && ReceiveText(fd.get(), answer, kAnswerMs);
  fd.reset();
  if (!ok || answer.compare(0, 3, "ok ") != 0) return -1;
  char *end = nullptr;
  long n = std::strtol(answer.c_str() + 3, &end, 10);
  return end && *end == '\0' && end != answer.c_str() + 3 ? n : -1;
}

bool StartUnion(char letter, std::string *why) {
  std::string dir = OwnDirectory();
  std::string daemon = dir.empty() ? std::string() : dir + "/tvfsd";
  if (daemon.empty() || access(daemon.c_str(), X_OK) != 0) daemon = "tvfsd";
  std::string drive = std::string(1, letter) + ":";

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  UniqueFd readyRead(pipeFds[0]), readyWrite(pipeFds[1]);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The daemon belongs to no session of ours and holds none of our
    // descriptors (the tools' lock above all) but the readiness pipe.
    setsid();
    pid_t daemonPid = fork();
    if (daemonPid != 0) {
      if (daemonPid > 0) (void)!write(readyWrite.get(), &daemonPid, sizeof daemonPid);
      _exit(daemonPid > 0 ? 0 : 1);
    }
    int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(1);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (dup2(readyWrite.get(), 3) != 3) _exit(1);
    close_range(4, ~0U, 0);
    (void)!chdir("/");
    const char *argv[] = {daemon.c_str(), drive.c_str(), "--ready-fd=3", nullptr};
    execvp(argv[0], const_cast<char **>(argv));
    _exit(127);
  }
  // Only the daemon's copy of the writing end stays open: the reads below
  // see the end of the pipe when the daemon goes without a word.
  readyWrite.reset();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  pid_t daemonPid = -1;
  bool ok = false;
  std::string said = "tvfsd could not be started";
  if (read(readyRead.get(), &daemonPid, sizeof daemonPid) == sizeof daemonPid) {
    // '1' once mounted; '0' and why not when it fails.
    pollfd p {readyRead.get(), POLLIN, 0};
    char answer[512];
    ssize_t n = poll(&p, 1, kReadyMs) == 1 ? read(readyRead.get(), answer, sizeof answer) : -1;
    if (n > 0 && answer[0] == '1') {
      ok = true;
    } else {
      if (n > 1 && answer[0] == '0') said.assign(answer + 1, static_cast<size_t>(n - 1));
      else if (n < 0) said = "tvfsd did not answer within " + std::to_string(kReadyMs / 1000) + " s";
      if (daemonPid > 0) kill(daemonPid, SIGKILL);
    }
  }
  readyRead.reset();
  if (!ok && why) *why = said;
  return ok;
}

bool StopUnion(char letter, bool force) {
  std::string root = RootAsMounted(letter);
  if (!force && UnionSocketPresent(letter)) Ask(letter, "exit");
  if (IsMountPoint(root)) AbortAndDetach(letter, root);
  std::string sock = UnionSocketPath(letter);
  if (UnionSocketPresent(letter)) unlink(sock.c_str());
  return !IsMountPoint(root);
}

bool IsMountPoint(const std::string &path) { return FindMount(path).has_value(); }

}  // namespace zarvel::tvfs
