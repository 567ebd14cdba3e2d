// Calls on the sources of a mounted union, each under a deadline. A medium
// that stops answering (a dead network share, a drive that hangs) must not
// hang the applications that read the union: a call that stays silent
// longer than its budget answers EIO, and every source on the same device
// then fails at once for a while. The other devices go on as before.
//
// Each device (as the mount table names it: the mount a source lies
// under) has a small pool of worker threads of its own. A call stuck on a
// device holds one of that device's workers until the system lets it end,
// and what it returns then is dropped; other devices never wait for it.
// A device whose workers are all silent takes no more calls than a few
// waiting ones: the rest answer EIO at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zarvel::tvfs {

enum class SourceCall { Metadata, Data };

// The budgets of silence: about 2 s for metadata, 10 s for data.
std::chrono::milliseconds SourceBudget(SourceCall kind);

// Runs `call` (0 or an errno) on source directory `root` under the budget
// of `kind`. `call` must own everything it touches (capture by value,
// results in shared objects): past the deadline it runs on after this
// returned. A call that makes progress says so with SourceProgress(); its
// deadline counts from the last progress, not from its start.
// EIO when the device of `root` failed within the last while, or when the
// call passes the budget silent (the device then fails from now on for a
// while, until one of its calls answers again).
int OnSource(const std::string &root, SourceCall kind, const std::function<int()> &call);

// Called by a running source call (on its worker) when it got on: read
// one more entry, say. Does nothing elsewhere.
void SourceProgress();

// Whether the device of `root` fails at once now.
bool SourceFailing(const std::string &root);

// The mount table changed: which device a source directory is on is looked
// up anew.
void ForgetSourceDevices();

// Run by each worker thread when it starts (the daemon tells its own
// threads apart by it). Set before the first call.
void SetSourceWorkerStart(void (*start)());

// Run (on a worker) when a device that failed answers again; it must only
// take note and return.
void SetSourceRecovered(void (*recovered)());

}  // namespace zarvel::tvfs
