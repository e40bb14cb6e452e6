// The exit statuses of vortel-fwupdate-cli, in one place: the constants,
// the status an update's result becomes, and the tables --help shows. No
// Qt here: the Windows console code that exits with cEXIT_INTERRUPTED
// builds without it.
#pragma once

#include <cstdint>
#include <string>

namespace vortel::cli {

// Exit statuses besides the result codes of a run.
inline constexpr int cEXIT_OK = 0;
// Nothing was started (the question was declined, the firmware file could
// not be used), or a run ended with an error that has no code of its own.
inline constexpr int cEXIT_FAILED = 1;
inline constexpr int cEXIT_USAGE = 2;
// Several ports or the station: an update did not complete.
inline constexpr int cEXIT_BENCH_FAILED = 3;
// A line of --record could not be written (a full disk): the record lacks
// an update. It goes before the update's own status, which its last line,
// the summary and --json still show.
inline constexpr int cEXIT_RECORD_LOST = 4;
// Exit statuses from here up mean something else to a shell: a result code
// this high becomes cEXIT_FAILED.
inline constexpr int cFIRST_SHELL_STATUS = 126;
// The largest exit status a process can have.
inline constexpr int cMAX_EXIT_STATUS = 255;
// Exit statuses above this tell the signal that ended a process.
inline constexpr int cSIGNAL_STATUS_BASE = 128;
// The last signal number a status above cSIGNAL_STATUS_BASE names.
inline constexpr int cSIGNAL_LAST = 64;
// Exit status after a Ctrl+C that followed an earlier request to stop: 128
// + the number of the interrupt signal, as shells report a program the
// signal ended.
inline constexpr int cEXIT_INTERRUPTED = 130;

// The exit status of an update whose run ended with iResult (completed
// when bCompleted): 0, the result code itself, or cEXIT_FAILED for a code
// that is no status of its own.
int ExitStatusOf(std::int32_t iResult, bool bCompleted);

// The text --help gives for the exit status of a run that failed with that
// result code (the shared table's text, and whether repeats ran out).
std::string ExitStatusText(std::int32_t iExit);

// The commands whose --help lists their exit statuses.
enum class TExitHelp { Update, Station, Records };

// "Exit status:" and the table of the command's statuses, with what follows
// it in its help.
std::string ExitStatusHelp(TExitHelp command);

}  // namespace vortel::cli
