#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_port.h"
#include "link/uCommThread.h"
#include "link/uExceptions1V0.h"
#include "link/uNotifications.h"
#include "link/uWindowMessages.h"

namespace vortel::test {
namespace {

using namespace std::chrono_literals;
using TCall = TFakeLine::TCall;

constexpr auto cWAIT = 5s;

// A worker whose conversation is given by the test, whose waits are logged
// instead of slept, and which tells when it has been freed.
class TTestWorker : public TCommThread {
 public:
  using TBody = std::function<void(TTestWorker&)>;

  TTestWorker(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort, TFakeLine& line, TBody body = {})
      : TCommThread(hWindow, cmd, sPort), FLine(line), FBody(std::move(body)) {}
  ~TTestWorker() override { FGone.set_value(); }

  using TCommThread::ClosePort;
  using TCommThread::Execute;
  using TCommThread::FhPort;
  using TCommThread::FnProgres;
  using TCommThread::FRxBuffer;
  using TCommThread::ReplyBeforeInDoubt;
  using TCommThread::ResetProgress;
  using TCommThread::SetProgress;
  using TCommThread::Transfer;
  using TCommThread::TransferDecisive;
  using TCommThread::TransferOnce;

  std::future<void> Gone() { return FGone.get_future(); }
  // Called after every logged wait, e.g. to press Cancel during retries.
  std::function<void(int nSleeps)> OnSleep;

 protected:
  void RunUpdate() override {
    if (FBody) FBody(*this);
  }
  void Sleep(std::chrono::milliseconds duration) override {
    FLine.Log("sleep " + std::to_string(duration.count()));
    if (OnSleep) OnSleep(++FnSleeps);
  }

 private:
  TFakeLine& FLine;
  TBody FBody;
  std::promise<void> FGone;
  int FnSleeps = 0;
};

std::size_t Count(const std::vector<std::string>& events, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

std::vector<TWindowMessage> Drain(THandleWindow hWindow) {
  std::vector<TWindowMessage> all;
  while (auto msg = PeekWindowMessage(hWindow)) all.push_back(*msg);
  return all;
}

TEST(Crc8, CheckValues) {
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const std::uint8_t zeros[7] = {};
  EXPECT_EQ(Crc8(digits, 0), 0);
  EXPECT_EQ(Crc8(digits, 9), 0xA1);
  EXPECT_EQ(Crc8(zeros, 7), 0);
  const std::uint8_t cmd1[7] = {0x81, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Crc8(cmd1, 7), 0xAA);
  EXPECT_EQ(MakeWord(0x66, 0x01), 0x6601);
  EXPECT_EQ(MakeWord(0xFF, 0xFE), 0xFFFE);
}

// One worker with an open fake port, driven on the test's own thread.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CancelRequested = false;
    FhWindow = RegisterWindow();
    FWorker = std::make_unique<TTestWorker>(FhWindow, 0, FLine.Name(), FLine);
    FWorker->FhPort = OpenComPort(FLine.Name(), cLINK_BAUD);
    ASSERT_NE(FWorker->FhPort, cINVALID_PORT_HANDLE);
  }
  void TearDown() override {
    FWorker.reset();
    UnregisterWindow(FhWindow);
    CancelRequested = false;
  }

  // The EKvo code and message that Transfer raises, or -1 when it returns.
  std::pair<std::int32_t, std::string> Outcome(bool bReply, std::uint8_t bCmd = 1) {
    try {
      EXPECT_TRUE(FWorker->Transfer(bReply, bCmd));
      return {-1, {}};
    } catch (const EKvo& e) {
      return {e.iException, e.what()};
    }
  }

  TFakeLine FLine;
  THandleWindow FhWindow = cNO_WINDOW;
  std::unique_ptr<TTestWorker> FWorker;
};

TEST_F(TransferTest, SyncFrameIsEightZerosWithoutRead) {
  EXPECT_TRUE(FWorker->Transfer(false, cSYNC_COMMAND, 1, 2, 3, 4, 5, 6));
  EXPECT_EQ(FLine.Events(), (std::vector<std::string>{"open 9600", "clear", "purge", "write 0000000000000000"}));
}

TEST_F(TransferTest, CommandFrameAndReply) {
  FLine.Script({GoodReply(0x01, 0x66, 0x01, 2, 3, 4, 5)});
  EXPECT_TRUE(FWorker->Transfer(true, 1));
  EXPECT_EQ(Hex(FLine.Written().at(0)), "81000000000000AA");
  const TBytes expected = GoodReply(0x01, 0x66, 0x01, 2, 3, 4, 5);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), FWorker->FRxBuffer.begin()));

  FLine.Script({GoodReply(0)});
  EXPECT_TRUE(FWorker->Transfer(true, 0x12, 1, 2, 3, 4, 5, 6));
  const TBytes frame = FLine.Written().at(1);
  EXPECT_EQ(Hex(TBytes(frame.begin(), frame.begin() + 7)), "92010203040506");
  EXPECT_EQ(frame[7], Crc8(frame.data(), 7));
}

