// vortel-logger-sim: a simulated logger with its SD controller, served on a
// pseudo-terminal. See --help.
#include <sys/prctl.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>

#include "sim/uLoggerSim.h"
#include "sim/uPtyServer.h"
#include "sim/uSimOptions.h"

namespace {

using namespace vortel::sim;

constexpr int cEXIT_OK = 0;
constexpr int cEXIT_FAILED = 1;
constexpr int cEXIT_USAGE = 2;
constexpr const char* cPROGRAM = "vortel-logger-sim";

std::atomic<TPtyServer*> gpServer{nullptr};

void OnStopSignal(int /*iSignal*/) {
  if (TPtyServer* pServer = gpServer.load()) {
    pServer->Stop();
  }
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Whoever reads our first line may be gone by the time we write again.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// Written aside and renamed into place, so that a reader never sees half a
// file.
bool WriteDump(const std::string& sPath, const std::string& sText) {
  const std::string sTemporary = sPath + ".tmp";
  {
    std::ofstream file{sTemporary, std::ios::binary | std::ios::trunc};
    file << sText;
    if (!file.flush()) {
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(sTemporary, sPath, error);
  return !error;
}

int Serve(const TSimOptions& options) {
  // Paced bytes sleep until their deadlines; the kernel's default timer
  // slack of 50 us would make every frame that much longer than the line.
  if (options.server.iBaud > 0) ::prctl(PR_SET_TIMERSLACK, 1UL);
  std::ofstream log;
  TServerOptions serverOptions = options.server;
  if (!options.sLog.empty()) {
    log.open(options.sLog, std::ios::trunc);
    if (!log) {
      std::cerr << cPROGRAM << ": cannot write the log " << options.sLog << '\n';
      return cEXIT_FAILED;
    }
    serverOptions.pLog = &log;
  }
  auto model = std::make_shared<TLoggerModel>(options.identity, options.faults, options.schedule);
  TPtyServer server{model, serverOptions};
  gpServer = &server;
  InstallStopHandlers();
  std::cout << server.SlavePath() << std::endl;
  server.Run();
  gpServer = nullptr;
  if (!options.sDump.empty() && !WriteDump(options.sDump, model->FlashAsIntelHex())) {
    std::cerr << cPROGRAM << ": cannot write the dump " << options.sDump << '\n';
    return cEXIT_FAILED;
  }
  return cEXIT_OK;
}

}  // namespace

int main(int argc, char* argv[]) {
  TSimOptions options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const EUsageError& error) {
    std::cerr << cPROGRAM << ": " << error.what() << "\nTry '" << cPROGRAM << " --help'.\n";
    return cEXIT_USAGE;
  }
  if (options.bHelp) {
    PrintHelp(std::cout);
    return cEXIT_OK;
  }
  if (options.bVersion) {
    std::cout << cPROGRAM << ' ' << VORTEL_VERSION << '\n';
    return cEXIT_OK;
  }
  try {
    return Serve(options);
  } catch (const std::exception& error) {
    std::cerr << cPROGRAM << ": " << error.what() << '\n';
    return cEXIT_FAILED;
  }
}
