// The run control against the simulated logger in this process: what a run
// reports on which channel, how it ends, and both repeats with the cancel
// flag. The worker's own pauses pass on the simulated line's clock and cost
// no real time; the pause before a repeat is the run control's timer and
// really waits, shortened.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "firmware/uFWVersions.h"
#include "sim/uLoggerSim.h"
#include "link/uNotifications.h"
#include "link/uRS232.h"
#include "frontend/uRunControl.h"
#include "update/uSDCommThread.h"
#include "sim/uSimPort.h"
#include "system_texts.h"

// The sysfs tree is Linux's: the test through a link needs it.
#ifndef _WIN32
#include "support/fake_sysfs.h"
#endif

namespace vortel::test {
namespace {

using namespace std::chrono_literals;
using TLog = std::vector<std::string>;

constexpr auto cRUN_WAIT = 30s;
constexpr auto cWORKER_GONE_WAIT = 10s;
constexpr auto cTEST_REPEAT_PAUSE = 150ms;
// The first data record of image 2.08.
constexpr std::uint16_t cFIRST_ADDRESS_V2_08 = 0x4400;

// How many workers exist; every worker frees itself when its run ends.
std::mutex gWorkersMutex;
std::condition_variable gWorkersGone;
int gnWorkers = 0;
// The line to the test's logger; set before a run starts, so that every
// worker of the run, the repeated ones too, sees it.
std::shared_ptr<sim::TSimLine> gLine;

// The update worker with its pauses spent on the line's clock, so that whole
// runs and their repeats take a test's time while the logger still sees
// every pause at its full length.
class TQuickWorker : public TSDCommThread {
 public:
  TQuickWorker(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort)
      : TSDCommThread(hWindow, cmd, sPort) {
    const std::lock_guard lock{gWorkersMutex};
    ++gnWorkers;
  }
  ~TQuickWorker() override {
    const std::lock_guard lock{gWorkersMutex};
    if (--gnWorkers == 0) gWorkersGone.notify_all();
  }

 protected:
  void Sleep(std::chrono::milliseconds duration) override { gLine->Wait(duration); }
};

sim::TDeviceIdentity Device(std::uint16_t loggerClass, std::uint16_t platform, std::uint16_t print) {
  sim::TDeviceIdentity device;
  device.loggerClass = loggerClass;
  device.platform = platform;
  device.print = print;
  return device;
}

TLog Only(const TLog& log, std::string_view prefix) {
  TLog only;
  for (const auto& entry : log)
    if (entry.starts_with(prefix)) only.push_back(entry);
  return only;
}

TLog Without(const TLog& log, std::string_view part) {
  TLog rest;
  for (const auto& entry : log)
    if (entry.find(part) == std::string::npos) rest.push_back(entry);
  return rest;
}

class RunControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CancelRequested = false;
    CheckClass = true;
    ReadInfoOnly = false;
    SelectedFirmware = cFW_NONE;
    CommThreadClass = &MakeCommThread<TQuickWorker>;
    // The rules of the pause, not its length, are under test.
    FRun.SetRepeatPause(cTEST_REPEAT_PAUSE);
    QObject::connect(&FRun, &TRunControl::started,
                     [this](const QString& sPort) { FStarts.push_back(sPort.toStdString()); });
    QObject::connect(&FRun, &TRunControl::notified,
                     [this](std::uint32_t uKind, std::int32_t, const QString&,
                            const std::vector<TChannel>& channels) { FChannels[uKind] = channels; });
    auto text = [this](const char* channel) {
      return
          [this, channel](const QString& sText) { FLog.push_back(std::string(channel) + ":" + sText.toStdString()); };
    };
    QObject::connect(&FRun, &TRunControl::report, text("report"));
    QObject::connect(&FRun, &TRunControl::status, text("status"));
    QObject::connect(&FRun, &TRunControl::message, text("message"));
    QObject::connect(&FRun, &TRunControl::beep, [this] { FLog.push_back("beep"); });
    QObject::connect(&FRun, &TRunControl::runningChanged,
                     [this](bool bRunning) { FLog.push_back(bRunning ? "running" : "idle"); });
    QObject::connect(&FRun, &TRunControl::progress, [this](int iPercent) { FProgress.push_back(iPercent); });
    QObject::connect(&FRun, &TRunControl::finished, [this](std::int32_t iResult) {
      FLog.push_back("finished:" + std::to_string(iResult));
      FResults.push_back(iResult);
    });
  }

