// The profile calls: queries with sizes in and out, the key and application
// lists, writes and deletions, handles, files created where a name says,
// files refused, and two handles on one file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "prf/prf.h"
#include "prf_test_util.h"

using namespace prftest;

namespace {

// Tells a replaced file from an untouched one: a new file renamed over the old brings its own
// inode number. The result is 0 if there is no file to ask.
ino_t Inode(const fs::path &p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every test starts with A (k1, k2) and B (x, empty) written through h but not yet closed, so they
// are not to be expected in the file. TearDown closes whatever h holds; a test that closes h
// itself must open it again or set it to NULLHANDLE.
class PrfApi : public ::testing::Test {
 protected:
  void SetUp() override {
    h = PrfOpenProfile(0, file.c_str());
    ASSERT_NE(h, NULLHANDLE);
    Put("A", "k1", B(std::string("hello\0", 6)));
    Put("A", "k2", {1, 2, 3, 4});
    Put("B", "x", {});
  }
  void TearDown() override {
    if (h != NULLHANDLE) PrfCloseProfile(h);
  }
  void Put(const char *app, const char *key, const Bytes &v) {
    // Null data would delete the key, so even an empty value has to arrive here with a pointer
    // that is not null.
    ASSERT_TRUE(PrfWriteProfileData(h, app, key, DataOf(v), ULONG(v.size())));
  }
  // Asks for the size first and then for exactly that many bytes. No value means the size query
  // failed; an empty value comes back as empty Bytes. With a null key it returns the key list,
  // with both names null the application list.
  std::optional<Bytes> Get(const char *app, const char *key) {
    ULONG size = 0;
    if (!PrfQueryProfileSize(h, app, key, &size)) return std::nullopt;
    Bytes v(size);
    // The call changes its size argument from room available to bytes copied, so it gets a copy
    // that can be compared with the size announced.
    ULONG n = size;
    EXPECT_TRUE(PrfQueryProfileData(h, app, key, v.data(), &n));
    EXPECT_EQ(n, size);
    return v;
  }

  TempHome home;
  // Built from home, so it must stay declared after it.
  fs::path file = home.Dir() / "api.ini";
  HINI h = NULLHANDLE;
};

struct QueryCase {
  const char *app;
  const char *key;
  ULONG bufferSize;
  BOOL result;
  Bytes copied;  // what lands in the buffer; *pulBufferMax says its size
};

TEST_F(PrfApi, QueryCopiesWhatFitsAndTellsWhetherAllDid) {
  // In a list each name ends in a zero byte and one more zero closes the list: A and B take 2 + 2
  // + 1 = 5 bytes, k1 and k2 take 3 + 3 + 1 = 7. The lengths are given because a plain literal
  // would end at its first zero.
  const Bytes appList = B(std::string("A\0B\0\0", 5));
  const Bytes keyList = B(std::string("k1\0k2\0\0", 7));
  // A buffer that is too small gets the front part and FALSE, cut wherever it ends: 4 bytes of the
  // key list are "k1", its zero and a lone "k". An empty value is complete even with no room at
  // all. A null application yields the application list whether or not a key is given.
  const QueryCase cases[] = {
      {"A", "k1", 100, TRUE, B(std::string("hello\0", 6))},
      {"A", "k1", 6, TRUE, B(std::string("hello\0", 6))},
      {"A", "k1", 3, FALSE, B("hel")},
      {"A", "k1", 0, FALSE, {}},
      {"B", "x", 0, TRUE, {}},
      {"B", "x", 10, TRUE, {}},
      {"A", "missing", 10, FALSE, {}},
      {"missing", "k1", 10, FALSE, {}},
      {"a", "k1", 10, FALSE, {}},  // names are case-sensitive
      {"A", nullptr, 100, TRUE, keyList},
      {"A", nullptr, 4, FALSE, B(std::string("k1\0k", 4))},
      {"missing", nullptr, 100, FALSE, {}},
      {nullptr, nullptr, 100, TRUE, appList},
      {nullptr, "k1", 100, TRUE, appList},
      {nullptr, nullptr, 2, FALSE, B(std::string("A\0", 2))},
  };
  for (const QueryCase &c : cases) {
    SCOPED_TRACE(std::string(c.app ? c.app : "(null)") + " / " + (c.key ? c.key : "(null)") + " / " +
                 std::to_string(c.bufferSize));
    // The buffer is larger than any size passed in and filled with 0xEE, so a byte written past
    // the reported count is seen below.
    Bytes buffer(128, 0xEE);
    ULONG size = c.bufferSize;
    EXPECT_EQ(PrfQueryProfileData(h, c.app, c.key, buffer.data(), &size), c.result);
    // This has to stop the test on failure, since size is used next as an offset into the buffer.
    ASSERT_EQ(size, c.copied.size());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), c.copied);
    EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(), [](uint8_t b) { return b == 0xEE; }))
        << "bytes written beyond those reported";
  }
}

