// The TVFS-Directory dialog driven as a person drives it: the list of the
// TVFS drive's directories, the selection of the link's directory, Create
// and Delete with their boxes, the link parameters and their option string,
// and the code the dialog answers with.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "fixture.h"
#include "pmtest.h"

namespace {

// Records every message box (caption and text) and answers it with OK,
// from Start until Stop.
class BoxRecorder {
 public:
  std::vector<std::string> seen;

  void Start() {
    done = false;
    Arm();
  }
  // One hook is still armed: a box of our own takes it.
  void Stop() {
    done = true;
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "drain", "drain", 0, MB_OK);
  }

 private:
  bool done = true;
  void Arm() {
    PmtOnNextModal([this](HWND box) {
      if (!done) {
        seen.push_back(PmtText(box) + "|" + PmtText(WinWindowFromID(box, 0xFFFE)));
        Arm();
      }
      PmtClick(WinWindowFromID(box, MBID_OK));
    });
  }
};

class TvDir : public ::testing::Test {
 protected:
  World world;
  ProgramState state;
  PCNRITEM rec = nullptr;

  void SetUp() override {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE);
    ASSERT_EQ(world.Tool("tvmount T:"), 0);
    rec = static_cast<PCNRITEM>(calloc(1, sizeof(CNRITEM)));
    FillInRecord(rec, "E:\\DATA", "", "", "", 'T', 0x1234);
  }
  void TearDown() override {
    free(rec);
    world.Tool("tvumount T: -f");
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    hab = NULLHANDLE;
    hmq = NULLHANDLE;
  }

  void MakeDirs(std::initializer_list<const char *> dirs) {
    for (const char *d : dirs) fs::create_directories(world.TvfsRoot('T') / d);
  }

  // Opens the dialog for rec, waits for its list, runs act inside it and
  // returns the dialog's code.
  ULONG Dialog(const std::function<void(HWND)> &act) {
    PmtOnNextModal([&](HWND dlg) {
      EXPECT_TRUE(PmtWaitUntil([&] { return Last(dlg) == "\\"; }));
      act(dlg);
    });
    return GetTVFSDir(rec);
  }

  static HWND Combo(HWND dlg) { return WinWindowFromID(dlg, 402); }
  static HWND List(HWND dlg) { return WinWindowFromID(Combo(dlg), CBID_LIST); }
  static std::string Last(HWND dlg) {
    LONG n = PmtItemCount(List(dlg));
    return n > 0 ? PmtItemText(List(dlg), n - 1) : "";
  }
  static std::vector<std::string> Items(HWND dlg) {
    std::vector<std::string> v;
    for (LONG i = 0; i < PmtItemCount(List(dlg)); i++) v.push_back(PmtItemText(List(dlg), i));
    return v;
  }
  static void Ok(HWND dlg) { PmtClick(WinWindowFromID(dlg, DID_OK)); }
  static void Cancel(HWND dlg) { PmtClick(WinWindowFromID(dlg, DID_CANCEL)); }
};

using Strings = std::vector<std::string>;

