// Random sequences through the whole chain: the TVFS commands, the slots
// of simulated drives, link records registered with the program and the
// monitor's ticks. After every step the drives are compared with a small
// model (chain_model.h): the union in every TVFS directory, the directories
// the tools made, the tools' own record of what they made, the records'
// state, the exit codes; the media and everything outside tvfs/ stay byte
// for byte as they were.
//
// A fixed seed runs 2,000 steps; a fresh seed runs a shorter sequence and is
// printed. ZARVEL_CHAIN_SEED and ZARVEL_CHAIN_STEPS replay a sequence.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <sstream>

#include "chain_model.h"
#include "fixture.h"
#include "home_fixture.h"
#include "pages.h"
#include "tvfs/tvstate.h"

namespace {

const uint32_t kSerial1 = 0x1111AAAA, kSerial2 = 0x2222BBBB;

class ChainRandom : public ::testing::Test {
 protected:
  World world;
  ProgramState state;
  chain::Model model;
  std::mt19937 rng;
  std::deque<std::string> history;  // the last steps, for the failure message
  uint64_t outsideHash = 0;
  std::map<std::string, int> outcomes;  // "tool code" -> how often, shown at the end

  void SetUp() override {
    const fs::path &home = world.home;
    world.WriteDriveMap("D: fixed " + (home / "d").string() + "\nE: removable sim\nF: removable sim\n");
    // The monitor starts the tools through PATH: the real ones, not the
    // logging wrappers.
    const char *build = getenv("ZARVEL_BUILD_DIR");
    setenv("PATH", ((fs::path(build ? build : ".") / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    Write("media/M1.vol", "serial=1111AAAA\nlabel=M1\n");
    Write("media/M2.vol", "serial=2222BBBB\nlabel=M2\n");
    Write("media/M3.vol", "label=M3\n");  // a medium without serial
    for (const char *m : {"M1", "M2", "M3"}) {
      Write(std::string("media/") + m + "/DATA/common", m);
      Write(std::string("media/") + m + "/DATA/only" + m, m);
      Write(std::string("media/") + m + "/TOP", m);
    }
    Write("media/M1/DATA/SUB/deep", "1");
    Write("media/M1/DATA/SUB/M\xC3\x9CLLER", "1");
    Write("media/M2/DATA/Common", "2");  // the same name as "common" for OS/2
    Write("media/M2/DATA/SUB/M\xC3\xBCller", "2");
    Write("media/M2/DATA/SUB/bad|name", "2");  // never enters OS/2
    Write("media/M2/B/inB", "2");              // a link named B in a root
    fs::create_directories(home / "media/M3/DATA/SUB");
    Write("d/X/common", "d");
    Write("d/X/with blank", "d");
    Write("d/X/SUB/deep", "d");
    fs::create_directories(home / "slots");

    model.home = home;
    model.mediumSerial = {{"M1", kSerial1}, {"M2", kSerial2}, {"M3", 0}};
    model.fixedSerial = GetSerialNumber(3);
    model.tv['T'];
    model.tv['U'];
    AddTestPage('T');
    AddTestPage('U');
    InitDriveTables();
    model.StartMonitor();
    outsideHash = OutsideHash();
  }

  void TearDown() override {
    for (chain::MRecord &r : model.records)
      if (r.pcnr) {
        ReleaseLinkEntries(static_cast<PCNRITEM>(r.pcnr));
        free(r.pcnr);
      }
  }

  void Write(const std::string &rel, const std::string &text) {
    fs::path p = world.home / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  // FNV-1a over every path, type, content and link target below `dir`,
  // tvfs/ and slots/ left out.
  uint64_t OutsideHash() {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const std::string &s) {
      for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
      h = (h ^ 0xFF) * 1099511628211ull;
    };
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(world.home, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::string rel = it->path().lexically_relative(world.home).string();
      if (rel == "tvfs" || rel == "slots") {
        it.disable_recursion_pending();
        continue;
      }
      std::string line = rel;
      if (it->is_symlink(ec)) {
        line += " -> " + fs::read_symlink(it->path(), ec).string();
      } else if (it->is_regular_file(ec)) {
        std::ifstream in(it->path(), std::ios::binary);
        line += " = " + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      } else {
        line += " /";
      }
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string &l : lines) mix(l);
    return h;
  }

  static std::string Describe(const std::map<std::string, std::string> &tree) {
    std::string out;
    for (const auto &[path, what] : tree) out += "  " + path + " " + what + "\n";
    return out;
  }

  // ---- the checks after every step ----------------------------------------

  void CheckDrive(char l) {
    fs::path root = model.TvfsRoot(l);
    fs::path stateFile = world.home / "tvfs" / (std::string(1, l) + ".state");
    const chain::MDrive &md = model.tv.at(l);
    if (!md.mounted) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(root))) << l << ": left behind by an unmount";
      EXPECT_FALSE(fs::exists(fs::symlink_status(stateFile))) << l;
      return;
    }
    std::map<std::string, std::string> actual;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::string rel = it->path().lexically_relative(root).string();
      if (it->is_symlink(ec))
        actual[rel] = "L " + fs::read_symlink(it->path(), ec).lexically_normal().string();
      else
        actual[rel] = it->is_directory(ec) ? "D" : "F";
    }
    std::map<std::string, std::string> expected = model.Tree(l);
    EXPECT_EQ(actual, expected) << l << ": the drive holds\n"
                                << Describe(actual) << "the model says\n"
                                << Describe(expected);

