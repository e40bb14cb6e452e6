// Serves simulated loggers as COM ports to the Windows tests under Wine.
//
// The simulator program runs on a pseudo-terminal, which only Linux has; a
// Windows test cannot start it itself. This broker runs beside the tests on
// the Linux side and listens on a local TCP port (written to <state>/port
// once it listens). Each connection is one simulated logger:
//
//   test:   start <option> <option> ...\n     the simulator's options
//   broker: port COM34\n                      its terminal, linked into the
//                                             Wine prefix as that COM port
//        or error <reason>\n
//   test:   stop\n                            (optional) end it now
//   broker: exit <status, -1: none>\n
//           dump <length>\n<the flash dump>   (length -1: none)
//
// When the connection closes, the simulator is ended and the port's link
// removed. The broker ends after a quarter of an hour without connections,
// or on SIGTERM.
//   vortel-sim-broker <wine prefix> <state folder>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_launcher.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vortel::test::TSimLauncher;

// The COM ports handed out; COM33 belongs to the port tests.
constexpr int cFIRST_COM = 34;
constexpr int cLAST_COM = 99;
constexpr auto cIDLE_LIMIT = 15min;
constexpr auto cSTART_WAIT = 10s;

std::atomic<bool> gbStop{false};

extern "C" void OnStop(int) { gbStop = true; }

// The connections being served, so that ending the broker can close them,
// which ends their simulators.
class TConnections {
 public:
  void Add(int fd) {
    const std::lock_guard lock{FMutex};
    FOpen.insert(fd);
  }
  void Remove(int fd) {
    {
      const std::lock_guard lock{FMutex};
      FOpen.erase(fd);
    }
    FGone.notify_all();
  }
  bool Any() {
    const std::lock_guard lock{FMutex};
    return !FOpen.empty();
  }
  // Cuts every connection and waits until each has ended its simulator.
  void EndAll() {
    std::unique_lock lock{FMutex};
    for (const int fd : FOpen) ::shutdown(fd, SHUT_RDWR);
    FGone.wait_for(lock, 30s, [this] { return FOpen.empty(); });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FGone;
  std::set<int> FOpen;
};

class TComPool {
 public:
  int Take() {
    const std::lock_guard lock{FMutex};
    for (int n = cFIRST_COM; n <= cLAST_COM; ++n)
      if (FTaken.insert(n).second) return n;
    return 0;
  }
  void Give(int n) {
    const std::lock_guard lock{FMutex};
    FTaken.erase(n);
  }

 private:
  std::mutex FMutex;
  std::set<int> FTaken;
};

class TConnection {
 public:
  explicit TConnection(int fd) : Ffd(fd) {}

  // The next line without its end; false when the peer closed.
  bool ReadLine(std::string& sLine) {
    for (;;) {
      const auto end = FBuffer.find('\n');
      if (end != std::string::npos) {
        sLine = FBuffer.substr(0, end);
        FBuffer.erase(0, end + 1);
        return true;
      }
      char chunk[512];
      const ssize_t n = ::recv(Ffd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      FBuffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void Send(const std::string& sText) {
    std::size_t nDone = 0;
    while (nDone < sText.size()) {
      const ssize_t n = ::send(Ffd, sText.data() + nDone, sText.size() - nDone, MSG_NOSIGNAL);
      if (n <= 0) return;
      nDone += static_cast<std::size_t>(n);
    }
  }

 private:
  int Ffd;
  std::string FBuffer;
};

std::vector<std::string> Words(const std::string& sLine) {
  std::istringstream in(sLine);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

void Serve(int fd, const fs::path& prefix, const fs::path& state, TComPool& pool) {
  TConnection connection(fd);
  std::string sLine;
  std::vector<std::string> words;
  if (!connection.ReadLine(sLine) || (words = Words(sLine)).empty() || words.front() != "start") {
    connection.Send("error expected: start <options>\n");
    return;
  }
  const int nCom = pool.Take();
  if (nCom == 0) {
    connection.Send("error no COM port left\n");
    return;
  }
  const std::string sCom = "COM" + std::to_string(nCom);
  const fs::path dump = state / ("dump-" + sCom + ".hex");
  const fs::path link = prefix / "dosdevices" / ("com" + std::to_string(nCom));
  std::error_code ec;
  fs::remove(dump, ec);
  std::vector<std::string> options(words.begin() + 1, words.end());
  options.insert(options.end(), {"--dump", dump.string()});
  {
    TSimLauncher logger(options);
    const std::string sTerminal = logger.SlavePath(cSTART_WAIT);
    fs::remove(link, ec);
    fs::create_symlink(sTerminal, link, ec);
    if (sTerminal.empty() || ec) {
      connection.Send("error the simulator did not start: " + logger.Err(0ms) + "\n");
    } else {
      connection.Send("port " + sCom + "\n");
      if (connection.ReadLine(sLine) && sLine == "stop") {
        const auto exit = logger.Stop();
        const auto flash = logger.Dump();
        connection.Send("exit " + std::to_string(exit.value_or(-1)) + "\n");
        connection.Send("dump " + std::to_string(flash ? static_cast<long>(flash->size()) : -1L) + "\n" +
                        flash.value_or(""));
        // The test reads the answer, then closes.
        connection.ReadLine(sLine);
      }
      logger.Stop();
    }
  }
  fs::remove(link, ec);
  fs::remove(dump, ec);
  pool.Give(nCom);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " <wine prefix> <state folder>\n";
    return 2;
  }
  const fs::path prefix = argv[1];
  const fs::path state = argv[2];
  std::error_code ec;
  fs::create_directories(state, ec);
  fs::create_directories(prefix / "dosdevices", ec);

  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGINT, &stop, nullptr);

  const int fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nAddress = sizeof address;
  if (fdListen < 0 || ::bind(fdListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fdListen, 16) != 0 || ::getsockname(fdListen, reinterpret_cast<sockaddr*>(&address), &nAddress) != 0) {
    std::perror("vortel-sim-broker: listen");
    return 1;
  }
  {
    // Written whole, then renamed: a reader never sees half a number.
    std::ofstream(state / "port.part") << ntohs(address.sin_port) << "\n";
    fs::rename(state / "port.part", state / "port");
  }

  TComPool pool;
  TConnections connections;
  auto idleSince = std::chrono::steady_clock::now();
  while (!gbStop) {
    pollfd pfd{fdListen, POLLIN, 0};
    if (::poll(&pfd, 1, 200) <= 0) {
      if (connections.Any()) idleSince = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() - idleSince > cIDLE_LIMIT) break;
      continue;
    }
    const int fd = ::accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections.Add(fd);
    std::thread([fd, &prefix, &state, &pool, &connections] {
      Serve(fd, prefix, state, pool);
      connections.Remove(fd);
      ::close(fd);
    }).detach();
    idleSince = std::chrono::steady_clock::now();
  }
  ::close(fdListen);
  fs::remove(state / "port", ec);
  connections.EndAll();
  return 0;
}