// Each kind of failed attempt, five times in a row, ends in "no answer"
// after exactly five writes with a pause between two of them and none after.
// The pauses are spent reading the line. A logger that brings no byte at
// all has stopped answering sooner: two such attempts with the pause
// between them end the frame, and the repeat identifies the logger again.
TEST_F(TransferTest, FiveFailedAttemptsRaiseNoAnswer) {
  struct TCase {
    const char* name;
    TBytes reply;
    std::size_t nWriteLimit;
    std::size_t nWrites = cTRANSFER_ATTEMPTS;
  };
  const TCase cases[] = {
      {"silent", {}, 8, cSILENT_ATTEMPTS_MAX}, {"short reply", {0x01, 0x02, 0x03}, 8},
      {"wrong CRC", CorruptReply(0x01), 8},    {"wrong CRC with error bit", CorruptReply(0x21), 8},
      {"short write", GoodReply(0x01), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeLine line;
    TTestWorker worker(FhWindow, 0, line.Name(), line);
    worker.FhPort = OpenComPort(line.Name(), cLINK_BAUD);
    line.Script(std::vector<TBytes>(5, c.reply));
    line.LimitWrite(c.nWriteLimit);
    try {
      worker.Transfer(true, 1);
      ADD_FAILURE() << "no exception";
    } catch (const EKvo& e) {
      EXPECT_EQ(e.iException, cEX_NO_ANSWER);
    }
    const auto events = line.Events();
    EXPECT_EQ(Count(events, "write"), c.nWrites);
    EXPECT_EQ(Count(events, "read for 100"), c.nWrites - 1);
    EXPECT_EQ(Count(events, "read for"), c.nWrites - 1);
    EXPECT_EQ(Count(events, "sleep"), 0u);
    EXPECT_EQ(events.back().rfind(c.nWriteLimit < 8 ? "write" : "read", 0), 0u) << events.back();
  }
}

// Silent attempts count only in a row: one that brought a byte, or a pause
// in which bytes came, starts the count again.
TEST_F(TransferTest, FifthAttemptMaySucceed) {
  FLine.Script({{}, CorruptReply(1), {}, {0x01}, GoodReply(0x01, 0x42)});
  EXPECT_TRUE(FWorker->Transfer(true, 1));
  EXPECT_EQ(FWorker->FRxBuffer[1], 0x42);
  EXPECT_EQ(Count(FLine.Events(), "write"), 5u);
  EXPECT_EQ(Count(FLine.Events(), "read for 100"), 4u);
  // Taken only once the line stayed quiet after it.
  EXPECT_EQ(FLine.Events().back(), "read for 50");
  // Each failed attempt is posted with its number, for the service record.
  std::vector<std::int32_t> failed;
  for (const auto& msg : Drain(FhWindow)) {
    EXPECT_EQ(msg.wParam, cMSG_ATTEMPT_FAILED);
    failed.push_back(msg.lParam);
  }
  EXPECT_EQ(failed, (std::vector<std::int32_t>{1, 2, 3, 4}));
  // A frame that goes through at once posts nothing.
  FLine.Script({GoodReply(0x01)});
  EXPECT_TRUE(FWorker->Transfer(true, 1));
  EXPECT_TRUE(Drain(FhWindow).empty());
}

// A reply that comes too late for its own attempt's read is read by the
// next attempt. The logger answers every frame, so the reply to that next
// attempt follows: then the reply read was not this attempt's, and the
// attempt counts as failed. Its pause drains the line until a whole quiet
// window has passed, and only the reply of an attempt after which the line
// stays quiet is taken.
TEST_F(TransferTest, ReplyFollowedByAnotherIsNotTaken) {
  FLine.Script({{}, GoodReply(0x01, 0xAA), GoodReply(0x01, 0xBB)});
  FLine.ScriptTimed({{}, GoodReply(0x01, 0xAB), {0x01, 0x02}, {0x03}, {}, {}});
  EXPECT_TRUE(FWorker->Transfer(true, 1));
  EXPECT_EQ(FWorker->FRxBuffer[1], 0xBB);
  const std::vector<std::string> expected = {"open 9600",
                                             "clear",
                                             "purge",
                                             "write 81000000000000AA",
                                             "read",          // nothing came
                                             "read for 100",  // the pause: quiet
                                             "clear",
                                             "purge",
                                             "write 81000000000000AA",
                                             "read",
                                             "read for 50",  // another reply follows
                                             "read for 100",
                                             "read for 50",
                                             "read for 50",  // drained until quiet
                                             "clear",
                                             "purge",
                                             "write 81000000000000AA",
                                             "read",
                                             "read for 50"};  // quiet: taken
  EXPECT_EQ(FLine.Events(), expected);
}

// The error flag of a reply that another reply follows is not the logger's
// word on this frame either.
TEST_F(TransferTest, ErrorFlagOfAnEarlierReplyIsNotBelieved) {
  FLine.Script({GoodReply(0x21), GoodReply(0x01, 0x42)});
  FLine.ScriptTimed({GoodReply(0x01)});
  EXPECT_EQ(Outcome(true).first, -1);
  EXPECT_EQ(FWorker->FRxBuffer[1], 0x42);
  EXPECT_EQ(Count(FLine.Events(), "write"), 2u);
}

// Once a reply was followed by quiet, the line is in step again: later
// frames are read without any wait of their own, until an attempt fails.
TEST_F(TransferTest, SettledLineCostsNothing) {
  FLine.Script({GoodReply(0x01), GoodReply(0x01), GoodReply(0x01), {}, GoodReply(0x01)});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(FWorker->Transfer(true, 1));
  auto events = FLine.Events();
  EXPECT_EQ(Count(events, "read for 50"), 1u) << "only the worker's first reply is checked";
  // Before the purge, a look at what is waiting behind the reply taken.
  EXPECT_EQ(std::vector<std::string>(events.end() - 5, events.end()),
            (std::vector<std::string>{"clear", "read for 0", "purge", "write 81000000000000AA", "read"}));

  EXPECT_TRUE(FWorker->Transfer(true, 1));
  events = FLine.Events();
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"read", "read for 50"}))
      << "after a failed attempt the reply is checked again";
}

