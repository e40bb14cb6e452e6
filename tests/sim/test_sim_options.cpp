// The simulator's command line: each option lands where it belongs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/uSimOptions.h"

namespace vortel::sim::test {
namespace {

// Checks the command line parser three ways: options given alone or in small groups must change
// just the expected fields, unusable input must throw, and options generated from a device and its
// faults must parse back to equal values. Each test goes through this helper, which builds the
// argument vector a main function would receive. Its by-value parameter is a private copy, so the
// program name can go in front and mutable pointers can be handed out for the length of the call.
TSimOptions Parse(std::vector<std::string> args) {
  // Must come before the pointers are collected: inserting moves the strings and may reallocate
  // them, so pointers taken earlier would be wrong.
  args.insert(args.begin(), "vortel-logger-sim");
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  // The null pointer ends the list as it does for main, but the count comes from args and leaves
  // it out: one option with a value gives a count of 3 and four pointers.
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(args.size()), argv.data());
}

TEST(SimOptionsTest, EachFaultOptionSetsItsOwnField) {
  struct TCase {
    std::vector<std::string> args;
    TFaults faults;
  };
  // Fields a row does not name keep their defaults, so each row states the complete expected
  // result.
  const TCase cases[] = {
      {{"--silent-after", "0"}, {.silentAfterFrame = 0}},
      {{"--drop-every", "7"}, {.dropEvery = 7}},
      {{"--corrupt-crc-at", "3"}, {.corruptCrcAt = 3}},
      {{"--short-reply-at", "4"}, {.shortReplyAt = 4}},
      {{"--error-flag-at", "5"}, {.errorFlagAt = 5}},
      {{"--late-reply-at", "6"}, {.lateReplyAt = 6}},
      {{"--late-reply-at", "6", "--late-delay", "600"},
       {.lateReplyAt = 6, .lateDelay = std::chrono::milliseconds{600}}},
      {{"--freeze-at", "9"}, {.freezeAt = 9}},
      {{"--freeze-at", "9", "--freeze-for", "1500"}, {.freezeAt = 9, .freezeFor = std::chrono::milliseconds{1500}}},
      {{"--access-flags", "0x40"}, {.accessFlags = 0x40}},
      {{"--identity-status", "2"}, {.identityStatus = 2}},
      {{"--identity-fetch-status", "0x81"}, {.identityFetchStatus = 0x81}},
      {{"--malformed-identity"}, {.malformedIdentity = true}},
      {{"--begin-status", "9"}, {.beginStatus = 9}},
      {{"--finish-status", "8", "--finish-refusals", "2"}, {.finishStatus = 8, .finishRefusals = 2}},
      {{"--refuse-send-at", "0x1C0", "--refuse-send-status", "5", "--refuse-send-times", "1"},
       {.refuseSendAt = 0x1C0, .refuseSendStatus = 5, .refuseSendTimes = 1}},
      {{"--fetch-not-done", "4"}, {.fetchNotDone = 4}},
      {{"--read-back-differs-at", "64"}, {.readBackDiffersAt = 0x40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const TSimOptions options = Parse(c.args);
    // Comparing the whole structure also catches an option that spills into a second fault field;
    // the next check does the same for the identity.
    EXPECT_TRUE(options.faults == c.faults);
    EXPECT_TRUE(options.identity == TDeviceIdentity{});
  }
}

TEST(SimOptionsTest, IdentityAndServing) {
  const TSimOptions options = Parse({"--class", "26117", "--logger-version", "2.08", "--platform", "11", "--print",
                                     "0x11", "--sd-version", "0x0104", "--baud", "9600", "--dump", "f.hex", "--log",
                                     "f.log", "--exit-after-restart", "--adapter", "latency-timer:16"});
  // The version packs its major part into the high byte and its minor part into the low one: 2.08
  // gives 2 * 256 + 8 = 0x0208.
  EXPECT_TRUE(options.identity == (TDeviceIdentity{26117, 0x0208, 11, 17, 0x0104}));
  EXPECT_EQ(options.server.iBaud, 9600);
  EXPECT_EQ(options.server.adapter, (TAdapterPolicy{TAdapterKind::LatencyTimer, std::chrono::milliseconds{16}}));
  EXPECT_FALSE(Parse({}).server.adapter);
  EXPECT_TRUE(options.server.bExitAfterRestart);
  EXPECT_EQ(options.sDump, "f.hex");
  EXPECT_EQ(options.sLog, "f.log");
  EXPECT_FALSE(options.bHelp);
  EXPECT_FALSE(options.bVersion);
  EXPECT_TRUE(Parse({"--version"}).bVersion);
  EXPECT_TRUE(Parse({"-h"}).bHelp);
}

TEST(SimOptionsTest, RefusesWhatCannotBeUsed) {
  // Some rows lie one step past a limit: 65536 and 0x10000 need more than 16 bits, 0x100 more than
  // 8. Zero is refused for --drop-every, though --silent-after accepts it.
  const std::vector<std::vector<std::string>> cases = {
      {"--class", "65536"},
      {"--class", "-1"},
      {"--class", "26k"},
      {"--class", ""},
      {"--logger-version", "2.256"},
      {"--sd-version", "2."},
      {"--sd-version", "0x2.08"},
      {"--baud", "0"},
      {"--adapter", "latency-timer"},
      {"--adapter", "usb"},
      {"--drop-every", "0"},
      {"--corrupt-crc-at", "0"},
      {"--freeze-at", "0"},
      {"--freeze-for", "1s"},
      {"--access-flags", "0x100"},
      {"--identity-status", "0"},
      {"--refuse-send-at", "0x10000"},
      {"--dump", ""},
      {"--class"},
      {"--no-such-option"},
      {"--malformed-identity=1"},
      {"stray"},
  };
  for (const auto& args : cases) {
    // Several rows share an option, so the trace shows the whole list.
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_THROW(Parse(args), EUsageError);
  }
}

// The options written for a device and its faults read back as the same
// device and faults, defaults and every fault alike.
TEST(SimOptionsTest, OptionArgsReadBackTheSame) {
  TFaults all;
  all.silentAfterFrame = 7;
  all.dropEvery = 3;
  all.corruptCrcAt = 4;
  all.shortReplyAt = 5;
  all.errorFlagAt = 6;
  all.lateReplyAt = 8;
  all.lateDelay = std::chrono::milliseconds{400};
  all.freezeAt = 9;
  all.freezeFor = std::chrono::milliseconds{2500};
  all.accessFlags = 0x40;
  all.identityStatus = 1;
  all.identityFetchStatus = 2;
  all.malformedIdentity = true;
  all.beginStatus = 3;
  all.finishStatus = 4;
  all.finishRefusals = 2;
  // Above 0x7FFF, so a trip through a signed 16-bit number would show.
  all.refuseSendAt = 0x8040;
  all.refuseSendStatus = 9;
  all.refuseSendTimes = 1;
  all.fetchNotDone = 5;
  all.readBackDiffersAt = 0xF600;
  const TDeviceIdentity device{26117, 0x0208, 11, 17, 0x0104};
  for (const auto& [identity, faults] : {std::pair{TDeviceIdentity{}, TFaults{}}, std::pair{device, all}}) {
    const TSimOptions options = Parse(OptionArgs(identity, faults));
    EXPECT_EQ(options.identity, identity);
    EXPECT_EQ(options.faults, faults);
  }
}

}  // namespace
}  // namespace vortel::sim::test
