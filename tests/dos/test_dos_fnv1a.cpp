// The 64-bit FNV-1a hash against known answers: the published test values,
// and bytes above 0x7F (a char that is signed must not spread its sign).
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "dos/fnv1a.h"

namespace {

using zarvel::dos::Fnv1a;

// Known at compile time: names can be made from it in constants.
static_assert(Fnv1a("") == 0xcbf29ce484222325ull);

TEST(Fnv1a, KnownAnswers) {
  struct Case {
    std::string_view bytes;
    uint64_t hash;
  } cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
      // Worked out apart from this code, one byte at a time.
      {"\xe9", 0xaf64644c8602d3a4ull},
      {"C:\\\xb8", 0xaaf1a69dede2933cull},
  };
  for (const Case &c : cases) EXPECT_EQ(Fnv1a(c.bytes), c.hash) << '"' << c.bytes << '"';
}

TEST(Fnv1a, NulIsAByteLikeAnyOther) {
  EXPECT_EQ(Fnv1a(std::string_view("\0", 1)), 0xaf63bd4c8601b7dfull);
  EXPECT_NE(Fnv1a(std::string_view("a\0b", 3)), Fnv1a("ab"));
}

}  // namespace
