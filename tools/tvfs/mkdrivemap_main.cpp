// mkdrivemap [--samples] -- prints the drive map that a first start writes
// for this machine and this user. With --samples, E: and F: are simulated
// drives (for the sample media of a try-out home) and the machine's drives
// follow from G:. Exit codes: 0; 87 usage.
#include <cstdio>
#include <string>
#include <string_view>

#include "dos/drivemap_default.h"
#include "toolargs.h"

int main(int argc, char **argv) {
  using namespace zarvel;
  dos::MachineFacts facts = dos::GatherMachineFacts();
  if (argc == 2 && std::string_view(argv[1]) == "--samples")
    facts.sampleDrives = 2;
  else if (argc != 1)
    return tvtools::Usage("mkdrivemap [--samples]");
  std::string text = dos::DefaultDriveMapText(facts);
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0
             ? 0
             : 1;
}
