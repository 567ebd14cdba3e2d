// A profile in memory: applications in the order they were added, each with
// its keys in order, each key with one binary value. Names are unique, not
// empty, without NUL; the limits are those of the file layout.
//
// A file may name a key or an application again. No call reads such a
// record (the first of a name wins), but it is kept as it was read and
// written back behind the others, so that a value nobody can read is never
// lost by a rewrite. It goes only when its name is deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarvel::prf {

using Bytes = std::vector<uint8_t>;

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIndex = std::unordered_map<std::string, size_t, NameHash, std::equal_to<>>;

// Name and value lengths are stored in 16 bits; a name's length counts its
// terminator.
inline constexpr size_t kMaxNameLength = 0xFFFE;
inline constexpr size_t kMaxValueLength = 0xFFFF;
// A profile never grows beyond this file size; larger files are refused.
inline constexpr size_t kMaxFileSize = 64u << 20;

struct IniKey {
  std::string name;
  Bytes value;
  bool operator==(const IniKey &) const = default;
};

struct IniApp {
  explicit IniApp(std::string appName) : name(std::move(appName)) {}
  std::string name;
  std::vector<IniKey> keys;
  // Keys read after a key of the same name; written behind `keys`.
  std::vector<IniKey> shadowed;
  bool operator==(const IniApp &o) const { return name == o.name && keys == o.keys && shadowed == o.shadowed; }

 private:
  friend class Profile;
  NameIndex index_;
};

enum class Edit { Unchanged, Changed, Refused };

bool IsValidName(std::string_view name);

class Profile {
 public:
  const std::vector<IniApp> &Apps() const { return apps_; }
  // Applications read after one of the same name; written behind Apps().
  const std::vector<IniApp> &ShadowedApps() const { return shadowedApps_; }
  const IniApp *FindApp(std::string_view app) const;
  const Bytes *FindValue(std::string_view app, std::string_view key) const;
  // The size of this profile written in the file layout.
  size_t FileSize() const { return size_; }

  // Appends an application without keys; Refused when it exists already.
  Edit AddApp(std::string_view app);
  // Replaces the value in place, or appends the key (and the application).
  Edit Set(std::string_view app, std::string_view key, std::span<const uint8_t> value);
  // Removing the last key of an application removes the application.
  Edit DeleteKey(std::string_view app, std::string_view key);
  Edit DeleteApp(std::string_view app);

  // The reader's way in for a record named again: the key joins the
  // shadowed keys of the existing application `app`; an application joins
  // the shadowed applications, its keys as they come, names repeated or
  // not. Refused when the name has no first record or the file would grow
  // too large.
  Edit KeepShadowedKey(std::string_view app, std::string_view key, std::span<const uint8_t> value);
  Edit KeepShadowedApp(IniApp app);

  bool operator==(const Profile &o) const { return apps_ == o.apps_ && shadowedApps_ == o.shadowedApps_; }

 private:
  IniApp *Find(std::string_view app);
  bool Fits(size_t grow) const { return size_ + grow <= kMaxFileSize; }
  void EraseApp(size_t i);

  std::vector<IniApp> apps_;
  std::vector<IniApp> shadowedApps_;
  NameIndex index_;
  size_t size_ = kHeaderSize;

 public:
  static constexpr size_t kHeaderSize = 20;
  static constexpr size_t kAppRecordSize = 20;
  static constexpr size_t kKeyRecordSize = 24;
};

}  // namespace zarvel::prf
