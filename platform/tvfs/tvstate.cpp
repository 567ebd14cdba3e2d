// Reading and writing the state file of a TVFS drive.
#include "tvstate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <unordered_map>

#include "dos/codepage.h"
#include "dos/cp850.h"
#include "dos/fnv1a.h"
#include "dos/homefiles.h"
#include "dos/tvfsdrive.h"

namespace zarvel::tvfs {

namespace {

std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && dos::HexDigit(s[i + 1]) >= 0 &&
        dos::HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(dos::HexDigit(s[i + 1]) << 4 | dos::HexDigit(s[i + 2]));
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> f;
  size_t i = 0;
  while (true) {
    size_t j = line.find('\t', i);
    if (j == std::string_view::npos) {
      f.push_back(Unescape(line.substr(i)));
      return f;
    }
    f.push_back(Unescape(line.substr(i, j - i)));
    i = j + 1;
  }
}

bool ToNumber(const std::string &s, uint64_t &v, int base = 10) {
  if (s.empty()) return false;
  char *end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(s.c_str(), &end, base);
  if (*end || errno || s[0] == '-') return false;
  v = n;
  return true;
}

}  // namespace

namespace {

std::string Hex16(uint64_t v) {
  char out[20];
  std::snprintf(out, sizeof out, "%016" PRIx64, v);
  return out;
}

// Closes the batch of `records` records that `text` holds from `from` on.
void CloseBatch(std::string &text, size_t from, size_t records) {
  std::string_view batch(text.data() + from, text.size() - from);
  text += "end\t" + std::to_string(records) + "\t" + Hex16(dos::Fnv1a(batch)) + "\n";
}

void AddLine(std::string &out, size_t &records, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out += '\t';
    // The record's kind is never escaped; every other field is.
    out += first ? std::string(f) : Escape(f);
    first = false;
  }
  out += '\n';
  ++records;
}

void AddDir(std::string &out, size_t &n, const std::string &rel, bool made) {
  AddLine(out, n, {"dir", rel, made ? "1" : "0"});
}

// In a record of its own, after the directory's: a reader that does not
// know the record passes over it and keeps the directory.
void AddModeBefore(std::string &out, size_t &n, const std::string &rel, uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
  AddLine(out, n, {"dirmode", rel, text});
}

// A source of the process code page in code page 850, as the "link" record
// holds it; nothing when 850 cannot hold it.
std::optional<std::string> SourceIn850(const std::string &source) {
  if (!dos::ProcessIsUtf8()) return source;
  return dos::Utf8ToCp850(source);
}

// A link's device goes in a record of its own, after the link's: a reader
// that does not know the record passes over it and keeps the link.
void AddLink(std::string &out, size_t &n, const std::string &rel, const Link &l) {
  std::optional<std::string> cp850 = l.sourceForeign ? std::nullopt : SourceIn850(l.source);
  AddLine(out, n, {cp850 ? "link" : "link8", rel, std::to_string(l.seq), std::to_string(l.position), l.options,
                   cp850 ? *cp850 : l.source, l.sourceHost});
  if (l.device) AddLine(out, n, {"device", rel, std::to_string(l.seq), std::to_string(l.device)});
}

void AddMade(std::string &out, size_t &n, std::string_view kind, const std::string &rel,
             const MadeLink &m) {
  AddLine(out, n, {kind, rel, m.name, m.target});
}

bool SameLink(const Link &a, const Link &b) {
  return a.seq == b.seq && a.position == b.position && a.options == b.options &&
         a.source == b.source && a.sourceHost == b.sourceHost && a.device == b.device;
}

std::string SerialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32, serial);
  return text;
}

}  // namespace

std::string FormatState(const DriveState &state, StateForm form) {
  static constexpr const char *kHeads[] = {"zarvel-tvfs 1\n", "zarvel-tvfs 2\n",
                                           "zarvel-tvfs-dirs 1\n"};
  std::string out = kHeads[static_cast<int>(form)];
  size_t n = 1;
  if (form != StateForm::Journal) {
    AddLine(out, n, {"serial", SerialText(state.serial)});
    AddLine(out, n, {"root", state.rootMade ? "1" : "0"});
    if (state.unionMounted) AddLine(out, n, {"mode", "union"});
    if (!state.linksWhy.empty()) AddLine(out, n, {"linkswhy", state.linksWhy});
  }
  if (form != StateForm::Drive) {
    AddLine(out, n, {"nextseq", std::to_string(state.nextSeq)});
    for (const auto &[rel, dir] : state.dirs) {
      AddDir(out, n, rel, dir.made);
      if (dir.modeBefore) AddModeBefore(out, n, rel, dir.modeBefore);
      for (const Link &l : dir.links) AddLink(out, n, rel, l);
      for (const MadeLink &m : dir.madeLinks) AddMade(out, n, "made", rel, m);
    }
  }
  CloseBatch(out, 0, n);
  return out;
}

