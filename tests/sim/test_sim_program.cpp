// vortel-logger-sim as a program: started, talked to through the real port
// layer on its pseudo-terminal, stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_host.h"
#include "link/uPosixFd.h"
#include "sim/uFaultSchedule.h"
#include "sim/uPtyServer.h"
#include "link/uRS232.h"
#include "support/sim_launcher.h"

namespace vortel::sim::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr std::int32_t cBAUD = 9600;
// Upper bound for anything that should be quick; generous, the machine is
// shared.
constexpr auto cSLACK = 10s;
constexpr TSdAccess cACCESS_5{5, 20};

// The simulator built with the tests.
class TSimProgram : public vortel::test::TSimLauncher {
 public:
  explicit TSimProgram(std::vector<std::string> args) : vortel::test::TSimLauncher(std::move(args)) {
    EXPECT_TRUE(Started()) << Program();
  }
  std::string SlavePath() {
    const std::string& sPath = vortel::test::TSimLauncher::SlavePath();
    EXPECT_FALSE(sPath.empty()) << "no terminal path came";
    return sPath;
  }
};

// The port as the updater opens it, closed at the end of the scope.
class TPort {
 public:
  explicit TPort(const std::string& sPath) : FhPort(OpenComPort(sPath, cBAUD)) {
    EXPECT_NE(FhPort, cINVALID_PORT_HANDLE) << sPath;
  }
  ~TPort() { CloseComPort(FhPort); }
  TPort(const TPort&) = delete;
  TPort& operator=(const TPort&) = delete;

  void Write(std::span<const std::uint8_t> bytes) const {
    std::size_t nWritten = 0;
    EXPECT_TRUE(PortWrite(FhPort, bytes, nWritten));
    EXPECT_EQ(nWritten, bytes.size());
  }

  // Up to n bytes, reading again and again until maxWait has passed.
  TBytes Read(std::size_t n, std::chrono::milliseconds maxWait) const {
    TBytes got;
    const auto deadline = TClock::now() + maxWait;
    do {
      TBytes buf(n - got.size(), 0);
      std::size_t nRead = 0;
      EXPECT_TRUE(PortRead(FhPort, buf, nRead));
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(nRead));
    } while (got.size() < n && TClock::now() < deadline);
    return got;
  }

  // Purge, frame, reply: patient, so that a slow machine does not fail it.
  TBytes Exchange(const TFrame& frame) const {
    EXPECT_TRUE(PortPurge(FhPort));
    Write(frame);
    return Read(cFRAME_SIZE, cSLACK);
  }

  TPortHandle Handle() const { return FhPort; }

  THost Host(TSdAccess access = cACCESS_5) const {
    return THost{access, [this](const TFrame& frame) { return Exchange(frame); }};
  }

 private:
  TPortHandle FhPort;
};

