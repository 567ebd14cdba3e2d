// DosFindFirst, DosFindNext and DosFindClose over a tree on a mapped drive.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <fstream>

#include "codepage_scope.h"
#include "dos/dos.h"
#include "home_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Searches D:\DATA, a host tree that mixes plain entries with hidden ones, links and names OS/2
// cannot use. A search starts with DosFindFirst on HDIR_CREATE, which yields a handle, goes on
// with DosFindNext until ERROR_NO_MORE_FILES, and ends with DosFindClose. Walk and Found wrap that
// sequence, one recursively and one for a single directory; the tests of fields, chaining and
// buffer sizes call the functions directly.
class DosFind : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    WriteMap("D: fixed " + (home / "d").string() + "\nE: removable sim\n");
    for (const char *dir : {"d/DATA/A/A1", "d/DATA/B", "d/DATA/.hidden", "d/DATA/a?b",
                            "d/DATA/\xE6\x97\xA5", "d/DATA/ctl\x01", "d/DATA/M\xC3\xBCller",
                            "elsewhere/INNER"})
      std::filesystem::create_directories(home / dir);
    WriteFile("d/DATA/file.txt", "12345");
    WriteFile("d/DATA/.hiddenfile", "x");
    WriteFile("d/DATA/B/NOEXT", "");
    std::filesystem::create_directory_symlink(home / "elsewhere", home / "d/DATA/LINKED");
    // The target is not created, so this link has no kind to report and is absent from the
    // expected lists.
    std::filesystem::create_symlink(home / "gone", home / "d/DATA/dangling");
  }

  // The directory walk of the directory dialog: directories only, one entry
  // a call, "." and ".." skipped, depth first.
  void Walk(const std::string &path, std::vector<std::string> &out) {
    // Each level of the recursion asks for its own handle, so a parent's search stays open while
    // its children are walked.
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    std::string fileSpec = path + "*.*";
    APIRET rc = DosFindFirst(fileSpec.c_str(), &h, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &buf,
                             sizeof buf, &count, FIL_STANDARD);
    while (rc == NO_ERROR) {
      std::string name = buf.achName;
      EXPECT_EQ(buf.cchName, name.size());
      EXPECT_TRUE(buf.attrFile & FILE_DIRECTORY) << name;
      // Entering "." or ".." would recurse without end.
      if (name != "." && name != "..") {
        // Dropping the two characters of "D:" turns "D:\" and "DATA" into "\DATA".
        out.push_back(path.substr(2) + name);
        Walk(path + name + "\\", out);
      }
      // The count is both the number wanted and the number returned, so it is set anew before each
      // call.
      count = 1;
      rc = DosFindNext(h, &buf, sizeof buf, &count);
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    // A search that found nothing leaves the handle at HDIR_CREATE, and there is nothing to close.
    if (h != HDIR_CREATE) {
      EXPECT_EQ(DosFindClose(h), NO_ERROR);
    }
  }

  // Names found with the given mask and pattern in D:\DATA.
  std::vector<std::string> Found(ULONG mask, const std::string &pattern = "*.*") {
    std::vector<std::string> names;
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    std::string fileSpec = "D:\\DATA\\" + pattern;
    APIRET rc = DosFindFirst(fileSpec.c_str(), &h, mask, &buf, sizeof buf, &count, FIL_STANDARD);
    while (rc == NO_ERROR) {
      names.push_back(buf.achName);
      count = 1;
      rc = DosFindNext(h, &buf, sizeof buf, &count);
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    // A name in the list means DosFindFirst succeeded and opened a handle.
    if (!names.empty()) DosFindClose(h);
    return names;
  }
};

// Folders a stick may hold, one of each kind of name: Cyrillic, Greek,
// CJK, a character of four bytes, one composed and one decomposed (NFD)
// Latin name. Each holds a file named after it.
struct WorldName {
  const char *host, *file;
};
constexpr WorldName kWorld[] = {
    {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", "foto"},                                  // Фото
    {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", "greek"},  // Ελληνικά
    {"\xE9\x9F\xB3\xE6\xA5\xBD", "ongaku"},                                          // 音楽
    {"\xF0\x90\x90\x80", "deseret"},                                                  // U+10400
    {"Caf\xC3\xA9", "cafe"},                                                          // Café, composed
    {"Nai\xCC\x88ve", "naive"},                                                       // Naïve, decomposed
};

class DosFindWorld : public DosFind {
 protected:
  void SetUp() override {
    DosFind::SetUp();
    for (const WorldName &n : kWorld) WriteFile(std::filesystem::path("d/DATA/WORLD") / n.host / n.file, "");
  }
};

}  // namespace

TEST_F(DosFind, WalkFindsDirectoriesOnlySkippingHiddenAndInvalidNames) {
  std::vector<std::string> found;
  // The mask Walk uses lacks FILE_HIDDEN, which is why ".hidden" is left out.
  Walk("D:\\", found);
  // Sorted without regard to case; a link to a directory is a directory;
  // "a?b", a name outside code page 850 and one with a control character
  // never appear; ".hidden" is hidden.
  EXPECT_EQ(found, (Names{"\\DATA", "\\DATA\\A", "\\DATA\\A\\A1", "\\DATA\\B", "\\DATA\\LINKED",
                          "\\DATA\\LINKED\\INNER", "\\DATA\\M\x81ller"}));
}

TEST_F(DosFind, AttributeMasks) {
  struct Case {
    ULONG mask;
    Names names;
  } cases[] = {
      {FILE_NORMAL, {"file.txt"}},
      {FILE_HIDDEN, {".hiddenfile", "file.txt"}},
      {FILE_DIRECTORY, {".", "..", "A", "B", "file.txt", "LINKED", "M\x81ller"}},
      {MUST_HAVE_DIRECTORY | FILE_DIRECTORY | FILE_HIDDEN,
       {".", "..", ".hidden", "A", "B", "LINKED", "M\x81ller"}},
      {MUST_HAVE_HIDDEN | FILE_HIDDEN | FILE_DIRECTORY, {".hidden", ".hiddenfile"}},
  };
  // Plain flags let further kinds in, while MUST_HAVE flags demand them. FILE_DIRECTORY alone thus
  // still lists file.txt, and with MUST_HAVE_DIRECTORY the file is gone. "." and ".." count as
  // directories but not as hidden.
  for (const Case &c : cases) EXPECT_EQ(Found(c.mask), c.names) << "mask " << std::hex << c.mask;
}

// The kind the directory reports decides many entries before their stat:
// each kind must still meet the mask as its stat would have it.
TEST_F(DosFind, EntriesOfEveryKindMeetTheMask) {
  WriteFile("d/DATA/B/RO", "ro");
  // Without the owner's write permission the file carries the read-only attribute.
  std::filesystem::permissions(home / "d/DATA/B/RO", std::filesystem::perms::owner_read);
  // A pipe is neither file nor directory on the host, yet it is listed like a normal file.
  ASSERT_EQ(mkfifo((home / "d/DATA/B/PIPE").c_str(), 0600), 0);
  // A directory entry says only "link" for these three; what they count as depends on the target:
  // a file, a directory, or nothing at all.
  std::filesystem::create_symlink("NOEXT", home / "d/DATA/B/TOFILE");
  std::filesystem::create_directory_symlink(home / "elsewhere", home / "d/DATA/B/TODIR");
  std::filesystem::create_symlink(home / "gone", home / "d/DATA/B/GONE");
  struct Case {
    ULONG mask;
    Names names;
  } cases[] = {
      {FILE_NORMAL, {"NOEXT", "PIPE", "RO", "TOFILE"}},
      {MUST_HAVE_READONLY | FILE_NORMAL, {"RO"}},
      {MUST_HAVE_READONLY | FILE_DIRECTORY, {"RO"}},
      {MUST_HAVE_DIRECTORY | FILE_DIRECTORY, {".", "..", "TODIR"}},
      {FILE_DIRECTORY, {".", "..", "NOEXT", "PIPE", "RO", "TODIR", "TOFILE"}},
  };
  // The pattern carries a directory, so the search runs in D:\DATA\B. No directory there is
  // read-only, so MUST_HAVE_READONLY with FILE_DIRECTORY still finds RO alone.
  for (const Case &c : cases) EXPECT_EQ(Found(c.mask, "B\\*"), c.names) << "mask " << std::hex << c.mask;
}

// A component's exact name wins even when it is no directory; only a name
// that does not exist exactly is matched without regard to letter case.
TEST_F(DosFind, ExactNamesBeforeLetterCase) {
  // The host now holds the file file.txt and the directory FILE.TXT side by side.
  std::filesystem::create_directories(home / "d/DATA/FILE.TXT/INNER");
  struct Case {
    const char *fileSpec;
    APIRET rc;
    const char *first;
  } cases[] = {
      {"D:\\DATA\\file.txt\\*", ERROR_PATH_NOT_FOUND, ""},
      {"D:\\DATA\\FILE.TXT\\I*", NO_ERROR, "INNER"},
      {"D:\\data\\File.Txt\\I*", NO_ERROR, "INNER"},
      {"d:\\Data\\b\\N*", NO_ERROR, "NOEXT"},
  };
  // "file.txt" matches the file exactly, so the path fails although FILE.TXT would lead on.
  // "File.Txt" matches neither exactly, and the search without regard to case has to settle on the
  // directory.
  for (const Case &c : cases) {
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    EXPECT_EQ(DosFindFirst(c.fileSpec, &h, FILE_DIRECTORY, &buf, sizeof buf, &count, FIL_STANDARD),
              c.rc)
        << c.fileSpec;
    if (c.rc == NO_ERROR) {
      EXPECT_STREQ(buf.achName, c.first) << c.fileSpec;
      DosFindClose(h);
    }
  }
}

TEST_F(DosFind, PatternsIgnoreLetterCase) {
  EXPECT_EQ(Found(FILE_DIRECTORY, "*.TXT"), Names{"file.txt"});
  EXPECT_EQ(Found(FILE_DIRECTORY, "FILE.TXT"), Names{"file.txt"});
  EXPECT_EQ(Found(FILE_DIRECTORY, "l*"), Names{"LINKED"});
  EXPECT_EQ(Found(FILE_DIRECTORY, "FIL?.t?t"), Names{"file.txt"});
  EXPECT_EQ(Found(FILE_DIRECTORY, "b.*"), Names{"B"});  // ".*" takes names without a dot
  // The pattern has Ü and the name ü, so case folding must cover code page 850 letters, not just
  // ASCII.
  EXPECT_EQ(Found(FILE_DIRECTORY, "m\x9A*"), Names{"M\x81ller"});
}

TEST_F(DosFind, EntryFields) {
  std::filesystem::permissions(home / "d/DATA/file.txt", std::filesystem::perms::owner_read);
  struct tm when {};
  when.tm_year = 2001 - 1900;
  when.tm_mon = 1;
  when.tm_mday = 3;
  when.tm_hour = 4;
  when.tm_min = 5;
  when.tm_sec = 6;
  // Lets mktime work out daylight saving itself, so the local hour stays 4.
  when.tm_isdst = -1;
  // The first time is the last access, the second the last write that is checked below.
  timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (home / "d/DATA/file.txt").c_str(), times, 0), 0);

  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  ASSERT_EQ(DosFindFirst("d:\\data\\FILE.TXT", &h, FILE_NORMAL, &buf, sizeof buf, &count,
                         FIL_STANDARD),
            NO_ERROR);
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(buf.achName, "file.txt");
  EXPECT_EQ(buf.cbFile, 5u);
  EXPECT_EQ(buf.attrFile, ULONG(FILE_READONLY));
  // Years count from 1980, so 2001 is 21. Seconds are kept in units of two, so 6 becomes 3, and
  // tm_mon 1 is February, month 2.
  EXPECT_EQ(buf.fdateLastWrite.year, 21);
  EXPECT_EQ(buf.fdateLastWrite.month, 2);
  EXPECT_EQ(buf.fdateLastWrite.day, 3);
  EXPECT_EQ(buf.ftimeLastWrite.hours, 4);
  EXPECT_EQ(buf.ftimeLastWrite.minutes, 5);
  EXPECT_EQ(buf.ftimeLastWrite.twosecs, 3);
  EXPECT_EQ(DosFindClose(h), NO_ERROR);
  // The first close ended the handle; a second one must be refused.
  EXPECT_EQ(DosFindClose(h), ERROR_INVALID_HANDLE);
}

