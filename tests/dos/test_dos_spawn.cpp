// spawnvp: how arguments arrive in the child (a table of argument vectors),
// exit codes and abnormal ends, the PATH lookup, and what the child inherits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "codepage_scope.h"
#include "dos/dos.h"
#include "dos_test_support.h"

namespace {

using dostest::HelperPath;
using dostest::ScopedEnv;
using dostest::TempDir;

// Starts a small dump program through spawnvp and compares what it reports with what was passed.
// The fixture links the helper into a temporary bin directory, makes that the PATH and names the
// dump file in ARGDUMP_OUT; the child writes its arguments, descriptors and kind of standard input
// there, and ReadDump turns the text into a Dump. P_WAIT makes spawnvp return after the child has
// ended, so the file is complete by then. The tests of exit codes and lookup go by the return
// value instead. The environment belongs to the whole process, so the thread test sets it before
// its threads start.
struct Dump {
  std::vector<std::string> args;  // argv[0] included
  std::string fds;
  std::string stdinKind;
};

// Runs the argument dump under the name ARGDUMP.EXE, found along a PATH
// that holds only a link named "argdump".
class Spawn : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, dir / "bin" would be "/bin", outside the temporary directory.
    ASSERT_FALSE(dir.path().empty());
    std::filesystem::create_directory(dir / "bin");
    std::filesystem::create_symlink(HelperPath("dos_argdump"), dir / "bin/argdump");
    path = std::make_unique<ScopedEnv>("PATH", (dir / "bin").c_str());
    out = std::make_unique<ScopedEnv>("ARGDUMP_OUT", (dir / "dump.txt").c_str());
  }

  // Reads one item per line by its prefix, so an argument that holds a newline would not come back
  // whole. A missing file gives an empty Dump.
  Dump ReadDump() {
    Dump d;
    std::ifstream in(dir / "dump.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("arg:", 0) == 0) d.args.push_back(line.substr(4));
      if (line.rfind("fds:", 0) == 0) d.fds = line.substr(4);
      if (line.rfind("stdin:", 0) == 0) d.stdinKind = line.substr(6);
    }
    // Without this, a child that wrote nothing would pass on the text of the run before it.
    std::filesystem::remove(dir / "dump.txt");
    return d;
  }

  void WriteFile(const std::string &name, const std::string &text, mode_t mode) {
    std::ofstream(dir / name) << text;
    // A file made by ofstream has no execute bits, and the umask cuts its mode; chmod sets exactly
    // the mode asked for.
    chmod((dir / name).c_str(), mode);
  }

  TempDir dir;
  // Declared after dir and so destroyed before it: the variables stop naming the directory before
  // dir goes.
  std::unique_ptr<ScopedEnv> path, out;
};

struct ArgCase {
  const char *what;
  std::vector<const char *> args;  // after argv[0]
  std::vector<std::string> words;  // what the child gets after argv[0]
};

