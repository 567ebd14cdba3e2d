// A temporary ZARVEL_HOME for one test: the drive map, simulated media and
// slots, and running the TVFS commands from the build's bin directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_home.h"

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the drive map as a new file renamed over the old one.
  void WriteMap(const std::string &text);
  // Creates media/NAME/; with `vol` not empty also media/NAME.vol.
  void AddMedium(const std::string &name, const std::string &vol = "");
  // Writes a file (and its directories) below ZARVEL_HOME.
  void WriteFile(const std::filesystem::path &rel, const std::string &content);
  void Insert(char letter, const std::string &name);
  void Eject(char letter);

  std::filesystem::path home;

 private:
  std::optional<testhome::TempHome> temp_;
};

struct ToolResult {
  int code = -1;
  std::string err;
};

// Runs a command of the build's bin directory with the given words (the
// first is the command's name) in the current environment, standard error
// captured. With `killAfterSeconds`, a command still running then is killed
// and the result's code is -2: a guard for commands that could hang.
ToolResult RunTool(const std::vector<std::string> &words, int killAfterSeconds = 0);

// The sanitizers' settings of this process ("NAME=value"), with each
// suppression file they name copied into `dir` (a directory another user
// may read): the file named may lie in a checkout closed to others, and a
// sanitizer that cannot read it stops the program.
std::vector<std::string> SanitizerOptionsFor(const std::filesystem::path &dir);

// For commands run as another user: copies of the build's `commands` in
// `dir`/bin, and of the sanitizers' suppression files in `dir`, where that
// user may read them (a checkout may lie below directories closed to
// others); ZARVEL_BUILD_DIR and the sanitizers' settings of this process
// then name the copies.
void UseCopiesForAnotherUser(const std::filesystem::path &dir, const std::vector<std::string> &commands);

// While it lives, no file of this process or of the commands it starts can
// grow beyond `bytes` (writes beyond fail, SIGXFSZ ignored): a way to make
// the saving of a state fail at a known point.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  unsigned long old_;
  void (*oldHandler_)(int);
};

// Every file, directory and link below `dir`, with contents and targets:
// a snapshot to compare byte for byte.
std::string TreeSnapshot(const std::filesystem::path &dir);

// What a directory shows to a program that reads it, one line a name,
// sorted, whatever it is made of (symbolic links or a mounted union): a
// file as "rel = content", a directory as "rel/" followed by its entries,
// anything else as "rel ?". Links are followed, down to `depth` levels.
std::string UnionView(const std::filesystem::path &dir, int depth = 8);