TEST_F(DosFind, SeveralEntriesPerCallAreChained) {
  alignas(4) BYTE buf[4096];
  // Filled with a nonzero byte, so the zero offset that ends the chain must have been written by
  // the call.
  std::memset(buf, 0xEE, sizeof buf);
  HDIR h = HDIR_CREATE;
  ULONG count = 3;
  ASSERT_EQ(DosFindFirst("D:\\DATA\\*", &h, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, buf, sizeof buf,
                         &count, FIL_STANDARD),
            NO_ERROR);
  ASSERT_EQ(count, 3u);
  Names names;
  size_t at = 0;
  for (ULONG i = 0; i < count; ++i) {
    FILEFINDBUF3 *e = reinterpret_cast<FILEFINDBUF3 *>(buf + at);
    names.push_back(e->achName);
    EXPECT_EQ(at % 4, 0u);
    if (i + 1 < count) EXPECT_GT(e->oNextEntryOffset, 0u);
    else EXPECT_EQ(e->oNextEntryOffset, 0u);
    // Offsets are relative to the current entry, and the last one is 0.
    at += e->oNextEntryOffset;
  }
  EXPECT_EQ(names, (Names{".", "..", "A"}));
  // Asking for more than remain is no error: six directories match, three were returned, so the
  // count comes back as 3. Only the next call reports the end, with a count of 0.
  count = 10;
  ASSERT_EQ(DosFindNext(h, buf, sizeof buf, &count), NO_ERROR);
  EXPECT_EQ(count, 3u);  // B, LINKED, Müller
  count = 1;
  EXPECT_EQ(DosFindNext(h, buf, sizeof buf, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosFindClose(h), NO_ERROR);
}

TEST_F(DosFind, SmallBufferOverflowsWithoutWritingPastIt) {
  alignas(4) BYTE buf[64];
  std::memset(buf, 0xEE, sizeof buf);
  HDIR h = HDIR_CREATE;
  ULONG count = 1;
  // The fixed fields plus "file.txt" and its terminating zero, nine bytes. The buffer needs room
  // for the name found, not for the longest possible one.
  const ULONG need = offsetof(FILEFINDBUF3, achName) + sizeof("file.txt");
  EXPECT_EQ(DosFindFirst("D:\\DATA\\file.txt", &h, FILE_NORMAL, buf, need - 1, &count,
                         FIL_STANDARD),
            ERROR_BUFFER_OVERFLOW);
  // One byte short, the call must fail and leave alone everything from the end of the stated size
  // on.
  for (ULONG i = need - 1; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xEE) << i;
  count = 1;
  h = HDIR_CREATE;
  EXPECT_EQ(DosFindFirst("D:\\DATA\\file.txt", &h, FILE_NORMAL, buf, need, &count, FIL_STANDARD),
            NO_ERROR);
  // With the exact size it succeeds, and the bytes behind still hold the fill value.
  for (ULONG i = need; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xEE) << i;
  DosFindClose(h);
}

TEST_F(DosFind, ReturnCodes) {
  // The medium exists but is not in the drive yet, so E: is not ready in the table below.
  AddMedium("EMPTYCD");
  struct Case {
    const char *fileSpec;
    APIRET rc;
  } cases[] = {
      {"Q:\\*.*", ERROR_INVALID_DRIVE},       // no such drive
      {"1:\\*.*", ERROR_INVALID_DRIVE},       // not a letter
      {"E:\\*.*", ERROR_NOT_READY},           // no medium
      {"D:\\NOPE\\*.*", ERROR_PATH_NOT_FOUND},
      {"D:\\DATA\\file.txt\\*", ERROR_PATH_NOT_FOUND},
      {"D:\\DATA\\*.xyz", ERROR_NO_MORE_FILES},
      {"D:\\DATA\\a|b", ERROR_INVALID_NAME},
      {"D:", ERROR_FILE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    EXPECT_EQ(DosFindFirst(c.fileSpec, &h, FILE_DIRECTORY, &buf, sizeof buf, &count, FIL_STANDARD), c.rc)
        << c.fileSpec;
    EXPECT_EQ(h, HDIR_CREATE) << c.fileSpec;  // no handle is left open
  }
  // Now the drive is ready but its root is empty. A root has no "." or "..", so not even those are
  // found.
  Insert('E', "EMPTYCD");
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  EXPECT_EQ(DosFindFirst("E:\\*.*", &h, FILE_DIRECTORY, &buf, sizeof buf, &count, FIL_STANDARD),
            ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindFirst("D:\\*", &h, FILE_DIRECTORY, &buf, sizeof buf, &count, 2),
            ERROR_INVALID_LEVEL);
  // No search in this test returned this handle.
  EXPECT_EQ(DosFindNext(12345, &buf, sizeof buf, &count), ERROR_INVALID_HANDLE);
}

TEST_F(DosFind, DotDotNeverClimbsAboveTheRoot) {
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  // The first two ".." stay at the root; after DATA one goes back up and the next stays there
  // again, so the path comes down to D:\DATA\file*.
  ASSERT_EQ(DosFindFirst("D:\\..\\..\\DATA\\..\\..\\DATA\\file*", &h, FILE_NORMAL, &buf,
                         sizeof buf, &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_STREQ(buf.achName, "file.txt");
  DosFindClose(h);
  // The root lists no "." and "..".
  h = HDIR_CREATE;
  count = 1;
  ASSERT_EQ(DosFindFirst("D:\\..\\*", &h, FILE_DIRECTORY, &buf, sizeof buf, &count, FIL_STANDARD),
            NO_ERROR);
  // If the root listed ".", it would come first, as it does in D:\DATA.
  EXPECT_STREQ(buf.achName, "DATA");
  DosFindClose(h);
}

TEST_F(DosFindWorld, In1208EveryNameIsListedAndIn850OnlyThose850Holds) {
  const ULONG dirs = MUST_HAVE_DIRECTORY | FILE_DIRECTORY;
  {
    InCodepage in(1208);
    // As on the host, in the order of their keys: "café", "naïve", Greek,
    // Cyrillic, CJK, Deseret.
    EXPECT_EQ(Found(dirs, "WORLD\\*"), (Names{".", "..", kWorld[4].host, kWorld[5].host, kWorld[1].host,
                                               kWorld[0].host, kWorld[2].host, kWorld[3].host}));
  }
  InCodepage in(850);
  EXPECT_EQ(Found(dirs, "WORLD\\*"), (Names{".", "..", "Caf\x82"}));
}

// In 1208 a pattern matches without regard to case and normalization form,
// and '?' takes one character however many bytes it has.
TEST_F(DosFindWorld, In1208PatternsMatchCharacters) {
  InCodepage in(1208);
  struct Case {
    const char *pattern;
    Names names;
  } cases[] = {
      {"\xD0\xA4\xD0\xBE\xD1\x82?", {kWorld[0].host}},                     // Фот?
      {"*\xD0\xBE\xD1\x82\xD0\xBE", {kWorld[0].host}},                     // *ото
      {"\xD1\x84\xD0\x9E\xD0\xA2\xD0\x9E", {kWorld[0].host}},            // фОТО
      {"????", {kWorld[4].host, kWorld[0].host}},                              // Café, Фото
      {"??", {"..", kWorld[2].host}},                                          // 音楽
      {"?", {".", kWorld[3].host}},                                            // the four bytes
      {"\xF0\x90\x90\xA8", {kWorld[3].host}},                                 // its small letter
      {"\xCE\x95\xCE\x9B\xCE\x9B\xCE\x97\xCE\x9D\xCE\x99\xCE\x9A\xCE\x86", {kWorld[1].host}},  // ΕΛΛΗΝΙΚΆ
      {"CAFE\xCC\x81", {kWorld[4].host}},                                      // decomposed for composed
      {"na\xC3\xAFve", {kWorld[5].host}},                                      // composed for decomposed
      {"NA?VE", {kWorld[5].host}},                                             // ï is one character
      {"caf?*", {kWorld[4].host}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Found(MUST_HAVE_DIRECTORY | FILE_DIRECTORY, std::string("WORLD\\") + c.pattern), c.names) << c.pattern;
}

// In 1208 a path names a directory in another case or another
// normalization form than the host's.
TEST_F(DosFindWorld, In1208PathsFindTheirDirectoryInAnySpelling) {
  InCodepage in(1208);
  struct Case {
    const char *typed, *file;
  } cases[] = {
      {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", "foto"},  // exact
      {"\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE", "foto"},  // фото
      {"\xD0\xA4\xD0\x9E\xD0\xA2\xD0\x9E", "foto"},  // ФОТО
      {"\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", "greek"},  // ελληνικά
      {"\xF0\x90\x90\xA8", "deseret"},
      {"Cafe\xCC\x81", "cafe"},        // decomposed, the host's composed
      {"CAFE\xCC\x81", "cafe"},
      {"Na\xC3\xAFve", "naive"},       // composed, the host's decomposed
      {"NA\xC3\x8FVE", "naive"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Found(FILE_NORMAL, std::string("world\\") + c.typed + "\\*"), Names{c.file}) << c.typed;
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  EXPECT_EQ(DosFindFirst("D:\\DATA\\WORLD\\Cafe\\*", &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
            ERROR_PATH_NOT_FOUND)
      << "without its accent, another name";
}
