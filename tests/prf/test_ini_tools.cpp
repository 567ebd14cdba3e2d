// inidump and iniload: profile to text and back byte for byte, the text
// form itself, files that are damaged or laid out otherwise, and errors
// that leave the target file alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "prf/prf.h"
#include "prf_test_util.h"

using namespace prftest;

namespace {

// The result of one tool run. The code stays -1 if the tool was ended by a signal instead of
// exiting.
struct ToolRun {
  int code = -1;
  std::string out, err;
};

// The build the tools come from: ZARVEL_BUILD_DIR, or the build this test
// was compiled in.
std::string BuildDir() {
  const char *env = std::getenv("ZARVEL_BUILD_DIR");
  // A variable that is set but empty counts as unset; otherwise the tools would be looked for in
  // /bin.
  return env && *env ? env : ZARVEL_TEST_BUILD_DIR;
}

// Each run writes its input and output under the names stdin, stdout and stderr in the test's own
// directory. A test must not use these names for its own files, and has to take what it needs from
// a ToolRun, as the next run overwrites the captures.
class IniTools : public ::testing::Test {
 protected:
  TempHome home;

  fs::path Path(const std::string &name) const { return home.Dir() / name; }

  // Runs a tool of the build with stdin from a file (or /dev/null) and
  // its output caught in files.
  ToolRun Run(const std::string &tool, const std::vector<std::string> &args, const std::string &input = "") {
    const std::string exe = BuildDir() + "/bin/" + tool;
    const fs::path in = Path("stdin"), out = Path("stdout"), err = Path("stderr");
    WriteFile(in, B(input));
    pid_t pid = fork();
    if (pid == 0) {
      // Files are used instead of pipes, so the parent can simply wait: a tool that prints a lot
      // cannot block on a full pipe that nobody is reading.
      int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                    open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
      for (int i = 0; i < 3; i++) dup2(fds[i], i);
      std::vector<char *> argv{const_cast<char *>(exe.c_str())};
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      // execv finds the end of the arguments by this null pointer.
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      // Reached only if execv failed. Without it the child would go on as a second copy of the
      // test program; _exit also skips the exit handlers inherited from the parent.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun r;
    // The exit status has a meaning only after a normal exit, so WIFEXITED is asked first.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Bytes o = ReadFile(out), e = ReadFile(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
  }

  // Applications come into being through their keys here: one without keys causes no write and
  // would be missing from the file. The values are in the file only once the profile is closed.
  void MakeProfile(const fs::path &file, const Contents &c) {
    HINI h = PrfOpenProfile(0, file.c_str());
    ASSERT_NE(h, NULLHANDLE);
    for (const App &app : c)
      for (const Entry &e : app.keys)
        ASSERT_TRUE(PrfWriteProfileData(h, app.name.c_str(), e.key.c_str(), DataOf(e.value), ULONG(e.value.size())));
    ASSERT_TRUE(PrfCloseProfile(h));
  }
};

Bytes Counting(size_t n) {
  Bytes b(n);
  // The byte wraps modulo 256, and as 31 is odd, 256 bytes in a row are all different. A chunk
  // that is lost or swapped in the dump therefore shows. The values begin 7, 38, 69, 100.
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 31 + 7);
  return b;
}

// Values and names that are hard on the text form: quotes, backslashes, control bytes and bytes
// above 0x7F, an empty value, and lengths at the edges. 16 bytes fill one hex line exactly, 17
// start a second, and 65535 is the longest value iniload takes.
const Contents kVaried = {
    {"TVFS-Drives", {{"max", {26, 0, 0, 0}}, {"0", {1, 0, 0, 0, 0, 0x10, 0, 0}}}},
    {"Texts", {{"plain", B("Hello, world")}, {"c string", B(std::string("Drive E\0", 8))}, {"empty", {}}}},
    {"Odd \"names\" \\ and \x81\xFF", {{"key\twith tab", B("quote \" and backslash \\")}, {"\x01", {0}}}},
    {"Binary", {{"16", Counting(16)}, {"17", Counting(17)}, {"big", Counting(65535)}, {"zeros", Bytes(3, 0)}}},
};

TEST_F(IniTools, FileToTextAndBackByteForByte) {
  MakeProfile(Path("a.ini"), kVaried);
  ToolRun dump = Run("inidump", {Path("a.ini")});
  ASSERT_EQ(dump.code, 0) << dump.err;
  EXPECT_EQ(dump.err, "");
  WriteFile(Path("a.txt"), B(dump.out));
  ToolRun load = Run("iniload", {Path("a.txt"), Path("b.ini")});
  ASSERT_EQ(load.code, 0) << load.err;
  EXPECT_EQ(ReadFile(Path("b.ini")), ReadFile(Path("a.ini")));
  // Equal bytes would also come from two files that are wrong in the same way, so the content is
  // compared with what was put in.
  EXPECT_EQ(StrictRead(ReadFile(Path("b.ini"))), kVaried);

  // and the text again, read from standard input this time
  ToolRun fromStdin = Run("iniload", {"-", Path("c.ini")}, dump.out);
  ASSERT_EQ(fromStdin.code, 0) << fromStdin.err;
  EXPECT_EQ(ReadFile(Path("c.ini")), ReadFile(Path("a.ini")));
  EXPECT_EQ(Run("inidump", {Path("c.ini")}).out, dump.out);
}

TEST_F(IniTools, TheTextForm) {
  MakeProfile(Path("a.ini"), {{"TVFS-Drives", {{"max", {26, 0, 0, 0}}}},
                              {"Texts", {{"title", B(std::string("Drive \"E\"\0", 10))}, {"none", {}}}},
                              {"Bin", {{"b", Counting(20)}, {"\x81", {0xFF}}}}});
  // The 20 bytes of "b" go below their key, 16 to a line in groups of four, which leaves f7163554
  // on a second line. Short hex values stay on the line of the key. A text may end in a zero byte,
  // written \x00, and an empty value is shown as text.
  EXPECT_EQ(Run("inidump", {Path("a.ini")}).out,
            "app \"TVFS-Drives\"\n"
            "  key \"max\" hex 1a000000\n"
            "app \"Texts\"\n"
            "  key \"title\" text \"Drive \\\"E\\\"\\x00\"\n"
            "  key \"none\" text \"\"\n"
            "app \"Bin\"\n"
            "  key \"b\" hex\n"
            "    07264564 83a2c1e0 ff1e3d5c 7b9ab9d8\n"
            "    f7163554\n"
            "  key \"\\x81\" hex ff\n");
}

TEST_F(IniTools, OtherLayoutsAndDamagedFilesAreSaidSo) {
  const Contents c = {{"A", {{"k", B("v")}}}};
  RawIni other = BuildRaw(c);
  other.bytes.insert(other.bytes.end(), {0xDE, 0xAD});  // unused bytes, the size field agreeing
  // The header holds the file size at offset 8. Were it left at the old size, the file would count
  // as damaged and not merely as laid out in another way.
  other.Put32(8, uint32_t(other.bytes.size()));
  WriteFile(Path("other.ini"), other.bytes);
  ToolRun dump = Run("inidump", {Path("other.ini")});
  EXPECT_EQ(dump.code, 0);
  EXPECT_NE(dump.err.find("standard layout"), std::string::npos) << dump.err;
  WriteFile(Path("other.txt"), B(dump.out));
  ASSERT_EQ(Run("iniload", {Path("other.txt"), Path("std.ini")}).code, 0);
  // The text carries names and values only, so the two surplus bytes are gone after loading and
  // the standard layout comes out.
  EXPECT_EQ(ReadFile(Path("std.ini")), BuildRaw(c).bytes);

  RawIni damaged = BuildRaw({{"A", {{"k", B("v")}}}, {"B", {{"k", B("w")}}}});
  // The last byte of the file is the whole value "w" of B's key. Cutting it loses that key, while
  // B itself is still read and appears in the dump without keys.
  damaged.bytes.resize(damaged.bytes.size() - 1);
  WriteFile(Path("damaged.ini"), damaged.bytes);
  dump = Run("inidump", {Path("damaged.ini")});
  EXPECT_EQ(dump.code, 0);
  EXPECT_NE(dump.err.find("damaged"), std::string::npos) << dump.err;
  // The notice is a # line, which iniload takes as a comment.
  EXPECT_EQ(dump.out, "# damaged file: only its sound part is here\napp \"A\"\n  key \"k\" text \"v\"\napp \"B\"\n");
}

TEST_F(IniTools, ErrorsAndUsage) {
  WriteFile(Path("text.ini"), B("[a]\nb=c\n"));
  // Inputs that would hang a reader or exhaust its memory.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  WriteFile(Path("huge.txt"), B(""));
  // The cast comes before the shift because 4 << 30 does not fit an int. The file has a size of 4
  // GiB but takes up next to no disk space.
  ASSERT_EQ(truncate(Path("huge.txt").c_str(), off_t(4) << 30), 0);  // sparse
  struct Case {
    const char *tool;
    std::vector<std::string> args;
    int code;
    const char *inErr;
  };
  // Exit code 2 stands for a wrong number of arguments, 1 for a file that cannot be used. A
  // missing file is an error for inidump, although PrfOpenProfile would create it.
  const Case cases[] = {
      {"inidump", {}, 2, "Usage: inidump FILE"},
      {"inidump", {"a", "b"}, 2, "Usage"},
      {"inidump", {Path("missing.ini")}, 1, "no such file"},
      {"inidump", {Path("text.ini")}, 1, "not a profile"},
      {"inidump", {home.Dir()}, 1, "cannot read"},
      {"iniload", {Path("only-one")}, 2, "Usage: iniload TEXT FILE"},
      {"iniload", {Path("missing.txt"), Path("x.ini")}, 1, "cannot read"},
      {"iniload", {"/dev/zero", Path("x.ini")}, 1, "not a regular file"},
      {"iniload", {Path("fifo"), Path("x.ini")}, 1, "not a regular file"},
      {"iniload", {Path("huge.txt"), Path("x.ini")}, 1, "too large"},
      {"inidump", {Path("fifo")}, 1, "cannot read"},
  };
  for (const Case &c : cases) {
    ToolRun r = Run(c.tool, c.args);
    EXPECT_EQ(r.code, c.code) << c.tool << " " << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.tool << ": " << r.err;
  }
  ToolRun help = Run("inidump", {"--help"});
  EXPECT_EQ(help.code, 0);
  // Help that was asked for goes to standard output with code 0, whereas the usage text after a
  // mistake goes to standard error.
  EXPECT_NE(help.out.find("key \"NAME\" hex"), std::string::npos);
  EXPECT_EQ(Run("iniload", {"-h"}).code, 0);
}

TEST_F(IniTools, ABadTextLeavesTheTargetAlone) {
  MakeProfile(Path("keep.ini"), {{"A", {{"k", B("v")}}}});
  const Bytes before = ReadFile(Path("keep.ini"));
  ToolRun r = Run("iniload", {"-", Path("keep.ini")}, "app \"B\"\n  key \"k\" text \"fine\"\n  key \"k2\" hex 0\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "iniload: -:3: hex digits come in pairs, one pair a byte\n");
  EXPECT_EQ(ReadFile(Path("keep.ini")), before);
  // A sound text fails too if the target's directory is missing: it is not created, unlike what
  // PrfOpenProfile does.
  EXPECT_EQ(Run("iniload", {"-", Path("no-such-dir/x.ini")}, "app \"A\"\n").code, 1);
}

}  // namespace