TEST_F(PrfApi, QuerySizeOfValuesAndLists) {
  struct SizeCase {
    const char *app, *key;
    BOOL result;
    ULONG size;
  };
  const SizeCase cases[] = {
      {"A", "k1", TRUE, 6},   {"A", "k2", TRUE, 4},      {"B", "x", TRUE, 0},     {"A", "nope", FALSE, 0},
      {"nope", "k", FALSE, 0}, {"A", nullptr, TRUE, 7}, {nullptr, nullptr, TRUE, 5},
  };
  for (const SizeCase &c : cases) {
    // A value that no query returns: it shows that a failed query sets the size to 0 and does not
    // leave it as it was.
    ULONG size = 12345;
    EXPECT_EQ(PrfQueryProfileSize(h, c.app, c.key, &size), c.result) << (c.app ? c.app : "-");
    EXPECT_EQ(size, c.size) << (c.app ? c.app : "-");
  }
  EXPECT_FALSE(PrfQueryProfileSize(h, "A", "k1", nullptr));
}

TEST_F(PrfApi, NullBufferAndNullSize) {
  ULONG size = 10;
  EXPECT_FALSE(PrfQueryProfileData(h, "A", "k1", nullptr, &size));
  EXPECT_EQ(size, 0u);
  // With an empty value there is nothing to copy, so a null buffer is accepted. Get relies on
  // this, as the data pointer of an empty vector may be null.
  size = 0;
  EXPECT_TRUE(PrfQueryProfileData(h, "B", "x", nullptr, &size));
  Bytes buffer(8);
  EXPECT_FALSE(PrfQueryProfileData(h, "A", "k1", buffer.data(), nullptr));
}

TEST_F(PrfApi, WritesAndDeletions) {
  // Null data deletes a key, a null key the application; deleting what is
  // not there says FALSE.
  EXPECT_TRUE(PrfWriteProfileData(h, "A", "k1", nullptr, 6));
  EXPECT_FALSE(Get("A", "k1"));
  EXPECT_EQ(Get("A", "k2"), Bytes({1, 2, 3, 4}));
  EXPECT_FALSE(PrfWriteProfileData(h, "A", "k1", nullptr, 0));
  EXPECT_FALSE(PrfWriteProfileData(h, "A", "never", nullptr, 0));

  EXPECT_TRUE(PrfWriteProfileData(h, "A", nullptr, nullptr, 0));
  EXPECT_FALSE(Get("A", "k2"));
  EXPECT_FALSE(Get("A", nullptr));
  EXPECT_FALSE(PrfWriteProfileData(h, "A", nullptr, nullptr, 0));

  // The last key of an application takes the application with it.
  EXPECT_TRUE(PrfWriteProfileData(h, "B", "x", nullptr, 0));
  // B was the last application. The list of an empty profile is still a successful answer, one
  // closing zero, while the key list of a missing application above is a failure.
  EXPECT_EQ(Get(nullptr, nullptr), Bytes({0}));

  // Replacing, storing an empty value with data present, and a null app.
  Put("C", "v", B("one"));
  Put("C", "v", B("three"));
  EXPECT_EQ(Get("C", "v"), B("three"));
  // The reverse of the deletion: a pointer that is not null with length 0 stores an empty value.
  EXPECT_TRUE(PrfWriteProfileData(h, "C", "e", "ignored", 0));
  EXPECT_EQ(Get("C", "e"), Bytes{});
  // A null application is refused with data and without, so no such call can clear a whole
  // profile.
  EXPECT_FALSE(PrfWriteProfileData(h, nullptr, "v", "x", 1));
  EXPECT_FALSE(PrfWriteProfileData(h, nullptr, nullptr, nullptr, 0));
}

