// Helpers of the profile tests: a private ZARVEL_HOME per test, whole-file
// reads, a strict reader of the file layout written here independently of
// the platform's, and a builder of raw profile files whose fields tests can
// damage one by one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prf/profile.h"
#include "temp_home.h"

namespace prftest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A null data pointer deletes a key, so an empty value is written from a
// pointer that is not null.
inline const void *DataOf(const Bytes &v) { return v.empty() ? static_cast<const void *>("") : v.data(); }

// A temporary directory whose "home" (not made) is ZARVEL_HOME for the
// test's life: Dir() is the directory, Home() the home.
class TempHome : public testhome::TempHome {
 public:
  TempHome() : testhome::TempHome({.prefix = "prf-test", .base = fs::temp_directory_path(), .below = "home"}) {}
};

inline Bytes ReadFile(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path &p, const Bytes &b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

struct Entry {
  std::string key;
  Bytes value;
  bool operator==(const Entry &) const = default;
};
struct App {
  std::string name;
  std::vector<Entry> keys;
  bool operator==(const App &) const = default;
};
using Contents = std::vector<App>;

inline std::ostream &operator<<(std::ostream &os, const App &a) {
  os << '"' << a.name << "\" {";
  for (const Entry &e : a.keys) os << " \"" << e.key << "\":" << e.value.size() << 'b';
  return os << " }";
}

inline Contents ToContents(const zarvel::prf::Profile &p) {
  Contents out;
  for (const auto &a : p.Apps()) {
    App app{a.name, {}};
    for (const auto &k : a.keys) app.keys.push_back({k.name, k.value});
    out.push_back(std::move(app));
  }
  return out;
}

// Everything the profile writes, records named again included, in the
// order it writes them.
inline Contents ToContentsAsWritten(const zarvel::prf::Profile &p) {
  Contents out;
  auto add = [&](const zarvel::prf::IniApp &a) {
    App app{a.name, {}};
    for (const auto &k : a.keys) app.keys.push_back({k.name, k.value});
    for (const auto &k : a.shadowed) app.keys.push_back({k.name, k.value});
    out.push_back(std::move(app));
  };
  for (const auto &a : p.Apps()) add(a);
  for (const auto &a : p.ShadowedApps()) add(a);
  return out;
}

inline bool HasShadows(const zarvel::prf::Profile &p) {
  if (!p.ShadowedApps().empty()) return true;
  for (const auto &a : p.Apps())
    if (!a.shadowed.empty()) return true;
  return false;
}

// Reads the layout strictly: every offset in range, every record where the
// chain says, both copies of each length equal, names terminated, reserved
// fields zero, the size field right, and nothing left unused. Returns
// nothing (and says why) when the bytes are not exactly such a file.
inline std::optional<Contents> StrictRead(const Bytes &f, std::string *why = nullptr) {
  auto fail = [&](std::string reason) -> std::optional<Contents> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  auto u32 = [&](size_t o) {
    return uint32_t(f[o]) | uint32_t(f[o + 1]) << 8 | uint32_t(f[o + 2]) << 16 | uint32_t(f[o + 3]) << 24;
  };
  auto u16 = [&](size_t o) { return uint16_t(f[o] | f[o + 1] << 8); };
  std::vector<bool> used(f.size(), false);
  auto claim = [&](size_t off, size_t len) {
    if (off > f.size() || f.size() - off < len) return false;
    for (size_t i = off; i < off + len; i++) {
      if (used[i]) return false;
      used[i] = true;
    }
    return true;
  };
  auto name = [&](size_t lenAt, size_t offAt, std::string &out) {
    uint16_t len = u16(lenAt);
    uint32_t off = u32(offAt);
    if (len != u16(lenAt + 2) || len < 2 || !claim(off, len) || f[off + len - 1] != 0) return false;
    out.assign(reinterpret_cast<const char *>(&f[off]), len - 1u);
    return out.find('\0') == std::string::npos;
  };
  if (!claim(0, 20)) return fail("shorter than a header");
  if (u32(0) != 0xFFFFFFFFu) return fail("signature");
  if (u32(8) != f.size()) return fail("size field");
  if (u32(12) != 0 || u32(16) != 0) return fail("reserved header fields");
  Contents out;
  for (uint32_t a = u32(4); a != 0; a = u32(a)) {
    if (!claim(a, 20)) return fail("application record at " + std::to_string(a));
    if (u32(a + 8) != 0) return fail("reserved application field");
    App app;
    if (!name(a + 12, a + 16, app.name)) return fail("application name at " + std::to_string(a));
    for (uint32_t k = u32(a + 4); k != 0; k = u32(k)) {
      if (!claim(k, 24)) return fail("key record at " + std::to_string(k));
      if (u32(k + 4) != 0) return fail("reserved key field");
      Entry e;
      if (!name(k + 8, k + 12, e.key)) return fail("key name at " + std::to_string(k));
      uint16_t len = u16(k + 16);
      uint32_t off = u32(k + 20);
      if (len != u16(k + 18) || !claim(off, len)) return fail("value of key at " + std::to_string(k));
      e.value.assign(f.begin() + off, f.begin() + off + len);
      app.keys.push_back(std::move(e));
    }
    out.push_back(std::move(app));
  }
  for (bool b : used) {
    if (!b) return fail("bytes that nothing refers to");
  }
  return out;
}

// Builds a profile file record by record in the standard order and keeps
// where each field lies, so that a test can damage exactly one of them.
struct RawIni {
  Bytes bytes;
  std::vector<size_t> appAt;               // application records
  std::vector<std::vector<size_t>> keyAt;  // key records of each application

  void Put32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) bytes[off + size_t(i)] = uint8_t(v >> (8 * i));
  }
  void Put16(size_t off, uint16_t v) {
    bytes[off] = uint8_t(v);
    bytes[off + 1] = uint8_t(v >> 8);
  }
  uint32_t Get32(size_t off) const {
    return uint32_t(bytes[off]) | uint32_t(bytes[off + 1]) << 8 | uint32_t(bytes[off + 2]) << 16 |
           uint32_t(bytes[off + 3]) << 24;
  }
  // Field offsets inside records.
  static constexpr size_t kAppNext = 0, kAppFirstKey = 4, kAppNameLen = 12, kAppNameOff = 16;
  static constexpr size_t kKeyNext = 0, kKeyNameLen = 8, kKeyNameOff = 12, kKeyValueLen = 16, kKeyValueOff = 20;
};

