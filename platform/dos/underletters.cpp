// Handing the letters of an under: directory to the mounts below it, and
// keeping what was handed out in ZARVEL_HOME/letters.
#include "underletters.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <mutex>
#include <sstream>
#include <tuple>

#include "homefiles.h"
#include "volume_facts.h"
#include "volume_id.h"
#include "zarvel_home.h"

namespace zarvel::dos {

LetterMemory ParseLetterMemory(std::string_view text) {
  LetterMemory memory;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what, a, b;
    if (!(words >> what >> a >> b)) continue;
    if (what == "volume") {
      std::optional<uint32_t> serial = ParseHex32(a);
      char letter = b.size() == 1 ? UpperLetter(b[0]) : 0;
      if (serial && *serial != 0 && letter >= 'A' && letter <= 'Z') memory.lastLetter[*serial] = letter;
    } else if (what == "held") {
      char letter = a.size() == 1 ? UpperLetter(a[0]) : 0;
      if (letter >= 'A' && letter <= 'Z') memory.holder[letter] = b;
    }
  }
  return memory;
}

std::string LetterMemoryText(const LetterMemory &memory) {
  std::string text =
      "# The letters sticks had: written by the program, read again at every start.\n";
  char line[64];
  for (auto &[serial, letter] : memory.lastLetter) {
    std::snprintf(line, sizeof line, "volume %08X %c\n", serial, letter);
    text += line;
  }
  for (auto &[letter, key] : memory.holder) text += std::string("held ") + letter + " " + key + "\n";
  return text;
}

std::vector<char> AssignUnderLetters(std::string_view letters, const std::vector<std::string> &keys,
                                     const SerialOfMount &serialOf, LetterMemory &memory) {
  std::vector<char> given(keys.size(), 0);
  std::string free;
  // A mount that holds a letter keeps it.
  for (char l : letters) {
    bool kept = false;
    if (auto h = memory.holder.find(l); h != memory.holder.end())
      for (size_t i = 0; i < keys.size() && !kept; i++)
        if (keys[i] == h->second && given[i] == 0) {
          given[i] = l;
          kept = true;
        }
    if (!kept) free += l;
  }
  for (size_t i = 0; i < keys.size() && !free.empty(); i++) {
    if (given[i] != 0) continue;
    std::optional<uint32_t> serial = serialOf(i);
    if (serial == 0u) serial.reset();
    size_t pick = 0;  // the first free letter, unless the volume had another
    if (serial)
      if (auto last = memory.lastLetter.find(*serial); last != memory.lastLetter.end())
        if (size_t at = free.find(last->second); at != std::string::npos) pick = at;
    given[i] = free[pick];
    free.erase(pick, 1);
    if (serial) memory.lastLetter[*serial] = given[i];
  }
  for (char l : letters) memory.holder.erase(l);
  for (size_t i = 0; i < keys.size(); i++)
    if (given[i] != 0) memory.holder[given[i]] = keys[i];
  return given;
}

namespace {

// The mount's key in the file: its never reused id where the kernel has
// one; else its id and device, which tell it from every mount in the
// table at the same time.
std::string KeyOf(const MountInfo &m) {
  if (m.uniqueId != 0) return "u" + std::to_string(m.uniqueId);
  return "m" + std::to_string(m.id) + "-" + std::to_string(major(m.dev)) + ":" +
         std::to_string(minor(m.dev));
}

// The serial of a mount's volume as every process can read it: libblkid
// on the device, else the /dev/disk links. The TVFS commands do without
// udev, and they must hand out the same letters as the program.
std::optional<uint32_t> SerialOf(const MountInfo &m) {
  struct stat st {};
  bool sourceIsDevice = m.source.rfind("/dev/", 0) == 0 && stat(m.source.c_str(), &st) == 0 &&
                        S_ISBLK(st.st_mode);
  dev_t dev = major(m.dev) != 0 ? m.dev : sourceIsDevice ? st.st_rdev : 0;
  if (dev == 0) return std::nullopt;
  std::string node = sourceIsDevice && st.st_rdev == dev ? m.source : BlockDeviceNode(dev);
  std::optional<VolumeId> id;
  if (!node.empty()) id = VolumeIdFromDevice(node);
  if (!id) id = VolumeIdFromDiskLinks(dev);
  if (!id || id->uuid.empty()) return std::nullopt;
  return SerialFromUuid(id->uuid);
}

using FileStamp = std::tuple<bool, dev_t, ino_t, off_t, int64_t, int64_t>;

FileStamp StampOf(const std::filesystem::path &file) {
  struct stat st {};
  if (file.empty() || stat(file.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The letters of a group and the mounts they were given, good while the
// mount table and the file stay the same.
struct Answer {
  std::tuple<uint64_t, FileStamp> lookedAt;
  std::vector<std::pair<char, MountInfo>> given;
};

// What the process knows: the memory as last read or written, and the
// last answer for each group (a directory and its letters).
struct Letters {
  std::mutex mutex;
  std::filesystem::path file;
  FileStamp fileStamp;
  LetterMemory memory;
  std::map<std::pair<std::filesystem::path, std::string>, Answer> answers;
};

Letters &State() {
  static auto *state = new Letters;  // used until the process ends
  return *state;
}

}  // namespace

std::optional<MountInfo> MountOfUnderDrive(const DriveMap &map, const MappedDrive &drive) {
  std::string group;
  for (const auto &d : map.drives)
    if (d && d->source == DriveSource::Under && d->path == drive.path) group += d->letter;

  uint64_t generation = MountTableGeneration();
  std::vector<MountInfo> mounts = MountsUnder(drive.path);
  std::filesystem::path home = ZarvelHome();
  std::filesystem::path file = home.empty() ? home : home / "letters";

  Letters &s = State();
  std::lock_guard lock(s.mutex);
  FileStamp stamp = StampOf(file);
  Answer &answer = s.answers[{drive.path, group}];
  if (answer.lookedAt != std::tuple(generation, stamp)) {
    // Another process (or an earlier run) may have handed out letters.
    if (file != s.file || stamp != s.fileStamp) {
      std::string text;
      s.memory = std::get<0>(stamp) && ReadSmallFile(file, {.cap = 1 << 16}, text) == ReadStatus::Ok
                     ? ParseLetterMemory(text)
                     : LetterMemory{};
      s.file = file;
      s.fileStamp = stamp;
    }
    std::vector<std::string> keys;
    for (const MountInfo &m : mounts) keys.push_back(KeyOf(m));
    LetterMemory before = s.memory;
    std::vector<char> given = AssignUnderLetters(
        group, keys, [&](size_t i) { return SerialOf(mounts[i]); }, s.memory);
    if (!(s.memory == before) && !file.empty() && ReplaceFile(file, LetterMemoryText(s.memory)))
      stamp = s.fileStamp = StampOf(file);
    answer.lookedAt = std::tuple(generation, stamp);
    answer.given.clear();
    for (size_t i = 0; i < mounts.size(); i++)
      if (given[i] != 0) answer.given.emplace_back(given[i], mounts[i]);
  }
  for (auto &[letter, mount] : answer.given)
    if (letter == drive.letter) return mount;
  return std::nullopt;
}

}  // namespace zarvel::dos
