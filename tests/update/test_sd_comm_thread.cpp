// The update sequence in-process against the simulated logger: every step,
// check and notification, with the waits recorded instead of slept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "firmware/uFWVersions.h"
#include "sim/uLoggerSim.h"
#include "link/uNotifications.h"
#include "sim/uSimPort.h"
#include "update/uSDCommThread.h"
#include "support/update_cases.h"
#include "support/update_run.h"

namespace vortel::test {
namespace {

using namespace std::chrono_literals;
using sim::TFaults;
using sim::TLoggerModel;

TFaults With(void (*set)(TFaults&)) {
  TFaults f;
  set(f);
  return f;
}

class SDCommThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetUpdateSettings(); }
  void TearDown() override {
    UnregisterComPort(FsPort);
    ResetUpdateSettings();
  }

  // A run on a fresh logger; the worker's waits pass on the line's clock.
  TUpdateRun Run(sim::TDeviceIdentity identity, TFaults faults = {}, TQuickSDCommThread::TOnSleep onSleep = {},
                 std::int32_t iLineBaud = 0, sim::TFaultSchedule schedule = {}) {
    FModel = std::make_shared<TLoggerModel>(identity, faults, std::move(schedule));
    static std::atomic<int> nPort{0};
    UnregisterComPort(FsPort);
    FsPort = "sim:update-" + std::to_string(nPort++);
    FLine = sim::RegisterSimPort(FsPort, FModel, iLineBaud);
    return RunAgain(std::move(onSleep));
  }

  // Another run on the same logger and line, as the window's repeat makes.
  TUpdateRun RunAgain(TQuickSDCommThread::TOnSleep onSleep = {}) {
    return RunUpdateOn(FsPort, false, [line = FLine, onSleep = std::move(onSleep)](std::chrono::milliseconds d) {
      line->Wait(d);
      if (onSleep) onSleep(d);
    });
  }

  // Loads a firmware file's lines as the catalogue's source 0.
  void SelectFile(std::vector<std::string> lines, std::uint16_t platform = 3, std::uint16_t print = 3,
                  std::uint16_t kvoClass = 26122) {
    FileHeader = TBl3FileHeader{kvoClass, 9, 1, platform, print, "01.01.2026 00:00:00", 2, 0};
    FileLines = std::move(lines);
    SelectedFirmware = cFW_FILE;
  }

  std::string FsPort;
  std::shared_ptr<TLoggerModel> FModel;
  std::shared_ptr<sim::TSimLine> FLine;
};

// The worker's own waits in a run without trouble: the entry pause and the
// pause between the restart's two controls. The pauses after the
// synchronisation frames are spent on the line, and so is the pause before
// the restart: it is the finish request's quiet window.
const std::vector<std::chrono::milliseconds> cNORMAL_SLEEPS = {2000ms, 2000ms};

