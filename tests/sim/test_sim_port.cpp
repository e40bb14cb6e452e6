// The in-process port on the simulated logger, through the handle API the
// frame transport uses.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "sim_host.h"
#include "link/uRS232.h"
#include "sim/uSimPort.h"

namespace vortel::sim::test {
namespace {

constexpr std::int32_t cBAUD = 9600;

using namespace std::chrono_literals;

// A model registered under a name of its own, and one open port on it.
class SimPortTest : public ::testing::Test {
 protected:
  void Open(TFaults faults = {}, std::int32_t iLineBaud = 0, TFaultSchedule schedule = {},
            std::optional<TAdapterPolicy> adapter = {}) {
    FModel = std::make_shared<TLoggerModel>(TDeviceIdentity{}, std::move(faults), std::move(schedule));
    FLine = RegisterSimPort(FsName, FModel, iLineBaud);
    if (adapter) FLine->SetAdapter(*adapter);
    FhPort = OpenComPort(FsName, cBAUD);
    ASSERT_NE(FhPort, cINVALID_PORT_HANDLE);
  }

  void TearDown() override {
    CloseComPort(FhPort);
    UnregisterComPort(FsName);
  }

  void Write(std::span<const std::uint8_t> bytes) {
    std::size_t nWritten = 0;
    EXPECT_TRUE(PortWrite(FhPort, bytes, nWritten));
    EXPECT_EQ(nWritten, bytes.size());
  }

  TBytes Read(std::size_t n = cFRAME_SIZE) {
    TBytes buf(n, 0);
    std::size_t nRead = 99;
    EXPECT_TRUE(PortRead(FhPort, buf, nRead));
    buf.resize(nRead);
    return buf;
  }

  TBytes ReadFor(std::chrono::milliseconds duration, std::size_t n = 64) {
    TBytes buf(n, 0);
    std::size_t nRead = 99;
    EXPECT_TRUE(PortReadFor(FhPort, buf, duration, nRead));
    buf.resize(nRead);
    return buf;
  }

  // One attempt as the frame transport makes it.
  TBytes Attempt(const TFrame& frame) {
    EXPECT_TRUE(PortClearError(FhPort));
    EXPECT_TRUE(PortPurge(FhPort));
    Write(frame);
    return Read();
  }

