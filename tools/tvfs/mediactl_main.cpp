// mediactl insert L: NAME | eject L: | status -- changes and shows the
// slots of simulated drives. Exit codes: 0; 2 no medium of that name; 15 not
// a simulated drive; 123 bad medium name; 5 slot not writable; 87 usage.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "dos/drivemap.h"
#include "dos/homefiles.h"
#include "dos/simmedia.h"
#include "toolargs.h"

namespace {

const char kUsage[] = "mediactl insert L: NAME | mediactl eject L: | mediactl status";

int Status() {
  using namespace zarvel::dos;
  auto map = CurrentDriveMap();
  for (const auto &d : map->drives) {
    if (!d || d->source != DriveSource::Simulated) continue;
    std::string slot;
    ReadStatus read = ReadSlot(d->letter, slot);
    std::optional<SimMedium> m = MediumInSlot(d->letter);
    if (read != ReadStatus::Ok && read != ReadStatus::Missing) {
      std::printf("%c: slot unreadable (%s)\n", d->letter, ReadStatusText(read));
    } else if (slot.empty()) {
      std::printf("%c: empty\n", d->letter);
    } else if (!m) {
      std::printf("%c: %s (missing)\n", d->letter, slot.c_str());
    } else {
      char serial[16] = "none";
      if (m->serial) std::snprintf(serial, sizeof serial, "%08" PRIX32, *m->serial);
      std::printf("%c: %s serial=%s label=%s fs=%s\n", d->letter, m->name.c_str(), serial,
                  m->label.c_str(), m->fs.empty() ? "-" : m->fs.c_str());
    }
  }
  for (const std::string &name : ListMedia()) std::printf("medium %s\n", name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace zarvel;
  std::string_view cmd = argc > 1 ? argv[1] : "";
  if (cmd == "status" && argc == 2) return Status();
  if (cmd == "insert" && argc == 4) {
    char l = dos::DriveLetterWord(argv[2]);
    if (!l) return 15;
    if (!dos::IsValidUtf8(argv[3])) return 123;  // medium names are host names, UTF-8
    return static_cast<int>(dos::InsertMedium(l, argv[3]));
  }
  if (cmd == "eject" && argc == 3) {
    char l = dos::DriveLetterWord(argv[2]);
    return l ? static_cast<int>(dos::EjectMedium(l)) : 15;
  }
  return tvtools::Usage(kUsage);
}
