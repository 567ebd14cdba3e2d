// A profile in memory: lookups through a name index per level, edits that
// keep the order of applications and keys and the size of the file form.
#include "profile.h"

#include <algorithm>

namespace zarvel::prf {

namespace {

// Keeps applications and keys in ordered vectors, each with a hash index from name to vector
// position, and a running byte count of the file form. Lookups go through the index, so an edit
// has to change vector, index and size_ together, or later lookups hit the wrong record and the
// limit check drifts. Limits are checked before anything is altered, so a refused edit leaves the
// profile as it was. Deletions also take the shadowed records of the same name.
size_t AppBytes(std::string_view name) { return Profile::kAppRecordSize + name.size() + 1; }

size_t KeyBytes(std::string_view name, size_t valueSize) {
  // A key "K" with a 3-byte value takes 24 + 1 for the name + 1 for its terminator + 3 = 29 bytes.
  return Profile::kKeyRecordSize + name.size() + 1 + valueSize;
}

size_t KeyBytes(const IniKey &k) { return KeyBytes(k.name, k.value.size()); }

size_t KeysBytes(const std::vector<IniKey> &keys) {
  size_t n = 0;
  for (const IniKey &k : keys) n += KeyBytes(k);
  return n;
}

size_t AppBytes(const IniApp &a) { return AppBytes(a.name) + KeysBytes(a.keys) + KeysBytes(a.shadowed); }

// Erases the records named `name` and gives back their bytes.
size_t EraseNamed(std::vector<IniKey> &keys, std::string_view name) {
  size_t freed = 0;
  std::erase_if(keys, [&](const IniKey &k) {
    if (k.name != name) return false;
    freed += KeyBytes(k);
    return true;
  });
  return freed;
}

// After erasing entry i of an ordered vector, the entries behind it moved
// down by one.
void ShiftIndex(NameIndex &index, size_t erased) {
  // The erased name must already be out of the index. After erasing 1 from positions 0, 1, 2, 3
  // the loop turns 2 into 1 and 3 into 2 and leaves 0.
  for (auto &[name, pos] : index) {
    if (pos > erased) pos--;
  }
}

}  // namespace

bool IsValidName(std::string_view name) {
  // 0xFFFE characters plus the terminator make 0xFFFF, the most a 16-bit length holds.
  return !name.empty() && name.size() <= kMaxNameLength && name.find('\0') == std::string_view::npos;
}

const IniApp *Profile::FindApp(std::string_view app) const {
  auto it = index_.find(app);
  return it == index_.end() ? nullptr : &apps_[it->second];
}

IniApp *Profile::Find(std::string_view app) {
  auto it = index_.find(app);
  return it == index_.end() ? nullptr : &apps_[it->second];
}

// Null means no such key, while a key with an empty value gives a pointer to an empty vector. The
// pointer is good only until the next edit.
const Bytes *Profile::FindValue(std::string_view app, std::string_view key) const {
  const IniApp *a = FindApp(app);
  if (!a) return nullptr;
  auto it = a->index_.find(key);
  return it == a->index_.end() ? nullptr : &a->keys[it->second].value;
}

Edit Profile::AddApp(std::string_view app) {
  if (!IsValidName(app) || Find(app) || !Fits(AppBytes(app))) return Edit::Refused;
  index_.emplace(std::string(app), apps_.size());
  apps_.emplace_back(std::string(app));
  size_ += AppBytes(app);
  return Edit::Changed;
}

Edit Profile::Set(std::string_view app, std::string_view key, std::span<const uint8_t> value) {
  if (!IsValidName(app) || !IsValidName(key) || value.size() > kMaxValueLength) return Edit::Refused;
  IniApp *a = Find(app);
  if (a) {
    auto it = a->index_.find(key);
    if (it != a->index_.end()) {
      Bytes &old = a->keys[it->second].value;
      if (std::ranges::equal(old, value)) return Edit::Unchanged;
      // Only growth is checked, as the unsigned difference would wrap for a shorter value.
      if (value.size() > old.size() && !Fits(value.size() - old.size())) return Edit::Refused;
      size_ = size_ - old.size() + value.size();
      old.assign(value.begin(), value.end());
      return Edit::Changed;
    }
    if (!Fits(KeyBytes(key, value.size()))) return Edit::Refused;
  } else {
    // Application and key are checked as one sum, so no application is left behind without its
    // key, and AddApp below cannot refuse.
    if (!Fits(AppBytes(app) + KeyBytes(key, value.size()))) return Edit::Refused;
    AddApp(app);
    a = &apps_.back();
  }
  a->index_.emplace(std::string(key), a->keys.size());
  a->keys.push_back(IniKey{std::string(key), Bytes(value.begin(), value.end())});
  size_ += KeyBytes(key, value.size());
  return Edit::Changed;
}

Edit Profile::DeleteKey(std::string_view app, std::string_view key) {
  IniApp *a = Find(app);
  if (!a) return Edit::Unchanged;
  auto it = a->index_.find(key);
  if (it == a->index_.end()) return Edit::Unchanged;
  // Copied out because erasing the index entry invalidates the iterator.
  size_t pos = it->second;
  size_ -= KeyBytes(a->keys[pos]);
  // A key named again would come to light at the next read.
  size_ -= EraseNamed(a->shadowed, key);
  a->index_.erase(it);
  a->keys.erase(a->keys.begin() + static_cast<ptrdiff_t>(pos));
  ShiftIndex(a->index_, pos);
  // Every shadowed key shares its name with one in `keys`, so once that is empty no shadowed key
  // is left either.
  if (a->keys.empty()) EraseApp(index_.find(app)->second);
  return Edit::Changed;
}

Edit Profile::DeleteApp(std::string_view app) {
  auto it = index_.find(app);
  if (it == index_.end()) return Edit::Unchanged;
  EraseApp(it->second);
  return Edit::Changed;
}

// An application named again goes with the first of its name: it would
// come to light at the next read.
void Profile::EraseApp(size_t pos) {
  const IniApp &a = apps_[pos];
  size_ -= AppBytes(a);
  std::erase_if(shadowedApps_, [&](const IniApp &s) {
    if (s.name != a.name) return false;
    size_ -= AppBytes(s);
    return true;
  });
  // `a` refers into apps_, so its name must be used before the erase below.
  index_.erase(index_.find(std::string_view(a.name)));
  apps_.erase(apps_.begin() + static_cast<ptrdiff_t>(pos));
  ShiftIndex(index_, pos);
}

Edit Profile::KeepShadowedKey(std::string_view app, std::string_view key, std::span<const uint8_t> value) {
  IniApp *a = Find(app);
  if (!a || !a->index_.contains(key) || value.size() > kMaxValueLength || !Fits(KeyBytes(key, value.size())))
    return Edit::Refused;
  a->shadowed.push_back(IniKey{std::string(key), Bytes(value.begin(), value.end())});
  size_ += KeyBytes(key, value.size());
  return Edit::Changed;
}

Edit Profile::KeepShadowedApp(IniApp app) {
  if (!Find(app.name) || !Fits(AppBytes(app))) return Edit::Refused;
  app.index_.clear();
  // Counted before the move empties `app`.
  size_ += AppBytes(app);
  shadowedApps_.push_back(std::move(app));
  return Edit::Changed;
}

}  // namespace zarvel::prf