  const std::string FsName = std::string{"sim-"} + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::shared_ptr<TLoggerModel> FModel;
  std::shared_ptr<TSimLine> FLine;
  TPortHandle FhPort = cINVALID_PORT_HANDLE;
};

const TFrame cIDENTITY = Frame(cCMD_LOGGER_IDENTITY);
const TBytes cIDENTITY_REPLY = ReplyOf({0x01, 0x00, 0x66, 0x01, 0x01, 0x05, 0x00});

TEST_F(SimPortTest, CarriesFramesAndRepliesAsTheyCome) {
  Open();
  EXPECT_EQ(Attempt(cIDENTITY), cIDENTITY_REPLY);

  // Nothing queued: a read returns with nothing after its time-out, which
  // passes on the line's clock alone.
  EXPECT_EQ(FLine->Now(), 0ns);
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(FLine->Now(), ReadTimeout(cFRAME_SIZE));
  Write(TFrame{});
  EXPECT_TRUE(Read().empty()) << "a sync frame has no reply";

  // A frame in pieces is answered once whole.
  const std::span<const std::uint8_t> frame{cIDENTITY};
  Write(frame.first(3));
  EXPECT_TRUE(Read().empty());
  Write(frame.subspan(3));
  EXPECT_EQ(Read(), cIDENTITY_REPLY);

  // Two frames at once: both replies, read in any portions.
  TBytes two(cIDENTITY.begin(), cIDENTITY.end());
  two.insert(two.end(), cIDENTITY.begin(), cIDENTITY.end());
  Write(two);
  EXPECT_EQ(Read(3), TBytes(cIDENTITY_REPLY.begin(), cIDENTITY_REPLY.begin() + 3));
  EXPECT_EQ(Read(32).size(), 13u);
  EXPECT_EQ(FModel->FramesReceived(), 4u);
}

TEST_F(SimPortTest, PurgeDropsRepliesAndAPartialFrame) {
  Open();
  Write(cIDENTITY);
  Write(std::span<const std::uint8_t>{cIDENTITY}.first(3));
  EXPECT_TRUE(PortPurge(FhPort));
  EXPECT_TRUE(Read().empty());
  // Were the three bytes kept, this frame would be read out of step.
  Write(cIDENTITY);
  EXPECT_EQ(Read(), cIDENTITY_REPLY);
}

TEST_F(SimPortTest, LateReplyMissesItsReadAndFallsToThePurge) {
  Open({.lateReplyAt = 1});
  EXPECT_TRUE(Attempt(cIDENTITY).empty());
  // Within the host's pause: the next attempt purges it and gets its own
  // reply, not the late one.
  FLine->Wait(cATTEMPT_PAUSE);
  EXPECT_EQ(Attempt(Frame(5, 20)), ReplyOf({0x05}));
  EXPECT_TRUE(Read().empty());
}

// Later than the pause, the late reply reaches the next attempt's read, and
// the logger, which took no frame meanwhile, answers that attempt's frame
// right after it.
TEST_F(SimPortTest, VeryLateReplyComesBeforeTheRepliesQueuedBehindIt) {
  Open({.lateReplyAt = 1, .lateDelay = 400ms});
  EXPECT_TRUE(Attempt(cIDENTITY).empty());
  FLine->Wait(cATTEMPT_PAUSE);
  EXPECT_EQ(Attempt(Frame(5, 20)), cIDENTITY_REPLY);
  EXPECT_EQ(FLine->Now(), 400ms);
  EXPECT_EQ(ReadFor(50ms), ReplyOf({0x05}));
}

// Through a latency timer of 16 ms at 9600 baud: the frame is at the logger
// at 8.3 ms, the reply's bytes come off the line from 9.4 to 16.7 ms. The
// timer expires at 16 ms with seven of them; the last waits for 32 ms.
TEST_F(SimPortTest, AdapterHoldsTheReplyUntilTheTimerExpires) {
  Open({}, 9600, {}, ParseAdapterPolicy("latency-timer:16"));
  EXPECT_EQ(Attempt(cIDENTITY), cIDENTITY_REPLY);
  EXPECT_EQ(FLine->Now(), 32ms);

  // What the adapter holds when the host purges is not purged: 20 ms after
  // the write the host has seven bytes, the adapter the last one, which
  // still comes.
  Write(cIDENTITY);
  FLine->Wait(20ms);
  EXPECT_TRUE(PortPurge(FhPort));
  EXPECT_EQ(Read(1), TBytes{cIDENTITY_REPLY.back()});
  EXPECT_EQ(FLine->Now(), 64ms) << "released at the expiry after the one at 48 ms";
  EXPECT_TRUE(ReadFor(50ms).empty());
}

// Linux raises RTS at every open of a serial port; the line counts the
// pulses of a port behind an adapter.
TEST_F(SimPortTest, EveryOpenThroughAnAdapterPulsesRts) {
  Open({}, 0, {}, TAdapterPolicy{});
  EXPECT_EQ(FLine->RtsPulses(), 1u);
  CloseComPort(FhPort);
  FhPort = OpenComPort(FsName, cBAUD);
  ASSERT_NE(FhPort, cINVALID_PORT_HANDLE);
  EXPECT_EQ(FLine->RtsPulses(), 2u);
}

// At a baud rate every byte takes its time, both ways.
TEST_F(SimPortTest, LineAtABaudRateTakesItsTime) {
  Open({}, 9600);
  EXPECT_EQ(Attempt(cIDENTITY), cIDENTITY_REPLY);
  const auto byteTime = std::chrono::nanoseconds{std::chrono::seconds{10}} / 9600;
  EXPECT_EQ(FLine->Now(), 16 * byteTime);
  // The reply is not whole until its last byte has come.
  Write(cIDENTITY);
  EXPECT_EQ(ReadFor(std::chrono::duration_cast<std::chrono::milliseconds>(12 * byteTime)).size(), 3u);
}

// A frozen logger takes nothing: frames queue up, a purge cannot reach them,
// and when the freeze is over every one is answered in turn.
TEST_F(SimPortTest, FrozenLoggerAnswersWhatQueuedUpAfterwards) {
  Open({.freezeAt = 1, .freezeFor = 1000ms});
  EXPECT_EQ(Attempt(cIDENTITY), cIDENTITY_REPLY);
  EXPECT_TRUE(Attempt(cIDENTITY).empty());
  EXPECT_TRUE(Attempt(Frame(5, 20)).empty());
  EXPECT_EQ(FModel->FramesReceived(), 3u) << "taken from the line, not yet answered";
  // A timed read collects for its whole time unless its buffer fills.
  TBytes both = cIDENTITY_REPLY;
  const TBytes second = ReplyOf({0x05});
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(ReadFor(2s), both);
  EXPECT_EQ(FLine->Now(), 2 * ReadTimeout(cFRAME_SIZE) + 2s);

  // The line outlives a port: what is on its way comes to the next one.
  EXPECT_EQ(Attempt(cIDENTITY), cIDENTITY_REPLY);
  Write(cIDENTITY);
  EXPECT_TRUE(CloseComPort(FhPort));
  FhPort = OpenComPort(FsName, cBAUD);
  EXPECT_EQ(Read(), cIDENTITY_REPLY);
}

// The line tells which whole replies the host read (its own frame's, an
// earlier frame's, or bytes of two replies or stray bytes that pass the
// CRC), and whether the host went on with them.
TEST_F(SimPortTest, CountsTheWholeRepliesTheHostReads) {
  // Two stray bytes that make the first 8 bytes pass the CRC.
  const TBytes access = ReplyOf({0x05});
  TBytes stray;
  for (unsigned i = 0; i < 0x10000 && stray.empty(); ++i) {
    const TBytes window = {static_cast<std::uint8_t>(i >> 8),
                           static_cast<std::uint8_t>(i),
                           access[0],
                           access[1],
                           access[2],
                           access[3],
                           access[4],
                           access[5]};
    if (CrcRight(window)) stray = {window[0], window[1]};
  }
  ASSERT_FALSE(stray.empty());
  Open({}, cBAUD,
       {{1, TFaultKind::ReplyTwice}, {3, TFaultKind::StrayBefore, 0, 0, stray}, {5, TFaultKind::PreviousAgain}});
  EXPECT_EQ(Attempt(cIDENTITY), cIDENTITY_REPLY);
  // The copy is still on its way when the next frame goes: read for it.
  EXPECT_EQ(Attempt(Frame(5, 20)), cIDENTITY_REPLY);
  EXPECT_EQ(ReadFor(cQUIET_WINDOW), access) << "its own reply follows";
  EXPECT_EQ(Attempt(Frame(5, 20)).size(), cFRAME_SIZE);
  FLine->Wait(5ms);  // the rest of the reply comes, to be purged
  EXPECT_EQ(Attempt(Frame(5, 20)), access);
  // An earlier frame's reply again, and the same frame sent once more for it.
  const TFrame control = Frame(5, 20, cSD_CONTROL_1);
  EXPECT_EQ(Attempt(control), access);
  FLine->Wait(10ms);
  EXPECT_EQ(Attempt(control), ReplyOf({0x05, 0, cSD_CONTROL_1}));
  const TReplyWindows windows = FLine->ReplyWindows();
  EXPECT_EQ(windows.own, 3u);
  EXPECT_EQ(windows.ownTaken, 3u);
  EXPECT_EQ(windows.earlier, 2u);
  EXPECT_EQ(windows.earlierTaken, 0u);
  EXPECT_EQ(windows.misaligned, 1u);
  EXPECT_EQ(windows.misalignedTaken, 1u);
}

// Past its time limit the line fails every call, as a pulled-out device.
TEST_F(SimPortTest, FailsEveryCallPastItsTimeLimit) {
  Open();
  FLine->SetTimeLimit(300ms);
  EXPECT_EQ(Attempt(cIDENTITY), cIDENTITY_REPLY);
  EXPECT_TRUE(ReadFor(250ms).empty());
  EXPECT_FALSE(FLine->TimeLimitReached());
  TBytes buffer(8);
  std::size_t nRead = 0;
  EXPECT_FALSE(PortReadFor(FhPort, buffer, 100ms, nRead));
  EXPECT_FALSE(PortPurge(FhPort));
  EXPECT_TRUE(FLine->TimeLimitReached());
}

TEST_F(SimPortTest, LateReplyReachesAHostThatReadsAgain) {
  Open({.lateReplyAt = 1});
  Write(cIDENTITY);
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(Read(), cIDENTITY_REPLY);
}

TEST_F(SimPortTest, OpensForOneUserAtATime) {
  Open();
  EXPECT_EQ(OpenComPort(FsName, cBAUD), cINVALID_PORT_HANDLE);
  EXPECT_TRUE(CloseComPort(FhPort));
  FhPort = OpenComPort(FsName, cBAUD);
  ASSERT_NE(FhPort, cINVALID_PORT_HANDLE);
  EXPECT_EQ(Attempt(cIDENTITY), cIDENTITY_REPLY) << "the model outlives its ports";
}

TEST_F(SimPortTest, ModelMayBeWatchedWhileAWorkerDrivesIt) {
  Open();
  constexpr std::uint32_t cFRAMES = 200;
  std::atomic<bool> bDone{false};
  std::thread worker{[&] {
    THost host{{5, 20}, [&](const TFrame& frame) { return Attempt(frame); }};
    host.Enter();
    EXPECT_EQ(host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
    for (std::uint32_t i = 0; FModel->FramesReceived() < cFRAMES; ++i) {
      EXPECT_TRUE(host.ProgramLine(static_cast<std::uint16_t>(i * cFLASH_RECORD), Pattern(0)));
    }
    bDone = true;
  }};
  std::uint32_t nSeen = 0;
  while (!bDone) {
    const std::uint32_t n = FModel->FramesReceived();
    EXPECT_GE(n, nSeen);
    nSeen = n;
    static_cast<void>(FModel->Flash());
    static_cast<void>(FModel->Stage());
  }
  worker.join();
  EXPECT_GE(FModel->FramesReceived(), cFRAMES);
  EXPECT_EQ(FModel->Stage(), TStage::Programming);
}

}  // namespace
}  // namespace vortel::sim::test
