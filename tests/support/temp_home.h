// A temporary ZARVEL_HOME and what the tests and benchmarks write into one:
// the drive map, simulated media and slots. Header only and free of the
// test framework, so that the benchmarks use it too. Each fixture says how
// its home differs (where it is made, its runtime directory, what it makes
// in it); nothing here puts the environment back unless it says so.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace testhome {

// $TMPDIR when it is set and not empty, else /tmp.
inline std::filesystem::path TmpDir() {
  const char *tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// A directory made anew (base/PREFIX-XXXXXX) and removed with everything
// in it when it goes: links are removed, never followed. Its path is empty
// when it could not be made.
class TempDir {
 public:
  explicit TempDir(const std::string &prefix, const std::filesystem::path &base = "/tmp") {
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or with a null value removes) a variable and puts the old value
// back when it goes.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// ZARVEL_RUNTIME_DIR of a temporary home.
enum class Runtime {
  Unset,    // left as it is
  Home,     // the home itself
  Run,      // home/run, made by whoever needs it
  RunMade,  // home/run, made with the home
};

struct HomeOptions {
  std::string prefix = "zarvel-test";
  std::filesystem::path base = "/tmp";
  // The home is this directory of the temporary one, not made; empty: the
  // temporary directory itself.
  std::string below;
  Runtime runtime = Runtime::Unset;
  std::vector<std::string> dirs;  // made below the home
  bool linksUnlessSet = false;    // ZARVEL_TVFS_MODE=links unless it is set
};

// Writes `text` to `rel` below `home`, making the directories it needs.
inline void WriteFile(const std::filesystem::path &home, const std::filesystem::path &rel, std::string_view text) {
  std::filesystem::create_directories((home / rel).parent_path());
  std::ofstream(home / rel, std::ios::binary) << text;
}

// Writes the drive map of `home` as a new file renamed over the old one.
inline void WriteMap(const std::filesystem::path &home, std::string_view text) {
  std::filesystem::path tmp = home / "drives.tmp";
  std::ofstream(tmp, std::ios::binary) << text;
  std::filesystem::rename(tmp, home / "drives");
}

// The drive map of most tests: C: fixed at `c`, and a simulated removable
// drive at each of `simulated`.
inline std::string FixedAndSimulatedMap(const std::filesystem::path &c, std::string_view simulated) {
  std::string text = "C: fixed " + c.string() + "\n";
  for (char letter : simulated) text += std::string(1, letter) + ": removable sim\n";
  return text;
}

// Creates media/NAME/ below `home`; with `vol` not empty also media/NAME.vol.
inline void AddMedium(const std::filesystem::path &home, const std::string &name, std::string_view vol = "") {
  std::filesystem::create_directories(home / "media" / name);
  if (!vol.empty()) std::ofstream(home / "media" / (name + ".vol"), std::ios::binary) << vol;
}

// Puts medium `name` into the slot of drive `letter`, renamed into place.
inline void Insert(const std::filesystem::path &home, char letter, const std::string &name) {
  std::filesystem::create_directories(home / "slots");
  std::filesystem::path tmp = home / "slots" / "new";
  std::ofstream(tmp) << name << "\n";
  std::filesystem::rename(tmp, home / "slots" / std::string(1, letter));
}

inline void Eject(const std::filesystem::path &home, char letter) {
  std::filesystem::remove(home / "slots" / std::string(1, letter));
}

// A temporary ZARVEL_HOME: made and named in the environment (with the
// runtime directory and mode the options ask for) at construction, removed
// with everything in it at the end. When it cannot be made, Made() is
// false and the environment is left as it is.
class TempHome {
 public:
  explicit TempHome(const HomeOptions &options) : dir_(options.prefix, options.base) {
    if (dir_.Path().empty()) return;
    home_ = options.below.empty() ? dir_.Path() : dir_.Path() / options.below;
    for (const std::string &sub : options.dirs) std::filesystem::create_directories(home_ / sub);
    if (options.runtime == Runtime::RunMade) std::filesystem::create_directories(home_ / "run");
    setenv("ZARVEL_HOME", home_.c_str(), 1);
    if (options.runtime == Runtime::Home) setenv("ZARVEL_RUNTIME_DIR", home_.c_str(), 1);
    if (options.runtime == Runtime::Run || options.runtime == Runtime::RunMade)
      setenv("ZARVEL_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    if (options.linksUnlessSet) setenv("ZARVEL_TVFS_MODE", "links", 0);
  }

  bool Made() const { return !home_.empty(); }
  const std::filesystem::path &Home() const { return home_; }
  // The temporary directory: the home, or the one it lies in.
  const std::filesystem::path &Dir() const { return dir_.Path(); }

  void Write(const std::filesystem::path &rel, std::string_view text) const { WriteFile(home_, rel, text); }
  void WriteMap(std::string_view text) const { testhome::WriteMap(home_, text); }

 private:
  TempDir dir_;
  std::filesystem::path home_;
};

}  // namespace testhome
