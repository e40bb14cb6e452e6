// Fault schedules: their text form, and what each scheduled fault does to
// the simulated logger's replies and exchanges.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim_host.h"
#include "sim/uFaultSchedule.h"
#include "sim/uLoggerSim.h"
#include "sim/uSimPort.h"

namespace vortel::sim::test {
namespace {

using namespace std::chrono_literals;

// Command 5 with second byte 20, so frames built with it open with 0x85 0x14.
constexpr TSdAccess cACCESS_5{5, 20};

TFaultSchedule Read(const std::string& text) {
  std::istringstream in{text};
  return ReadFaultSchedule(in);
}

TEST(FaultScheduleText, ReadsBackWhatItWrites) {
  // The seed alone decides the drawn schedule, so the number printed on a failure is enough to
  // draw the same one again.
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    std::mt19937_64 rng{seed};
    const TFaultSchedule schedule = DrawFaultSchedule(rng, 9000);
    EXPECT_EQ(Read(FaultScheduleText(schedule)), schedule) << "seed " << seed;
  }
  std::vector<std::uint8_t> bytes(600);
  std::mt19937_64 rng{7};
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  // Six input bytes make one fault, so 600 bytes give exactly 100. The last argument bounds the
  // frame numbers, which the loop below checks; an input of another length would need another
  // count here.
  const TFaultSchedule decoded = DecodeFaultSchedule(bytes.data(), bytes.size(), 50);
  ASSERT_EQ(decoded.size(), 100u);
  EXPECT_EQ(Read(FaultScheduleText(decoded)), decoded);
  for (const auto& fault : decoded) EXPECT_LE(fault.frame, 50u);

