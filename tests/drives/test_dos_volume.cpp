// Volume serial numbers, file-system names and removability of drives:
// simulated media, host paths, TVFS drives, and letters without a drive.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>
#include <fstream>

#include "codepage_scope.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/mediawatch.h"
#include "dos/mount_settle.h"
#include "dos/mounts.h"
#include "dos/volume_facts.h"
#include "home_fixture.h"

using namespace zarvel::dos;

namespace {

class DosVolume : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    std::filesystem::create_directories(home / "d");
    std::filesystem::create_directories(home / "notmounted");
    WriteMap("D: fixed " + (home / "d").string() +
             "\n"
             "E: removable sim\n"
             "F: removable sim fs=fat\n"
             "G: removable " + (home / "notmounted").string() + "\n"
             "H: removable " + (home / "notmounted").string() + " fs=HPFS\n"
             "I: removable dev:/dev/sr7\n"
             "P: removable /proc\n");
    AddMedium("ONE", "serial=1234ABCD\nlabel=DISC ONE\nfs=CDFS\n");
    AddMedium("TWO", "# a comment\nserial = 0000BEEF\n");
    AddMedium("ZERO", "serial=00000000\n");
    AddMedium("NOSERIAL", "label=nothing\nserial=xyz\n");
    AddMedium("FATDISK", "serial=0x42\nfs=FAT\n");
  }

  // The probe of the program: 0 whenever the query fails.
  ULONG Serial(char letter) {
    FSINFO info;
    APIRET rc = DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_VOLSER, &info, sizeof info);
    return rc ? 0 : info.ulVSN;
  }
  APIRET SerialRc(char letter) {
    FSINFO info;
    return DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_VOLSER, &info, sizeof info);
  }
  std::string FsName(char letter) {
    BYTE buf[792];
    ULONG len = sizeof buf;
    char dev[3] = {letter, ':', 0};
    if (DosQueryFSAttach(dev, 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buf), &len)) return "";
    return reinterpret_cast<char *>(buf) + 8 + 3;
  }
  int Removable(char letter) {
    BYTE param[2] = {0, static_cast<BYTE>(letter - 'A')};
    BYTE data = 0xFF;
    ULONG plen = 2, dlen = 1;
    APIRET rc = DosDevIOCtl(static_cast<HFILE>(-1), IOCTL_DISK, DSK_BLOCKREMOVABLE, param, 2, &plen,
                            &data, 1, &dlen);
    return rc ? -static_cast<int>(rc) : data;
  }
};

}  // namespace

// What drive E: answers as media go in and out, one step after the other.
// A null slot ejects; a null label is not checked.
TEST_F(DosVolume, SimulatedMediaStepByStep) {
  std::filesystem::create_directories(home / "media/NOVOL");
  struct Step {
    const char *slot;
    APIRET rc;
    ULONG serial;
    const char *label;
  } steps[] = {
      {nullptr, ERROR_NOT_READY, 0, nullptr},  // empty drive
      {"ONE", NO_ERROR, 0x1234ABCDu, "DISC ONE"},
      {"TWO", NO_ERROR, 0xBEEFu, nullptr},  // exchanged without an eject
      {nullptr, ERROR_NOT_READY, 0, nullptr},
      {"ONE", NO_ERROR, 0x1234ABCDu, "DISC ONE"},
      {"ZERO", NO_ERROR, 0, nullptr},                // a serial of 0 is written as 0
      {"NOSERIAL", ERROR_NOT_READY, 0, nullptr},     // .vol without a valid serial
      {"MISSING", ERROR_NOT_READY, 0, nullptr},      // the slot names no medium
      {"../media/ONE", ERROR_NOT_READY, 0, nullptr}, // a slot never leads out of media/
      {"NOVOL", ERROR_NOT_READY, 0, nullptr},        // no .vol file at all
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.slot ? step.slot : "(ejected)");
    if (step.slot)
      Insert('E', step.slot);
    else
      Eject('E');
    FSINFO info;
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(DosQueryFSInfo(5, FSIL_VOLSER, &info, sizeof info), step.rc);
    if (step.rc != NO_ERROR) continue;
    EXPECT_EQ(info.ulVSN, step.serial);
    EXPECT_EQ(info.vol.szVolLabel[info.vol.cch], '\0');
    if (step.label) {
      EXPECT_EQ(std::string(info.vol.szVolLabel, info.vol.cch), step.label);
    }
  }
  Insert('E', "MISSING");
  EXPECT_EQ(FsName('E'), "CDFS") << "a drive without a readable medium still names its file system";
}

