// Unix seqpacket sockets for the TVFS tools and the union daemons.
#include "fuse_wire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "dos/unique_fd.h"

namespace zarvel::tvfs {

namespace {

// The address of `path`, reached through a descriptor of its directory so
// that a long ZARVEL_HOME still fits the address. `dirFd` must stay open
// while the address is used.
bool Address(const std::string &path, UniqueFd &dirFd, sockaddr_un &addr) {
  std::filesystem::path p = path;
  // O_PATH is enough, since the descriptor only serves as a starting point for the lookup and
  // nothing is read through it.
  dirFd.reset(open(p.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd) return false;
  // With descriptor 7 and a path ending in "/run/T.sock", the address becomes
  // "/proc/self/fd/7/T.sock", so its length depends on the file name alone.
  std::string via = "/proc/self/fd/" + std::to_string(dirFd.get()) + "/" + p.filename().string();
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // A length equal to the array is refused too, because the copy below takes the closing NUL
  // along.
  if (via.size() >= sizeof addr.sun_path) {
    dirFd.reset();
    return false;
  }
  std::memcpy(addr.sun_path, via.c_str(), via.size() + 1);
  return true;
}

}  // namespace

int ListenUnix(const std::string &path) {
  UniqueFd dirFd;
  sockaddr_un addr {};
  if (!Address(path, dirFd, addr)) return -1;
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  int rc = -1;
  if (fd) {
    struct stat st {};
    std::string name = std::filesystem::path(path).filename().string();
    // Only a socket is cleared away. A regular file or a symbolic link of that name stays, and
    // bind then fails because the name is taken.
    if (fstatat(dirFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
      unlinkat(dirFd.get(), name.c_str(), 0);
    // The mask applies as bind makes the socket file, so group and others have no access from its
    // first moment. It holds for the whole process and is put back at once.
    mode_t old = umask(077);
    rc = bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    umask(old);
    if (rc == 0) rc = listen(fd.get(), 16);
  }
  dirFd.reset();
  return rc == 0 ? fd.release() : -1;
}

long PeerUid(int fd) {
  ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return static_cast<long>(cred.uid);
}

int ConnectUnix(const std::string &path) {
  UniqueFd dirFd;
  sockaddr_un addr {};
  if (!Address(path, dirFd, addr)) return -1;
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  int rc = fd ? connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) : -1;
  int err = errno;
  dirFd.reset();
  // Only a daemon of this user is asked for anything.
  if (rc == 0 && PeerUid(fd.get()) != static_cast<long>(getuid())) rc = -1;
  if (rc != 0) fd.reset();
  // What the caller learns of a failed connect (ECONNREFUSED: nothing
  // listens) is the connect's errno, not that of a close.
  errno = err;
  return fd.release();
}

// The kernel completes the connect from the listen queue, without the listener calling accept, and
// the credentials are those noted when it called listen. With a full queue the non-blocking
// connect fails instead of waiting, and the result is -1. The listener may later accept a
// connection that is already closed and brings no message.
pid_t ListenerPid(const std::string &path) {
  UniqueFd dirFd;
  sockaddr_un addr {};
  if (!Address(path, dirFd, addr)) return -1;
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  pid_t pid = -1;
  if (fd && connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
    ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel gives pid 0 for a peer that this process's pid namespace cannot see.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid > 0) pid = cred.pid;
  }
  return pid;
}

bool SendText(int fd, std::string_view text, int passFd) {
  if (text.size() > kMaxMessage) return false;
  iovec iov {const_cast<char *>(text.data()), text.size()};
  msghdr msg {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
  if (passFd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
  }
  ssize_t n;
  // Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE and by default end
  // the process.
  do n = sendmsg(fd, &msg, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(text.size());
}

// On failure `text` is left as it was and `gotFd` holds -1. On success the caller owns the
// descriptor and must close it.
bool ReceiveText(int fd, std::string &text, int timeoutMs, int *gotFd) {
  if (gotFd) *gotFd = -1;
  pollfd p {fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  std::string buf(kMaxMessage, '\0');
  iovec iov {buf.data(), buf.size()};
  msghdr msg {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  // A seqpacket read of 0 bytes means the peer has closed or sent an empty message; both count as
  // failure. MSG_TRUNC marks a message longer than the buffer, whose rest is lost.
  bool whole = n > 0 && !(msg.msg_flags & MSG_TRUNC);
  UniqueFd got;  // the first descriptor passed; any other is closed
  // This runs before `whole` is tested, so a descriptor that came with a refused message is closed
  // and not leaked.
  for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    int passed = -1;
    std::memcpy(&passed, CMSG_DATA(c), sizeof(int));
    UniqueFd received(passed);
    if (gotFd && !got) got = std::move(received);
  }
  if (!whole) return false;
  buf.resize(static_cast<size_t>(n));
  text = std::move(buf);
  if (gotFd) *gotFd = got.release();
  return true;
}

namespace {

constexpr std::string_view kReload = "reload";

// '%' must be escaped as well, or a name that really contains "%0A" would come back as a line end:
// "A%0A" is sent as "A%250A".
std::string EscapeKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '%') out += "%25";
    else if (c == '\n') out += "%0A";
    else if (c == '\r') out += "%0D";
    else out += c;
  }
  return out;
}

bool UnescapeKey(std::string_view text, std::string &key) {
  key.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      key += text[i];
      continue;
    }
    // A '%' at the very end yields an empty code, which is refused; so is lower-case "%0a".
    std::string_view code = text.substr(i + 1, 2);
    if (code == "25") key += '%';
    else if (code == "0A") key += '\n';
    else if (code == "0D") key += '\r';
    else return false;
    i += 2;
  }
  return true;
}

}  // namespace

// An empty set yields "reload", the whole state, while a set holding just "" yields "reload\n",
// the root directory alone.
std::string ReloadRequest(const std::set<std::string> &keys) {
  std::string out(kReload);
  for (const std::string &key : keys) {
    out += '\n';
    out += EscapeKey(key);
    if (out.size() > kMaxMessage) return {};
  }
  return out;
}

// After a false result `keys` may hold the directories read before the bad one.
bool ParseReloadRequest(std::string_view text, bool &all, std::set<std::string> &keys) {
  keys.clear();
  all = text == kReload;
  if (all) return true;
  if (text.substr(0, kReload.size() + 1) != "reload\n") return false;
  text.remove_prefix(kReload.size() + 1);
  for (;;) {
    size_t end = text.find('\n');
    std::string key;
    if (!UnescapeKey(text.substr(0, end), key)) return false;
    keys.insert(std::move(key));
    // The last key has no line end after it, so "reload\n\nA" gives the two keys "" and "A".
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 1);
  }
}

std::string ShowsRequest(const std::string &rel, const std::string &name) {
  std::string out = "shows\n" + EscapeKey(rel) + "\n" + EscapeKey(name);
  return out.size() > kMaxMessage ? std::string() : out;
}

bool ParseShowsRequest(std::string_view text, std::string &rel, std::string &name) {
  constexpr std::string_view kShows = "shows\n";
  if (text.substr(0, kShows.size()) != kShows) return false;
  text.remove_prefix(kShows.size());
  size_t end = text.find('\n');
  // Exactly one line end must remain: "shows\n\nREADME" gives the root and "README". Escaped names
  // contain none, so a second one marks a malformed request.
  return end != std::string_view::npos && text.find('\n', end + 1) == std::string_view::npos &&
         UnescapeKey(text.substr(0, end), rel) && UnescapeKey(text.substr(end + 1), name);
}

}  // namespace zarvel::tvfs