  // One text covers blank and comment lines, leading and doubled spaces, a trailing comment, a
  // CRLF end and hex digits of mixed case. The faults keep the order of their lines, frame 12
  // before frame 7. In the text a split names its point first and its pause second, while the
  // struct holds the pause (40) before the point (3).
  EXPECT_EQ(Read("# a comment\n\n 12  split 3 40 # and another\r\n7 stray-before 2E6f\n"),
            (TFaultSchedule{{12, TFaultKind::ReplySplit, 40, 3, {}},
                            {7, TFaultKind::StrayBefore, 0, 0, {0x2E, 0x6F}}}));
}

TEST(FaultScheduleText, RefusesALineItCannotUseAndNamesIt) {
  // Each pair is a text and a piece of the message it must raise. The first text has a good line
  // before the bad one, so the line number is seen to count and not just to be 1. The numeric
  // cases sit one step outside their range, as 3001 does for a limit of 3000.
  const std::pair<const char*, const char*> cases[] = {
      {"1 lost\nx crc\n", "line 2: frame 'x' is not a number"},
      {"0 lost", "line 1: frame '0'"},
      {"3", "line 1: a fault kind is missing"},
      {"3 dropped", "line 1: unknown fault kind 'dropped'"},
      {"3 late", "late takes 1 argument"},
      {"3 lost 5", "lost takes 0 arguments"},
      {"3 late 3001", "invalid value '3001' for late (expected 0 to 3000)"},
      {"3 cut 8", "invalid value '8' for cut"},
      {"3 refuse-send 0", "invalid value '0' for refuse-send (expected 1 to 255)"},
      {"3 read-back-differs 64", "for read-back-differs (expected 0 to 63)"},
      {"3 split 8 10", "invalid split point '8'"},
      {"3 stray-after 2e6", "invalid bytes '2e6'"},
      {"3 stray-after zz", "invalid bytes 'zz'"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    try {
      // Read has to throw, so the line after it runs only when a bad text was accepted. An
      // exception of another type is not caught here and fails the test by itself.
      Read(text);
      ADD_FAILURE() << "accepted";
    } catch (const EScheduleError& error) {
      // Only a part of the message is looked for, so wording around it may change without touching
      // the table.
      EXPECT_NE(std::string{error.what()}.find(why), std::string::npos) << error.what();
    }
  }
}

// The parts that go on the line for frame 2 (the access check), in bytes
// and pauses.
struct TWire {
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<TBytes> bytes;
  // EXPECT_EQ needs this comparison. It covers the pauses as well as the bytes, so the same bytes
  // divided differently do not count as equal.
  bool operator==(const TWire&) const = default;
};

// Lets a failed EXPECT_EQ print readable hex. It walks the bytes and indexes the pauses with the
// same counter, so pauses must have at least as many entries as bytes.
std::ostream& operator<<(std::ostream& os, const TWire& wire) {
  for (std::size_t i = 0; i < wire.bytes.size(); ++i)
    os << '[' << wire.pauses[i].count() << " ms] " << Hex(wire.bytes[i]) << ' ';
  return os;
}

// Flattens a reply into comparable vectors, pushing one pause and one byte string for each part so
// that the two stay the same length. Of each byte only the value is kept.
TWire WireOf(const TReply& reply) {
  TWire wire;
  for (const auto& part : reply.Parts()) {
    wire.pauses.push_back(part.pause);
    TBytes bytes;
    for (const auto& b : part.bytes) bytes.push_back(b.value);
    wire.bytes.push_back(bytes);
  }
  return wire;
}

TBytes Join(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ScheduledFaults, ShapeTheRepliesOfTheirFrame) {
  const TBytes identity = ReplyOf({0x01, 0x00, 0x66, 0x01, 0x01, 0x05, 0x00});
  const TBytes access = ReplyOf({0x05});
  TBytes spoiled = access;
  // Inverting the CRC byte changes each of its bits, so the result can never happen to equal the
  // right CRC.
  spoiled[7] = static_cast<std::uint8_t>(~spoiled[7]);
  struct TCase {
    TFaultSchedule schedule;
    TWire wire;
    std::chrono::milliseconds freeze{0};
  };
  // The frame number is 2 throughout, because the loop below spends frame 1 on the identity. A
  // split at 2 with 120 ms, for example, puts two bytes on the line at once and the other six
  // after the pause. A lost reply has no parts at all, hence the empty wire.
  const TCase cases[] = {
      {{{2, TFaultKind::ReplyLost}}, {}},
      {{{2, TFaultKind::CrcSpoiled}}, {{0ms}, {spoiled}}},
      {{{2, TFaultKind::ReplyCut, 3}}, {{0ms}, {TBytes(access.begin(), access.begin() + 3)}}},
      {{{2, TFaultKind::ReplySplit, 120, 2}},
       {{0ms, 120ms}, {TBytes(access.begin(), access.begin() + 2), TBytes(access.begin() + 2, access.end())}}},
      {{{2, TFaultKind::ReplyLate, 900}}, {{900ms}, {access}}},
      {{{2, TFaultKind::StrayBefore, 0, 0, {0x2E, 0x6F}}}, {{0ms}, {Join({0x2E, 0x6F}, access)}}},
      {{{2, TFaultKind::StrayAfter, 0, 0, {0x55}}}, {{0ms}, {Join(access, {0x55})}}},
      {{{2, TFaultKind::ReplyTwice}}, {{0ms}, {Join(access, access)}}},
      {{{2, TFaultKind::PreviousAgain}}, {{0ms}, {Join(identity, access)}}},
      {{{2, TFaultKind::ErrorFlag}}, {{0ms}, {ReplyOf({0x25})}}},
      {{{2, TFaultKind::Freeze, 1700}}, {{0ms}, {access}}, 1700ms},
      // Faults meet in one order whatever the schedule's: flag, CRC, cut,
      // then what goes around the reply.
      {{{2, TFaultKind::ReplyCut, 7},
        {2, TFaultKind::ReplyTwice},
        {2, TFaultKind::ErrorFlag},
        {2, TFaultKind::CrcSpoiled}},
       {{0ms}, {[] {
          // The flagged reply is 0x25, which is 5 with 0x20 set. Cutting it to seven bytes before
          // doubling gives 14 bytes; doubling first and cutting afterwards would leave only seven.
          TBytes r = ReplyOf({0x25});
          r[7] = static_cast<std::uint8_t>(~r[7]);
          r.resize(7);
          return Join(r, r);
        }()}}},
      // The previous reply goes just before the own one, late or lost.
      {{{2, TFaultKind::ReplyLate, 300}, {2, TFaultKind::PreviousAgain}}, {{300ms}, {Join(identity, access)}}},
      {{{2, TFaultKind::ReplyLost}, {2, TFaultKind::PreviousAgain}, {2, TFaultKind::StrayAfter, 0, 0, {1}}},
       {{0ms}, {Join(identity, {1})}}},
      {{{2, TFaultKind::ReplySplit, 60, 4},
        {2, TFaultKind::StrayBefore, 0, 0, {9}},
        {2, TFaultKind::StrayAfter, 0, 0, {8}}},
       {{0ms, 60ms},
        {Join({9}, TBytes(access.begin(), access.begin() + 4)),
         Join(TBytes(access.begin() + 4, access.end()), {8})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FaultScheduleText(c.schedule));
    // A new model for each case starts the frame count again, which the schedules depend on.
    TLoggerModel model{{}, {}, c.schedule};
    // Frame 1 must come back untouched, and its reply is also the one PreviousAgain repeats at
    // frame 2.
    EXPECT_EQ(WireOf(model.HandleFrame(Frame(cCMD_LOGGER_IDENTITY))), (TWire{{0ms}, {identity}}));
    const TReply reply = model.HandleFrame(SdFrame(cACCESS_5, cSD_ACCESS_CHECK));
    EXPECT_EQ(WireOf(reply), c.wire);
    // A freeze is reported beside the parts and does not show in their pauses, so it needs its own
    // check.
    EXPECT_EQ(reply.freeze, c.freeze);
    EXPECT_EQ(WireOf(model.HandleFrame(SdFrame(cACCESS_5, cSD_ACCESS_CHECK))), (TWire{{0ms}, {access}}))
        << "only its own frame";
  }
}

// A refusal or a spoiled read-back is armed at its frame and acts once, on
// the next exchange of its kind.
TEST(ScheduledFaults, ActOnceOnTheNextExchangeOfTheirKind) {
  const TRecordData data = Pattern(4);
  // The six faults fall due at frame 1, before an exchange of their kind has taken place, so each
  // waits for its own kind and leaves the others alone.
  TLoggerModel model{{},
                     {},
                     {{1, TFaultKind::RefuseIdentity, 0x21},
                      {1, TFaultKind::RefuseBegin, 0x22},
                      {1, TFaultKind::RefuseSend, 0x23},
                      {1, TFaultKind::RefuseFetch, 0x24},
                      {1, TFaultKind::ReadBackDiffers, 9},
                      {1, TFaultKind::RefuseFinish, 0x25}}};
  THost host{cACCESS_5, [&model](const TFrame& frame) { return model.HandleFrame(frame).bytes; }};
  host.Enter();
  EXPECT_EQ(host.Request(cREQUEST_IDENTITY), 0x21);
  EXPECT_EQ(host.Request(cREQUEST_IDENTITY), cSTATUS_DONE);
  EXPECT_EQ(host.Request(cREQUEST_BEGIN), 0x22);
  EXPECT_EQ(host.Request(cREQUEST_BEGIN), cSTATUS_DONE);
  EXPECT_EQ(host.SendData(0x40, data), 0x23);
  EXPECT_TRUE(model.Flash().empty()) << "a refused record is not programmed";
  // The refusal is used up by now, so this send is programmed, and it is the one the armed
  // read-back fault spoils.
  EXPECT_EQ(host.SendData(0x40, data), cSTATUS_DONE);
  EXPECT_EQ(host.FetchRecord(cIMAGE_HEADER + cFLASH_RECORD), 0x24);
  EXPECT_EQ(host.FetchRecord(cIMAGE_HEADER + cFLASH_RECORD), cSTATUS_DONE);
  TRecordData stored = data;
  // The argument 9 is an index into the record: that byte is inverted and the other 63 stay as
  // sent. The flash itself holds the changed byte.
  stored[9] = static_cast<std::uint8_t>(~stored[9]);
  EXPECT_EQ(model.Flash().at(0x40), stored);
  EXPECT_TRUE(host.ProgramLine(0x40, data)) << "spoiled once only";
  EXPECT_EQ(host.Request(cREQUEST_FINISH), 0x25);
  EXPECT_EQ(host.Request(cREQUEST_FINISH), cSTATUS_DONE);

  // Armed from its frame on, not before.
  TLoggerModel later{{}, {}, {{30, TFaultKind::RefuseBegin, 7}}};
  THost host2{cACCESS_5, [&later](const TFrame& frame) { return later.HandleFrame(frame).bytes; }};
  host2.Enter();
  // This holds only while the entry and one begin request together take fewer than 30 frames.
  EXPECT_EQ(host2.Request(cREQUEST_BEGIN), cSTATUS_DONE);
}

TEST(ScheduledFaults, GoneLoggerTakesNothingAndItsPortFails) {
  // The model is shared between the test and the simulated port, so its state can still be asked
  // for after the port has failed.
  auto model = std::make_shared<TLoggerModel>(TDeviceIdentity{}, TFaults{}, TFaultSchedule{{2, TFaultKind::Gone}});
  const std::string sPort = "sim-gone";
  const auto line = RegisterSimPort(sPort, model);
  const TPortHandle hPort = OpenComPort(sPort, 9600);
  ASSERT_NE(hPort, cINVALID_PORT_HANDLE);
  std::size_t n = 0;
  const TFrame identity = Frame(cCMD_LOGGER_IDENTITY);
  EXPECT_TRUE(PortWrite(hPort, identity, n));
  // This is frame 2, where the logger goes. The write itself fails, and from here on reading,
  // purging and clearing the error fail on the same handle too.
  EXPECT_FALSE(PortWrite(hPort, SdFrame(cACCESS_5, cSD_CONTROL_1), n));
  EXPECT_EQ(LastPortError().failure, TPortFailure::Gone);
  TBytes buffer(8);
  EXPECT_FALSE(PortRead(hPort, buffer, n));
  EXPECT_FALSE(PortPurge(hPort));
  EXPECT_FALSE(PortClearError(hPort));
  EXPECT_TRUE(model->Gone());
  EXPECT_EQ(model->Stage(), TStage::Application) << "the frame that found it gone was not carried out";
  // The handle is closed before its port name is taken away.
  CloseComPort(hPort);
  UnregisterComPort(sPort);
}

}  // namespace
}  // namespace vortel::sim::test