TEST_F(SDCommThreadTest, FullUpdateOfEachBuiltInImage) {
  struct TCase {
    std::uint16_t loggerClass;
    std::uint16_t platform, print;
    std::int32_t source;
    std::vector<TNote> checks;
  };
  const TCase cases[] = {
      {26113, 3, 3, 1, {{cMSG_CHECK_IMAGE, 1}}},
      {26117, 11, 17, 2, {{cMSG_CHECK_IMAGE, 1}, {cMSG_CHECK_IMAGE, 2}}},
      {26118, 11, 17, 2, {{cMSG_CHECK_IMAGE, 1}, {cMSG_CHECK_IMAGE, 2}}},
      {26119, 3, 3, 1, {{cMSG_CHECK_IMAGE, 1}}},
      {26117, 3, 3, 1, {{cMSG_CHECK_IMAGE, 1}}},
      {26113, 11, 17, 2, {{cMSG_CHECK_IMAGE, 1}, {cMSG_CHECK_IMAGE, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loggerClass);
    const auto run = Run(Device(c.loggerClass, c.platform, c.print));
    const auto expected = Identity(c.loggerClass, c.platform, c.print) + c.checks +
                          std::vector<TNote>{{cMSG_UPDATE_IMAGE, 0}, {cMSG_DONE, 0}};
    EXPECT_EQ(run.Notes(), expected);
    EXPECT_EQ(SelectedFirmware.load(), c.source);
    EXPECT_EQ(FModel->FlashAsIntelHex(), AsHexFile(ImageLines(c.source)));
    EXPECT_TRUE(FModel->Restarted());
    EXPECT_EQ(run.sleeps, cNORMAL_SLEEPS);
    // Progress rises, once per change, up to the last line before the end
    // of file; the window shows 100 itself.
    const auto progress = run.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
    EXPECT_EQ(progress.back(), 98);
    // 36 SD frames a line, the frames before and after them.
    const std::uint32_t nLines = static_cast<std::uint32_t>(GetFirmwareLastLine(c.source));
    EXPECT_EQ(FModel->FramesReceived(), 1 + 1 + 3 + 3 + 1 + 3 + 3 + 36 * nLines + 3 + 2);
  }
}

std::string Hex(const sim::TFrame& frame) {
  std::string s;
  char digits[3];
  for (auto b : frame) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    s += digits;
  }
  return s;
}

TEST_F(SDCommThreadTest, WireBytesOfAccessCheckAndIdentityRequest) {
  ReadInfoOnly = true;
  Run(Device(26113, 3, 3));
  const auto frames = FModel->ReceivedFrames();
  // Two synchronisation frames, the logger identity, the access check, the
  // controls 1, 3 and 2, then the identity request.
  const std::vector<std::string> expected = {"0000000000000000", "0000000000000000", "81000000000000AA",
                                             "85140000000000D9", "8514010000000014", "8514030000000097",
                                             "851402000000005A", "85148001000005A2", "85148120000000AF",
                                             "85140B0000000596"};
  ASSERT_GE(frames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Hex(frames[i]), expected[i]) << "frame " << i;
}

TEST_F(SDCommThreadTest, Class26117UsesItsOwnAccessCommand) {
  ReadInfoOnly = true;
  Run(Device(26117, 3, 3));
  const auto frames = FModel->ReceivedFrames();
  ASSERT_GT(frames.size(), 3u);
  for (std::size_t i = 3; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i][0], 0x82) << "frame " << i;
    EXPECT_EQ(frames[i][1], 200) << "frame " << i;
  }
}

class SDEndingTest : public SDCommThreadTest, public ::testing::WithParamInterface<TEnding> {};

TEST_P(SDEndingTest, PostsTheSequenceAndNeverRestarts) {
  const auto run = Run(GetParam().device, GetParam().faults);
  EXPECT_EQ(run.Notes(), GetParam().notes);
  EXPECT_FALSE(FModel->Restarted());
  const bool bLinesSent = std::any_of(run.messages.begin(), run.messages.end(),
                                      [](const TWindowMessage& m) { return m.wParam == cMSG_UPDATE_IMAGE; });
  if (!bLinesSent) {
    EXPECT_TRUE(FModel->Flash().empty()) << "programmed before the image was announced";
  }
}

INSTANTIATE_TEST_SUITE_P(Update, SDEndingTest, ::testing::ValuesIn(EndingCases()), EndingName);

TEST_F(SDCommThreadTest, ReadInfoOnlyStopsAfterTheChoice) {
  ReadInfoOnly = true;
  auto run = Run(Device(26117, 11, 17));
  EXPECT_EQ(run.Notes(),
            (Identity(26117, 11, 17) +
             std::vector<TNote>{{cMSG_CHECK_IMAGE, 1}, {cMSG_CHECK_IMAGE, 2}, {cMSG_RESULT, cEX_INFO_ONLY}}));
  EXPECT_EQ(SelectedFirmware.load(), 2);
  EXPECT_EQ(FModel->Stage(), sim::TStage::BootLoader) << "nothing after the identity";

  // Without a match the choice's own result wins.
  run = Run(Device(26117, 11, 18));
  EXPECT_EQ(run.Final(), (TNote{cMSG_RESULT, cEX_NO_IMAGE}));
  EXPECT_EQ(SelectedFirmware.load(), cFW_NONE);
}

TEST_F(SDCommThreadTest, CancelDuringARun) {
  const auto run = Run(Device(26113, 3, 3), {}, [](std::chrono::milliseconds d) {
    if (d == 2000ms) CancelRequested = true;
  });
  EXPECT_EQ(run.Notes(),
            (std::vector<TNote>{{cMSG_CLASS, 26113}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_RESULT, cEX_CANCELLED}}));
  EXPECT_EQ(FModel->Stage(), sim::TStage::Held) << "the frame after the pause was never sent";
}

