// A temporary ZARVEL_HOME for a benchmark: made at construction and named
// in the environment, with its own runtime directory (home/run), and
// removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/zarvel-bench-XXXXXX";
    const char *made = mkdtemp(tmpl);
    path = made ? made : "";
    std::filesystem::create_directories(path / "run");
    setenv("ZARVEL_HOME", path.c_str(), 1);
    setenv("ZARVEL_RUNTIME_DIR", (path / "run").c_str(), 1);
    setenv("ZARVEL_TVFS_MODE", "links", 0);  // what the benchmarks measured so far
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempHome(const TempHome &) = delete;
  TempHome &operator=(const TempHome &) = delete;

  // Writes `text` to the file `rel` below the home, making its directory.
  void Write(const std::filesystem::path &rel, const std::string &text) const {
    std::filesystem::create_directories((path / rel).parent_path());
    std::ofstream(path / rel) << text;
  }
  // Puts the build's TVFS commands first on PATH.
  static void ToolsOnPath(const std::string &buildDir) {
    const char *old = getenv("PATH");
    setenv("PATH", (buildDir + "/bin:" + (old ? old : "/usr/bin:/bin")).c_str(), 1);
  }

  std::filesystem::path path;
};

}  // namespace bench
