// The mount table's lines as the platform reads them: the fields taken,
// the escapes undone, the optional fields passed over, and lines that are
// not whole left out.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "dos/mountinfo.h"

namespace {

using zarvel::dos::MountEntry;
using zarvel::dos::ParseMountInfo;
using zarvel::dos::UnescapeMountField;

TEST(MountInfo, FieldsOfEachLine) {
  const std::string text =
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
      "97 22 0:52 /sub /media/my\\040stick rw - vfat /dev/sdb1 rw,uid=1000\n"
      "98 97 0:53 / /home/u/tvfs/T rw,nosuid shared:7 master:3 - fuse.tvfsd tvfsd rw,user_id=1000\n"
      "99 22 7:0 / /mnt/last ro - iso9660 /dev/loop0 ro";  // the last line has no newline
  std::vector<MountEntry> rows = ParseMountInfo(text);
  ASSERT_EQ(rows.size(), 4u);
  struct Want {
    uint64_t id, parent;
    unsigned major, minor;
    const char *root, *point, *type, *source;
  } want[] = {
      {22, 1, 8, 2, "/", "/", "ext4", "/dev/sda2"},
      {97, 22, 0, 52, "/sub", "/media/my stick", "vfat", "/dev/sdb1"},
      {98, 97, 0, 53, "/", "/home/u/tvfs/T", "fuse.tvfsd", "tvfsd"},
      {99, 22, 7, 0, "/", "/mnt/last", "iso9660", "/dev/loop0"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].parent, want[i].parent);
    EXPECT_EQ(rows[i].dev, makedev(want[i].major, want[i].minor));
    EXPECT_EQ(rows[i].root, want[i].root);
    EXPECT_EQ(rows[i].mountPoint.native(), want[i].point);
    EXPECT_EQ(rows[i].fsType, want[i].type);
    EXPECT_EQ(rows[i].source, want[i].source);
  }
}

TEST(MountInfo, LinesThatAreNotWholeAreLeftOut) {
  const std::string text =
      "\n"
      "30 1 8:3 / /cut rw\n"                       // cut before the separator
      "31 1 8:3 / /nodash rw shared:1 ext4 /dev/x\n"  // no separator at all
      "32 1 8:3 / /short rw - ext4\n"              // no source
      "33 1 nodevice / /bad rw - ext4 /dev/y rw\n"    // no device number
      "34 1 8:4 / /good rw - ext4 /dev/z rw\n";
  std::vector<MountEntry> rows = ParseMountInfo(text);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mountPoint.native(), "/good");
  EXPECT_TRUE(ParseMountInfo("").empty());
}

TEST(MountInfo, Escapes) {
  struct Case {
    const char *field, *want;
  } cases[] = {
      {"/a\\040b", "/a b"},         // blank
      {"/a\\011b", "/a\tb"},        // tab
      {"/a\\012b", "/a\nb"},        // newline
      {"/a\\134b", "/a\\b"},        // backslash
      {"\\040", " "},               // the whole field
      {"/a\\04", "/a\\04"},         // too short to be one
      {"/a\\0x9", "/a\\0x9"},       // not octal
      {"/plain", "/plain"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(UnescapeMountField(c.field), c.want) << c.field;
}

TEST(MountInfo, TheTableOfThisProcessReads) {
  // Every process sees at least the mount its root lies on.
  std::vector<MountEntry> rows = zarvel::dos::ReadMountInfo();
  ASSERT_FALSE(rows.empty());
  bool root = false;
  for (const MountEntry &m : rows) root = root || m.mountPoint == "/";
  EXPECT_TRUE(root);
}

}  // namespace
