// tvulink [-d] L:\dir * | tvulink [-d] L:\dir source [-#N] -- removes every
// link of \dir, or that one link; with -d also \dir itself when the tools
// created it and it is empty now. Exit codes: 0; 2 no such link; 15 not a
// TVFS drive; 87 bad option or arguments.
#include <optional>
#include <string>
#include <vector>

#include "toolargs.h"
#include "tvfs.h"

namespace {

const char kUsage[] = "tvulink [-d] L:\\dir * | tvulink [-d] L:\\dir source [-#N]";

}  // namespace

int main(int argc, char **argv) {
  using namespace zarvel;
  bool removeDir = false;
  std::optional<unsigned> position;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i];
    if (w == "-d") {
      removeDir = true;
    } else if (std::optional<unsigned> pos = tvtools::PositionOption(w)) {
      position = *pos;
    } else if (!w.empty() && w[0] == '-') {
      return tvtools::Usage(kUsage);
    } else if (std::optional<std::string> path = tvtools::WordToText(w)) {
      paths.push_back(*path);
    } else {
      return 123;  // not UTF-8, or in 850 not a name 850 can hold
    }
  }
  // An empty word names nothing: never the root of C: by default.
  if (paths.size() != 2 || paths[0].empty() || paths[1].empty()) return tvtools::Usage(kUsage);
  std::optional<std::string> source;
  if (paths[1] != "*") source = paths[1];
  return tvfs::UnlinkDirectory(paths[0], source, position, removeDir);
}