TEST_F(TvDir, ListHoldsTheDirectoriesDepthFirstThenTheRoot) {
  struct Case {
    const char *what;
    std::function<void(World &)> make;
    Strings list;
  } cases[] = {
      {"a drive without directories", [](World &) {}, {"\\"}},
      {"nested directories, each followed by its subtree",
       [](World &w) {
         for (const char *d : {"b/x/y", "a", "b/w", "C"}) fs::create_directories(w.TvfsRoot('T') / d);
       },
       {"\\a", "\\b", "\\b\\w", "\\b\\x", "\\b\\x\\y", "\\C", "\\"}},
      {"files and hidden directories are not listed",
       [](World &w) {
         fs::create_directories(w.TvfsRoot('T') / ".hidden" / "inner");
         std::ofstream(w.TvfsRoot('T') / "file.txt") << "x";
       },
       {"\\a", "\\b", "\\b\\w", "\\b\\x", "\\b\\x\\y", "\\C", "\\"}},
      {"a linked medium's directories are walked too",
       [](World &w) {
         w.MakeMedium("CD1", "1234");
         w.Insert('E', "CD1");
         ASSERT_EQ(w.Tool("tvlink 'T:\\cd' 'E:\\'"), 0);
       },
       {"\\a", "\\b", "\\b\\w", "\\b\\x", "\\b\\x\\y", "\\C", "\\cd", "\\cd\\DATA", "\\"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.make(world);
    Strings list;
    EXPECT_EQ(Dialog([&](HWND dlg) {
                list = Items(dlg);
                Cancel(dlg);
              }),
              0u);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(szPath, nullptr);
    EXPECT_EQ(cWalk, 0u);
  }
}

// The walk lists every path below 260 characters; a directory whose path
// has passed 255 is listed but not searched.
TEST_F(TvDir, DeepPathsStopTheWalkNotTheList) {
  std::string name(100, 'n');
  fs::path deep = world.TvfsRoot('T') / name / name / std::string(50, 'm') / "x" / "y";
  fs::create_directories(deep);
  Strings list;
  Dialog([&](HWND dlg) {
    list = Items(dlg);
    Cancel(dlg);
  });
  std::string p1 = "\\" + name, p2 = p1 + "\\" + name, p3 = p2 + "\\" + std::string(50, 'm');
  // "T:" + p3 + "\" is 256 characters long: p3 is listed, its "x" is not.
  ASSERT_EQ(p3.size() + 3, 256u);
  EXPECT_EQ(list, (Strings{p1, p2, p3, "\\"}));
}

TEST_F(TvDir, SelectionOfTheLinksDirectory) {
  MakeDirs({"CD", "CD/OLD", "DATA"});
  struct Case {
    const char *tvfsDir;
    LONG selected;
    const char *field;
    ULONG code;             // OK without typing
    const char *afterOk;    // the record's directory then
  } cases[] = {
      {"", LIT_NONE, "", 0, ""},
      {"\\CD\\OLD", 1, "\\CD\\OLD", 0, "\\CD\\OLD"},
      {"\\", 3, "\\", 0, "\\"},
      // Not listed (another letter case, a directory not on the drive, one
      // without its leading backslash): the field shows it, and OK without
      // a change keeps it.
      {"\\cd\\old", LIT_NONE, "\\cd\\old", 0, "\\cd\\old"},
      {"\\GONE", LIT_NONE, "\\GONE", 0, "\\GONE"},
      {"CD\\OLD", LIT_NONE, "CD\\OLD", 0, "CD\\OLD"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tvfsDir);
    strcpy(rec->szTVFSDir, c.tvfsDir);
    LONG selected = -9;
    std::string field;
    ULONG code = Dialog([&](HWND dlg) {
      selected = PmtSelection(List(dlg));
      field = PmtText(Combo(dlg));
      Ok(dlg);
    });
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(code, c.code);
    EXPECT_STREQ(rec->szTVFSDir, c.afterOk);
  }
}

TEST_F(TvDir, ChoosingOrTypingADirectory) {
  MakeDirs({"CD"});
  struct Case {
    const char *what;
    std::function<void(HWND)> act;
    const char *dir;
  } cases[] = {
      {"the root", [](HWND dlg) { PmtSelectItem(List(dlg), 1); }, "\\"},
      {"a listed directory", [](HWND dlg) { PmtSelectItem(List(dlg), 0); }, "\\CD"},
      {"typed, not checked against the list", [](HWND dlg) { PmtType(Combo(dlg), "\\NOWHERE"); }, "\\NOWHERE"},
      // Without its backslash a directory is the one of that name from the root.
      {"typed without backslash", [](HWND dlg) { PmtType(Combo(dlg), "music"); }, "\\music"},
      {"created, then chosen as listed",
       [](HWND dlg) {
         PmtType(WinWindowFromID(dlg, 413), "MUSIC");
         BoxRecorder boxes;
         boxes.Start();
         PmtClick(WinWindowFromID(dlg, 414));
         boxes.Stop();
         EXPECT_EQ(Last(dlg), "MUSIC");
         PmtSelectItem(List(dlg), PmtItemCount(List(dlg)) - 1);
       },
       "\\MUSIC"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rec->szTVFSDir[0] = 0;
    EXPECT_EQ(Dialog([&](HWND dlg) {
                c.act(dlg);
                Ok(dlg);
              }),
              2u);
    EXPECT_STREQ(rec->szTVFSDir, c.dir);
    EXPECT_STREQ(rec->szParam, "");
  }
  // 300 typed characters: the field takes 259.
  rec->szTVFSDir[0] = 0;
  Dialog([&](HWND dlg) {
    PmtType(Combo(dlg), std::string(300, 'z').c_str());
    Ok(dlg);
  });
  EXPECT_EQ(std::string(rec->szTVFSDir), std::string(259, 'z'));
}

TEST_F(TvDir, CancelChangesNothing) {
  strcpy(rec->szTVFSDir, "\\CD");
  rec->tlp.read = TRUE;
  strcpy(rec->szParam, "typed");
  CNRITEM before = *rec;
  EXPECT_EQ(Dialog([&](HWND dlg) {
              PmtType(Combo(dlg), "\\OTHER");
              PmtToggleCheck(WinWindowFromID(dlg, 405));
              Cancel(dlg);
            }),
            0u);
  EXPECT_EQ(memcmp(&before, rec, sizeof before), 0);
  EXPECT_EQ(szPath, nullptr);
}

// The parameters as the controls show them, and the option string and code
// that OK gives.
TEST_F(TvDir, ParametersAndTheirOptionString) {
  struct Case {
    const char *what;
    std::vector<ULONG> boxes;  // check boxes clicked
    const char *linkpos;       // typed into the spin button, or null
    const char *param;
    ULONG code;
  } cases[] = {
      {"nothing", {}, nullptr, "", 0},
      {"read and write", {404, 405}, nullptr, "-rw ", 3},
      {"read alone", {404}, nullptr, "-r ", 3},
      {"write, subtrees, position 12", {405, 406}, "12", "-w -c -#12", 3},
      {"all six, position 9999", {404, 405, 406, 407, 408, 409}, "9999", "-rw -c -x -t -#9999", 3},
      {"only directory: same string, yet changed", {409}, nullptr, "", 3},
      {"position 0 adds nothing", {407}, "0", "-x ", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    memset(&rec->tlp, 0, sizeof rec->tlp);
    strcpy(rec->szParam, "stale");
    EXPECT_EQ(Dialog([&](HWND dlg) {
                for (ULONG id : c.boxes) PmtToggleCheck(WinWindowFromID(dlg, id));
                if (c.linkpos) PmtType(WinWindowFromID(dlg, 410), c.linkpos);
                Ok(dlg);
              }),
              c.code);
    EXPECT_STREQ(rec->szParam, c.param);  // rebuilt on every OK
    EXPECT_EQ(strlen(rec->szParam), strlen(c.param));
  }
  // The record's parameters are shown, and OK without a touch keeps them.
  TVLINKPARAM tlp{TRUE, FALSE, TRUE, FALSE, TRUE, TRUE, 42};
  rec->tlp = tlp;
  ULONG checks[6] = {};
  LONG pos = -1;
  EXPECT_EQ(Dialog([&](HWND dlg) {
              for (ULONG i = 0; i < 6; i++) checks[i] = PmtCheckState(WinWindowFromID(dlg, 404 + i));
              WinSendDlgItemMsg(dlg, 410, SPBM_QUERYVALUE, MPFROMP(&pos), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
              Ok(dlg);
            }),
            0u);
  EXPECT_EQ(std::vector<ULONG>(checks, checks + 6), (std::vector<ULONG>{1, 0, 1, 0, 1, 1}));
  EXPECT_EQ(pos, 42);
  EXPECT_STREQ(rec->szParam, "-r -c -t -#42");
  EXPECT_EQ(memcmp(&rec->tlp, &tlp, sizeof tlp), 0);
}

TEST_F(TvDir, DirectoryAndParametersTogetherGiveOne) {
  MakeDirs({"CD"});
  EXPECT_EQ(Dialog([&](HWND dlg) {
              PmtSelectItem(List(dlg), 0);
              PmtToggleCheck(WinWindowFromID(dlg, 404));
              Ok(dlg);
            }),
            1u);
  EXPECT_STREQ(rec->szTVFSDir, "\\CD");
  EXPECT_STREQ(rec->szParam, "-r ");
}

// Create and Delete: the boxes in their order, what happens on the drive
// and in the list, and that the record stays as it was.
TEST_F(TvDir, CreateAndDelete) {
  MakeDirs({"KEEP", "FULL/INNER"});
  const std::string err = "Error!|Please do not enter any drive name!";
  struct Case {
    const char *what;
    const char *typed;
    ULONG button;
    Strings boxes;
    Strings list;  // afterwards
    bool exists;   // T:\NEW afterwards
  } cases[] = {
      {"create NEW", "NEW", 414, {"Test1|NEW", "Test2|T:\\NEW"}, {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\", "NEW"}, true},
      {"create it again", "\\NEW", 414, {"Test1|\\NEW", "Test2|T:\\NEW", "DosError|Access denied"},
       {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\NEW", "\\"}, true},
      {"delete NEW while the list shows \\NEW", "NEW", 415, {"Test1|NEW", "Test2|T:\\NEW"},
       {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\NEW", "\\"}, false},
      {"create \\NEW", "\\NEW", 414, {"Test1|\\NEW", "Test2|T:\\NEW"},
       {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\", "\\NEW"}, true},
      {"delete \\NEW", "\\NEW", 415, {"Test1|\\NEW", "Test2|T:\\NEW"}, {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\"}, false},
      {"a drive name", "E:\\NEW", 414, {"Test1|E:\\NEW", err}, {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\"}, false},
      {"a drive name on delete", "T:\\KEEP", 415, {"Test1|T:\\KEEP", err}, {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\"}, false},
      {"create with nothing typed", "", 414, {"Test1|", "Test2|T:\\", "DosError|Access denied"},
       {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\"}, false},
      {"delete with nothing typed", "", 415, {"Test1|", "Test2|T:\\", "DosError|Current Directory"},
       {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\"}, false},
      {"delete a directory that is not empty", "\\FULL", 415, {"Test1|\\FULL", "Test2|T:\\FULL", "DosError|Access denied"},
       {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\"}, false},
      {"delete one that does not exist", "GONE", 415, {"Test1|GONE", "Test2|T:\\GONE", "DosError|Path not found"},
       {"\\FULL", "\\FULL\\INNER", "\\KEEP", "\\"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CNRITEM before = *rec;
    BoxRecorder boxes;
    Strings list;
    EXPECT_EQ(Dialog([&](HWND dlg) {
                PmtType(WinWindowFromID(dlg, 413), c.typed);
                boxes.Start();
                PmtClick(WinWindowFromID(dlg, c.button));
                boxes.Stop();
                list = Items(dlg);
                Cancel(dlg);
              }),
              0u);
    EXPECT_EQ(boxes.seen, c.boxes);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(fs::is_directory(world.TvfsRoot('T') / "NEW"), c.exists);
    EXPECT_TRUE(fs::is_directory(world.TvfsRoot('T') / "FULL" / "INNER"));
    EXPECT_EQ(memcmp(&before, rec, sizeof before), 0);
  }
}

// Create takes a name as OS/2 takes it: blanks only and a name of dots are
// refused with the box of the return code (123 has no text), trailing dots
// and blanks are dropped from the directory made.
TEST_F(TvDir, CreateTakesNamesAsOs2Does) {
  struct Case {
    const char *typed;
    Strings boxes;
    const char *made;  // below T:, or null
  } cases[] = {
      {" ", {"Test1| ", "Test2|T:\\ ", "DosError|"}, nullptr},
      {"\\...", {"Test1|\\...", "Test2|T:\\...", "DosError|"}, nullptr},
      {"trail. ", {"Test1|trail. ", "Test2|T:\\trail. "}, "trail"},
  };
  auto entries = [&] {
    Strings v;
    for (const auto &e : fs::directory_iterator(world.TvfsRoot('T'))) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  };
  const Strings before = entries();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    BoxRecorder boxes;
    Dialog([&](HWND dlg) {
      PmtType(WinWindowFromID(dlg, 413), c.typed);
      boxes.Start();
      PmtClick(WinWindowFromID(dlg, 414));
      boxes.Stop();
      Cancel(dlg);
    });
    EXPECT_EQ(boxes.seen, c.boxes);
    Strings expected = before;
    if (c.made) expected.push_back(c.made);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    if (c.made) fs::remove(world.TvfsRoot('T') / c.made);
  }
}

// Create and Delete never reach through a link into a medium.
TEST_F(TvDir, CreateAndDeleteLeaveLinkedMediaAlone) {
  world.MakeMedium("CD1", "1234");
  world.Insert('E', "CD1");
  fs::create_directories(world.home / "media" / "CD1" / "DATA" / "EMPTY");
  ASSERT_EQ(world.Tool("tvlink 'T:\\cd' 'E:\\'"), 0);
  for (auto [typed, button] : {std::pair{"\\cd\\DATA\\EMPTY", 415u}, std::pair{"\\cd\\DATA\\NEW", 414u}}) {
    SCOPED_TRACE(typed);
    BoxRecorder boxes;
    Dialog([&](HWND dlg) {
      PmtType(WinWindowFromID(dlg, 413), typed);
      boxes.Start();
      PmtClick(WinWindowFromID(dlg, button));
      boxes.Stop();
      Cancel(dlg);
    });
    ASSERT_EQ(boxes.seen.size(), 3u);
    EXPECT_EQ(boxes.seen[2].rfind("DosError|", 0), 0u) << boxes.seen[2];
  }
  EXPECT_TRUE(fs::is_directory(world.home / "media" / "CD1" / "DATA" / "EMPTY"));
  EXPECT_FALSE(fs::exists(world.home / "media" / "CD1" / "DATA" / "NEW"));
}

// A drive with many directories: the dialog answers while its list fills.
// Another thread finds it half filled and cancels it.
TEST_F(TvDir, TheDialogAnswersWhileALargeListFills) {
  // Big enough that no machine walks it within the first slice of the walk.
  constexpr int kOuter = 150, kInner = 100;
  for (int i = 0; i < kOuter; i++)
    for (int j = 0; j < kInner; j++)
      fs::create_directories(world.TvfsRoot('T') / ("D" + std::to_string(i)) / ("S" + std::to_string(j)));
  std::atomic<LONG> countAtCancel{-1};
  std::thread canceller([&] {
    HAB habT = WinInitialize(0);
    HMQ hmqT = WinCreateMsgQueue(habT, 0);
    // Once the dialog shows a first entry, it is asked for its count and
    // cancelled; both are answered between two steps of the walk.
    HWND dlg = NULLHANDLE;
    LONG count = 0;
    for (int i = 0; i < 6000 && count == 0; i++) {
      if (!dlg) dlg = WinWindowFromID(HWND_DESKTOP, 400);
      if (dlg) count = static_cast<LONG>(LONGFROMMR(WinSendDlgItemMsg(dlg, 402, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
      if (count == 0) DosSleep(5);
    }
    countAtCancel = count;
    if (dlg) WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    WinDestroyMsgQueue(hmqT);
    WinTerminate(habT);
  });
  EXPECT_EQ(GetTVFSDir(rec), 0u);
  canceller.join();
  EXPECT_GT(countAtCancel.load(), 0);
  EXPECT_LT(countAtCancel.load(), kOuter + kOuter * kInner + 1);
  EXPECT_EQ(szPath, nullptr);
  EXPECT_EQ(cWalk, 0u);
}

}  // namespace
