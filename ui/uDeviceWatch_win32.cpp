/*
 * Listens to the application's native Windows messages and turns a port's arrival or removal into
 * portsChanged. The constructor installs the filter and the destructor removes it, so the
 * application object must exist at both moments.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include "link/uPortMap.h"
#include "ui/uDeviceWatch.h"

namespace vortel {

struct TDeviceWatch::TImpl : QAbstractNativeEventFilter {
  TImpl(TDeviceWatch& owner, QWidget& window) : FOwner(owner), FWindow(window) {}

  bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* pMsg = static_cast<const MSG*>(pMessage);
    // Every top-level window gets the broadcast; the main window's copy
    // is the one that counts.
    if (pMsg->message == WM_DEVICECHANGE && pMsg->hwnd == reinterpret_cast<HWND>(FWindow.winId()) &&
        IsPortChange(pMsg->wParam, pMsg->lParam))
      emit FOwner.portsChanged();
    // False even after a match, so that Qt still handles the message itself.
    return false;
  }

  TDeviceWatch& FOwner;
  QWidget& FWindow;
};

// The window becomes the QObject parent and so deletes this watch along with itself.
TDeviceWatch::TDeviceWatch(QWidget& window) : QObject(&window), FImpl(std::make_unique<TImpl>(*this, window)) {
  QCoreApplication::instance()->installNativeEventFilter(FImpl.get());
}

TDeviceWatch::~TDeviceWatch() { QCoreApplication::instance()->removeNativeEventFilter(FImpl.get()); }

bool TDeviceWatch::Watching() const { return true; }

}  // namespace vortel