// Faults the run gets over: a lost or spoiled reply costs a silent retry, a
// bad read-back or a fetch that is not done costs the line an attempt, a
// refused finish a pause; the flash ends up right all the same.
TEST_F(SDCommThreadTest, RecoversFromPassingFaults) {
  struct TCase {
    const char* name;
    TFaults faults;
    std::vector<TNote> retries;
    std::vector<std::chrono::milliseconds> sleeps;
  };
  const std::vector<std::chrono::milliseconds>& cNORMAL = cNORMAL_SLEEPS;
  const std::size_t nStart = Identity(26113, 3, 3).size() + 2;  // image checked and announced
  const std::int32_t cREFUSED = sim::cSTATUS_REFUSED;
  const TCase cases[] = {
      {"lost replies", With([](TFaults& f) { f.dropEvery = 97; }), {}, {}},
      {"spoiled reply", With([](TFaults& f) { f.corruptCrcAt = 300; }), {}, {}},
      {"short reply", With([](TFaults& f) { f.shortReplyAt = 301; }), {}, {}},
      {"late reply", With([](TFaults& f) { f.lateReplyAt = 302; }), {}, {}},
      {"read-back differs once",
       With([](TFaults& f) { f.readBackDiffersAt = 0x8080; }),
       {{cMSG_LINE_ERROR, 2}},
       cNORMAL},
      {"fetch not done at once", With([](TFaults& f) { f.fetchNotDone = 4; }), {}, cNORMAL},
      {"fetch not done in five frames",
       With([](TFaults& f) { f.fetchNotDone = 5; }),
       {{cMSG_RX_STATUS, 0x300 + sim::cSTATUS_BUSY}},
       cNORMAL},
      {"line refused once",
       With([](TFaults& f) {
         f.refuseSendAt = 0x8000;
         f.refuseSendTimes = 1;
       }),
       {{cMSG_TX_STATUS, 0x300 + cREFUSED}},
       cNORMAL},
      {"finish refused twice",
       With([](TFaults& f) {
         f.finishStatus = 0x0B;
         f.finishRefusals = 2;
       }),
       {{cMSG_TX_STATUS, 0x40B}, {cMSG_TX_STATUS, 0x40B}},
       cNORMAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = Run(Device(26113, 3, 3), c.faults);
    auto notes = run.Notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), (TNote{cMSG_DONE, 0}));
    // The retries stand between the image announcement and the end.
    const std::vector<TNote> middle(notes.begin() + static_cast<std::ptrdiff_t>(nStart), notes.end() - 1);
    EXPECT_EQ(middle, c.retries);
    // Frame retries pause on the line, not in the worker's own waits.
    EXPECT_EQ(run.sleeps, c.sleeps.empty() ? cNORMAL : c.sleeps);
    EXPECT_EQ(FModel->FlashAsIntelHex(), AsHexFile(ImageLines(1)));
    EXPECT_TRUE(FModel->Restarted());
  }
}

// Frames of image 2.08 before its lines, of its lines, and those of its
// finish request (two buffer words, then send record).
constexpr std::uint32_t cFRAMES_BEFORE_LINES = 15;
constexpr std::uint32_t cFRAMES_PER_LINE = 36;

std::uint32_t FramesOfLines(std::int32_t source) {
  std::uint32_t nFrames = 0;
  for (const auto& line : ImageLines(source))
    if (line.size() == 11 + 2 * 64 && line.substr(1, 2) == "40" && line.substr(7, 2) == "00")
      nFrames += cFRAMES_PER_LINE;
  return nFrames;
}

// A run without trouble sends exactly the frames of the update sequence,
// 36 for every line, whatever the logger's replies hold where the protocol
// leaves them open: the simulator's own (the command in byte 0, the
// sub-command echoed) or plain ones, in which every acknowledgement is the
// same 8 bytes. On a line without time and at 9600 baud on the line's clock.
TEST_F(SDCommThreadTest, HealthyUpdateSendsExactlyTheFramesOfTheSequence) {
  const std::int32_t cIMAGE = 2;
  const std::uint32_t nFrames = cFRAMES_BEFORE_LINES + FramesOfLines(cIMAGE) + 5;
  ASSERT_EQ(nFrames, 9020u) << "image 2.08";
  for (const bool bPlain : {false, true}) {
    for (const std::int32_t iBaud : {0, cLINK_BAUD}) {
      SCOPED_TRACE(std::string{bPlain ? "plain replies" : "the simulator's replies"} + " at " +
                   std::to_string(iBaud));
      sim::TDeviceIdentity device = Device(26117, 11, 17);
      device.plainReplies = bPlain;
      const auto run = Run(device, {}, {}, iBaud);
      EXPECT_EQ(run.Final(), (TNote{cMSG_DONE, 0}));
      EXPECT_EQ(FModel->FramesReceived(), nFrames);
      EXPECT_EQ(FModel->FlashAsIntelHex(), AsHexFile(ImageLines(cIMAGE)));
      EXPECT_EQ(std::ranges::count(run.messages, cMSG_ATTEMPT_FAILED, &TWindowMessage::wParam), 0);
    }
  }
}

