// The daemon's nodes follow the kernel's: what the kernel forgets when its
// caches are dropped, the daemon frees. Dropping the caches reaches every
// file system of the machine, so these cases run alone: a union test
// beside them would see its kernel caches go under it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fuse_control.h"
#include "home_fixture.h"
#include "union_fixture.h"

namespace {

// The daemon keeps a node for as long as the kernel holds it: after a walk
// the kernel forgets what it dropped from its caches, and the daemon's
// nodes go with it; a node renumbered by a relink while a file of it is
// open goes once the file is closed and dropped.
TEST_F(MountedUnion, NodesTheKernelForgetsAreFreed) {
  int drop = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (drop < 0) GTEST_SKIP() << "the kernel's caches cannot be dropped here: " << std::strerror(errno);
  auto dropCaches = [&] { return pwrite(drop, "2\n", 2, 0) == 2; };
  // Waits (10 s at most, a guard only) until the daemon's count of nodes is
  // at most `most`; the count then.
  auto settlesAt = [&](long most) {
    long n = zarvel::tvfs::UnionNodeCount('T');
    for (int i = 0; i < 100 && n > most; ++i) {
      usleep(100 * 1000);
      if (i % 10 == 0) dropCaches();
      n = zarvel::tvfs::UnionNodeCount('T');
    }
    return n;
  };
  EXPECT_FALSE(UnionView(T()).empty());
  const long walked = zarvel::tvfs::UnionNodeCount('T');
  EXPECT_GE(walked, 8) << "cd, its entries and sub/inner";

  int held = open(T("cd/a.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(Run({"tvulink", "T:\\cd", "E:\\DATA"}), 0);
  struct stat st {};
  EXPECT_NE(lstat(T("cd/a.txt").c_str(), &st), 0);
  ASSERT_TRUE(dropCaches());
  // The open file holds its node and its directory's.
  EXPECT_EQ(settlesAt(2), 2);
  close(held);
  ASSERT_TRUE(dropCaches());
  EXPECT_EQ(settlesAt(0), 0);
  close(drop);
}

}  // namespace
