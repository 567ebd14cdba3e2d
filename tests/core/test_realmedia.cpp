// The program's drive probes and the monitor on real media: FAT and ext4
// images on a loop device, seen through a device drive (dev:/dev/loopN) and
// a mount-point drive. Skipped where loop devices or mount are not allowed.
#include <cstring>

#include "fixture.h"
#include "loop_media.h"
#include "pages.h"

namespace {

using loopmedia::Medium;

const ULONG DRIVE_D = 3, DRIVE_G = 6;

struct Image {
  const char *name;
  std::vector<std::string> mkfs;  // the command and its words, the image's path follows
  int mib;
  ULONG serial;                   // as the probes must report it
  const char *label;
  const char *fs;
};

// FAT reports the serial that mkfs gave it. ext4's UUID is folded with
// FNV-1a over its text as libblkid gives it (lower case, with dashes):
// 0xAABE52A6 was worked out by hand from that rule, not by the code under
// test.
const Image FAT_A{"FATA", {"mkfs.vfat", "-i", "1234ABCD", "-n", "REALFAT"}, 2, 0x1234ABCD, "REALFAT", "FAT"};
const Image EXT4_B{"EXT4B",
                   {"mkfs.ext4", "-q", "-F", "-U", "0a1b2c3d-0000-4000-8000-000000000001", "-L", "realext4"},
                   4, 0xAABE52A6, "realext4", "EXT4"};

class RealMedia : public ::testing::Test {
 protected:
  World world;
  ProgramState state;
  Medium medium;       // the medium in drive D: (and mounted at G:'s path)
  std::string device;  // D:'s loop device, fixed by the first insertion
  fs::path mnt;

  void SetUp() override {
    static const std::string why = loopmedia::Unavailable(world.home);
    if (!why.empty()) GTEST_SKIP() << "real media cannot be used here: " << why;
    mnt = world.home / "mnt";
  }

  // An image with the file DATA/<name>.TXT on it, written through a mount.
  fs::path MakeImage(const Image &img) {
    fs::path image = world.home / (std::string(img.name) + ".img");
    std::string err = loopmedia::MakeImage(image, img.mib, img.mkfs);
    EXPECT_EQ(err, "");
    Medium fill;
    err = fill.Insert(image, world.home / "fill");
    EXPECT_EQ(err, "");
    fs::create_directories(world.home / "fill" / "DATA");
    std::ofstream(world.home / "fill" / "DATA" / (std::string(img.name) + ".TXT")) << img.name << "\n";
    return image;
  }

  // Attaches the image to D:'s loop device; the first time that device is
  // the first free one, and the drive map is written for it.
  void Attach(const fs::path &image) {
    ASSERT_EQ(medium.loop.Attach(image, device), "");
    if (device.empty()) {
      device = medium.loop.Device();
      world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\nD: removable dev:" + device +
                          "\nG: removable \"" + mnt.string() + "\"\n");
    }
  }
  void Insert(const fs::path &image) {
    Attach(image);
    ASSERT_EQ(medium.mount.Attach(device, mnt), "");
  }

  struct Probe {
    APIRET rc;
    ULONG serial;
    std::string label, fs;
  };
  static Probe ProbeDrive(ULONG drive) {
    Probe p{};
    FSINFO info{};
    p.rc = DosQueryFSInfo(drive + 1, FSIL_VOLSER, &info, sizeof info);
    if (p.rc == NO_ERROR) {
      p.serial = info.ulVSN;
      p.label.assign(info.vol.szVolLabel, info.vol.cch);
    }
    GetFileSystem(drive);
    p.fs = fsdname;
    return p;
  }
  static void ExpectMedium(ULONG drive, const Image &img) {
    Probe p = ProbeDrive(drive);
    EXPECT_EQ(p.rc, ULONG(NO_ERROR)) << img.name << " in " << char('A' + drive);
    EXPECT_EQ(p.serial, img.serial) << img.name << " in " << char('A' + drive);
    EXPECT_EQ(p.label, img.label) << img.name << " in " << char('A' + drive);
    EXPECT_EQ(p.fs, img.fs) << img.name << " in " << char('A' + drive);
    EXPECT_EQ(GetSerialNumber(drive), img.serial) << img.name << " in " << char('A' + drive);
  }
  static void ExpectEmpty(ULONG drive, const char *when) {
    Probe p = ProbeDrive(drive);
    EXPECT_EQ(p.rc, ULONG(ERROR_NOT_READY)) << when << ", " << char('A' + drive);
    EXPECT_EQ(p.fs, "UNKNOWN") << when << ", " << char('A' + drive);
    EXPECT_EQ(GetSerialNumber(drive), 0u) << when << ", " << char('A' + drive);
  }
};

TEST_F(RealMedia, SerialLabelAndFileSystemOfEachKind) {
  for (const Image *img : {&FAT_A, &EXT4_B}) {
    fs::path image = MakeImage(*img);
    Attach(image);
    ExpectEmpty(DRIVE_D, "attached, not mounted");
    ExpectEmpty(DRIVE_G, "attached, not mounted");
    ASSERT_EQ(medium.mount.Attach(device, mnt), "");
    ExpectMedium(DRIVE_D, *img);
    ExpectMedium(DRIVE_G, *img);
    medium.mount.Unmount();
    ExpectEmpty(DRIVE_D, "the next probe after the unmount");
    ExpectEmpty(DRIVE_G, "the next probe after the unmount");
    medium.loop.Detach();
  }
}

