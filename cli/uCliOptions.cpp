#include "cli/uCliOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "link/uNotifications.h"
#include "frontend/uNotifyText.h"
#include "cli/uTerminal.h"

namespace vortel::cli {
namespace {

// The result codes a run can end with, for the exit statuses in --help.
constexpr std::array cRESULT_CODES = {cEX_PORT_NOT_READY, cEX_PORT_ERROR, cEX_CANCELLED,    cEX_NO_UPDATE,
                                      cEX_NOT_READY,      cEX_LAST_LINE,  cEX_CONVERSION,   cEX_PROGRAMMING,
                                      cEX_OTHER_LOGGER,   cEX_NO_IMAGE,   cEX_WRONG_ANSWER, cEX_INFO_ONLY};

const QString cOPT_HELP = QStringLiteral("help");
const QString cOPT_VERSION = QStringLiteral("version");
const QString cOPT_PORT = QStringLiteral("port");
const QString cOPT_FILE = QStringLiteral("file");
const QString cOPT_READ_INFO_ONLY = QStringLiteral("read-info-only");
const QString cOPT_NO_CLASS_CHECK = QStringLiteral("no-class-check");
const QString cOPT_CLEARS_MEMORY = QStringLiteral("clears-memory");
const QString cOPT_YES = QStringLiteral("yes");
const QString cOPT_JSON = QStringLiteral("json");
const QString cOPT_MAX_REPEATS = QStringLiteral("max-repeats");
const QString cOPT_ALL = QStringLiteral("all");
const QString cOPT_RECORD = QStringLiteral("record");
const QString cOPT_SINCE = QStringLiteral("since");
const QString cOPT_UNTIL = QStringLiteral("until");
const QString cOPT_RESULT = QStringLiteral("result");
const QString cOPT_USB_SERIAL = QStringLiteral("usb-serial");
const QString cOPT_LAST = QStringLiteral("last");

std::string Text(const QString& text) { return text.toStdString(); }

QCommandLineOption HelpOption() {
  return QCommandLineOption({QStringLiteral("h"), cOPT_HELP}, QStringLiteral("Show this help and exit."));
}

std::string InternalModeHelp() {
  return "Options marked (internal mode) act only in internal (service) mode, which is\n"
         "on when the current user's setting \"intern\" of Tervolin/Kvo holds the\n"
         "service code this program was built with (on Linux in\n"
         "~/.config/Tervolin/Kvo.conf, section [General]); without it they stop the\n"
         "program with exit status 2.\n";
}

std::string ExitStatusHelp() {
  std::vector<std::pair<std::int32_t, std::string>> results;
  results.reserve(std::size(cRESULT_CODES) + 1);
  for (const std::int32_t iCode : cRESULT_CODES) results.emplace_back(iCode, ExitStatusText(iCode));
  results.emplace_back(cEX_NO_ANSWER, ExitStatusText(cEX_NO_ANSWER));
  std::sort(results.begin(), results.end());
  std::string text =
      "Exit status:\n"
      "  0    the command did what it was asked; for update: the update completed\n"
      "  1    nothing was started (the question was answered No, the firmware file\n"
      "       or the record file could not be used), or a run ended with an error\n"
      "       without a code\n"
      "  2    the command line cannot be used\n"
      "  3    update with several ports, station: an update did not complete (each\n"
      "       port's own status is in the summary and the record)\n"
      "  " +
      std::to_string(cEXIT_RECORD_LOST) +
      "    a line of --record could not be written (a full disk); this goes\n"
      "       before the other statuses, and the update's own is in its last line,\n"
      "       the summary and the JSON result\n"
      "  the result code of a run that failed, shown here with its text:\n";
  for (const auto& [iCode, sText] : results) {
    char code[16];
    std::snprintf(code, sizeof code, "  %-4d ", static_cast<int>(iCode));
    text += code + sText + "\n";
  }
  text += "  " + std::to_string(cEXIT_INTERRUPTED) +
          "  a second Ctrl+C (or one after SIGTERM) ended the program at once\n";
  text +=
      "SIGTERM (kill, systemctl stop, a shutdown) cancels as a first Ctrl+C does and\n"
      "never ends the program at once: each run ends at its next frame with its\n"
      "usual status (20 when it was cancelled).\n";
  text += "When the port failed (" + std::to_string(cEX_PORT_NOT_READY) + ", " + std::to_string(cEX_PORT_ERROR) +
          "), or a repeat found another USB device at the\n"
          "port (" +
          std::to_string(cEX_OTHER_LOGGER) +
          "), a line \"Reason: ...\" on standard error says why (with --json: the\n"
          "field \"reason\" of the result).\n";
  return text;
}

std::string StationExitHelp() {
  return "Exit status:\n"
         "  0    every update the station ran completed (or none ran)\n"
         "  1    nothing was started (the question was answered No, the record file\n"
         "       could not be used)\n"
         "  2    the command line cannot be used\n"
         "  3    an update did not complete; each one's own status is in the summary\n"
         "       and the record\n"
         "  " +
         std::to_string(cEXIT_RECORD_LOST) +
         "    a line of --record could not be written (a full disk); the summary\n"
         "       says which updates the record lacks\n"
         "  " +
         std::to_string(cEXIT_INTERRUPTED) +
         "  a second Ctrl+C (or one after SIGTERM) ended the program at once\n"
         "SIGTERM (kill, systemctl stop, a shutdown) stops the station as a first\n"
         "Ctrl+C does.\n";
}

std::string MainHelp() {
  return std::string("Usage: ") + cPROGRAM +
         " <command> [options]\n"
         "Updates the firmware of a data logger's SD controller over a serial port.\n"
         "\n"
         "Commands:\n"
         "  ports      list the serial ports, one per line\n"
         "  firmware   list the firmware images this program can send\n"
         "  update     update the SD controller of the logger at a serial port, or at\n"
         "             several ports at once\n"
         "  station    wait for loggers and update each one plugged in\n"
         "  records    sum up a record file: updates by result, image and logger class\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "  -v, --version  show the program's version and exit\n"
         "\n"
         "Run '" +
         cPROGRAM + " <command> --help' for the options of a command.\n\n" + ExitStatusHelp();
}

// The parser's own help without its usage line, under ours; sArguments
// follow the options in the usage line.
std::string CommandHelp(const QCommandLineParser& parser, std::string_view command, const std::string& sAbout,
                        const std::string& sAfter, const std::string& sArguments = {}) {
  QString options = parser.helpText();
  options.remove(0, options.indexOf(QLatin1Char('\n')) + 1);
  while (options.startsWith(QLatin1Char('\n'))) options.remove(0, 1);
  return std::string("Usage: ") + cPROGRAM + " " + std::string(command) + " [options]" +
         (sArguments.empty() ? "" : " " + sArguments) + "\n" + sAbout + "\n" + Text(options) +
         (sAfter.empty() ? "" : "\n" + sAfter);
}

std::string UpdateAbout() {
  return "Updates the SD controller of the logger at a serial port: identifies the\n"
         "logger and its controller, picks the built-in image made for exactly that\n"
         "controller, programs and verifies it line by line and restarts the\n"
         "controller.\n"
         "\n"
         "Before it starts it asks on the terminal whether to go on: with\n"
         "--clears-memory whether the measurements may be cleared, in internal mode\n"
         "nothing else, otherwise whether the measurements are saved. --yes answers\n"
         "Yes. --file asks nothing.\n"
         "\n"
         "Report lines \"hh-nn-ss -> text\" go to standard output, a progress bar to\n"
         "standard error when that is a terminal. Ctrl+C cancels the run at its next\n"
         "frame; a second Ctrl+C ends the program at once. SIGTERM cancels as the\n"
         "first Ctrl+C does, however often it comes: the run still ends with its last\n"
         "line, its record line and its status.\n"
         "\n"
         "A logger that stops answering gets a new run 1.5 s later, and a run that\n"
         "could not program a line a new run at once. --max-repeats bounds both;\n"
         "without it there is no limit when standard input is a terminal, and " +
         std::to_string(cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL) +
         "\n"
         "repeats otherwise (in a script). When they run out, the last line says so.\n"
         "\n"
         "The update goes on to its end when its output goes away (a pipe closed by\n"
         "its reader, a terminal closed with SIGHUP): what cannot be written is\n"
         "dropped, and the exit status is that of the run.\n"
         "\n"
         "With --json every notification is one line {\"time\", \"kind\", \"payload\",\n"
         "\"text\"}, the start of a run {\"time\", \"port\", \"text\"}, and the last line\n"
         "{\"time\", \"result\", \"exit\", \"text\", \"failed_attempts\"}, with\n"
         "\"record_error\" when the record line could not be written; a firmware file\n"
         "that cannot be used gives that last line alone, with the result null.\n"
         "\n"
         "Several ports (--port repeated, or --all) are updated at once, each in a\n"
         "process of its own; the question is asked once for all. On a terminal a\n"
         "live line per port shows state, percent, line and time left; otherwise\n"
         "the report lines come prefixed with their port, and --json adds \"port\"\n"
         "to every object. Ctrl+C or SIGTERM cancels every update (it is passed on to\n"
         "each as SIGTERM); each ends with its result. A summary table ends the\n"
         "run: exit status 0 when every update completed, 3 when any did not.\n"
         "\n"
         "--record FILE appends a line to FILE for every finished update: a JSON\n"
         "object with port, started, ended, seconds, result (the exit status of\n"
         "that update), text, reason (why the port failed, if known), logger_class,\n"
         "logger_version, platform, print,\n"
         "controller_version, image, repeats, failed_attempts, usb_serial, usb_id\n"
         "and usb_driver for a USB adapter, and latency_ms where the adapter's\n"
         "latency timer is known. A file that cannot be written, or anything but\n"
         "a regular file, is refused before anything starts. A line that cannot\n"
         "be written at the end of an update (a full disk) is named in the last\n"
         "line or the summary, and the exit status is 4.\n";
}

std::string StationAbout() {
  return "Waits for loggers: every USB serial port that appears gets one update as\n"
         "soon as it appears, while the others go on. A logger that stays plugged\n"
         "in is not updated again; unplugged and plugged in again, it is. Ports\n"
         "plugged in before the station starts are left alone. The question is\n"
         "asked once, at the start.\n"
         "\n"
         "One line for every finished update (a bell on a terminal when it\n"
         "failed), and a live line for each update under way on a terminal. Runs\n"
         "until Ctrl+C or SIGTERM, which cancels the updates under way; then a\n"
         "summary of every update it ran. Exit status 0 when every update\n"
         "completed, 3 when any did not.\n";
}

std::string RecordsAbout() {
  return std::string(
             "Sums up a record file, as \"update --record\" and \"station --record\" write\n"
             "it: how many updates ended with each result, how many went to each image\n"
             "and to each logger class (and how many of those completed), then the last\n"
             "updates with their time, port, USB serial number, class, image, result\n"
             "and text. Without FILE it reads the station service's record,\n") +
         cSERVICE_RECORD_FILE +
         ";\n"
         "with - standard input.\n"
         "\n"
         "--since and --until take the updates that ended within those times: a day\n"
         "(2024-05-06) or a day and time (2024-05-06T14:00, 2024-05-06 14:00:30),\n"
         "in local time unless an offset follows (+02:00, Z). --since takes a day\n"
         "from its start, --until up to its end. --result takes a result code, or\n"
         "completed or failed; --result and --usb-serial may be repeated, and an\n"
         "update passes when it matches any of them.\n"
         "\n"
         "A line that is not a whole record (one cut short by a power loss) is\n"
         "counted and named with its line number, and the rest of the file still\n"
         "counts; a record written right after a cut one on the same line counts.\n"
         "\n"
         "With --json the summary is one JSON object on one line: file, lines,\n"
         "records, matched, completed, first_ended, last_ended, by_result (result,\n"
         "text, count), by_image (image, count, completed), by_logger_class\n"
         "(logger_class, name, count, completed), last_updates (the records as the\n"
         "file has them) and damaged (line, reason).\n";
}

std::string RecordsExitHelp() {
  return "Exit status:\n"
         "  0    the file was read (lines that are not whole records are named, and\n"
         "       none matching is no error)\n"
         "  1    the file cannot be read\n"
         "  2    the command line cannot be used\n";
}

TParsed Usage(std::string sText, std::string_view command = {}) {
  return {TParsed::TKind::Usage, {}, std::move(sText), std::string(command)};
}
TParsed Print(std::string sText) { return {TParsed::TKind::Print, {}, std::move(sText), {}}; }

// Parses the command's own arguments (after the command's name), which may
// hold up to nPositional arguments besides the options.
bool ParseCommand(QCommandLineParser& parser, const QStringList& args, std::string& sError,
                  qsizetype nPositional = 0) {
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  if (!parser.parse(args)) {
    sError = Text(parser.errorText());
    return false;
  }
  if (parser.positionalArguments().size() > nPositional) {
    sError = "Unexpected argument '" + Text(parser.positionalArguments().at(nPositional)) + "'.";
    return false;
  }
  return true;
}

bool ParseRecord(const QCommandLineParser& parser, TCommandLine& line, std::string& sError) {
  if (!parser.isSet(cOPT_RECORD)) return true;
  line.sRecord = Text(parser.value(cOPT_RECORD));
  if (!line.sRecord.empty()) return true;
  sError = "--record needs a file name.";
  return false;
}

bool ParseMaxRepeats(const QCommandLineParser& parser, TCommandLine& line, std::string& sError) {
  if (!parser.isSet(cOPT_MAX_REPEATS)) return true;
  bool bNumber = false;
  const int n = parser.value(cOPT_MAX_REPEATS).toInt(&bNumber);
  if (!bNumber || n < 0) {
    sError = "--max-repeats needs a number from 0 up, not '" + Text(parser.value(cOPT_MAX_REPEATS)) + "'.";
    return false;
  }
  line.maxRepeats = n;
  return true;
}

// Each command's own arguments, parsed into line by a parser that knows
// --help: the help or what is wrong, or none when line is ready to run.
using TParseCommand = std::optional<TParsed> (*)(QCommandLineParser& parser, const QStringList& rest,
                                                 TCommandLine& line);

struct TCommandParser {
  std::string_view name;
  TCommand command;
  TParseCommand parse;
};

std::optional<TParsed> ParsePorts(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  parser.addOption(
      QCommandLineOption(cOPT_JSON,
                         QStringLiteral("Print each port as a JSON object on a line of its own instead.")));
  if (!ParseCommand(parser, rest, sError)) return Usage(sError, cCMD_PORTS);
  if (parser.isSet(cOPT_HELP))
    return Print(CommandHelp(parser, cCMD_PORTS,
                             "Lists the serial ports a logger can be at, one per line: on Linux the USB\n"
                             "serial ports, such as /dev/ttyUSB0 and /dev/ttyACM0. After the name comes\n"
                             "the port's USB adapter, where known: its driver, vendor:product, serial\n"
                             "number and the latency timer in force (ftdi_sio), e.g.\n"
                             "  /dev/ttyUSB0  ftdi_sio 0403:6001 serial A1 latency 16 ms\n"
                             "With --json each port is {\"port\", \"driver\", \"usb_id\", \"usb_serial\",\n"
                             "\"latency_ms\"}, null for what is not known.\n",
                             ""));
  line.bJson = parser.isSet(cOPT_JSON);
  return std::nullopt;
}

std::optional<TParsed> ParseFirmware(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  parser.addOption(QCommandLineOption(cOPT_FILE,
                                      QStringLiteral("Show this firmware file's header first (internal mode)."),
                                      QStringLiteral("FILE")));
  if (!ParseCommand(parser, rest, sError)) return Usage(sError, cCMD_FIRMWARE);
  if (parser.isSet(cOPT_HELP))
    return Print(CommandHelp(parser, cCMD_FIRMWARE,
                             "Lists the firmware images this program can send, newest first, with\n"
                             "the device they are made for, version, platform, print, date and boot\n"
                             "loader.\n",
                             InternalModeHelp()));
  line.sFile = Text(parser.value(cOPT_FILE));
  if (parser.isSet(cOPT_FILE) && line.sFile.empty()) return Usage("--file needs a file name.", cCMD_FIRMWARE);
  return std::nullopt;
}

std::optional<TParsed> ParseUpdate(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  parser.addOptions({
      QCommandLineOption(cOPT_PORT,
                         QStringLiteral("The serial port (default: the only listed port); repeated, the "
                                        "ports to update at once."),
                         QStringLiteral("PORT")),
      QCommandLineOption(cOPT_ALL, QStringLiteral("Update every listed port at once.")),
      QCommandLineOption(cOPT_RECORD, QStringLiteral("Append a record line for every finished update to FILE."),
                         QStringLiteral("FILE")),
      QCommandLineOption(cOPT_FILE,
                         QStringLiteral("Update from this firmware file instead of the built-in images; "
                                        "asks nothing (internal mode)."),
                         QStringLiteral("FILE")),
      QCommandLineOption(cOPT_READ_INFO_ONLY,
                         QStringLiteral("Stop after reading the devices' identity and choosing the image "
                                        "(internal mode).")),
      QCommandLineOption(cOPT_NO_CLASS_CHECK,
                         QStringLiteral("Accept an image whatever device class it is made for (internal mode).")),
      QCommandLineOption(cOPT_CLEARS_MEMORY, QStringLiteral("The update clears the logger's measurements.")),
      QCommandLineOption({QStringLiteral("y"), cOPT_YES}, QStringLiteral("Answer the question with Yes.")),
      QCommandLineOption(cOPT_JSON, QStringLiteral("Print one JSON object per line instead of report lines.")),
      QCommandLineOption(cOPT_MAX_REPEATS,
                         QString::fromStdString("Repeat a run at most N times (default: no limit when standard "
                                                "input is a terminal, else " +
                                                std::to_string(cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL) + ")."),
                         QStringLiteral("N")),
  });
  if (!ParseCommand(parser, rest, sError)) return Usage(sError, cCMD_UPDATE);
  if (parser.isSet(cOPT_HELP))
    return Print(CommandHelp(parser, cCMD_UPDATE, UpdateAbout(), InternalModeHelp() + "\n" + ExitStatusHelp()));
  if (parser.isSet(cOPT_PORT)) line.port = Text(parser.value(cOPT_PORT));
  for (const QString& sPort : parser.values(cOPT_PORT)) {
    if (sPort.isEmpty()) return Usage("--port needs a port name.", cCMD_UPDATE);
    line.ports.push_back(Text(sPort));
  }
  line.bAll = parser.isSet(cOPT_ALL);
  if (!ParseRecord(parser, line, sError)) return Usage(sError, cCMD_UPDATE);
  line.sFile = Text(parser.value(cOPT_FILE));
  if (parser.isSet(cOPT_FILE) && line.sFile.empty()) return Usage("--file needs a file name.", cCMD_UPDATE);
  line.bReadInfoOnly = parser.isSet(cOPT_READ_INFO_ONLY);
  line.bNoClassCheck = parser.isSet(cOPT_NO_CLASS_CHECK);
  line.bClearsMemory = parser.isSet(cOPT_CLEARS_MEMORY);
  line.bYes = parser.isSet(cOPT_YES);
  line.bJson = parser.isSet(cOPT_JSON);
  if (!ParseMaxRepeats(parser, line, sError)) return Usage(sError, cCMD_UPDATE);
  return std::nullopt;
}

std::optional<TParsed> ParseStation(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  parser.addOptions({
      QCommandLineOption(cOPT_CLEARS_MEMORY, QStringLiteral("The updates clear the loggers' measurements.")),
      QCommandLineOption({QStringLiteral("y"), cOPT_YES}, QStringLiteral("Answer the question with Yes.")),
      QCommandLineOption(cOPT_JSON,
                         QStringLiteral("Print the updates' JSON objects, each with \"port\", instead of lines.")),
      QCommandLineOption(cOPT_MAX_REPEATS,
                         QString::fromStdString("Repeat each update's run at most N times (default: " +
                                                std::to_string(cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL) + ")."),
                         QStringLiteral("N")),
      QCommandLineOption(cOPT_RECORD, QStringLiteral("Append a record line for every finished update to FILE."),
                         QStringLiteral("FILE")),
  });
  if (!ParseCommand(parser, rest, sError)) return Usage(sError, cCMD_STATION);
  if (parser.isSet(cOPT_HELP)) return Print(CommandHelp(parser, cCMD_STATION, StationAbout(), StationExitHelp()));
  line.bClearsMemory = parser.isSet(cOPT_CLEARS_MEMORY);
  line.bYes = parser.isSet(cOPT_YES);
  line.bJson = parser.isSet(cOPT_JSON);
  if (!ParseRecord(parser, line, sError)) return Usage(sError, cCMD_STATION);
  if (!ParseMaxRepeats(parser, line, sError)) return Usage(sError, cCMD_STATION);
  return std::nullopt;
}

std::optional<TParsed> ParseRecords(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  parser.addOptions({
      QCommandLineOption(cOPT_SINCE, QStringLiteral("Only updates that ended at or after WHEN."),
                         QStringLiteral("WHEN")),
      QCommandLineOption(cOPT_UNTIL, QStringLiteral("Only updates that ended up to WHEN."), QStringLiteral("WHEN")),
      QCommandLineOption(cOPT_RESULT,
                         QStringLiteral("Only updates with this result: a result code, completed or failed."),
                         QStringLiteral("RESULT")),
      QCommandLineOption(cOPT_USB_SERIAL,
                         QStringLiteral("Only updates through the USB adapter of this serial number."),
                         QStringLiteral("SERIAL")),
      QCommandLineOption(cOPT_LAST,
                         QString::fromStdString("List the last N updates (default " +
                                                std::to_string(cDEFAULT_LAST_UPDATES) + ", 0 for none)."),
                         QStringLiteral("N")),
      QCommandLineOption(cOPT_JSON, QStringLiteral("Print the summary as one JSON object.")),
  });
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The record file; - for standard input."),
                               QStringLiteral("[FILE]"));
  if (!ParseCommand(parser, rest, sError, 1)) return Usage(sError, cCMD_RECORDS);
  if (parser.isSet(cOPT_HELP))
    return Print(CommandHelp(parser, cCMD_RECORDS, RecordsAbout(), RecordsExitHelp(), "[FILE]"));
  line.sRecordsFile = parser.positionalArguments().isEmpty() ? cSERVICE_RECORD_FILE
                                                             : Text(parser.positionalArguments().first());
  if (line.sRecordsFile.empty()) return Usage("The record file needs a name.", cCMD_RECORDS);
  for (const auto& [option, bUntil] : {std::pair{cOPT_SINCE, false}, std::pair{cOPT_UNTIL, true}}) {
    if (!parser.isSet(option)) continue;
    const auto time = ParseRecordTime(Text(parser.value(option)), bUntil);
    if (!time)
      return Usage("--" + Text(option) + " needs a day or a time such as 2024-05-06 or 2024-05-06T14:00, not '" +
                       Text(parser.value(option)) + "'.",
                   cCMD_RECORDS);
    (bUntil ? line.filter.until : line.filter.since) = time;
  }
  for (const QString& sResult : parser.values(cOPT_RESULT))
    if (!AddResultFilter(Text(sResult), line.filter))
      return Usage("--result needs a result code, completed or failed, not '" + Text(sResult) + "'.", cCMD_RECORDS);
  for (const QString& sSerial : parser.values(cOPT_USB_SERIAL)) line.filter.usbSerials.insert(Text(sSerial));
  if (parser.isSet(cOPT_LAST)) {
    bool bNumber = false;
    const int n = parser.value(cOPT_LAST).toInt(&bNumber);
    if (!bNumber || n < 0)
      return Usage("--last needs a number from 0 up, not '" + Text(parser.value(cOPT_LAST)) + "'.", cCMD_RECORDS);
    line.nLastUpdates = static_cast<std::size_t>(n);
  }
  line.bJson = parser.isSet(cOPT_JSON);
  return std::nullopt;
}

constexpr std::array cCOMMAND_PARSERS = {
    TCommandParser{cCMD_PORTS, TCommand::Ports, ParsePorts},
    TCommandParser{cCMD_FIRMWARE, TCommand::Firmware, ParseFirmware},
    TCommandParser{cCMD_UPDATE, TCommand::Update, ParseUpdate},
    TCommandParser{cCMD_STATION, TCommand::Station, ParseStation},
    TCommandParser{cCMD_RECORDS, TCommand::Records, ParseRecords},
};

}  // namespace