    // The tools' own record: every link they made, and only those, each
    // pointing into the source of a link recorded in its directory.
    zarvel::tvfs::DriveState st;
    ASSERT_TRUE(zarvel::tvfs::LoadState(stateFile, st)) << l << ": state unreadable";
    std::map<std::string, std::string> recorded;
    for (const auto &[rel, dir] : st.dirs) {
      for (const zarvel::tvfs::MadeLink &m : dir.madeLinks) {
        std::string path = chain::Join(rel, m.name);
        recorded[path] = "L " + fs::path(m.target).lexically_normal().string();
        bool fromSource = false;
        for (const zarvel::tvfs::Link &k : dir.links)
          fromSource |= fs::path(k.sourceHost).lexically_normal() ==
                        fs::path(m.target).lexically_normal().parent_path();
        EXPECT_TRUE(fromSource) << l << ": " << path << " -> " << m.target
                                << " is not from a link recorded in its directory";
      }
      auto md_it = md.dirs.find(rel);
      bool modelMade = md_it != md.dirs.end() && md_it->second.made;
      EXPECT_EQ(dir.made, modelMade) << l << ": made flag of '" << rel << "'";
      size_t modelLinks = md_it == md.dirs.end() ? 0 : md_it->second.links.size();
      EXPECT_EQ(dir.links.size(), modelLinks) << l << ": links recorded in '" << rel << "'";
    }
    std::map<std::string, std::string> links;
    for (const auto &[path, what] : actual)
      if (what[0] == 'L') links[path] = what;
    EXPECT_EQ(recorded, links) << l << ": the state and the drive disagree";
  }

