// UdevBlockEvents: a libudev monitor on the "udev" netlink group, filtered
// to the block subsystem. The events themselves are not read further: the
// watch looks at the drives again after each burst.
#include "udevwatch.h"

#include <libudev.h>
#include <unistd.h>

namespace zarvel::dos {

struct UdevBlockEvents::Impl {
  udev *context = nullptr;
  udev_monitor *monitor = nullptr;
  ~Impl() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};

UdevBlockEvents::UdevBlockEvents() : impl_(std::make_unique<Impl>()) {
  // Without udev running nobody sends to that group.
  if (access("/run/udev/control", F_OK) != 0) return;
  impl_->context = udev_new();
  if (!impl_->context) return;
  impl_->monitor = udev_monitor_new_from_netlink(impl_->context, "udev");
  if (!impl_->monitor) return;
  if (udev_monitor_filter_add_match_subsystem_devtype(impl_->monitor, "block", nullptr) < 0 ||
      udev_monitor_enable_receiving(impl_->monitor) < 0) {
    udev_monitor_unref(impl_->monitor);
    impl_->monitor = nullptr;
  }
}

UdevBlockEvents::~UdevBlockEvents() = default;

int UdevBlockEvents::Fd() const { return impl_->monitor ? udev_monitor_get_fd(impl_->monitor) : -1; }

bool UdevBlockEvents::Receive() {
  if (!impl_->monitor) return false;
  udev_device *device = udev_monitor_receive_device(impl_->monitor);
  if (!device) return false;
  udev_device_unref(device);
  return true;
}

}  // namespace zarvel::dos
