// A port inside this process that carries frames to a simulated logger, so
// that a whole update worker runs against the model without a terminal.
//
// It behaves as the line would with no time on it: the bytes written are
// taken 8 at a time as frames (a shorter write waits for the rest) and each
// reply is queued for reading at once; a read returns what is queued and
// never waits, so a frame without reply costs the host an attempt at once.
// A reply marked late misses the read of its own attempt: it arrives right
// after that read, so the purge of the host's next attempt throws it away,
// while a host that reads again without purging gets it.
#pragma once

#include <memory>
#include <string>

#include "sim/uLoggerSim.h"
#include "link/uRS232.h"

namespace vortel::sim {

// A port on the model, for a test that drives it directly.
std::unique_ptr<TComPort> OpenSimPort(std::shared_ptr<TLoggerModel> model);

// Makes OpenComPort(sPort, ...) open a port on the model. Like a real port
// it is open to one user at a time: a second open fails until the first
// port is closed. UnregisterComPort(sPort) removes it.
void RegisterSimPort(const std::string& sPort, std::shared_ptr<TLoggerModel> model);

}  // namespace vortel::sim
