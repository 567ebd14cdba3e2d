// Reading a file system's identity without opening its device: udev's
// escapes, and the by-uuid and by-label links that point at a device node.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "dos/volume_id.h"
#include "temp_home.h"

namespace {

namespace fs = std::filesystem;
using zarvel::dos::DecodeUdevEscapes;
using zarvel::dos::VolumeIdFromDiskLinks;

TEST(UdevEscapes, DecodedToTheirBytes) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"", ""},
      {"0a1b2c3d-0000-4000-8000-000000000001", "0a1b2c3d-0000-4000-8000-000000000001"},
      {"real\\x20ext4", "real ext4"},
      {"a\\x2fb\\x5cc", "a/b\\c"},
      {"\\x20\\x20", "  "},
      {"caf\\xc3\\xa9", "caf\xc3\xa9"},   // UTF-8 escaped byte by byte
      {"\\x4A\\x4a", "JJ"},               // either case of hex digit
      {"no\\xZZ", "no\\xZZ"},             // not an escape: kept as it is
      {"cut\\x2", "cut\\x2"},
      {"cut\\x", "cut\\x"},
      {"back\\\\slash", "back\\\\slash"},
  };
  for (const Case &c : cases) EXPECT_EQ(DecodeUdevEscapes(c.in), c.out) << c.in;
}

// Two block device nodes of this machine (stat needs no right to open
// them), the second empty when there is only one.
std::pair<fs::path, fs::path> TwoBlockDevices() {
  std::pair<fs::path, fs::path> found;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator("/dev", ec)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    if (found.first.empty()) {
      found.first = e.path();
    } else {
      struct stat first {};
      stat(found.first.c_str(), &first);
      if (first.st_rdev != st.st_rdev) {
        found.second = e.path();
        break;
      }
    }
  }
  return found;
}

class DiskLinks : public ::testing::Test {
 protected:
  fs::path dir;
  fs::path device, other;
  dev_t dev = 0;
  std::optional<testhome::TempDir> temp_;

  void SetUp() override {
    std::tie(device, other) = TwoBlockDevices();
    if (device.empty()) GTEST_SKIP() << "no block device node in /dev";
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    dev = st.st_rdev;
    temp_.emplace("zarvel-disklinks");
    dir = temp_->Path();
  }
  void TearDown() override { temp_.reset(); }
  void Link(const std::string &kind, const std::string &name, const fs::path &target) {
    fs::create_directories(dir / kind);
    fs::create_symlink(target, dir / kind / name);
  }
};

TEST_F(DiskLinks, NamesOfTheLinksToTheDeviceDecoded) {
  std::ofstream(dir / "plain-file") << "x";
  // Links that must not be taken: to a plain file, dangling, to another
  // device, and a plain file named like a UUID.
  Link("by-uuid", "1111-1111", dir / "plain-file");
  Link("by-uuid", "2222-2222", dir / "missing");
  if (!other.empty()) Link("by-uuid", "3333-3333", other);
  std::ofstream(dir / "by-uuid" / "4444-4444") << "x";
  Link("by-uuid", "0a1b2c3d-0000-4000-8000-000000000001", device);
  Link("by-label", "real\\x20ext4", device);
  if (!other.empty()) Link("by-label", "OTHER", other);

  auto id = VolumeIdFromDiskLinks(dev, dir);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->uuid, "0a1b2c3d-0000-4000-8000-000000000001");
  EXPECT_EQ(id->label, "real ext4");
  EXPECT_EQ(id->type, "") << "the links do not tell the type";

  // A link through another link (as by-path or a relative target would be)
  // still leads to the device.
  Link("by-uuid", "via-link", dir / "by-uuid" / "0a1b2c3d-0000-4000-8000-000000000001");
  id = VolumeIdFromDiskLinks(dev, dir);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->uuid, "0a1b2c3d-0000-4000-8000-000000000001") << "the first by name, always";
}

TEST_F(DiskLinks, OneKindAloneOrNone) {
  EXPECT_FALSE(VolumeIdFromDiskLinks(dev, dir).has_value()) << "no directories at all";
  fs::create_directories(dir / "by-uuid");
  fs::create_directories(dir / "by-label");
  EXPECT_FALSE(VolumeIdFromDiskLinks(dev, dir).has_value()) << "empty directories";
  if (!other.empty()) {
    Link("by-uuid", "3333-3333", other);
    EXPECT_FALSE(VolumeIdFromDiskLinks(dev, dir).has_value()) << "links to another device only";
  }

  Link("by-label", "NOUUID", device);
  auto id = VolumeIdFromDiskLinks(dev, dir);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->uuid, "") << "a label without a UUID gives no serial";
  EXPECT_EQ(id->label, "NOUUID");

  fs::remove(dir / "by-label" / "NOUUID");
  Link("by-uuid", "5555-AAAA", device);
  id = VolumeIdFromDiskLinks(dev, dir);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->uuid, "5555-AAAA");
  EXPECT_EQ(id->label, "");
}

}  // namespace