// A label holds at most 11 bytes of the process code page: in 850 a
// character it lacks is '_'; in 1208 every character stays, and the label
// ends before one that would not fit whole.
TEST_F(DosVolume, LabelsInTheProcessCodepage) {
  struct Case {
    const char *label, *in850, *in1208;
  } cases[] = {
      {"DISC ONE", "DISC ONE", "DISC ONE"},
      {"\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris", "\x82t\x82 \x85 Paris", "\xC3\xA9t\xC3\xA9 \xC3\xA0 Pa"},  // été à Paris
      {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD1\x84\xD0\xB8\xD0\xB8",  // Фотографии
       "__________", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB3"},
      {"\xE9\x9F\xB3\xE6\xA5\xBD\xE9\x9F\xB3\xE6\xA5\xBD", "____", "\xE9\x9F\xB3\xE6\xA5\xBD\xE9\x9F\xB3"},  // 音楽音楽
      {"\xF0\x90\x90\x80\xF0\x90\x90\x80\xF0\x90\x90\x80", "___", "\xF0\x90\x90\x80\xF0\x90\x90\x80"},
      {"AB\x80" "CD", "AB_CD", "AB_CD"},  // a byte that is no UTF-8
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(home / "media/ONE.vol") << "serial=1234ABCD\nlabel=" << c.label << "\n";
    Insert('E', "ONE");
    for (ULONG cp : {850u, 1208u}) {
      InCodepage in(cp);
      EXPECT_EQ(ViewVolume(ViewDrive('E')).label, cp == 850 ? c.in850 : c.in1208) << cp;
    }
  }
}

TEST_F(DosVolume, QueryFSInfoArguments) {
  Insert('E', "ONE");
  BYTE buf[32];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(DosQueryFSInfo(5, FSIL_VOLSER, buf, 16), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(DosQueryFSInfo(5, FSIL_VOLSER, buf, 17), NO_ERROR);
  EXPECT_EQ(buf[17], 0xEE);  // 17 bytes, not one more
  EXPECT_EQ(DosQueryFSInfo(27, FSIL_VOLSER, buf, 17), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosQueryFSInfo(17, FSIL_VOLSER, buf, 17), ERROR_INVALID_DRIVE);  // Q: not mapped
  EXPECT_EQ(DosQueryFSInfo(5, 99, buf, 17), ERROR_INVALID_LEVEL);
}

TEST_F(DosVolume, FileSystemNames) {
  Insert('F', "FATDISK");
  struct Case {
    char letter;
    std::string fs;
  } cases[] = {
      {'E', "CDFS"},     // simulated, empty
      {'F', "FAT"},      // the medium's fs=
      {'G', "UNKNOWN"},  // nothing mounted there
      {'H', "HPFS"},     // nothing mounted there: the line's fs=
      {'I', "CDFS"},     // an optical device without a mounted medium
      {'P', "PROC"},     // a mounted host file system, in capitals
      {'Q', ""},         // no drive: the query fails
  };
  for (const Case &c : cases) EXPECT_EQ(FsName(c.letter), c.fs) << c.letter;
  Insert('E', "ONE");
  EXPECT_EQ(FsName('E'), "CDFS");
  Insert('E', "TWO");  // no fs= in its .vol: the drive's default
  EXPECT_EQ(FsName('E'), "CDFS");
  Insert('F', "ZERO");
  EXPECT_EQ(FsName('F'), "FAT");  // the line's fs=
}

TEST_F(DosVolume, RemovablePathDriveHasAMediumWhileSomethingIsMountedThere) {
  EXPECT_EQ(SerialRc('G'), ERROR_NOT_READY);
  EXPECT_EQ(SerialRc('P'), ERROR_NOT_READY);  // mounted, but proc has no serial
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  EXPECT_EQ(DosFindFirst("G:\\*", &h, FILE_DIRECTORY, &buf, sizeof buf, &count, FIL_STANDARD),
            ERROR_NOT_READY);
  count = 1;
  EXPECT_EQ(DosFindFirst("P:\\self", &h, FILE_DIRECTORY, &buf, sizeof buf, &count, FIL_STANDARD),
            NO_ERROR);
  DosFindClose(h);
}

TEST_F(DosVolume, FSAttachLayoutAndBufferLength) {
  BYTE buf[64];
  std::memset(buf, 0xEE, sizeof buf);
  const ULONG need = 8 + 3 + 5;  // header, "E:" and zero, "CDFS" and zero
  ULONG len = need - 1;
  EXPECT_EQ(DosQueryFSAttach("E:", 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buf), &len),
            ERROR_BUFFER_OVERFLOW);
  for (BYTE b : buf) ASSERT_EQ(b, 0xEE);
  len = need;
  ASSERT_EQ(DosQueryFSAttach("e:", 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buf), &len),
            NO_ERROR);
  EXPECT_EQ(len, need);
  USHORT fields[4];
  std::memcpy(fields, buf, sizeof fields);
  EXPECT_EQ(fields[0], FSAT_LOCALDRV);
  EXPECT_EQ(fields[1], 2);  // cbName
  EXPECT_EQ(fields[2], 4);  // cbFSDName
  EXPECT_EQ(fields[3], 0);  // cbFSAData
  EXPECT_EQ(std::memcmp(buf + 8, "E:\0CDFS\0", 8), 0);
  for (ULONG i = need; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xEE) << i;

  len = sizeof buf;
  EXPECT_EQ(DosQueryFSAttach("Q:", 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buf), &len),
            ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosQueryFSAttach("EE", 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buf), &len),
            ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosQueryFSAttach("E:", 0, 7, reinterpret_cast<PFSQBUFFER2>(buf), &len),
            ERROR_INVALID_LEVEL);
}