// A reply late enough to miss its own attempt and the pause after it is
// read by the next attempt, and the replies queued behind it come right
// after. None of them may be taken for a later frame's. The line runs at
// 9600 baud, where each reply is still on its way when the next frame goes.
TEST_F(SDCommThreadTest, LateReplyIsNeverTakenForALaterFrame) {
  const std::int32_t cIMAGE = 2;
  const std::uint32_t nFinishWord1 = cFRAMES_BEFORE_LINES + FramesOfLines(cIMAGE) + 2;
  const auto checks = Identity(26117, 11, 17) +
                      std::vector<TNote>{{cMSG_CHECK_IMAGE, 1}, {cMSG_CHECK_IMAGE, 2}, {cMSG_UPDATE_IMAGE, 0}};
  struct TCase {
    const char* name;
    TFaults faults;
    std::vector<TNote> notes;
  };
  const TCase cases[] = {
      // The finish request is refused every time: the refusal must be seen.
      {"in the finish request", With([](TFaults& f) {
         f.finishStatus = 5;
         f.finishRefusals = 1000;
         f.lateDelay = 400ms;
       }),
       checks + std::vector<TNote>(5, {cMSG_TX_STATUS, 0x405}) + std::vector<TNote>{{cMSG_RESULT, cEX_PROGRAMMING}}},
      // The access check says "not ready": that reply must be read.
      {"to the logger identity",
       With([](TFaults& f) {
         f.lateReplyAt = 1;
         f.lateDelay = 400ms;
         f.accessFlags = 0x40;
       }),
       {{cMSG_CLASS, 26117}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_RESULT, cEX_NOT_READY}}},
      // In the middle of the lines: one frame costs two more attempts, and
      // every line is still programmed at its first attempt.
      {"in the lines", With([](TFaults& f) {
         f.lateReplyAt = 5000;
         f.lateDelay = 400ms;
       }),
       checks + std::vector<TNote>{{cMSG_DONE, 0}}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.faults.lateReplyAt) c.faults.lateReplyAt = nFinishWord1;
    const auto run = Run(Device(26117, 11, 17), c.faults, {}, cLINK_BAUD);
    EXPECT_EQ(run.Notes(), c.notes);
    if (run.Final() == TNote{cMSG_DONE, 0}) {
      EXPECT_EQ(FModel->FlashAsIntelHex(), AsHexFile(ImageLines(cIMAGE)));
      EXPECT_EQ(FModel->FramesReceived(), cFRAMES_BEFORE_LINES + FramesOfLines(cIMAGE) + 5 + 2);
    } else {
      EXPECT_FALSE(FModel->Restarted());
    }
  }
}

// A relay sends the reply before again just before the logger's answer to
// the finish request, which refuses it: the refusal is seen, and the
// controller is never told to restart.
TEST_F(SDCommThreadTest, ReplySentAgainBeforeTheFinishAnswerIsNotTakenForIt) {
  SelectFile({DataLine(0x1000, 1), ":00000001FF"});
  const std::uint32_t nFinishSend = cFRAMES_BEFORE_LINES + cFRAMES_PER_LINE + 3;
  TFaults faults;
  faults.finishStatus = 5;
  faults.finishRefusals = 1000;
  const auto run = Run(Device(26113, 3, 3), faults, {}, cLINK_BAUD, {{nFinishSend, sim::TFaultKind::PreviousAgain}});
  const std::vector<TNote> start = {{cMSG_CHECK_IMAGE, 0}, {cMSG_UPDATE_IMAGE, 0}};
  const std::vector<TNote> end = {{cMSG_RESULT, cEX_PROGRAMMING}};
  EXPECT_EQ(run.Notes(), Identity(26113, 3, 3) + start + std::vector<TNote>(5, {cMSG_TX_STATUS, 0x405}) + end);
  EXPECT_FALSE(FModel->Restarted());
}

