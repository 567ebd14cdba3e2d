// udev's events for block devices (a disc inserted or taken out, a stick
// plugged in), where udev runs on this machine.
#pragma once

#include <memory>

namespace zarvel::dos {

class UdevBlockEvents {
 public:
  // Listens when udev runs (its control socket exists); otherwise, or when
  // the monitor cannot be set up, Fd() is -1.
  UdevBlockEvents();
  ~UdevBlockEvents();
  UdevBlockEvents(const UdevBlockEvents &) = delete;
  UdevBlockEvents &operator=(const UdevBlockEvents &) = delete;

  int Fd() const;
  // Takes one pending event off the socket; true when there was one.
  bool Receive();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarvel::dos