TEST_F(DosVolume, RemovableByTheKindColumn) {
  EXPECT_EQ(Removable('D'), 1);  // fixed
  EXPECT_EQ(Removable('E'), 0);  // removable, even without a medium
  EXPECT_EQ(Removable('Q'), -static_cast<int>(ERROR_INVALID_DRIVE));
  BYTE param[2] = {0, 26};
  BYTE data = 0;
  ULONG plen = 2, dlen = 1;
  EXPECT_EQ(DosDevIOCtl(static_cast<HFILE>(-1), IOCTL_DISK, DSK_BLOCKREMOVABLE, param, 2, &plen,
                        &data, 1, &dlen),
            ERROR_INVALID_DRIVE);
  param[1] = 4;
  EXPECT_EQ(DosDevIOCtl(static_cast<HFILE>(-1), IOCTL_DISK, DSK_BLOCKREMOVABLE, param, 1, &plen,
                        &data, 1, &dlen),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosDevIOCtl(static_cast<HFILE>(-1), 5, DSK_BLOCKREMOVABLE, param, 2, &plen, &data, 1,
                        &dlen),
            ERROR_INVALID_CATEGORY);
}

TEST_F(DosVolume, FixedDriveSerialIsThatOfItsFileSystem) {
  // Whatever holds the test's directory: a serial when the host has one,
  // and then the same one at every call.
  FSINFO a, b;
  APIRET rc = DosQueryFSInfo(4, FSIL_VOLSER, &a, sizeof a);
  EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_NOT_READY) << rc;
  if (rc == NO_ERROR) {
    ASSERT_EQ(DosQueryFSInfo(4, FSIL_VOLSER, &b, sizeof b), NO_ERROR);
    EXPECT_EQ(a.ulVSN, b.ulVSN);
  }
}

