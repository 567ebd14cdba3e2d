// The table of a TVFS drive mounted as a union.
#include "fuse_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "dos/unique_fd.h"
#include "fuse_deadline.h"
#include "fuse_source_read.h"
#include "tvunion.h"

namespace zarvel::tvfs {

namespace {

// The key a source is known by for its deadlines: the source directory
// of its link.
const std::string &SourceKey(const UnionOrigin &o) { return o.linkRoot.empty() ? o.path : o.linkRoot; }

// The directories an origin of a source shows together: its own first.
std::vector<UnionLayer> Layers(const UnionOrigin &dir) {
  std::vector<UnionLayer> layers {{.path = dir.path, .linkRoot = dir.linkRoot, .writable = dir.writable}};
  layers.insert(layers.end(), dir.more.begin(), dir.more.end());
  return layers;
}

// Entry `path` of a layer, as its link brings it.
UnionOrigin OfLayer(const UnionLayer &layer, const std::string &path) {
  return {.beneath = false, .path = path, .linkRoot = layer.linkRoot, .writable = layer.writable};
}

// The directory `name` of a later layer that merges with one of an
// earlier: added to `more` when it is there. A layer whose source does not
// answer is added as it would be named: what it may hold is unknown, so
// the calls that reach it answer EIO (its source fails at once), and no
// later layer's entry shows in place of one of its own.
void MergeLater(const UnionLayer &layer, const std::string &name, std::vector<UnionLayer> &more) {
  Found found;
  if (FindFolded(layer.linkRoot, layer.path, name, found) == EIO)
    more.push_back({.path = layer.path + "/" + name, .linkRoot = layer.linkRoot, .writable = layer.writable});
  else if (!found.name.empty() && found.directory)
    more.push_back({.path = layer.path + "/" + found.name, .linkRoot = layer.linkRoot, .writable = layer.writable});
}

// The origin of the directory `layers[first]` holds under `path`, merged
// with the directories of the same name the later layers hold.
UnionOrigin MergedFrom(const std::vector<UnionLayer> &layers, size_t first, const std::string &path,
                       const std::string &name) {
  UnionOrigin o = OfLayer(layers[first], path);
  for (size_t j = first + 1; j < layers.size(); ++j) MergeLater(layers[j], name, o.more);
  return o;
}

// One step down from directory `dir` of a source to its entry `name`. In
// a merged directory the first layer that holds the name (as OS/2 compares
// names, as its listing does) wins it, however it is spelt there; where
// that layer holds several names that differ in case only, the first in
// byte order, the one its listing shows, whatever the spelling asked for
// (an exact spelling of another of them too). A layer
// that does not answer before the winner is found wins the name: its calls
// answer EIO. Below a directory of one link names are the source's own,
// as a symbolic link to it shows them.
UnionOrigin Below(const UnionOrigin &dir, const std::string &name) {
  UnionOrigin missing {
      .beneath = false, .path = dir.path + "/" + name, .linkRoot = dir.linkRoot, .writable = dir.writable};
  if (dir.more.empty()) return missing;
  std::vector<UnionLayer> layers = Layers(dir);
  for (size_t i = 0; i < layers.size(); ++i) {
    Found found;
    if (FindFolded(layers[i].linkRoot, layers[i].path, name, found) == EIO)
      return OfLayer(layers[i], layers[i].path + "/" + name);
    if (found.name.empty()) continue;
    std::string path = layers[i].path + "/" + found.name;
    if (found.directory) return MergedFrom(layers, i, path, found.name);
    return OfLayer(layers[i], path);
  }
  return missing;
}

// Whether a link writes through (-w, -rw).
bool Writes(const Link &link) { return link.options.find('w') != std::string::npos; }

// The source directory of a link, as a layer of a merged directory.
UnionLayer LayerOf(const Link &link) {
  std::string root = WithoutTrailingSlash(link.sourceHost);
  return {.path = root, .linkRoot = root, .writable = Writes(link)};
}

// What one link brings into a directory of the table, on its own: host
// name -> (source path, type; 0 where it could not be looked at).
using Brings = std::map<std::string, std::pair<std::string, mode_t>>;

// Scans the source of `link` for directory `dirFd` (below 0: none beneath)
// under the metadata deadline of its source directory `root`. 0; ENOENT
// when the source is gone (not there, not a directory, or on another
// device than when it was linked); EIO when it does not answer in time.
int LinkBrings(const std::string &root, int dirFd, const Link &link, Brings &brings) {
  // Closed with the last copy of the call, whether it ran or not.
  auto own = std::make_shared<UniqueFd>(dirFd >= 0 ? fcntl(dirFd, F_DUPFD_CLOEXEC, 0) : -1);
  auto out = std::make_shared<Brings>();
  int err = OnSource(root, SourceCall::Metadata, [own, link, out] {
    if (!SourceThere(link)) return ENOENT;
    Directory one;
    one.links = {link};
    for (auto &[name, source] : UnionEntries(own->get(), one)) {
      struct stat e {};
      mode_t type = lstat(source.c_str(), &e) == 0 ? e.st_mode : 0;
      (*out)[name] = {std::move(source), type};
      SourceProgress();
    }
    return 0;
  });
  if (err == 0) brings = std::move(*out);
  return err == EIO ? EIO : err ? ENOENT : 0;
}

// What each link of directory `rel` brings on its own, each source scanned
// under its own deadline: a source that does not answer holds up nothing.
// `status` is each link's answer of LinkBrings; true when a source did not
// answer in time.
bool ScanLinks(int beneathFd, const std::string &rel, const std::vector<Link> &links, std::vector<Brings> &brings,
               std::vector<int> &status) {
  brings.assign(links.size(), {});
  status.assign(links.size(), ENOENT);
  bool stuck = false;
  UniqueFd fd = OpenBeneath(beneathFd, rel);
  for (size_t i = 0; i < links.size(); ++i) {
    status[i] = LinkBrings(WithoutTrailingSlash(links[i].sourceHost), fd.get(), links[i], brings[i]);
    stuck = stuck || status[i] == EIO;
  }
  return stuck;
}

// The names the links of a directory take, from what each brings: the
// first link to bring a name (as OS/2 compares names) wins it. An entry
// that is not shown (a FIFO, a device, one that could not be looked at)
// takes its name all the same, as it does in links mode. `taken`: folded
// name -> shown name, or "" when not shown; `shown`: name -> origin.
void TakeNames(const std::vector<Link> &links, const std::vector<Brings> &brings, const std::vector<int> &status,
               std::map<std::string, std::string> &taken, std::map<std::string, UnionOrigin> &shown) {
  for (size_t i = 0; i < links.size(); ++i) {
    UnionLayer layer = LayerOf(links[i]);
    for (const auto &[name, entry] : brings[i]) {
      const auto &[source, type] = entry;
      bool visible = type != 0 && !HiddenType(type);
      if (!taken.emplace(FoldKey(name), visible ? name : std::string()).second || !visible) continue;
      UnionOrigin o = OfLayer(layer, source);
      // A directory of a link that merges takes in the directories of
      // that name the later merging links bring.
      if (links[i].MergesDirectories() && S_ISDIR(type))
        for (size_t j = i + 1; j < links.size(); ++j)
          if (links[j].MergesDirectories() && status[j] != ENOENT) MergeLater(LayerOf(links[j]), name, o.more);
      shown[name] = std::move(o);
    }
  }
}

// The entries of a merged directory: the first layer to hold a name (as
// OS/2 compares names) wins it, with the first entry of that name in byte
// order it holds, as a lookup finds it. A layer that does not answer in
// time fails the listing: what it would win is unknown.
void ListMerged(const UnionOrigin &dir, UnionListing &out, int *error) {
  std::vector<UnionLayer> layers = Layers(dir);
  std::set<std::string> taken;
  for (size_t i = 0; i < layers.size(); ++i) {
    std::vector<SourceEntry> entries;
    int err = SourceEntries(layers[i].linkRoot, layers[i].path, entries);
    if (err && err != ENOENT && error) *error = err;
    // Of a layer's names that differ in case only, the first in byte
    // order, as a lookup finds it.
    std::sort(entries.begin(), entries.end(),
              [](const SourceEntry &a, const SourceEntry &b) { return a.name < b.name; });
    std::set<std::string> won;
    for (const SourceEntry &e : entries) {
      std::string path = layers[i].path + "/" + e.name;
      std::string key = FoldKey(e.name);
      if (HiddenType(e.st.st_mode) || taken.count(key) || won.count(key)) continue;
      won.insert(key);
      if (S_ISDIR(e.st.st_mode))
        out.Add(e.name, MergedFrom(layers, i, path, e.name), true, e.st);
      else
        out.Add(e.name, OfLayer(layers[i], path), true, e.st);
    }
    taken.insert(won.begin(), won.end());
  }
}

// The entries of a directory of one source: names and attributes in one
// call on the source.
void ListSource(const UnionOrigin &dir, UnionListing &out, int *error) {
  std::vector<SourceEntry> entries;
  int err = SourceEntries(SourceKey(dir), dir.path, entries);
  if (err && err != ENOENT && error) *error = err;
  for (SourceEntry &e : entries)
    if (!HiddenType(e.st.st_mode))
      out.Add(e.name,
              {.beneath = false, .path = dir.path + "/" + e.name, .linkRoot = dir.linkRoot, .writable = dir.writable},
              true, e.st);
}

}  // namespace

UnionTable UnionTable::Build(int beneathFd, const DriveState &state, const UnionTable *previous) {
  UnionTable t;
  for (const auto &[rel, dir] : state.dirs) t.AddDirectory(beneathFd, rel, dir, previous);
  return t;
}

UnionTable UnionTable::WithDirectories(int beneathFd, const DriveState &state,
                                       const std::set<std::string> &rels) const {
  UnionTable t = *this;
  for (const std::string &rel : rels) {
    t.dirs_.erase(rel);
    t.links_.erase(rel);
    t.brought_.erase(rel);
    t.folded_.erase(rel);
    auto dir = state.dirs.find(rel);
    if (dir != state.dirs.end()) t.AddDirectory(beneathFd, rel, dir->second, this);
  }
  return t;
}

std::set<std::string> UnionTable::Affected(const std::set<std::string> &changed) {
  std::set<std::string> rels;
  for (const std::string &rel : changed) {
    rels.insert(rel);
    if (rel.empty()) continue;
    size_t slash = rel.rfind('/');
    rels.insert(slash == std::string::npos ? std::string() : rel.substr(0, slash));
  }
  return rels;
}

// A directory of the state, not known to the table before.
void UnionTable::AddDirectory(int beneathFd, const std::string &rel, const Directory &dir,
                              const UnionTable *previous) {
  dirs_[rel] = true;
  if (dir.links.empty()) return;
  std::vector<Link> links = dir.links;
  std::stable_sort(links.begin(), links.end(), [](const Link &a, const Link &b) {
    return a.position != b.position ? a.position < b.position : a.seq < b.seq;
  });
  links_[rel] = std::move(links);
  BuildDirectory(beneathFd, rel, previous);
}

void UnionTable::BuildDirectory(int beneathFd, const std::string &rel, const UnionTable *previous) {
  brought_.erase(rel);
  folded_.erase(rel);
  auto links = links_.find(rel);
  if (links == links_.end()) return;
  const std::vector<Link> &all = links->second;
  std::vector<Brings> brings;
  std::vector<int> status;
  bool stuck = ScanLinks(beneathFd, rel, all, brings, status);
  if (stuck && previous && ShowsAsBefore(rel, all, *previous)) return;
  std::map<std::string, std::string> taken;
  std::map<std::string, UnionOrigin> shown;
  TakeNames(all, brings, status, taken, shown);
  if (!shown.empty()) brought_[rel] = std::move(shown);
  if (!taken.empty()) folded_[rel] = std::move(taken);
}

// A source that does not answer in time holds up nothing: the directory
// shows what it showed (its calls answer EIO then), or, when its links
// changed, what the others bring.
bool UnionTable::ShowsAsBefore(const std::string &rel, const std::vector<Link> &links, const UnionTable &previous) {
  auto was = previous.links_.find(rel);
  auto same = [](const Link &a, const Link &b) {
    return a.seq == b.seq && a.position == b.position && a.options == b.options && a.sourceHost == b.sourceHost;
  };
  if (was == previous.links_.end() ||
      !std::equal(was->second.begin(), was->second.end(), links.begin(), links.end(), same))
    return false;
  auto shown = previous.brought_.find(rel);
  if (shown != previous.brought_.end()) brought_[rel] = shown->second;
  auto folded = previous.folded_.find(rel);
  if (folded != previous.folded_.end()) folded_[rel] = folded->second;
  return true;
}

bool UnionTable::BringsName(const std::string &rel, const std::string &wanted) const {
  auto folded = folded_.find(rel);
  if (folded == folded_.end()) return false;
  auto it = folded->second.find(FoldKey(wanted));
  return it != folded->second.end() && !it->second.empty();
}

std::vector<std::string> UnionTable::LinkSources(const std::string &rel) const {
  std::vector<std::string> out;
  auto links = links_.find(rel);
  if (links != links_.end())
    for (const Link &l : links->second) out.push_back(WithoutTrailingSlash(l.sourceHost));
  return out;
}

bool UnionTable::HoldsLink(const std::string &rel, const std::string &root) const {
  auto links = links_.find(rel);
  if (links == links_.end()) return false;
  for (const Link &l : links->second) {
    if (WithoutTrailingSlash(l.sourceHost) == root && Writes(l)) return true;
  }
  return false;
}

bool UnionTable::WritesThroughLinks(const std::string &rel) const {
  auto links = links_.find(rel);
  if (links == links_.end()) return false;
  for (const Link &l : links->second)
    if (Writes(l)) return true;
  return false;
}

bool UnionTable::SourceBelowAny(const std::set<std::string> &dirs) const {
  bool below = false;
  links_.ForEach([&](const std::string &, const auto &links) {
    for (const Link &l : links) {
      if (below) return;
      std::string root = WithoutTrailingSlash(l.sourceHost);
      for (const std::string &d : dirs) {
        std::string dir = WithoutTrailingSlash(d);
        if (dir == "/" || root == dir ||
            (root.size() > dir.size() && root.compare(0, dir.size(), dir) == 0 && root[dir.size()] == '/'))
          below = true;
      }
    }
  });
  return below;
}

UnionTable UnionTable::WithDirectoryAnew(int beneathFd, const std::string &rel) const {
  UnionTable t = *this;
  t.BuildDirectory(beneathFd, rel, this);
  return t;
}

bool UnionTable::CreateTarget(const std::string &rel, const UnionOrigin &dir, UnionOrigin &out) const {
  if (!dir.beneath) {
    for (const UnionLayer &l : Layers(dir))
      if (l.writable) {
        out = {.beneath = false, .path = l.path, .linkRoot = l.linkRoot, .writable = true};
        return true;
      }
    return false;
  }
  auto links = links_.find(rel);
  if (links == links_.end()) return false;
  for (const Link &l : links->second) {
    if (!Writes(l)) continue;
    std::string root = WithoutTrailingSlash(l.sourceHost);
    int err = OnSource(root, SourceCall::Metadata, [l] { return SourceThere(l) ? 0 : ENOENT; });
    // A source that does not answer still takes the new entry: its calls
    // answer EIO, and the entry goes to no later link in its place. One
    // that is gone (an empty mount point left behind) takes nothing.
    if (err != 0 && err != EIO) continue;
    out = {.beneath = false, .path = root, .linkRoot = root, .writable = true, .device = static_cast<dev_t>(l.device)};
    return true;
  }
  return false;
}

bool UnionTable::Stat(int beneathFd, const UnionOrigin &origin, struct stat &st) {
  return StatError(beneathFd, origin, st) == 0;
}

int UnionTable::StatError(int beneathFd, const UnionOrigin &origin, struct stat &st) {
  if (origin.beneath) {
    if (origin.path.empty()) return fstat(beneathFd, &st) == 0 ? 0 : ENOENT;
    return fstatat(beneathFd, origin.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : ENOENT;
  }
  int err = SourceLstat(SourceKey(origin), origin.path, st);
  if (err == EIO || err == ENAMETOOLONG) return err;
  return err == 0 && !HiddenType(st.st_mode) ? 0 : ENOENT;
}

bool UnionTable::Resolve(int beneathFd, const std::string &rel, UnionOrigin &out, std::string *shownRel) const {
  UnionOrigin at {.beneath = true, .path = ""};
  std::string shown;
  for (const std::string &part : KeyParts(rel)) {
    if (!SafeName(part)) return false;
    if (!at.beneath) {
      at = Below(at, part);
      if (shownRel) shown = Join(shown, at.path.substr(at.path.rfind('/') + 1));
      continue;
    }
    // The user's entry of that name, else the links' (never the same
    // name as OS/2 compares names: an entry beneath takes its name from
    // the links). In any spelling, the exact one too, a name is the entry
    // the listing shows of it: of entries beneath whose names differ in
    // case only, the first in byte order.
    std::string mine = BeneathFolded(beneathFd, at.path, part);
    if (!mine.empty()) {
      at.path = Join(at.path, mine);
      if (shownRel) shown = at.path;
      continue;
    }
    auto dir = brought_.find(at.path);
    auto folded = folded_.find(at.path);
    if (folded == folded_.end() || dir == brought_.end()) return false;
    auto shownAs = folded->second.find(FoldKey(part));
    if (shownAs == folded->second.end() || shownAs->second.empty()) return false;
    auto name = dir->second.find(shownAs->second);
    if (name == dir->second.end()) return false;
    at = name->second;
    if (shownRel) shown = Join(shown, shownAs->second);
  }
  out = at;
  if (shownRel) *shownRel = std::move(shown);
  return true;
}

bool UnionTable::NameNotShown(const std::string &rel, const std::string &name) const {
  auto folded = folded_.find(rel);
  if (folded == folded_.end()) return false;
  auto it = folded->second.find(FoldKey(name));
  return it != folded->second.end() && it->second.empty();
}

bool UnionTable::KnowsDirectory(const std::string &rel) const { return dirs_.count(rel) != 0; }

UnionListing UnionTable::List(const std::shared_ptr<const UnionTable> &table, int beneathFd, const std::string &rel,
                              const UnionOrigin &dir, int *error) {
  UnionListing out;
  if (error) *error = 0;
  if (!dir.beneath && !dir.more.empty()) {
    ListMerged(dir, out, error);
  } else if (!dir.beneath) {
    ListSource(dir, out, error);
  } else {
    // Of entries beneath whose names differ in case only, the first in
    // byte order; a name they take is not the links'.
    std::map<std::string, std::string> present;  // folded -> shown
    for (auto &[name, type] : ReadNames(OpenBeneath(beneathFd, dir.path))) {
      auto [it, added] = present.emplace(FoldKey(name), name);
      if (!added && name < it->second) it->second = name;
    }
    for (const auto &[key, name] : present) out.Add(name, {.beneath = true, .path = Join(dir.path, name)});
    auto brought = table->brought_.find(rel);
    if (brought != table->brought_.end()) {
      out.table = table;
      const std::map<std::string, UnionOrigin> &names = brought->second;
      out.entries.reserve(out.entries.size() + names.size());
      for (const auto &[name, origin] : names)
        if (present.empty() || !present.count(FoldKey(name))) out.entries.push_back({.name = &name, .origin = &origin});
    }
  }
  std::sort(out.entries.begin(), out.entries.end(),
            [](const UnionName &a, const UnionName &b) { return *a.name < *b.name; });
  return out;
}

std::vector<std::pair<std::string, std::string>> UnionTable::Changes(const UnionTable &before,
                                                                     const UnionTable &after,
                                                                     const std::set<std::string> *only) {
  std::set<std::pair<std::string, std::string>> changed;
  auto split = [](const std::string &rel) {
    size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::make_pair(std::string(), rel)
                                      : std::make_pair(rel.substr(0, slash), rel.substr(slash + 1));
  };
  std::set<std::string> rels;
  if (only) {
    rels = *only;
  } else {
    auto add = [&rels](const std::string &rel, const auto &) { rels.insert(rel); };
    before.dirs_.ForEach(add);
    after.dirs_.ForEach(add);
    before.brought_.ForEach(add);
    after.brought_.ForEach(add);
  }
  using Names = SharedValue<std::map<std::string, UnionOrigin>>;
  static const Names kNone;
  auto names = [](const UnionTable &t, const std::string &rel) -> const Names & {
    auto it = t.brought_.find(rel);
    return it == t.brought_.end() ? kNone : it->second;
  };
  for (const std::string &rel : rels) {
    // A new directory of the state, or one no longer known, is a change of
    // its parent.
    if (!rel.empty() && before.dirs_.count(rel) != after.dirs_.count(rel)) changed.insert(split(rel));
    const Names &was = names(before, rel);
    const Names &now = names(after, rel);
    if (was.SameAs(now)) continue;  // shared: nothing of it was computed anew
    for (const auto &[name, source] : was) {
      auto it = now.find(name);
      if (it == now.end() || it->second != source) changed.insert({rel, name});
    }
    for (const auto &[name, source] : now)
      if (!was.get().count(name)) changed.insert({rel, name});
  }
  return {changed.begin(), changed.end()};
}

}  // namespace zarvel::tvfs

