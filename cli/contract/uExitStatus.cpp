/*
 * Maps the result of a run to a process exit status and composes the exit status section of
 * --help. The help draws on two sources: a fixed table of rows, each tagged with its command, and
 * the result codes of a run, whose wording comes from ResultText and ReactionTo. ExitStatusHelp
 * joins them, with the result codes standing between the rows below cFIRST_SHELL_STATUS and those
 * from it upward. ExitRow lays out both kinds of row, so their columns line up.
 */
#include "cli/contract/uExitStatus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/uNotifyText.h"
#include "link/uNotifications.h"

namespace vortel::cli {
namespace {

// The result codes a run can end with, for the exit statuses in --help.
constexpr std::array cRESULT_CODES = {cEX_PORT_NOT_READY, cEX_PORT_ERROR, cEX_CANCELLED,    cEX_NO_UPDATE,
                                      cEX_NOT_READY,      cEX_LAST_LINE,  cEX_CONVERSION,   cEX_PROGRAMMING,
                                      cEX_OTHER_LOGGER,   cEX_NO_IMAGE,   cEX_WRONG_ANSWER, cEX_INFO_ONLY};

// One row of a command's exit status table; a line break in the text goes
// on under the text's first line.
struct TExitRow {
  // A row belongs to one command only; a status that several commands share has a row for each,
  // with wording of its own.
  TExitHelp command;
  int iStatus;
  std::string_view sText;
};

// ExitRows filters this table without sorting it, so the order here is the order in the help. Line
// breaks are set by hand, since nothing wraps a long text.
constexpr std::array cEXIT_ROWS = {
    TExitRow{TExitHelp::Update, cEXIT_OK, "the command did what it was asked; for update: the update completed"},
    TExitRow{TExitHelp::Update, cEXIT_FAILED,
             "nothing was started (the question was answered No, the firmware file\n"
             "or the record file could not be used), or a run ended with an error\n"
             "without a code"},
    TExitRow{TExitHelp::Update, cEXIT_USAGE, "the command line cannot be used"},
    TExitRow{TExitHelp::Update, cEXIT_BENCH_FAILED,
             "update with several ports, station: an update did not complete (each\n"
             "port's own status is in the summary and the record)"},
    TExitRow{TExitHelp::Update, cEXIT_RECORD_LOST,
             "a line of --record could not be written (a full disk); this goes\n"
             "before the other statuses, and the update's own is in its last line,\n"
             "the summary and the JSON result"},
    TExitRow{TExitHelp::Update, cEXIT_INTERRUPTED,
             "a second Ctrl+C (or one after SIGTERM) ended the program at once"},
    TExitRow{TExitHelp::Station, cEXIT_OK, "every update the station ran completed (or none ran)"},
    TExitRow{TExitHelp::Station, cEXIT_FAILED,
             "nothing was started (the question was answered No, the record file\n"
             "could not be used)"},
    TExitRow{TExitHelp::Station, cEXIT_USAGE, "the command line cannot be used"},
    TExitRow{TExitHelp::Station, cEXIT_BENCH_FAILED,
             "an update did not complete; each one's own status is in the summary\n"
             "and the record"},
    TExitRow{TExitHelp::Station, cEXIT_RECORD_LOST,
             "a line of --record could not be written (a full disk); the summary\n"
             "says which updates the record lacks"},
    TExitRow{TExitHelp::Station, cEXIT_INTERRUPTED,
             "a second Ctrl+C (or one after SIGTERM) ended the program at once"},
    TExitRow{TExitHelp::Records, cEXIT_OK,
             "the file was read (lines that are not whole records are named, and\n"
             "none matching is no error)"},
    TExitRow{TExitHelp::Records, cEXIT_FAILED, "the file cannot be read"},
    TExitRow{TExitHelp::Records, cEXIT_USAGE, "the command line cannot be used"},
};

// "  3    text", the text's further lines under its first.
std::string ExitRow(int iStatus, std::string_view sText) {
  // The prefix is seven characters for a status of up to four digits: 3 gives two spaces, the
  // digit and four spaces. Even the longest int, eleven characters with its sign, makes 14 and the
  // terminator, which fits in 16.
  char status[16];
  std::snprintf(status, sizeof status, "  %-4d ", iStatus);
  std::string text = status;
  for (const char c : sText) {
    text += c;
    // Indents by the length of the prefix actually printed, so further lines stay aligned even
    // when a longer number widens it.
    if (c == '\n') text.append(std::strlen(status), ' ');
  }
  text += '\n';
  return text;
}

// The rows of command with a status below (bBelow) or from cFIRST_SHELL_STATUS.
std::string ExitRows(TExitHelp command, bool bBelow) {
  std::string text;
  // Comparing the test with bBelow lets one loop serve both halves: 4 is below 126 and appears
  // when bBelow is true, 130 is not and appears when it is false. No row can appear in both.
  for (const TExitRow& row : cEXIT_ROWS)
    if (row.command == command && (row.iStatus < cFIRST_SHELL_STATUS) == bBelow)
      text += ExitRow(row.iStatus, row.sText);
  return text;
}

std::string ResultRows() {
  std::vector<std::pair<std::int32_t, std::string>> results;
  results.reserve(std::size(cRESULT_CODES) + 1);
  for (const std::int32_t iCode : cRESULT_CODES) results.emplace_back(iCode, ExitStatusText(iCode));
  // cEX_NO_ANSWER is not in cRESULT_CODES, so it is added here; the one extra place reserved above
  // is for it.
  results.emplace_back(cEX_NO_ANSWER, ExitStatusText(cEX_NO_ANSWER));
  // Pairs compare by their first member, so the rows come out in ascending order of code, however
  // the array is arranged.
  std::sort(results.begin(), results.end());
  std::string text = "  the result code of a run that failed, shown here with its text:\n";
  for (const auto& [iCode, sText] : results) text += ExitRow(iCode, sText);
  return text;
}

}  // namespace

// Completion wins over the code. A failed run passes on codes 3 to 125 unchanged; anything else
// becomes cEXIT_FAILED, so that a failure never reads as success, a usage error or a shell's own
// status. For example 20 stays 20, while 0, 2 and 126 all become 1.
int ExitStatusOf(std::int32_t iResult, bool bCompleted) {
  if (bCompleted) return cEXIT_OK;
  if (iResult > cEXIT_USAGE && iResult < cFIRST_SHELL_STATUS) return iResult;
  return cEXIT_FAILED;
}

std::string ExitStatusText(std::int32_t iExit) {
  // Both repeated endings end the program only when the repeats ran out.
  const std::string sRepeatsRanOut = " (the repeats ran out)";
  // This code takes its wording from the reaction to a repeat message instead of ResultText, so it
  // has to be handled before the general case below.
  if (iExit == cEX_NO_ANSWER) return ReactionTo(cMSG_REPEAT, 0, "").sText + sRepeatsRanOut;
  // The help is not about a particular port, so the word PORT is passed in place of a port's name.
  return ResultText(iExit, "PORT") + (iExit == cEX_PROGRAMMING ? sRepeatsRanOut : "");
}

std::string ExitStatusHelp(TExitHelp command) {
  std::string text = "Exit status:\n" + ExitRows(command, true);
  // Only update lists the result codes; the station's rows point to the summary and the record for
  // each update's own status.
  if (command == TExitHelp::Update) text += ResultRows();
  text += ExitRows(command, false);
  switch (command) {
    // The port codes are inserted from their constants, whereas the 20 for a cancelled run is part
    // of the text and does not follow one.
    case TExitHelp::Update:
      return text +
             "SIGTERM (kill, systemctl stop, a shutdown) cancels as a first Ctrl+C does and\n"
             "never ends the program at once: each run ends at its next frame with its\n"
             "usual status (20 when it was cancelled).\n"
             "When the port failed (" +
             std::to_string(cEX_PORT_NOT_READY) + ", " + std::to_string(cEX_PORT_ERROR) +
             "), or a repeat found another USB device at the\n"
             "port (" +
             std::to_string(cEX_OTHER_LOGGER) +
             "), a line \"Reason: ...\" on standard error says why (with --json: the\n"
             "field \"reason\" of the result).\n";
    case TExitHelp::Station:
      return text +
             "SIGTERM (kill, systemctl stop, a shutdown) stops the station as a first\n"
             "Ctrl+C does.\n";
    // Nothing follows the table for records. It has no row from cFIRST_SHELL_STATUS up either, so
    // the second ExitRows call added an empty string.
    case TExitHelp::Records: break;
  }
  return text;
}

}  // namespace vortel::cli
