// Real media for tests: file-system images attached to loop devices and
// mounted (FAT through FUSE where the kernel has no vfat), each step undone
// by a destructor so that nothing stays attached or mounted when a test
// fails. Needs root, loop devices and mount.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace loopmedia {

namespace fs = std::filesystem;

struct Result {
  int code = -1;     // exit code; -1 when it could not start or was killed
  std::string out;   // standard output and error together
};

// The path of a command: along PATH, then in the directories of root's
// tools (which a plain user's PATH may lack). Empty when not found.
inline std::string Locate(const std::string &name) {
  std::string dirs = getenv("PATH") ? getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (size_t pos = 0; pos <= dirs.size();) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(pos, end - pos);
    pos = end + 1;
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  }
  return {};
}

// Runs a command by its words (no shell).
inline Result Run(const std::vector<std::string> &words) {
  Result r;
  int pipeFd[2];
  if (pipe2(pipeFd, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 2);
  std::vector<char *> argv;
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  std::string program = Locate(words[0]);
  pid_t pid = -1;
  int rc = program.empty() ? ENOENT
                           : posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipeFd[1]);
  char buf[4096];
  for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(pipeFd[0]);
  if (rc != 0) {
    r.out = "cannot start " + words[0];
    return r;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  return r;
}

inline std::string Words(const std::vector<std::string> &words) {
  std::string s;
  for (const std::string &w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// A command that must succeed: its words and output, or empty on success.
inline std::string Must(const std::vector<std::string> &words) {
  Result r = Run(words);
  return r.code == 0 ? std::string() : Words(words) + " failed (" + std::to_string(r.code) + "): " + r.out;
}

// An image file of `mib` MiB made by a mkfs command; the words come after
// the command's name, the image's path last.
inline std::string MakeImage(const fs::path &image, int mib, std::vector<std::string> mkfs) {
  std::error_code ec;
  fs::remove(image, ec);
  { std::ofstream create(image); }
  fs::resize_file(image, static_cast<uintmax_t>(mib) << 20, ec);
  if (ec) return "cannot size " + image.string() + ": " + ec.message();
  mkfs.push_back(image.string());
  return Must(mkfs);
}

// A loop device attached to an image; detached again when it goes.
class Loop {
 public:
  Loop() = default;
  Loop(const Loop &) = delete;
  Loop &operator=(const Loop &) = delete;
  Loop(Loop &&o) noexcept : dev_(std::exchange(o.dev_, {})) {}
  Loop &operator=(Loop &&o) noexcept {
    Detach();
    dev_ = std::exchange(o.dev_, {});
    return *this;
  }
  ~Loop() { Detach(); }

  // Attaches `image` to `device`, or to the first free loop device when
  // `device` is empty. Returns the error, empty on success.
  std::string Attach(const fs::path &image, const std::string &device = "") {
    Detach();
    Result r = device.empty() ? Run({"losetup", "--find", "--show", image.string()})
                              : Run({"losetup", device, image.string()});
    if (r.code != 0) return "losetup of " + image.string() + " failed: " + r.out;
    dev_ = device.empty() ? r.out.substr(0, r.out.find('\n')) : device;
    return {};
  }
  // Waits until the device is free again: a FUSE file system lets go of
  // it only when its process has ended, after the unmount.
  void Detach() {
    if (dev_.empty()) return;
    Run({"losetup", "--detach", dev_});
    fs::path backing = fs::path("/sys/block") / fs::path(dev_).filename() / "loop" / "backing_file";
    for (int i = 0; i < 100 && fs::exists(backing); ++i) usleep(50 * 1000);
    dev_.clear();
  }
  const std::string &Device() const { return dev_; }

 private:
  std::string dev_;
};

// A file system mounted at a directory; unmounted again when it goes (a
// lazy unmount when something still holds it).
class Mount {
 public:
  Mount() = default;
  Mount(const Mount &) = delete;
  Mount &operator=(const Mount &) = delete;
  ~Mount() { Unmount(); }

  // A kernel without vfat (as some have) mounts FAT through FUSE, as a
  // block-device FUSE mount so that the mount names its device.
  std::string Attach(const std::string &device, const fs::path &dir) {
    Unmount();
    fs::create_directories(dir);
    Result r = Run({"mount", device, dir.string()});
    if (r.code != 0 && r.out.find("unknown filesystem type 'vfat'") != std::string::npos)
      r = Run({"fusefat", "-o", "rw+,blkdev,fsname=" + device, device, dir.string()});
    if (r.code != 0) return "mount of " + device + " at " + dir.string() + " failed: " + r.out;
    dir_ = dir;
    return {};
  }
  void Unmount() {
    if (dir_.empty()) return;
    if (Run({"umount", dir_.string()}).code != 0) Run({"umount", "--lazy", dir_.string()});
    dir_.clear();
  }

 private:
  fs::path dir_;
};

// A medium in a drive: an image on a loop device, mounted. Taken out in
// the right order (unmount, then detach) when it goes.
struct Medium {
  Loop loop;
  Mount mount;
  std::string Insert(const fs::path &image, const fs::path &dir, const std::string &device = "") {
    std::string err = loop.Attach(image, device);
    return err.empty() ? mount.Attach(loop.Device(), dir) : err;
  }
  void Remove() {
    mount.Unmount();
    loop.Detach();
  }
  ~Medium() { Remove(); }
};

// Why loop devices and mounts cannot be used here; empty when they can (a
// trial image was attached, mounted and taken out again).
inline std::string Unavailable(const fs::path &scratch) {
  if (geteuid() != 0) return "needs root (losetup and mount)";
  std::ifstream kernel("/proc/filesystems");
  std::string kernelFs((std::istreambuf_iterator<char>(kernel)), std::istreambuf_iterator<char>());
  bool fatByFuse = kernelFs.find("\tvfat\n") == std::string::npos;
  if (fatByFuse && kernelFs.find("\tfuseblk\n") == std::string::npos)
    return "the kernel mounts neither vfat nor FUSE block devices";
  for (auto [tool, package] : {std::pair{"mkfs.vfat", "dosfstools"}, {"mkfs.ext4", "e2fsprogs"},
                               {"losetup", "mount"}, {"mount", "mount"},
                               {fatByFuse ? "fusefat" : "mount", fatByFuse ? "fusefat" : "mount"}})
    if (Locate(tool).empty())
      return std::string(tool) + " is missing (Debian package " + package + ")";
  if (Result r = Run({"losetup", "--find"}); r.code != 0) return "no free loop device: " + r.out;
  fs::path image = scratch / "trial.img";
  if (std::string err = MakeImage(image, 2, {"mkfs.vfat"}); !err.empty()) return err;
  std::string err;
  {
    Medium trial;
    err = trial.Insert(image, scratch / "trial");
  }
  std::error_code ec;
  fs::remove(image, ec);
  fs::remove(scratch / "trial", ec);
  return err.empty() ? std::string() : "cannot mount a loop device here: " + err;
}

}  // namespace loopmedia