// A file name in the test's temporary folder, removed afterwards.
class TTempFile {
 public:
  explicit TTempFile(const std::string& sName)
      : FPath(std::filesystem::temp_directory_path() / (sName + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove(FPath);
  }
  ~TTempFile() { std::filesystem::remove(FPath); }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  std::string Path() const { return FPath.string(); }
  std::string Text() const {
    std::ifstream file{FPath, std::ios::binary};
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path FPath;
};

// The flash a host leaves after writing these records, as the model dumps it.
std::string ExpectedDump(const std::vector<std::pair<std::uint16_t, TRecordData>>& records) {
  TLoggerModel model;
  THost host{cACCESS_5, [&model](const TFrame& frame) { return model.HandleFrame(frame).bytes; }};
  host.Enter();
  EXPECT_EQ(host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
  for (const auto& [address, data] : records) {
    EXPECT_TRUE(host.ProgramLine(address, data));
  }
  return model.FlashAsIntelHex();
}

TEST(SimProgramTest, HelpNamesEveryOption) {
  TSimProgram sim{{"--help"}};
  EXPECT_EQ(sim.Wait(), 0);
  const std::string help = sim.Out();
  const char* options[] = {
      "--help",
      "--version",
      "--class",
      "--logger-version",
      "--platform",
      "--print",
      "--sd-version",
      "--baud",
      "--adapter",
      "--dump",
      "--log",
      "--exit-after-restart",
      "--late-delay",
      "--silent-after",
      "--drop-every",
      "--corrupt-crc-at",
      "--short-reply-at",
      "--error-flag-at",
      "--late-reply-at",
      "--freeze-at",
      "--freeze-for",
      "--access-flags",
      "--identity-status",
      "--identity-fetch-status",
      "--malformed-identity",
      "--begin-status",
      "--finish-status",
      "--finish-refusals",
      "--refuse-send-at",
      "--refuse-send-status",
      "--refuse-send-times",
      "--fetch-not-done",
      "--read-back-differs-at",
      "--fault-schedule",
      "--plain-replies",
  };
  for (const char* pOption : options) {
    EXPECT_NE(help.find(std::string{pOption} + ' '), std::string::npos) << pOption;
  }
}

TEST(SimProgramTest, UnusableCommandLineExitsWith2AndSaysWhy) {
  struct TCase {
    std::vector<std::string> args;
    const char* pMention;
  };
  const TCase cases[] = {
      {{"--class", "70000"}, "--class"},
      {{"--baud", "fast"}, "'fast'"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"--dump"}, "--dump"},
      {{"--fault-schedule", "/nonexistent/schedule"}, "/nonexistent/schedule: cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pMention);
    TSimProgram sim{c.args};
    EXPECT_EQ(sim.Wait(), 2);
    EXPECT_NE(sim.Err().find(c.pMention), std::string::npos);
    EXPECT_EQ(sim.Out(), "") << "no terminal was opened";
  }
}

// A fault schedule is read only from a regular file of a bounded size: a
// device would be read for ever and a FIFO would hold the program before
// it serves; each is refused at once, saying why.
TEST(SimProgramTest, FaultScheduleOnlyFromABoundedRegularFile) {
  const TTempFile fifo{"vortel-sim-fifo"};
  ASSERT_EQ(::mkfifo(fifo.Path().c_str(), 0600), 0);
  const TTempFile large{"vortel-sim-large-schedule"};
  {
    std::ofstream file{large.Path()};
    const std::string sLine = "1 lost\n";
    for (std::size_t n = 0; n * sLine.size() <= sim::cMAX_SCHEDULE_FILE_BYTES; ++n) file << sLine;
  }
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "/dev/zero: not a regular file"},
      {fifo.Path(), fifo.Path() + ": not a regular file"},
      {std::filesystem::temp_directory_path().string(), ": not a regular file"},
      {large.Path(), large.Path() + ": larger than 1048576 bytes"},
  };
  for (const auto& [sFile, sMention] : cases) {
    SCOPED_TRACE(sFile);
    TSimProgram sim{{"--fault-schedule", sFile}};
    EXPECT_EQ(sim.Wait(), 2);
    EXPECT_NE(sim.Err().find(sMention), std::string::npos) << sim.Err();
    EXPECT_EQ(sim.Out(), "") << "no terminal was opened";
  }
}

// With plain replies nothing beyond the protocol goes back: byte 0 is 0,
// no sub-command is echoed, and a buffer word written is acknowledged with
// the same 8 bytes as a control.
TEST(SimProgramTest, PlainRepliesHoldNothingBeyondTheProtocol) {
  TSimProgram sim{{"--class", "26117", "--logger-version", "2.08", "--plain-replies"}};
  const TPort port{sim.SlavePath()};
  EXPECT_EQ(port.Exchange(Frame(cCMD_LOGGER_IDENTITY)), ReplyOf({0x00, 0x00, 0x66, 0x05, 0x02, 0x08, 0x00}));
  EXPECT_EQ(port.Exchange(SdFrame({2, 200}, cSD_ACCESS_CHECK)), ReplyOf({0x00}));
  EXPECT_EQ(port.Exchange(SdFrame({2, 200}, cSD_CONTROL_1)), ReplyOf({0x00}));
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimProgramTest, ServesHostAfterHostOnTheSameTerminal) {
  TSimProgram sim{{"--class", "26117", "--logger-version", "2.08"}};
  const std::string sPath = sim.SlavePath();
  for (int iRun = 0; iRun < 3; ++iRun) {
    SCOPED_TRACE(iRun);
    const TPort port{sPath};
    EXPECT_EQ(port.Exchange(Frame(cCMD_LOGGER_IDENTITY)), ReplyOf({0x01, 0x00, 0x66, 0x05, 0x02, 0x08, 0x00}));
    EXPECT_EQ(port.Exchange(SdFrame({2, 200}, cSD_ACCESS_CHECK)), ReplyOf({0x02}));
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimProgramTest, WritesTheDumpAndTheLogWhenStopped) {
  const TTempFile dump{"vortel-sim-dump"};
  const TTempFile log{"vortel-sim-log"};
  TSimProgram sim{{"--dump", dump.Path(), "--log", log.Path()}};
  {
    const TPort port{sim.SlavePath()};
    THost host = port.Host();
    host.Enter();
    EXPECT_EQ(host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
    EXPECT_TRUE(host.ProgramLine(0x0100, Pattern(7)));
    EXPECT_TRUE(host.ProgramLine(0x00C0, Pattern(8)));
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_EQ(dump.Text(), ExpectedDump({{0x0100, Pattern(7)}, {0x00C0, Pattern(8)}}));
  const std::string text = log.Text();
  EXPECT_NE(text.find("> 85 14 01 00 00 00 00"), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find("< 05 00 01 00 00 00 00"), std::string::npos) << text.substr(0, 200);
}

// Through an adapter the replies come whole, and the log notes every open
// of the terminal as the RTS pulse a Linux host gives at open.
TEST(SimProgramTest, ServesThroughAnAdapterAndLogsEachOpen) {
  const TTempFile log{"vortel-sim-adapter-log"};
  TSimProgram sim{{"--adapter", "latency-timer:16", "--log", log.Path()}};
  const std::string sPath = sim.SlavePath();
  for (int iRun = 0; iRun < 2; ++iRun) {
    const TPort port{sPath};
    EXPECT_EQ(port.Exchange(Frame(cCMD_LOGGER_IDENTITY)), ReplyOf({0x01, 0x00, 0x66, 0x01, 0x01, 0x05, 0x00}));
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  const std::string text = log.Text();
  std::size_t nPulses = 0;
  for (auto pos = text.find("! RTS pulse at open"); pos != std::string::npos; pos = text.find("! RTS", pos + 1)) {
    ++nPulses;
  }
  EXPECT_EQ(nPulses, 2u) << text;
}

TEST(SimProgramTest, EndsAfterTheRestartWhenAsked) {
  const TTempFile dump{"vortel-sim-restart"};
  TSimProgram sim{{"--exit-after-restart", "--dump", dump.Path()}};
  {
    const TPort port{sim.SlavePath()};
    THost host = port.Host();
    host.Enter();
    EXPECT_EQ(host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
    EXPECT_TRUE(host.ProgramLine(0x0000, Pattern(1)));
    EXPECT_EQ(host.Request(cREQUEST_FINISH), cSTATUS_DONE);
    host.Restart();  // the reply to the last control still comes
  }
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_EQ(dump.Text(), ExpectedDump({{0x0000, Pattern(1)}}));
}

TEST(SimProgramTest, FindsTheNextFrameAfterABrokenOne) {
  TSimProgram sim{{}};
  const TPort port{sim.SlavePath()};
  port.Write(std::array<std::uint8_t, 3>{0x85, 0x14, 0x00});
  // A gap longer than the one after which the simulator drops a partial
  // frame. On a busy machine the simulator may see the three bytes only
  // with the next frame, which that attempt then loses, but a later attempt
  // must get through: kept, they would put every frame out of step.
  std::this_thread::sleep_for(3 * cFRAME_GAP);
  const TFrame frame = Frame(cCMD_LOGGER_IDENTITY);
  TBytes reply;
  for (int iAttempt = 0; iAttempt < cTRANSFER_ATTEMPTS && reply.empty(); ++iAttempt) {
    EXPECT_TRUE(PortPurge(port.Handle()));
    port.Write(frame);
    reply = port.Read(cFRAME_SIZE, 1s);
  }
  EXPECT_EQ(reply, ReplyOf({0x01, 0x00, 0x66, 0x01, 0x01, 0x05, 0x00}));
}

TEST(SimProgramTest, PacesFrameAndReplyAtTheGivenBaud) {
  constexpr int cSLOW_BAUD = 1200;
  TSimProgram sim{{"--baud", std::to_string(cSLOW_BAUD)}};
  const TPort port{sim.SlavePath()};
  // 16 bytes of 10 bits: 133 ms at 1200 baud. Only a lower bound: a busy
  // machine may take longer, never shorter.
  const auto wire = std::chrono::microseconds{2 * cFRAME_SIZE * cBITS_PER_BYTE * 1'000'000 / cSLOW_BAUD};
  const auto start = TClock::now();
  EXPECT_EQ(port.Exchange(Frame(cCMD_LOGGER_IDENTITY)).size(), cFRAME_SIZE);
  EXPECT_GE(TClock::now() - start, wire);
}

TEST(SimProgramTest, LateReplyComesAfterTheHostStoppedWaiting) {
  TSimProgram sim{{"--late-reply-at", "1", "--late-delay", "800"}};
  const TPort port{sim.SlavePath()};
  port.Write(Frame(cCMD_LOGGER_IDENTITY));
  EXPECT_TRUE(port.Read(cFRAME_SIZE, 0ms).empty()) << "within one read time-out";
  EXPECT_EQ(port.Read(cFRAME_SIZE, cSLACK), ReplyOf({0x01, 0x00, 0x66, 0x01, 0x01, 0x05, 0x00}));
  EXPECT_EQ(port.Exchange(Frame(cCMD_LOGGER_IDENTITY)).size(), cFRAME_SIZE);
}

// Frozen after its first frame, the logger answers nothing for a while, then
// the frame that waited, as a stopped and continued process would.
TEST(SimProgramTest, FrozenLoggerAnswersAfterTheFreeze) {
  TSimProgram sim{{"--freeze-at", "1", "--freeze-for", "800"}};
  const TPort port{sim.SlavePath()};
  EXPECT_EQ(port.Exchange(Frame(cCMD_LOGGER_IDENTITY)).size(), cFRAME_SIZE);
  port.Write(Frame(cCMD_LOGGER_IDENTITY));
  EXPECT_TRUE(port.Read(cFRAME_SIZE, 0ms).empty()) << "within one read time-out";
  EXPECT_EQ(port.Read(cFRAME_SIZE, cSLACK), ReplyOf({0x01, 0x00, 0x66, 0x01, 0x01, 0x05, 0x00}));
}

// A schedule file is served as written: a refusal at its exchange, the
// reply before sent again, and the logger gone at its frame, after which
// the simulator ends and the host's port fails.
TEST(SimProgramTest, ServesAFaultScheduleUntilTheLoggerIsGone) {
  const TTempFile schedule{"vortel-sim-schedule"};
  {
    std::ofstream file{schedule.Path()};
    file << "# frames of THost::Enter and the begin request\n"
            "1 refuse-begin 9\n"
            "3 previous-again\n"
            "10 gone\n";
  }
  const TTempFile dump{"vortel-sim-schedule-dump"};
  TSimProgram sim{{"--fault-schedule", schedule.Path(), "--dump", dump.Path()}};
  const TPort port{sim.SlavePath()};
  EXPECT_EQ(port.Exchange(SdFrame(cACCESS_5, cSD_CONTROL_1)), ReplyOf({0x05, 0, cSD_CONTROL_1}));
  EXPECT_EQ(port.Exchange(SdFrame(cACCESS_5, cSD_CONTROL_3)), ReplyOf({0x05, 0, cSD_CONTROL_3}));
  EXPECT_EQ(port.Exchange(SdFrame(cACCESS_5, cSD_CONTROL_2)), ReplyOf({0x05, 0, cSD_CONTROL_3}))
      << "the reply to the frame before";
  EXPECT_EQ(port.Read(cFRAME_SIZE, cSLACK), ReplyOf({0x05, 0, cSD_CONTROL_2}));
  THost host = port.Host();
  EXPECT_EQ(host.Request(cREQUEST_BEGIN), 9);
  EXPECT_EQ(host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
  port.Write(SdFrame(cACCESS_5, cSD_CONTROL_1));
  EXPECT_EQ(sim.Wait(), 0);
  TBytes buffer(cFRAME_SIZE);
  std::size_t nRead = 0;
  EXPECT_FALSE(PortRead(port.Handle(), buffer, nRead)) << "the terminal is gone with the simulator";
}

}  // namespace
}  // namespace vortel::sim::test
