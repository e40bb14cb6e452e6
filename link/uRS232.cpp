// The handle table and the in-process port registry. Platform code lives in
// uRS232_posix.cpp / uRS232_win32.cpp (OpenSystemPort).
#include "link/uRS232.h"

#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vortel {
namespace {

// Open ports by handle. A port is held by shared_ptr so that a call can run
// on its own copy without holding the table lock: a slow read must not stall
// opening or closing other ports, and a close during a call only drops the
// table's reference (the port goes away when the call returns).
class TPortTable {
 public:
  TPortHandle Add(std::shared_ptr<TComPort> port) {
    const std::lock_guard lock{FMutex};
    // A counter rather than the lowest free number, so that a stale handle
    // of a closed port does not soon name a new one. 0 is skipped too, so a
    // zero-initialised handle never names a port.
    TPortHandle hPort = FNext;
    while (hPort == cINVALID_PORT_HANDLE || hPort == 0 || FPorts.contains(hPort)) {
      ++hPort;
    }
    FNext = hPort + 1;
    FPorts.emplace(hPort, std::move(port));
    return hPort;
  }

  // Takes the port out; the caller destroys it outside the lock.
  std::shared_ptr<TComPort> Remove(TPortHandle hPort) {
    const std::lock_guard lock{FMutex};
    const auto it = FPorts.find(hPort);
    if (it == FPorts.end()) {
      return nullptr;
    }
    auto port = std::move(it->second);
    FPorts.erase(it);
    return port;
  }

  std::shared_ptr<TComPort> Find(TPortHandle hPort) const {
    const std::lock_guard lock{FMutex};
    const auto it = FPorts.find(hPort);
    return it == FPorts.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex FMutex;
  std::unordered_map<TPortHandle, std::shared_ptr<TComPort>> FPorts;
  TPortHandle FNext = 1;
};

class TPortRegistry {
 public:
  void Register(std::string sPort, TComPortFactory factory) {
    const std::lock_guard lock{FMutex};
    FFactories.insert_or_assign(std::move(sPort), std::move(factory));
  }

  void Unregister(const std::string& sPort) {
    const std::lock_guard lock{FMutex};
    FFactories.erase(sPort);
  }

  // A copy of the factory, so that it runs without the lock held (it may
  // take its time, or register further ports).
  std::optional<TComPortFactory> Find(std::string_view sPort) const {
    const std::lock_guard lock{FMutex};
    const auto it = FFactories.find(sPort);
    if (it == FFactories.end()) {
      return std::nullopt;
    }
    return it->second;
  }

 private:
  mutable std::mutex FMutex;
  std::map<std::string, TComPortFactory, std::less<>> FFactories;
};

// Never destroyed: a detached worker may still close its port while the
// program ends and static destructors run.
TPortTable& Ports() {
  static auto* pTable = new TPortTable;
  return *pTable;
}

TPortRegistry& Registry() {
  static auto* pRegistry = new TPortRegistry;
  return *pRegistry;
}

// Per thread, as errno: the worker that opened or called a port reads the
// reason on its own thread, whatever other threads do with other ports.
thread_local TPortError tLastError;

// Starts a call of the handle API: no failure recorded yet.
void BeginCall() { tLastError = {}; }

// Ends a call: a failure its port left unexplained still gets a kind.
bool EndCall(bool bOk) {
  if (!bOk && tLastError.failure == TPortFailure::None) {
    tLastError = {TPortFailure::Other, 0};
  }
  return bOk;
}

}  // namespace

TPortError LastPortError() { return tLastError; }

void SetPortError(TPortFailure failure, std::int32_t iOsError) { tLastError = {failure, iOsError}; }

void RegisterComPort(std::string sPort, TComPortFactory factory) {
  Registry().Register(std::move(sPort), std::move(factory));
}

void UnregisterComPort(const std::string& sPort) { Registry().Unregister(sPort); }

TPortHandle OpenComPort(std::string_view sPort, std::int32_t iBaud) {
  BeginCall();
  std::unique_ptr<TComPort> port;
  if (auto factory = Registry().Find(sPort)) {
    // An empty factory counts as one that refuses, not as "not registered".
    if (*factory) {
      port = (*factory)(sPort, iBaud);
    }
  } else {
    port = OpenSystemPort(sPort, iBaud);
  }
  if (!EndCall(port != nullptr)) {
    return cINVALID_PORT_HANDLE;
  }
  return Ports().Add(std::move(port));
}

bool CloseComPort(TPortHandle hPort) {
  BeginCall();
  // The port is released here, outside the table lock.
  return EndCall(Ports().Remove(hPort) != nullptr);
}

bool PortClearError(TPortHandle hPort) {
  BeginCall();
  const auto port = Ports().Find(hPort);
  return EndCall(port && port->ClearError());
}

bool PortPurge(TPortHandle hPort) {
  BeginCall();
  const auto port = Ports().Find(hPort);
  return EndCall(port && port->Purge());
}

bool PortWrite(TPortHandle hPort, std::span<const std::uint8_t> data, std::size_t& nWritten) {
  BeginCall();
  nWritten = 0;
  const auto port = Ports().Find(hPort);
  return EndCall(port && port->Write(data, nWritten));
}

bool PortRead(TPortHandle hPort, std::span<std::uint8_t> data, std::size_t& nRead) {
  BeginCall();
  nRead = 0;
  const auto port = Ports().Find(hPort);
  return EndCall(port && port->Read(data, nRead));
}

bool PortReadFor(TPortHandle hPort, std::span<std::uint8_t> data, std::chrono::milliseconds duration,
                 std::size_t& nRead) {
  nRead = 0;
  const auto port = Ports().Find(hPort);
  return port && port->ReadFor(data, duration, nRead);
}

std::optional<TAdapterLatency> PortLatency(TPortHandle hPort) {
  const auto port = Ports().Find(hPort);
  return port ? port->Latency() : std::nullopt;
}

TReadTiming PortReadTiming(TPortHandle hPort) {
  const auto port = Ports().Find(hPort);
  return port ? port->LastReadTiming() : TReadTiming{};
}

}  // namespace vortel
