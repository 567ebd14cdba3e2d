// Linked into every test program: tests find the build's tools through
// ZARVEL_BUILD_DIR, which defaults to the build the test was compiled in.
// TVFS drives show their links as symbolic links unless a test asks for a
// mounted union (ZARVEL_TVFS_MODE set before, or by the test itself).
// Names and texts are in code page 850 unless a test asks for another
// (ZARVEL_CODEPAGE), whatever the locale the tests run under.
#include <cstdlib>

namespace {
const bool kBuildDirSet = [] {
  setenv("ZARVEL_BUILD_DIR", ZARVEL_BUILD_DIR_DEFAULT, 0);
  setenv("ZARVEL_TVFS_MODE", "links", 0);
  setenv("ZARVEL_CODEPAGE", "850", 0);
  return true;
}();
}  // namespace
