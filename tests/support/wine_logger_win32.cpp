/*
 * Talks to the simulator broker over a loopback TCP connection, one connection per simulated
 * logger. The constructor sends a "start" line and expects "port" with a name; Stop sends "stop"
 * and expects an "exit" line, a "dump" line and then the raw bytes of the dump. Replies pass
 * through FBuffer, which keeps what was received beyond the current line or block for the next
 * read, so replies must be read in the order they are sent.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/wine_logger.h"

#include <cstdlib>
#include <fstream>

#include "sim/uSimOptions.h"

namespace vortel::test {
namespace {

constexpr std::uintptr_t cNO_SOCKET = static_cast<std::uintptr_t>(INVALID_SOCKET);

SOCKET Socket(std::uintptr_t s) { return static_cast<SOCKET>(s); }

// Winsock is started once for the process and left running.
bool WinsockStarted() {
  // The result is kept as well, so a failed start is not tried again.
  static const bool bStarted = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return bStarted;
}

// The broker's TCP port, from the file VORTEL_SIM_BROKER names; 0 when none.
unsigned short BrokerPort() {
  const char* pFile = std::getenv("VORTEL_SIM_BROKER");
  if (pFile == nullptr) return 0;
  // A file that cannot be opened or holds no number leaves 0 here, and a number such as 70000 is
  // turned into 0 below, so callers test for one value.
  unsigned port = 0;
  std::ifstream(pFile) >> port;
  return port <= 0xFFFF ? static_cast<unsigned short>(port) : 0;
}

std::uintptr_t Connect(std::string& sError) {
  const unsigned short port = BrokerPort();
  if (port == 0) {
    sError = "no simulator broker: VORTEL_SIM_BROKER names no file with its port";
    return cNO_SOCKET;
  }
  if (!WinsockStarted()) {
    sError = "Winsock did not start";
    return cNO_SOCKET;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The error code is read before closesocket, which could replace it.
    sError = "the simulator broker does not answer (error " + std::to_string(::WSAGetLastError()) + ")";
    if (s != INVALID_SOCKET) ::closesocket(s);
    return cNO_SOCKET;
  }
  return static_cast<std::uintptr_t>(s);
}

}  // namespace

TWineLogger::TWineLogger(const sim::TDeviceIdentity& device, const sim::TFaults& faults,
                         const std::vector<std::string>& extra)
    : FSocket(Connect(FsError)) {
  if (FSocket == cNO_SOCKET) return;
  // The request is a single line: with LateReplyOptions it ends in " --baud 9600" and a newline.
  std::string sRequest = "start";
  for (const auto& option : sim::OptionArgs(device, faults)) sRequest += " " + option;
  for (const auto& option : extra) sRequest += " " + option;
  const auto answer = Send(sRequest + "\n") ? ReadLine() : std::nullopt;
  if (answer && answer->starts_with("port ")) {
    // "port COM34" gives "COM34". Any other answer becomes the error text as it stands.
    FsPort = answer->substr(5);
  } else {
    FsError = answer.value_or("the simulator broker closed the connection");
  }
}

// Only closes the connection; a test that wants the exit status or the dump has to call Stop
// first.
TWineLogger::~TWineLogger() {
  if (FSocket != cNO_SOCKET) ::closesocket(Socket(FSocket));
}

std::optional<int> TWineLogger::Stop() {
  if (FbStopped || FsPort.empty()) return std::nullopt;
  // Set before sending, so Stop asks once even if that fails; later calls return none.
  FbStopped = true;
  if (!Send("stop\n")) return std::nullopt;
  const auto exit = ReadLine();
  const auto dump = ReadLine();
  if (!exit || !exit->starts_with("exit ") || !dump || !dump->starts_with("dump ")) {
    FsError = "the simulator broker gave no account of the end";
    return std::nullopt;
  }
  // "dump 0" gives an empty dump that is present, a negative size none at all.
  const long nDump = std::strtol(dump->c_str() + 5, nullptr, 10);
  if (nDump >= 0) FDump = ReadBytes(static_cast<std::size_t>(nDump));
  const int iExit = std::atoi(exit->c_str() + 5);
  return iExit >= 0 ? std::optional<int>(iExit) : std::nullopt;
}

bool TWineLogger::Send(const std::string& sText) {
  std::size_t nDone = 0;
  // send may take only part of the text, so the rest is offered again.
  while (nDone < sText.size()) {
    const int n = ::send(Socket(FSocket), sText.data() + nDone, static_cast<int>(sText.size() - nDone), 0);
    if (n <= 0) return false;
    nDone += static_cast<std::size_t>(n);
  }
  return true;
}

bool TWineLogger::Receive() {
  char chunk[4096];
  const int n = ::recv(Socket(FSocket), chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  FBuffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Counts bytes because the dump has line ends of its own. Its beginning may already be in FBuffer
// from reading the "dump" line.
std::optional<std::string> TWineLogger::ReadBytes(std::size_t nBytes) {
  while (FBuffer.size() < nBytes)
    if (!Receive()) return std::nullopt;
  std::string sBytes = FBuffer.substr(0, nBytes);
  FBuffer.erase(0, nBytes);
  return sBytes;
}

std::optional<std::string> TWineLogger::ReadLine() {
  std::size_t end = 0;
  while ((end = FBuffer.find('\n')) == std::string::npos)
    if (!Receive()) return std::nullopt;
  std::string sLine = FBuffer.substr(0, end);
  // Removes the newline too, though it is not part of the returned line.
  FBuffer.erase(0, end + 1);
  return sLine;
}

}  // namespace vortel::test
