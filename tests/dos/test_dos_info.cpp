// DosError, DosQuerySysInfo, DosGetDateTime and DosBeep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

#include "dos/dos.h"
#include "dos_test_support.h"

namespace {

using dostest::ScopedEnv;

// Checks the error-mode, system-information, clock and beep calls against values the tests can
// work out for themselves. QueryOne asks for a single index and serves the version and millisecond
// tests, while the range tests pass arrays of their own so that they can look behind the last
// value. The version tests set ZARVEL_OS2_VERSION for a scope and the time test does the same with
// TZ, since both results depend on the environment. The beep test needs a controlling terminal, so
// a forked child takes one end of a pseudo-terminal and the parent reads the other.
TEST(DosError, AcceptsItsFlagsAndRejectsOthers) {
  for (ULONG flags : {FERR_DISABLEHARDERR, FERR_ENABLEHARDERR, FERR_DISABLEEXCEPTION,
                      FERR_ENABLEHARDERR | FERR_DISABLEEXCEPTION})
    EXPECT_EQ(DosError(flags), NO_ERROR) << flags;
  EXPECT_EQ(DosError(0x4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosError(0x80000000), ERROR_INVALID_PARAMETER);
}

ULONG QueryOne(ULONG index) {
  // The odd start value shows up if a call returns NO_ERROR without storing anything.
  ULONG value = 0xDEADBEEF;
  EXPECT_EQ(DosQuerySysInfo(index, index, &value, sizeof value), NO_ERROR) << index;
  return value;
}

TEST(DosQuerySysInfo, VersionIsTwentyFortyByDefault) {
  ScopedEnv env("ZARVEL_OS2_VERSION", nullptr);
  EXPECT_EQ(QueryOne(QSV_VERSION_MAJOR), 20u);
  EXPECT_EQ(QueryOne(QSV_VERSION_MINOR), 40u);
}

TEST(DosQuerySysInfo, MinorVersionFromTheEnvironment) {
  struct Case {
    const char *text;
    ULONG minor;
  };
  // Only a whole decimal number counts: "30x" and "-5" fall back to 40, and so does 99999999999,
  // which does not fit in 32 bits. "0" is a number, so it gives 0 and not the default.
  const Case cases[] = {
      {"30", 30}, {"45", 45}, {"0", 0}, {"", 40}, {"abc", 40}, {"30x", 40}, {"-5", 40}, {"99999999999", 40},
  };
  for (const Case &c : cases) {
    ScopedEnv env("ZARVEL_OS2_VERSION", c.text);
    EXPECT_EQ(QueryOne(QSV_VERSION_MINOR), c.minor) << '"' << c.text << '"';
    EXPECT_EQ(QueryOne(QSV_VERSION_MAJOR), 20u);
  }
}

TEST(DosQuerySysInfo, FillsARangeInIndexOrder) {
  ScopedEnv env("ZARVEL_OS2_VERSION", "30");
  // One slot more than the range fills: the value of index n lands in values[n - 1], so
  // values[QSV_MAX] must keep its fill pattern.
  ULONG values[QSV_MAX + 1];
  std::fill(std::begin(values), std::end(values), 0xDEADBEEF);
  ASSERT_EQ(DosQuerySysInfo(QSV_MAX_PATH_LENGTH, QSV_MAX, values, QSV_MAX * sizeof(ULONG)), NO_ERROR);
  EXPECT_EQ(values[QSV_MAX_PATH_LENGTH - 1], static_cast<ULONG>(CCHMAXPATH));
  EXPECT_EQ(values[QSV_VERSION_MAJOR - 1], 20u);
  EXPECT_EQ(values[QSV_VERSION_MINOR - 1], 30u);
  EXPECT_EQ(values[QSV_MAX], 0xDEADBEEF) << "wrote past the range";

  // The first slot belongs to the start of the range, not to index 1, so the major version comes
  // out in pair[0]. The third slot is a guard, as the size passed covers two values.
  ULONG pair[3] = {0, 0, 0xDEADBEEF};
  ASSERT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MINOR, pair, 2 * sizeof(ULONG)), NO_ERROR);
  EXPECT_EQ(pair[0], 20u);
  EXPECT_EQ(pair[1], 30u);
  EXPECT_EQ(pair[2], 0xDEADBEEF);
}

