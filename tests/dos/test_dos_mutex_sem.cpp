// Mutex semaphores: nesting, ownership across threads, time-outs, closing,
// and system-wide names seen from a second process, including a holder that
// was killed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "dos_test_support.h"

namespace {

using dostest::Child;
using dostest::HelperPath;
using dostest::ScopedEnv;
using dostest::TempDir;

// Upper limit in milliseconds for waits that are expected to succeed. It is reached only when a
// hand-over fails, and then the test fails instead of hanging.
constexpr ULONG kGenerous = 30000;

// The owner as DosQueryMutexSem reports it. All three fields are zero while nobody owns the
// semaphore.
struct Owner {
  PID pid;
  TID tid;
  ULONG count;
};

Owner Query(HMTX hmtx) {
  // The 0xDEAD values make a field that the query left unwritten stand out from the zeros of a
  // free semaphore.
  Owner o{0xDEAD, 0xDEAD, 0xDEAD};
  EXPECT_EQ(DosQueryMutexSem(hmtx, &o.pid, &o.tid, &o.count), NO_ERROR);
  return o;
}

// Each test keeps its names in a runtime directory of its own.
class MutexSem : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a temporary directory the path below would become "/run", so the test must stop
    // here.
    ASSERT_FALSE(dir.path().empty());
    runtime = std::make_unique<ScopedEnv>("ZARVEL_RUNTIME_DIR", (dir / "run").c_str());
  }
  // Declared before runtime and therefore destroyed after it: the environment variable is restored
  // before the directory it points into is removed.
  TempDir dir;
  std::unique_ptr<ScopedEnv> runtime;
};

TEST_F(MutexSem, RequestsByTheOwnerNest) {
  HMTX hmtx = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
  Owner o = Query(hmtx);
  EXPECT_EQ(o.pid, 0u);
  EXPECT_EQ(o.tid, 0u);
  EXPECT_EQ(o.count, 0u);

  // Requests by the owning thread never wait for themselves, so even an immediate return succeeds.
  // Each one adds to the count, and the semaphore is free only after as many releases: 3 requests,
  // then counts 2, 1 and 0.
  for (int i = 0; i < 3; i++) ASSERT_EQ(DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN), NO_ERROR);
  o = Query(hmtx);
  EXPECT_EQ(o.pid, static_cast<PID>(getpid()));
  EXPECT_EQ(o.tid, DosQueryCurrentThreadId());
  EXPECT_EQ(o.count, 3u);

  EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
  EXPECT_EQ(Query(hmtx).count, 1u);
  EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
  EXPECT_EQ(Query(hmtx).tid, 0u);
  // Once the count is back at zero the former owner has no special standing, and one release too
  // many is refused.
  EXPECT_EQ(DosReleaseMutexSem(hmtx), ERROR_NOT_OWNER);
  EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
}

TEST_F(MutexSem, CreatedOwnedBelongsToTheCreator) {
  HMTX hmtx = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, DC_SEM_SHARED, TRUE), NO_ERROR);
  Owner o = Query(hmtx);
  EXPECT_EQ(o.tid, DosQueryCurrentThreadId());
  EXPECT_EQ(o.count, 1u);
  // The refused close leaves the handle valid, which is why the release and the second close can
  // still succeed.
  EXPECT_EQ(DosCloseMutexSem(hmtx), ERROR_SEM_BUSY) << "an owned semaphore stays";
  EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(hmtx, 0), ERROR_INVALID_HANDLE);
}

TEST_F(MutexSem, AnotherThreadWaitsTimesOutAndCannotRelease) {
  HMTX hmtx = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, TRUE), NO_ERROR);
  APIRET rcImmediate = 0, rcTimed = 0, rcRelease = 0;
  // The thread is joined at once, so the results can be plain variables. They start at 0, the
  // success code, so a call that left its result unset would fail the checks.
  std::thread([&] {
    rcImmediate = DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN);
    rcTimed = DosRequestMutexSem(hmtx, 20);
    rcRelease = DosReleaseMutexSem(hmtx);
  }).join();
  EXPECT_EQ(rcImmediate, ERROR_TIMEOUT);
  EXPECT_EQ(rcTimed, ERROR_TIMEOUT);
  EXPECT_EQ(rcRelease, ERROR_NOT_OWNER);
  // The timed-out requests and the refused release must leave the count of the real owner as it
  // was.
  EXPECT_EQ(Query(hmtx).count, 1u);
  DosReleaseMutexSem(hmtx);
  DosCloseMutexSem(hmtx);
}