  void TearDown() override {
    // Every worker has freed itself before the next test starts.
    std::unique_lock lock{gWorkersMutex};
    EXPECT_TRUE(gWorkersGone.wait_for(lock, cWORKER_GONE_WAIT, [] { return gnWorkers == 0; }));
    lock.unlock();
    if (!FsPort.empty()) UnregisterComPort(FsPort);
    gLine.reset();
    CommThreadClass = nullptr;
    CancelRequested = false;
    SelectedFirmware = cFW_NONE;
  }

  // A simulated logger at a port named after the test.
  const std::string& Logger(const sim::TDeviceIdentity& device, const sim::TFaults& faults = {},
                            std::optional<sim::TAdapterPolicy> adapter = {}, const std::string& sSuffix = {}) {
    FsPort = std::string("sim-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + sSuffix;
    gLine = RegisterSimPort(FsPort, std::make_shared<sim::TLoggerModel>(device, faults));
    if (adapter) gLine->SetAdapter(*adapter);
    return FsPort;
  }

  // Runs the event loop until the run control has finished or the time is
  // up; the result, or none.
  std::optional<std::int32_t> RunToEnd() {
    if (FResults.empty()) {
      QEventLoop loop;
      QObject::connect(&FRun, &TRunControl::finished, &loop, &QEventLoop::quit);
      QTimer::singleShot(cRUN_WAIT, &loop, &QEventLoop::quit);
      loop.exec();
    }
    EXPECT_EQ(FResults.size(), 1u);
    if (FResults.empty()) return std::nullopt;
    return FResults.front();
  }

  TRunControl FRun;
  std::string FsPort;
  TLog FLog;  // every signal but progress, in order
  std::vector<int> FProgress;
  std::vector<std::int32_t> FResults;
  std::vector<std::string> FStarts;                          // the port of every run started
  std::map<std::uint32_t, std::vector<TChannel>> FChannels;  // by kind, the last seen
};

TEST_F(RunControlTest, CompletedRun) {
  const std::string& sPort = Logger(Device(26117, 11, 17));
  FRun.StartUpdate(0, sPort, false);
  EXPECT_TRUE(FRun.Running());
  ASSERT_EQ(RunToEnd(), 0);
  EXPECT_FALSE(FRun.Running());
  EXPECT_EQ(FRun.LastResult(), 0);

  const std::string sStart = "Start at serial port \"" + sPort + "\"";
  const std::string sImage = "Update SD controller V2.08, Board R17, BL2.1";
  const std::string sDone = "Update SD controller V2.08 succesfully completed.";
  EXPECT_EQ(Without(FLog, "report:Progress "),
            (TLog{"report:" + sStart, "status:" + sStart, "running", "report:Class 26117 [VL-M117]",
                  "report:Version 1.5", "report:Platform 11 [PF-05 core, RM-A radio]", "report:Print 17 [Board R17]",
                  "report:Update class 26122 [SD controller]", "report:Version 1.3",
                  "report:Check SD controller V1.04, Board R03, BL2.0",
                  "report:Check SD controller V2.08, Board R17, BL2.1", "report:" + sImage, "status:" + sImage,
                  "idle", "report:" + sDone, "status:" + sDone, "message:" + sDone, "finished:0"}));

  // Progress: 0 at the start, rising with every line, 100 at the end; each
  // percentage is also a report line.
  ASSERT_GE(FProgress.size(), 3u);
  EXPECT_EQ(FProgress.front(), 0);
  EXPECT_EQ(FProgress.back(), 100);
  EXPECT_TRUE(std::is_sorted(FProgress.begin(), FProgress.end()));
  EXPECT_EQ(Only(FLog, "report:Progress ").size(), FProgress.size() - 2);
  EXPECT_EQ(Only(FLog, "report:Progress ").back(), "report:Progress 98%");

  // The front ends learn of the start and of each text's channels from the
  // run control, not from the texts.
  EXPECT_EQ(FStarts, std::vector<std::string>{sPort});
  EXPECT_EQ(FChannels[cMSG_PROGRESS], std::vector<TChannel>{TChannel::Report});
  EXPECT_EQ(FChannels[cMSG_DONE], (std::vector<TChannel>{TChannel::Report, TChannel::Status, TChannel::Message}));
}

// A run whose worker cannot be made still ends, with the result of a worker
// that failed without a code, and the front end is idle again.
TEST_F(RunControlTest, RunWithoutAWorkerEnds) {
  CommThreadClass = nullptr;
  FRun.StartUpdate(0, "no-worker", false);
  ASSERT_EQ(RunToEnd(), cEX_FOREIGN);
  EXPECT_FALSE(FRun.Running());
  EXPECT_EQ(Only(FLog, "idle").size(), 1u);
}

TEST_F(RunControlTest, PortTextOfTheUserInStartAndFailure) {
  // The port box may show a name other than the one the worker opens.
  FRun.SetPortText([] { return std::string("COM7"); });
  FRun.StartUpdate(0, "no-such-port", false);
  ASSERT_EQ(RunToEnd(), cEX_PORT_NOT_READY);
  const std::string sFailed = "Aborted because serial port \"COM7\" is not ready!";
  // The reason, for the port the worker opened, only under the message.
  const std::string sReason = "The port does not exist (" + NotFoundText() +
                              "). Check its name and that the logger is connected.";
  EXPECT_EQ(FLog, (TLog{"report:Start at serial port \"COM7\"", "status:Start at serial port \"COM7\"", "running",
                        "idle", "beep", "report:" + sFailed, "status:" + sFailed,
                        "message:" + sFailed + "\r\n" + sReason, "finished:10"}));
  EXPECT_EQ(FRun.Reason(), sReason);
}

// A port in use ends the run with that reason; the next run, which gets the
// port, starts without it.
TEST_F(RunControlTest, ReasonOfABusyPortLastsUntilTheNextStart) {
  const std::string& sPort = Logger(Device(26113, 3, 3));
  const TPortHandle hHolder = OpenComPort(sPort, 9600);
  ASSERT_NE(hHolder, cINVALID_PORT_HANDLE);
  FRun.StartUpdate(0, sPort, false);
  ASSERT_EQ(RunToEnd(), cEX_PORT_NOT_READY);
  const std::string sReason = "The port is in use by another program. Close that program first.";
  EXPECT_EQ(FRun.Reason(), sReason);
  EXPECT_EQ(Only(FLog, "message:"),
            TLog{"message:Aborted because serial port \"" + sPort + "\" is not ready!\r\n" + sReason});

  ASSERT_TRUE(CloseComPort(hHolder));
  FLog.clear();
  FResults.clear();
  FRun.StartUpdate(0, sPort, true);
  ASSERT_EQ(RunToEnd(), cEX_INFO_ONLY);
  EXPECT_EQ(FRun.Reason(), "");
  EXPECT_EQ(Only(FLog, "message:"), TLog{"message:Only read update info!"});
}

TEST_F(RunControlTest, SilentLoggerRepeatsUntilTheLimit) {
  // The logger answers its first frame only; the repeated run gets nothing.
  sim::TFaults faults;
  faults.silentAfterFrame = 1;
  const std::string& sPort = Logger(Device(26117, 11, 17), faults);
  FRun.SetMaxRepeats(1);
  FRun.StartUpdate(0, sPort, false);
  ASSERT_EQ(RunToEnd(), cEX_NO_ANSWER);
  EXPECT_EQ(FRun.LastResult(), cEX_NO_ANSWER);
  EXPECT_TRUE(FRun.RanOutOfRepeats());
  const std::string sStart = "Start at serial port \"" + sPort + "\"";
  const std::string sRepeat = "Repeat update because communication error!";
  // No beep, no message, and the window stays running through the repeat.
  EXPECT_EQ(FLog, (TLog{"report:" + sStart, "status:" + sStart, "running", "report:Class 26117 [VL-M117]",
                        "report:Version 1.5", "status:" + sRepeat, "report:" + sRepeat, "report:" + sStart,
                        "status:" + sStart, "status:" + sRepeat, "report:" + sRepeat, "idle", "finished:30"}));
  EXPECT_EQ(FStarts, (std::vector<std::string>{sPort, sPort}));
  EXPECT_EQ(FChannels[cMSG_REPEAT], (std::vector<TChannel>{TChannel::Status, TChannel::Report}));
}

// A port behind an adapter whose latency timer is slow: told once, with
// what it costs and the fix, not again at the repeat; at 1 ms nothing.
TEST_F(RunControlTest, SlowAdapterIsToldOncePerPort) {
  struct TCase {
    const char* pPolicy;
    std::size_t nTold;
  };
  for (const TCase& c : {TCase{"latency-timer:16", 1}, TCase{"latency-timer:1", 0}, TCase{"periodic:4", 0}}) {
    SCOPED_TRACE(c.pPolicy);
    FLog.clear();
    FResults.clear();
    sim::TFaults faults;
    faults.silentAfterFrame = 1;
    // A port of its own for each case: a port is told of once.
    const std::string sPort = Logger(Device(26117, 11, 17), faults, sim::ParseAdapterPolicy(c.pPolicy), c.pPolicy);
    FRun.SetMaxRepeats(1);
    FRun.StartUpdate(0, sPort, false);
    ASSERT_EQ(RunToEnd(), cEX_NO_ANSWER);
    const TLog told = Only(FLog, "report:The USB serial adapter holds");
    ASSERT_EQ(told.size(), c.nTold) << ::testing::PrintToString(FLog);
    EXPECT_EQ(Only(FLog, "status:The USB serial adapter holds").size(), c.nTold);
    if (c.nTold > 0) {
      EXPECT_NE(told.front().find("up to 16 ms"), std::string::npos) << told.front();
      EXPECT_NE(told.front().find("about 1.9 times"), std::string::npos) << told.front();
      EXPECT_NE(told.front().find("echo 1 > /sys/bus/usb-serial/devices/" + sPort + "/latency_timer"),
                std::string::npos)
          << told.front();
    }
    std::unique_lock lock{gWorkersMutex};
    EXPECT_TRUE(gWorkersGone.wait_for(lock, cWORKER_GONE_WAIT, [] { return gnWorkers == 0; }));
    lock.unlock();
    UnregisterComPort(FsPort);
  }
}

// A repeated run takes "Read info only" as it stands at its own start, as
// every start does.
TEST_F(RunControlTest, RepeatedRunReadsReadInfoOnlyAgain) {
  sim::TFaults faults;
  faults.refuseSendAt = cFIRST_ADDRESS_V2_08;
  faults.refuseSendTimes = cLINE_ATTEMPTS;
  const std::string& sPort = Logger(Device(26117, 11, 17), faults);
  bool bReadInfoOnly = false;
  FRun.SetReadInfoOnly([&bReadInfoOnly] { return bReadInfoOnly; });
  QObject::connect(&FRun, &TRunControl::notified,
                   [&bReadInfoOnly](std::uint32_t uKind, std::int32_t iPayload, const QString&) {
                     if (uKind == cMSG_RESULT && iPayload == cEX_PROGRAMMING) bReadInfoOnly = true;
                   });
  FRun.StartUpdate(0, sPort, false);
  ASSERT_EQ(RunToEnd(), cEX_INFO_ONLY);
  EXPECT_EQ(FStarts.size(), 2u);
}

// A Cancel pressed before the repeat is handled, or during its pause, makes
// the repeated run end at its first frame.
class RepeatCancelTest : public RunControlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RepeatCancelTest, RepeatedRunIsCancelled) {
  const bool bDuringPause = GetParam();
  sim::TFaults faults;
  faults.silentAfterFrame = 0;
  const std::string& sPort = Logger(Device(26117, 11, 17), faults);
  QObject::connect(&FRun, &TRunControl::notified,
                   [this, bDuringPause](std::uint32_t uKind, std::int32_t, const QString&) {
                     if (uKind != cMSG_REPEAT) return;
                     if (bDuringPause) {
                       QTimer::singleShot(cTEST_REPEAT_PAUSE / 3, &FRun, [this] { FRun.Cancel(); });
                     } else {
                       FRun.Cancel();
                     }
                   });
  FRun.StartUpdate(0, sPort, false);
  ASSERT_EQ(RunToEnd(), cEX_CANCELLED);
  const TLog reports = Only(FLog, "report:");
  EXPECT_EQ(reports, (TLog{"report:Start at serial port \"" + sPort + "\"",
                           "report:Repeat update because communication error!",
                           "report:Start at serial port \"" + sPort + "\"", "report:Process cancelled!"}));
  EXPECT_EQ(Only(FLog, "message:"), TLog{"message:Process cancelled!"});
}

