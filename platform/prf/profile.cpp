// A profile in memory: lookups through a name index per level, edits that
// keep the order of applications and keys and the size of the file form.
#include "profile.h"

#include <algorithm>

namespace zarvel::prf {

namespace {

size_t AppBytes(std::string_view name) { return Profile::kAppRecordSize + name.size() + 1; }

size_t KeyBytes(std::string_view name, size_t valueSize) {
  return Profile::kKeyRecordSize + name.size() + 1 + valueSize;
}

size_t KeyBytes(const IniKey &k) { return KeyBytes(k.name, k.value.size()); }

// After erasing entry i of an ordered vector, the entries behind it moved
// down by one.
void ShiftIndex(NameIndex &index, size_t erased) {
  for (auto &[name, pos] : index) {
    if (pos > erased) pos--;
  }
}

}  // namespace

bool IsValidName(std::string_view name) {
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
      if (value.size() > old.size() && !Fits(value.size() - old.size())) return Edit::Refused;
      size_ = size_ - old.size() + value.size();
      old.assign(value.begin(), value.end());
      return Edit::Changed;
    }
    if (!Fits(KeyBytes(key, value.size()))) return Edit::Refused;
  } else {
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
  size_t pos = it->second;
  size_ -= KeyBytes(a->keys[pos]);
  a->index_.erase(it);
  a->keys.erase(a->keys.begin() + static_cast<ptrdiff_t>(pos));
  ShiftIndex(a->index_, pos);
  if (a->keys.empty()) EraseApp(index_.find(app)->second);
  return Edit::Changed;
}

Edit Profile::DeleteApp(std::string_view app) {
  auto it = index_.find(app);
  if (it == index_.end()) return Edit::Unchanged;
  EraseApp(it->second);
  return Edit::Changed;
}

void Profile::EraseApp(size_t pos) {
  const IniApp &a = apps_[pos];
  size_ -= AppBytes(a.name);
  for (const IniKey &k : a.keys) size_ -= KeyBytes(k);
  index_.erase(index_.find(std::string_view(a.name)));
  apps_.erase(apps_.begin() + static_cast<ptrdiff_t>(pos));
  ShiftIndex(index_, pos);
}

}  // namespace zarvel::prf
