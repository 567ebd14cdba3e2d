// Files of the system directory: opening with the open actions, sharing
// between openers (in this process and in another), names that are refused,
// and the full name of a file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "codepage_scope.h"
#include "dos/dos.h"
#include "home_fixture.h"

namespace {

class DosOpenFile : public TempHome {
 protected:
  APIRET Open(PCSZ name, ULONG flags, ULONG mode, HFILE *hf = nullptr, ULONG *action = nullptr) {
    HFILE h = 0;
    ULONG a = 0;
    APIRET rc = DosOpen(name, &h, &a, 0, FILE_NORMAL, flags, mode, nullptr);
    if (hf) *hf = h;
    else if (rc == NO_ERROR) DosClose(h);
    if (action) *action = a;
    return rc;
  }
  std::string Content(const char *name) {
    std::ifstream in(home / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static constexpr ULONG kOpenOrCreate = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
  static constexpr ULONG kExclusive = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;
  static constexpr ULONG kShared = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;
};

}  // namespace

// Each open action on a missing and on an existing file: the result, the
// action reported, and what became of the contents.
TEST_F(DosOpenFile, OpenActions) {
  struct Case {
    ULONG flags;
    bool exists;
    APIRET rc;
    ULONG action;
    const char *after;  // the contents afterwards; null: no file
  } cases[] = {
      {kOpenOrCreate, false, NO_ERROR, FILE_CREATED, ""},
      {kOpenOrCreate, true, NO_ERROR, FILE_EXISTED, "old"},
      {OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, true, ERROR_OPEN_FAILED, 0, "old"},
      {OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, true, NO_ERROR, FILE_TRUNCATED, ""},
      {OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, false, ERROR_OPEN_FAILED, 0, nullptr},
      {OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, true, NO_ERROR, FILE_TRUNCATED, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << (c.exists ? " existing" : " missing"));
    std::filesystem::remove(home / "FILE.DAT");
    if (c.exists) WriteFile("FILE.DAT", "old");
    ULONG action = 0;
    EXPECT_EQ(Open("FILE.DAT", c.flags, kExclusive, nullptr, &action), c.rc);
    if (c.rc == NO_ERROR) {
      EXPECT_EQ(action, c.action);
    }
    EXPECT_EQ(std::filesystem::exists(home / "FILE.DAT"), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(Content("FILE.DAT"), c.after);
    }
  }
}

// Deny-read-write keeps every other opener out, and only while it is open;
// the other modes admit each other. A refused opener changes nothing, not
// even with "replace".
TEST_F(DosOpenFile, SharingBetweenOpeners) {
  WriteFile("LOCK.DAT", "kept");
  HFILE held = 0;
  ASSERT_EQ(Open("LOCK.DAT", kOpenOrCreate, kExclusive, &held), NO_ERROR);
  struct Case { ULONG flags, mode; } refused[] = {
      {kOpenOrCreate, kExclusive},
      {kOpenOrCreate, kShared},
      {OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE},
  };
  for (const Case &c : refused)
    EXPECT_EQ(Open("LOCK.DAT", c.flags, c.mode), ERROR_SHARING_VIOLATION) << c.flags << " " << c.mode;
  EXPECT_EQ(Content("LOCK.DAT"), "kept");

  // Another process meets the same refusal.
  pid_t child = fork();
  if (child == 0) _exit(static_cast<int>(Open("LOCK.DAT", kOpenOrCreate, kExclusive)));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == ERROR_SHARING_VIOLATION);

