// The command line of vortel-fwupdate-cli: a command and its options.
#pragma once

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/record/uRecordSummary.h"

namespace vortel::cli {

inline constexpr const char* cPROGRAM = "vortel-fwupdate-cli";
inline constexpr std::string_view cCMD_PORTS = "ports";
inline constexpr std::string_view cCMD_FIRMWARE = "firmware";
inline constexpr std::string_view cCMD_UPDATE = "update";
inline constexpr std::string_view cCMD_STATION = "station";
inline constexpr std::string_view cCMD_RECORDS = "records";

// The record file of the station service, which "records" reads when it is
// given none.
inline constexpr const char* cSERVICE_RECORD_FILE = VORTEL_SERVICE_RECORD;
// "records -" reads standard input.
inline constexpr std::string_view cSTANDARD_INPUT = "-";

// Exit statuses besides the result codes of a run.
inline constexpr int cEXIT_OK = 0;
// Nothing was started (the question was declined, the firmware file could
// not be used), or a run ended with an error that has no code of its own.
inline constexpr int cEXIT_FAILED = 1;
inline constexpr int cEXIT_USAGE = 2;
// A line of --record could not be written (a full disk): the record lacks
// an update. It goes before the update's own status, which its last line,
// the summary and --json still show.
inline constexpr int cEXIT_RECORD_LOST = 4;

enum class TCommand { Ports, Firmware, Update, Station, Records };

struct TCommandLine {
  TCommand command = TCommand::Update;
  std::optional<std::string> port;  // update: none means the only listed port
  std::vector<std::string> ports;   // update: every --port, in order
  bool bAll = false;                // update: every listed port
  std::string sRecord;              // update, station: the record file; empty: none
  std::string sFile;                // firmware, update: empty means none
  bool bReadInfoOnly = false;
  bool bNoClassCheck = false;
  bool bClearsMemory = false;
  bool bYes = false;
  bool bJson = false;
  std::optional<int> maxRepeats;  // none: as MaxRepeats says
  // records: the file (cSERVICE_RECORD_FILE when none is given), which
  // updates, and how many of the last to list.
  std::string sRecordsFile;
  TRecordFilter filter;
  std::size_t nLastUpdates = cDEFAULT_LAST_UPDATES;
};

// The text --help gives for the exit status of a run that failed with that
// result code (the shared table's text, and whether repeats ran out).
std::string ExitStatusText(std::int32_t iExit);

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