// A reply sent twice while a line's words are written reaches the next
// word's frame sooner than the line could carry that frame and its reply:
// that attempt fails, the frame goes out once more and its reply counts
// after a quiet line, and no reply runs behind its frame. The line is
// written at its first attempt.
TEST_F(SDCommThreadTest, ReplySentTwiceCostsTheNextFrameOneMoreGo) {
  const std::vector<std::string> lines = {DataLine(0x1000, 1), DataLine(0x1040, 2), ":00000001FF"};
  SelectFile(lines);
  const auto run = Run(Device(26113, 3, 3), {}, {}, cLINK_BAUD,
                       {{cFRAMES_BEFORE_LINES + 6, sim::TFaultKind::ReplyTwice}});
  const std::vector<TNote> rest = {{cMSG_CHECK_IMAGE, 0}, {cMSG_UPDATE_IMAGE, 0}, {cMSG_DONE, 0}};
  EXPECT_EQ(run.Notes(), Identity(26113, 3, 3) + rest);
  EXPECT_EQ(FModel->FramesReceived(), cFRAMES_BEFORE_LINES + 2 * cFRAMES_PER_LINE + 3 + 2 + 1);
  EXPECT_EQ(FModel->FlashAsIntelHex(), AsHexFile(lines));
  EXPECT_TRUE(FModel->Restarted());
}

// The logger stops for some seconds near the end of the lines (98 %), as a
// stopped and continued process does. The run ends as one whose logger does
// not answer, and the window repeats it 1500 ms later, as often as the
// logger is still frozen. Meanwhile the logger answers every frame that
// waited, some of them while a repeated run is under way: none of those
// replies may be taken for that run's frames, so the run that completes
// programs the controller from the start.
TEST_F(SDCommThreadTest, RunAfterAFrozenLoggerTakesNoReplyOfTheRunBefore) {
  const std::int32_t cIMAGE = 2;
  const auto nLines = static_cast<std::uint32_t>(GetFirmwareLastLine(cIMAGE));
  const std::uint32_t nLine98 = (98 * nLines + 98) / 99;
  const std::uint32_t nFrame = cFRAMES_BEFORE_LINES + cFRAMES_PER_LINE * nLine98 + 20;
  constexpr auto cREPEAT_PAUSE = 1500ms;
  for (const auto freeze : {3000ms, 3500ms, 4000ms}) {
    SCOPED_TRACE(freeze.count());
    TFaults faults;
    faults.freezeAt = nFrame;
    faults.freezeFor = freeze;
    auto run = Run(Device(26117, 11, 17), faults, {}, cLINK_BAUD);
    EXPECT_EQ(run.Final(), (TNote{cMSG_REPEAT, 0}));
    for (int n = 0; n < 4 && run.Final() == TNote{cMSG_REPEAT, 0}; ++n) {
      FLine->Wait(cREPEAT_PAUSE);
      run = RunAgain();
    }
    EXPECT_EQ(run.Notes(), (Identity(26117, 11, 17) + std::vector<TNote>{{cMSG_CHECK_IMAGE, 1},
                                                                         {cMSG_CHECK_IMAGE, 2},
                                                                         {cMSG_UPDATE_IMAGE, 0},
                                                                         {cMSG_DONE, 0}}));
    EXPECT_EQ(FModel->FlashAsIntelHex(), AsHexFile(ImageLines(cIMAGE)));
    EXPECT_EQ(FModel->Restarts(), 1u);
  }
}

// A logger that stops answering ends the run sooner than five attempts:
// two attempts of 208 ms and the pause between them in which nothing came
// (cSILENT_ATTEMPTS_MAX), then the repeat, which identifies the logger
// again. The only waits added are the quiet windows after the first reply
// of the run and after the access check, whose reply decides whether the
// run goes on.
TEST_F(SDCommThreadTest, SilentLoggerEndsAfterTwoSilentAttempts) {
  const auto run = Run(Device(26113, 3, 3), With([](TFaults& f) { f.silentAfterFrame = 2; }));
  EXPECT_EQ(run.Notes(),
            (std::vector<TNote>{{cMSG_CLASS, 26113}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_REPEAT, 0}}));
  EXPECT_EQ(FLine->Now(), 2 * cSYNC_PAUSE + 2 * cQUIET_WINDOW + cSILENT_ATTEMPTS_MAX * ReadTimeout(cFRAME_SIZE) +
                              (cSILENT_ATTEMPTS_MAX - 1) * cATTEMPT_PAUSE);
  EXPECT_TRUE(run.sleeps.empty());
}

