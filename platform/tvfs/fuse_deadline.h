// Calls on the sources of a mounted union, each under a deadline. A medium
// that stops answering (a dead network share, a drive that hangs) must not
// hang the applications that read the union: a call that takes longer than
// its budget answers EIO, and its source then fails at once for a while.
// The other sources of the drive go on as before.
//
// A call runs on a worker thread of its own pool; one that passes its
// deadline goes on there until the system lets it end, and what it
// returns then is dropped.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zarvel::tvfs {

enum class SourceCall { Metadata, Data };

// The budgets: about 2 s for metadata, 10 s for data.
std::chrono::milliseconds SourceBudget(SourceCall kind);

// Runs `call` (0 or an errno) on source `root` under the budget of `kind`.
// `call` must own everything it touches (capture by value, results in
// shared objects): past the deadline it runs on after this returned.
// EIO when `root` failed within the last while, or when the call passes the
// budget (then `root` fails from now on for a while).
int OnSource(const std::string &root, SourceCall kind, const std::function<int()> &call);

// Whether `root` fails at once now.
bool SourceFailing(const std::string &root);

// Run by each worker thread when it starts (the daemon tells its own
// threads apart by it). Set before the first call.
void SetSourceWorkerStart(void (*start)());

}  // namespace zarvel::tvfs
