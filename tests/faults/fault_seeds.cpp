// fault_seeds: runs fault schedules drawn from seeds against the update
// worker and the simulated logger, checks the campaign's invariants after
// every run and prints the totals; for a violation, the seed and how to
// replay it. See --help.
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "faults/fault_case.h"
#include "faults/fault_run.h"
#include "firmware/uFWVersions.h"
#include "sim/uFaultSchedule.h"

namespace {

using namespace vortel;
using namespace vortel::faults;
using TClock = std::chrono::steady_clock;

constexpr const char* cPROGRAM = "fault_seeds";
constexpr int cEXIT_OK = 0;
// Also the status when the watchdog ends the program, so a hang counts as a violation to a calling
// script.
constexpr int cEXIT_VIOLATION = 1;
constexpr int cEXIT_USAGE = 2;
// One schedule that takes longer than this in real time hangs.
constexpr std::chrono::seconds cHANG{120};
// Looked at only between two seeds, so a report can come later than this while a long schedule
// runs.
constexpr std::chrono::seconds cREPORT_EVERY{60};

void PrintHelp() {
  std::cout << "Usage: " << cPROGRAM << " [--plain-replies] [--seeds N] [--from S] [--seconds T] [--adapter P]\n"
            << "       " << cPROGRAM
            << " [--plain-replies] --seed S [--trace] [--write DIR] [--adapter P]\n"
               "Draws a case from each seed (a logger, a built-in image or a small firmware\n"
               "file, a fault schedule, sometimes a Cancel), runs the update worker against\n"
               "the simulated logger on the in-process line at 9600 baud on the line's own\n"
               "clock, repeats it as the front ends do, and checks the invariants.\n"
               "\n"
               "  --plain-replies  the logger's replies hold nothing beyond the protocol\n"
               "                (vortel-logger-sim --plain-replies)\n"
               "  --seeds N     run N seeds (default: 1000, or no limit with --seconds)\n"
               "  --from S      the first seed (default: 0)\n"
               "  --seconds T   stop starting seeds after T seconds\n"
               "  --seed S      run seed S alone and show its case and result\n"
               "  --trace       with --seed: every notification, at the logger's frame\n"
               "  --write DIR   with --seed: write its fault schedule (and firmware file)\n"
               "                to DIR and show how to serve it on a pseudo-terminal\n"
               "  --adapter P   run every case through a USB adapter of policy P, as\n"
               "                vortel-logger-sim --adapter takes it (e.g. latency-timer:16)\n"
               "\n"
               "A session in which the host took a forged reply is counted apart: a misaligned\n"
               "window that passed the CRC (one in 256 does), or a plain reply sent again in\n"
               "place of a lost one. Nothing tells those 8 bytes from a reply.\n"
               "\n"
               "Exit status: 0 when every run kept the invariants (or broke them only with\n"
               "such a reply), 1 when one did not, 2 for a command line that cannot be used.\n";
}

// The whole text must be a decimal number that fits 64 bits: "12" gives 12, while "12x" stops
// from_chars before the end and "-1" or " 5" fails at the first character, so each gives nullopt,
// as do an empty text and a value that overflows.
std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Ends the program when one schedule runs for too long, naming its seed:
// a hang that does not pass on the line's clock.
class TWatchdog {
 public:
  // The thread begins to run Watch() while the object is still being constructed, which holds only
  // because FThread is the last member: the mutex, the condition, the flag and the start time
  // exist by then.
  TWatchdog() : FThread([this] { Watch(); }) {}
  ~TWatchdog() {
    {
      // Set under the mutex, so that the stop cannot fall between the watcher's test of the flag
      // and its going to sleep, where the notification would be lost.
      const std::lock_guard lock{FMutex};
      FbStop = true;
    }
    FWake.notify_one();
    // The join comes before the members are destroyed, since Watch() uses them until it returns.
    // The lock is released above, as the watcher needs it to wake.
    FThread.join();
  }
  // Restarts the limit for the next seed. Seed and time change under one lock, so the watcher
  // cannot pair a new seed with the old start time.
  void Start(std::uint64_t seed) {
    const std::lock_guard lock{FMutex};
    FSeed = seed;
    FStarted = TClock::now();
  }

