// A child program for the program-start tests: writes its arguments, its
// open descriptors and what its standard input is to $ARGDUMP_OUT (or to
// standard output), then exits with the code of an "--exit=N" word or
// kills itself with the signal of a "--signal=N" word.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string OpenDescriptors() {
  std::string list;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  const int own = dirfd(dir);
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (std::atoi(entry->d_name) == own) continue;
    if (!list.empty()) list += ',';
    list += entry->d_name;
  }
  closedir(dir);
  return list;
}

bool StdinIsDevNull() {
  struct stat in{}, null{};
  return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
         in.st_rdev == null.st_rdev;
}

}  // namespace

int main(int argc, char **argv) {
  // Taken before the output file adds a descriptor of its own.
  const std::string fds = OpenDescriptors();
  const char *outName = std::getenv("ARGDUMP_OUT");
  FILE *out = outName != nullptr ? std::fopen(outName, "w") : stdout;
  if (out == nullptr) return 120;
  for (int i = 0; i < argc; i++) std::fprintf(out, "arg:%s\n", argv[i]);
  std::fprintf(out, "fds:%s\n", fds.c_str());
  std::fprintf(out, "stdin:%s\n", StdinIsDevNull() ? "null" : "other");
  std::fclose(out);
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--exit=", 7) == 0) return std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--signal=", 9) == 0) {
      const int sig = std::atoi(argv[i] + 9);
      signal(sig, SIG_DFL);
      raise(sig);
      return 121;
    }
  }
  return 0;
}
