// Messages between the TVFS tools and a union's daemon: short texts over a
// Unix seqpacket socket, one of them able to carry a file descriptor.
#pragma once

#include <sys/types.h>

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

bool SendText(int fd, std::string_view text, int passFd = -1);
// Waits at most `timeoutMs` for one message. `gotFd` (when given) receives
// a descriptor the message carried, or -1.
bool ReceiveText(int fd, std::string &text, int timeoutMs, int *gotFd = nullptr);

}  // namespace zarvel::tvfs
