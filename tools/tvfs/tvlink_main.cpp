// tvlink [-r|-w|-rw] [-c] [-x] [-t] [-#N] L:\dir source -- creates \dir when
// missing and links the source directory into it. Exit codes: 0; 3 source
// not found; 5 refused; 15 not a TVFS drive; 87 bad option or arguments (an
// empty path among them); 123 invalid name; 206 a name too long.
#include <string>
#include <vector>

#include "toolargs.h"
#include "tvfs.h"

namespace {

const char kUsage[] = "tvlink [-r|-w|-rw] [-c] [-x] [-t] [-#N] L:\\dir source";

}  // namespace

int main(int argc, char **argv) {
  using namespace zarvel;
  tvfs::LinkRequest request;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i];
    if (w == "-r" || w == "-w" || w == "-c" || w == "-x" || w == "-t") {
      request.options += w[1];
    } else if (w == "-rw") {
      request.options += "rw";
    } else if (std::optional<unsigned> pos = tvtools::PositionOption(w)) {
      request.position = *pos;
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
  request.target = paths[0];
  request.source = paths[1];
  return tvfs::LinkDirectory(request);
}