// A line that keeps bringing bytes cannot hold the worker: each drain ends
// after its limit, and the frame ends as unanswered.
TEST_F(TransferTest, LineThatNeverFallsQuietEndsAsNoAnswer) {
  FLine.ScriptTimed(std::vector<TBytes>(1000, TBytes{0x55}));
  EXPECT_EQ(Outcome(true).first, cEX_NO_ANSWER);
  const auto events = FLine.Events();
  EXPECT_EQ(Count(events, "write"), 5u);
  EXPECT_EQ(Count(events, "read for 100"), 4u);
  EXPECT_EQ(Count(events, "read for 50"), static_cast<std::size_t>(4 * cDRAIN_WINDOWS_MAX));
}

// On a settled line a reply is taken at once, but not an error flag: two
// stray bytes before the reply 01 00 00 1F 18 11 0A A6 make a first window
// that passes the CRC with bit 0x20 in its first byte, and the rest of the
// reply follows it. Such a flag is not the logger's word; one after which
// the line stays quiet is.
TEST_F(TransferTest, ErrorFlagOnASettledLineCountsOnlyWhenTheLineStaysQuiet) {
  const TBytes window = {0x2E, 0x6F, 0x01, 0x00, 0x00, 0x1F, 0x18, 0x11};
  ASSERT_EQ(Crc8(window.data(), 7), window[7]);
  FLine.Script({GoodReply(0x01), window, GoodReply(0x01, 0x42), GoodReply(0x21)});
  FLine.ScriptTimed({{}, {0x0A, 0xA6}, {}, {}});
  EXPECT_EQ(Outcome(true).first, -1);
  EXPECT_EQ(Outcome(true).first, -1);
  EXPECT_EQ(FWorker->FRxBuffer[1], 0x42);
  EXPECT_EQ(Count(FLine.Events(), "write"), 3u);

  const auto [code, message] = Outcome(true);
  EXPECT_EQ(code, cEX_NOT_READY);
  const auto events = FLine.Events();
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"read", "read for 50"}));
}

