// Several sticks below one directory, as a desktop mounts them, mapped to
// three letters of one under: line each: FAT images on loop devices,
// plugged in and pulled in several orders while the monitor runs. Every
// stick's link follows it by its serial, and no link of one stick ever
// leads onto another. Skipped where loop devices or mount are not allowed.
#include <array>
#include <map>

#include "fixture.h"
#include "loop_media.h"
#include "pages.h"

namespace {

struct Stick {
  const char *name;  // its label
  const char *dir;   // where the desktop mounts it
  const char *serial;
};

// D is a look-alike of A: the same label, another volume; beside A the
// desktop mounts it at the label with a number.
const std::array<Stick, 4> kSticks = {{{"STICKA", "STICKA", "1111AAAA"},
                                       {"STICKB", "STICKB", "2222BBBB"},
                                       {"STICKC", "STICKC", "3333CCCC"},
                                       {"STICKA", "STICKA1", "4444DDDD"}}};

ULONG SerialOf(const Stick &s) { return static_cast<ULONG>(std::stoul(s.serial, nullptr, 16)); }

class RealSticks : public ::testing::Test {
 protected:
  World world;
  ProgramState state;
  fs::path media;
  std::array<fs::path, 4> images;
  std::array<loopmedia::Medium, 4> plugged;
  std::array<bool, 4> in{};
  std::map<int, PCNRITEM> links;  // stick -> its record in T:

  void SetUp() override {
    static const std::string why = loopmedia::Unavailable(world.home);
    if (!why.empty()) GTEST_SKIP() << "real media cannot be used here: " << why;
    media = world.home / "media" / "user";
    world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\n" + "E: removable under:" +
                        media.string() + "\nF: removable under:" + media.string() +
                        "\nG: removable under:" + media.string() + "\n");
    for (size_t i = 0; i < kSticks.size(); i++) {
      images[i] = world.home / ("stick" + std::to_string(i) + ".img");
      ASSERT_EQ(loopmedia::MakeImage(images[i], 2,
                                     {"mkfs.vfat", "-i", kSticks[i].serial, "-n", kSticks[i].name}),
                "");
      loopmedia::Medium fill;
      ASSERT_EQ(fill.Insert(images[i], world.home / "fill"), "");
      fs::create_directories(world.home / "fill" / "DATA");
      std::ofstream(world.home / "fill" / "DATA" / (std::to_string(i) + ".TXT")) << i << "\n";
    }
    ASSERT_EQ(world.Tool("tvmount T:"), 0);
    AddTestPage('T');
  }

  void TearDown() override {
    world.Tool("tvumount T: -f");
    for (auto &[i, r] : links) free(r);
  }

  void Plug(int i) {
    ASSERT_EQ(plugged[i].Insert(images[i], media / kSticks[i].dir), "");
    in[i] = true;
  }
  void Pull(int i) {
    plugged[i].Remove();
    in[i] = false;
  }

  // The letter that shows stick i now, 0 for none.
  char LetterOf(int i) {
    for (char l : {'E', 'F', 'G'}) {
      FSINFO info{};
      if (DosQueryFSInfo(static_cast<ULONG>(l - 'A' + 1), FSIL_VOLSER, &info, sizeof info) ==
              NO_ERROR &&
          info.ulVSN == SerialOf(kSticks[i]))
        return l;
    }
    return 0;
  }

  // The monitor's ticks until it has nothing more to do.
  void Settle() {
    for (int n = 0; n < 12; n++) {
      MonitorTick(TRUE);
      if (world.TakeLog().empty() && n >= 3) break;
    }
  }

  // Each stick's link leads onto that stick, and is there exactly while
  // the stick is in on the letter its record names.
  void ExpectLinks(const std::string &when) {
    for (auto &[i, r] : links) {
      fs::path link = world.TvfsRoot('T') / std::to_string(i) / (std::to_string(i) + ".TXT");
      std::error_code ec;
      bool linked = fs::exists(link, ec);
      bool shown = in[i] && LetterOf(i) == r->szLinkDir[0];
      EXPECT_EQ(linked, shown) << when << ": stick " << i << " on " << LetterOf(i);
      if (linked) {
        EXPECT_EQ(fs::canonical(link, ec), media / kSticks[i].dir / "DATA" / (std::to_string(i) + ".TXT"))
            << when << ": stick " << i;
        EXPECT_STREQ(r->szActive, "*") << when << ": stick " << i;
      } else {
        EXPECT_STRNE(r->szActive, "*") << when << ": stick " << i;
      }
    }
  }
};

TEST_F(RealSticks, EachStickKeepsItsLetterAndOnlyItsOwnLinks) {
  Plug(0);
  Plug(1);
  Plug(2);
  InitDriveTables();
  EXPECT_EQ(std::string({LetterOf(0), LetterOf(1), LetterOf(2)}), "EFG") << "in the order they came";
  for (int i = 0; i < 3; i++) {
    std::string dir = "\\" + std::to_string(i), source = std::string(1, LetterOf(i)) + ":\\DATA";
    links[i] = NewLink('T', dir.c_str(), source.c_str(), SerialOf(kSticks[i]));
  }
  Settle();
  ExpectLinks("all three in");

  struct Step {
    const char *what;
    std::function<void()> act;
    const char *letters;  // of sticks 0 to 3, '-' for none
  } steps[] = {
      {"B pulled", [&] { Pull(1); }, "E-G-"},
      {"A pulled", [&] { Pull(0); }, "--G-"},
      {"B back: its own letter", [&] { Plug(1); }, "-FG-"},
      {"A's look-alike in A's place: the first free letter, A's links stay", [&] { Plug(3); }, "-FGE"},
      {"A back: no free letter", [&] { Plug(0); }, "-FGE"},
      {"the look-alike pulled: A gets E", [&] { Pull(3); }, "EFG-"},
      {"all pulled", [&] { Pull(0), Pull(1), Pull(2); }, "----"},
      {"plugged in reverse: each its own letter", [&] { Plug(2), Plug(1), Plug(0); }, "EFG-"},
      {"C and A pulled, the look-alike comes: C's letter is free first", [&] { Pull(2), Pull(0), Plug(3); }, "-F-E"},
      {"C back: its own letter, while A's letter is taken", [&] { Plug(2); }, "-FGE"},
  };
  for (const Step &s : steps) {
    s.act();
    Settle();
    std::string letters;
    for (int i = 0; i < 4; i++) letters += in[i] ? (LetterOf(i) ? LetterOf(i) : '-') : '-';
    EXPECT_EQ(letters, s.letters) << s.what;
    ExpectLinks(s.what);
  }
}

}  // namespace
