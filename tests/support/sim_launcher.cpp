/*
 * Turns a simulated device, its faults and extra options into a command line and runs the
 * simulator through TProcess. SlavePath takes the first output line, so it should be called before
 * Out, which would take that line too. Dump reads the file named in the stored options.
 */
#include "support/sim_launcher.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "sim/uSimOptions.h"

namespace vortel::test {
namespace {

constexpr const char* cDUMP_OPTION = "--dump";

std::vector<std::string> DeviceOptions(const sim::TDeviceIdentity& device, const sim::TFaults& faults,
                                       const std::vector<std::string>& extra) {
  std::vector<std::string> options = sim::OptionArgs(device, faults);
  options.insert(options.end(), extra.begin(), extra.end());
  // An empty variable counts as unset; the adapter goes after the extra options.
  if (const char* pAdapter = std::getenv(cSIM_ADAPTER_VARIABLE); pAdapter != nullptr && *pAdapter != '\0') {
    options.insert(options.end(), {"--adapter", pAdapter});
  }
  return options;
}

TProcessSetup SetupOf(const std::vector<std::string>& options) {
  TProcessSetup setup;
  setup.args = options;
  return setup;
}

}  // namespace

const char* TSimLauncher::Program() { return VORTEL_LOGGER_SIM; }

TSimLauncher::TSimLauncher(const sim::TDeviceIdentity& device, const sim::TFaults& faults,
                           const std::vector<std::string>& extra)
    : TSimLauncher(DeviceOptions(device, faults, extra)) {}

TSimLauncher::TSimLauncher(std::vector<std::string> options)
    : FOptions(std::move(options)), FProcess(Program(), SetupOf(FOptions)) {}

const std::string& TSimLauncher::SlavePath(std::chrono::milliseconds maxWait) {
  // A time-out is kept as well: the empty string is stored and later calls do not read again.
  if (!FsSlavePath) FsSlavePath = FProcess.ReadLine(maxWait).value_or("");
  return *FsSlavePath;
}

std::optional<std::string> TSimLauncher::Dump() const {
  const auto option = std::find(FOptions.begin(), FOptions.end(), cDUMP_OPTION);
  // A --dump at the very end has no file name after it to read.
  if (option == FOptions.end() || option + 1 == FOptions.end()) return std::nullopt;
  std::ifstream in(*(option + 1), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vortel::test