TEST_F(MutexSem, ReleaseHandsTheSemaphoreToAWaiter) {
  HMTX hmtx = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, TRUE), NO_ERROR);
  std::atomic<TID> waiterTid{0};
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    waiterTid = DosQueryCurrentThreadId();
    if (DosRequestMutexSem(hmtx, kGenerous) == NO_ERROR) {
      got = true;
      // Queried while the waiter still owns the semaphore, because after the release the thread ID
      // would be gone.
      Owner o = Query(hmtx);
      EXPECT_EQ(o.tid, waiterTid.load());
      DosReleaseMutexSem(hmtx);
    }
  });
  // Gives the waiter time to block. If it starts late it finds the semaphore free after the
  // release, and the checks after the join hold in that case too.
  DosSleep(20);
  EXPECT_FALSE(got.load()) << "the waiter got a semaphore this thread owns";
  EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
}

// A thread that ends while it owns the semaphore (here twice over) hands it
// to the next requester, who hears that the owner died and owns it once;
// after that the semaphore is ordinary again. Whether the requester is
// already waiting or comes after the end, the answer is the same.
TEST_F(MutexSem, AnOwnerThatEndsLeavesItToTheNextRequester) {
  // Runs once with a std::thread and once with a thread from DosCreateThread, since the end of the
  // owner must be noticed for both.
  for (bool createdByDos : {false, true}) {
    SCOPED_TRACE(createdByDos ? "DosCreateThread" : "std::thread");
    HMTX hmtx = NULLHANDLE;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
    // The body below must capture nothing so that it can convert to a plain function pointer. It
    // therefore reaches the handles through statics, which are set anew in each pass.
    static HMTX s_hmtx;
    static HEV s_owns, s_go;
    s_hmtx = hmtx;
    ASSERT_EQ(DosCreateEventSem(nullptr, &s_owns, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &s_go, 0, FALSE), NO_ERROR);
    auto body = [](ULONG) {
      DosRequestMutexSem(s_hmtx, SEM_INDEFINITE_WAIT);
      // The second request raises the count to 2. The next owner must still start at 1, so the
      // dead owner's nesting is not handed on.
      DosRequestMutexSem(s_hmtx, SEM_INDEFINITE_WAIT);
      DosPostEventSem(s_owns);
      DosWaitEventSem(s_go, SEM_INDEFINITE_WAIT);
    };  // ends owning it
    std::thread owner;
    TID tidOwner = 0;
    if (createdByDos)
      ASSERT_EQ(DosCreateThread(&tidOwner, body, 0, 0, 0), NO_ERROR);
    else
      owner = std::thread(body, 0);
    // The owner posts s_owns after both requests, so from here on it is certain to hold the
    // semaphore.
    ASSERT_EQ(DosWaitEventSem(s_owns, kGenerous), NO_ERROR);
    // A living owner, even one that is blocked, still gives an ordinary time-out and not the
    // report of a death.
    EXPECT_EQ(DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);

    APIRET rcWaiter = 0;
    std::thread waiter([&] {
      // ERROR_SEM_OWNER_DIED is not a failed request: the caller owns the semaphore and must
      // release it, as the query and the release below show.
      rcWaiter = DosRequestMutexSem(hmtx, kGenerous);
      EXPECT_EQ(Query(hmtx).tid, DosQueryCurrentThreadId());
      EXPECT_EQ(Query(hmtx).count, 1u);
      EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
    });
    // Lets the owner return from its body without releasing. The waiter may or may not be blocked
    // yet, and the result must not depend on that.
    DosPostEventSem(s_go);
    waiter.join();
    EXPECT_EQ(rcWaiter, ERROR_SEM_OWNER_DIED);
    // The report goes to one requester only. After that requester's release the semaphore gives
    // plain success again.
    EXPECT_EQ(DosRequestMutexSem(hmtx, 0), NO_ERROR) << "reported once";
    EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
    if (createdByDos)
      ASSERT_EQ(DosWaitThread(&tidOwner, DCWW_WAIT), NO_ERROR);
    else
      owner.join();

    // Nobody waiting when the owner ends: the next request hears it.
    std::thread quiet([&] { DosRequestMutexSem(hmtx, 0); });
    // The join makes sure that the owner has ended before the next request, so this one cannot
    // succeed by waiting for the death.
    quiet.join();
    EXPECT_EQ(DosRequestMutexSem(hmtx, 0), ERROR_SEM_OWNER_DIED);
    EXPECT_EQ(Query(hmtx).count, 1u);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
    DosCloseEventSem(s_owns);
    DosCloseEventSem(s_go);
  }
}

