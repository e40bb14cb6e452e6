// The command line of vortel-fwupdate-cli: a command and its options.
#pragma once

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/contract/uExitStatus.h"
#include "cli/contract/uOptionTable.h"
#include "cli/record/uRecordSummary.h"

namespace vortel::cli {

// The record file of the station service, which "records" reads when it is
// given none.
inline constexpr const char* cSERVICE_RECORD_FILE = VORTEL_SERVICE_RECORD;
// "records -" reads standard input.
inline constexpr std::string_view cSTANDARD_INPUT = "-";

enum class TCommand { Ports, Firmware, Update, Station, Records };

// The command and its options: update's and station's, which a bench
// passes on, and those of records.
struct TCommandLine : TUpdateOptions {
  TCommand command = TCommand::Update;
  // records: the file (cSERVICE_RECORD_FILE when none is given), which
  // updates, and how many of the last to list.
  std::string sRecordsFile;
  TRecordFilter filter;
  std::size_t nLastUpdates = cDEFAULT_LAST_UPDATES;
};

// Repeats of a run when --max-repeats is not given and standard input is no
// terminal: a script must not wait for ever on a logger that never answers.
inline constexpr int cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL = 3;

// The repeats an update allows: --max-repeats when given, else no limit
// with a terminal on standard input (someone is there to press Ctrl+C) and
// cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL without one.
std::optional<int> MaxRepeats(const TCommandLine& line, bool bTerminalIn);

struct TParsed {
  enum class TKind { Run, Print, Usage };
  TKind kind = TKind::Usage;
  TCommandLine line;  // for Run
  std::string sText;  // for Print: help or version; for Usage: what is wrong
  // For Usage: the command whose --help explains more; empty for the
  // program's own --help.
  std::string sCommand;
};

// Reads args (args[0] is the program). Help and version are Print; anything
// that cannot be used is Usage.
TParsed ParseCommandLine(const QStringList& args);

}  // namespace vortel::cli
