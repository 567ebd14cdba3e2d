// Messages between the TVFS tools and a union's daemon: short texts over a
// Unix seqpacket socket, one of them able to carry a file descriptor.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>

namespace zarvel::tvfs {

// Binds and listens on `path` (a stale socket there is replaced), mode
// 0600. -1 on failure.
int ListenUnix(const std::string &path);
// Connects to `path`; -1 on failure (errno as connect left it), or when
// the peer is another user.
int ConnectUnix(const std::string &path);
// The user id of the peer of a connected socket; -1 when unknown.
long PeerUid(int fd);
// The process that listens on the socket at `path`, asked without waiting:
// one that is stopped is found too while its queue has room. -1 when none.
pid_t ListenerPid(const std::string &path);

// The longest message; a longer one is not sent.
constexpr size_t kMaxMessage = 64 * 1024;

bool SendText(int fd, std::string_view text, int passFd = -1);
// Waits at most `timeoutMs` for one message. `gotFd` (when given) receives
// a descriptor the message carried, or -1.
bool ReceiveText(int fd, std::string &text, int timeoutMs, int *gotFd = nullptr);

// A reload request: "reload" alone asks for the whole state; followed by
// directory keys, one a line ('%' and line ends written as %25, %0A, %0D;
// "" is the root), for just those directories. Empty when the keys do not
// fit in one message.
std::string ReloadRequest(const std::set<std::string> &keys);
// Reads a reload request: false when `text` is none; `all` when it asks
// for the whole state, else `keys` holds its directories.
bool ParseReloadRequest(std::string_view text, bool &all, std::set<std::string> &keys);

// Whether the links of directory `rel` bring `name`, in UTF-8 (the
// entries beneath being the asker's to look at): "shows", the key and the
// name on lines of their own, written as keys are. Empty when too long.
std::string ShowsRequest(const std::string &rel, const std::string &name);
bool ParseShowsRequest(std::string_view text, std::string &rel, std::string &name);

}  // namespace zarvel::tvfs
