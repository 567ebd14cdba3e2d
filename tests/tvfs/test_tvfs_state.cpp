// The state file of a TVFS drive, planning without acting, and the remote
// and command libraries.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "codepage_scope.h"
#include "home_fixture.h"
#include "tvcmd.h"
#include "tvremote.h"
#include "tvstate.h"
#include "tvunion.h"

using namespace zarvel::tvfs;

// The directory key, the host path and the made link's name hold tabs, line feeds, carriage
// returns and percent signs. The text form uses tabs between fields and a line feed after each
// record, so these come back whole only if they are escaped on writing and unescaped on reading.
TEST(TvfsState, RoundTripKeepsAwkwardNames) {
  DriveState s;
  s.serial = 0xDEADBEEF;
  s.rootMade = true;
  s.nextSeq = 9;
  Directory &d = s.dirs["my cd/a\tb"];
  d.made = true;
  // The fields in order are the sequence number, the position, the options, the source as typed,
  // and the source's host path; a device may follow as a sixth.
  d.links.push_back({7, 3, "rx", "E:\\MY DATA", "/media/x%y\nz"});
  d.madeLinks.push_back({"100%\r", "/media/x%y\nz/100%\r"});
  d.modeBefore = 02750;
  // The empty key is the root of the drive.
  s.dirs[""].links.push_back({8, 0, "", "F:\\", "/f"});

  std::string text = FormatState(s);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("zarvel-tvfs 1\nserial\tDEADBEEF\n", 0), 0u) << text;
  // ParseState gives an optional; stopping here on a refused text keeps the next line from
  // dereferencing an empty one.
  ASSERT_TRUE(ParseState(text));
  DriveState back = *ParseState(text);
  EXPECT_EQ(back.serial, s.serial);
  EXPECT_TRUE(back.rootMade);
  EXPECT_EQ(back.nextSeq, 9u);
  ASSERT_EQ(back.dirs.size(), 2u);
  const Directory &bd = back.dirs.at("my cd/a\tb");
  EXPECT_TRUE(bd.made);
  ASSERT_EQ(bd.links.size(), 1u);
  EXPECT_EQ(bd.links[0].seq, 7u);
  EXPECT_EQ(bd.links[0].position, 3u);
  EXPECT_EQ(bd.links[0].options, "rx");
  // FilesOnly follows from the x in the options "rx".
  EXPECT_TRUE(bd.links[0].FilesOnly());
  EXPECT_EQ(bd.links[0].source, "E:\\MY DATA");
  EXPECT_EQ(bd.links[0].sourceHost, "/media/x%y\nz");
  EXPECT_EQ(bd.madeLinks, d.madeLinks);
  EXPECT_EQ(bd.modeBefore, 02750u);
  EXPECT_EQ(back.dirs.at("").modeBefore, 0u);
  EXPECT_EQ(back.dirs.at("").links.at(0).source, "F:\\");
}

// Sources are kept in code page 850 where it holds them, so that a state
// reads the same in either process code page; others in UTF-8, which a
// process in 850 keeps unchanged.
TEST(TvfsState, SourcesKeepTheirNamesAcrossCodepages) {
  DriveState s;
  s.nextSeq = 5;
  const std::vector<std::string> sources = {"E:\\Café", "E:\\Фото", "E:\\音楽\\Ελληνικά",
                                            "E:\\\xF0\x90\x90\x80"};
  std::string text;
  {
    // The block ends this scope before code page 850 is entered below; only the text is carried
    // across.
    InCodepage in(1208);
    for (size_t i = 0; i < sources.size(); ++i) s.dirs["d"].links.push_back({i + 1, 0, "", sources[i], "/e"});
    text = FormatState(s);
    // Byte 82 is é in code page 850, so this source fits the plain link record. The two tabs
    // before it enclose empty options. The Cyrillic name below has no form in 850 and needs a
    // link8 record.
    EXPECT_NE(text.find("link\td\t1\t0\t\tE:\\Caf\x82\t/e\n"), std::string::npos) << text;
    EXPECT_NE(text.find("link8\td\t2\t0\t\tE:\\Фото\t/e\n"), std::string::npos) << text;
    DriveState back = ParseState(text).value();
    ASSERT_EQ(back.dirs.at("d").links.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      EXPECT_EQ(back.dirs.at("d").links[i].source, sources[i]);
      EXPECT_FALSE(back.dirs.at("d").links[i].sourceForeign);
    }
  }
  InCodepage in(850);
  DriveState back = ParseState(text).value();
  const std::vector<Link> &links = back.dirs.at("d").links;
  ASSERT_EQ(links.size(), sources.size());
  EXPECT_EQ(links[0].source, "E:\\Caf\x82");
  EXPECT_FALSE(links[0].sourceForeign);
  // Index 0 is the one source that 850 can hold, so the foreign ones start at 1.
  for (size_t i = 1; i < sources.size(); ++i) {
    EXPECT_EQ(links[i].source, sources[i]);
    EXPECT_TRUE(links[i].sourceForeign);
  }
  // Writing in 850 must give the same bytes, so a foreign source has to go out as link8 again, not
  // converted.
  EXPECT_EQ(FormatState(back), text);
}