INSTANTIATE_TEST_SUITE_P(Cancel, RepeatCancelTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "DuringThePause" : "BeforeTheRepeat"; });

// A line that cannot be programmed ends the run as a failure, and a new run
// starts at once; a Cancel pressed before does not carry over.
struct TProgrammingCase {
  const char* name;
  std::optional<int> maxRepeats;
  std::int32_t iResult;
};
void PrintTo(const TProgrammingCase& c, std::ostream* os) { *os << c.name; }

class ProgrammingRepeatTest : public RunControlTest, public ::testing::WithParamInterface<TProgrammingCase> {};

TEST_P(ProgrammingRepeatTest, RepeatsAtOnce) {
  sim::TFaults faults;
  faults.refuseSendAt = cFIRST_ADDRESS_V2_08;
  faults.refuseSendTimes = cLINE_ATTEMPTS;  // the first run uses them up
  const std::string& sPort = Logger(Device(26117, 11, 17), faults);
  FRun.SetMaxRepeats(GetParam().maxRepeats);
  QObject::connect(&FRun, &TRunControl::notified, [this](std::uint32_t uKind, std::int32_t iPayload, const QString&) {
    if (uKind == cMSG_RESULT && iPayload == cEX_PROGRAMMING) FRun.Cancel();
  });
  FRun.StartUpdate(0, sPort, false);
  ASSERT_EQ(RunToEnd(), GetParam().iResult);
  EXPECT_EQ(FRun.RanOutOfRepeats(), GetParam().maxRepeats == 0);

  const std::string sRepeat = "Repeat because programming error!";
  const TLog ending = {"idle", "beep", "report:" + sRepeat, "status:" + sRepeat};
  const auto at = std::search(FLog.begin(), FLog.end(), ending.begin(), ending.end());
  ASSERT_NE(at, FLog.end());
  const TLog after(at + static_cast<std::ptrdiff_t>(ending.size()), FLog.end());
  if (GetParam().maxRepeats == 0) {
    EXPECT_EQ(after, TLog{"finished:44"});
  } else {
    // The new run follows without a pause and without the Cancel.
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[0], "report:Start at serial port \"" + sPort + "\"");
    EXPECT_EQ(after[2], "running");
    EXPECT_EQ(after.back(), "finished:0");
    EXPECT_EQ(Only(FLog, "message:"), TLog{"message:Update SD controller V2.08 succesfully completed."});
  }
  EXPECT_EQ(Only(FLog, "report:Wrong answer from SD controller [TX 303] !").size(),
            static_cast<std::size_t>(cLINE_ATTEMPTS));
}

