/*
 * Turns the WM_DEVICECHANGE message of one window into the portsChanged signal, by way of a native
 * event filter. The filter is in place from the watch's constructor to its destructor, so the
 * QCoreApplication must exist at both.
 */
#include "link/uWin32.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <utility>

#include "frontend/uDeviceWatch.h"
#include "link/uPortMap.h"

namespace vortel {

struct TDeviceWatch::TImpl : QAbstractNativeEventFilter {
  TImpl(TDeviceWatch& owner, TNativeWindow fnWindow) : FOwner(owner), FfnWindow(std::move(fnWindow)) {}

  bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*) override {
    // Qt's name for messages to top-level windows; only with it is pMessage known to be a MSG.
    if (eventType != "windows_generic_MSG") return false;
    const MSG* pMsg = static_cast<const MSG*>(pMessage);
    // Every top-level window gets the broadcast; the main window's copy
    // is the one that counts.
    if (pMsg->message == WM_DEVICECHANGE && FfnWindow && pMsg->hwnd == reinterpret_cast<HWND>(FfnWindow()) &&
        IsPortChange(pMsg->wParam, pMsg->lParam))
      emit FOwner.portsChanged();
    // False lets the message go on to its window, also after a signal.
    return false;
  }

  TDeviceWatch& FOwner;
  TNativeWindow FfnWindow;
};

TDeviceWatch::TDeviceWatch(QObject* parent, TNativeWindow fnWindow)
    : QObject(parent), FImpl(std::make_unique<TImpl>(*this, std::move(fnWindow))) {
  QCoreApplication::instance()->installNativeEventFilter(FImpl.get());
}

TDeviceWatch::~TDeviceWatch() { QCoreApplication::instance()->removeNativeEventFilter(FImpl.get()); }

}  // namespace vortel