TEST(TvfsState, DamagedLinesAreSkipped) {
  // Skipped one by one: a serial that is not hex, a link whose sequence is x, a made link with an
  // empty name, and lines of no known kind. What remains is link 4 and made link n, and with no
  // nextseq record the next sequence becomes 4 + 1 = 5.
  DriveState s = ParseState(
      "zarvel-tvfs 1\nserial\tnothex\nlink\tcd\tx\t0\t\tE:\\\t/e\nlink\tcd\t4\t0\t\tE:\\A\t/e/A\n"
      "made\tcd\t\t/x\ngarbage line\n\n\tdir\nmade\tcd\tn\t/t\n").value();
  EXPECT_EQ(s.serial, 0u);
  ASSERT_EQ(s.dirs.size(), 1u);
  const Directory &d = s.dirs.at("cd");
  ASSERT_EQ(d.links.size(), 1u);
  EXPECT_EQ(d.links[0].source, "E:\\A");
  EXPECT_EQ(s.nextSeq, 5u);  // after every sequence number seen
  ASSERT_EQ(d.madeLinks.size(), 1u);
  EXPECT_EQ(d.madeLinks[0].name, "n");
}

// Unlike a merely damaged line, such a name refuses the whole state, since directory and link
// names become paths under the drive that links are made and removed by. Escapes count after
// decoding: x%00y holds a null byte, which would end a C path early.
TEST(TvfsState, NamesThatLeadOutsideMakeTheStateDamaged) {
  const char *head = "zarvel-tvfs 1\nserial\t00000001\n";
  const char *bad[] = {
      "made\tcd\t../../victim\t/t\n", "made\tcd\t..\t/t\n",   "made\tcd\t.\t/t\n",
      "made\tcd\ta/b\t/t\n",          "made\tcd\tx%00y\t/t\n", "made\t..\tn\t/t\n",
      "dir\tcd/../..\t1\n",            "dir\t/cd\t1\n",          "dir\tcd//x\t1\n",
      "link\t.\t1\t0\t\tE:\\\t/e\n",
  };
  for (const char *line : bad) EXPECT_FALSE(ParseState(std::string(head) + line)) << line;
  // A name that only begins with two dots is an ordinary one, so the check must compare whole
  // components, not prefixes.
  EXPECT_TRUE(ParseState(std::string(head) + "dir\tcd/sub\t1\nmade\tcd/sub\t..x\t/t\n"));
}

