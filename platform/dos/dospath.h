// DOS paths ("E:\DATA\..\X") and their host paths: E:\DATA is the host
// root of E: joined with DATA; ".." never climbs above a drive's root; each
// component is matched exactly first, then without regard to letter case.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "unique_fd.h"

namespace zarvel::dos {

struct DosPath {
  char drive = 'C';                // upper case
  std::vector<std::string> parts;  // the process code page, "." and ".." resolved
};

// Parses a path in the process code page; a path without drive letter is
// on C:, both '\' and '/' separate. Results: ERROR_INVALID_DRIVE for a bad
// letter, ERROR_FILENAME_EXCED_RANGE beyond 259 bytes, ERROR_INVALID_NAME for a
// component that is no valid OS/2 name. Each component is what OS/2 makes
// of it (Os2NameOf): "a." and "a " name a; " " and "..." are refused. With
// `wildcardLast`, the last component is a pattern, kept as given, that may
// hold '*' and '?'.
APIRET ParseDosPath(std::string_view text, DosPath &out, bool wildcardLast = false);

// The host name in directory `dirFd` that the OS/2 name `name` (process
// code page) means: the exact name when it exists, else the first (in byte
// order) whose OS/2 form equals it without regard to case (NamesEqualNoCase:
// in 1208 also in another normalization form); nothing when none does.
std::optional<std::string> FindHostNameAt(int dirFd, std::string_view name);

struct HostPath {
  std::filesystem::path path;  // the host path of the last component
  bool exists = false;         // the last component exists (lstat)
};

// Walks `parts` down from the host directory `root`. Every component but
// the last must be a directory; with `followLinks` false, a symbolic link on
// the way is refused (ERROR_ACCESS_DENIED). Results: NO_ERROR,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED.
APIRET WalkHostPath(const std::filesystem::path &root, const std::vector<std::string> &parts,
                    bool followLinks, HostPath &out);

// Opens the host directory that `parts` name below `root` for reading, the
// directory WalkHostPath finds when following links. When every component
// exists under its exact name the kernel resolves the whole path in one
// call; otherwise the walk matches names without regard to letter case.
// Results: NO_ERROR with `fd` open, ERROR_PATH_NOT_FOUND, or the error of
// the open (ErrorFromErrno).
APIRET OpenHostDirectory(const std::filesystem::path &root, const std::vector<std::string> &parts,
                         UniqueFd &fd);

// The OS/2 error code for an errno value of a file-system call.
APIRET ErrorFromErrno(int err, APIRET notFound = ERROR_PATH_NOT_FOUND);

}  // namespace zarvel::dos
