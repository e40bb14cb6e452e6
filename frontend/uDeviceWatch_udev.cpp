#include <libudev.h>

#include <QSocketNotifier>

#include <cstring>

#include "frontend/uDeviceWatch.h"

namespace vortel {

namespace {

struct TUdevDeleter {
  void operator()(udev* p) const { udev_unref(p); }
  void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
  void operator()(udev_device* p) const { udev_device_unref(p); }
};

template <class T>
using TUdevPtr = std::unique_ptr<T, TUdevDeleter>;

// A port arrived or went away; other actions (change, bind, ...) leave the
// list as it is.
bool IsPortChange(const char* pAction) {
  return pAction != nullptr && (std::strcmp(pAction, "add") == 0 || std::strcmp(pAction, "remove") == 0);
}

}  // namespace

struct TDeviceWatch::TImpl {
  TUdevPtr<udev> context;
  TUdevPtr<udev_monitor> monitor;
  std::unique_ptr<QSocketNotifier> notifier;
};

// NOLINTNEXTLINE(performance-unnecessary-value-param): by value, as the Windows watch keeps it
TDeviceWatch::TDeviceWatch(QObject* parent, TNativeWindow /*fnWindow*/)
    : QObject(parent), FImpl(std::make_unique<TImpl>()) {
  FImpl->context.reset(udev_new());
  if (!FImpl->context) return;
  // Events after udev has set the device up, so that the new port is there
  // to be listed when we hear of it.
  FImpl->monitor.reset(udev_monitor_new_from_netlink(FImpl->context.get(), "udev"));
  if (!FImpl->monitor) return;
  if (udev_monitor_filter_add_match_subsystem_devtype(FImpl->monitor.get(), "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(FImpl->monitor.get()) < 0) {
    FImpl->monitor.reset();
    return;
  }
  const int fd = udev_monitor_get_fd(FImpl->monitor.get());
  FImpl->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(FImpl->notifier.get(), &QSocketNotifier::activated, this, [this] {
    // One refresh for everything that has come, however many devices.
    bool bChanged = false;
    while (TUdevPtr<udev_device> device{udev_monitor_receive_device(FImpl->monitor.get())})
      bChanged = bChanged || IsPortChange(udev_device_get_action(device.get()));
    if (bChanged) emit portsChanged();
  });
}

TDeviceWatch::~TDeviceWatch() = default;

}  // namespace vortel
