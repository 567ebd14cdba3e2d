// Crash safety of writing a profile: a writer process that replaces the
// file again and again is killed at random moments; the file is always
// the old one or the new one, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "prf/prf.h"
#include "prf_test_util.h"

using namespace prftest;

namespace {

// The same keys with values that differ by version, large enough that a
// write takes a while.
Contents Version(char v) {
  Contents c;
  for (int a = 0; a < 4; a++) {
    App app{"app" + std::to_string(a), {}};
    for (int k = 0; k < 40; k++) app.keys.push_back({"key" + std::to_string(k), Bytes(700 + size_t(k), uint8_t(v))});
    c.push_back(app);
  }
  return c;
}

bool WriteAll(const fs::path &file, const Contents &c) {
  HINI h = PrfOpenProfile(0, file.c_str());
  if (h == NULLHANDLE) return false;
  for (const App &app : c)
    for (const Entry &e : app.keys)
      if (!PrfWriteProfileData(h, app.name.c_str(), e.key.c_str(), DataOf(e.value), ULONG(e.value.size())))
        return false;
  return PrfCloseProfile(h);
}

// Writes the versions in turn, forever; tells the parent after the first.
[[noreturn]] void Writer(const fs::path &file, const Contents &first, const Contents &second, int ready) {
  for (unsigned n = 0;; n++) {
    if (!WriteAll(file, n % 2 == 0 ? first : second)) _exit(3);
    if (n == 0 && write(ready, "x", 1) != 1) _exit(4);
  }
}

TEST(PrfCrash, AKilledWriterLeavesTheOldOrTheNewFile) {
  TempHome home;
  const fs::path file = home.Dir() / "crash.ini";
  const Contents a = Version('a'), b = Version('b');
  ASSERT_TRUE(WriteAll(file, a));
  const Bytes fileA = BuildRaw(a).bytes, fileB = BuildRaw(b).bytes;
  ASSERT_EQ(ReadFile(file), fileA);

  std::mt19937 rng(4711);
  for (int round = 0; round < 80; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      Writer(file, b, a, ready[1]);
    }
    close(ready[1]);
    char c;
    ssize_t got = read(ready[0], &c, 1);
    close(ready[0]);
    if (got == 1) usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(rng));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own, code " << WEXITSTATUS(status);

    const Bytes now = ReadFile(file);
    ASSERT_TRUE(now == fileA || now == fileB) << "a mix of versions, " << now.size() << " bytes";
    ASSERT_EQ(StrictRead(now), now == fileA ? a : b);
  }
  // A killed writer may leave its unfinished new file beside, hidden;
  // nothing else appears.
  for (const auto &entry : fs::directory_iterator(home.Dir())) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "crash.ini" || name.rfind(".crash.ini.tmp-", 0) == 0) << name;
  }
}

}  // namespace