std::string ExitStatusText(std::int32_t iExit) {
  // Both repeated endings end the program only when the repeats ran out.
  const std::string sRepeatsRanOut = " (the repeats ran out)";
  if (iExit == cEX_NO_ANSWER) return ReactionTo(cMSG_REPEAT, 0, "").sText + sRepeatsRanOut;
  return ResultText(iExit, "PORT") + (iExit == cEX_PROGRAMMING ? sRepeatsRanOut : "");
}

std::optional<int> MaxRepeats(const TCommandLine& line, bool bTerminalIn) {
  if (line.maxRepeats) return line.maxRepeats;
  if (bTerminalIn) return std::nullopt;
  return cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL;
}

TParsed ParseCommandLine(const QStringList& args) {
  QCommandLineParser main;
  main.addOption(HelpOption());
  main.addOption(QCommandLineOption({QStringLiteral("v"), cOPT_VERSION}, QStringLiteral("Show the version.")));
  main.addPositionalArgument(QStringLiteral("command"),
                             QStringLiteral("ports, firmware, update, station or records"));
  // Everything after the command belongs to it.
  main.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  if (!main.parse(args)) return Usage(Text(main.errorText()));
  if (main.isSet(cOPT_VERSION)) return Print(std::string(cPROGRAM) + " " + VORTEL_VERSION + "\n");
  QStringList rest = main.positionalArguments();
  if (rest.isEmpty()) {
    if (main.isSet(cOPT_HELP)) return Print(MainHelp());
    return Usage("No command given.");
  }
  const std::string sCommand = Text(rest.takeFirst());
  rest.prepend(args.isEmpty() ? QString::fromLatin1(cPROGRAM) : args.first());
  // "--help update" asks for the command's help as "update --help" does.
  if (main.isSet(cOPT_HELP)) rest.append(QStringLiteral("--help"));

  const auto* it = std::ranges::find(cCOMMAND_PARSERS, sCommand, &TCommandParser::name);
  if (it == std::ranges::end(cCOMMAND_PARSERS)) return Usage("Unknown command '" + sCommand + "'.");
  TParsed parsed;
  parsed.kind = TParsed::TKind::Run;
  parsed.line.command = it->command;
  QCommandLineParser parser;
  parser.addOption(HelpOption());
  if (std::optional<TParsed> stop = it->parse(parser, rest, parsed.line)) return *std::move(stop);
  return parsed;
}

}  // namespace vortel::cli