std::vector<std::string> KeyParts(std::string_view rel) {
  std::vector<std::string> parts;
  for (std::string_view part : dos::SplitFields(rel, '/')) parts.emplace_back(part);
  return parts;
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty()) out += '/';
  out += name;
  return out;
}

std::string JournalName(std::string_view rel) { return Hex16(dos::Fnv1a(rel)); }

bool IsJournalName(std::string_view name) {
  return name.size() == 16 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string FormatChanges(const DriveState &before, const DriveState &after, size_t &records) {
  std::string out;
  size_t n = 0;
  if (after.serial != before.serial) AddLine(out, n, {"serial", SerialText(after.serial)});
  if (after.rootMade != before.rootMade) AddLine(out, n, {"root", after.rootMade ? "1" : "0"});
  if (after.nextSeq != before.nextSeq)
    AddLine(out, n, {"nextseq", std::to_string(after.nextSeq)});
  if (after.unionMounted != before.unionMounted)
    AddLine(out, n, {"mode", after.unionMounted ? "union" : "links"});
  if (after.linksWhy != before.linksWhy) AddLine(out, n, {"linkswhy", after.linksWhy});

  auto was = before.dirs.begin();
  auto now = after.dirs.begin();
  while (was != before.dirs.end() || now != after.dirs.end()) {
    if (now == after.dirs.end() || (was != before.dirs.end() && was->first < now->first)) {
      AddLine(out, n, {"undir", was->first});
      ++was;
      continue;
    }
    const std::string &rel = now->first;
    const Directory &d = now->second;
    if (was == before.dirs.end() || now->first < was->first) {
      AddDir(out, n, rel, d.made);
      if (d.modeBefore) AddModeBefore(out, n, rel, d.modeBefore);
      for (const Link &l : d.links) AddLink(out, n, rel, l);
      for (const MadeLink &m : d.madeLinks) AddMade(out, n, "made", rel, m);
      ++now;
      continue;
    }
    const Directory &old = was->second;
    if (d.made != old.made) AddDir(out, n, rel, d.made);
    if (d.modeBefore != old.modeBefore) AddModeBefore(out, n, rel, d.modeBefore);
    std::map<uint64_t, const Link *> oldLinks;
    for (const Link &l : old.links) oldLinks[l.seq] = &l;
    for (const Link &l : d.links) {
      auto it = oldLinks.find(l.seq);
      if (it == oldLinks.end() || !SameLink(*it->second, l)) AddLink(out, n, rel, l);
      if (it != oldLinks.end()) oldLinks.erase(it);
    }
    for (const auto &[seq, l] : oldLinks) AddLine(out, n, {"unlink", rel, std::to_string(seq)});
    if (d.madeLinks != old.madeLinks) {
      auto key = [](const MadeLink &m) { return std::pair(m.name, m.target); };
      std::set<std::pair<std::string, std::string>> oldMade, newMade;
      for (const MadeLink &m : old.madeLinks) oldMade.insert(key(m));
      for (const MadeLink &m : d.madeLinks) newMade.insert(key(m));
      for (const MadeLink &m : old.madeLinks)
        if (!newMade.count(key(m)) && oldMade.erase(key(m))) AddMade(out, n, "unmade", rel, m);
      for (const MadeLink &m : d.madeLinks)
        if (!oldMade.count(key(m)) && newMade.erase(key(m))) AddMade(out, n, "made", rel, m);
    }
    ++was;
    ++now;
  }
  records = n;
  if (n) CloseBatch(out, 0, n);
  return out;
}

namespace {

// A name the tools will pass to unlinkat and friends: one component, never
// "." or "..", so that no recorded name reaches outside its directory.
bool IsSafeName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// A directory key: "" (the root) or safe names joined by '/'.
bool IsSafeKey(std::string_view rel) {
  if (rel.empty()) return true;
  size_t i = 0;
  while (true) {
    size_t j = rel.find('/', i);
    if (!IsSafeName(rel.substr(i, j == std::string_view::npos ? j : j - i))) return false;
    if (j == std::string_view::npos) return true;
    i = j + 1;
  }
}

// The source of a "link" (code page 850) or "link8" (UTF-8) record in the
// process code page.
void SetSource(Link &l, const std::string &recorded, bool utf8) {
  std::optional<std::string> source;
  if (utf8)
    source = dos::Utf8ToText(recorded);
  else
    source = dos::ProcessIsUtf8() ? dos::Cp850ToUtf8(recorded) : recorded;
  l.sourceForeign = !source;
  l.source = source ? *source : recorded;
}

bool IsDirRecord(const std::string &kind) {
  return kind == "dir" || kind == "undir" || kind == "link" || kind == "link8" || kind == "unlink" ||
         kind == "made" || kind == "unmade" || kind == "device" || kind == "dirmode";
}

// A record whose names could lead outside the TVFS tree.
bool IsCrafted(const std::vector<std::string> &f) {
  const std::string &kind = f[0];
  if (IsDirRecord(kind) && f.size() > 1 && !IsSafeKey(f[1])) return true;
  return (kind == "made" || kind == "unmade") && f.size() == 4 && !f[2].empty() &&
         !IsSafeName(f[2]);
}

// Replays records onto a state. Made links are found through an index, so
// that a journal of many made and unmade records replays in linear time.
class Replay {
 public:
  explicit Replay(DriveState &state) : state_(state) {}
  void Apply(const std::vector<std::string> &f);

 private:
  void AddMade(const std::string &rel, MadeLink m);
  void DropMade(const std::string &rel, const MadeLink &m);
  // A made link's key: names hold no NUL byte (such a state is damaged).
  static std::string Key(const MadeLink &m) { return m.name + '\0' + m.target; }

  DriveState &state_;
  // For every directory: the key of each made link -> its index.
  std::unordered_map<std::string, std::unordered_map<std::string, size_t>> made_;
};

void Replay::AddMade(const std::string &rel, MadeLink m) {
  std::vector<MadeLink> &list = state_.dirs[rel].madeLinks;
  auto [it, added] = made_[rel].try_emplace(Key(m), list.size());
  if (added) list.push_back(std::move(m));
}

void Replay::DropMade(const std::string &rel, const MadeLink &m) {
  auto dir = state_.dirs.find(rel);
  auto index = made_.find(rel);
  if (dir == state_.dirs.end() || index == made_.end()) return;
  auto it = index->second.find(Key(m));
  if (it == index->second.end()) return;
  std::vector<MadeLink> &list = dir->second.madeLinks;
  size_t at = it->second;
  index->second.erase(it);
  if (at + 1 != list.size()) {
    list[at] = std::move(list.back());
    index->second[Key(list[at])] = at;
  }
  list.pop_back();
}

void Replay::Apply(const std::vector<std::string> &f) {
  DriveState &state = state_;
  uint64_t a = 0, b = 0;
  const std::string &kind = f[0];
  if (kind == "serial" && f.size() == 2 && ToNumber(f[1], a, 16) && a <= 0xFFFFFFFFu) {
    state.serial = static_cast<uint32_t>(a);
  } else if (kind == "root" && f.size() == 2) {
    state.rootMade = f[1] == "1";
  } else if (kind == "nextseq" && f.size() == 2 && ToNumber(f[1], a)) {
    state.nextSeq = a;
  } else if (kind == "mode" && f.size() == 2) {
    state.unionMounted = f[1] == "union";
  } else if (kind == "linkswhy" && f.size() == 2) {
    state.linksWhy = f[1];
  } else if (kind == "dir" && f.size() == 3) {
    state.dirs[f[1]].made = f[2] == "1";
  } else if (kind == "undir" && f.size() == 2) {
    state.dirs.erase(f[1]);
    made_.erase(f[1]);
  } else if ((kind == "link" || kind == "link8") && f.size() == 7 && ToNumber(f[2], a) && ToNumber(f[3], b) &&
             b <= 0xFFFFFFFFu) {
    Link l;
    l.seq = a;
    l.position = static_cast<unsigned>(b);
    l.options = f[4];
    SetSource(l, f[5], kind == "link8");
    l.sourceHost = f[6];
    std::vector<Link> &links = state.dirs[f[1]].links;
    auto same = std::find_if(links.begin(), links.end(), [&](const Link &k) { return k.seq == a; });
    if (same != links.end())
      *same = std::move(l);
    else
      links.push_back(std::move(l));
  } else if (kind == "device" && f.size() == 4 && ToNumber(f[2], a) && ToNumber(f[3], b)) {
    // Of the link recorded just before it; a link recorded anew without
    // one has none.
    auto it = state.dirs.find(f[1]);
    if (it != state.dirs.end())
      for (Link &k : it->second.links)
        if (k.seq == a) k.device = b;
  } else if (kind == "dirmode" && f.size() == 3 && ToNumber(f[2], a, 8) && a <= 07777) {
    auto it = state.dirs.find(f[1]);
    if (it != state.dirs.end()) it->second.modeBefore = static_cast<uint32_t>(a);
  } else if (kind == "unlink" && f.size() == 3 && ToNumber(f[2], a)) {
    auto it = state.dirs.find(f[1]);
    if (it != state.dirs.end())
      std::erase_if(it->second.links, [&](const Link &k) { return k.seq == a; });
  } else if (kind == "made" && f.size() == 4 && !f[2].empty()) {
    AddMade(f[1], {f[2], f[3]});
  } else if (kind == "unmade" && f.size() == 4) {
    DropMade(f[1], {f[2], f[3]});
  }
}

// "end COUNT HASH" closing `records` records whose bytes are `batch`.
bool ClosesBatch(const std::vector<std::string> &f, size_t records, std::string_view batch) {
  uint64_t count = 0;
  return f.size() == 3 && ToNumber(f[1], count) && count == records &&
         f[2] == Hex16(dos::Fnv1a(batch));
}

}  // namespace

bool ParseStateText(std::string_view text, ParsedState &out, bool journal) {
  out = ParsedState();
  // The form is the first line; a journal cut short before its end holds
  // nothing yet, whatever it began with.
  std::string_view head = text.substr(0, text.find('\n'));
  bool headWhole = head.size() < text.size();
  if (head == "zarvel-tvfs 2")
    out.form = StateForm::Drive;
  else if (head == "zarvel-tvfs-dirs 1")
    out.form = StateForm::Journal;
  if (headWhole && journal != (out.form == StateForm::Journal)) return false;
  Replay replay(out.state);
  std::vector<std::vector<std::string>> pending;
  size_t pos = 0, batchStart = 0, batches = 0;
  bool broken = false;  // a batch did not close: it and all after it do not count
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    bool whole = end != std::string_view::npos;
    if (!whole) end = text.size();
    size_t next = whole ? end + 1 : end;
    // A line cut short by a crash may be a prefix of anything ("..x" cut
    // to ".."): it is no record. Without batches a drive file is read as a
    // whole, as files without batches always were.
    if (!whole && (batches || broken || journal)) break;
    std::vector<std::string> f = SplitTabs(text.substr(pos, end - pos));
    if (f[0] == "end" && whole) {
      if (!broken && ClosesBatch(f, pending.size(), text.substr(batchStart, pos - batchStart))) {
        for (const auto &record : pending) replay.Apply(record);
        (batches++ ? out.laterRecords : out.firstRecords) += pending.size();
        out.committed = batchStart = next;
      } else if (!batches) {
        return false;  // the first batch is written whole or not at all: tampered with
      } else {
        broken = true;
      }
      pending.clear();
    } else {
      if (IsCrafted(f)) return false;
      if (!broken) pending.push_back(std::move(f));
    }
    pos = next;
  }
  if (!batches && !journal) {
    for (const auto &record : pending) replay.Apply(record);
    out.firstRecords = pending.size();
    out.committed = text.size();
  }
  out.batched = batches > 0;
  // A drive file of the split form names no directory: one that does was
  // not written by the tools.
  if (out.form == StateForm::Drive && !out.state.dirs.empty()) return false;
  for (const auto &[rel, dir] : out.state.dirs)
    for (const Link &l : dir.links)
      if (l.seq >= out.state.nextSeq) out.state.nextSeq = l.seq + 1;
  return true;
}

std::optional<DriveState> ParseState(std::string_view text) {
  ParsedState parsed;
  if (!ParseStateText(text, parsed)) return std::nullopt;
  return std::move(parsed.state);
}

bool SaveState(const std::filesystem::path &file, const DriveState &state) {
  std::string text = FormatState(state);
  return text.size() <= kMaxStateSize && dos::ReplaceFile(file, text, 0644);
}

}  // namespace zarvel::tvfs
