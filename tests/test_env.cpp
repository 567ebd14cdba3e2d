// Linked into every test program: tests find the build's tools through
// ZARVEL_BUILD_DIR, which defaults to the build the test was compiled in.
#include <cstdlib>

namespace {
const bool kBuildDirSet = [] {
  setenv("ZARVEL_BUILD_DIR", ZARVEL_BUILD_DIR_DEFAULT, 0);
  return true;
}();
}  // namespace
