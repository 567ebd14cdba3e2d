// Reading a profile file as far as it is sound, and writing the standard
// layout.
#include "ini_layout.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvel::prf {

namespace {

// Reader turns the bytes of a profile file into a Profile, and Writer collects the bytes for the
// way back. Run follows the chain of applications and ReadKeys the chain of keys in each;
// TakeRecord has to accept an offset before the record's fields are read. Trouble sets damaged,
// and reading goes on where it can. Repeated names go to the shadowed lists, which SerializeIni
// writes behind the normal ones. Offsets are written ahead of the data they point to, so the
// computed sizes and the write order must agree.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes), seen_(bytes.size(), false) {}

  IniReadResult Run();

 private:
  uint32_t U32(size_t off) const {
    return uint32_t(bytes_[off]) | uint32_t(bytes_[off + 1]) << 8 | uint32_t(bytes_[off + 2]) << 16 |
           uint32_t(bytes_[off + 3]) << 24;
  }
  uint16_t U16(size_t off) const { return uint16_t(bytes_[off] | bytes_[off + 1] << 8); }

  // A record may start anywhere behind the header, must lie inside the file
  // and must not have been read before (which would make a loop).
  bool TakeRecord(uint32_t off, size_t recordSize);
  std::optional<std::string> Name(size_t lengthsAt, size_t offsetAt) const;
  std::optional<std::span<const uint8_t>> Value(size_t lengthsAt, size_t offsetAt) const;
  void ReadKeys(const std::string &app, uint32_t first);
  void ReadShadowedApp(const std::string &app, uint32_t first);

  std::span<const uint8_t> bytes_;
  std::vector<bool> seen_;
  IniReadResult out_;
};

bool Reader::TakeRecord(uint32_t off, size_t recordSize) {
  // The subtraction comes after off is known to lie inside the file, so it cannot wrap, as off +
  // recordSize could in 32 bits. seen_ marks where records start; each start is accepted once,
  // which ends a chain that points back.
  if (off < Profile::kHeaderSize || off > bytes_.size() || bytes_.size() - off < recordSize || seen_[off]) {
    out_.damaged = true;
    return false;
  }
  seen_[off] = true;
  return true;
}

std::optional<std::string> Reader::Name(size_t lengthsAt, size_t offsetAt) const {
  uint16_t len = U16(lengthsAt);
  uint32_t off = U32(offsetAt);
  // The two copies of the length must agree. They count the terminator, so "Main" has 5, and less
  // than 2 would mean an empty name.
  if (len != U16(lengthsAt + 2) || len < 2 || off > bytes_.size() || bytes_.size() - off < len) return {};
  std::string name(reinterpret_cast<const char *>(bytes_.data() + off), len - 1u);
  if (bytes_[off + len - 1] != 0 || name.find('\0') != std::string::npos) return {};
  return name;
}

std::optional<std::span<const uint8_t>> Reader::Value(size_t lengthsAt, size_t offsetAt) const {
  uint16_t len = U16(lengthsAt);
  uint32_t off = U32(offsetAt);
  if (len != U16(lengthsAt + 2)) return {};
  if (len == 0) return std::span<const uint8_t>();
  if (off > bytes_.size() || bytes_.size() - off < len) return {};
  return bytes_.subspan(off, len);
}

void Reader::ReadKeys(const std::string &app, uint32_t off) {
  // The next offset comes from the record itself, so a key with a bad name or value is skipped
  // without losing those behind it. An offset that TakeRecord refuses ends the chain.
  for (; off != 0 && TakeRecord(off, Profile::kKeyRecordSize); off = U32(off)) {
    std::optional<std::string> name = Name(off + 8, off + 12);
    std::optional<std::span<const uint8_t>> value = Value(off + 16, off + 20);
    if (!name || !value) {
      out_.damaged = true;
      continue;
    }
    if (out_.profile.FindValue(app, *name)) {
      // Named again: kept for the rewrite, never read.
      out_.damaged = true;
      out_.profile.KeepShadowedKey(app, *name, *value);
    } else if (out_.profile.Set(app, *name, *value) != Edit::Changed) {
      out_.damaged = true;
    }
  }
}

// The keys of an application named again go with it as they are.
void Reader::ReadShadowedApp(const std::string &app, uint32_t off) {
  IniApp shadow(app);
  for (; off != 0 && TakeRecord(off, Profile::kKeyRecordSize); off = U32(off)) {
    std::optional<std::string> name = Name(off + 8, off + 12);
    std::optional<std::span<const uint8_t>> value = Value(off + 16, off + 20);
    // Unusable keys are dropped without a flag, since Run has set damaged before calling.
    if (name && value && value->size() <= kMaxValueLength)
      shadow.keys.push_back(IniKey{std::move(*name), Bytes(value->begin(), value->end())});
  }
  out_.profile.KeepShadowedApp(std::move(shadow));
}