// The reply to a decisive frame is taken only once the line stays quiet
// after it, on a settled line too: a reply sent again just before the
// logger's real answer (a relay does that) is followed by that answer.
TEST_F(TransferTest, DecisiveReplyCountsOnlyWhenTheLineStaysQuiet) {
  const TBytes stale = GoodReply(0x05, 0x00);
  const TBytes answer = GoodReply(0x05, 0x09);
  FLine.Script({GoodReply(0x01), stale, answer});
  FLine.ScriptTimed({{}, answer, {}, {}});
  EXPECT_TRUE(FWorker->Transfer(true, 1));
  EXPECT_TRUE(FWorker->TransferDecisive(5));
  EXPECT_EQ(FWorker->FRxBuffer[1], 0x09);
  EXPECT_EQ(Count(FLine.Events(), "write"), 3u);
  EXPECT_EQ(FLine.Events().back(), "read for 50");
}

// A reply carries nothing that ties it to its frame, and a logger may
// well give every acknowledgement the same bytes: a reply equal to the one
// before costs no frame. Only a decisive reply equal to the one before may
// be that reply sent again in place of this frame's own, lost: the frame
// goes out once more, and its reply counts once the line stays quiet after
// it. Once the logger has given two frames the same reply, an equal reply
// proves nothing, and a decisive one is taken too.
TEST_F(TransferTest, OnlyADecisiveReplyThatRepeatsTheOneBeforeIsConfirmed) {
  const TBytes ack = GoodReply(0x05, 0x00, 0x81);
  FLine.Script({GoodReply(0x01), ack, ack, GoodReply(0x05, 0x07, 0x0B)});
  EXPECT_TRUE(FWorker->Transfer(true, 1));
  EXPECT_TRUE(FWorker->Transfer(true, 5, 1));
  EXPECT_TRUE(FWorker->TransferDecisive(5, 3));
  EXPECT_EQ(FWorker->FRxBuffer[1], 0x07);
  EXPECT_EQ(Count(FLine.Events(), "write"), 4u) << "the decisive frame sent once more";

  // The same acknowledgement to two frames in a row: taken at once.
  FLine.Script({ack, ack, ack});
  EXPECT_TRUE(FWorker->Transfer(true, 5, 1));
  EXPECT_TRUE(FWorker->Transfer(true, 5, 2));
  EXPECT_EQ(Count(FLine.Events(), "write"), 6u);
  EXPECT_TRUE(FWorker->TransferDecisive(5, 3));
  EXPECT_EQ(Count(FLine.Events(), "write"), 7u) << "this logger's replies are alike";
  EXPECT_TRUE(Drain(FhWindow).empty()) << "no attempt failed";
}

// On a line whose byte time the port vouches for, bytes that are all there
// sooner than the frame and a reply take on the line were on their way
// before the logger had the frame (a reply sent twice, one behind its
// frame): the attempt fails. A reply 15 byte times after the write counts.
TEST_F(TransferTest, ReplySoonerThanTheLineAllowsIsNotTaken) {
  constexpr std::chrono::nanoseconds cBYTE{1'041'667};
  FLine.ScriptTiming(cBYTE, {16 * cBYTE, 8 * cBYTE, 16 * cBYTE, 15 * cBYTE});
  FLine.Script({GoodReply(0x01), GoodReply(0x05, 0x01), GoodReply(0x05, 0x02), GoodReply(0x05, 0x03)});
  EXPECT_TRUE(FWorker->Transfer(true, 1));
  EXPECT_TRUE(FWorker->Transfer(true, 5, 1));
  EXPECT_EQ(FWorker->FRxBuffer[1], 0x02);
  EXPECT_TRUE(FWorker->ReplyBeforeInDoubt()) << "the reply taken before may have run one behind";
  EXPECT_TRUE(FWorker->Transfer(true, 5, 2));
  EXPECT_EQ(FWorker->FRxBuffer[1], 0x03);
  EXPECT_FALSE(FWorker->ReplyBeforeInDoubt());
  EXPECT_EQ(Count(FLine.Events(), "write"), 4u);
}

// Bytes waiting behind a reply that was taken, when the next frame is about
// to go out, show that reply followed by more: it is in doubt, which its
// user learns from the next frame.
TEST_F(TransferTest, BytesBehindATakenReplyPutItInDoubt) {
  FLine.Script({GoodReply(0x01), GoodReply(0x05, 0x01), GoodReply(0x05, 0x02)});
  FLine.ScriptWaiting({{}, {0x05, 0x01}});
  EXPECT_TRUE(FWorker->Transfer(true, 1));
  EXPECT_TRUE(FWorker->Transfer(true, 5, 1));
  EXPECT_FALSE(FWorker->ReplyBeforeInDoubt());
  EXPECT_TRUE(FWorker->Transfer(true, 5, 2));
  EXPECT_TRUE(FWorker->ReplyBeforeInDoubt());
  EXPECT_EQ(FWorker->FRxBuffer[1], 0x02) << "this frame's own reply is taken all the same";
}

