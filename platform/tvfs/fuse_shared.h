// The containers a table's copies share: a copy costs a pointer per
// part, and changing a part copies that part only.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace zarvel::tvfs {

// A value that copies of a table share as long as neither changes it:
// copying it copies a pointer. It reads as the value itself.
template <class T>
class SharedValue {
 public:
  SharedValue() = default;
  SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: reads as T
  const T &get() const { return value_ ? *value_ : Empty(); }
  operator const T &() const { return get(); }  // NOLINT: reads as T
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  template <class K>
  auto find(const K &key) const {
    return get().find(key);
  }
  bool SameAs(const SharedValue &o) const { return value_ == o.value_; }
  bool operator==(const SharedValue &o) const { return SameAs(o) || get() == o.get(); }

 private:
  static const T &Empty() {
    static const T empty;
    return empty;
  }
  std::shared_ptr<const T> value_;
};

// The directories of a table, by key, shared in parts between copies of
// the table: the entries are spread over a fixed number of parts by a
// hash of the key, a copy shares every part, and changing an entry copies
// its part only. So a copy costs the same on a drive of ten directories or
// of ten thousand, and so does changing one directory of it. Reads as a
// map for finding; ForEach visits every entry.
template <class V>
class SharedDirMap {
  using Part = std::map<std::string, V>;

 public:
  // Found or not: only compared with end().
  class const_iterator {
   public:
    const_iterator() = default;
    explicit const_iterator(typename Part::const_iterator it) : it_(it), end_(false) {}
    const std::pair<const std::string, V> &operator*() const { return *it_; }
    const std::pair<const std::string, V> *operator->() const { return &*it_; }
    bool operator==(const const_iterator &o) const { return end_ == o.end_ && (end_ || it_ == o.it_); }

   private:
    typename Part::const_iterator it_ {};
    bool end_ = true;
  };

  const_iterator find(const std::string &key) const {
    const std::shared_ptr<Part> &part = parts_[PartOf(key)];
    if (!part) return end();
    auto it = part->find(key);
    return it == part->end() ? end() : const_iterator(it);
  }
  const_iterator end() const { return {}; }
  size_t count(const std::string &key) const { return find(key) == end() ? 0 : 1; }
  V &operator[](const std::string &key) { return (*Own(PartOf(key)))[key]; }
  void erase(const std::string &key) {
    if (count(key)) Own(PartOf(key))->erase(key);
  }
  template <class F>
  void ForEach(F &&visit) const {
    for (const std::shared_ptr<Part> &part : parts_)
      if (part)
        for (const auto &[key, value] : *part) visit(key, value);
  }
  bool operator==(const SharedDirMap &o) const {
    for (size_t i = 0; i < kParts; ++i) {
      const std::shared_ptr<Part> &a = parts_[i], &b = o.parts_[i];
      if (a == b) continue;
      if ((a ? a->size() : 0) != (b ? b->size() : 0)) return false;
      if (a && b && *a != *b) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kParts = 1024;
  static size_t PartOf(const std::string &key) { return std::hash<std::string>()(key) % kParts; }
  // The part, this map's own to change: copied when another map shares it
  // (only this map can hand its parts to another).
  const std::shared_ptr<Part> &Own(size_t i) {
    std::shared_ptr<Part> &part = parts_[i];
    if (!part) part = std::make_shared<Part>();
    else if (part.use_count() > 1) part = std::make_shared<Part>(*part);
    return part;
  }
  std::array<std::shared_ptr<Part>, kParts> parts_;
};

}  // namespace zarvel::tvfs