  EXPECT_EQ(DosClose(held), NO_ERROR);
  EXPECT_EQ(DosClose(held), ERROR_INVALID_HANDLE);
  HFILE a = 0, b = 0;
  ASSERT_EQ(Open("LOCK.DAT", kOpenOrCreate, kShared, &a), NO_ERROR);
  EXPECT_EQ(Open("LOCK.DAT", kOpenOrCreate, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, &b), NO_ERROR);
  EXPECT_EQ(Open("LOCK.DAT", kOpenOrCreate, kExclusive), ERROR_SHARING_VIOLATION);
  DosClose(a);
  DosClose(b);
  EXPECT_EQ(Open("LOCK.DAT", kOpenOrCreate, kExclusive), NO_ERROR);
}

// Only bare names of the system directory open; a link, a directory or a
// bad argument in the file's place is refused and nothing is made.
TEST_F(DosOpenFile, RefusedNamesAndArguments) {
  WriteFile("outside/TARGET", "target");
  std::filesystem::create_symlink(home / "outside/TARGET", home / "LINK.DAT");
  std::filesystem::create_directories(home / "DIR.DAT");
  struct Case {
    const char *name;
    ULONG flags, mode;
    APIRET rc;
  } cases[] = {
      {"C:\\FILE.DAT", kOpenOrCreate, kExclusive, ERROR_PATH_NOT_FOUND},
      {"SUB\\FILE.DAT", kOpenOrCreate, kExclusive, ERROR_PATH_NOT_FOUND},
      {"..", kOpenOrCreate, kExclusive, ERROR_PATH_NOT_FOUND},
      {"", kOpenOrCreate, kExclusive, ERROR_PATH_NOT_FOUND},
      {"BAD|NAME", kOpenOrCreate, kExclusive, ERROR_INVALID_NAME},
      {"LINK.DAT", OPEN_ACTION_REPLACE_IF_EXISTS, kExclusive, ERROR_ACCESS_DENIED},
      {"DIR.DAT", kOpenOrCreate, kExclusive, ERROR_ACCESS_DENIED},
      {"NEW.DAT", kOpenOrCreate, 0x0003 | OPEN_SHARE_DENYNONE, ERROR_INVALID_ACCESS},
      {"NEW.DAT", kOpenOrCreate, OPEN_ACCESS_READWRITE, ERROR_INVALID_PARAMETER},  // no share mode
      {"NEW.DAT", 0, kExclusive, ERROR_INVALID_PARAMETER},
      {"NEW.DAT", 0x0003, kExclusive, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) EXPECT_EQ(Open(c.name, c.flags, c.mode), c.rc) << c.name;
  EXPECT_EQ(Content("outside/TARGET"), "target");
  EXPECT_FALSE(std::filesystem::exists(home / "NEW.DAT"));
  HFILE h = 0;
  ULONG action = 0;
  EXPECT_EQ(DosOpen(nullptr, &h, &action, 0, 0, kOpenOrCreate, kExclusive, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosClose(0), ERROR_INVALID_HANDLE);
}

// The system directory is made by the first open that creates a file in it.
TEST_F(DosOpenFile, FirstOpenMakesTheSystemDirectory) {
  std::filesystem::path fresh = home / "a" / "b";
  testhome::ScopedEnv freshHome("ZARVEL_HOME", fresh.c_str());
  EXPECT_EQ(Open("FIRST.LCK", kOpenOrCreate, kExclusive), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_regular_file(fresh / "FIRST.LCK"));
}

TEST_F(DosOpenFile, FullNames) {
  struct Case {
    std::string name;
    APIRET rc;
    std::string full;
  } cases[] = {
      {"ZARVEL.LCK", NO_ERROR, (home / "ZARVEL.LCK").string()},
      {"e:\\DATA\\..\\x/Y", NO_ERROR, "E:\\x\\Y"},
      {"D:", NO_ERROR, "D:\\"},
      {"\\TOP", NO_ERROR, "C:\\TOP"},
      {"1:\\X", ERROR_INVALID_DRIVE, ""},
  };
  for (const Case &c : cases) {
    char buf[CCHMAXPATH] = "";
    EXPECT_EQ(DosQueryPathInfo(c.name.c_str(), FIL_QUERYFULLNAME, buf, sizeof buf), c.rc) << c.name;
    if (c.rc == NO_ERROR) {
      EXPECT_EQ(std::string(buf), c.full) << c.name;
    }
  }
  char small[4];
  EXPECT_EQ(DosQueryPathInfo("D:\\LONG", FIL_QUERYFULLNAME, small, sizeof small), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryPathInfo("D:\\X", 1, small, sizeof small), ERROR_INVALID_LEVEL);
}

// In 1208 a file of the system directory may have a name of any script: it
// is that name on the host, and its full name is its host path.
TEST_F(DosOpenFile, In1208NamesOfAnyScript) {
  InCodepage in(1208);
  for (const char *name :
       {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.INI", "\xE9\x9F\xB3\xE6\xA5\xBD", "\xF0\x90\x90\x80.DAT"}) {
    EXPECT_EQ(Open(name, kOpenOrCreate, kExclusive), NO_ERROR) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(home / name)) << name;
    char buf[CCHMAXPATH] = "";
    EXPECT_EQ(DosQueryPathInfo(name, FIL_QUERYFULLNAME, buf, sizeof buf), NO_ERROR) << name;
    EXPECT_EQ(std::string(buf), (home / name).string());
  }
  EXPECT_EQ(Open("\xD0\xA4\xFF", kOpenOrCreate, kExclusive), ERROR_INVALID_NAME);  // no UTF-8
}