// After a failed attempt the line is unsettled and a reply counts once the
// line stays quiet after it. For a decisive frame, an earlier reply sent
// again in place of the frame's own, lost, is followed by nothing either:
// it too is confirmed.
TEST_F(TransferTest, ReplyOfTheFrameBeforeOnAnUnsettledLineIsConfirmed) {
  const TBytes before = GoodReply(0x05, 0x00, 0x81);
  FLine.Script({GoodReply(0x01), before, {}, before, GoodReply(0x05, 0x00, 0x82)});
  EXPECT_TRUE(FWorker->Transfer(true, 1));
  EXPECT_TRUE(FWorker->Transfer(true, 5, 1));
  EXPECT_TRUE(FWorker->TransferDecisive(5, 2));
  EXPECT_EQ(FWorker->FRxBuffer[2], 0x82);
  EXPECT_EQ(Count(FLine.Events(), "write"), 5u);
}

TEST_F(TransferTest, ErrorFlagRaisesAtOnce) {
  FLine.Script({GoodReply(0x21), GoodReply(0x01)});
  const auto [code, message] = Outcome(true);
  EXPECT_EQ(code, cEX_NOT_READY);
  EXPECT_EQ(message, "KVO Exception!");
  EXPECT_EQ(Count(FLine.Events(), "write"), 1u);
  EXPECT_EQ(Count(FLine.Events(), "sleep"), 0u);
}

TEST_F(TransferTest, FailingPortCallNamesTheCall) {
  const std::pair<TCall, const char*> cases[] = {
      {TCall::Clear, "ClearCommError"}, {TCall::Purge, "PurgeComm"},  {TCall::Write, "WriteFile"},
      {TCall::Read, "ReadFile"},        {TCall::ReadFor, "ReadFile"},
  };
  for (const auto& [call, name] : cases) {
    SCOPED_TRACE(name);
    TFakeLine line;
    TTestWorker worker(FhWindow, 0, line.Name(), line);
    worker.FhPort = OpenComPort(line.Name(), cLINK_BAUD);
    line.Fail(call);
    try {
      worker.Transfer(true, 1);
      ADD_FAILURE() << "no exception";
    } catch (const EKvo& e) {
      EXPECT_EQ(e.iException, cEX_PORT_ERROR);
      EXPECT_STREQ(e.what(), name);
    }
    EXPECT_EQ(Count(line.Events(), "sleep"), 0u) << "no retry after a failed port call";
  }
}

TEST_F(TransferTest, ClosedPortIsAFailedCall) {
  FWorker->ClosePort();
  EXPECT_EQ(FWorker->FhPort, cINVALID_PORT_HANDLE);
  EXPECT_EQ(Outcome(true).first, cEX_PORT_ERROR);
}

TEST_F(TransferTest, CancelIsCheckedBeforeEveryAttempt) {
  CancelRequested = true;
  EXPECT_EQ(Outcome(false).first, cEX_CANCELLED);
  EXPECT_EQ(Count(FLine.Events(), "clear"), 0u) << "nothing touched the port";

  CancelRequested = false;
  FLine.Script({CorruptReply(1), CorruptReply(1), CorruptReply(1)});
  FLine.OnTimedRead([](int nTimedReads) {
    if (nTimedReads == 2) CancelRequested = true;
  });
  EXPECT_EQ(Outcome(true).first, cEX_CANCELLED);
  EXPECT_EQ(Count(FLine.Events(), "write"), 2u);
}

TEST_F(TransferTest, TransferOnceReportsAFailedAttemptAsFalse) {
  FLine.Script({{}, GoodReply(0x01)});
  FWorker->Transfer(false, 1);  // builds the frame; no read for it
  EXPECT_FALSE(FWorker->TransferOnce(true));
  EXPECT_TRUE(FWorker->TransferOnce(true));
}