 private:
  void Watch() {
    std::unique_lock lock{FMutex};
    // The wait gives up the mutex while it sleeps, which lets Start() in. It returns false after a
    // second without a stop, so a hang is noticed about a second past the limit at the latest, and
    // true once FbStop is set, which ends the thread.
    while (!FWake.wait_for(lock, std::chrono::seconds{1}, [this] { return FbStop; })) {
      if (TClock::now() - FStarted > cHANG) {
        std::cerr << cPROGRAM << ": seed " << FSeed << " has run for more than " << cHANG.count()
                  << " s; replay: " << cPROGRAM << " --seed " << FSeed << " --trace\n";
        // Ends the process without running destructors or exit handlers, because the main thread
        // is still inside the schedule and cannot be joined or unwound. Buffered output is not
        // flushed; the message above gets out because cerr flushes after each output.
        std::_Exit(cEXIT_VIOLATION);
      }
    }
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  bool FbStop = false;
  std::uint64_t FSeed = 0;
  // Set at construction, so that the age is measured from there until the first Start() and not
  // from the clock's epoch, which could look like a hang at once.
  TClock::time_point FStarted = TClock::now();
  std::thread FThread;
};

// Writes the files first and then prints the two commands that use them: the simulator's, then the
// update program's, whose options are added as the case needs them.
void WriteReplay(const TFaultCase& c, std::uint64_t seed, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto schedule = dir / ("schedule-" + std::to_string(seed) + ".txt");
  // The temporary stream is closed at the end of this statement, so the schedule is complete on
  // disk before its path is shown.
  std::ofstream{schedule} << "# fault_seeds --seed " << seed << "\n" << sim::FaultScheduleText(c.schedule);
  std::cout << "\nOn a pseudo-terminal (real time replaces the line's clock; see vortel-logger-sim --help):\n"
            << "  vortel-logger-sim --class " << c.device.loggerClass << " --platform " << c.device.platform
            << " --print " << c.device.print << (c.device.plainReplies ? " --plain-replies" : "")
            << " --baud 9600 --fault-schedule " << schedule.string() << "\n"
            << "  vortel-fwupdate-cli update --port PATH --yes --max-repeats " << cMAX_REPEATS;
  // A case without a file header uses a built-in image, so it gets neither a firmware file nor
  // --file. Binary mode keeps the text's line ends as they are on every platform.
  if (c.fileHeader) {
    const auto firmware = dir / ("firmware-" + std::to_string(seed) + ".txt");
    std::ofstream{firmware, std::ios::binary} << FirmwareFileText(c);
    std::cout << " --file " << firmware.string();
  }
  if (c.bReadInfoOnly) std::cout << " --read-info-only";
  if (c.adapter)
    std::cout << "\n(with the adapter: add --adapter " << sim::AdapterPolicyText(*c.adapter) << " to the simulator)";
  if (!c.bCheckClass) std::cout << " --no-class-check";
  std::cout << "\n(PATH is the simulator's first line; --file and the options after it need internal mode";
  if (c.cancelAtFrame) std::cout << "; press Ctrl+C near frame " << *c.cancelAtFrame;
  std::cout << ".)\n";
}

// The seed's case, through the adapter when one is given.
TFaultCase CaseOf(std::uint64_t seed, bool bPlain, const std::optional<sim::TAdapterPolicy>& adapter) {
  // The adapter has no part in the draw: a seed gives the same case with or without one. Plain
  // replies do go into it, so a replay must be given --plain-replies again when the first run had
  // it.
  TFaultCase c = DrawCase(seed, bPlain);
  c.adapter = adapter;
  return c;
}

// Runs without the watchdog, so a long halt in a debugger does not end the program. The trace is
// printed once RunCase has returned, not while it runs.
int RunOne(std::uint64_t seed, bool bPlain, bool bTrace, const std::optional<std::filesystem::path>& write,
           const std::optional<sim::TAdapterPolicy>& adapter) {
  const TFaultCase c = CaseOf(seed, bPlain, adapter);
  std::cout << "seed " << seed << ": " << CaseText(c);
  const TCaseResult result = RunCase(c, bTrace);
  for (const auto& line : result.trace) std::cout << "  " << line << "\n";
  std::cout << "result " << result.iResult << " after " << result.nRuns << " run(s), "
            << std::chrono::duration<double>(result.lineTime).count() << " s on the line\n";
  for (const auto& violation : result.violations) std::cout << "VIOLATION: " << violation << "\n";
  if (result.bForged) std::cout << "The host took a forged reply (a misaligned window, or a plain reply again).\n";
  if (write) WriteReplay(c, seed, *write);
  // A forged reply excuses the violations here just as TCampaign::Violations() leaves them out, so
  // a seed replayed alone ends with the same status as in a campaign.
  return result.violations.empty() || result.bForged ? cEXIT_OK : cEXIT_VIOLATION;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::optional<std::uint64_t> seeds;
  std::uint64_t from = 0;
  std::optional<std::uint64_t> seconds;
  std::optional<std::uint64_t> one;
  bool bTrace = false;
  bool bPlain = false;
  std::optional<std::filesystem::path> write;
  std::optional<sim::TAdapterPolicy> adapter;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Reads the argument after the current option and moves i past it, so the loop does not take
    // the number for an option. A missing or malformed number ends the program here.
    const auto value = [&]() -> std::uint64_t {
      const auto n = i + 1 < argc ? Number(argv[i + 1]) : std::nullopt;
      if (!n) {
        std::cerr << cPROGRAM << ": " << arg << " needs a number\n";
        std::exit(cEXIT_USAGE);
      }
      ++i;
      return *n;
    };
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return cEXIT_OK;
    } else if (arg == "--seeds") {
      seeds = value();
    } else if (arg == "--from") {
      from = value();
    } else if (arg == "--seconds") {
      seconds = value();
    } else if (arg == "--seed") {
      one = value();
    } else if (arg == "--trace") {
      bTrace = true;
    } else if (arg == "--plain-replies") {
      bPlain = true;
    } else if (arg == "--write" && i + 1 < argc) {
      write = argv[++i];
    } else if (arg == "--adapter" && i + 1 < argc) {
      adapter = sim::ParseAdapterPolicy(argv[++i]);
      if (!adapter) {
        std::cerr << cPROGRAM << ": --adapter needs a policy as vortel-logger-sim takes it\n";
        return cEXIT_USAGE;
      }
    } else {
      // Also reached by --write or --adapter as the last argument, since their branches require a
      // value to follow.
      std::cerr << cPROGRAM << ": unknown or incomplete option '" << arg << "'\nTry '" << cPROGRAM << " --help'.\n";
      return cEXIT_USAGE;
    }
  }
  // Decided after all options are read, so their order does not matter. With --seed, the values of
  // --seeds, --from and --seconds are not used.
  if (one) return RunOne(*one, bPlain, bTrace, write, adapter);