inline RawIni BuildRaw(const Contents &contents) {
  RawIni r;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) r.bytes.push_back(uint8_t(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    r.bytes.push_back(uint8_t(v));
    r.bytes.push_back(uint8_t(v >> 8));
  };
  auto putName = [&](const std::string &s) {
    r.bytes.insert(r.bytes.end(), s.begin(), s.end());
    r.bytes.push_back(0);
  };
  for (int i = 0; i < 5; i++) put32(0);
  size_t prevApp = 4;  // the header's first-application field
  for (const App &app : contents) {
    size_t at = r.bytes.size();
    r.Put32(prevApp, uint32_t(at));
    prevApp = at + RawIni::kAppNext;
    r.appAt.push_back(at);
    r.keyAt.emplace_back();
    put32(0);
    put32(0);
    put32(0);
    put16(uint16_t(app.name.size() + 1));
    put16(uint16_t(app.name.size() + 1));
    put32(uint32_t(at + 20));
    putName(app.name);
    size_t prevKey = at + RawIni::kAppFirstKey;
    for (const Entry &e : app.keys) {
      size_t k = r.bytes.size();
      r.Put32(prevKey, uint32_t(k));
      prevKey = k + RawIni::kKeyNext;
      r.keyAt.back().push_back(k);
      put32(0);
      put32(0);
      put16(uint16_t(e.key.size() + 1));
      put16(uint16_t(e.key.size() + 1));
      put32(uint32_t(k + 24));
      put16(uint16_t(e.value.size()));
      put16(uint16_t(e.value.size()));
      put32(uint32_t(k + 24 + e.key.size() + 1));
      putName(e.key);
      r.bytes.insert(r.bytes.end(), e.value.begin(), e.value.end());
    }
  }
  r.Put32(0, 0xFFFFFFFFu);
  r.Put32(8, uint32_t(r.bytes.size()));
  return r;
}

}  // namespace prftest