TEST_F(PrfApi, ChangesReachTheFileAtCloseOnly) {
  // Closing once puts the values from SetUp into the file, which gives the test an old state to
  // compare with.
  ASSERT_TRUE(PrfCloseProfile(h));
  h = PrfOpenProfile(0, file.c_str());
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_EQ(Get("A", "k2"), Bytes({1, 2, 3, 4}));

  Put("A", "k2", {9});
  // Reads the file directly while the handle is open. Index 0, 1 is A's k2, as applications and
  // keys stand in the order they were first written.
  EXPECT_EQ(StrictRead(ReadFile(file)).value().at(0).keys.at(1).value, Bytes({1, 2, 3, 4}));
  ASSERT_TRUE(PrfCloseProfile(h));
  h = NULLHANDLE;
  EXPECT_EQ(StrictRead(ReadFile(file)).value().at(0).keys.at(1).value, Bytes({9}));
}

TEST_F(PrfApi, AProfileWithoutChangesIsNotRewritten) {
  ASSERT_TRUE(PrfCloseProfile(h));
  // Taken after the close, because that close writes the file and may itself give it a new inode.
  ino_t before = Inode(file);
  h = PrfOpenProfile(0, file.c_str());
  Put("A", "k2", {1, 2, 3, 4});  // the value it has already
  ASSERT_TRUE(PrfCloseProfile(h));
  EXPECT_EQ(Inode(file), before);
  h = PrfOpenProfile(0, file.c_str());
  Put("A", "k2", {5});
  ASSERT_TRUE(PrfCloseProfile(h));
  h = NULLHANDLE;
  EXPECT_NE(Inode(file), before) << "a changed profile replaces the file";
}

TEST_F(PrfApi, UnknownAndClosedHandles) {
  HINI other = PrfOpenProfile(0, (home.Dir() / "other.ini").c_str());
  ASSERT_NE(other, NULLHANDLE);
  EXPECT_NE(other, h);
  ASSERT_TRUE(PrfCloseProfile(other));
  EXPECT_FALSE(PrfCloseProfile(other));
  // One handle that was valid until its close, and one number that was not handed out.
  for (HINI bad : {other, HINI(0x12345)}) {
    ULONG size = 4;
    Bytes buffer(4);
    EXPECT_FALSE(PrfQueryProfileData(bad, "A", "k2", buffer.data(), &size)) << bad;
    // A bad handle also sets the size to 0, so a caller who ignores the result finds no bytes to
    // use.
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(PrfQueryProfileSize(bad, "A", "k2", &size)) << bad;
    EXPECT_FALSE(PrfWriteProfileData(bad, "A", "k2", "x", 1)) << bad;
  }
  // NULLHANDLE is HINI_PROFILE, which reads the user profile and takes no
  // writes.
  EXPECT_FALSE(PrfWriteProfileData(NULLHANDLE, "A", "k2", "x", 1));
  EXPECT_FALSE(PrfCloseProfile(NULLHANDLE));
  EXPECT_FALSE(PrfCloseProfile(0x12345));
}

