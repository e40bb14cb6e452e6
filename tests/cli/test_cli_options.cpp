// The command line parsed in-process: what each command takes, what cannot
// be used and why, and the repeats an update allows.
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/uCliOptions.h"

namespace vortel::cli {
namespace {

// Runs argument lists through the command line parser inside the test process and checks the
// result, so no program is started and no port is opened. The tests parse through one helper,
// except the last, which fills in a command line by hand and asks only for the repeat limit. A
// parsed result has a kind that says which part counts: a usage error or printed help is read from
// its text, a runnable command from its line. The help test goes the other way, reading the
// printed text back and comparing it with the option table.
TParsed Parse(const std::vector<std::string>& args) {
  QStringList list{QString::fromLatin1(cPROGRAM)};
  for (const std::string& arg : args) list << QString::fromStdString(arg);
  return ParseCommandLine(list);
}

// Labels a failed case. The quotes keep an empty argument visible: update, --port and an empty
// string give 'update' '--port' ''.
std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += "'" + arg + "' ";
  return text;
}

// A command line that cannot be used names what is wrong and the help that
// explains more.
TEST(CliOptions, UsageErrors) {
  struct TCase {
    std::vector<std::string> args;
    std::string sMessage;
    std::string sCommand;  // whose help the hint names; empty: the program's
  };
  // The rows with a repeated --port and with "-1" matter most: an empty value is refused even
  // after a good one, and a dash before a number still makes it the option's value, not an unknown
  // option.
  const std::vector<TCase> cases = {
      {{"update", "--yes", "--bogus"}, "Unknown option 'bogus'", "update"},
      {{"update", "--max-repeats", "-1"}, "--max-repeats needs a number from 0 up, not '-1'.", "update"},
      {{"update", "--max-repeats", "x"}, "--max-repeats needs a number from 0 up, not 'x'.", "update"},
      {{"update", "--port"}, "Missing value after '--port'", "update"},
      {{"update", "--port", "", "--yes"}, "--port needs a port name.", "update"},
      {{"update", "--port=", "--yes"}, "--port needs a port name.", "update"},
      {{"update", "--port", "a", "--port", ""}, "--port needs a port name.", "update"},
      {{"update", "--file", "", "--yes"}, "--file needs a file name.", "update"},
      {{"update", "--record", ""}, "--record needs a file name.", "update"},
      {{"update", "--yes", "extra"}, "Unexpected argument 'extra'", "update"},
      {{"station", "--port", "a"}, "Unknown option 'port'", "station"},
      {{"station", "--record="}, "--record needs a file name.", "station"},
      {{"firmware", "--bogus"}, "Unknown option 'bogus'", "firmware"},
      {{"firmware", "--file="}, "--file needs a file name.", "firmware"},
      {{"ports", "--yes"}, "Unknown option 'yes'", "ports"},
      {{"records", "a", "b"}, "Unexpected argument 'b'", "records"},
      {{"records", ""}, "The record file needs a name.", "records"},
      {{"records", "--since", "May"}, "--since needs a day or a time", "records"},
      {{"records", "--until", "2024-13-01"}, "--until needs a day or a time", "records"},
      {{"records", "--result", "lost"}, "--result needs a result code, completed or failed, not 'lost'.", "records"},
      {{"records", "--last", "-2"}, "--last needs a number from 0 up, not '-2'.", "records"},
      {{"flash"}, "Unknown command 'flash'.", ""},
      {{"--bogus", "update"}, "Unknown option 'bogus'", ""},
      {{}, "No command given.", ""},
  };
  for (const TCase& c : cases) {
    const TParsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.kind, TParsed::TKind::Usage) << Joined(c.args);
    // The message only has to occur somewhere in the text, so a row may hold just the start of a
    // sentence.
    EXPECT_NE(parsed.sText.find(c.sMessage), std::string::npos) << Joined(c.args) << "\n" << parsed.sText;
    // With "--bogus update" the unknown option comes before the command, so the hint falls back to
    // the program's own help.
    EXPECT_EQ(parsed.sCommand, c.sCommand) << Joined(c.args);
  }
}

