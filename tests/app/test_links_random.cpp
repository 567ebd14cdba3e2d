// Random roads of links with the whole program in the test process: drops,
// in-place edits of the three editable cells, dialog Oks, the shredder,
// media out and in, the drive unmounted and mounted on the Setup page, and
// restarts, chosen by a seeded generator. After every step, and again after
// a pass of the monitor, the TVFS drive holds exactly the links of the
// records that are made: the entries of each made record's source in the
// directory it was made in, at the position it was made at, and nothing
// else. The rows are the model's, a link entry belongs to every record that
// has been given a directory, and after a pass every such record whose
// medium is in its drive is made, or shows the answer the tool gives for
// its directory and options.
//
// A fixed seed runs ZARVEL_LINKS_STEPS steps (300 by default); a fresh seed
// runs a shorter sequence and is printed. ZARVEL_LINKS_SEED replays one.
#include <deque>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "links_fixture.h"
#include "tvfs/tvstate.h"

namespace {

using links_test::Links;

// A row as the model knows it.
struct MRow {
  std::string linkDir, dir, param, mediaName;
  ULONG serno = 0;
  bool registered = false;  // a link entry points at it
};

std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A TVFS directory as the tools resolve it, in small letters: components
// parted by "/", "" for the root.
std::string DirKey(const std::string &dir) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : dir + "\\") {
    if (c != '\\' && c != '/') {
      part += c;
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(Lower(part));
    }
    part.clear();
  }
  std::string key;
  for (const std::string &p : parts) key += (key.empty() ? "" : "/") + p;
  return key;
}

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> w;
  std::istringstream in(text);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// What TVLINK.EXE answers for a directory and an option string, the
// source being there: 87 for an option it does not know, 206 for a path
// too long, else 0.
ULONG LinkAnswer(const std::string &dir, const std::string &param) {
  for (const std::string &w : Words(param)) {
    if (w == "-r" || w == "-w" || w == "-rw" || w == "-c" || w == "-x" || w == "-t") continue;
    bool position = w.size() >= 3 && w.size() <= 7 && w.compare(0, 2, "-#") == 0 &&
                    w.find_first_not_of("0123456789", 2) == std::string::npos &&
                    std::stoul(w.substr(2)) <= 65535;
    if (!position) return 87;
  }
  if (dir.size() + 2 > 259) return 206;
  return 0;
}

class LinksRandom : public Links {
 protected:
  std::mt19937 rng;
  std::vector<MRow> rows;
  std::map<char, std::string> slot{{'E', "CD1"}, {'F', ""}};
  const std::map<std::string, ULONG> serial{{"CD1", 0x1234ABCD}, {"CD2", 0x5678EF01}, {"CD3", 0}};
  ULONG fixedSerial = 0;
  bool mounted = true;
  std::deque<std::string> history;
  std::map<std::string, int> steps;  // how often each kind of step ran

  void SetUp() override {
    Links::SetUp();
    world.MakeMedium("CD2", "5678EF01");
    fs::create_directories(world.home / "media" / "CD3" / "DATA");
    std::ofstream(world.home / "media" / "CD3.vol") << "label=CD3\nfs=CDFS\n";
    for (const char *m : {"CD1", "CD2", "CD3"}) {
      fs::create_directories(world.home / "media" / m / "DATA" / "SUB");
      std::ofstream(world.home / "media" / m / "DATA" / "SUB" / "deep.txt") << m;
    }
    fs::create_directories(world.home / "c" / "docs" / "old");
    std::ofstream(world.home / "c" / "docs" / "letter.txt") << "c";
  }

  void StartProgram() {
    program.Start();
    mounted = tvfsDrive['T' - 'A'].td.bmounted != FALSE;
    ASSERT_TRUE(WptStartDesktop());
    ShowPage();
  }
  // The drive page on top, as a person turns to it before acting on it.
  void ShowPage() {
    page = program.PageOf('T');
    cnr = page ? Program::Cnr(page) : NULLHANDLE;
    if (page) Program::TurnTo(Program::PageIds().back());
  }

  ULONG SerialOf(char letter) {
    if (letter == 'C') return fixedSerial;
    return slot[letter].empty() ? 0 : serial.at(slot[letter]);
  }

  // ---- the checks -------------------------------------------------------------