  // With neither option 1000 seeds run; with --seconds alone the time is the only limit; with
  // both, whichever is reached first ends the loop.
  const std::uint64_t nSeeds = seeds.value_or(seconds ? UINT64_MAX : 1000);
  const auto start = TClock::now();
  const auto elapsed = [&start] { return std::chrono::duration<double>(TClock::now() - start).count(); };
  TCampaign campaign;
  TWatchdog watchdog;
  auto nextReport = start + cREPORT_EVERY;
  for (std::uint64_t n = 0; n < nSeeds; ++n) {
    // Tested only before a seed starts, so a running schedule is finished and counted. With
    // --seconds 0 no seed runs.
    if (seconds && elapsed() >= static_cast<double>(*seconds)) break;
    const std::uint64_t seed = from + n;
    // Must come before each RunCase, or the limit would apply to the seeds together instead of to
    // one schedule.
    watchdog.Start(seed);
    const TCaseResult result = RunCase(CaseOf(seed, bPlain, adapter));
    campaign.Add(result);
    // Forged sessions are printed too, under their own label, although they do not affect the exit
    // status.
    if (!result.violations.empty()) {
      std::cout << (result.bForged ? "FORGED REPLY" : "VIOLATION") << " at seed " << seed << ":";
      for (const auto& violation : result.violations) std::cout << " " << violation << ";";
      // The options that shape the case are repeated in the command. The endl flushes the line, so
      // it is not lost if the watchdog ends the program at a later seed.
      std::cout << " replay: " << cPROGRAM << (bPlain ? " --plain-replies" : "") << " --seed " << seed << " --trace"
                << (adapter ? " --adapter " + sim::AdapterPolicyText(*adapter) : std::string{}) << std::endl;
    }
    if (TClock::now() >= nextReport) {
      std::cout << "-- seed " << seed << ", " << campaign.Cases() << " schedules, " << campaign.Violations()
                << " violations, " << elapsed() << " s" << std::endl;
      // Advances from the planned time, not from now: if a seed ends at 125 s, the report due at
      // 60 s is printed, the next is due at 120 s and follows the next seed at once.
      nextReport += cREPORT_EVERY;
    }
  }
  // The last seed is the first plus the cases run less one: from 100 with 3 cases gives 100 to
  // 102. Without a case nothing is subtracted, so the range reads 100 to 100 and not 100 to 99.
  std::cout << "seeds " << from << " to " << from + campaign.Cases() - (campaign.Cases() > 0 ? 1 : 0) << ": ";
  campaign.Print(std::cout, elapsed());
  return campaign.Violations() == 0 ? cEXIT_OK : cEXIT_VIOLATION;
}
