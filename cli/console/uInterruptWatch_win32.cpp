// Requests to stop for the command line on Windows: the console's control events
// (TConsoleInterrupts) come on a thread of the system's; the first is
// handed to the event loop's thread, where Qt may be used.
#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <utility>

#include "cli/console/uConsole_win32.h"
#include "cli/console/uTerminal.h"

namespace vortel::cli {

// The receiver lives on the event loop's thread and goes with the watch: a
// call still queued for it then is dropped.
struct TInterruptWatch::TImpl {
  QObject receiver;
  std::unique_ptr<TConsoleInterrupts> interrupts;
};

TInterruptWatch::TInterruptWatch(std::function<void(TStopRequest)> onStop) : FImpl(std::make_unique<TImpl>()) {
  QObject* pReceiver = &FImpl->receiver;
  FImpl->interrupts = std::make_unique<TConsoleInterrupts>(
      [pReceiver, onStop = std::move(onStop)](TStopRequest request) {
        QMetaObject::invokeMethod(
            pReceiver,
            [onStop, request] {
              if (onStop) onStop(request);
            },
            Qt::QueuedConnection);
      });
}

// The console's handler is let go first, so that no call is queued for the
// receiver while it goes.
TInterruptWatch::~TInterruptWatch() { FImpl->interrupts.reset(); }

}  // namespace vortel::cli