TEST_F(TransferTest, ProgressIsPostedOnlyWhenItChanges) {
  struct TStep {
    std::int32_t iDone, iTotal;
    std::optional<std::int32_t> posted;
  };
  const TStep steps[] = {
      {0, 251, std::nullopt}, {250, 251, 98}, {251, 251, 99}, {251, 251, std::nullopt}, {5, 0, 0},
      {-1, 10, std::nullopt}, {1000, 10, 99}, {-5, 10, 0},    {125, 251, 49},           {0x7FFFFFFF, 0x7FFFFFFF, 99},
  };
  FWorker->ResetProgress();
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.iDone) + "/" + std::to_string(s.iTotal));
    FWorker->SetProgress(s.iDone, s.iTotal);
    const auto posted = Drain(FhWindow);
    if (s.posted) {
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].uMsg, cWM_USER);
      EXPECT_EQ(posted[0].wParam, cMSG_PROGRESS);
      EXPECT_EQ(posted[0].lParam, *s.posted);
    } else {
      EXPECT_TRUE(posted.empty());
    }
  }
  FWorker->ResetProgress();
  EXPECT_EQ(FWorker->FnProgres, 0);
  EXPECT_TRUE(Drain(FhWindow).empty());
}

// Whole runs on the worker's own thread.
class ExecuteTest : public ::testing::Test {
 public:
  static constexpr std::int32_t cCMD = 7;

 protected:
  void SetUp() override {
    CancelRequested = false;
    FhWindow = RegisterWindow([this] { FLine.Log("notify"); });
  }
  void TearDown() override {
    UnregisterWindow(FhWindow);
    CancelRequested = false;
  }

  // Starts a worker with command number cCMD and returns every message it
  // posted, once the worker has freed itself.
  std::vector<TWindowMessage> Run(TTestWorker::TBody body, std::string sPort = {}) {
    auto worker = std::make_unique<TTestWorker>(FhWindow, cCMD, sPort.empty() ? FLine.Name() : sPort, FLine,
                                                std::move(body));
    auto gone = worker->Gone();
    TCommThread::Start(std::move(worker));
    EXPECT_EQ(gone.wait_for(cWAIT), std::future_status::ready) << "worker did not end";
    return Drain(FhWindow);
  }

  // The final message, after checking that it is the only final one, comes
  // last and follows the closing of the port.
  TWindowMessage Final(const std::vector<TWindowMessage>& msgs) {
    EXPECT_FALSE(msgs.empty());
    if (msgs.empty()) return {};
    const auto nFinal = std::count_if(msgs.begin(), msgs.end(), [](const TWindowMessage& m) {
      return m.wParam == cMSG_DONE || m.wParam == cMSG_RESULT || m.wParam == cMSG_REPEAT;
    });
    EXPECT_EQ(nFinal, 1);
    const auto events = FLine.Events();
    const auto close = std::find(events.rbegin(), events.rend(), "close");
    const auto lastNotify = std::find(events.rbegin(), events.rend(), "notify");
    EXPECT_NE(lastNotify, events.rend());
    if (FLine.Opens() > 0) {
      EXPECT_NE(close, events.rend()) << "port not closed";
      EXPECT_GT(close - events.rbegin(), lastNotify - events.rbegin()) << "closed after the final notification";
    }
    return msgs.back();
  }

  TFakeLine FLine;
  THandleWindow FhWindow = cNO_WINDOW;
};

TEST_F(ExecuteTest, SuccessfulRun) {
  FLine.Script({GoodReply(0x01)});
  const auto msgs = Run([](TTestWorker& w) {
    w.Transfer(true, 1);
    w.SetProgress(1, 2);
    w.SetProgress(2, 2);
  });
  const auto last = Final(msgs);
  EXPECT_EQ(last.wParam, cMSG_DONE);
  EXPECT_EQ(last.lParam, cCMD);
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].lParam, 49);
  EXPECT_EQ(msgs[1].lParam, 99);
  // Open at 9600 baud, two synchronisation frames each followed by a pause
  // spent draining the line, then the conversation, whose first reply is
  // taken only once the line stayed quiet after it.
  const std::vector<std::string> head = {"open 9600",    "clear",      "purge", "write 0000000000000000",
                                         "read for 100", "clear",      "purge", "write 0000000000000000",
                                         "read for 100", "clear",      "purge", "write 81000000000000AA",
                                         "read",         "read for 50"};
  const auto events = FLine.Events();
  ASSERT_GE(events.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), events.begin()));
}

struct TEnding {
  const char* name;
  std::vector<TBytes> script;
  TTestWorker::TBody body;
  std::uint32_t uKind;
  std::int32_t iPayload;
};

void PrintTo(const TEnding& ending, std::ostream* os) { *os << ending.name; }

class EndingTest : public ExecuteTest, public ::testing::WithParamInterface<TEnding> {};