// The port of a cable whose adapter stays plugged in while the logger at
// its far end is changed: the first logger answers until it has received
// frame nLast, nothing answers for the gap, then the second logger answers
// everything. Both lines' clocks move with the worker's waits.
class TSwapPort final : public TComPort {
 public:
  TSwapPort(std::shared_ptr<sim::TSimLine> first, std::shared_ptr<sim::TLoggerModel> firstModel,
            std::shared_ptr<sim::TSimLine> second, std::uint32_t nLast, std::chrono::milliseconds gap)
      : FFirst(sim::OpenSimPort(first)),
        FSecond(sim::OpenSimPort(second)),
        FFirstLine(std::move(first)),
        FFirstModel(std::move(firstModel)),
        FnLast(nLast),
        FGap(gap) {}

  bool ClearError() override { return Now().ClearError(); }
  bool Purge() override { return Now().Purge(); }
  bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) override {
    if (Gone()) FSwapped = true;
    if (!FSwapped && FFirstModel->FramesReceived() >= FnLast) {
      // Unplugged: what is written now goes nowhere.
      if (!FGoneAt) FGoneAt = FFirstLine->Now();
      nWritten = data.size();
      return true;
    }
    return Now().Write(data, nWritten);
  }
  bool Read(std::span<std::uint8_t> data, std::size_t& nRead) override { return Now().Read(data, nRead); }
  bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration, std::size_t& nRead) override {
    return Now().ReadFor(data, duration, nRead);
  }
  TReadTiming LastReadTiming() const override { return (FSwapped ? FSecond : FFirst)->LastReadTiming(); }

 private:
  bool Gone() const { return FGoneAt && FFirstLine->Now() >= *FGoneAt + FGap; }
  TComPort& Now() { return FSwapped ? *FSecond : *FFirst; }

  std::unique_ptr<TComPort> FFirst;
  std::unique_ptr<TComPort> FSecond;
  std::shared_ptr<sim::TSimLine> FFirstLine;
  std::shared_ptr<sim::TLoggerModel> FFirstModel;
  std::uint32_t FnLast;
  std::chrono::milliseconds FGap;
  std::optional<std::chrono::nanoseconds> FGoneAt;
  bool FSwapped = false;
};

// A logger changed for another of the same model within a run, the adapter
// left plugged in: while nothing answers, the run does not carry on with
// frames retried into the newcomer, which has had no begin request. The
// silence ends it as a logger that stopped answering (kind 13), and the
// repeat starts over with the logger that is there now and updates it
// whole. A gap shorter than two silent attempts is not seen this way.
TEST_F(SDCommThreadTest, LoggerChangedWithinARunEndsTheRunForARepeat) {
  SelectFile({DataLine(0x1000, 1), DataLine(0x1040, 2), ":00000001FF"});
  for (const auto gap : {600ms, 1000ms}) {
    SCOPED_TRACE(gap.count());
    auto first = std::make_shared<TLoggerModel>(Device(26113, 3, 3));
    auto second = std::make_shared<TLoggerModel>(Device(26113, 3, 3));
    auto firstLine = std::make_shared<sim::TSimLine>(first, cLINK_BAUD);
    auto secondLine = std::make_shared<sim::TSimLine>(second, cLINK_BAUD);
    const std::string sPort = "sim:swap-" + std::to_string(gap.count());
    // In the middle of the first line's words.
    const std::uint32_t nLast = cFRAMES_BEFORE_LINES + 10;
    RegisterComPort(sPort, [=](std::string_view, std::int32_t) {
      return std::make_unique<TSwapPort>(firstLine, first, secondLine, nLast, gap);
    });
    const auto wait = [=](std::chrono::milliseconds d) {
      firstLine->Wait(d);
      secondLine->Wait(d);
    };
    const auto run = RunUpdateOn(sPort, false, wait);
    EXPECT_EQ(run.Final(), (TNote{cMSG_REPEAT, 0}));
    EXPECT_EQ(second->FramesReceived(), 0u) << "no frame of that run reached the newcomer";
    UnregisterComPort(sPort);

    sim::RegisterSimPort(sPort, second, cLINK_BAUD);
    const auto repeat = RunUpdateOn(sPort, false, [](std::chrono::milliseconds) {});
    EXPECT_EQ(repeat.Final(), (TNote{cMSG_DONE, 0}));
    EXPECT_EQ(second->FlashAsIntelHex(), AsHexFile({DataLine(0x1000, 1), DataLine(0x1040, 2), ":00000001FF"}));
    UnregisterComPort(sPort);
  }
}

