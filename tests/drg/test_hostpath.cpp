// A host path belongs to the drive whose file system holds it: a table of
// paths, mounts and maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostpath.h"

using namespace zarvel::drg;

// Feeds PlaceHostPath made-up maps, paths and file system numbers, so no mount is needed, and
// compares the whole answer: drive letter, remaining components and the other-file-system flag.
// The table expects a root to match by whole components, the longest match on the path's own file
// system to win, and the letter to be 0 with no rest when no drive fits. /media/ann/STICKAB/x on
// file system 1 thus belongs to C:, not E:, with all four components left over.
TEST(HostPath, APathBelongsToTheDriveWhoseFileSystemHoldsIt) {
  // File systems: 1 the root, 2 /home, 3 and 4 sticks below /media/ann.
  const std::vector<MappedRoot> desktop = {
      {'C', "/", 1}, {'D', "/home/ann", 2}, {'E', "/media/ann/STICKA", 3}};
  const std::vector<MappedRoot> rootOnly = {{'C', "/", 1}};
  // G: and H: share file system 3, so its number alone cannot choose between them: /mnt/a/b/c lies
  // below both roots and goes to the deeper H:, while /mnt/a/z is left to G:.
  const std::vector<MappedRoot> nested = {{'C', "/", 1}, {'G', "/mnt/a", 3}, {'H', "/mnt/a/b", 3}};
  struct Case {
    const char *what;
    const std::vector<MappedRoot> &roots;
    const char *path;
    dev_t fs;
    char letter;
    std::vector<std::string> rest;
    // Tells apart the two ways to get letter 0: true where a root lies above the path but on
    // another file system, false where no root lies above it, as with the empty map.
    bool otherFs;
  } cases[] = {
      {"on the root's file system", desktop, "/etc/x", 1, 'C', {"etc", "x"}, false},
      {"the longest root of the same file system", desktop, "/home/ann/MUSIC", 2, 'D', {"MUSIC"}, false},
      {"a stick's drive", desktop, "/media/ann/STICKA/MUSIC", 3, 'E', {"MUSIC"}, false},
      {"a drive's root", desktop, "/media/ann/STICKA", 3, 'E', {}, false},
      {"a stick no line names, inside C:'s root", desktop, "/media/ann/STICKB/MUSIC", 4, 0, {}, true},
      {"its mount point itself", desktop, "/media/ann/STICKB", 4, 0, {}, true},
      {"a mount inside a stick's drive", desktop, "/media/ann/STICKA/inner/x", 4, 0, {}, true},
      {"another file system below C: alone", rootOnly, "/home/ann/x", 2, 0, {}, true},
      {"below no root", {}, "/x", 1, 0, {}, false},
      {"the deeper of two roots on one file system", nested, "/mnt/a/b/c", 3, 'H', {"c"}, false},
      {"the shallower, beside the deeper", nested, "/mnt/a/z", 3, 'G', {"z"}, false},
      {"a path whose name only starts like a root", desktop, "/media/ann/STICKAB/x", 1, 'C',
       {"media", "ann", "STICKAB", "x"}, false},
  };
  for (const Case &c : cases) {
    HostPlace place = PlaceHostPath(c.roots, c.path, c.fs);
    EXPECT_EQ(place.letter, c.letter) << c.what;
    EXPECT_EQ(place.rest, c.rest) << c.what;
    EXPECT_EQ(place.otherFileSystem, c.otherFs) << c.what;
  }
}
