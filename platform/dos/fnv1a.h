// The 64-bit FNV-1a hash. Names on disk are made from it (lock files, the
// journals of TVFS directories, the runtime directory of a home), so it
// must stay the same bit for bit.
#pragma once

#include <cstdint>
#include <string_view>

namespace zarvel::dos {

constexpr uint64_t kFnv1aOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnv1aPrime = 0x100000001b3ull;

constexpr uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = kFnv1aOffset;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= kFnv1aPrime;
  }
  return h;
}

}  // namespace zarvel::dos