INSTANTIATE_TEST_SUITE_P(Repeat, ProgrammingRepeatTest,
                         ::testing::Values(TProgrammingCase{"Unbounded", std::nullopt, 0},
                                           TProgrammingCase{"NoRepeatAllowed", 0, cEX_PROGRAMMING}),
                         [](const auto& param) { return std::string(param.param.name); });

// A repeat goes on only with the logger its chain started with. Between the
// first run and its repeat another logger takes the port's place: the run
// ends with a result of its own and nothing is written to the newcomer. The
// same logger goes on, even when its broken-off update left its controller
// reporting another version.
struct TSwapCase {
  const char* name;
  bool bSilent;  // the first run: the logger stops answering (kind 13), else a line fails (44)
  sim::TDeviceIdentity second;
  std::int32_t iResult;
};
void PrintTo(const TSwapCase& c, std::ostream* os) { *os << c.name; }

class SwapOnRepeatTest : public RunControlTest, public ::testing::WithParamInterface<TSwapCase> {};

TEST_P(SwapOnRepeatTest, RepeatGoesOnOnlyWithTheSameLogger) {
  const TSwapCase& c = GetParam();
  sim::TFaults faults;
  if (c.bSilent) {
    faults.silentAfterFrame = 300;  // some lines are written by then
  } else {
    faults.refuseSendAt = cFIRST_ADDRESS_V2_08;
    faults.refuseSendTimes = cLINE_ATTEMPTS;
  }
  const std::string& sPort = Logger(Device(26117, 11, 17), faults);
  const auto second = std::make_shared<sim::TLoggerModel>(c.second);
  QObject::connect(&FRun, &TRunControl::notified,
                   [&sPort, second](std::uint32_t uKind, std::int32_t iPayload, const QString&) {
                     if (uKind == cMSG_REPEAT || (uKind == cMSG_RESULT && iPayload == cEX_PROGRAMMING))
                       sim::RegisterSimPort(sPort, second);
                   });
  FRun.StartUpdate(0, sPort, false);
  ASSERT_EQ(RunToEnd(), c.iResult);
  EXPECT_EQ(FStarts.size(), 2u);
  if (c.iResult == cEX_OTHER_LOGGER) {
    const std::string sText = "Aborted because another logger answered: the first logger was not updated!";
    EXPECT_EQ(TLog(FLog.end() - 6, FLog.end()),
              (TLog{"idle", "beep", "report:" + sText, "status:" + sText, "message:" + sText, "finished:45"}));
    EXPECT_TRUE(second->Flash().empty());
    EXPECT_NE(second->Stage(), sim::TStage::Programming) << "the begin request reached the other logger";
    EXPECT_FALSE(second->Restarted());

    // A new update, started by the user, is for whichever logger is there.
    FResults.clear();
    FRun.StartUpdate(0, sPort, false);
    ASSERT_EQ(RunToEnd(), 0);
  } else {
    EXPECT_TRUE(second->Restarted());
  }
}

