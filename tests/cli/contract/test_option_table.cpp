// The table of options: one row per option, and what it decides for an
// update: the options that act only in internal mode and those a bench
// passes on to each update it starts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/contract/uOptionTable.h"

namespace vortel::cli {
namespace {

TEST(OptionTable, OneRowPerOptionAndName) {
  std::set<TOption> options;
  std::set<std::string_view> names;
  std::set<std::string_view> shorts;
  // insert() reports false in second for a value already in the set, so a repeated option or name
  // fails at the row that repeats it.
  for (const TOptionSpec& spec : cOPTIONS) {
    EXPECT_TRUE(options.insert(spec.option).second) << spec.sName;
    EXPECT_TRUE(names.insert(spec.sName).second) << spec.sName;
    // An empty short name means the option has none, so it may occur in more than one row.
    EXPECT_TRUE(spec.sShort.empty() || shorts.insert(spec.sShort).second) << spec.sShort;
    // Addresses are compared: Spec() has to return the row of cOPTIONS itself, not a copy.
    EXPECT_EQ(&Spec(spec.option), &spec) << spec.sName;
  }
  EXPECT_EQ(options.size(), static_cast<std::size_t>(TOption::Last) + 1) << "every option has its row";
  EXPECT_EQ(Flag(TOption::MaxRepeats), "--max-repeats");
}

TEST(OptionTable, InternalOnlyOptionsInTheTablesOrder) {
  TUpdateOptions options;
  options.bClearsMemory = true;
  options.bJson = true;
  options.maxRepeats = 2;
  // The three options set so far also act outside internal mode, so there is nothing to report.
  EXPECT_FALSE(InternalOnlyOption(options));
  // From here each option added stands earlier in the table than the one before and takes over the
  // answer, though the others stay set.
  options.bNoClassCheck = true;
  EXPECT_EQ(InternalOnlyOption(options), TOption::NoClassCheck);
  options.bReadInfoOnly = true;
  EXPECT_EQ(InternalOnlyOption(options), TOption::ReadInfoOnly);
  options.sFile = "f.hex";
  EXPECT_EQ(InternalOnlyOption(options), TOption::File);
}

TEST(OptionTable, ABenchPassesOnWhatActsOnEachUpdate) {
  TUpdateOptions options;
  options.ports = {"a", "b"};
  options.sRecord = "r.jsonl";
  options.bYes = true;
  options.bJson = true;
  EXPECT_EQ(PassedOnArguments(options), std::vector<std::string>{}) << "the bench's own options stay with it";
  options.sFile = "/srv/f.hex";
  options.bReadInfoOnly = true;
  options.bNoClassCheck = true;
  options.bClearsMemory = true;
  // A limit of 0 is a set value and must be passed on as "0", not taken for no limit given.
  options.maxRepeats = 0;
  EXPECT_EQ(PassedOnArguments(options),
            (std::vector<std::string>{"--file", "/srv/f.hex", "--read-info-only", "--no-class-check",
                                      "--clears-memory", "--max-repeats", "0"}));
}

}  // namespace
}  // namespace vortel::cli