  void CheckAll() {
    for (char l : {'T', 'U'}) CheckDrive(l);
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(world.home / "tvfs", ec)) {
      std::string name = e.path().filename().string();
      bool known = name == ".lock" || name == "T" || name == "U" || name == "T.state" || name == "U.state";
      // The journals of a drive's directories live as long as the drive.
      if (name == "T.dirs" || name == "U.dirs") known = model.tv.at(name[0]).mounted;
      EXPECT_TRUE(known) << "tvfs/" << name << " left behind";
    }
    for (char s : {'E', 'F'}) {
      std::ifstream in(world.home / "slots" / std::string(1, s));
      std::string name;
      std::getline(in, name);
      EXPECT_EQ(name, model.slot[s]) << "slot " << s;
    }
    EXPECT_EQ(OutsideHash(), outsideHash) << "something outside tvfs/ changed";
    for (const chain::MRecord &m : model.records) {
      if (!m.pcnr) continue;
      PCNRITEM r = static_cast<PCNRITEM>(m.pcnr);
      EXPECT_EQ(r->bCreated, ULONG(m.created ? TRUE : FALSE)) << r->szTVFSDir << " " << r->szLinkDir;
      EXPECT_STREQ(r->szActive, m.created ? "*" : " ") << r->szTVFSDir << " " << r->szLinkDir;
      EXPECT_EQ(r->ret, m.ret) << r->szTVFSDir << " " << r->szLinkDir;
    }
  }

  // ---- the steps -----------------------------------------------------------

  template <class T>
  const T &Pick(const std::vector<T> &v) {
    return v[rng() % v.size()];
  }

  void Command(const std::vector<std::string> &words, int expected) {
    ToolResult r = RunTool(words);
    std::string text;
    for (const std::string &w : words) text += "[" + w + "] ";
    history.push_back(text + "-> " + std::to_string(r.code));
    outcomes[words[0] + " " + std::to_string(r.code)]++;
    EXPECT_EQ(r.code, expected) << text << r.err;
  }

  void Step(int step) {
    static const std::vector<char> tvDrives = {'T', 'U'};
    static const std::vector<std::string> dirs = {"\\",     "\\a",    "\\b",     "\\A",    "\\a\\c",
                                                  "\\my d", "\\B\\x", "\\DATA\\y", "\\b\\SUB"};
    static const std::vector<std::string> sources = {"E:\\DATA", "E:\\DATA\\SUB", "F:\\DATA", "F:\\",
                                                     "D:\\X",    "E:\\NONE",      "e:\\data", "T:\\a",
                                                     "U:\\"};
    static const std::vector<std::string> media = {"M1", "M2", "M3"};

    unsigned what = step < 2 ? 0 : rng() % 100;
    char l = step < 2 ? tvDrives[step] : Pick(tvDrives);
    std::string target = std::string(1, l) + ":" + Pick(dirs);
    if (what < 6) {
      Command({"tvmount", std::string(1, l) + ":"}, model.Mount(l));
    } else if (what < 9) {
      Command({"tvumount", std::string(1, l) + ":", "-f"}, model.Unmount(l));
    } else if (what < 39) {
      std::vector<std::string> words = {"tvlink"};
      std::string options;
      for (const char *o : {"-x", "-t", "-r"})
        if (rng() % 3 == 0) {
          words.push_back(o);
          options += o[1];
        }
      unsigned position = 0;
      if (rng() % 2) {
        position = rng() % 3;
        words.push_back("-#" + std::to_string(position));
      }
      std::string source = Pick(sources);
      words.push_back(target);
      words.push_back(source);
      Command(words, model.Link(options, position, l, target.substr(2), source));
    } else if (what < 46) {
      Command({"tvulink", "-d", target, "*"}, model.Unlink(l, target.substr(2), "", std::nullopt, true));
    } else if (what < 56) {
      std::vector<std::string> words = {"tvulink"};
      bool removeDir = rng() % 2;
      if (removeDir) words.push_back("-d");
      std::string source = Pick(sources);
      words.push_back(target);
      words.push_back(source);
      std::optional<unsigned> position;
      if (rng() % 2) {
        position = rng() % 3;
        words.push_back("-#" + std::to_string(*position));
      }
      Command(words, model.Unlink(l, target.substr(2), source, position, removeDir));
    } else if (what < 64) {
      char s = rng() % 2 ? 'E' : 'F';
      std::string m = Pick(media);
      Command({"mediactl", "insert", std::string(1, s) + ":", m}, 0);
      model.slot[s] = m;
    } else if (what < 69) {
      char s = rng() % 2 ? 'E' : 'F';
      Command({"mediactl", "eject", std::string(1, s) + ":"}, 0);
      model.slot[s] = "";
    } else if (what < 77) {
      Register(l);
    } else if (what < 81) {
      Discard();
    } else {
      history.push_back("tick");
      bool repaint = model.Tick(true);
      int before = g_repaints;
      MonitorTick(TRUE);
      EXPECT_EQ(g_repaints - before, repaint ? 2 : 0) << "repaints of a tick (two pages)";
      outcomes[repaint ? "tick with changes" : "quiet tick"]++;
    }
  }

  // A link record as a drop and an edit leave it: the medium's serial as its
  // drive reports it now, or now and then the serial of another medium.
  void Register(char l) {
    static const std::vector<std::string> recordDirs = {"\\", "\\a", "\\my d", "\\A\\C", "\\b"};
    static const std::vector<std::string> recordSources = {"E:\\DATA", "F:\\DATA", "E:\\DATA\\SUB",
                                                           "F:\\",     "D:\\X",    "T:\\a"};
    static const std::vector<std::string> params = {"", "-r ", "-x ", "-#1 ", "-#2 -x ", "-t ", "-w -#1 "};
    chain::MRecord m;
    m.drive = l;
    m.linkDir = Pick(recordSources);
    m.ldrive = m.linkDir[0];
    m.param = Pick(params);
    std::string dir = Pick(recordDirs);
    m.dir = dir;
    for (char &c : m.dir) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ULONG serno = GetSerialNumber(static_cast<ULONG>(m.ldrive - 'A'));
    m.serno = model.Serial(m.ldrive);
    if ((m.ldrive == 'E' || m.ldrive == 'F') && rng() % 4 == 0) {
      bool one = rng() % 2;
      serno = one ? kSerial1 : kSerial2;
      m.serno = serno;
    }
    // For a TVFS drive the model only knows that the serial is new at each
    // mount: the two must agree on whether there is one.
    EXPECT_EQ(serno != 0, m.serno != 0) << m.linkDir;
    m.pcnr = NewLink(static_cast<ULONG>(l), dir.c_str(), m.linkDir.c_str(), serno, m.param.c_str());
    model.Register(m);
    history.push_back("register " + std::string(1, l) + ":" + dir + " " + m.linkDir + " '" + m.param + "'");
  }

  // The shredder: the record's registry entries go, the record is freed;
  // what it linked stays in the drive until its directory is unlinked.
  void Discard() {
    if (model.linkEntries.empty()) return;
    size_t i = model.linkEntries[rng() % model.linkEntries.size()];
    chain::MRecord &m = model.records[i];
    ReleaseLinkEntries(static_cast<PCNRITEM>(m.pcnr));
    free(m.pcnr);
    history.push_back("discard " + std::string(1, m.drive) + ":" + m.dir + " " + m.linkDir);
    model.Discard(i);
  }

  void Run(unsigned seed, int steps) {
    rng.seed(seed);
    std::string replay = "ZARVEL_CHAIN_SEED=" + std::to_string(seed) +
                         " ZARVEL_CHAIN_STEPS=" + std::to_string(steps);
    std::cout << "chain: seed " << seed << ", " << steps << " steps (replay: " << replay << ")"
              << std::endl;
    RecordProperty("seed", std::to_string(seed));
    history.push_back("first tick");
    model.Tick(false);
    MonitorTick(FALSE);
    CheckAll();
    for (int step = 0; step < steps && !HasFailure(); ++step) {
      Step(step);
      if (history.size() > 40) history.pop_front();
      CheckAll();
      if (HasFailure()) {
        std::ostringstream s;
        for (const std::string &h : history) s << "  " << h << "\n";
        ADD_FAILURE() << "step " << step << " of seed " << seed << " (replay: " << replay
                      << "); the last steps:\n"
                      << s.str();
      }
    }
    std::cout << "chain: outcomes";
    for (const auto &[what, n] : outcomes) std::cout << ", " << what << ": " << n;
    std::cout << std::endl;
    // Unmounting leaves no link and no directory behind.
    for (char l : {'T', 'U'}) Command({"tvumount", std::string(1, l) + ":"}, model.Unmount(l));
    CheckAll();
    int links = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(world.home / "tvfs", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      links += it->is_symlink(ec);
    EXPECT_EQ(links, 0);
  }
};

unsigned EnvNumber(const char *name, unsigned fallback) {
  const char *v = getenv(name);
  return v && *v ? static_cast<unsigned>(strtoul(v, nullptr, 10)) : fallback;
}

TEST_F(ChainRandom, FixedSeed) {
  Run(EnvNumber("ZARVEL_CHAIN_SEED", 13013), static_cast<int>(EnvNumber("ZARVEL_CHAIN_STEPS", 2000)));
}

TEST_F(ChainRandom, FreshSeed) {
  Run(EnvNumber("ZARVEL_CHAIN_SEED", std::random_device{}()),
      static_cast<int>(EnvNumber("ZARVEL_CHAIN_STEPS", 300)));
}

}  // namespace