sim::TDeviceIdentity HalfWritten(sim::TDeviceIdentity device) {
  device.sdVersion = 0xFFFF;
  return device;
}

INSTANTIATE_TEST_SUITE_P(
    Repeat, SwapOnRepeatTest,
    ::testing::Values(TSwapCase{"SilentThenAnotherClass", true, Device(26113, 3, 3), cEX_OTHER_LOGGER},
                      TSwapCase{"SilentThenAnotherController", true, Device(26117, 3, 3), cEX_OTHER_LOGGER},
                      TSwapCase{"LineFailedThenAnotherController", false, Device(26117, 3, 3), cEX_OTHER_LOGGER},
                      TSwapCase{"SilentThenTheSameLogger", true, HalfWritten(Device(26117, 11, 17)), 0},
                      TSwapCase{"LineFailedThenTheSameLogger", false, HalfWritten(Device(26117, 11, 17)), 0}),
    [](const auto& param) { return std::string(param.param.name); });

// The port's USB device at the repeat against the one at the first start:
// another serial number, or a device plugged in again, ends the chain before
// the port is opened; the same device, or none to be read, lets the repeat
// run.
TEST_F(RunControlTest, RepeatComparesThePortsUsbDevice) {
  const TUsbIdentity first{"A1", "0403:6001", "1-5"};
  const struct {
    const char* name;
    std::optional<TUsbIdentity> atRepeat;
    std::int32_t iResult;
    std::string sReason;
  } cases[] = {
      {"another serial number", TUsbIdentity{"B2", "0403:6001", "1-5"}, cEX_OTHER_LOGGER,
       "Another USB device is at the port now."},
      {"another product", TUsbIdentity{"A1", "10c4:ea60", "1-5"}, cEX_OTHER_LOGGER,
       "Another USB device is at the port now."},
      {"plugged in again", TUsbIdentity{"A1", "0403:6001", "1-6"}, cEX_OTHER_LOGGER,
       "The port's USB device was unplugged and plugged in again, so another logger may be at it now."},
      {"the same device", first, cEX_NO_ANSWER, ""},
      {"none to be read", std::nullopt, cEX_NO_ANSWER, ""},
  };
  sim::TFaults faults;
  faults.silentAfterFrame = 2;
  const std::string& sPort = Logger(Device(26117, 11, 17), faults);
  std::optional<TUsbIdentity> device;
  FRun.SetPortDevice([&device](const std::string&) { return device; });
  FRun.SetMaxRepeats(1);
  std::uint32_t nFramesAtRepeat = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = std::make_shared<sim::TLoggerModel>(Device(26117, 11, 17), faults);
    sim::RegisterSimPort(sPort, model);
    device = first;
    auto changed = QObject::connect(&FRun, &TRunControl::notified,
                                    [&device, &c, &nFramesAtRepeat, model](std::uint32_t uKind, std::int32_t,
                                                                           const QString&) {
                                      if (uKind != cMSG_REPEAT) return;
                                      device = c.atRepeat;
                                      nFramesAtRepeat = model->FramesReceived() + model->SyncFramesReceived();
                                    });
    FResults.clear();
    FLog.clear();
    FRun.StartUpdate(0, sPort, false);
    EXPECT_EQ(RunToEnd(), c.iResult);
    EXPECT_EQ(FRun.Reason(), c.sReason);
    if (c.iResult == cEX_OTHER_LOGGER) {
      EXPECT_EQ(model->FramesReceived() + model->SyncFramesReceived(), nFramesAtRepeat) << "the port was opened";
      EXPECT_EQ(Only(FLog, "message:"),
                TLog{"message:Aborted because another logger answered: the first logger was not updated!\r\n" +
                     c.sReason});
    }
    QObject::disconnect(changed);
  }
}