TEST_P(EndingTest, OneFinalNotificationAfterClosing) {
  FLine.Script(GetParam().script);
  const auto last = Final(Run(GetParam().body));
  EXPECT_EQ(last.wParam, GetParam().uKind);
  EXPECT_EQ(last.lParam, GetParam().iPayload);
}

INSTANTIATE_TEST_SUITE_P(
    Execute, EndingTest,
    ::testing::Values(
        TEnding{"ResultOfTheConversation",
                {},
                [](TTestWorker&) { throw EKvo(cEX_NO_IMAGE); },
                cMSG_RESULT,
                cEX_NO_IMAGE},
        TEnding{"LoggerError",
                {GoodReply(0x21)},
                [](TTestWorker& w) { w.Transfer(true, 1); },
                cMSG_RESULT,
                cEX_NOT_READY},
        TEnding{"NoAnswerRepeats", {}, [](TTestWorker& w) { w.Transfer(true, 2); }, cMSG_REPEAT, ExecuteTest::cCMD},
        TEnding{"StandardException",
                {},
                [](TTestWorker&) { throw std::runtime_error("boom"); },
                cMSG_RESULT,
                cEX_FOREIGN},
        TEnding{"ForeignException", {}, [](TTestWorker&) { throw 42; }, cMSG_RESULT, cEX_FOREIGN}),
    [](const ::testing::TestParamInfo<TEnding>& param) { return std::string(param.param.name); });

TEST_F(ExecuteTest, CancelBeforeStartClosesThePort) {
  CancelRequested = true;
  bool bRan = false;
  const auto last = Final(Run([&](TTestWorker&) { bRan = true; }));
  EXPECT_EQ(last.wParam, cMSG_RESULT);
  EXPECT_EQ(last.lParam, cEX_CANCELLED);
  EXPECT_FALSE(bRan);
  EXPECT_EQ(FLine.Opens(), 1);
  EXPECT_EQ(Count(FLine.Events(), "write"), 0u);
  EXPECT_EQ(Count(FLine.Events(), "close"), 1u);
}

TEST_F(ExecuteTest, PortThatCannotBeOpened) {
  FLine.RefuseOpen();
  const auto last = Final(Run({}));
  EXPECT_EQ(last.wParam, cMSG_RESULT);
  EXPECT_EQ(last.lParam, cEX_PORT_NOT_READY);
  EXPECT_EQ(Count(FLine.Events(), "close"), 0u);

  const auto missing = Final(Run({}, "no-such-port-at-all"));
  EXPECT_EQ(missing.lParam, cEX_PORT_NOT_READY);
}

// A port that failed tells why just before the final notification, kind
// and system code packed in the payload; no other ending carries a reason.
struct TPortEnding {
  const char* name;
  std::function<void(TFakeLine&)> arrange;
  std::string sPort;  // empty: the fake line
  TTestWorker::TBody body;
  std::int32_t iResult;
  std::optional<TPortError> why;
};

void PrintTo(const TPortEnding& ending, std::ostream* os) { *os << ending.name; }

class PortEndingTest : public ExecuteTest, public ::testing::WithParamInterface<TPortEnding> {};

TEST_P(PortEndingTest, ReasonComesJustBeforeTheResult) {
  const TPortEnding& c = GetParam();
  if (c.arrange) c.arrange(FLine);
  const auto msgs = Run(c.body, c.sPort);
  const auto last = Final(msgs);
  EXPECT_EQ(last.wParam, cMSG_RESULT);
  EXPECT_EQ(last.lParam, c.iResult);
  const auto nReasons = std::count_if(msgs.begin(), msgs.end(),
                                      [](const TWindowMessage& m) { return m.wParam == cMSG_PORT_FAILURE; });
  if (!c.why) {
    EXPECT_EQ(nReasons, 0);
    return;
  }
  ASSERT_EQ(nReasons, 1);
  ASSERT_GE(msgs.size(), 2u);
  const TWindowMessage& reason = msgs[msgs.size() - 2];
  EXPECT_EQ(reason.wParam, cMSG_PORT_FAILURE);
  EXPECT_EQ(UnpackPortError(reason.lParam), *c.why);
}