// A mount-point drive whose directory holds a blank (the mount table
// writes it as \040) sees its medium: serial, label, file system, files.
TEST_F(RealMedia, AMountDirectoryWithABlankSeesItsMedium) {
  mnt = world.home / "my media";
  Insert(MakeImage(FAT_A));
  ExpectMedium(DRIVE_G, FAT_A);
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf{};
  ULONG count = 1;
  ASSERT_EQ(DosFindFirst("G:\\DATA\\*", &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
            ULONG(NO_ERROR));
  EXPECT_STREQ(buf.achName, "FATA.TXT");
  DosFindClose(h);
}

TEST_F(RealMedia, UnmountAndEveryOtherMediumAreChanges) {
  fs::path a = MakeImage(FAT_A), b = MakeImage(EXT4_B);
  Insert(a);
  InitDriveTables();
  EXPECT_EQ(drv2pg[DRIVE_D].serno, FAT_A.serial);
  EXPECT_EQ(drv2pg[DRIVE_G].serno, FAT_A.serial);
  EXPECT_EQ(MediaChanged(), -1);

  struct Step {
    const char *what;
    std::function<void()> act;
    std::vector<LONG> reports;
    ULONG serial;
  } steps[] = {
      {"unmount", [&] { medium.Remove(); }, {3, 6, -1}, 0},
      {"mount another", [&] { Insert(b); }, {3, 6, -1}, EXT4_B.serial},
      {"exchange between two probes", [&] { medium.Remove(); Insert(a); }, {3, 6, -1}, FAT_A.serial},
      {"the same medium again between two probes", [&] { medium.Remove(); Insert(a); }, {-1}, FAT_A.serial},
  };
  for (const Step &s : steps) {
    s.act();
    std::vector<LONG> got;
    for (size_t i = 0; i < s.reports.size(); i++) got.push_back(MediaChanged());
    EXPECT_EQ(got, s.reports) << s.what;
    EXPECT_EQ(drv2pg[DRIVE_D].serno, s.serial) << s.what;
    EXPECT_EQ(drv2pg[DRIVE_G].serno, s.serial) << s.what;
  }
}

TEST_F(RealMedia, MonitorUnlinksAndRelinksLinksOfTheDrive) {
  fs::path a = MakeImage(FAT_A), b = MakeImage(EXT4_B);
  ASSERT_EQ(world.Tool("tvmount T:"), 0);
  AddTestPage('T');
  Insert(a);
  InitDriveTables();
  world.TakeLog();
  PCNRITEM dev = NewLink('T', "\\dev", "D:\\DATA", FAT_A.serial);
  PCNRITEM path = NewLink('T', "\\mnt", "G:\\DATA", FAT_A.serial);
  fs::path devLink = world.TvfsRoot('T') / "dev" / "FATA.TXT";
  fs::path pathLink = world.TvfsRoot('T') / "mnt" / "FATA.TXT";
  const fs::path onMedium = mnt / "DATA" / "FATA.TXT";

  MonitorTick(FALSE);
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [-d] [T:\\dev] [*]", "tvulink [-d] [T:\\mnt] [*]",
                                                       "tvlink [T:\\dev] [D:\\DATA]",
                                                       "tvlink [T:\\mnt] [G:\\DATA]"}));
  EXPECT_STREQ(dev->szActive, "*");
  EXPECT_STREQ(path->szActive, "*");
  std::error_code ec;
  EXPECT_TRUE(fs::is_symlink(devLink));
  EXPECT_EQ(fs::canonical(devLink, ec), onMedium) << "the link leads onto the mounted medium";
  EXPECT_EQ(fs::canonical(pathLink, ec), onMedium);

  medium.Remove();
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\dev] [*]"});
  EXPECT_STREQ(dev->szActive, " ");
  EXPECT_FALSE(fs::is_symlink(devLink));
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\mnt] [*]"});
  EXPECT_STREQ(path->szActive, " ");
  EXPECT_FALSE(fs::is_symlink(pathLink));
  MonitorTick(TRUE);
  EXPECT_TRUE(world.TakeLog().empty()) << "nothing changed";

  Insert(b);  // another medium: a change, but no link of its own
  MonitorTick(TRUE);
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [-d] [T:\\dev] [*]",
                                                       "tvulink [-d] [T:\\mnt] [*]"}));
  EXPECT_STREQ(dev->szActive, " ");
  EXPECT_STREQ(path->szActive, " ");

  medium.Remove();
  Insert(a);  // the links' medium back, exchanged between two ticks
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [-d] [T:\\dev] [*]",
                                                       "tvlink [T:\\dev] [D:\\DATA]",
                                                       "tvlink [T:\\mnt] [G:\\DATA]"}));
  EXPECT_STREQ(dev->szActive, "*");
  EXPECT_STREQ(path->szActive, "*");
  EXPECT_EQ(fs::canonical(devLink, ec), onMedium);
  MonitorTick(TRUE);  // G:'s change: its directory is made again
  EXPECT_EQ(world.TakeLog(), (std::vector<std::string>{"tvulink [-d] [T:\\mnt] [*]",
                                                       "tvlink [T:\\mnt] [G:\\DATA]"}));
  EXPECT_STREQ(path->szActive, "*");
  EXPECT_EQ(fs::canonical(pathLink, ec), onMedium);
  MonitorTick(TRUE);
  EXPECT_TRUE(world.TakeLog().empty());

  EXPECT_EQ(world.Tool("tvumount T: -f"), 0);
  free(dev);
  free(path);
}

}  // namespace