TEST_F(Spawn, ArgumentsArriveAsWords) {
  // The rows fit one rule: the arguments after argv[0] are joined with blanks, then cut again at
  // blanks and tabs outside quotes. So "one and two" with a quote at either end become the single
  // word one two, and an argument with several options becomes several words. Quotes are dropped
  // and empty words vanish. In the last row, C3 A4 would be one character in UTF-8, but it must be
  // converted as two characters of code page 850.
  const ArgCase cases[] = {
      {"no arguments", {}, {}},
      {"plain words", {"a", "b"}, {"a", "b"}},
      {"empty arguments vanish", {"", "x", "", ""}, {"x"}},
      {"only empty arguments", {"", ""}, {}},
      {"options in one argument", {"-r -w ", "T:\\cd", "E:\\DATA"}, {"-r", "-w", "T:\\cd", "E:\\DATA"}},
      {"quoted blanks", {"\"T:\\my cd\""}, {"T:\\my cd"}},
      {"quotes keep double blanks", {"-d", "\"T:\\a  b\"", "*"}, {"-d", "T:\\a  b", "*"}},
      {"unlink vector with empties", {"", "T:\\cd", "E:\\DATA", ""}, {"T:\\cd", "E:\\DATA"}},
      {"quotes inside a word", {"ab\"c d\"ef"}, {"abc def"}},
      {"quotes across arguments", {"\"one", "two\""}, {"one two"}},
      {"empty quotes vanish", {"\"\"", "x"}, {"x"}},
      {"unclosed quote runs to the end", {"\"E:\\my cd", "-#2"}, {"E:\\my cd -#2"}},
      {"leading and trailing blanks", {"  lead", "trail  "}, {"lead", "trail"}},
      {"tabs cut too", {"a\tb"}, {"a", "b"}},
      {"no shell", {"$HOME", "`id`", "a;b", "|", ">x", "*"}, {"$HOME", "`id`", "a;b", "|", ">x", "*"}},
      {"code page 850 arrives as UTF-8", {"\x84\x94\x81"}, {"\xC3\xA4\xC3\xB6\xC3\xBC"}},
      {"a pair that reads as UTF-8 too", {"\xC3\xA4"}, {"\xE2\x94\x9C\xC3\xB1"}},
  };
  for (const ArgCase &c : cases) {
    std::vector<const char *> argv{"ARGDUMP.EXE"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(nullptr);
    ASSERT_EQ(spawnvp(P_WAIT, "ARGDUMP.EXE", argv.data()), 0) << c.what;
    Dump d = ReadDump();
    // argv[0] arrives as the caller gave it, not as the path or the lower-case name that the
    // lookup found.
    std::vector<std::string> expected{"ARGDUMP.EXE"};
    expected.insert(expected.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(d.args, expected) << c.what;
  }
}

// In 1208 the caller's text is UTF-8 already: the child gets it as it is.
TEST_F(Spawn, In1208WordsArriveAsTheyAre) {
  InCodepage in(1208);
  // Characters of two, three and four bytes. The quotes are still taken off and still hold the
  // blank, as in the other code page.
  const char *argv[] = {"ARGDUMP.EXE", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", "\"E:\\\xE9\x9F\xB3 Caf\xC3\xA9\"",
                        "\xF0\x90\x90\x80", nullptr};
  ASSERT_EQ(spawnvp(P_WAIT, "ARGDUMP.EXE", argv), 0);
  EXPECT_EQ(ReadDump().args, (std::vector<std::string>{"ARGDUMP.EXE", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE",
                                                       "E:\\\xE9\x9F\xB3 Caf\xC3\xA9", "\xF0\x90\x90\x80"}));
}

TEST_F(Spawn, ExitCodesAndAbnormalEnds) {
  struct Case {
    const char *arg;
    int result;
  };
  // Exit codes come back unchanged up to 255, while an end by any of these signals gives 99,
  // whatever the signal's number.
  const Case cases[] = {
      {"--exit=0", 0},     {"--exit=3", 3},       {"--exit=85", 85},    {"--exit=255", 255},
      {"--signal=9", 99}, {"--signal=15", 99},   {"--signal=11", 99},
  };
  for (const Case &c : cases) {
    const char *argv[] = {"ARGDUMP.EXE", c.arg, nullptr};
    EXPECT_EQ(spawnvp(P_WAIT, "ARGDUMP.EXE", argv), c.result) << c.arg;
  }
}

TEST_F(Spawn, ProgramsThatCannotStart) {
  // Each name fails for its own reason: noexec lacks the execute bit, noshebang has the bit but no
  // interpreter line and must not be handed to a shell, and adir is a directory.
  WriteFile("bin/noexec", "#!/bin/sh\nexit 0\n", 0644);
  WriteFile("bin/noshebang", "exit 0\n", 0755);
  std::filesystem::create_directory(dir / "bin/adir");
  const char *names[] = {"missing", "MISSING.EXE", "noexec", "noshebang", "adir", ""};
  for (const char *name : names) {
    const char *argv[] = {name, "--exit=0", nullptr};
    EXPECT_EQ(spawnvp(P_WAIT, name, argv), -1) << '"' << name << '"';
  }
  const char *argv[] = {"argdump", nullptr};
  EXPECT_EQ(spawnvp(P_WAIT, nullptr, argv), -1);
  EXPECT_EQ(spawnvp(1, "argdump", argv), -1) << "only P_WAIT is served";
}

// The name as given wins over its lower-case form anywhere along PATH;
// relative PATH entries are not searched.
TEST_F(Spawn, PathLookup) {
  std::filesystem::create_directory(dir / "late");
  // The exit code tells which file ran: this script ends with 7 whatever its arguments, while the
  // link named tool obeys --exit=5.
  WriteFile("late/TOOL.EXE", "#!/bin/sh\nexit 7\n", 0755);
  std::filesystem::create_symlink(HelperPath("dos_argdump"), dir / "bin/tool");
  // The operator / binds before +, so this is the full path of bin, a colon and the full path of
  // late.
  ScopedEnv pathEnv("PATH", (dir / "bin:" + dir / "late").c_str());

  const char *argv[] = {"TOOL.EXE", "--exit=5", nullptr};
  // bin comes first and holds a match for the lower-case form, yet the exact name in late wins. In
  // the calls below argv[0] stays TOOL.EXE, so the lookup goes by the first name passed, not by
  // argv[0].
  EXPECT_EQ(spawnvp(P_WAIT, "TOOL.EXE", argv), 7);
  EXPECT_EQ(spawnvp(P_WAIT, "Tool.Exe", argv), 5) << "lower case without .EXE";
  EXPECT_EQ(spawnvp(P_WAIT, "tool", argv), 5);
  EXPECT_EQ(spawnvp(P_WAIT, (dir / "late/TOOL.EXE").c_str(), argv), 7) << "a path is not searched";

  const std::filesystem::path before = std::filesystem::current_path();
  // From inside bin, an entry of "." or an empty one would find argdump if relative entries were
  // searched, so -1 shows that they are passed over.
  std::filesystem::current_path(dir / "bin");
  for (const char *relative : {".", "", "bin"}) {
    ScopedEnv rel("PATH", relative);
    EXPECT_EQ(spawnvp(P_WAIT, "argdump", argv), -1) << "PATH=\"" << relative << '"';
  }
  // The current directory is shared by the whole process, so later tests need it back.
  std::filesystem::current_path(before);
}

TEST_F(Spawn, ChildGetsDevNullAndNoDescriptorsOfOurs) {
  // A pipe on standard input and descriptors without close-on-exec.
  int leak[2];
  ASSERT_EQ(pipe(leak), 0);
  int file = open((dir / "leak.txt").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(file, 0);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const int savedStdin = dup(0);
  ASSERT_GE(savedStdin, 0);
  dup2(input[0], 0);

  const char *argv[] = {"ARGDUMP.EXE", nullptr};
  const int rc = spawnvp(P_WAIT, "ARGDUMP.EXE", argv);

  // Standard input is put back before the first ASSERT that follows, because a failing ASSERT
  // leaves the test at once and would leave the pipe in place.
  dup2(savedStdin, 0);
  for (int fd : {savedStdin, leak[0], leak[1], file, input[0], input[1]}) close(fd);
  ASSERT_EQ(rc, 0);
  Dump d = ReadDump();
  // The child lists its descriptors before it opens the dump file, so that file is not among them.
  EXPECT_EQ(d.fds, "0,1,2");
  EXPECT_EQ(d.stdinKind, "null");
}

TEST_F(Spawn, ManyThreadsAtOnce) {
  out.reset();  // no dump file shared between the children
  ScopedEnv quiet("ARGDUMP_OUT", "/dev/null");
  constexpr int kThreads = 4, kRuns = 10;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRuns; i++) {
        // Every run has a code of its own, from 0 to 39 (t = 3, i = 9 gives 39), so a status that
        // reached the wrong thread would be noticed. All stay below 99, the result for a signal.
        const int code = t * kRuns + i;
        const std::string arg = "--exit=" + std::to_string(code);
        const char *argv[] = {"ARGDUMP.EXE", arg.c_str(), nullptr};
        if (spawnvp(P_WAIT, "ARGDUMP.EXE", argv) != code) wrong++;
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