IniReadResult Reader::Run() {
  size_t size = bytes_.size();
  out_.isProfile = true;
  if (size == 0) return std::move(out_);
  // A file shorter than the signature is compared as far as it goes: two bytes of 0xFF still count
  // as a profile, though a damaged one.
  for (size_t i = 0; i < 4 && i < size; i++) {
    if (bytes_[i] != 0xFF) {
      out_.isProfile = false;
      return std::move(out_);
    }
  }
  if (size < Profile::kHeaderSize) {
    out_.damaged = true;
    return std::move(out_);
  }
  // A wrong stored size is only noted; the bounds checks use the real one.
  if (U32(8) != size) out_.damaged = true;
  for (uint32_t off = U32(4); off != 0 && TakeRecord(off, Profile::kAppRecordSize); off = U32(off)) {
    std::optional<std::string> name = Name(off + 12, off + 16);
    if (name && out_.profile.FindApp(*name)) {
      out_.damaged = true;
      ReadShadowedApp(*name, U32(off + 4));
      continue;
    }
    if (!name || out_.profile.AddApp(*name) != Edit::Changed) {
      out_.damaged = true;
      continue;
    }
    ReadKeys(*name, U32(off + 4));
  }
  return std::move(out_);
}

class Writer {
 public:
  explicit Writer(size_t size) { out_.reserve(size); }

  void U32(uint32_t v) {
    for (int i = 0; i < 4; i++) out_.push_back(uint8_t(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    out_.push_back(uint8_t(v));
    out_.push_back(uint8_t(v >> 8));
  }
  void Lengths(size_t len) {
    U16(uint16_t(len));
    U16(uint16_t(len));
  }
  void Name(const std::string &name) {
    out_.insert(out_.end(), name.begin(), name.end());
    out_.push_back(0);
  }
  void Raw(const Bytes &b) { out_.insert(out_.end(), b.begin(), b.end()); }
  uint32_t Here() const { return uint32_t(out_.size()); }
  Bytes Take() { return std::move(out_); }

 private:
  Bytes out_;
};

}  // namespace

IniReadResult ParseIni(std::span<const uint8_t> bytes) { return Reader(bytes).Run(); }

namespace {

void WriteKey(Writer &w, const IniKey &key, bool last) {
  // Record, name and value lie back to back. For a key at 100 named "Key" with a value of 5 bytes,
  // the name is at 124, the value at 128 and the next key at 133.
  const uint32_t at = w.Here();
  const uint32_t nameAt = at + uint32_t(Profile::kKeyRecordSize);
  const uint32_t valueAt = nameAt + uint32_t(key.name.size() + 1);
  w.U32(last ? 0 : uint32_t(valueAt + key.value.size()));
  w.U32(0);
  w.Lengths(key.name.size() + 1);
  w.U32(nameAt);
  w.Lengths(key.value.size());
  w.U32(valueAt);
  w.Name(key.name);
  w.Raw(key.value);
}

// An application record, its name and its keys, shadowed keys last.
void WriteApp(Writer &w, const IniApp &app, bool last) {
  const uint32_t here = w.Here();
  // The next application starts behind all keys of this one, so their sizes are added up before
  // the record is written. With the record at 20, the name "App" and a single key taking 33 bytes,
  // firstKey is 44 and the next application is at 77.
  size_t keysSize = 0;
  auto count = [&](const std::vector<IniKey> &keys) {
    for (const IniKey &k : keys) keysSize += Profile::kKeyRecordSize + k.name.size() + 1 + k.value.size();
  };
  count(app.keys);
  count(app.shadowed);
  const size_t nKeys = app.keys.size() + app.shadowed.size();
  const uint32_t firstKey = uint32_t(here + Profile::kAppRecordSize + app.name.size() + 1);
  w.U32(last ? 0 : uint32_t(firstKey + keysSize));
  w.U32(nKeys == 0 ? 0 : firstKey);
  w.U32(0);
  w.Lengths(app.name.size() + 1);
  w.U32(here + uint32_t(Profile::kAppRecordSize));
  w.Name(app.name);
  // j counts on through both lists, so only the very last key gets a next offset of 0 and the
  // shadowed keys stay on the same chain.
  size_t j = 0;
  for (const IniKey &k : app.keys) WriteKey(w, k, ++j == nKeys);
  for (const IniKey &k : app.shadowed) WriteKey(w, k, ++j == nKeys);
}

}  // namespace

Bytes SerializeIni(const Profile &profile) {
  Writer w(profile.FileSize());
  const auto &apps = profile.Apps();
  const auto &shadowed = profile.ShadowedApps();
  const size_t nApps = apps.size() + shadowed.size();
  w.U32(kIniSignature);
  w.U32(nApps == 0 ? 0 : uint32_t(Profile::kHeaderSize));
  // FileSize has to equal the bytes written here, since Run marks a file with a different size as
  // damaged.
  w.U32(uint32_t(profile.FileSize()));
  w.U32(0);
  w.U32(0);
  size_t i = 0;
  for (const IniApp &app : apps) WriteApp(w, app, ++i == nApps);
  for (const IniApp &app : shadowed) WriteApp(w, app, ++i == nApps);
  return w.Take();
}

}  // namespace zarvel::prf
