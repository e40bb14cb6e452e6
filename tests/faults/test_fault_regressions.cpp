// Schedules that broke an invariant of the fault campaign, kept so that
// what was mended stays mended: those the campaign found, and three of the
// same kind worked out from them. Each ran to "succesfully completed"
// although the controller did not hold the image or was never restarted.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_case.h"
#include "faults/fault_run.h"
#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"
#include "link/uNotifications.h"

namespace vortel::faults {
namespace {

struct TRegression {
  const char* name;
  TFaultCase c;
  std::int32_t iResult;  // what the session now ends with
};

void PrintTo(const TRegression& r, std::ostream* os) { *os << r.name; }

sim::TFaultSchedule Schedule(const std::string& text) {
  std::istringstream in{text};
  return sim::ReadFaultSchedule(in);
}

TFaultCase FileCase(std::uint16_t loggerClass, std::uint16_t platform, std::uint16_t print,
                    std::vector<std::string> lines, const std::string& schedule) {
  TFaultCase c;
  c.device = {loggerClass, 0x0105, platform, print, 0x0103};
  c.fileHeader = TBl3FileHeader{cCLASS_SD_CONTROLLER, 9, 1, platform, print, "01.01.2026 00:00:00",
                                cBL_GENERATION_2,     0};
  c.fileLines = std::move(lines);
  c.schedule = Schedule(schedule);
  return c;
}

// A data record of 64 bytes 0x5A at 0x1000: sixteen equal words.
const std::string cEQUAL_WORDS = [] {
  std::array<std::uint8_t, cHEX_MAX_DATA> data{};
  data.fill(0x5A);
  return DataRecordLine(0x1000, data);
}();

const TRegression cREGRESSIONS[] = {
    // A reply sent twice put the replies of the read-back one behind their
    // frames; in a line of 16 equal words each word showed the one before,
    // which hid the word the controller had stored wrong. A spoiled reply
    // then put them back in step. (Seed 2392.)
    {"ReadBackOneBehindOverEqualWords",
     FileCase(26113, 11, 17,
              {":400B4000CB62FAF5CB62FAF5CB62FAF5CB62FAF5CB62FAF5CB62FAF5CB62FAF5CB62FAF5CB62FAF5CB62FAF5CB62FAF5"
               "CB62FAF5CB62FAF5CB62FAF5CB62FAF5CB62FAF5B5",
               ":00000001FF"},
              "25 refuse-send 122\n45 read-back-differs 46\n63 twice\n65 crc\n"),
     0},
    // The reply to the finish request's second word, sent twice, was taken
    // for the finish request's status, which the controller had refused:
    // the controller was never told to restart. (Seed 3868.)
    {"StaleReplyTakenForTheFinish",
     FileCase(26113, 3, 3,
              {":405680004AE0B4A980D57B139B1CA21E54E12A7594975593C11A36D98952115B1F8123CABAAAB3A6A455E862983E693CAB"
               "19269C1CA58FCD9C94084136F32DFEEE5604141D",
               ":40ED40009F033F6A2B138ABD9D822AA3B60CDDBE36A28B5E3407655F6BEC0D992FE2A6DAC65F124064056261F766AF3D"
               "9A37730B5E7807829DA03B6FC4B37D4D56E57FAD03",
               ":00000001FF"},
              "54 refuse-finish 197\n55 refuse-send 27\n94 refuse-begin 99\n107 twice\n"),
     0},
    // The reply to the finish request's first word, sent twice, was taken
    // for the second word's; the logger, frozen after that word, answered
    // the finish request too late, and the reply to the second word was
    // taken for a refused finish. (Seed 10104789.)
    {"RepliesOneBehindIntoAFrozenFinish",
     FileCase(
         26118, 11, 17,
         {":40FF400039BD7BFF10ADBD5295C0E95CD4FD09AEC2EDA94007A4DAE340B9976A3DF8AD6B613900DF10AB020964C081574AFBFF"
          "7FECADB014593EE55891892B07D5BE781A3C",
          ":00000001FF"},
         "33 refuse-begin 208\n50 refuse-finish 37\n52 twice\n53 freeze 616\n"),
     0},
    // The same with many faults around the finish request. (Seed 10234864.)
    {"RepliesOneBehindIntoTheFinishAmongManyFaults",
     FileCase(26113, 3, 3,
              {":400640005C7849BE5C7849BE5C7849BE5C7849BE5C7849BE5C7849BE5C7849BE5C7849BE5C7849BE5C7849BE5C7849BE5C78"
               "49BE5C7849BE5C7849BE5C7849BE5C7849BECA",
               ":00000001FF"},
              "1 stray-after cf2c0a\n47 cut 1\n48 refuse-finish 203\n52 cut 2\n53 split 6 207\n56 twice\n"
              "58 late 376\n63 crc\n64 stray-after 959a123bb2b6466ef6949908\n65 cut 1\n66 stray-after abd2a7\n"
              "70 late 122\n"),
     0},
    // The reply to a word read, sent twice, stood in for the next word's,
    // which was lost: that word, stored wrong, read as the one before.
    {"EarlierReplyInPlaceOfALostWord",
     FileCase(26113, 3, 3, {cEQUAL_WORDS, ":00000001FF"}, "30 read-back-differs 22\n39 twice\n40 lost\n"), 0},
    // The reply to the finish request's second word, in place of the lost
    // answer to a refused finish, sent again by a relay or sent twice.
    {"EarlierReplyInPlaceOfALostFinishAnswer",
     FileCase(26113, 3, 3, {cEQUAL_WORDS, ":00000001FF"}, "1 refuse-finish 5\n54 previous-again\n54 lost\n"), 0},
    {"ReplySentTwiceInPlaceOfALostFinishAnswer",
     FileCase(26113, 3, 3, {cEQUAL_WORDS, ":00000001FF"}, "1 refuse-finish 5\n53 twice\n54 lost\n"), 0},
};

class FaultRegression : public ::testing::TestWithParam<TRegression> {};

TEST_P(FaultRegression, KeepsTheInvariants) {
  const TRegression& r = GetParam();
  const TCaseResult result = RunCase(r.c, true);
  EXPECT_TRUE(result.violations.empty()) << ::testing::PrintToString(result.violations) << "\n"
                                         << CaseText(r.c) << ::testing::PrintToString(result.trace);
  EXPECT_EQ(result.iResult, r.iResult);
}

// The same schedules through adapters that hold each reply and keep what
// they hold through the host's purge: late and doubled replies come later
// still, and every run must still end right (its result may differ).
TEST_P(FaultRegression, KeepsTheInvariantsThroughAnAdapter) {
  for (const char* pPolicy : {"latency-timer:16", "periodic:4", "idle-gap:2"}) {
    SCOPED_TRACE(pPolicy);
    TFaultCase c = GetParam().c;
    c.adapter = sim::ParseAdapterPolicy(pPolicy);
    const TCaseResult result = RunCase(c, true);
    EXPECT_TRUE(result.violations.empty() || result.bForged) << ::testing::PrintToString(result.violations) << "\n"
                                                             << CaseText(c) << ::testing::PrintToString(result.trace);
  }
}

// The same schedules against a logger whose replies hold nothing beyond
// the protocol, every acknowledgement the same 8 bytes: they end as well,
// but for a reply sent again in place of the lost answer to a refused
// finish: that acknowledgement is what an accepted finish gets, and nothing
// follows it, so to any host it is the answer.
TEST_P(FaultRegression, KeepsTheInvariantsWithPlainReplies) {
  TFaultCase c = GetParam().c;
  c.device.plainReplies = true;
  const TCaseResult result = RunCase(c, true);
  if (std::string{GetParam().name} == "EarlierReplyInPlaceOfALostFinishAnswer") {
    EXPECT_TRUE(result.bForged);
    EXPECT_EQ(result.windows.replayedTaken, 1u);
    return;
  }
  EXPECT_FALSE(result.bForged);
  EXPECT_TRUE(result.violations.empty()) << ::testing::PrintToString(result.violations) << "\n"
                                         << CaseText(c) << ::testing::PrintToString(result.trace);
}

// Two stray bytes before the answer to a refused finish request, cut to
// six bytes, make 8 bytes that pass the CRC with a status of 0, and nothing
// follows them: a reply, as far as any host can tell. The campaign counts
// such a session apart.
TEST(FaultCampaign, ToldAForgedReplyApart) {
  const TCaseResult result = RunCase(
      FileCase(26113, 3, 3, {cEQUAL_WORDS, ":00000001FF"}, "1 refuse-finish 5\n54 stray-before 8c00\n54 cut 6\n"));
  EXPECT_FALSE(result.violations.empty());
  EXPECT_TRUE(result.bForged);
  EXPECT_EQ(result.windows.misalignedTaken, 1u);
}

// The same window, but the rest of the refusal does come, after a pause
// longer than a quiet window: what comes on the line after a decisive
// reply, up to the next frame, makes it doubtful. The finish request goes
// out again (the pause is within the one before the restart), or, when the
// rest comes later still, the restart's first frame finds the line out of
// step and the update fails: never a success the controller did not have.
TEST(FaultCampaign, RefusedFinishBehindStrayBytesIsNotTakenForAccepted) {
  for (const bool bPlain : {false, true}) {
    for (const int iPause : {60, 120, 200, 400, 700, 2000}) {
      SCOPED_TRACE(std::to_string(iPause) + " ms" + (bPlain ? ", plain replies" : ""));
      TFaultCase c = FileCase(26113, 3, 3, {cEQUAL_WORDS, ":00000001FF"},
                              "1 refuse-finish 5\n54 stray-before 8c00\n54 split 6 " + std::to_string(iPause) + "\n");
      c.device.plainReplies = bPlain;
      const TCaseResult result = RunCase(c, true);
      EXPECT_TRUE(result.violations.empty()) << ::testing::PrintToString(result.violations) << "\n"
                                             << ::testing::PrintToString(result.trace);
      EXPECT_EQ(result.iResult, 0) << "completed in the end, the finish accepted when it was";
    }
  }
}

// A firmware file is loaded as the programs load it, so that a session
// ends where the program would: a file that no update could send whole, or
// whose header no controller takes, is refused before any port is opened,
// as the replay on a pseudo-terminal refuses it. A file for another
// controller loads, and the run finds no image for this one.
TEST(FaultCampaign, FirmwareFileTakesTheProgramsPathToTheRun) {
  std::string sWrongChecksum = cEQUAL_WORDS;
  sWrongChecksum.back() = sWrongChecksum.back() == '0' ? '1' : '0';
  struct TCase {
    const char* name;
    std::vector<std::string> lines;
    void (*change)(TFaultCase&);
    std::int32_t iResult;
  };
  const TCase cases[] = {
      {"a line with a wrong checksum", {sWrongChecksum, ":00000001FF"}, nullptr, cREFUSED_AT_LOAD},
      {"an end-of-file record in lower case", {cEQUAL_WORDS, ":00000001ff"}, nullptr, cREFUSED_AT_LOAD},
      {"an image for boot loader 3",
       {cEQUAL_WORDS, ":00000001FF"},
       [](TFaultCase& c) { c.fileHeader->kvo_bl = 3; },
       cREFUSED_AT_LOAD},
      {"an image of another class",
       {cEQUAL_WORDS, ":00000001FF"},
       [](TFaultCase& c) { c.fileHeader->kvo_class = 26113; },
       cREFUSED_AT_LOAD},
      {"an image for another controller",
       {cEQUAL_WORDS, ":00000001FF"},
       [](TFaultCase& c) { ++c.fileHeader->kvo_print; },
       cEX_NO_IMAGE},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TFaultCase c = FileCase(26113, 3, 3, tc.lines, "");
    if (tc.change != nullptr) tc.change(c);
    const TCaseResult result = RunCase(c, true);
    EXPECT_TRUE(result.violations.empty()) << ::testing::PrintToString(result.violations);
    EXPECT_EQ(result.iResult, tc.iResult) << ::testing::PrintToString(result.trace);
    EXPECT_EQ(result.nRuns, tc.iResult == cREFUSED_AT_LOAD ? 0 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Schedules, FaultRegression, ::testing::ValuesIn(cREGRESSIONS),
                         [](const ::testing::TestParamInfo<TRegression>& param) {
                           return std::string{param.param.name};
                         });

}  // namespace
}  // namespace vortel::faults