TEST(VolumeSerial, FromUuidTexts) {
  struct Case {
    const char *uuid;
    uint32_t serial;
  } cases[] = {
      {"1234-ABCD", 0x1234ABCD},          // FAT: as it is
      {"00ff-0001", 0x00FF0001},
      {"0123456789ABCDEF", 0x89ABCDEF},   // NTFS: the low 32 bits
      {"", 0x811C9DC5},                   // FNV-1a known answers
      {"a", 0xE40C292C},
      {"foobar", 0xBF9CF968},
      {"1234-ABCG", 0},                   // not hex: hashed, see below
  };
  for (const Case &c : cases) {
    if (c.serial) {
      EXPECT_EQ(SerialFromUuid(c.uuid), c.serial) << c.uuid;
    }
  }
  EXPECT_NE(SerialFromUuid("1234-ABCG"), 0x1234ABC0u);
  EXPECT_NE(SerialFromUuid("0f2f2bc1-8a67-4a05-9fd4-1e0c8b9e2a11"), 0u);
  EXPECT_NE(SerialFromUuid("0f2f2bc1-8a67-4a05-9fd4-1e0c8b9e2a11"),
            SerialFromUuid("0f2f2bc1-8a67-4a05-9fd4-1e0c8b9e2a12"));
}

TEST(VolumeSerial, HostTypesAsOs2NamesThem) {
  EXPECT_EQ(Os2FsName("vfat"), "FAT");
  EXPECT_EQ(Os2FsName("msdos"), "FAT");
  EXPECT_EQ(Os2FsName("iso9660"), "CDFS");
  EXPECT_EQ(Os2FsName("udf"), "CDFS");
  EXPECT_EQ(Os2FsName("ext4"), "EXT4");
  EXPECT_EQ(Os2FsName("ntfs3"), "NTFS3");
  EXPECT_EQ(Os2FsName(""), "UNKNOWN");
}

// Answers for simulated drives are cached between changes of ZARVEL_HOME:
// every change must show in the very next probe, however many probes came
// before it.
TEST_F(DosVolume, CachedAnswersFollowEveryChangeAtOnce) {
  auto probeTwice = [&](char letter) {
    ULONG first = Serial(letter);
    EXPECT_EQ(Serial(letter), first);
    return first;
  };
  Insert('E', "ONE");
  EXPECT_EQ(probeTwice('E'), 0x1234ABCDu);
  WriteFile("media/ONE.vol", "serial=00C0FFEE\n");  // the medium's file rewritten in place
  EXPECT_EQ(probeTwice('E'), 0x00C0FFEEu);
  std::filesystem::remove_all(home / "media" / "ONE");  // the medium's files gone
  EXPECT_EQ(SerialRc('E'), ERROR_NOT_READY);
  Insert('E', "TWO");
  EXPECT_EQ(probeTwice('E'), 0xBEEFu);
  WriteMap("E: removable sim fs=fat\n");  // still there after a new map
  EXPECT_EQ(probeTwice('E'), 0xBEEFu);
  WriteMap("F: removable sim\n");  // E: no longer a drive
  EXPECT_EQ(SerialRc('E'), ERROR_INVALID_DRIVE);

  // Another ZARVEL_HOME is another world.
  std::filesystem::path other = home / "other";
  testhome::AddMedium(other, "X", "serial=77\n");
  testhome::WriteMap(other, "E: removable sim\n");
  testhome::Insert(other, 'E', "X");
  {
    testhome::ScopedEnv otherHome("ZARVEL_HOME", other.c_str());
    EXPECT_EQ(probeTwice('E'), 0x77u);
  }
  EXPECT_EQ(SerialRc('E'), ERROR_INVALID_DRIVE);
}

