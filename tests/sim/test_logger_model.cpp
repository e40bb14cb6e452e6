// The simulated logger on its own: frames in, replies out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim_host.h"
#include "sim/uLoggerSim.h"

namespace vortel::sim::test {
namespace {

// Command byte and second byte of the frames that reach the controller; 20 is the 0x14 in the
// example frames below.
constexpr TSdAccess cACCESS_5{5, 20};
constexpr TSdAccess cACCESS_2{2, 200};
// A record image is four bytes of count, address and type followed by 64 data bytes, 68 in all.
// That just fills the 17 buffer words of four bytes each.
constexpr std::size_t cDATA_IMAGE = cIMAGE_HEADER + cFLASH_RECORD;

// A model and a host talking to it directly.
struct TBench {
  // Faults come first because most benches set only those, while the model takes the identity
  // first. A class without an access of its own gets a host that uses cACCESS_5, so the bench can
  // still be built.
  explicit TBench(TFaults faults = {}, TDeviceIdentity identity = {})
      : model(identity, std::move(faults)),
        host(SdAccessOf(identity.loggerClass).value_or(cACCESS_5),
             [this](const TFrame& frame) { return model.HandleFrame(frame).bytes; }) {}

  TReply Raw(const TFrame& frame) { return model.HandleFrame(frame); }
  // Uses cACCESS_5 whatever the bench's class is, so it suits only benches whose logger takes that
  // access.
  TReply RawSd(std::uint8_t sub, std::uint8_t p6 = 0) { return Raw(SdFrame(cACCESS_5, sub, 0, 0, 0, p6)); }
  // Entry sequence and begin: data records are taken from here on.
  void Begin() {
    host.Enter();
    // ASSERT leaves only this helper when it fails; the calling test records the failure but runs
    // on.
    ASSERT_EQ(host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
  }

  // The host's callback holds the address of this bench, so a copied or moved bench would have a
  // host that still talks to the first one's model.
  TLoggerModel model;
  THost host;
};

TEST(LoggerModelTest, AnswersTheExampleFramesOfAClass26113Logger) {
  TBench bench;
  // The first byte is the command with 0x80 set, here 1, and the last is the CRC over the seven
  // before it. The literal checks the Frame helper as well as the model.
  const TFrame loggerIdentity{0x81, 0, 0, 0, 0, 0, 0, 0xAA};
  EXPECT_EQ(Frame(cCMD_LOGGER_IDENTITY), loggerIdentity);
  // Class 26113 = 0x6601, version 1.05; the CRCs were worked out apart.
  EXPECT_EQ(bench.Raw(loggerIdentity).bytes, (TBytes{0x01, 0x00, 0x66, 0x01, 0x01, 0x05, 0x00, 0x6B}));

  const TFrame accessCheck{0x85, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD9};
  EXPECT_EQ(SdFrame(cACCESS_5, cSD_ACCESS_CHECK), accessCheck);
  EXPECT_EQ(bench.Raw(accessCheck).bytes, (TBytes{0x05, 0, 0, 0, 0, 0, 0, 0xC9}));

  bench.host.Enter();
  // The identity request: two buffer words (whose replies carry the unread
  // controller-to-host words, zero, inverted) and the send record.
  const std::vector<std::pair<TFrame, TBytes>> request = {
      {{0x85, 0x14, 0x80, 0x01, 0x00, 0x00, 0x05, 0xA2}, ReplyOf({0x05, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF})},
      {{0x85, 0x14, 0x81, 0x20, 0x00, 0x00, 0x00, 0xAF}, ReplyOf({0x05, 0x00, 0x81, 0xFF, 0xFF, 0xFF, 0xFF})},
      {{0x85, 0x14, 0x0B, 0x00, 0x00, 0x00, 0x05, 0x96}, ReplyOf({0x05, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00})},
  };
  // Together the two words spell the image 1, 0, 0, 5, 0x20: one data byte, address 0, type 5,
  // request 0x20. The third frame then sends it with its length, 5. Order matters, since sending
  // takes what the words hold at that moment.
  for (const auto& [frame, reply] : request) {
    EXPECT_EQ(bench.Raw(frame).bytes, reply) << Hex(frame);
  }
  // Ten is the four header bytes plus the six data bytes of the identity.
  EXPECT_EQ(bench.host.FetchRecord(10), cSTATUS_DONE);
  // Twelve bytes are read because words come whole; the last two are padding. After the header 6,
  // 0, 0, 5 follow platform 3, print 3 and version 1.3, each high byte first.
  EXPECT_EQ(bench.host.ReadImage(12), (TBytes{6, 0, 0, 5, 0, 3, 0, 3, 1, 3, 0, 0}));
}

TEST(LoggerModelTest, ReachesTheControllerOnlyWithTheAccessOfItsClass) {
  struct TCase {
    std::uint16_t loggerClass;
    std::optional<TSdAccess> access;
  };
  const TCase cases[] = {
      {26113, cACCESS_5},    {26118, cACCESS_5},    {26119, cACCESS_5}, {26117, cACCESS_2},
      {26122, std::nullopt}, {26114, std::nullopt}, {0, std::nullopt},
  };
  // The last three pairs mix one right half with a wrong one, or take an unknown command, so a
  // check on only the command or only the second byte would be noticed.
  const TSdAccess tried[] = {cACCESS_5, cACCESS_2, {5, 200}, {2, 20}, {6, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loggerClass);
    EXPECT_EQ(SdAccessOf(c.loggerClass), c.access);
    TLoggerModel model{{.loggerClass = c.loggerClass}};
    const TBytes identity = model.HandleFrame(Frame(cCMD_LOGGER_IDENTITY)).bytes;
    ASSERT_TRUE(CrcRight(identity));
    // The class stands high byte first: 0x66, 0x01 is 26113.
    EXPECT_EQ(MakeWord(identity[2], identity[3]), c.loggerClass);
    for (const auto& access : tried) {
      SCOPED_TRACE(Hex(SdFrame(access, cSD_ACCESS_CHECK)));
      const TBytes reply = model.HandleFrame(SdFrame(access, cSD_ACCESS_CHECK)).bytes;
      ASSERT_TRUE(CrcRight(reply));
      // An empty optional equals none of the pairs, so a class without access expects the flag on
      // all five. A refused command 5 comes back as 0x25, a refused command 2 as 0x22, both with a
      // right CRC.
      const auto flags = static_cast<std::uint8_t>(access.command | (access == c.access ? 0 : cREPLY_ERROR_FLAG));
      EXPECT_EQ(reply[0], flags);
    }
  }
}

TEST(LoggerModelTest, UpdatesAndRestartsThroughEitherAccess) {
  for (const std::uint16_t loggerClass : std::array<std::uint16_t, 2>{26113, 26117}) {
    SCOPED_TRACE(loggerClass);
    TBench bench{{}, {.loggerClass = loggerClass, .platform = 11, .print = 17, .sdVersion = 0x0208}};
    auto& host = bench.host;
    // The top three bits of the first byte carry the flags, among them the error flag 0x20; an
    // accepted access shows none of them.
    EXPECT_EQ(host.Sd(cSD_ACCESS_CHECK)[0] & 0xE0, 0);
    host.Enter();
    EXPECT_EQ(host.Identity(), (TBytes{6, 0, 0, 5, 0, 11, 0, 17, 2, 8, 0, 0}));
    EXPECT_EQ(host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
    // The higher address goes first to show that lines need not arrive in address order.
    EXPECT_TRUE(host.ProgramLine(0x0040, Pattern(1)));
    EXPECT_TRUE(host.ProgramLine(0x0000, Pattern(2)));
    EXPECT_EQ(host.Request(cREQUEST_FINISH), cSTATUS_DONE);
    // The finish only permits a restart; the control frames sent by Restart bring it about.
    EXPECT_FALSE(bench.model.Restarted());
    host.Restart();
    EXPECT_TRUE(bench.model.Restarted());
    EXPECT_EQ(bench.model.Stage(), TStage::Application);
    EXPECT_EQ(bench.model.Flash(), (TFlash{{0x0000, Pattern(2)}, {0x0040, Pattern(1)}}));
    // The list of received frames includes sync frames while the counter leaves them out, so the
    // two agree only because this host sent none.
    EXPECT_EQ(bench.model.FramesReceived(), bench.model.ReceivedFrames().size());
  }
}

TEST(LoggerModelTest, EveryFrameMayComeTwice) {
  // A host repeats a frame whose reply it lost; the second must find the
  // logger as the first left it.
  TLoggerModel model;
  // The model sees each frame twice in a row and the host gets the second reply. A step that moved
  // on at the repeat, such as a fetch that used up its answer, would show as two different
  // replies.
  THost host{cACCESS_5, [&model](const TFrame& frame) {
               const TBytes first = model.HandleFrame(frame).bytes;
               const TBytes second = model.HandleFrame(frame).bytes;
               EXPECT_EQ(first, second) << Hex(frame);
               return second;
             }};
  host.Enter();
  EXPECT_EQ(host.Identity(), (TBytes{6, 0, 0, 5, 0, 3, 0, 3, 1, 3, 0, 0}));
  EXPECT_EQ(host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
  EXPECT_TRUE(host.ProgramLine(0x1000, Pattern(3)));
  EXPECT_EQ(host.Request(cREQUEST_FINISH), cSTATUS_DONE);
  host.Restart();
  // Each control frame of the restart was delivered twice, yet it counts as one restart.
  EXPECT_EQ(model.Restarts(), 1u);
  EXPECT_EQ(model.Flash(), (TFlash{{0x1000, Pattern(3)}}));
}

TEST(LoggerModelTest, IgnoresWhatIsNoCommandAndCountsWhatCame) {
  TBench bench;
  TFrame badCrc = Frame(cCMD_LOGGER_IDENTITY);
  // One flipped bit is enough to make the CRC wrong while the command stays valid.
  badCrc[7] ^= 0x01;
  TFrame noFlag{0x01, 0, 0, 0, 0, 0, 0, 0};
  // With a right CRC, the missing 0x80 in the first byte is the only reason left to ignore this
  // frame.
  noFlag[7] = Crc8(noFlag.data(), 7);
  const TFrame sync{};
  for (const auto& frame : {badCrc, noFlag, sync}) {
    EXPECT_TRUE(bench.Raw(frame).bytes.empty()) << Hex(frame);
  }
  // A frame that gets no answer is still counted. Eight zero bytes go to the sync counter instead,
  // and the list below keeps the three in the order they came.
  EXPECT_EQ(bench.model.FramesReceived(), 2u);
  EXPECT_EQ(bench.model.SyncFramesReceived(), 1u);
  EXPECT_EQ(bench.model.ReceivedFrames(), (std::vector<TFrame>{badCrc, noFlag, sync}));
}

TEST(LoggerModelTest, SetsTheErrorFlagForFramesItCannotCarryOut) {
  struct TCase {
    const char* pWhy;
    bool bEntered;
    TFrame frame;
  };
  // The frames marked true are wrong even for a listening boot loader, while those marked false
  // are well formed and only come too early. Buffer words run from 0 to 16, so 17 is the first one
  // past the end.
  const TCase cases[] = {
      {"logger identity with a parameter", true, Frame(cCMD_LOGGER_IDENTITY, 0, 0, 0, 0, 0, 1)},
      {"unknown command", true, Frame(7, 20)},
      {"unknown sub-command 4", true, SdFrame(cACCESS_5, 4)},
      {"unknown sub-command 12", true, SdFrame(cACCESS_5, 12)},
      {"buffer word 17", true, SdFrame(cACCESS_5, cSD_BUFFER_WORD + cBUFFER_WORDS)},
      {"buffer word before the entry", false, SdFrame(cACCESS_5, cSD_BUFFER_WORD)},
      {"send record before the entry", false, SdFrame(cACCESS_5, cSD_SEND_RECORD, 0, 0, 0, 5)},
      {"fetch record before the entry", false, SdFrame(cACCESS_5, cSD_FETCH_RECORD, 0, 0, 0, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pWhy);
    // A new bench for each case keeps the entry of one from helping the next.
    TBench bench;
    if (c.bEntered) {
      bench.host.Enter();
    }
    const TBytes reply = bench.Raw(c.frame).bytes;
    ASSERT_TRUE(CrcRight(reply));
    // A refusal is still a proper reply: the command comes back without its 0x80, with the error
    // flag added and a right CRC. This differs from the silence that a damaged frame meets.
    EXPECT_EQ(reply[0], (c.frame[0] & cREPLY_COMMAND_MASK) | cREPLY_ERROR_FLAG);
  }
}

TEST(LoggerModelTest, BootLoaderListensOnlyAfterControlsOneThreeTwo) {
  struct TCase {
    std::vector<std::uint8_t> controls;
    bool bListening;
  };
  // Repeats do no harm, and controls before the first 1 are passed over, so 2, 3, 1, 3, 2 still
  // enters. A 2 straight after a 1 ends the attempt, which is why 1, 2, 3, 2 fails: its 3 has no 1
  // before it any more. A further 1 after the entry leaves the boot loader.
  const TCase cases[] = {
      {{1, 3, 2}, true},        {{1, 1, 3, 3, 2, 2}, true},
      {{2, 3, 1, 3, 2}, true},  {{3, 2}, false},
      {{1, 2}, false},          {{1, 3}, false},
      {{1, 2, 3, 2}, false},    {{1, 3, 2, 1}, false},
      {{1, 3, 2, 1, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.controls));
    TBench bench;
    for (const std::uint8_t control : c.controls) {
      // The control numbers are used directly as sub-commands, so the table can be read as the
      // frames on the line.
      bench.host.Sd(control);
    }
    // A buffer word serves as the probe because it is answered without the error flag only while
    // the boot loader listens.
    const TReply reply = bench.RawSd(cSD_BUFFER_WORD);
    ASSERT_TRUE(CrcRight(reply.bytes));
    EXPECT_EQ((reply.bytes[0] & cREPLY_ERROR_FLAG) == 0, c.bListening);
  }
}

TEST(LoggerModelTest, RefusesRecordsOutOfOrderWithAStatus) {
  struct TCase {
    const char* pWhy;
    // Runs the preparation and returns the status of its last exchange, the one under test.
    std::function<std::uint8_t(THost&)> step;
    std::uint8_t status;
  };
  const TCase cases[] = {
      {"data before begin", [](THost& h) { return h.SendData(0, Pattern(0)); }, cSTATUS_OUT_OF_ORDER},
      {"finish before begin", [](THost& h) { return h.Request(cREQUEST_FINISH); }, cSTATUS_OUT_OF_ORDER},
      {"data after finish",
       [](THost& h) {
         EXPECT_EQ(h.Request(cREQUEST_BEGIN), cSTATUS_DONE);
         EXPECT_EQ(h.Request(cREQUEST_FINISH), cSTATUS_DONE);
         return h.SendData(0, Pattern(0));
       },
       cSTATUS_OUT_OF_ORDER},
      {"fetch with nothing asked", [](THost& h) { return h.FetchRecord(10); }, cSTATUS_NOTHING_TO_FETCH},
      {"fetch after begin",
       [](THost& h) {
         EXPECT_EQ(h.Request(cREQUEST_IDENTITY), cSTATUS_DONE);
         // The begin discards the identity answer that was still waiting, so the fetch finds
         // nothing.
         EXPECT_EQ(h.Request(cREQUEST_BEGIN), cSTATUS_DONE);
         return h.FetchRecord(10);
       },
       cSTATUS_NOTHING_TO_FETCH},
      {"fetch of the identity with a record's length",
       [](THost& h) {
         EXPECT_EQ(h.Request(cREQUEST_IDENTITY), cSTATUS_DONE);
         // The waiting identity is 10 bytes and the fetch asks for 68; the length has to match the
         // answer and may not merely be large enough.
         return h.FetchRecord(cDATA_IMAGE);
       },
       cSTATUS_BAD_LENGTH},
      {"request sent with length 6",
       [](THost& h) {
         h.WriteImage(RequestImage(cREQUEST_IDENTITY));
         // The request image has five bytes, four of header and one of data, so six contradicts
         // its own count byte.
         return h.SendRecord(6);
       },
       cSTATUS_BAD_LENGTH},
      {"length beyond the buffer",
       [](THost& h) {
         // The count 65 agrees with the length 69, so only the size of the buffer is left as a
         // reason to refuse.
         h.WriteImage(TBytes{65, 0, 0, 0});
         return h.SendRecord(cDATA_IMAGE + 1);
       },
       cSTATUS_BAD_LENGTH},
      {"unknown request", [](THost& h) { return h.Request(0x33); }, cSTATUS_UNKNOWN},
      {"request at address 1",
       [](THost& h) {
         // Count and length are right here; the address 1 alone makes the request unknown.
         h.WriteImage(TBytes{1, 0, 1, cRECORD_REQUEST, cREQUEST_IDENTITY});
         return h.SendRecord(5);
       },
       cSTATUS_UNKNOWN},
      {"data record of 32 bytes",
       [](THost& h) {
         EXPECT_EQ(h.Request(cREQUEST_BEGIN), cSTATUS_DONE);
         h.WriteImage(TBytes(36, 0));
         // Overwrites word 0 of the zeroed image with count 32, address 0 and the data type. As 4
         // + 32 is the 36 sent, the length is consistent and the status is cSTATUS_UNKNOWN, not
         // cSTATUS_BAD_LENGTH.
         h.Sd(cSD_BUFFER_WORD, 32, 0, 0, cRECORD_DATA);
         return h.SendRecord(36);
       },
       cSTATUS_UNKNOWN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pWhy);
    TBench bench;
    // Without the entry the record frames would come back with the error flag and no status would
    // be reached.
    bench.host.Enter();
    EXPECT_EQ(c.step(bench.host), c.status);
    // Whatever the reason for the refusal, nothing may have been programmed on the way.
    EXPECT_TRUE(bench.model.Flash().empty());
  }
}

TEST(LoggerModelTest, AnswerComesIntoTheBufferOnlyWithAFetch) {
  TBench bench;
  bench.Begin();
  auto& host = bench.host;
  EXPECT_TRUE(host.ProgramLine(0x0000, Pattern(1)));
  // A host that skips the fetch reads the previous line again.
  EXPECT_EQ(host.SendData(0x0040, Pattern(2)), cSTATUS_DONE);
  // The words a host reads are not the ones it writes: sending the second line filled the outgoing
  // words, but the incoming ones keep the first line until a fetch replaces them.
  EXPECT_EQ(host.ReadImage(cDATA_IMAGE), DataImage(0x0000, Pattern(1)));
  EXPECT_EQ(host.FetchRecord(cDATA_IMAGE), cSTATUS_DONE);
  EXPECT_EQ(host.ReadImage(cDATA_IMAGE), DataImage(0x0040, Pattern(2)));
}

TEST(LoggerModelTest, RestartsOnlyWithControlOneThenTwoAfterAFinish) {
  struct TCase {
    const char* pWhy;
    bool bFinish;
    std::vector<std::uint8_t> controls;
    std::uint32_t nRestarts;
    TStage stage;
  };
  // The same 1, 2 that restarts a finished logger merely leaves the boot loader when no finish
  // came before. A 3 between them turns the restart into a new entry. Control 2 without a 1
  // changes nothing, and a 1 by itself waits in TStage::Restarting.
  const TCase cases[] = {
      {"after the finish", true, {1, 2}, 1, TStage::Application},
      {"repeated frames", true, {1, 1, 2, 2}, 1, TStage::Application},
      {"without a finish", false, {1, 2}, 0, TStage::Application},
      {"entry again after the finish", true, {1, 3, 2}, 0, TStage::BootLoader},
      {"control 2 alone", true, {2}, 0, TStage::Finished},
      {"control 1 alone", true, {1}, 0, TStage::Restarting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pWhy);
    TBench bench;
    // Entry and begin use control frames too, but they add no restart, so the counter below starts
    // from zero.
    bench.Begin();
    EXPECT_TRUE(bench.host.ProgramLine(0x0000, Pattern(1)));
    if (c.bFinish) {
      EXPECT_EQ(bench.host.Request(cREQUEST_FINISH), cSTATUS_DONE);
    }
    for (const std::uint8_t control : c.controls) {
      bench.host.Sd(control);
    }
    EXPECT_EQ(bench.model.Restarts(), c.nRestarts);
    EXPECT_EQ(bench.model.Stage(), c.stage);
  }
}

// --- Faults ------------------------------------------------------------------

// The start of an update, twelve frames: what the reply faults are tried on.
std::vector<TFrame> OpeningFrames() {
  // Only the third and sixth parameter vary in these frames: the first and last byte of a buffer
  // word, or the length of a record.
  const auto sd = [](std::uint8_t sub, std::uint8_t p3 = 0, std::uint8_t p6 = 0) {
    return SdFrame(cACCESS_5, sub, p3, 0, 0, p6);
  };
  // Positions count from 1 and the fault cases rely on them: 3 to 5 are the entry, 6 and 7 write
  // the identity request, 8 sends it, 9 fetches the answer and 10 to 12 read it. Inserting a frame
  // would shift the cases that name one.
  return {Frame(cCMD_LOGGER_IDENTITY),
          sd(cSD_ACCESS_CHECK),
          sd(cSD_CONTROL_1),
          sd(cSD_CONTROL_3),
          sd(cSD_CONTROL_2),
          sd(cSD_BUFFER_WORD, 1, 5),
          sd(cSD_BUFFER_WORD + 1, cREQUEST_IDENTITY),
          sd(cSD_SEND_RECORD, 0, 5),
          sd(cSD_FETCH_RECORD, 0, 10),
          sd(cSD_BUFFER_WORD),
          sd(cSD_BUFFER_WORD + 1),
          sd(cSD_BUFFER_WORD + 2)};
}

TEST(LoggerModelFaultTest, ReplyFaultsSpoilOnlyTheReply) {
  // The replies of a model without faults are the yardstick; each case describes only how its
  // fault changes them.
  std::vector<TBytes> clean;
  {
    TLoggerModel model;
    for (const auto& frame : OpeningFrames()) {
      clean.push_back(model.HandleFrame(frame).bytes);
    }
  }
  struct TCase {
    const char* pWhy;
    TFaults faults;
    // The reply to frame n (from 1), given the clean one.
    std::function<TReply(std::uint32_t n, TBytes reply)> expected;
  };
  // A reply changed on purpose needs a new CRC, or it would look damaged and its flag would not
  // count.
  const auto withCrc = [](TBytes reply) {
    reply[7] = Crc8(reply.data(), 7);
    return reply;
  };
  // Zero is a real setting for silentAfterFrame and means no reply at all, from the first frame
  // on. The others name a frame, or for dropEvery a step: 3 loses replies 3, 6, 9 and 12.
  const TCase cases[] = {
      {"silent after 4",
       {.silentAfterFrame = 4},
       [](std::uint32_t n, TBytes r) { return n <= 4 ? TReply{r} : TReply{}; }},
      {"silent from the start", {.silentAfterFrame = 0}, [](std::uint32_t, TBytes) { return TReply{}; }},
      {"drop every 3rd",
       {.dropEvery = 3},
       [](std::uint32_t n, TBytes r) { return n % 3 != 0 ? TReply{r} : TReply{}; }},
      {"corrupt CRC at 2",
       {.corruptCrcAt = 2},
       [](std::uint32_t n, TBytes r) {
         if (n == 2) {
           r[7] = static_cast<std::uint8_t>(~r[7]);
         }
         return TReply{r};
       }},
      {"short reply at 11",
       {.shortReplyAt = 11},
       [](std::uint32_t n, TBytes r) {
         if (n == 11) {
           r.resize(cSHORT_REPLY);
         }
         return TReply{r};
       }},
      {"error flag at 5",
       {.errorFlagAt = 5},
       [&withCrc](std::uint32_t n, TBytes r) {
         if (n == 5) {
           r[0] |= cREPLY_ERROR_FLAG;
           r = withCrc(r);
         }
         return TReply{r};
       }},
      {"late reply at 8",
       {.lateReplyAt = 8},
       [](std::uint32_t n, TBytes r) {
         // A late reply keeps its bytes; only the mark and the delay differ, and with no delay
         // given cLATE_DELAY applies.
         return TReply{r, n == 8, n == 8 ? cLATE_DELAY : std::chrono::milliseconds{0}};
       }},
      {"late reply at 3, 400 ms",
       {.lateReplyAt = 3, .lateDelay = std::chrono::milliseconds{400}},
       [](std::uint32_t n, TBytes r) {
         return TReply{r, n == 3, std::chrono::milliseconds{n == 3 ? 400 : 0}};
       }},
      {"freeze after 6",
       {.freezeAt = 6, .freezeFor = std::chrono::milliseconds{1500}},
       [](std::uint32_t n, TBytes r) {
         return TReply{r, false, std::chrono::milliseconds{0}, std::chrono::milliseconds{n == 6 ? 1500 : 0}};
       }},
      {"freeze after a lost reply",
       {.dropEvery = 4, .freezeAt = 4},
       [](std::uint32_t n, TBytes r) {
         if (n % 4 != 0) return TReply{r};
         // Replies 4, 8 and 12 are lost, but the freeze belongs to frame 4 alone. It must be
         // reported even though there are no bytes to go with it.
         return TReply{{},
                       false,
                       std::chrono::milliseconds{0},
                       n == 4 ? cFREEZE_DURATION : std::chrono::milliseconds{0}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pWhy);
    TLoggerModel model{{}, c.faults};
    std::uint32_t n = 0;
    for (const auto& frame : OpeningFrames()) {
      // Comparing with the clean replies also shows that a frame whose reply was lost is still
      // carried out. With every third reply dropped, frame 3 is control 1; had it been skipped,
      // the entry would fail and the later buffer words would come back flagged.
      const TReply expected = c.expected(n + 1, clean[n]);
      const TReply reply = model.HandleFrame(frame);
      EXPECT_EQ(reply.bytes, expected.bytes) << "frame " << n + 1;
      EXPECT_EQ(reply.bLate, expected.bLate) << "frame " << n + 1;
      EXPECT_EQ(reply.delay, expected.delay) << "frame " << n + 1;
      EXPECT_EQ(reply.freeze, expected.freeze) << "frame " << n + 1;
      ++n;
    }
  }
}

TEST(LoggerModelFaultTest, SilentFramesAreNotCarriedOut) {
  // Frames 1 and 2 are controls 1 and 3; control 2 is the first to meet the silence. Had it been
  // carried out, the stage would be TStage::BootLoader.
  TBench bench{{.silentAfterFrame = 2}};
  for (const std::uint8_t control : {cSD_CONTROL_1, cSD_CONTROL_3, cSD_CONTROL_2}) {
    bench.RawSd(control);
  }
  EXPECT_EQ(bench.model.Stage(), TStage::Prepared);
  // The unanswered frame counts as received all the same.
  EXPECT_EQ(bench.model.FramesReceived(), 3u);
}

TEST(LoggerModelFaultTest, AccessFlagsShowInEveryAccessCheck) {
  for (const std::uint8_t flags : std::array<std::uint8_t, 3>{0x40, 0x80, 0xE0}) {
    TBench bench{{.accessFlags = flags}};
    // Asking twice shows that the flags do not wear off after the first check.
    for (int i = 0; i < 2; ++i) {
      // The flags are added to command 5, giving 0x45, 0x85 and 0xE5, and the CRC is right for the
      // changed byte.
      EXPECT_EQ(bench.RawSd(cSD_ACCESS_CHECK).bytes, ReplyOf({static_cast<std::uint8_t>(5 | flags)}));
    }
    // Only the access check: other frames go on as usual.
    bench.host.Enter();
    EXPECT_EQ(bench.host.Identity()[0], cIDENTITY_COUNT);
  }
}

TEST(LoggerModelFaultTest, IdentityFaults) {
  {
    TBench bench{{.identityStatus = 0x17}};
    bench.host.Enter();
    EXPECT_EQ(bench.host.Request(cREQUEST_IDENTITY), 0x17);
    // The status has no limit on its uses, so a host that tries again gets the same refusal.
    EXPECT_EQ(bench.host.Request(cREQUEST_IDENTITY), 0x17);
    // A refused request leaves no answer behind to be fetched.
    EXPECT_EQ(bench.host.FetchRecord(10), cSTATUS_NOTHING_TO_FETCH);
  }
  {
    // The request succeeds and only the fetch fails. The fetchNotDone set beside it does not show
    // here, since it holds up read-backs of data and not the identity.
    TBench bench{{.identityFetchStatus = 0x09, .fetchNotDone = 1}};
    bench.host.Enter();
    EXPECT_EQ(bench.host.Request(cREQUEST_IDENTITY), cSTATUS_DONE);
    EXPECT_EQ(bench.host.FetchRecord(10), 0x09);
    EXPECT_EQ(bench.host.FetchRecord(10), 0x09);
    EXPECT_EQ(bench.host.ReadImage(12), TBytes(12, 0)) << "nothing came into the buffer";
  }
  {
    TBench bench{{.malformedIdentity = true}};
    bench.host.Enter();
    // Only the type byte is wrong, 0 where 5 belongs; the count and the identity data after it are
    // as usual.
    EXPECT_EQ(bench.host.Identity(), (TBytes{6, 0, 0, 0, 0, 3, 0, 3, 1, 3, 0, 0}));
  }
  {
    // Codes no table knows travel as they are.
    TBench bench{{}, {.platform = 0x4321, .print = 0xFFFF}};
    bench.host.Enter();
    EXPECT_EQ(bench.host.Identity(), (TBytes{6, 0, 0, 5, 0x43, 0x21, 0xFF, 0xFF, 1, 3, 0, 0}));
  }
}

TEST(LoggerModelFaultTest, BeginAndFinishRefusals) {
  {
    TBench bench{{.beginStatus = 0x42}};
    bench.host.Enter();
    EXPECT_EQ(bench.host.Request(cREQUEST_BEGIN), 0x42);
    // A refused begin leaves the logger as it was before, so data still comes out of order.
    EXPECT_EQ(bench.host.SendData(0, Pattern(0)), cSTATUS_OUT_OF_ORDER);
  }
  struct TCase {
    std::uint32_t nRefusals;
    std::vector<std::uint8_t> statuses;
  };
  // A count of 2 refuses twice and then gives way, and a finish repeated after the successful one
  // is done again. With a count of 0 the status is set but not used.
  const TCase cases[] = {
      {cEVERY_TIME, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
      {2, {0x11, 0x11, 0, 0}},
      {0, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nRefusals);
    TBench bench{{.finishStatus = 0x11, .finishRefusals = c.nRefusals}};
    bench.Begin();
    std::vector<std::uint8_t> statuses;
    // Asks as often as the case lists statuses, so a longer list tests further repeats.
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      statuses.push_back(bench.host.Request(cREQUEST_FINISH));
    }
    EXPECT_EQ(statuses, c.statuses);
  }
}

TEST(LoggerModelFaultTest, SendRefusedAtOneAddress) {
  struct TCase {
    std::uint32_t nTimes;
    std::uint8_t status;
    std::vector<std::uint8_t> statuses;  // sending the record at 0x40 again and again
  };
  // The first case refuses without end and never gets the line into the flash. The second refuses
  // once, and the very next send of the same record is taken.
  const TCase cases[] = {
      {cEVERY_TIME, 0x21, {0x21, 0x21, 0x21, 0x21, 0x21}},
      {1, cSTATUS_REFUSED, {cSTATUS_REFUSED, 0}},
  };
  for (const auto& c : cases) {
    TBench bench{{.refuseSendAt = 0x40, .refuseSendStatus = c.status, .refuseSendTimes = c.nTimes}};
    bench.Begin();
    EXPECT_TRUE(bench.host.ProgramLine(0x0000, Pattern(1)));
    std::vector<std::uint8_t> statuses;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      statuses.push_back(bench.host.SendData(0x0040, Pattern(2)));
    }
    EXPECT_EQ(statuses, c.statuses);
    // The record is in the flash exactly when its last send was accepted, so a refusal must not
    // program anything.
    EXPECT_EQ(bench.model.Flash().contains(0x0040), c.statuses.back() == cSTATUS_DONE);
    // Neither the fault nor an unresolved refusal stands in the way of another address.
    EXPECT_TRUE(bench.host.ProgramLine(0x0080, Pattern(3)));
  }
}

TEST(LoggerModelFaultTest, FetchNotDoneCountsOnlyReadBacks) {
  TBench bench{{.fetchNotDone = 3}};
  bench.host.Enter();
  EXPECT_EQ(bench.host.Identity()[3], cRECORD_REQUEST) << "the identity fetch is not held up";
  ASSERT_EQ(bench.host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
  EXPECT_EQ(bench.host.SendData(0x0000, Pattern(1)), cSTATUS_DONE);
  std::vector<std::uint8_t> statuses;
  // One more than the three held up, so the last fetch shows that the answer waited through the
  // busy ones and was not lost.
  for (int i = 0; i < 4; ++i) {
    statuses.push_back(bench.host.FetchRecord(cDATA_IMAGE));
  }
  EXPECT_EQ(statuses, (std::vector<std::uint8_t>{cSTATUS_BUSY, cSTATUS_BUSY, cSTATUS_BUSY, 0}));
  EXPECT_EQ(bench.host.ReadImage(cDATA_IMAGE), DataImage(0x0000, Pattern(1)));
  // The three are counted over the whole run and not for each line, so this line is read back
  // without a wait.
  EXPECT_TRUE(bench.host.ProgramLine(0x0040, Pattern(2)));
}

TEST(LoggerModelFaultTest, ReadBackDiffersOnceAndTheFlashWithIt) {
  TBench bench{{.readBackDiffersAt = 0x0040}};
  bench.Begin();
  auto& host = bench.host;
  // A line at another address neither shows the fault nor uses it up.
  EXPECT_TRUE(host.ProgramLine(0x0000, Pattern(1)));

  EXPECT_EQ(host.SendData(0x0040, Pattern(2)), cSTATUS_DONE);
  EXPECT_EQ(host.FetchRecord(cDATA_IMAGE), cSTATUS_DONE);
  const TBytes readBack = host.ReadImage(cDATA_IMAGE);
  const TBytes sent = DataImage(0x0040, Pattern(2));
  // ASSERT, because the comparison of the first four bytes below needs both images to be that
  // long.
  ASSERT_EQ(readBack.size(), sent.size());
  EXPECT_NE(readBack, sent);
  EXPECT_EQ(TBytes(readBack.begin(), readBack.begin() + 4), TBytes(sent.begin(), sent.begin() + 4))
      << "count, address and type come back right";
  // The flash is wrong too, so the difference is a real one and fetching again would not remove
  // it; the line must be sent again.
  EXPECT_NE(bench.model.Flash().at(0x0040), Pattern(2));

  // Sending the line's own record again puts it right.
  EXPECT_TRUE(host.ProgramLine(0x0040, Pattern(2)));
  EXPECT_EQ(bench.model.Flash().at(0x0040), Pattern(2));
  EXPECT_EQ(bench.model.Flash().at(0x0000), Pattern(1));
}

TEST(LoggerModelTest, FlashAsIntelHex) {
  // An empty flash gives just the end-of-file record.
  EXPECT_EQ(TLoggerModel{}.FlashAsIntelHex(), ":00000001FF\r\n");

  TBench bench;
  bench.Begin();
  TRecordData ones{};
  ones.fill(0xFF);
  // Programmed before address 0 so that the expected text shows the sorting.
  EXPECT_TRUE(bench.host.ProgramLine(0x0040, ones));
  EXPECT_TRUE(bench.host.ProgramLine(0x0000, TRecordData{}));
  // In address order, checksums worked out by hand.
  const std::string expected = ":40000000" + std::string(128, '0') + "C0\r\n" + ":40004000" + std::string(128, 'F') +
                               "C0\r\n" + ":00000001FF\r\n";
  EXPECT_EQ(bench.model.FlashAsIntelHex(), expected);
}

}  // namespace
}  // namespace vortel::sim::test
