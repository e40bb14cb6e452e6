// The in-process port on the simulated logger, through the handle API the
// frame transport uses.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "sim_host.h"
#include "link/uRS232.h"
#include "sim/uSimPort.h"

namespace vortel::sim::test {
namespace {

constexpr std::int32_t cBAUD = 9600;

// A model registered under a name of its own, and one open port on it.
class SimPortTest : public ::testing::Test {
 protected:
  void Open(TFaults faults = {}) {
    FModel = std::make_shared<TLoggerModel>(TDeviceIdentity{}, std::move(faults));
    RegisterSimPort(FsName, FModel);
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

  // One attempt as the frame transport makes it.
  TBytes Attempt(const TFrame& frame) {
    EXPECT_TRUE(PortClearError(FhPort));
    EXPECT_TRUE(PortPurge(FhPort));
    Write(frame);
    return Read();
  }

  const std::string FsName =
      std::string{"sim-"} + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::shared_ptr<TLoggerModel> FModel;
  TPortHandle FhPort = cINVALID_PORT_HANDLE;
};

const TFrame cIDENTITY = Frame(cCMD_LOGGER_IDENTITY);
const TBytes cIDENTITY_REPLY = ReplyOf({0x01, 0x00, 0x66, 0x01, 0x01, 0x05, 0x00});

TEST_F(SimPortTest, CarriesFramesAndRepliesAsTheyCome) {
  Open();
  EXPECT_EQ(Attempt(cIDENTITY), cIDENTITY_REPLY);

  // Nothing queued: a read returns at once with nothing.
  EXPECT_TRUE(Read().empty());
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
  // The next attempt purges it and gets its own reply, not the late one.
  EXPECT_EQ(Attempt(Frame(5, 20)), ReplyOf({0x05}));
  EXPECT_TRUE(Read().empty());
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