TEST_F(SDCommThreadTest, FileSourceIsTheOnlyCandidate) {
  // A file that fits nothing: the built-in images are not tried.
  SelectFile({DataLine(0x1000, 1), ":00000001FF"}, 4, 4);
  auto run = Run(Device(26113, 3, 3));
  EXPECT_EQ(run.Notes(),
            (Identity(26113, 3, 3) + std::vector<TNote>{{cMSG_CHECK_IMAGE, 0}, {cMSG_RESULT, cEX_NO_IMAGE}}));
  EXPECT_EQ(SelectedFirmware.load(), cFW_NONE);

  // A fitting file is sent; start address records (types 3 and 5) carry
  // nothing to program and are passed over, but still count for the progress.
  SelectFile(
      {":0400000300001000E9", DataLine(0x1000, 0x11), ":04000005000001C135", DataLine(0x1040, 0x22), ":00000001FF"});
  run = Run(Device(26113, 3, 3));
  EXPECT_EQ(run.Final(), (TNote{cMSG_DONE, 0}));
  EXPECT_EQ(FModel->FlashAsIntelHex(), AsHexFile({DataLine(0x1000, 0x11), DataLine(0x1040, 0x22), ":00000001FF"}));
  EXPECT_EQ(run.Progress(), (std::vector<std::int32_t>{24, 49, 74}));
}

TEST_F(SDCommThreadTest, CheckClassOffMatchesAnyClass) {
  SelectFile({DataLine(0x1000, 1), ":00000001FF"}, 3, 3, 999);
  EXPECT_EQ(Run(Device(26113, 3, 3)).Final(), (TNote{cMSG_RESULT, cEX_NO_IMAGE}));

  SelectFile({DataLine(0x1000, 1), ":00000001FF"}, 3, 3, 999);
  CheckClass = false;
  EXPECT_EQ(Run(Device(26113, 3, 3)).Final(), (TNote{cMSG_DONE, 0}));

  // The boot-loader generation is checked all the same.
  SelectFile({DataLine(0x1000, 1), ":00000001FF"}, 3, 3, 999);
  FileHeader.kvo_bl = 3;
  EXPECT_EQ(Run(Device(26113, 3, 3)).Final(), (TNote{cMSG_RESULT, cEX_NO_IMAGE}));
}