// The link and the file's own name lead to one profile in memory. A write through one handle is
// seen through the other before either is closed, and with separate copies the later close would
// overwrite the changes of the earlier.
TEST_F(PrfApi, TwoHandlesOnOneFileShareOneProfile) {
  fs::path link = home.Dir() / "link.ini";
  fs::create_symlink(file, link);
  HINI second = PrfOpenProfile(0, link.c_str());
  ASSERT_NE(second, NULLHANDLE);
  ASSERT_NE(second, h);
  ASSERT_TRUE(PrfWriteProfileData(second, "A", "k3", "z", 1));
  EXPECT_EQ(Get("A", "k3"), B("z"));

  ASSERT_TRUE(PrfCloseProfile(h));
  h = NULLHANDLE;
  // The first close must not take the shared profile away: the second handle still accepts a
  // write, and k3 and k4 both have to reach the file.
  ASSERT_TRUE(PrfWriteProfileData(second, "A", "k4", "w", 1));
  ASSERT_TRUE(PrfCloseProfile(second));

  // Written to the link's target; the link stays a link.
  EXPECT_TRUE(fs::is_symlink(link));
  Contents expected = {{"A", {{"k1", B(std::string("hello\0", 6))}, {"k2", {1, 2, 3, 4}}, {"k3", B("z")}, {"k4", B("w")}}},
                       {"B", {{"x", {}}}}};
  EXPECT_EQ(StrictRead(ReadFile(file)), expected);
}

// ---- where files are, and which are refused ------------------------------

TEST(PrfOpen, MissingFileIsCreatedWithItsDirectory) {
  TempHome home;
  fs::path file = home.Dir() / "new" / "deeper" / "x.ini";
  HINI h = PrfOpenProfile(0, file.c_str());
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_EQ(StrictRead(ReadFile(file)), Contents{}) << "an empty profile exists before the close";
  ULONG size = 99;
  EXPECT_TRUE(PrfQueryProfileSize(h, nullptr, nullptr, &size));
  // The application list of an empty profile is just its closing zero.
  EXPECT_EQ(size, 1u);
  EXPECT_TRUE(PrfCloseProfile(h));
}

TEST(PrfOpen, BareNamesLiveInZarvelHome) {
  // In the variables, no value means unset, "" means set but empty, and RELATIVE stands for a
  // relative path; anything else is a directory below the temporary one.
  struct EnvCase {
    const char *what;
    std::optional<std::string> zarvelHome, xdg, homeVar;  // relative to the temp dir
    std::string expectedDir;
  };
  const EnvCase cases[] = {
      {"ZARVEL_HOME", "zh", "xdg", "h", "zh"},
      {"empty ZARVEL_HOME falls back to XDG", "", "xdg", "h", "xdg/zarvel"},
      {"XDG_DATA_HOME", std::nullopt, "xdg", "h", "xdg/zarvel"},
      {"HOME", std::nullopt, std::nullopt, "h", "h/.local/share/zarvel"},
      {"relative XDG_DATA_HOME is ignored", std::nullopt, "RELATIVE", "h", "h/.local/share/zarvel"},
  };
  for (const EnvCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so a file left by an earlier one cannot pass for the result
    // of a later one.
    TempHome temp;
    auto set = [&](const char *var, const std::optional<std::string> &v) {
      if (!v) {
        unsetenv(var);
      } else if (*v == "RELATIVE") {
        setenv(var, "relative/dir", 1);
      } else {
        setenv(var, v->empty() ? "" : (temp.Dir() / *v).c_str(), 1);
      }
    };
    set("ZARVEL_HOME", c.zarvelHome);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.homeVar);
    HINI h = PrfOpenProfile(0, "ZARVEL.INI");
    ASSERT_NE(h, NULLHANDLE);
    ASSERT_TRUE(PrfWriteProfileData(h, "TVFS-Dirs", "max", "\0\0\0\0", 4));
    EXPECT_TRUE(PrfCloseProfile(h));
    fs::path expected = temp.Dir() / c.expectedDir / "ZARVEL.INI";
    EXPECT_EQ(StrictRead(ReadFile(expected)), (Contents{{"TVFS-Dirs", {{"max", Bytes(4, 0)}}}})) << expected;
  }
}

