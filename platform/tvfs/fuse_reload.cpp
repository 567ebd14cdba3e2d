// The union's reloads.
#include "fuse_reload.h"

#include <algorithm>
#include <memory>

#include "tvstate.h"
#include "tvstore.h"

namespace zarvel::tvfs::fused {

namespace {

// Reads the drive's state: the whole of it, or with `told` just the
// journals of the directories `told` changed (`rels` then holds the
// directories to compute anew). False when it cannot be read (a journal
// damaged too).
bool ReadState(char letter, const std::set<std::string> *told, DriveState &state, std::set<std::string> &rels) {
  if (!told) return LoadDriveState(letter, state);
  rels = UnionTable::Affected(*told);
  DriveStore store;
  if (!store.Open(letter)) return false;
  for (const std::string &rel : rels)
    if (!store.LoadDir(rel)) return false;
  state = std::move(store.state);
  return true;
}

// Swaps in the table of `state`: with `only`, just those directories
// computed anew, the table sharing the others. Built again while a change
// written through a link comes in between. `before`: the table that was
// current; `next`: the one built.
void SwapIn(Daemon &d, const DriveState &state, const std::set<std::string> *only, TablePtr &before,
            TablePtr &next) {
  do {
    uint64_t generation = d.Generation();
    TablePtr now = d.Table();
    next = std::make_shared<const UnionTable>(only ? now->WithDirectories(d.beneathFd_, state, *only)
                                                   : UnionTable::Build(d.beneathFd_, state, now.get()));
    if (d.SwapIfCurrent(next, generation, before)) break;
  } while (true);
}

// Tells the kernel the names `changes` that show something else in table
// `next` now.
void TellKernel(Daemon &d, const UnionTable &next, const std::vector<std::pair<std::string, std::string>> &changes) {
  // The nodes the kernel holds, before any is renumbered (a directory that
  // changes renumbers everything below it).
  std::vector<std::pair<fuse_ino_t, fuse_ino_t>> nodes;  // parent's, the name's
  for (const auto &[parent, name] : changes)
    nodes.emplace_back(d.KnownNode(parent), d.KnownNode(parent.empty() ? name : parent + "/" + name));
  // Names inside a directory before the directory's own name: telling the
  // kernel of a directory first drops what it held below it unseen.
  std::vector<size_t> order(changes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto depth = [](const std::string &rel) { return rel.empty() ? 0 : 1 + std::count(rel.begin(), rel.end(), '/'); };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return depth(changes[a].first) > depth(changes[b].first); });
  std::string lastParent = "\x01";
  for (size_t i : order) {
    const auto &[parent, name] = changes[i];
    std::string rel = parent.empty() ? name : parent + "/" + name;
    auto [pino, child] = nodes[i];
    d.Renumber(rel);
    if (!pino) continue;  // never looked up: the kernel holds nothing of it
    // A name that went is told as a removal: the kernel takes what it
    // held of it as removed (a watch on it is told so). For a name that
    // came it has no such call.
    UnionOrigin still;
    if (!child || next.Resolve(d.beneathFd_, rel, still) ||
        fuse_lowlevel_notify_delete(d.session_, pino, child, name.c_str(), name.size()) != 0)
      fuse_lowlevel_notify_inval_entry(d.session_, pino, name.c_str(), name.size());
    if (parent != lastParent) {
      // The cached listing of the directory goes too.
      fuse_lowlevel_notify_inval_inode(d.session_, pino, 0, 0);
      lastParent = parent;
    }
  }
}

// Reads the state, swaps in its table and invalidates exactly the names
// that show something else now. With `told`, only directories `told`
// changed: just their journals are read and just they are computed anew,
// the table sharing the others. False when the state cannot be read (a
// journal damaged too): the union then stays as it was.
bool Reload(Daemon &d, const std::set<std::string> *told) {
  DriveState state;
  std::set<std::string> rels;
  if (!ReadState(d.letter_, told, state, rels)) return false;
  const std::set<std::string> *only = told ? &rels : nullptr;
  TablePtr before, next;
  SwapIn(d, state, only, before, next);
  std::vector<std::pair<std::string, std::string>> changes = UnionTable::Changes(*before, *next, only);
  // After the swap and before the kernel is told: a listing read from the
  // table before the swap and kept by the kernel after what follows is
  // then older than its directory.
  for (size_t i = 0; i < changes.size(); ++i)
    if (i == 0 || changes[i].first != changes[i - 1].first) d.ShownAnew(changes[i].first);
  TellKernel(d, *next, changes);
  return true;
}

}  // namespace

Reloader::Reloader(Daemon &d) : d_(d), done_(MakePipe(O_CLOEXEC | O_NONBLOCK)) {
  thread_ = std::thread([this] { Run(); });
}

Reloader::~Reloader() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

uint64_t Reloader::Ask(const std::set<std::string> *told) {
  std::lock_guard lock(mutex_);
  if (!told) all_ = true;
  else dirs_.insert(told->begin(), told->end());
  cv_.notify_all();
  return ++asked_;
}

std::vector<std::pair<uint64_t, bool>> Reloader::TakeDone() {
  char buf[64];
  while (done_.read && read(done_.read.get(), buf, sizeof buf) > 0) {}
  std::lock_guard lock(mutex_);
  return std::exchange(done_list_, {});
}

void Reloader::Run() {
  d_.threads_.EnterThisThread();
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || asked_ > covered_; });
    if (stop_) return;
    bool all = std::exchange(all_, false);
    std::set<std::string> dirs = std::exchange(dirs_, {});
    uint64_t upTo = asked_;
    lock.unlock();
    bool ok = Reload(d_, all ? nullptr : &dirs);
    lock.lock();
    covered_ = upTo;
    done_list_.emplace_back(upTo, ok);
    if (done_.write) (void)!write(done_.write.get(), "x", 1);
  }
}

}  // namespace zarvel::tvfs::fused
