// Tells when a serial port arrives or goes away, so that a front end can
// refresh its port list. On Linux a udev monitor on the tty subsystem, read
// when its socket has data; on Windows the device-change broadcast to the
// main window, for devices of the port type.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace vortel {

// The native handle of the window that gets the device-change broadcast
// (Windows); asked when a message comes, so the window is made native only
// when it exists. Not needed on Linux.
using TNativeWindow = std::function<quintptr()>;

class TDeviceWatch : public QObject {
  Q_OBJECT

 public:
  // Watches for the changes that window would be told about.
  explicit TDeviceWatch(QObject* parent, TNativeWindow fnWindow = {});
  ~TDeviceWatch() override;

 signals:
  void portsChanged();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vortel