namespace {

// tmpfs mounts made by a test, taken away again in reverse order.
class TmpfsMounts {
 public:
  ~TmpfsMounts() {
    while (!dirs_.empty()) Unmount();
  }
  // Empty when mounted, else why not.
  std::string Mount(const std::filesystem::path &dir) {
    std::filesystem::create_directories(dir);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0)
      return "mount of tmpfs at " + dir.string() + ": " + std::strerror(errno);
    dirs_.push_back(dir);
    return {};
  }
  // Takes away the mount made `back` mounts ago (0: the last).
  void Unmount(size_t back = 0) {
    auto it = dirs_.end() - 1 - static_cast<std::ptrdiff_t>(back);
    umount2(it->c_str(), MNT_DETACH);
    dirs_.erase(it);
  }

 private:
  std::vector<std::filesystem::path> dirs_;
};

}  // namespace

// Until no drive waits to show the mount that now holds it.
void WaitForMountsToSettle() {
  for (int i = 0; i < 100 && zarvel::dos::NextMountSettles(); i++) usleep(50000);
}

// A stick pulled and at once mounted again at another path (or two sticks
// swapped) between two looks: its drive shows no medium for a moment, then
// the stick at its new place; one that stays where it is shows on.
TEST_F(DosVolume, ADriveWhoseStickIsMountedAnewElsewhereShowsNoMediumForAMoment) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting tmpfs needs root";
  std::filesystem::path media = home / "media-user";
  WriteMap("E: removable under:" + media.string() + "\n");
  TmpfsMounts mounts;
  auto root = [](char letter) {
    DriveView v = ViewDrive(letter);
    return v.present ? v.root.filename().string() : std::string("none");
  };
  ASSERT_EQ(mounts.Mount(media / "STICKA"), "");
  // Without a media watch in the process a drive shows its mount at once.
  mounts.Unmount();
  ASSERT_EQ(mounts.Mount(media / "STICKA2"), "");
  EXPECT_EQ(root('E'), "STICKA2") << "no watch: at once";

  // With one (the program has one), the watch tells of the going and of
  // the coming.
  std::atomic<int> told{0};
  int listener = AddMediaListener([&told](DriveMask changed) {
    if (changed & (1u << ('E' - 'A'))) ++told;
  });
  EXPECT_EQ(root('E'), "STICKA2");
  mounts.Unmount();
  ASSERT_EQ(mounts.Mount(media / "MOVED"), "");
  EXPECT_EQ(root('E'), "none") << "mounted anew elsewhere";
  EXPECT_TRUE(zarvel::dos::NextMountSettles().has_value());
  WaitForMountsToSettle();
  EXPECT_EQ(root('E'), "MOVED");
  EXPECT_FALSE(zarvel::dos::NextMountSettles().has_value());
  for (int i = 0; i < 100 && told < 2; i++) usleep(50000);
  EXPECT_GE(told.load(), 2) << "the watch told of the medium going and of it coming back";
  RemoveMediaListener(listener);
}