// The device a link's source was on goes in a record of its own after the
// link's, which stays as it always was: a reader that knows no such record
// keeps the link, and a state without one reads as before (no device).
TEST(TvfsState, ALinksDeviceIsARecordOfItsOwn) {
  DriveState s;
  s.nextSeq = 3;
  s.dirs["cd"].links.push_back({1, 0, "w", "E:\\", "/e", 0x803});
  s.dirs["cd"].links.push_back({2, 0, "", "F:\\", "/f"});
  const std::string text = FormatState(s);
  // The device record finds its link by directory and sequence number, and is written in decimal:
  // 0x803 is 8 * 256 + 3 = 2051.
  EXPECT_NE(text.find("\nlink\tcd\t1\t0\tw\tE:\\\t/e\ndevice\tcd\t1\t2051\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("device\tcd\t2"), std::string::npos) << "no record where no device is known";
  DriveState back = ParseState(text).value();
  ASSERT_EQ(back.dirs.at("cd").links.size(), 2u);
  EXPECT_EQ(back.dirs.at("cd").links[0].device, 0x803u);
  EXPECT_EQ(back.dirs.at("cd").links[1].device, 0u);

  // Written without the record: the link, with no device.
  DriveState old = ParseState("zarvel-tvfs 1\nnextseq\t2\nlink\tcd\t1\t0\tw\tE:\\\t/e\n").value();
  ASSERT_EQ(old.dirs.at("cd").links.size(), 1u);
  EXPECT_EQ(old.dirs.at("cd").links[0].sourceHost, "/e");
  EXPECT_EQ(old.dirs.at("cd").links[0].device, 0u);
  // A record of a link that is not there, or a damaged one, changes nothing.
  EXPECT_EQ(ParseState("zarvel-tvfs 1\nlink\tcd\t1\t0\t\tE:\\\t/e\ndevice\tcd\t7\t5\ndevice\tcd\t1\tx\n")
                .value()
                .dirs.at("cd")
                .links[0]
                .device,
            0u);
  EXPECT_FALSE(ParseState("zarvel-tvfs 1\ndevice\t../x\t1\t5\n")) << "a name that leads outside";

  // A link linked again on another device is recorded anew, with it.
  DriveState moved = s;
  moved.dirs["cd"].links[0].device = 0x804;
  size_t records = 0;
  // Only what differs is written: the unchanged F: link is absent, and the 2 in the end line
  // matches the two records before it. The rest of that line is not compared.
  std::string changes = FormatChanges(s, moved, records);
  EXPECT_EQ(changes.rfind("link\tcd\t1\t0\tw\tE:\\\t/e\ndevice\tcd\t1\t2052\nend\t2\t", 0), 0u) << changes;
  // Changes are read after the full text, so the later record of sequence 1 replaces the earlier
  // one.
  EXPECT_EQ(ParseState(text + changes).value().dirs.at("cd").links[0].device, 0x804u);
}

class TvfsPlan : public TempHome {};

TEST_F(TvfsPlan, PlanningChangesNothing) {
  WriteFile("src/one", "1");
  WriteFile("src/two", "2");
  std::filesystem::create_directories(home / "dir");
  // The link dangles, because src/gone is never made. Its name and target match the made link
  // recorded below, which marks it as the tools' own and lets the plan remove it.
  std::filesystem::create_symlink(home / "src/gone", home / "dir/old");
  Directory d;
  d.links.push_back({1, 0, "", "E:\\", (home / "src").string()});
  d.madeLinks.push_back({"old", (home / "src/gone").string()});

  // Planning and applying share this descriptor, so both work on the same open directory.
  int fd = open((home / "dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string before = TreeSnapshot(home);
  UnionPlan plan = PlanUnion(fd, d);
  EXPECT_EQ(TreeSnapshot(home), before);
  EXPECT_TRUE(plan.keep.empty());
  ASSERT_EQ(plan.remove.size(), 1u);
  EXPECT_EQ(plan.remove[0].name, "old");
  // Both source files are new to the directory; the check by index below also fixes their order,
  // one before two.
  ASSERT_EQ(plan.create.size(), 2u);
  EXPECT_EQ(plan.create[0].target, (home / "src/one").string());

  // Applying also updates the record in d: old is dropped, one and two are added, so its made
  // links go from 1 to 2.
  ApplyPlan(fd, d, plan);
  close(fd);
  // symlink_status looks at the link itself. A plain exists would follow it to the missing target
  // and answer false even if the link were still there.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home / "dir/old")));
  EXPECT_EQ(std::filesystem::read_symlink(home / "dir/two"), home / "src/two");
  EXPECT_EQ(d.madeLinks.size(), 2u);
}

TEST(TvfsRemote, RegistrationsAreRecordedAndDropped) {
  CHAR szName[32];
  EXPECT_FALSE(TvremoteQueryRegistration(7, szName, sizeof szName));
  EXPECT_EQ(TVREMOTE_ADD(7, "TVFS-Control"), 0);
  // An assertion, not an expectation: the buffer has no initial value, so it may be compared only
  // after a query has filled it.
  ASSERT_TRUE(TvremoteQueryRegistration(7, szName, sizeof szName));
  EXPECT_STREQ(szName, "TVFS-Control");
  EXPECT_FALSE(TvremoteQueryRegistration(8, szName, sizeof szName)) << "only the queue given";
  // A null name still registers the queue, and reads back as an empty string.
  EXPECT_EQ(TVREMOTE_ADD(7, nullptr), 0);
  ASSERT_TRUE(TvremoteQueryRegistration(7, szName, sizeof szName));
  EXPECT_STREQ(szName, "") << "a second registration replaces the name";
  EXPECT_EQ(TVREMOTE_UNBLOCK(0), 0);
  // With no buffer and size 0 the query only tells whether the queue is registered.
  EXPECT_TRUE(TvremoteQueryRegistration(7, nullptr, 0)) << "unblocking keeps the registration";
  EXPECT_EQ(TVREMOTE_DELETE(7), 0);
  EXPECT_FALSE(TvremoteQueryRegistration(7, szName, sizeof szName));
  EXPECT_EQ(TVREMOTE_DELETE(7), 0) << "dropping an unknown queue is harmless";
  EXPECT_EQ(TVCMD_QUERYVERSION(), 0x0100u);
}
