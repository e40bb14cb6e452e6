// Tells when a serial port arrives or goes away, so that the main window can
// refresh its port list. On Linux a udev monitor on the tty subsystem, read
// when its socket has data; on Windows the device-change broadcast to the
// main window, for devices of the port type.
#pragma once

#include <QObject>

#include <memory>

class QWidget;

namespace vortel {

class TDeviceWatch : public QObject {
  Q_OBJECT

 public:
  // Watches for the changes that window would be told about.
  explicit TDeviceWatch(QWidget& window);
  ~TDeviceWatch() override;

  // False when the system offers no such notice (then portsChanged never
  // comes).
  bool Watching() const;

 signals:
  void portsChanged();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vortel