// Drives for whatever is mounted below a directory, as a desktop mounts
// sticks under their labels: none mounted, no medium; each of several gets
// a letter of its own, in the order they came, at any depth below the
// directory; never the directory's own mount; a stick keeps its letter
// while it stays mounted, and one that comes later takes a freed letter.
TEST_F(DosVolume, UnderDrivesShareWhatIsMountedBelowTheirDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting tmpfs needs root";
  std::filesystem::path media = home / "media-user";
  std::filesystem::create_directories(media);
  WriteMap("S: removable under:" + media.string() + "\nT: removable under:" + media.string() +
           " fs=FAT\n");
  TmpfsMounts mounts;
  auto markedMount = [&](const std::filesystem::path &dir, const std::string &mark) {
    std::string err = mounts.Mount(dir);
    if (err.empty()) std::ofstream(dir / mark) << mark;
    return err;
  };
  auto found = [&](char letter) {  // the one file on the drive's root, or the error
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    std::string pattern = std::string(1, letter) + ":\\*";
    APIRET rc = DosFindFirst(pattern.c_str(), &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD);
    if (rc != NO_ERROR) return "error " + std::to_string(rc);
    DosFindClose(h);
    return std::string(buf.achName);
  };
  const std::string notReady = "error " + std::to_string(ERROR_NOT_READY);

  EXPECT_EQ(found('S'), notReady);
  EXPECT_EQ(SerialRc('S'), ERROR_NOT_READY);
  EXPECT_EQ(FsName('S'), "UNKNOWN");
  EXPECT_EQ(FsName('T'), "FAT");  // empty: the line's fs=
  EXPECT_EQ(Removable('S'), 0);

  // The directory's own mount is not a medium below it.
  if (std::string err = mounts.Mount(media); !err.empty()) GTEST_SKIP() << err;
  EXPECT_EQ(found('S'), notReady);
  std::filesystem::create_directories(media / "deep");

  ASSERT_EQ(markedMount(media / "STICK ONE", "ONE"), "");
  ASSERT_EQ(markedMount(media / "deep" / "TWO", "TWO"), "");
  EXPECT_EQ(found('S'), "ONE") << "the first mounted of two";
  EXPECT_EQ(found('T'), "TWO") << "the second, any depth below the directory";
  EXPECT_EQ(FsName('S'), "TMPFS");
  EXPECT_EQ(FsName('T'), "TMPFS");  // a medium's own type before the line's fs=
  ASSERT_EQ(markedMount(media / "THREE", "THREE"), "");
  EXPECT_EQ(found('S'), "ONE") << "a third finds no free letter";
  EXPECT_EQ(found('T'), "TWO");
  mounts.Unmount(2);  // STICK ONE goes
  EXPECT_EQ(found('T'), "TWO") << "a stick keeps its letter while mounted";
  EXPECT_EQ(found('S'), "THREE") << "the one waiting takes the freed letter";
  mounts.Unmount();  // THREE goes
  EXPECT_EQ(found('S'), notReady);
  EXPECT_EQ(found('T'), "TWO");
  mounts.Unmount();  // TWO goes
  EXPECT_EQ(found('T'), notReady);
  EXPECT_EQ(FsName('S'), "UNKNOWN");
}

// The kernel gives a freed mount id to the next mount: a stick pulled and
// plugged in again may get a lower id than one that stayed in. The one
// that stayed keeps its letter all the same.
TEST_F(DosVolume, UnderDriveKeepsItsStickWhenAnotherGetsAReusedMountId) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting tmpfs needs root";
  std::filesystem::path media = home / "media-user";
  WriteMap("E: removable under:" + media.string() + "\n");
  TmpfsMounts mounts;
  auto markedMount = [&](const std::filesystem::path &dir, const std::string &mark) {
    std::string err = mounts.Mount(dir);
    if (err.empty()) std::ofstream(dir / mark) << mark;
    return err;
  };
  auto rootMark = [&]() {
    FILEFINDBUF3 buf;
    HDIR h = HDIR_CREATE;
    ULONG count = 1;
    if (DosFindFirst("E:\\*", &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD) != NO_ERROR)
      return std::string("none");
    DosFindClose(h);
    return std::string(buf.achName);
  };
  auto idAt = [](const std::filesystem::path &dir) {
    for (const MountInfo &m : MountTable())
      if (m.mountPoint == dir) return m.id;
    return uint64_t{0};
  };
  ASSERT_EQ(markedMount(media / "FATSTICK", "FAT"), "");
  uint64_t fatId = idAt(media / "FATSTICK");
  ASSERT_EQ(markedMount(media / "STICKA", "A"), "");
  EXPECT_EQ(rootMark(), "FAT");
  mounts.Unmount(1);  // FATSTICK pulled: E: is STICKA now
  EXPECT_EQ(rootMark(), "A");
  ASSERT_EQ(markedMount(media / "FATSTICK", "FAT"), "");  // and plugged in again
  if (idAt(media / "FATSTICK") != fatId) GTEST_SKIP() << "the kernel did not reuse the id here";
  EXPECT_EQ(rootMark(), "A") << "STICKA stays E: while it is mounted";
}
