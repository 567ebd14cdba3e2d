// A world for the program's tests: a temporary ZARVEL_HOME with a drive map
// and simulated media, the TVFS tools on PATH behind logging wrappers, and
// the program's tables and buffers set up as start-up leaves them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_home.h"
#include "zarvel.h"

namespace fs = std::filesystem;

class World {
 private:
  testhome::TempHome temp_ {
      {.prefix = "zarvel-test", .runtime = testhome::Runtime::RunMade, .dirs = {"wrappers", "c"}}};

 public:
  fs::path home, wrappers, log;

  World() {
    home = temp_.Home();
    wrappers = home / "wrappers";
    log = home / "tools.log";
    const char *build = getenv("ZARVEL_BUILD_DIR");
    bin = fs::path(build ? build : ".") / "bin";
    oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (wrappers.string() + ":" + bin.string() + ":" + oldPath).c_str(), 1);
    for (const char *tool : {"tvlink", "tvulink", "tvmount", "tvumount"}) MakeWrapper(tool);
    WriteDriveMap(testhome::FixedAndSimulatedMap(home / "c", "EF"));
  }

  ~World() { setenv("PATH", oldPath.c_str(), 1); }  // the home goes with temp_

  void WriteDriveMap(const std::string &text) { Write(home / "drives", text); }

  // A simulated medium with a DATA directory holding one file.
  void MakeMedium(const std::string &name, const std::string &serialHex) {
    fs::create_directories(home / "media" / name / "DATA");
    Write(home / "media" / name / "DATA" / (name + ".txt"), name + "\n");
    Write(home / "media" / (name + ".vol"), "serial=" + serialHex + "\nlabel=" + name + "\nfs=CDFS\n");
  }
  void Insert(char drive, const std::string &medium) {
    fs::create_directories(home / "slots");
    Write(home / "slots" / std::string(1, drive), medium + "\n");
  }
  void Eject(char drive) { testhome::Eject(home, drive); }

  // Runs a real tool (not through the wrappers) and returns its exit code.
  int Tool(const std::string &cmdline) {
    int rc = system((bin.string() + "/" + cmdline + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  // Tool runs seen by the wrappers since the last call, one line each:
  // the tool's name and its words in brackets.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> lines;
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t pos = logPos;
    for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
      lines.push_back(text.substr(pos, nl - pos));
    logPos = pos; // a line still being written is taken next time
    return lines;
  }

  // Makes the wrapper of a tool answer with this exit code without running
  // the tool, or sleep before running it; 0 and 0 restore it.
  void FailTool(const std::string &tool, int code) { Flag("fail-" + tool, code); }
  void SlowTool(const std::string &tool, int seconds) { Flag("slow-" + tool, seconds); }

  fs::path TvfsRoot(char drive) { return home / "tvfs" / std::string(1, drive); }

 private:
  fs::path bin;
  std::string oldPath;
  size_t logPos = 0;

  static void Write(const fs::path &p, const std::string &text) {
    std::ofstream out(p, std::ios::trunc);
    out << text;
  }
  void Flag(const std::string &name, int value) {
    if (value == 0)
      fs::remove(wrappers / name);
    else
      Write(wrappers / name, std::to_string(value));
  }
  void MakeWrapper(const std::string &tool) {
    fs::path p = wrappers / tool;
    std::ostringstream s;
    s << "#!/bin/sh\n"
      << "d='" << wrappers.string() << "'\n"
      << "line='" << tool << "'; for w in \"$@\"; do line=\"$line [$w]\"; done\n"
      << "printf '%s\\n' \"$line\" >> '" << log.string() << "'\n"
      << "if [ -f \"$d/slow-" << tool << "\" ]; then sleep \"$(cat \"$d/slow-" << tool << "\")\"; fi\n"
      << "if [ -f \"$d/fail-" << tool << "\" ]; then exit \"$(cat \"$d/fail-" << tool << "\")\"; fi\n"
      << "exec '" << (bin / tool).string() << "' \"$@\"\n";
    Write(p, s.str());
    fs::permissions(p, fs::perms::owner_all);
  }
};

// The program's tables and buffers as WMCreate leaves them, released again
// at the end of the test.
class ProgramState {
 public:
  ProgramState() {
    AllocBuffers();
    CreateTables();
    memset(drv2pg, 0, sizeof drv2pg);
    memset(tvfsDrive, 0, sizeof tvfsDrive);
    DosCreateMutexSem(nullptr, &hmtx, 0, FALSE);
    bStatus = TRUE;
  }
  ~ProgramState() {
    KillTables();
    DosCloseMutexSem(hmtx);
    hmtx = NULLHANDLE;
    FreeBuffers();
  }
};

// A link record as a drop and an edit leave it: filled, registered for its
// page's drive.
inline PCNRITEM NewLink(ULONG drive, const char *tvfsDir, const char *linkDir, ULONG serno,
                        const char *param = "") {
  PCNRITEM r = static_cast<PCNRITEM>(calloc(1, sizeof(CNRITEM)));
  FillInRecord(r, linkDir, tvfsDir, "", param, drive, serno);
  if (tvfsDir[0]) RegisterLink(drive, r);
  return r;
}