// Four threads with 2000 rounds each must bring the unguarded counter to exactly 8000. The inside
// counter also catches two threads that are between request and release at the same time.
TEST_F(MutexSem, KeepsThreadsOutOfEachOther) {
  HMTX hmtx = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
  constexpr int kThreads = 4, kRounds = 2000;
  long counter = 0;  // plain on purpose: only the semaphore guards it
  int inside = 0;
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back([&] {
      for (int j = 0; j < kRounds; j++) {
        if (DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT) != NO_ERROR) return;
        // With a count of 2, the first of the two releases below must not let another thread in
        // yet.
        DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);  // nested
        // Only the owner touches inside, so it goes from 0 to 1 and back. Any other value means
        // that a second thread got in.
        if (++inside != 1) overlap = true;
        counter++;
        inside--;
        DosReleaseMutexSem(hmtx);
        DosReleaseMutexSem(hmtx);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
  DosCloseMutexSem(hmtx);
}

TEST_F(MutexSem, BadHandlesAndArguments) {
  HEV hev = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
  // The last value is a live event semaphore, which must be refused for its type although the
  // handle itself is valid.
  for (HMTX bad : {HMTX{0}, HMTX{2}, HMTX{0xFFFFFFFF}, HMTX{0x20000000}, HMTX{hev}}) {
    PID pid;
    TID tid;
    ULONG count;
    // Refilled for each value, because an open without a name reads the handle from this variable.
    HMTX opened = bad;
    EXPECT_EQ(DosRequestMutexSem(bad, 0), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(DosReleaseMutexSem(bad), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(DosQueryMutexSem(bad, &pid, &tid, &count), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(DosOpenMutexSem(nullptr, &opened), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(DosCloseMutexSem(bad), ERROR_INVALID_HANDLE) << bad;
  }
  DosCloseEventSem(hev);
  HMTX hmtx;
  EXPECT_EQ(DosCreateMutexSem(nullptr, nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0x8, FALSE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateMutexSem("NOPREFIX", &hmtx, 0, FALSE), ERROR_INVALID_NAME);
  // The prefix without its closing backslash and a name after it is not enough.
  EXPECT_EQ(DosOpenMutexSem("\\SEM32", &hmtx), ERROR_INVALID_NAME);
}

TEST_F(MutexSem, ANameWithinTheProcessMapsToOneSemaphore) {
  HMTX hmtx = NULLHANDLE, opened = NULLHANDLE, dup = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\MTX_LOCAL", &hmtx, DC_SEM_SHARED, FALSE), NO_ERROR);
  EXPECT_EQ(DosCreateMutexSem("\\sem32\\mtx_local", &dup, 0, FALSE), ERROR_DUPLICATE_NAME);
  ASSERT_EQ(DosOpenMutexSem("\\sem32\\Mtx_Local", &opened), NO_ERROR);
  EXPECT_EQ(opened, hmtx);
  // A request through the opened handle shows up in a query through the created one, so both stand
  // for the same semaphore and not for a copy.
  ASSERT_EQ(DosRequestMutexSem(opened, 0), NO_ERROR);
  EXPECT_EQ(Query(hmtx).count, 1u);
  DosReleaseMutexSem(hmtx);
  EXPECT_EQ(DosCloseMutexSem(opened), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
  // The name lasts as long as the last reference. The first close above dropped one of two, and
  // the second freed the name.
  EXPECT_EQ(DosOpenMutexSem("\\SEM32\\MTX_LOCAL", &opened), ERROR_SEM_NOT_FOUND);
}

// Where the lock files of names go, and which directories are refused: a
// directory that others could change is never used for names (a mutex
// without a name does not need it). A directory made here is private.
TEST_F(MutexSem, RuntimeDirectoryChoiceAndRefusal) {
  namespace stdfs = std::filesystem;
  stdfs::create_directory(dir / "real");
  // The link's target is itself private, so the refusal in the table can only come from the link.
  chmod((dir / "real").c_str(), 0700);
  stdfs::create_directory_symlink(dir / "real", dir / "link");
  stdfs::create_directory(dir / "open");
  // Set explicitly because the umask would normally take the write permission for others away from
  // a newly created directory.
  chmod((dir / "open").c_str(), 0777);
  { std::ofstream file(dir / "file"); }
  // One row for each way to choose the directory. The directory itself may be missing and is then
  // created, but its parent must exist: "none/run" fails with ERROR_PATH_NOT_FOUND because "none"
  // is not there.
  struct Case {
    const char *what;
    std::string own, xdg;  // "" = unset
    APIRET rc;
    std::string lockDir;   // where the lock file must appear when rc is 0
  } cases[] = {
      {"own, made here", dir / "made", "", NO_ERROR, dir / "made"},
      {"XDG fallback", "", dir.path(), NO_ERROR, dir / "zarvel"},
      {"a symbolic link", dir / "link", "", ERROR_ACCESS_DENIED, ""},
      {"writable by others", dir / "open", "", ERROR_ACCESS_DENIED, ""},
      {"a file", dir / "file", "", ERROR_ACCESS_DENIED, ""},
      {"parent missing", dir / "none/run", "", ERROR_PATH_NOT_FOUND, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables are set or removed in every pass. This overrides the directory chosen by the
    // fixture and keeps the caller's XDG_RUNTIME_DIR out of the result.
    ScopedEnv own("ZARVEL_RUNTIME_DIR", c.own.empty() ? nullptr : c.own.c_str());
    ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg.empty() ? nullptr : c.xdg.c_str());
    HMTX hmtx = NULLHANDLE;
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\MTX_DIR", &hmtx, 0, FALSE), c.rc);
    if (c.rc != NO_ERROR) {
      // Opening reports the same directory error as creating. ERROR_SEM_NOT_FOUND would hide that
      // the name could not be looked up at all.
      EXPECT_EQ(DosOpenMutexSem("\\SEM32\\MTX_DIR", &hmtx), c.rc);
      ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
      EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
      continue;
    }
    struct stat st{};
    ASSERT_EQ(stat(c.lockDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Without a directory of its own, the name lives one level down, in the
    // directory of the current home.
    stdfs::path found;
    // Searches the whole tree for the name in any file name, so the test does not depend on how
    // the rest of the file name is built.
    for (auto &entry : stdfs::recursive_directory_iterator(c.lockDir))
      if (entry.path().filename().string().find("MTX_DIR") != std::string::npos) found = entry.path();
    ASSERT_FALSE(found.empty());
    // Compares two truth values: with ZARVEL_RUNTIME_DIR set the file lies directly in lockDir,
    // and with the XDG fallback it must not.
    EXPECT_EQ(found.parent_path() == c.lockDir, !c.own.empty()) << found;
    ASSERT_EQ(stat(found.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
  }
  EXPECT_FALSE(stdfs::exists(dir / "real/zarvel")) << "nothing written through the link";
}

// ---- a second process ----------------------------------------------------

struct TryResult {
  // The helper's output lines as printed, for example "create 0", with the return code in decimal.
  std::string create, open;
};

// The helper inherits the environment and so uses the runtime directory of this test. Without
// that, the two processes would not see each other's names.
TryResult TryFromAnotherProcess(const char *name) {
  Child child({HelperPath("dos_semholder"), "try", name});
  EXPECT_TRUE(child.started());
  // The elements of a braced list are evaluated from left to right, so the first line of output
  // goes to create and the second to open.
  TryResult r{child.ReadLine(), child.ReadLine()};
  child.Wait();
  return r;
}

TEST_F(MutexSem, AnotherProcessFindsTheNameTaken) {
  HMTX hmtx = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\MTX_SHARED", &hmtx, DC_SEM_SHARED, FALSE), NO_ERROR);

  // The different case shows that names are folded the same way across processes, not just within
  // one.
  TryResult taken = TryFromAnotherProcess("\\sem32\\mtx_shared");
  EXPECT_EQ(taken.create, "create " + std::to_string(ERROR_DUPLICATE_NAME));
  EXPECT_EQ(taken.open, "open 0");

  // For a free name the helper's create succeeds and is closed again before it tries to open, so
  // the open finds nothing.
  TryResult unknown = TryFromAnotherProcess("\\SEM32\\MTX_NOBODY");
  EXPECT_EQ(unknown.create, "create 0");
  EXPECT_EQ(unknown.open, "open " + std::to_string(ERROR_SEM_NOT_FOUND)) << "the child closed it";

  ASSERT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
  TryResult freed = TryFromAnotherProcess("\\SEM32\\MTX_SHARED");
  EXPECT_EQ(freed.create, "create 0");
}

TEST_F(MutexSem, ANameHeldElsewhereOpensButCannotBeCreated) {
  Child holder({HelperPath("dos_semholder"), "hold", "\\SEM32\\MTX_HELD"});
  ASSERT_TRUE(holder.started());
  // The helper prints this line after its create call, so reading it both waits for the mutex and
  // confirms that it exists.
  ASSERT_EQ(holder.ReadLine(), "create 0");

  HMTX hmtx = NULLHANDLE;
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\MTX_HELD", &hmtx, 0, FALSE), ERROR_DUPLICATE_NAME);
  ASSERT_EQ(DosOpenMutexSem("\\SEM32\\MTX_HELD", &hmtx), NO_ERROR);
  // The local reference has to go before the holder ends, or this process would keep the name
  // alive and the later open would find it.
  EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);

  holder.CloseInput();  // the holder closes the semaphore and ends
  // Waiting for the end of the process makes sure that the name has been given up before it is
  // looked for again.
  const int status = holder.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(DosOpenMutexSem("\\SEM32\\MTX_HELD", &hmtx), ERROR_SEM_NOT_FOUND);
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\MTX_HELD", &hmtx, 0, FALSE), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
}

TEST_F(MutexSem, AKilledHolderDoesNotBlockTheNextStart) {
  Child holder({HelperPath("dos_semholder"), "hold", "\\SEM32\\MTX_CRASH"});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.ReadLine(), "create 0");
  // SIGKILL cannot be caught, so the helper gets no chance to close its semaphore. A name must not
  // stay taken because of what such a process leaves behind.
  holder.Kill(SIGKILL);
  const int status = holder.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));

  HMTX hmtx = NULLHANDLE;
  EXPECT_EQ(DosOpenMutexSem("\\SEM32\\MTX_CRASH", &hmtx), ERROR_SEM_NOT_FOUND);
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\MTX_CRASH", &hmtx, 0, FALSE), NO_ERROR);
  // Taking the name over must work fully: a third process has to see it as held by this one.
  TryResult seen = TryFromAnotherProcess("\\SEM32\\MTX_CRASH");
  EXPECT_EQ(seen.create, "create " + std::to_string(ERROR_DUPLICATE_NAME));
  EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
}

// Long names and names with characters that a file name cannot carry are
// still told apart.
TEST_F(MutexSem, UnusualNamesStayDistinct) {
  // Both names have 240 characters after the prefix and differ only in the last one, so a file
  // name that was simply cut short would mix them up.
  const std::string longA = "\\SEM32\\" + std::string(240, 'A');
  const std::string longB = "\\SEM32\\" + std::string(239, 'A') + "B";
  // Replacing a slash by %2F alone would make the first two names equal, so the percent sign has
  // to be told apart as well. Used unchanged as a file name, ".." would mean the parent directory.
  const char *names[] = {"\\SEM32\\A/B", "\\SEM32\\A%2FB", "\\SEM32\\A\\B", "\\SEM32\\A B", "\\SEM32\\..",
                         longA.c_str(), longB.c_str()};
  // All handles stay open until the end. If two names shared a file, the later create would fail
  // with ERROR_DUPLICATE_NAME.
  std::vector<HMTX> handles;
  for (const char *name : names) {
    HMTX hmtx = NULLHANDLE;
    ASSERT_EQ(DosCreateMutexSem(name, &hmtx, 0, FALSE), NO_ERROR) << name;
    handles.push_back(hmtx);
  }
  TryResult slash = TryFromAnotherProcess("\\SEM32\\A/B");
  EXPECT_EQ(slash.create, "create " + std::to_string(ERROR_DUPLICATE_NAME));
  // The count after this loop expects a single entry in the temporary directory, which is the
  // runtime directory "run".
  for (HMTX hmtx : handles) EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
  // Nothing was written outside the runtime directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
