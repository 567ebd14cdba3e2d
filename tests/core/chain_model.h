// A small model of the whole TVFS chain for the random test: what the
// simulated slots hold, what each TVFS drive should look like (the links the
// tools record, the directories they made, the union each directory shows)
// and the program's link records with the registry the monitor walks. Each
// command returns the exit code the real command should give and changes the
// model as the command should change the drive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace chain {

namespace fs = std::filesystem;

// The key under which OS/2 compares a host name: upper case, for the
// letters the test's names use; nothing for a name OS/2 cannot hold.
inline std::optional<std::string> NameKey(const std::string &host) {
  if (host.empty() || host.find_first_of("\"|<>*?:\\") != std::string::npos) return std::nullopt;
  std::string k;
  for (size_t i = 0; i < host.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (c < 0x20) return std::nullopt;
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    // "ü" (C3 BC) folds to "Ü" (C3 9C)
    if (c == 0xBC && i > 0 && static_cast<unsigned char>(host[i - 1]) == 0xC3) c = 0x9C;
    k += static_cast<char>(c);
  }
  return k;
}

inline std::string Upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

inline std::vector<std::string> SplitPath(const std::string &dir) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= dir.size()) {
    size_t j = dir.find('\\', i);
    if (j == std::string::npos) j = dir.size();
    if (j > i) parts.push_back(dir.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

inline std::string Join(const std::string &rel, const std::string &name) {
  return rel.empty() ? name : rel + "/" + name;
}

struct MLink {
  uint64_t seq = 0;
  unsigned position = 0;
  std::string source;  // as the tools compare it: drive path, upper case
  std::string host;    // the source's host directory when it was linked
  bool filesOnly = false;
};

struct MDir {
  bool made = false;
  std::vector<MLink> links;
  std::map<std::string, std::string> symlinks;  // host name -> target
  std::set<std::string> subdirs;                // host names
  bool InState() const { return made || !links.empty() || !symlinks.empty(); }
};

struct MDrive {
  bool mounted = false;
  uint64_t serial = 0;  // stands for the serial chosen at mount: new at each mount
  uint64_t nextSeq = 1;
  std::map<std::string, MDir> dirs;  // by host path below the root; "" is the root
};

// A link record of the program and what the monitor should have left in it.
struct MRecord {
  void *pcnr = nullptr;
  char drive = 0;        // TVFS drive letter
  std::string dir;       // TVFS directory, lower case, with leading backslash
  std::string linkDir;   // as dropped, e.g. "E:\DATA"
  std::string param;     // option string, e.g. "-x -#1 "
  char ldrive = 0;       // letter of the link directory's drive
  uint64_t serno = 0;    // model serial of the medium it belongs to
  bool created = false;
  uint32_t ret = 0;
};

class Model {
 public:
  fs::path home;
  std::map<char, std::string> slot;  // simulated drive -> medium name
  std::map<std::string, uint64_t> mediumSerial;  // 0: the medium has none
  uint64_t fixedSerial = 0;  // the serial of D:
  std::map<char, MDrive> tv;  // T:, U:
  std::vector<MRecord> records;
  std::vector<size_t> linkEntries;  // indices into records, in registration order
  std::vector<std::pair<char, std::string>> dirItems;  // registered directories, in order
  std::map<char, uint64_t> known;  // serials as the monitor last saw them
  uint64_t nextMount = 1;

  static constexpr char kDrives[] = {'D', 'E', 'F', 'T', 'U'};

  fs::path TvfsRoot(char l) const { return home / "tvfs" / std::string(1, l); }

  uint64_t Serial(char drive) const {
    if (drive == 'D') return fixedSerial;
    if (drive == 'E' || drive == 'F') {
      auto it = slot.find(drive);
      if (it == slot.end() || it->second.empty()) return 0;
      auto s = mediumSerial.find(it->second);
      return s == mediumSerial.end() ? 0 : s->second;
    }
    auto it = tv.find(drive);
    return it != tv.end() && it->second.mounted ? it->second.serial : 0;
  }

  // ---- the commands ------------------------------------------------------

  int Mount(char l) {
    MDrive &d = tv[l];
    if (d.mounted) return 85;
    d = MDrive{};
    d.mounted = true;
    d.serial = (uint64_t(1) << 40) + nextMount++;
    d.dirs[""] = MDir{};
    return 0;
  }

  int Unmount(char l) {
    MDrive &d = tv[l];
    if (!d.mounted) return 15;
    d = MDrive{};
    return 0;
  }

  int Link(const std::string &options, unsigned position, char l, const std::string &dir,
           const std::string &source) {
    MDrive &d = tv[l];
    if (!d.mounted) return 15;
    Source src;
    if (int rc = ResolveSource(source, src)) return rc;
    bool allowTvfs = options.find('t') != std::string::npos;
    if (src.tvfs && !allowTvfs) return 5;

    // The walk to the target, without making anything yet.
    std::vector<std::string> parts = SplitPath(dir);
    std::string rel;
    size_t k = 0;
    for (; k < parts.size(); ++k) {
      std::optional<Child> c = Find(d.dirs[rel], parts[k]);
      if (!c) break;
      if (c->isLink) return 5;  // never through a link
      rel = Join(rel, c->name);
    }
    if (src.tvfs && src.letter == l) {
      std::string target = rel;
      for (size_t m = k; m < parts.size(); ++m) target = Join(target, parts[m]);
      if (src.rel.empty() || target == src.rel || target.rfind(src.rel + "/", 0) == 0) return 5;
    }
    for (; k < parts.size(); ++k) {
      d.dirs[rel].subdirs.insert(parts[k]);
      rel = Join(rel, parts[k]);
      d.dirs[rel] = MDir{};
      d.dirs[rel].made = true;
    }

    MDir &m = d.dirs[rel];
    auto same = std::find_if(m.links.begin(), m.links.end(), [&](const MLink &x) {
      return x.position == position && x.source == src.normal;
    });
    if (same == m.links.end()) {
      MLink x;
      x.seq = d.nextSeq++;
      x.position = position;
      m.links.push_back(x);
      same = m.links.end() - 1;
    }
    same->source = src.normal;
    same->host = src.host;
    same->filesOnly = options.find('x') != std::string::npos;
    Rebuild(l, rel);
    return 0;
  }

  // `source` empty: every link ("*").
  int Unlink(char l, const std::string &dir, const std::string &source,
             std::optional<unsigned> position, bool removeDir) {
    MDrive &d = tv[l];
    if (!d.mounted) return 15;
    const bool one = !source.empty();
    std::string rel;
    for (const std::string &part : SplitPath(dir)) {
      std::optional<Child> c = Find(d.dirs[rel], part);
      if (!c || c->isLink) return one ? 2 : 0;
      rel = Join(rel, c->name);
    }
    MDir &m = d.dirs[rel];
    if (!m.InState()) return one ? 2 : 0;
    if (one) {
      std::string normal = NormalSource(source);
      auto it = std::find_if(m.links.begin(), m.links.end(), [&](const MLink &x) {
        return (!position || x.position == *position) && x.source == normal;
      });
      if (it == m.links.end()) return 2;
      m.links.erase(it);
    } else {
      m.links.clear();
    }
    Rebuild(l, rel);
    if (removeDir && m.made && m.links.empty() && m.symlinks.empty() && !rel.empty() &&
        m.subdirs.empty()) {
      size_t slash = rel.rfind('/');
      std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
      d.dirs[parent].subdirs.erase(slash == std::string::npos ? rel : rel.substr(slash + 1));
      d.dirs.erase(rel);
    }
    return 0;
  }

  // ---- the program's records and the monitor -----------------------------

  size_t Register(const MRecord &r) {
    records.push_back(r);
    size_t i = records.size() - 1;
    std::pair<char, std::string> item{r.drive, r.dir};
    if (std::find(dirItems.begin(), dirItems.end(), item) == dirItems.end())
      dirItems.push_back(item);
    linkEntries.push_back(i);
    return i;
  }

  void Discard(size_t i) {
    std::erase(linkEntries, i);
    records[i].pcnr = nullptr;
  }

  void StartMonitor() {
    for (char c : kDrives) known[c] = Serial(c);
  }

  // One tick; returns whether the pages are repainted.
  bool Tick(bool testMedia) {
    char changed = 0;
    if (testMedia)
      for (char c : kDrives)
        if (Serial(c) != known[c]) {
          known[c] = Serial(c);
          changed = c;
          break;
        }
    if (changed)
      for (const auto &[drive, dir] : dirItems) {
        bool from = false;
        for (size_t i : linkEntries)
          from |= records[i].drive == drive && records[i].dir == dir && records[i].ldrive == changed;
        if (!from) continue;
        uint32_t res = static_cast<uint32_t>(Unlink(drive, dir, "", std::nullopt, true));
        for (size_t i : linkEntries)
          if (records[i].drive == drive && records[i].dir == dir) {
            records[i].ret = res;
            records[i].created = false;
          }
      }
    bool made = false;
    for (size_t i : linkEntries) {
      MRecord &r = records[i];
      uint64_t s = Serial(r.ldrive);
      if (s == 0 || r.created || s != r.serno) continue;
      std::string options;
      unsigned position = 0;
      for (const std::string &w : Words(r.param)) {
        if (w.rfind("-#", 0) == 0)
          position = static_cast<unsigned>(std::stoul(w.substr(2)));
        else
          options += w.substr(1);
      }
      r.ret = static_cast<uint32_t>(Link(options, position, r.drive, r.dir, r.linkDir));
      made = true;
      if (r.ret == 0) r.created = true;
    }
    return changed || made || !testMedia;
  }

  // ---- what a drive should look like --------------------------------------

  // Every directory ("D") and link ("L target") below the root, by path.
  std::map<std::string, std::string> Tree(char l) const {
    std::map<std::string, std::string> out;
    const MDrive &d = tv.at(l);
    for (const auto &[rel, m] : d.dirs) {
      if (!rel.empty()) out[rel] = "D";
      for (const auto &[name, target] : m.symlinks)
        out[Join(rel, name)] = "L " + fs::path(target).lexically_normal().string();
    }
    return out;
  }

 private:
  struct Child {
    std::string name;
    bool isLink;
  };
  struct Source {
    std::string normal;
    std::string host;
    bool tvfs = false;
    char letter = 0;
    std::string rel;
  };

  static std::vector<std::string> Words(const std::string &text) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < text.size()) {
      size_t j = text.find(' ', i);
      if (j == std::string::npos) j = text.size();
      if (j > i) w.push_back(text.substr(i, j - i));
      i = j + 1;
    }
    return w;
  }

  static std::string NormalSource(const std::string &text) {
    std::string out = Upper(text.substr(0, 1)) + ":\\";
    std::vector<std::string> parts = SplitPath(text.substr(2));
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return Upper(out);
  }

  // The exact name first, else the first in byte order with the same key.
  static std::optional<std::string> Pick(const std::vector<std::string> &names,
                                         const std::string &part) {
    if (std::find(names.begin(), names.end(), part) != names.end()) return part;
    std::optional<std::string> key = NameKey(part);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string &n : sorted)
      if (key && NameKey(n) == key) return n;
    return std::nullopt;
  }

  static std::optional<Child> Find(const MDir &m, const std::string &part) {
    std::vector<std::string> names(m.subdirs.begin(), m.subdirs.end());
    for (const auto &[name, target] : m.symlinks) names.push_back(name);
    std::optional<std::string> n = Pick(names, part);
    if (!n) return std::nullopt;
    return Child{*n, m.symlinks.count(*n) > 0};
  }

  // Media and the fixed drive never change: they are read as they are.
  static std::optional<std::string> FindOnHost(const fs::path &dir, const std::string &part) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    return Pick(names, part);
  }

  int ResolveSource(const std::string &text, Source &src) const {
    char drive = Upper(text.substr(0, 1))[0];
    std::vector<std::string> parts = SplitPath(text.substr(2));
    src.normal = NormalSource(text);
    if (drive == 'T' || drive == 'U') {
      if (!tv.at(drive).mounted) return 3;
      // The walk follows links, as a source's walk does; the host path
      // keeps the names walked, the place is where they lead.
      Loc at{drive, "", {}};
      std::string walked;
      for (size_t k = 0; k < parts.size(); ++k) {
        std::optional<std::string> name = FindAt(at, parts[k]);
        if (!name) return 3;
        walked = Join(walked, *name);
        std::optional<Loc> next = Resolve(Host(drive, walked));
        if (!next) return 3;  // dangling, looping, or not a directory
        at = *next;
      }
      src.tvfs = true;
      src.letter = at.letter;
      src.rel = at.rel;
      src.host = Host(drive, walked);
      return 0;
    }
    fs::path host;
    if (drive == 'D') {
      host = home / "d";
    } else {
      auto it = slot.find(drive);
      if (it == slot.end() || it->second.empty()) return 3;
      host = home / "media" / it->second;
    }
    for (const std::string &part : parts) {
      std::optional<std::string> n = FindOnHost(host, part);
      if (!n || !fs::is_directory(host / *n)) return 3;
      host /= *n;
    }
    src.host = host.string();
    return 0;
  }

  // A directory as the host reaches it: one of the model's TVFS
  // directories, or a real one (media and the fixed drive).
  struct Loc {
    char letter = 0;
    std::string rel;
    fs::path real;
  };

  std::string Host(char l, const std::string &rel) const {
    return rel.empty() ? TvfsRoot(l).string() : (TvfsRoot(l) / rel).string();
  }

  // Where a host path leads, every link followed; nothing when it leads
  // nowhere, in circles, or not to a directory.
  std::optional<Loc> Resolve(const std::string &path, int depth = 0) const {
    if (depth > 40) return std::nullopt;
    std::string tvfs = (home / "tvfs").string() + "/";
    if (path.rfind(tvfs, 0) != 0 || path.size() < tvfs.size() + 1 ||
        (path.size() > tvfs.size() + 1 && path[tvfs.size() + 1] != '/')) {
      std::error_code ec;
      if (!fs::is_directory(path, ec)) return std::nullopt;
      return Loc{0, "", fs::path(path)};
    }
    char l = path[tvfs.size()];
    auto d = tv.find(l);
    if (d == tv.end() || !d->second.mounted) return std::nullopt;
    std::vector<std::string> parts;
    std::string rest = path.size() > tvfs.size() + 2 ? path.substr(tvfs.size() + 2) : "";
    for (size_t i = 0; i <= rest.size();) {
      size_t j = rest.find('/', i);
      if (j == std::string::npos) j = rest.size();
      if (j > i) parts.push_back(rest.substr(i, j - i));
      i = j + 1;
    }
    std::string rel;
    for (size_t k = 0; k < parts.size(); ++k) {
      const MDir &m = d->second.dirs.at(rel);
      auto link = m.symlinks.find(parts[k]);
      if (link != m.symlinks.end()) {
        std::string target = link->second;
        for (size_t r = k + 1; r < parts.size(); ++r) target += "/" + parts[r];
        return Resolve(target, depth + 1);
      }
      if (!m.subdirs.count(parts[k])) return std::nullopt;
      rel = Join(rel, parts[k]);
    }
    return Loc{l, rel, {}};
  }

  std::optional<std::string> FindAt(const Loc &at, const std::string &part) const {
    if (!at.letter) return FindOnHost(at.real, part);
    std::optional<Child> c = Find(tv.at(at.letter).dirs.at(at.rel), part);
    if (!c) return std::nullopt;
    return c->name;
  }

  struct Entry {
    std::string name;
    bool isDir;
  };

  // The entries a source brings, sorted by name; nothing when it is gone.
  std::optional<std::vector<Entry>> ListSource(const std::string &host) const {
    std::vector<Entry> out;
    std::optional<Loc> at = Resolve(host);
    if (!at) return std::nullopt;
    std::error_code ec;
    if (at->letter) {
      const MDir &m = tv.at(at->letter).dirs.at(at->rel);
      for (const std::string &s : m.subdirs) out.push_back({s, true});
      // As the tools see it: a link that dangles or loops is no directory.
      for (const auto &[name, target] : m.symlinks) out.push_back({name, fs::is_directory(target, ec)});
    } else {
      for (const auto &e : fs::directory_iterator(at->real, ec))
        out.push_back({e.path().filename().string(), e.is_directory(ec)});
    }
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return out;
  }

  // The union: links by position, then by order of linking; each brings
  // every entry whose name is not taken yet; directories of the drive take
  // their names first.
  void Rebuild(char l, const std::string &rel) {
    MDir &m = tv[l].dirs[rel];
    std::set<std::string> taken;
    for (const std::string &s : m.subdirs)
      if (std::optional<std::string> k = NameKey(s)) taken.insert(*k);
    std::vector<const MLink *> order;
    for (const MLink &x : m.links) order.push_back(&x);
    std::stable_sort(order.begin(), order.end(), [](const MLink *a, const MLink *b) {
      return a->position != b->position ? a->position < b->position : a->seq < b->seq;
    });
    std::map<std::string, std::string> wanted;
    for (const MLink *x : order) {
      std::optional<std::vector<Entry>> entries = ListSource(x->host);
      if (!entries) continue;
      for (const Entry &e : *entries) {
        std::optional<std::string> k = NameKey(e.name);
        if (!k || taken.count(*k) || m.subdirs.count(e.name)) continue;
        if (x->filesOnly && e.isDir) continue;
        taken.insert(*k);
        wanted[e.name] = x->host + "/" + e.name;
      }
    }
    m.symlinks = std::move(wanted);
  }
};

}  // namespace chain