TEST(DosQuerySysInfo, RejectsBadRangesAndSmallBuffers) {
  ULONG values[QSV_MAX + 2] = {};
  struct Case {
    ULONG start, end, cb;
    APIRET rc;
  };
  // Indexes start at 1 and end at QSV_MAX, and the range may not run backwards. At 0xFFFFFFFF,
  // adding one to the end would wrap to 0. The last three rows have valid ranges but short
  // buffers: 3 bytes for one ULONG, 4 for two, and none at all.
  const Case cases[] = {
      {0, 1, sizeof values, ERROR_INVALID_PARAMETER},
      {1, QSV_MAX + 1, sizeof values, ERROR_INVALID_PARAMETER},
      {QSV_VERSION_MINOR, QSV_VERSION_MAJOR, sizeof values, ERROR_INVALID_PARAMETER},
      {0xFFFFFFFF, 0xFFFFFFFF, sizeof values, ERROR_INVALID_PARAMETER},
      {QSV_VERSION_MINOR, QSV_VERSION_MINOR, 3, ERROR_BUFFER_OVERFLOW},
      {QSV_VERSION_MAJOR, QSV_VERSION_MINOR, 4, ERROR_BUFFER_OVERFLOW},
      {QSV_VERSION_MINOR, QSV_VERSION_MINOR, 0, ERROR_BUFFER_OVERFLOW},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DosQuerySysInfo(c.start, c.end, values, c.cb), c.rc) << c.start << ".." << c.end << " cb " << c.cb;
  EXPECT_EQ(DosQuerySysInfo(1, 1, nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST(DosQuerySysInfo, MillisecondCountAdvances) {
  const ULONG before = QueryOne(QSV_MS_COUNT);
  DosSleep(30);
  // For example, a count going from 0xFFFFFFF0 to 0x0000000E gives 30. The check below leaves one
  // millisecond of slack.
  const ULONG after = QueryOne(QSV_MS_COUNT);
  // Unsigned difference, so a wrap of the count in between does no harm.
  EXPECT_GE(static_cast<ULONG>(after - before), 29u);
}

// Sets TZ for a scope and calls tzset after each change, because the C library keeps the zone in
// globals of its own. The variable sits behind a pointer so that the destructor can drop it before
// tzset; a plain member would go only after the destructor's body, and the library would keep the
// test's zone.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char *tz) : env_(std::make_unique<ScopedEnv>("TZ", tz)) { tzset(); }
  ~ScopedTimeZone() {
    env_.reset();
    tzset();
  }

 private:
  std::unique_ptr<ScopedEnv> env_;
};

// TZ "XYZ+3" is a zone three hours west of UTC without daylight saving.
TEST(DosGetDateTime, GivesTheLocalTimeAndItsZone) {
  ScopedTimeZone zone("XYZ+3");
  DATETIME dt{};
  // Read from the clock the call reads: time() may lag it by a tick, and
  // name the second before across a second's boundary.
  auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  time_t before, after;
  // Only when the second is the same before and after the call is it certain which second dt
  // holds; otherwise the call is made again.
  do {
    before = now();
    ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
    after = now();
  } while (before != after);
  // The expected time is worked out in UTC, without the zone handling under test: 14:00 UTC
  // becomes 11:00. The zone field then holds 3 * 60 = 180 minutes.
  const time_t shifted = before - 3 * 3600;
  tm expect{};
  gmtime_r(&shifted, &expect);
  EXPECT_EQ(dt.year, expect.tm_year + 1900);
  EXPECT_EQ(dt.month, expect.tm_mon + 1);
  EXPECT_EQ(dt.day, expect.tm_mday);
  EXPECT_EQ(dt.hours, expect.tm_hour);
  EXPECT_EQ(dt.minutes, expect.tm_min);
  EXPECT_EQ(dt.seconds, expect.tm_sec);
  EXPECT_EQ(dt.weekday, expect.tm_wday);
  EXPECT_LT(dt.hundredths, 100);
  EXPECT_EQ(dt.timezone, 180);
  EXPECT_EQ(DosGetDateTime(nullptr), ERROR_INVALID_PARAMETER);
}

// The beep is the bell of the controlling terminal: exactly one BEL byte
// reaches it, for any pitch and length, and nothing else is written.
TEST(DosBeep, RingsTheControllingTerminalOnce) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A new session has no controlling terminal, so the terminal opened next can take that place.
    setsid();
    int fd = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
    if (fd < 0) _exit(2);
    struct termios raw;
    tcgetattr(fd, &raw);
    // Raw mode turns output processing off, so the master reads the bytes just as they were
    // written.
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    APIRET rc = DosBeep(1000, 100);
    // The OR keeps a failure of either call. Two beeps are made, so two BEL bytes are expected,
    // the zero length included.
    rc |= DosBeep(37, 0);
    // Leaves without running the exit handlers or flushing the buffers copied from the parent at
    // the fork.
    _exit(rc == NO_ERROR ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string got;
  char buf[16];
  // The child has ended, so no more output will come; without blocking, the loop stops at the
  // first read that brings nothing.
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(master);
  EXPECT_EQ(got, "\a\a");
}

}  // namespace
