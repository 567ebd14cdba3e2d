// The first drive map of a system directory: gathering the machine's facts,
// the text made from them, and writing it without ever replacing a map.
#include "drivemap_default.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "unique_fd.h"

namespace zarvel::dos {

namespace {

// Turns what the running system reports into a drive map that ParseDriveMap can read back, and
// puts it on disk. CurrentDriveMap chains the three steps when it first finds no map for a home:
// the facts become a MachineFacts, the text is built from that struct alone without touching the
// system, and the writer publishes the finished text under its final name. Quoting and layout must
// keep to what SplitWords accepts, since a line it cannot read costs the user that drive.
constexpr const char *kHeader =
    "# The drive map: one drive letter a line, read again whenever this file\n"
    "# changes. Edit it freely; it was written at the first start and is never\n"
    "# written over.\n"
    "#   L:  KIND       SOURCE                 [fs=NAME]\n"
    "# KIND is fixed or removable. SOURCE is one of\n"
    "#   /a/directory         that directory; a removable one has a medium while\n"
    "#                        something is mounted exactly there\n"
    "#   sim                  a simulated drive: mediactl insert L: NAME / eject L:\n"
    "#   dev:/dev/NAME        the file system mounted from that device (CD, DVD)\n"
    "#   under:/a/directory   a file system mounted below that directory (removable\n"
    "#                        only): a USB stick the desktop mounts as\n"
    "#                        /media/USER/LABEL, whatever its label. Several\n"
    "#                        letters may name one directory: each stick gets\n"
    "#                        one, the letter it had last time when free\n"
    "# A path with blanks goes in double quotes. fs=NAME is the file-system name\n"
    "# of the drive while it has no medium.\n";

bool IsDir(const std::filesystem::path &p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The source word of a path, quoted when it holds blanks; empty when the
// map cannot hold it.
std::string SourceWord(const std::string &prefix, const std::filesystem::path &path) {
  // The prefix goes inside the quotes, as in "dev:/a b", because SplitWords recognizes a quote
  // only at the start of a word.
  std::string word = prefix + path.string();
  if (word.find_first_of("\n\r") != std::string::npos || word.find('\0') != std::string::npos)
    return {};
  if (word.find_first_of(" \t") == std::string::npos) return word;
  // SplitWords has no escape and ends the word at the next quote, so a blank and a quote together
  // cannot be written. A quote without blanks passes bare above, since it is never the first
  // character.
  if (word.find('"') != std::string::npos) return {};
  return '"' + word + '"';
}

// Padded to the columns of the map's own comment.
std::string Line(char letter, const char *kind, const std::string &source) {
  std::string line = std::string(1, letter) + ":  " + kind;
  // "fixed" gets 6 blanks and "removable" 2, so sources start in one column. A kind longer than 11
  // characters would wrap the unsigned count.
  line.append(11 - std::string_view(kind).size(), ' ');
  return line + source + "\n";
}

unsigned SrNumber(const std::string &name) {
  // Skips the two letters of "sr"; callers pass only names that IsSrName accepted.
  return static_cast<unsigned>(std::strtoul(name.c_str() + 2, nullptr, 10));
}

bool IsSrName(const std::string &name) {
  // The size test demands a digit: all_of is true for an empty range, so a bare "sr" would pass
  // without it.
  return name.size() > 2 && name.rfind("sr", 0) == 0 &&
         std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> SrNamesIn(const char *dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened sets ec and yields no names; an error midway ends the loop
  // with the names found so far.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsSrName(name)) names.push_back(name);
  }
  return names;
}

// The name and home directory of `uid` in /etc/passwd. Read directly, not
// through the name service, which the statically linked commands lack.
bool PasswdEntry(uid_t uid, std::string &name, std::string &dir) {
  std::ifstream in("/etc/passwd");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    size_t pos = 0;
    for (int k = 0; k < 7; ++k) {
      // The seventh field takes the rest of the line. A line with fewer than six colons yields
      // fewer fields and is passed over.
      size_t end = k == 6 ? line.size() : line.find(':', pos);
      if (end == std::string::npos) break;
      f.push_back(line.substr(pos, end - pos));
      pos = end + 1;
    }
    if (f.size() == 7 && f[2] == std::to_string(uid)) {
      name = f[0];
      dir = f[5];
      return true;
    }
  }
  return false;
}

}  // namespace

MachineFacts GatherMachineFacts() {
  MachineFacts f;
  std::string pwName, pwDir;
  // The result can be ignored: without a matching entry both strings stay empty, which leads to
  // the fallbacks below.
  PasswdEntry(geteuid(), pwName, pwDir);
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/')
    f.home = home;
  else if (!pwDir.empty() && pwDir[0] == '/')
    f.home = pwDir;
  // The desktop names its mount directory after the account of the uid.
  f.user = pwName;
  if (f.user.empty())
    if (const char *user = std::getenv("USER"); user && *user) f.user = user;
  // A user name with a slash would name another directory.
  if (f.user.find('/') != std::string::npos || f.user == "." || f.user == "..") f.user.clear();

  std::vector<std::string> names = SrNamesIn("/sys/class/block");
  if (names.empty()) names = SrNamesIn("/dev");
  // Sorted by number, because text order would put sr10 before sr2.
  std::sort(names.begin(), names.end(),
            [](const std::string &a, const std::string &b) { return SrNumber(a) < SrNumber(b); });
  for (const std::string &n : names) f.optical.push_back("/dev/" + n);

  f.mediaDir = IsDir("/media");
  if (!f.user.empty()) {
    f.mediaUser = IsDir("/media/" + f.user);
    f.runMediaUser = IsDir("/run/media/" + f.user);
  }
  return f;
}

std::string DefaultDriveMapText(const MachineFacts &facts) {
  std::string text = kHeader;
  char next = 'C';
  auto add = [&](const char *kind, const std::string &source, const std::string &what) {
    // After Z is used, next is one past it and each further drive leaves only a note. With 20
    // sample drives (E to X) and one optical drive (Y), the first stick gets Z and the other two
    // get notes.
    if (next > 'Z') {
      text += "# no letter left for " + what + "\n";
      return;
    }
    // next is not advanced here, so the letter stays free for the following drive.
    if (source.empty()) {
      text += std::string("# ") + next + ": left out: the map cannot hold the path of " + what + "\n";
      return;
    }
    text += Line(next++, kind, source);
  };

  add("fixed", "/", "the root file system");
  if (!facts.home.empty()) add("fixed", SourceWord("", facts.home), "the home directory");
  // Set even when D: was not used, so the letters that follow do not depend on whether a home was
  // found.
  next = 'E';
  for (int i = 0; i < facts.sampleDrives; ++i) add("removable", "sim", "a simulated drive");
  for (const std::filesystem::path &dev : facts.optical)
    add("removable", SourceWord("dev:", dev), dev.string());
  if (!facts.user.empty()) {
    std::filesystem::path media = "/media/" + facts.user;
    std::filesystem::path runMedia = "/run/media/" + facts.user;
    // An existing per-user directory wins over a bare /media, whose per-user directory may not
    // exist yet.
    std::filesystem::path sticks = facts.mediaUser       ? media
                                   : facts.runMediaUser  ? runMedia
                                   : facts.mediaDir      ? media
                                                         : runMedia;
    // Room for three sticks at once.
    for (int i = 0; i < 3; ++i)
      add("removable", SourceWord("under:", sticks), "the removable disks under " + sticks.string());
  }
  return text;
}

WriteMapResult WriteDriveMapOnce(const std::filesystem::path &file, const std::string &text) {
  std::error_code ec;
  std::filesystem::path dir = file.parent_path();
  std::filesystem::create_directories(dir, ec);
  struct stat st {};
  // lstat also counts a dangling symbolic link as an existing map. This is only an early exit; the
  // link call below decides between writers.
  if (lstat(file.c_str(), &st) == 0) return WriteMapResult::Exists;

  std::random_device random;
  std::filesystem::path tmp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    tmp = dir / (".drives." + std::to_string(random()) + ".new");
    fd.reset(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    // Only a name collision is worth another random name. A directory that could not be created
    // also ends here, as its error was not checked above.
    if (!fd && errno != EEXIST) return WriteMapResult::Failed;
  }
  if (!fd) return WriteMapResult::Failed;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A short write moves done forward and the loop goes on; zero bytes or an error other than
    // EINTR ends it.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // Synced before the name is given, so that a crash cannot leave the map's name on unwritten
  // data.
  ok = ok && fsync(fd.get()) == 0;
  // Close stands first so that it runs even after a failed write, and its own error also counts.
  ok = fd.Close() && ok;
  WriteMapResult result = WriteMapResult::Failed;
  if (ok) {
    // link() never replaces: of two writers, the second finds the name taken.
    int rc = link(tmp.c_str(), file.c_str());
    // A file system without hard links: a rename that never replaces.
    if (rc != 0 && errno != EEXIST)
      rc = renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
    if (rc == 0) {
      result = WriteMapResult::Written;
      // Syncing the directory makes the new name itself durable; a failure here does not change
      // the result.
      if (UniqueFd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dirFd) fsync(dirFd.get());
    } else if (errno == EEXIST) {
      result = WriteMapResult::Exists;
    }
  }
  // After link this removes only the second name of the map's file; after the rename the temporary
  // name is already gone and the call does nothing.
  unlink(tmp.c_str());
  return result;
}

}  // namespace zarvel::dos