TEST(PrfOpen, RefusedNamesAndFiles) {
  TempHome home;
  fs::create_directories(home.Home());
  fs::path dir = home.Dir() / "a-directory";
  fs::create_directory(dir);
  fs::path plain = home.Dir() / "plain-file";
  WriteFile(plain, B("not a directory"));
  fs::path textIni = home.Dir() / "text.ini";
  const Bytes textContent = B("[section]\nkey=value\n");
  WriteFile(textIni, textContent);
  fs::path fifo = home.Dir() / "fifo.ini";
  // Opening a fifo for reading normally waits for a writer, so a missing check for regular files
  // would hang the test here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(PrfOpenProfile(0, nullptr), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(0, ""), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(0, "."), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(0, ".."), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(0, dir.c_str()), NULLHANDLE) << "unreadable as a file";
  // A plain file stands where a directory is needed, so the missing directories cannot be made.
  EXPECT_EQ(PrfOpenProfile(0, (plain / "x.ini").c_str()), NULLHANDLE) << "cannot be created";
  EXPECT_EQ(PrfOpenProfile(0, fifo.c_str()), NULLHANDLE) << "not a regular file";
  EXPECT_EQ(PrfOpenProfile(0, textIni.c_str()), NULLHANDLE) << "not a profile";
  EXPECT_EQ(ReadFile(textIni), textContent) << "a file that is not a profile is left alone";

  // Takes away all three places a bare name is looked up in. The checks above use full paths or
  // names that are refused anyway.
  unsetenv("ZARVEL_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(PrfOpenProfile(0, "ZARVEL.INI"), NULLHANDLE) << "no home to put a bare name in";
}

TEST(PrfOpen, DamagedFileOpensAsFarAsSoundAndIsRepairedByTheNextWrite) {
  TempHome home;
  fs::path file = home.Dir() / "damaged.ini";
  RawIni raw = BuildRaw({{"Good", {{"k", B("v")}}}, {"Bad", {{"k", B("v")}}}});
  // Only the first of the two length fields is changed. Since they no longer agree, the record of
  // "Bad" is dropped, while "Good" before it is still read.
  raw.Put16(raw.appAt[1] + RawIni::kAppNameLen, 2);  // the two lengths of "Bad" disagree
  WriteFile(file, raw.bytes);

  HINI h = PrfOpenProfile(0, file.c_str());
  ASSERT_NE(h, NULLHANDLE);
  Bytes apps(16);
  ULONG size = ULONG(apps.size());
  EXPECT_TRUE(PrfQueryProfileData(h, nullptr, nullptr, apps.data(), &size));
  EXPECT_EQ(Bytes(apps.begin(), apps.begin() + size), B(std::string("Good\0\0", 6)));
  ASSERT_TRUE(PrfCloseProfile(h));
  EXPECT_EQ(ReadFile(file), raw.bytes) << "reading alone does not rewrite a damaged file";

  // Now a real change is made, so the close writes the file anew from what was read. The result
  // passes the strict reader and "Bad" is gone from it for good.
  h = PrfOpenProfile(0, file.c_str());
  ASSERT_TRUE(PrfWriteProfileData(h, "Good", "k2", "w", 1));
  ASSERT_TRUE(PrfCloseProfile(h));
  EXPECT_EQ(StrictRead(ReadFile(file)), (Contents{{"Good", {{"k", B("v")}, {"k2", B("w")}}}}));
}

}  // namespace