#ifndef _WIN32
// The same through a stable link to the port, as a bench names it: the
// device compared is the one the link leads to, read from the sysfs tree.
// Another logger of the same model behind the same link ends the chain.
TEST_F(RunControlTest, RepeatComparesTheUsbDeviceBehindALink) {
  TFakeSysfs sysfs;
  const struct {
    const char* name;
    std::function<void()> fnAtRepeat;
    std::int32_t iResult;
  } cases[] = {
      {"another adapter at the same USB port",
       [&sysfs] {
         sysfs.Remove("ttyUSB0");
         sysfs.AddUsbAdapter("ttyUSB0", "0403", "6001", "B2");
       },
       cEX_OTHER_LOGGER},
      {"the link leads to another tty now",
       [&sysfs] {
         sysfs.AddUsbAdapter("ttyUSB1", "0403", "6001", "B2");
         sysfs.AddStableLink("pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB1");
       },
       cEX_OTHER_LOGGER},
      {"the same adapter", [] {}, cEX_NO_ANSWER},
  };
  sim::TFaults faults;
  faults.silentAfterFrame = 2;
  FsPort = sysfs.AddStableLink("pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB0").string();
  FRun.SetPortDevice([&sysfs](const std::string& sPort) { return UsbIdentityOf(sPort, sysfs.Root()); });
  FRun.SetMaxRepeats(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sysfs.Remove("ttyUSB0");
    sysfs.Remove("ttyUSB1");
    sysfs.AddUsbAdapter("ttyUSB0", "0403", "6001", "A1");
    sysfs.AddStableLink("pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB0");
    gLine = sim::RegisterSimPort(FsPort, std::make_shared<sim::TLoggerModel>(Device(26117, 11, 17), faults));
    // At the first repeat only; a chain that goes on ends with another.
    bool bSwapped = false;
    auto changed = QObject::connect(&FRun, &TRunControl::notified,
                                    [&c, &bSwapped](std::uint32_t uKind, std::int32_t, const QString&) {
                                      if (uKind != cMSG_REPEAT || bSwapped) return;
                                      bSwapped = true;
                                      c.fnAtRepeat();
                                    });
    FResults.clear();
    FRun.StartUpdate(0, FsPort, false);
    EXPECT_EQ(RunToEnd(), c.iResult);
    EXPECT_EQ(FRun.Reason(), c.iResult == cEX_OTHER_LOGGER ? "Another USB device is at the port now." : "");
    QObject::disconnect(changed);
  }
}
#endif

}  // namespace
}  // namespace vortel::test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