// What a command line that can be used runs with.
TEST(CliOptions, WhatEachCommandTakes) {
  TParsed parsed = Parse({"update", "--port", "/dev/ttyUSB0", "-y", "--json", "--max-repeats", "0", "--clears-memory",
                          "--record", "r.jsonl", "--file", "f.hex", "--read-info-only", "--no-class-check"});
  // ASSERT rather than EXPECT, because the checks below read the line, which means something only
  // for a Run result.
  ASSERT_EQ(parsed.kind, TParsed::TKind::Run) << parsed.sText;
  // This refers into parsed, so once parsed is assigned again below it shows the new result; the
  // later blocks therefore read parsed.line.
  const TCommandLine& line = parsed.line;
  EXPECT_EQ(line.command, TCommand::Update);
  EXPECT_EQ(line.port, "/dev/ttyUSB0");
  EXPECT_EQ(line.ports, std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_TRUE(line.bYes && line.bJson && line.bClearsMemory && line.bReadInfoOnly && line.bNoClassCheck);
  // A given 0 must stay distinct from no value at all, which the next block expects when the
  // option is left out.
  EXPECT_EQ(line.maxRepeats, 0);
  EXPECT_EQ(line.sRecord, "r.jsonl");
  EXPECT_EQ(line.sFile, "f.hex");
  EXPECT_FALSE(line.bAll);

  parsed = Parse({"update", "--port", "a", "--port=b"});
  ASSERT_EQ(parsed.kind, TParsed::TKind::Run) << parsed.sText;
  // Both spellings, "--port a" and "--port=b", add to one list in the order given.
  EXPECT_EQ(parsed.line.ports, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(parsed.line.maxRepeats);

  parsed = Parse({"station", "--yes", "--record", "r.jsonl"});
  ASSERT_EQ(parsed.kind, TParsed::TKind::Run) << parsed.sText;
  EXPECT_EQ(parsed.line.command, TCommand::Station);
  EXPECT_TRUE(parsed.line.bYes);
  EXPECT_EQ(parsed.line.sRecord, "r.jsonl");

  parsed = Parse({"records", "-", "--result", "completed", "--result", "40", "--usb-serial", "A1", "--last", "0"});
  ASSERT_EQ(parsed.kind, TParsed::TKind::Run) << parsed.sText;
  EXPECT_EQ(parsed.line.command, TCommand::Records);
  EXPECT_EQ(parsed.line.sRecordsFile, "-");
  // A result may be a word or a number, and repeats add up: "completed" becomes cEXIT_OK and "40"
  // becomes 40.
  EXPECT_EQ(parsed.line.filter.results, (std::set<std::int32_t>{cEXIT_OK, 40}));
  EXPECT_EQ(parsed.line.filter.usbSerials, std::set<std::string>{"A1"});
  EXPECT_EQ(parsed.line.nLastUpdates, 0u);
  parsed = Parse({"records"});
  ASSERT_EQ(parsed.kind, TParsed::TKind::Run) << parsed.sText;
  EXPECT_EQ(parsed.line.sRecordsFile, cSERVICE_RECORD_FILE);

  // Help and version print; "--help update" is "update --help".
  EXPECT_EQ(Parse({"--version"}).kind, TParsed::TKind::Print);
  EXPECT_EQ(Parse({"--help", "update"}).sText, Parse({"update", "--help"}).sText);
  EXPECT_TRUE(Parse({"update", "-h"}).sText.starts_with("Usage: vortel-fwupdate-cli update [options]\n"));
}

// Each option line of a command's help ("  -y, --yes", "  --port <PORT>"),
// which the bash completion reads, is an option of the table with the
// table's short name and value.
TEST(CliOptions, HelpShowsTheTablesOptions) {
  // The commands are listed by hand, so a new one has its help checked only once it is added here.
  for (const std::string_view command : {cCMD_PORTS, cCMD_FIRMWARE, cCMD_UPDATE, cCMD_STATION, cCMD_RECORDS}) {
    std::istringstream help(Parse({std::string(command), "--help"}).sText);
    std::size_t nOptions = 0;
    for (std::string line; std::getline(help, line);) {
      if (!line.starts_with("  -")) continue;
      // A view into line, valid only until the next getline; the names taken from it are copied
      // into strings.
      std::string_view rest = std::string_view(line).substr(2);
      std::string sShort;
      if (!rest.starts_with("--")) {
        // For "-y, --yes" this takes "y", and dropping four characters leaves "--yes". Without a
        // short name sShort stays empty, which must match the table too.
        sShort = std::string(rest.substr(1, 1));
        rest.remove_prefix(4);  // "-y, "
      }
      ASSERT_TRUE(rest.starts_with("--")) << line;
      // The name ends at the first space: in "--port <PORT>" that is at index 6, and 6 - 2 gives
      // the four letters of "port".
      const std::string sName(rest.substr(2, rest.find(' ') - 2));
      const auto* pSpec = std::ranges::find(cOPTIONS, sName,
                                            [](const TOptionSpec& s) { return std::string(s.sName); });
      // Must stop the test here, since pSpec is dereferenced next and the end of the table is no
      // entry.
      ASSERT_NE(pSpec, std::ranges::end(cOPTIONS)) << command << ": " << line;
      EXPECT_EQ(sShort, pSpec->sShort) << command << ": " << line;
      const std::string sValue = pSpec->sValue.empty() ? "" : " <" + std::string(pSpec->sValue) + ">";
      // One character more than the value is compared, so a space must follow it: for port, the
      // eight characters " <PORT> ". With no value in the table, just the space after the name is
      // compared.
      EXPECT_EQ(std::string(rest.substr(2 + sName.size(), sValue.size() + 1)), sValue + " ")
          << command << ": " << line;
      ++nOptions;
    }
    // Without this count, help that printed no option lines would pass, as the loop would have
    // checked nothing.
    EXPECT_GE(nOptions, 1u) << command << " shows at least --help";
  }
}

// --max-repeats wins; without it a terminal on standard input means no
// limit (the desktop's rule), and no terminal a bounded number.
TEST(MaxRepeats, DefaultByTerminal) {
  struct TCase {
    std::optional<int> given;
    bool bTerminalIn;
    std::optional<int> repeats;
  };
  // An empty repeats means no limit. The two rows with 0 show that it counts as a given value and
  // doesn't fall back to the default.
  const TCase cases[] = {
      {std::nullopt, true, std::nullopt},
      {std::nullopt, false, cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL},
      {0, true, 0},
      {0, false, 0},
      {7, false, 7},
  };
  for (const TCase& c : cases) {
    TCommandLine line;
    line.maxRepeats = c.given;
    // The -1 only marks "not given" in the failure message; the parser refuses it as a real value.
    EXPECT_EQ(MaxRepeats(line, c.bTerminalIn), c.repeats) << c.given.value_or(-1) << " " << c.bTerminalIn;
  }
  // Keeps the default apart from a given 0, so the second and fourth rows can't expect the same
  // number.
  EXPECT_GT(cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL, 0);
}

}  // namespace
}  // namespace vortel::cli
