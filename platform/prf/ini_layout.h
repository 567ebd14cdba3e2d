// The profile file layout (all integers little-endian):
//   header, 20 bytes:   0xFFFFFFFF, offset of the first application record,
//                       file size, 0, 0
//   application, 20:    next application, first key, 0, name length with
//                       terminator (16 bits, twice), offset of the name
//   key, 24:            next key, 0, name length with terminator (16 bits,
//                       twice), offset of the name, value length (16 bits,
//                       twice), offset of the value
// A chain ends at offset 0.
#pragma once

#include <cstdint>
#include <span>

#include "profile.h"

namespace zarvel::prf {

inline constexpr uint32_t kIniSignature = 0xFFFFFFFFu;

struct IniReadResult {
  // False when the bytes are not a profile at all (they do not start with
  // the signature); an empty file is an empty profile.
  bool isProfile = false;
  // Something was out of range, looped, disagreed, lacked its terminator or
  // was repeated, and was left out.
  bool damaged = false;
  Profile profile;
};

// Reads as much as is sound: a broken record is skipped (its chain followed
// on while its own fields are in range), a chain ends where it leaves the
// file or reaches a record that was read before, and of repeated names the
// first wins (the others are kept, unread, and written back behind it). Never reads outside the bytes, and its work is linear in
// their size.
IniReadResult ParseIni(std::span<const uint8_t> bytes);

// The standard layout: header, then each application record followed by
// its name and by its keys, each key record followed by its name and its
// value, in the profile's order, each application's shadowed keys behind
// its keys and the shadowed applications behind the others. An empty
// profile is the header alone.
Bytes SerializeIni(const Profile &profile);

}  // namespace zarvel::prf
