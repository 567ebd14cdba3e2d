// A temporary ZARVEL_HOME for a benchmark: made at construction and named
// in the environment, with its own runtime directory (home/run), and
// removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "temp_home.h"

namespace bench {

// Its drives show their links as symbolic links unless ZARVEL_TVFS_MODE
// says otherwise: what the benchmarks measured so far.
class TempHome : public testhome::TempHome {
 public:
  TempHome()
      : testhome::TempHome({.prefix = "zarvel-bench", .runtime = testhome::Runtime::RunMade, .linksUnlessSet = true}),
        path(Home()) {}

  // Puts the build's TVFS commands first on PATH.
  static void ToolsOnPath(const std::string &buildDir) {
    const char *old = getenv("PATH");
    setenv("PATH", (buildDir + "/bin:" + (old ? old : "/usr/bin:/bin")).c_str(), 1);
  }

  std::filesystem::path path;
};

}  // namespace bench