TEST_F(SDCommThreadTest, BadLastLineEndsBeforeAnyLine) {
  struct TCase {
    const char* name;
    std::vector<std::string> lines;
  };
  const TCase cases[] = {
      {"last index 0", {":00000001FF"}},
      {"no data records", {":0400000300001000E9", ":04000005000001C135", ":00000001FF"}},
      {"no lines", {}},
      {"empty last line", {DataLine(0x1000, 1), ""}},
      {"lower-case last line", {DataLine(0x1000, 1), ":00000001ff"}},
      {"blank after last line", {DataLine(0x1000, 1), ":00000001FF "}},
      // The last line is checked before the lines in front of it.
      {"bad line and bad last line", {":10000000abcdef", ":00000001ff"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectFile(c.lines);
    const auto run = Run(Device(26113, 3, 3));
    EXPECT_EQ(run.Notes(),
              (Identity(26113, 3, 3) + std::vector<TNote>{{cMSG_CHECK_IMAGE, 0}, {cMSG_RESULT, cEX_LAST_LINE}}));
    EXPECT_FALSE(FModel->Restarted());
  }
}

// The begin request as it reaches the controller: buffer word 1 carries the
// request code.
bool BeginRequested(const std::vector<sim::TFrame>& frames) {
  return std::any_of(frames.begin(), frames.end(),
                     [](const sim::TFrame& f) { return f[2] == cSUB_BUFFER_WORD + 1 && f[3] == cREQUEST_BEGIN; });
}

// An image that could not be sent whole is refused before the begin request:
// the line at fault is named, and the controller has been sent nothing of it.
TEST_F(SDCommThreadTest, ImageThatCannotBeSentWholeIsRefusedBeforeAnyWrite) {
  std::string withNul = DataLine(0x1040, 2);
  withNul[20] = '\0';
  std::string badChecksum = DataLine(0x1040, 2);
  badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
  std::string lowerCase = DataLine(0x1040, 0xAB);
  for (char& ch : lowerCase) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  struct TCase {
    const char* name;
    std::string line;  // stands at index 1, after a good data record
  };
  const TCase cases[] = {
      {"16-byte data record", ":10104000000102030405060708090A0B0C0D0E0F28"},
      {"32-byte data record", ":20104000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FA0"},
      {"empty data record", ":00104000B0"},
      {"extended segment address record", ":020000021000EC"},
      {"extended linear address record", ":020000040000FA"},
      {"end of file before the last line", ":00000001FF"},
      {"unknown record type", ":00000006FA"},
      {"lower case", lowerCase},
      {"bad checksum", badChecksum},
      {"blank line", ""},
      {"trailing blank", DataLine(0x1040, 2) + " "},
      {"NUL", withNul},
      {"the first record's address with other data", DataLine(0x1000, 9)},
      {"a record overlapping the first", DataLine(0x1020, 2)},
      {"a record running past FFFF", DataLine(0xFFE0, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectFile({DataLine(0x1000, 1), c.line, DataLine(0x1080, 3), ":00000001FF"});
    const auto run = Run(Device(26113, 3, 3));
    EXPECT_EQ(run.Notes(),
              (Identity(26113, 3, 3) +
               std::vector<TNote>{{cMSG_CHECK_IMAGE, 0}, {cMSG_LINE_CONVERSION, 1}, {cMSG_RESULT, cEX_CONVERSION}}));
    EXPECT_FALSE(BeginRequested(FModel->ReceivedFrames()));
    EXPECT_TRUE(FModel->Flash().empty());
    EXPECT_FALSE(FModel->Restarted());
  }
}

// A repeated run goes on only with the logger its chain started with: what
// the logger reports is compared with what the runs before learned, as soon
// as it is read, and another logger is written nothing: no begin request,
// no line, and after another class or version not even the entry sequence.
TEST_F(SDCommThreadTest, RepeatGoesOnOnlyWithTheSameLogger) {
  const TLoggerIdentity first{26117, cLOGGER_VERSION, 11, 17};
  const auto found = [](void (*change)(sim::TDeviceIdentity&)) {
    sim::TDeviceIdentity device = Device(26117, 11, 17);
    change(device);
    return device;
  };
  const std::vector<TNote> loggerIdentity = {{cMSG_CLASS, 26117}, {cMSG_VERSION, cLOGGER_VERSION}};
  const std::vector<TNote> other = {{cMSG_RESULT, cEX_OTHER_LOGGER}};
  struct TCase {
    const char* name;
    TLoggerIdentity expected;
    sim::TDeviceIdentity device;
    std::vector<TNote> notes;  // up to the end, or up to the image for a run that goes on
  };
  const TCase cases[] = {
      {"another class", first, Device(26113, 11, 17),
       std::vector<TNote>{{cMSG_CLASS, 26113}, {cMSG_VERSION, cLOGGER_VERSION}} + other},
      {"another logger version", first, found([](auto& d) { d.loggerVersion = 0x0106; }),
       std::vector<TNote>{{cMSG_CLASS, 26117}, {cMSG_VERSION, 0x0106}} + other},
      {"another platform", first, Device(26117, 3, 17), Identity(26117, 3, 17) + other},
      {"another print", first, Device(26117, 11, 3), Identity(26117, 11, 3) + other},
      // A controller whose update was broken off may report any version.
      {"the same logger, its controller at another version", first, found([](auto& d) { d.sdVersion = 0xFFFF; }),
       loggerIdentity + std::vector<TNote>{{cMSG_PLATFORM, 11},
                                           {cMSG_PRINT, 17},
                                           {cMSG_UPDATE_CLASS, 26122},
                                           {cMSG_VERSION, 0xFFFF},
                                           {cMSG_CHECK_IMAGE, 1},
                                           {cMSG_CHECK_IMAGE, 2}}},
      // The first run stopped before the controller's identity: only what it
      // learned is compared.
      {"only the logger learned before",
       {26117, cLOGGER_VERSION},
       Device(26117, 3, 3),
       Identity(26117, 3, 3) + std::vector<TNote>{{cMSG_CHECK_IMAGE, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectedLogger = c.expected;
    const auto run = Run(c.device);
    const std::vector<TNote> notes = run.Notes();
    ASSERT_GE(notes.size(), c.notes.size());
    EXPECT_EQ(std::vector<TNote>(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(c.notes.size())),
              c.notes);
    if (c.notes.back() == other.back()) {
      EXPECT_EQ(notes.size(), c.notes.size());
      EXPECT_FALSE(BeginRequested(FModel->ReceivedFrames()));
      EXPECT_TRUE(FModel->Flash().empty());
      if (c.notes.size() == 3) {
        EXPECT_EQ(FModel->FramesReceived(), 1u) << "only the logger identity command";
      }
    } else {
      EXPECT_EQ(run.Final(), (TNote{cMSG_DONE, 0}));
      EXPECT_TRUE(FModel->Restarted());
    }
  }
}

}  // namespace
}  // namespace vortel::test