INSTANTIATE_TEST_SUITE_P(Execute, PortEndingTest,
                         ::testing::Values(TPortEnding{"RefusedWithReason",
                                                       [](TFakeLine& l) {
                                                         l.RefuseOpen({TPortFailure::Busy, 16});
                                                       },
                                                       {},
                                                       {},
                                                       cEX_PORT_NOT_READY,
                                                       TPortError{TPortFailure::Busy, 16}},
                                           TPortEnding{"RefusedWithoutReason",
                                                       [](TFakeLine& l) { l.RefuseOpen(); },
                                                       {},
                                                       {},
                                                       cEX_PORT_NOT_READY,
                                                       TPortError{TPortFailure::Other, 0}},
                                           TPortEnding{"SystemPortMissing",
                                                       {},
                                                       "no-such-port-at-all",
                                                       {},
                                                       cEX_PORT_NOT_READY,
                                                       TPortError{TPortFailure::NotFound, ENOENT}},
                                           TPortEnding{"DeviceGoneDuringRead",
                                                       [](TFakeLine& l) {
                                                         l.Fail(TCall::Read, {TPortFailure::Gone, EIO});
                                                       },
                                                       {},
                                                       [](TTestWorker& w) { w.Transfer(true, 1); },
                                                       cEX_PORT_ERROR,
                                                       TPortError{TPortFailure::Gone, EIO}},
                                           TPortEnding{"WriteFailsUnexplained",
                                                       [](TFakeLine& l) { l.Fail(TCall::Write); },
                                                       {},
                                                       {},
                                                       cEX_PORT_ERROR,
                                                       TPortError{TPortFailure::Other, 0}},
                                           TPortEnding{"LoggerErrorHasNone",
                                                       [](TFakeLine& l) { l.Script({GoodReply(0x21)}); },
                                                       {},
                                                       [](TTestWorker& w) { w.Transfer(true, 1); },
                                                       cEX_NOT_READY,
                                                       std::nullopt}),
                         [](const ::testing::TestParamInfo<TPortEnding>& param) {
                           return std::string(param.param.name);
                         });

// Kind and code share the payload: both come back as they went, a code too
// large for its 24 bits comes back as none, an unknown kind as Other.
TEST(PortErrorPayload, PacksKindAndCode) {
  const TPortError cases[] = {
      {TPortFailure::None, 0},        {TPortFailure::NotFound, ENOENT}, {TPortFailure::AccessDenied, 13},
      {TPortFailure::Busy, 0xFFFFFF}, {TPortFailure::NotSerial, 25},    {TPortFailure::Other, 0},
      {TPortFailure::Gone, 1167},
  };
  for (const TPortError& why : cases) {
    SCOPED_TRACE(static_cast<int>(why.failure));
    EXPECT_EQ(UnpackPortError(PackPortError(why)), why);
  }
  EXPECT_EQ(UnpackPortError(PackPortError({TPortFailure::Gone, 0x1000000})), (TPortError{TPortFailure::Gone, 0}));
  EXPECT_EQ(UnpackPortError(PackPortError({TPortFailure::Busy, -1})), (TPortError{TPortFailure::Busy, 0}));
  EXPECT_EQ(UnpackPortError(static_cast<std::int32_t>(0x7F000005)), (TPortError{TPortFailure::Other, 5}));
}

TEST(CommThreadClass, CreatesAndStartsWorkersOfTheChosenClass) {
  CancelRequested = false;
  const auto saved = CommThreadClass;
  CommThreadClass = nullptr;
  EXPECT_FALSE(CreateCommThread(cNO_WINDOW, 0, "x"));

  // The chosen class's RunUpdate is the one that runs.
  struct TChosen : TCommThread {
    using TCommThread::TCommThread;
    void Sleep(std::chrono::milliseconds) override {}
    void RunUpdate() override { throw EKvo(cEX_INFO_ONLY); }
  };
  TFakeLine line;
  const THandleWindow hWindow = RegisterWindow();
  CommThreadClass = &MakeCommThread<TChosen>;
  EXPECT_TRUE(CreateCommThread(hWindow, 0, line.Name()));
  const auto msg = WaitWindowMessage(hWindow, cWAIT);
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(msg->wParam, cMSG_RESULT);
  EXPECT_EQ(msg->lParam, cEX_INFO_ONLY);
  UnregisterWindow(hWindow);
  CommThreadClass = saved;
}

// The program may end while a worker still talks to a silent logger; that
// must be a clean exit, sanitizers included.
TEST(CommThreadDeathTest, ProgramEndsWhileAWorkerRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct TEndless : TCommThread {
          using TCommThread::TCommThread;
          void RunUpdate() override {
            for (;;) try {
                Transfer(true, 1);
              } catch (const EKvo&) {
              }
          }
        };
        static TFakeLine line;
        const THandleWindow hWindow = RegisterWindow();
        CommThreadClass = &MakeCommThread<TEndless>;
        CreateCommThread(hWindow, 0, line.Name());
        std::this_thread::sleep_for(300ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vortel::test