  // The drive holds exactly the made links: the tools' own record of the
  // links in T: is the made records' directories, sources and positions,
  // and the tree holds the entries of those sources, nothing else.
  void CheckMadeLinks(const std::string &when) {
    WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
    // Records that made the very same link share it: the tools keep it once.
    std::set<std::string> made;
    for (PCNRITEM r : page ? Program::Records(page) : std::vector<PCNRITEM>{}) {
      EXPECT_STREQ(r->szActive, r->bCreated ? "*" : " ") << r->szLinkDir;
      if (!r->bCreated) continue;
      EXPECT_EQ(r->ret, 0u) << r->szLinkDir;
      made.insert(DirKey(r->szMadeDir) + " " + Lower(r->szLinkDir) + " #" + std::to_string(r->ulMadePos));
    }
    std::multiset<std::string> recorded;
    std::set<std::string> expected;
    zarvel::tvfs::DriveState st;
    if (mounted) {
      EXPECT_TRUE(zarvel::tvfs::LoadState(world.home / "tvfs" / "T.state", st)) << when;
    }
    for (const auto &[rel, dir] : st.dirs)
      for (const zarvel::tvfs::Link &k : dir.links) {
        recorded.insert(Lower(rel) + " " + Lower(k.source) + " #" + std::to_string(k.position));
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(k.sourceHost, ec)) {
          if (k.FilesOnly() && e.is_directory()) continue;
          expected.insert((rel.empty() ? "" : Lower(rel) + "/") + Lower(e.path().filename().string()));
        }
      }
    EXPECT_EQ(recorded, std::multiset<std::string>(made.begin(), made.end())) << when << ": the links the tools keep in T: and the made records differ";
    std::set<std::string> actual;
    for (const std::string &l : TvfsLinks()) actual.insert(Lower(l));
    EXPECT_EQ(actual, expected) << when << ": the tree of T: and the links the tools keep differ";
    DosReleaseMutexSem(hmtx);
  }

  // The rows are the model's; after a pass every registered record whose
  // medium is in its drive is made or shows the tool's answer.
  void CheckRows(bool afterPass) {
    if (!page) return;
    std::vector<PCNRITEM> records = Program::Records(page);
    ASSERT_EQ(records.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
      const MRow &m = rows[i];
      PCNRITEM r = records[i];
      SCOPED_TRACE("row " + std::to_string(i) + ": " + m.linkDir + " in '" + m.dir + "' with '" + m.param + "'");
      EXPECT_EQ(r->szLinkDir, m.linkDir);
      EXPECT_EQ(r->szTVFSDir, m.dir);
      EXPECT_EQ(r->szParam, m.param);
      EXPECT_EQ(r->szMediaName, m.mediaName);
      EXPECT_EQ(LinkEntries(r), m.registered ? 1u : 0u);
      EXPECT_EQ(Row(static_cast<LONG>(i), 0), r->szActive);
      EXPECT_EQ(Row(static_cast<LONG>(i), 6), std::to_string(r->ret));
      if (!m.registered) {
        EXPECT_FALSE(r->bCreated) << "made without a link entry";
      }
      ULONG s = SerialOf(m.linkDir[0]);
      if (afterPass && m.registered && !m.dir.empty() && s != 0 && s == m.serno) {
        ULONG answer = LinkAnswer(m.dir, m.param);
        EXPECT_EQ(r->bCreated, ULONG(answer == 0 ? TRUE : FALSE));
        EXPECT_EQ(r->ret, answer);
      }
    }
  }

  // ---- the steps --------------------------------------------------------------

  template <class T>
  const T &Pick(const std::vector<T> &v) {
    return v[rng() % v.size()];
  }
  LONG AnyRow() { return static_cast<LONG>(rng() % rows.size()); }

  // What the program makes of a typed directory: taken from the root when
  // the backslash is missing and there is room for it.
  static std::string Rooted(const std::string &dir) {
    if (dir.empty() || dir[0] == '\\' || dir.size() + 2 > sizeof(CNRITEM::szTVFSDir)) return dir;
    return "\\" + dir;
  }

  std::string PickDir() {
    static const std::vector<std::string> dirs = {"\\cd", "\\CD", "cd", "\\a\\b", "\\My Dir", "\\", "\\a", ""};
    unsigned what = rng() % 20;
    if (what == 0) return std::string(300, 'd');  // cut to 259 by the cell
    if (what == 1) return "\\" + std::string(258, 'e');
    return Pick(dirs);
  }

  void Drop() {
    if (rows.size() >= 6) return;
    std::vector<std::pair<fs::path, std::string>> choices = {{world.home / "c" / "docs", "C:\\docs"}};
    for (char s : {'E', 'F'})
      if (!slot[s].empty()) {
        choices.push_back({world.home / "media" / slot[s] / "DATA", std::string(1, s) + ":\\DATA"});
        choices.push_back({world.home / "media" / slot[s] / "DATA" / "SUB", std::string(1, s) + ":\\DATA\\SUB"});
      }
    auto [host, linkDir] = Pick(choices);
    history.push_back("drop " + linkDir);
    // A removable medium without a serial: no record, and a message says why.
    bool refused = linkDir[0] != 'C' && SerialOf(linkDir[0]) == 0;
    bool told = false;
    if (refused) PmtOnNextModal([&told](HWND box) {
      told = true;
      PmtClick(WinWindowFromID(box, MBID_OK));
    });
    ASSERT_TRUE(DrgtDropFiles(cnr, 20, 20, {host.string()}, DRGT_NONE));
    PmtProcessMessages();
    if (refused) {
      EXPECT_TRUE(told) << "no message for a drop from a medium without a serial";
      return;
    }
    MRow m;
    m.linkDir = linkDir;
    m.serno = SerialOf(linkDir[0]);
    rows.push_back(m);
  }

  void EditDir() {
    LONG i = AnyRow();
    std::string text = PickDir();
    history.push_back("row " + std::to_string(i) + ": directory '" + text.substr(0, 20) + "'");
    EditCell(i, 1, text);
    MRow &m = rows[static_cast<size_t>(i)];
    m.dir = Rooted(text.substr(0, 259));
    if (!m.dir.empty()) m.registered = true;
  }

  void EditParams() {
    static const std::vector<std::string> params = {"",         "-r ",          "-x ",  "-#5 ", "-#9999 -w",
                                                    "-#0 -#3 ", "-rw -#99999 ", "-q ",  "-w -x -#2 "};
    LONG i = AnyRow();
    std::string text = Pick(params);
    history.push_back("row " + std::to_string(i) + ": params '" + text + "'");
    EditCell(i, 5, text);
    MRow &m = rows[static_cast<size_t>(i)];
    m.param = text;
    if (!m.dir.empty()) m.registered = true;
  }

  void EditName() {
    LONG i = AnyRow();
    history.push_back("row " + std::to_string(i) + ": medium name");
    EditCell(i, 3, "disc");
    rows[static_cast<size_t>(i)].mediaName = "disc";
  }

  // Ok in the dialog: a directory typed now and then, a check box or the
  // position changed now and then.
  void Dialog() {
    LONG i = AnyRow();
    MRow &m = rows[static_cast<size_t>(i)];
    bool typeDir = rng() % 2;
    std::string dir = typeDir ? PickDir().substr(0, 259) : m.dir;
    ULONG toggle = rng() % 3 ? 404 + rng() % 6 : 0;
    if (toggle == 406) toggle = 409;  // subtrees are not told apart by the links
    std::string position = rng() % 3 ? "" : std::to_string(Pick(std::vector<int>{0, 2, 9999}));
    history.push_back("row " + std::to_string(i) + ": dialog dir '" + dir.substr(0, 20) + "' check " +
                      std::to_string(toggle) + " position '" + position + "'");
    PCNRITEM r = Program::Records(page).at(static_cast<size_t>(i));
    std::string oldDir = r->szTVFSDir, oldParam = r->szParam;
    TVLINKPARAM oldTlp = r->tlp;
    DialogOk(i, [&](HWND dlg) {
      // The entry field shows the directory only when the list has it in
      // that very spelling: it is always typed.
      PmtType(WinWindowFromID(dlg, 402), dir.c_str());
      if (toggle) PmtToggleCheck(WinWindowFromID(dlg, toggle));
      if (!position.empty()) PmtType(WinWindowFromID(dlg, 410), position.c_str());
    });
    m.dir = Rooted(dir);
    m.param = r->szParam;
    bool dirChanged = m.dir != oldDir;
    bool paramsChanged = memcmp(&oldTlp, &r->tlp, sizeof oldTlp) != 0;
    if (!m.dir.empty() && (dirChanged || paramsChanged)) m.registered = true;
  }

  void Shredder() {
    LONG i = AnyRow();
    history.push_back("row " + std::to_string(i) + ": to the shredder");
    Shred(i);
    rows.erase(rows.begin() + i);
  }

  void Medium() {
    char s = rng() % 2 ? 'E' : 'F';
    if (!slot[s].empty()) {
      history.push_back(std::string("eject ") + s);
      world.Eject(s);
      slot[s] = "";
    } else {
      // A medium in one drive at a time: a dropped folder names its drive.
      std::vector<std::string> free;
      for (const char *m : {"CD1", "CD2", "CD3"})
        if (slot['E'] != m && slot['F'] != m) free.push_back(m);
      std::string m = Pick(free);
      history.push_back(std::string("insert ") + s + " " + m);
      world.Insert(s, m);
      slot[s] = m;
    }
  }

  void MountOrUnmount() {
    history.push_back(mounted ? "unmount T:" : "mount T:");
    program.Select('T');
    program.Press(mounted ? 204 : 203);
    mounted = !mounted;
    ASSERT_EQ(tvfsDrive['T' - 'A'].td.bmounted, ULONG(mounted ? TRUE : FALSE));
    ShowPage();
    ASSERT_EQ(page != NULLHANDLE, mounted);
    // Back from aside, every record with a directory is registered again.
    for (MRow &m : rows) m.registered = !m.dir.empty();
  }

  void Restart() {
    history.push_back("restart");
    WptStopDesktop();
    program.Close();
    StartProgram();
    for (MRow &m : rows) m.registered = !m.dir.empty();
  }

  void Step() {
    unsigned what = rng() % 100;
    if (mounted && (rows.empty() || what < 12)) {
      steps["drop"]++;
      Drop();
    } else if (mounted && what < 30) {
      steps["directory cell"]++;
      EditDir();
    } else if (mounted && what < 42) {
      steps["params cell"]++;
      EditParams();
    } else if (mounted && what < 45) {
      steps["medium name cell"]++;
      EditName();
    } else if (mounted && what < 58) {
      steps["dialog"]++;
      Dialog();
    } else if (mounted && what < 68) {
      steps["shredder"]++;
      Shredder();
    } else if (what < 88) {
      steps["medium"]++;
      Medium();
    } else if (what < 95) {
      steps["setup"]++;
      MountOrUnmount();
    } else {
      steps["restart"]++;
      Restart();
    }
  }

  void Run(unsigned seed, int count) {
    rng.seed(seed);
    std::string replay =
        "ZARVEL_LINKS_SEED=" + std::to_string(seed) + " ZARVEL_LINKS_STEPS=" + std::to_string(count);
    std::cout << "links: seed " << seed << ", " << count << " steps (replay: " << replay << ")" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    fixedSerial = GetSerialNumber(2);
    StartProgram();
    for (int step = 0; step < count && !HasFailure(); ++step) {
      Step();
      for (const std::string &run : world.TakeLog()) history.push_back("    " + run.substr(0, 120));
      while (history.size() > 40) history.pop_front();
      CheckMadeLinks("after the step");
      CheckRows(false);
      Pass();
      for (const std::string &run : world.TakeLog()) history.push_back("    pass: " + run.substr(0, 120));
      CheckMadeLinks("after a pass");
      CheckRows(true);
      if (HasFailure()) {
        std::ostringstream s;
        for (const std::string &h : history) s << "  " << h << "\n";
        s << "the rows now:\n";
        for (PCNRITEM r : page ? Program::Records(page) : std::vector<PCNRITEM>{})
          s << "  " << r->szLinkDir << " in '" << std::string(r->szTVFSDir).substr(0, 20) << "' with '"
            << r->szParam << "': " << (r->bCreated ? "made in '" + std::string(r->szMadeDir).substr(0, 20) + "'" : "not made")
            << ", error " << r->ret << "\n";
        ADD_FAILURE() << "step " << step << " of seed " << seed << " (replay: " << replay
                      << "); the last steps:\n"
                      << s.str();
      }
    }
    std::cout << "links: steps";
    for (const auto &[what, n] : steps) std::cout << ", " << what << ": " << n;
    std::cout << std::endl;
    WptStopDesktop();
  }
};

unsigned EnvNumber(const char *name, unsigned fallback) {
  const char *v = getenv(name);
  return v && *v ? static_cast<unsigned>(strtoul(v, nullptr, 10)) : fallback;
}

TEST_F(LinksRandom, FixedSeed) {
  Run(EnvNumber("ZARVEL_LINKS_SEED", 4711), static_cast<int>(EnvNumber("ZARVEL_LINKS_STEPS", 300)));
}

TEST_F(LinksRandom, FreshSeed) {
  Run(EnvNumber("ZARVEL_LINKS_SEED", std::random_device{}()),
      static_cast<int>(EnvNumber("ZARVEL_LINKS_STEPS", 100)));
}

}  // namespace
