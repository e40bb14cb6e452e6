// The process runner, the simulator launcher and the fake sysfs tree that
// the end-to-end tests and benchmarks rely on: lines and texts with
// time-outs, input, signals, exit status, the simulator's terminal and dump,
// and the count of port-list scans.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fake_sysfs.h"
#include "support/process.h"
#include "support/sim_launcher.h"

namespace vortel::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr const char* cSHELL = "/bin/sh";
// Upper bound for what should be quick; the machine is shared.
constexpr auto cSLACK = 10s;

TProcessSetup Shell(const std::string& sScript) {
  TProcessSetup setup;
  setup.args = {"-c", sScript};
  return setup;
}

// A scan is a program opening the list's folder; changing the tree is none.
TEST(FakeSysfsTest, CountsTheScansOfThePortList) {
  TFakeSysfs sysfs;
  sysfs.AddUsbTty("ttyUSB0");
  sysfs.AddUsbAdapter("ttyUSB1", "1a2b", "00f0", "SN");
  sysfs.Remove("ttyUSB0");
  EXPECT_EQ(sysfs.Scans(), 0u);
  TProcessSetup list;
  list.args = {(sysfs.Root() / "class" / "tty").string()};
  for (int i = 0; i < 2; ++i) EXPECT_EQ(RunProcess("/bin/ls", list, cSLACK).out, "ttyUSB1\n");
  EXPECT_TRUE(sysfs.WaitForScans(2, cSLACK));
  EXPECT_EQ(sysfs.Scans(), 2u);
  const auto start = TClock::now();
  EXPECT_FALSE(sysfs.WaitForScans(3, 200ms));
  EXPECT_GE(TClock::now() - start, 200ms);
}

TEST(ProcessTest, LinesThenTheRestOfEachStream) {
  TProcess p(cSHELL, Shell("echo first; echo second; echo third >&2; printf partial"));
  ASSERT_TRUE(p.Started());
  EXPECT_EQ(p.ReadLine(cSLACK), "first");
  EXPECT_EQ(p.ReadLine(cSLACK), "second");
  // The output closes before another whole line: none, and nothing is lost.
  EXPECT_EQ(p.ReadLine(cSLACK), std::nullopt);
  EXPECT_EQ(p.Out(cSLACK), "partial");
  EXPECT_EQ(p.Out(cSLACK), "") << "taken once";
  EXPECT_EQ(p.Err(cSLACK), "third\n");
  EXPECT_EQ(p.Wait(cSLACK), 0);
}

TEST(ProcessTest, ArgumentsAndEnvironmentReachTheProgram) {
  TProcessSetup setup = Shell("echo \"$1|$VORTEL_PROBE|${HOME:+home}\"; exit 7");
  setup.args.insert(setup.args.end(), {"name", "one two"});
  setup.env = {{"VORTEL_PROBE", "a=b c"}};
  const TProcessResult r = RunProcess(cSHELL, setup, cSLACK);
  EXPECT_EQ(r.exit, 7);
  // This process's environment stays under the variables set over it.
  EXPECT_EQ(r.out, std::string("one two|a=b c|") + (::getenv("HOME") ? "home" : "") + "\n");
  EXPECT_EQ(r.err, "");
}

// A program that writes more than a pipe holds still ends while Wait waits.
TEST(ProcessTest, WaitReadsOnWhileItWaits) {
  constexpr std::size_t cBYTES = 1'000'000;
  TProcess p("/usr/bin/head", TProcessSetup{{"-c", std::to_string(cBYTES), "/dev/zero"}, {}, {}, false});
  EXPECT_EQ(p.Wait(cSLACK), 0);
  EXPECT_EQ(p.Out(cSLACK).size(), cBYTES);
}

TEST(ProcessTest, WaitLeavesARunningProgramAndStopSignalsIt) {
  TProcess p(cSHELL, Shell("trap 'exit 3' TERM; echo ready; while :; do sleep 0.05; done"));
  ASSERT_EQ(p.ReadLine(cSLACK), "ready");
  EXPECT_EQ(p.Wait(100ms), std::nullopt);
  EXPECT_EQ(p.Stop(cSLACK), 3);
}

TEST(ProcessTest, FinishKillsAProgramThatDoesNotEndInTime) {
  TProcess p(cSHELL, Shell("echo started; exec sleep 60"));
  ASSERT_TRUE(p.WaitForOut("started", cSLACK));
  const auto start = TClock::now();
  const TProcessResult r = p.Finish(200ms);
  EXPECT_LT(TClock::now() - start, cSLACK);
  EXPECT_EQ(r.exit, std::nullopt);
  EXPECT_EQ(r.out, "started\n");
}

TEST(ProcessTest, TypedAndWrittenInputIsRead) {
  TProcessSetup setup = Shell("read a; read b; echo \"got $a and $b\"");
  setup.typed = "one\n";
  TProcess p(cSHELL, setup);
  EXPECT_TRUE(p.WriteIn("two\n"));
  EXPECT_TRUE(p.WaitForOut("got one and two", cSLACK)) << p.Finish(0ms).out;
  EXPECT_EQ(p.Wait(cSLACK), 0);
}

TEST(ProcessTest, NoInputToWriteWithoutATerminal) {
  TProcess p(cSHELL, Shell("cat"));
  EXPECT_FALSE(p.WriteIn("lost\n"));
  // Standard input is /dev/null: cat ends at once.
  EXPECT_EQ(p.Wait(cSLACK), 0);
  EXPECT_EQ(p.Out(cSLACK), "");
}

TEST(ProcessTest, AProgramThatIsNotThereDoesNotStart) {
  TProcess p("/nonexistent/vortel-program", {});
  EXPECT_FALSE(p.Started());
  EXPECT_EQ(p.ReadLine(100ms), std::nullopt);
  EXPECT_EQ(p.Wait(100ms), std::nullopt);
}

TEST(SimLauncherTest, ServesATerminalAndLeavesItsDump) {
  const std::filesystem::path dump = std::filesystem::temp_directory_path() /
                                     ("vortel-launcher-" + std::to_string(::getpid()) + ".hex");
  std::filesystem::remove(dump);
  TSimLauncher logger(sim::TDeviceIdentity{}, {}, {"--dump", dump.string()});
  ASSERT_TRUE(logger.Started()) << TSimLauncher::Program();
  const std::string sPath = logger.SlavePath();
  EXPECT_TRUE(sPath.starts_with("/dev/")) << sPath;
  EXPECT_EQ(logger.SlavePath(), sPath) << "read once, then kept";
  EXPECT_EQ(logger.Dump(), std::nullopt) << "written only on the way out";
  EXPECT_EQ(logger.Stop(), 0);
  EXPECT_TRUE(logger.Dump().has_value());
  std::filesystem::remove(dump);
}

TEST(SimLauncherTest, NoDumpWithoutTheOptionAndNoTerminalOnABadOne) {
  TSimLauncher logger(std::vector<std::string>{"--no-such-option"});
  EXPECT_EQ(logger.SlavePath(), "");
  EXPECT_EQ(logger.Wait(), 2);
  EXPECT_NE(logger.Err().find("--no-such-option"), std::string::npos);
  EXPECT_EQ(logger.Dump(), std::nullopt);
}

}  // namespace
}  // namespace vortel::test
