// Letters of one under: directory shared by the sticks mounted below it:
// sticks plugged and pulled in several orders, over a made-up mount list,
// and the file that keeps what was handed out.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos/underletters.h"

using namespace zarvel::dos;

namespace {

// A stick of the cases: its name is its mount's key, its serial follows.
const std::map<std::string, std::optional<uint32_t>> kSerial = {
    {"A", 0xAAAA0001}, {"B", 0xBBBB0002}, {"C", 0xCCCC0003}, {"D", 0xDDDD0004},
    {"N", std::nullopt}, {"Z", 0u},  // no serial, and a serial of 0
    {"A2", 0xAAAA0001},              // another mount of A's volume (plugged in again)
};

// Plays `steps` ("+A" plugs A in, "-A" pulls it, "restart" keeps only the
// file) and after each the letters as "E=A F=B", the mounts in the order
// they came.
std::vector<std::string> Play(const std::string &letters, const std::vector<std::string> &steps) {
  std::vector<std::string> mounted, out;
  LetterMemory memory;
  for (const std::string &step : steps) {
    if (step == "restart") {
      memory = ParseLetterMemory(LetterMemoryText(memory));
    } else if (step[0] == '+') {
      mounted.push_back(step.substr(1));
    } else {
      std::erase(mounted, step.substr(1));
    }
    std::vector<size_t> asked;
    std::vector<char> given = AssignUnderLetters(
        letters, mounted,
        [&](size_t i) {
          asked.push_back(i);
          return kSerial.at(mounted[i]);
        },
        memory);
    std::map<char, std::string> byLetter;
    for (size_t i = 0; i < mounted.size(); i++)
      if (given[i] != 0) byLetter[given[i]] = mounted[i];
    std::string shown;
    for (auto &[l, name] : byLetter) shown += (shown.empty() ? "" : " ") + std::string(1, l) + "=" + name;
    out.push_back(shown);
  }
  return out;
}

}  // namespace

TEST(UnderLetters, SticksKeepTheirLettersAndFindThemAgain) {
  struct Case {
    const char *what;
    std::string letters;
    std::vector<std::string> steps;
    std::vector<std::string> expect;
  } cases[] = {
      {"one letter: the stick in use keeps it when another comes back", "E",
       {"+B", "+A", "-B", "+B"},
       {"E=B", "E=B", "E=A", "E=A"}},
      {"two sticks, two letters, in the order they came", "EF",
       {"+A", "+B", "-A", "-B"},
       {"E=A", "E=A F=B", "F=B", ""}},
      {"a stick comes back to its letter while it is free", "EF",
       {"+A", "+B", "-A", "+A", "-B", "-A", "+B", "+A"},
       {"E=A", "E=A F=B", "F=B", "E=A F=B", "E=A", "", "F=B", "E=A F=B"}},
      {"its letter taken: the first free one, kept while mounted", "EFG",
       {"+A", "-A", "+B", "+A", "-B", "+C"},
       {"E=A", "", "E=B", "E=B F=A", "F=A", "E=C F=A"}},
      {"three sticks pulled and plugged in several orders", "EFG",
       {"+C", "+B", "+A", "-B", "-C", "+B", "+C", "-A", "+A"},
       {"E=C", "E=C F=B", "E=C F=B G=A", "E=C G=A", "G=A", "F=B G=A", "E=C F=B G=A",
        "E=C F=B", "E=C F=B G=A"}},
      {"more sticks than letters: the last waits for a freed letter", "EF",
       {"+A", "+B", "+C", "-A", "+A"},
       {"E=A", "E=A F=B", "E=A F=B", "E=C F=B", "E=C F=B"}},
      {"remembered across a restart", "EFG",
       {"+A", "+B", "+C", "-A", "-B", "-C", "restart", "+C", "+A", "+B"},
       {"E=A", "E=A F=B", "E=A F=B G=C", "F=B G=C", "G=C", "", "", "G=C", "E=A G=C",
        "E=A F=B G=C"}},
      {"held letters survive a restart while mounted", "EF",
       {"+N", "+Z", "restart", "-N"},
       {"E=N", "E=N F=Z", "E=N F=Z", "F=Z"}},
      {"sticks without a serial take the first free letter", "EFG",
       {"+A", "+N", "+Z", "-A", "-N", "+N"},
       {"E=A", "E=A F=N", "E=A F=N G=Z", "F=N G=Z", "G=Z", "E=N G=Z"}},
      {"a second mount of one volume gets a letter of its own", "EF",
       {"+A", "+A2"},
       {"E=A", "E=A F=A2"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Play(c.letters, c.steps), c.expect) << c.what;
}

// The volume's serial is read only for a mount that holds no letter yet:
// reading it may touch the device.
TEST(UnderLetters, SerialIsAskedOnlyOfNewMounts) {
  LetterMemory memory;
  std::vector<std::string> keys = {"A"};
  int asked = 0;
  auto serialOf = [&](size_t) {
    ++asked;
    return std::optional<uint32_t>(0x1234);
  };
  AssignUnderLetters("EF", keys, serialOf, memory);
  keys.push_back("B");
  AssignUnderLetters("EF", keys, serialOf, memory);
  AssignUnderLetters("EF", keys, serialOf, memory);
  EXPECT_EQ(asked, 2);
}

// The file: what is written is read back the same; lines it cannot use
// are passed over; a letter of another group is left as it is.
TEST(UnderLetters, MemoryFile) {
  LetterMemory m;
  m.lastLetter = {{0x1A2B3C4D, 'E'}, {0xFFFFFFFF, 'G'}};
  m.holder = {{'E', "u2147483690"}, {'H', "m45-8:17"}};
  EXPECT_EQ(ParseLetterMemory(LetterMemoryText(m)), m);

  LetterMemory read = ParseLetterMemory(
      "# comment\nvolume 1a2b e\nvolume 0 F\nvolume xyz G\nvolume 12 EE\nheld 1 u5\nheld F\n"
      "bogus E x\nvolume 99 Q\n");
  EXPECT_EQ(read.lastLetter, (std::map<uint32_t, char>{{0x1A2B, 'E'}, {0x99, 'Q'}}));
  EXPECT_TRUE(read.holder.empty());

  std::vector<std::string> keys = {"x"};
  AssignUnderLetters("E", keys, [](size_t) { return std::nullopt; }, m);
  EXPECT_EQ(m.holder.at('H'), "m45-8:17") << "another group's letter";
  EXPECT_EQ(m.holder.at('E'), "x");
}
