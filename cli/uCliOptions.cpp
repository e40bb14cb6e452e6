/*
 * Turns the argument list into a TParsed: a command line ready to run, a text to print, or a usage
 * error. A first parser reads only what stands before the command and finds the command's row in a
 * table; that row's function then reads the rest with a second parser and fills a TCommandLine.
 * Each of those functions adds its options, parses, answers --help and only then checks and stores
 * values, so help comes before complaints about values but after unknown options. Option names,
 * short forms and value names come from the table behind Spec(), and the long help texts are built
 * here around Qt's own option list. Nothing is printed and no file is opened here: that is left to
 * the caller.
 */
#include "cli/uCliOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/contract/uJsonContract.h"

namespace vortel::cli {
namespace {

// Gives the text as UTF-8, the encoding Q() reads back, so a file or port name with letters
// outside ASCII comes through both ways unchanged.
std::string Text(const QString& text) { return text.toStdString(); }

// The length is passed along because a string_view need not end in a null character.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The option's name in the parser.
QString N(TOption option) { return Q(Spec(option).sName); }

// The parser's option, named and with its value as the table says; the
// description of one that acts only in internal mode ends with a mark.
QCommandLineOption Opt(TOption option, QString sDescription) {
  // The parsing and the later lookups through N() read the same table row, so an option renamed
  // there changes in both places at once.
  const TOptionSpec& spec = Spec(option);
  QStringList names;
  // An option without a short form gets its long name alone; an empty string must not go into the
  // list, as Qt does not take it for an option name.
  if (!spec.sShort.empty()) names << Q(spec.sShort);
  names << Q(spec.sName);
  // The mark is added from the table's flag and not typed into the description, so that it agrees
  // with the options InternalModeHelp() speaks of. The full stop moves behind it: "Show this."
  // becomes "Show this (internal mode).".
  if (spec.bInternalOnly) {
    if (sDescription.endsWith(QLatin1Char('.'))) sDescription.chop(1);
    sDescription += QStringLiteral(" (internal mode).");
  }
  // The value name also decides how the option is parsed: with an empty one Qt treats it as a
  // plain switch, with any other it demands a value and reports a missing one as a parse error.
  return {names, sDescription, Q(spec.sValue)};
}

// Added by hand to both parsers instead of through Qt's addHelpOption(), so that asking for help
// is an ordinary flag tested here, and no further help option of Qt's comes with it.
QCommandLineOption HelpOption() { return Opt(TOption::Help, QStringLiteral("Show this help and exit.")); }

// "time, kind": the keys, as the help lists the record's.
std::string Names(std::initializer_list<QLatin1String> keys) {
  // The empty text marks the first key, which is the one that gets no comma before it. No keys at
  // all give an empty string.
  std::string text;
  for (const QLatin1String key : keys)
    text += (text.empty() ? "" : ", ") + std::string(key.data(), static_cast<std::size_t>(key.size()));
  return text;
}

// "\"time\", \"kind\"": the keys as they stand in an object.
std::string Keys(std::initializer_list<QLatin1String> keys) {
  // Each pass adds the separator together with the opening quote, then the key and its closing
  // quote, so the quotes stay paired however many keys are given.
  std::string text;
  for (const QLatin1String key : keys)
    text += (text.empty() ? "\"" : ", \"") + std::string(key.data(), static_cast<std::size_t>(key.size())) + "\"";
  return text;
}

// Explains the mark that Opt() puts at the end of a description; the wording "(internal mode)" has
// to stay the same in both. It ends with a line break, as CommandHelp() adds none after its last
// part.
std::string InternalModeHelp() {
  return "Options marked (internal mode) act only in internal (service) mode, which is\n"
         "on when the current user's setting \"intern\" of Tervolin/Kvo holds the\n"
         "service code this program was built with (on Linux in\n"
         "~/.config/Tervolin/Kvo.conf, section [General]); without it they stop the\n"
         "program with exit status " +
         std::to_string(cEXIT_USAGE) + ".\n";
}

// Shown for --help without a command. The list of commands and options is typed by hand and not
// taken from the parser, so a new command needs a line here as well as its row in
// cCOMMAND_PARSERS.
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
         cPROGRAM + " <command> --help' for the options of a command.\n\n" + ExitStatusHelp(TExitHelp::Update);
}

// The parser's own help without its usage line, under ours; sArguments
// follow the options in the usage line.
std::string CommandHelp(const QCommandLineParser& parser, std::string_view command, const std::string& sAbout,
                        const std::string& sAfter, const std::string& sArguments = {}) {
  // Qt's text opens with a usage line of its own, which does not know the command's name.
  // Everything up to the first line break is dropped, then the blank lines left at the top; what
  // remains starts at the list of options. Without any line break indexOf gives -1, so 0
  // characters are removed.
  QString options = parser.helpText();
  options.remove(0, options.indexOf(QLatin1Char('\n')) + 1);
  while (options.startsWith(QLatin1Char('\n'))) options.remove(0, 1);
  // sAbout and sAfter are expected to end with a line break: the one added after sAbout then makes
  // a blank line before the options, and the one before sAfter sets it apart from them. With
  // "[FILE]" as sArguments the first line ends in "records [options] [FILE]".
  return std::string("Usage: ") + cPROGRAM + " " + std::string(command) + " [options]" +
         (sArguments.empty() ? "" : " " + sArguments) + "\n" + sAbout + "\n" + Text(options) +
         (sAfter.empty() ? "" : "\n" + sAfter);
}

// Key names, exit statuses and the default number of repeats are put in from constants, so the
// help follows when one of them changes. The line breaks are typed by hand around them: after a
// longer key name the width of its line needs a look.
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
         "With --json every notification is one line {" +
         Keys({cKEY_TIME, cKEY_KIND, cKEY_PAYLOAD}) + ",\n" + Keys({cKEY_TEXT}) + "}, the start of a run {" +
         Keys({cKEY_TIME, cKEY_PORT, cKEY_TEXT}) + "}, and the last line\n{" +
         Keys({cKEY_TIME, cKEY_RESULT, cKEY_EXIT, cKEY_TEXT, cKEY_FAILED_ATTEMPTS}) + "}, with\n" +
         Keys({cKEY_RECORD_ERROR}) +
         " when the record line could not be written; a firmware file\n"
         "that cannot be used gives that last line alone, with the result null.\n"
         "\n"
         "Several ports (--port repeated, or --all) are updated at once, each in a\n"
         "process of its own; the question is asked once for all. On a terminal a\n"
         "live line per port shows state, percent, line and time left; otherwise\n"
         "the report lines come prefixed with their port, and --json adds " +
         Keys({cKEY_PORT}) +
         "\n"
         "to every object. Ctrl+C or SIGTERM cancels every update (it is passed on to\n"
         "each as SIGTERM); each ends with its result. A summary table ends the\n"
         "run: exit status " +
         std::to_string(cEXIT_OK) + " when every update completed, " + std::to_string(cEXIT_BENCH_FAILED) +
         " when any did not.\n"
         "\n"
         "--record FILE appends a line to FILE for every finished update: a JSON\n"
         "object with " +
         Names({cKEY_PORT, cKEY_STARTED, cKEY_ENDED, cKEY_SECONDS, cKEY_RESULT}) +
         " (the exit status of\nthat update), " + Names({cKEY_TEXT, cKEY_REASON}) +
         " (why the port failed, if known), " + Names({cKEY_LOGGER_CLASS}) + ",\n" +
         Names({cKEY_LOGGER_VERSION, cKEY_PLATFORM, cKEY_PRINT}) + ",\n" +
         Names({cKEY_CONTROLLER_VERSION, cKEY_IMAGE, cKEY_REPEATS, cKEY_FAILED_ATTEMPTS}) + ", and " +
         Names({cKEY_USB_SERIAL}) + ",\n" + Names({cKEY_USB_ID}) + " and " + Names({cKEY_USB_DRIVER}) +
         " for a USB adapter, and " + Names({cKEY_LATENCY_MS}) +
         "\nwhere the adapter's latency timer is known. A file that cannot be written, or anything but\n"
         "a regular file, is refused before anything starts. A line that cannot\n"
         "be written at the end of an update (a full disk) is named in the last\n"
         "line or the summary, and the exit status is " +
         std::to_string(cEXIT_RECORD_LOST) + ".\n";
}

// Both exit statuses named here come from the constants; the breaks inside the last sentence are
// placed for their present length.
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
         "summary of every update it ran. Exit status " +
         std::to_string(cEXIT_OK) + " when every update\ncompleted, " + std::to_string(cEXIT_BENCH_FAILED) +
         " when any did not.\n";
}

// Unlike the keys in UpdateAbout(), the JSON names listed at the end are plain text, so a change
// to what SummaryJson() writes has to be repeated here by hand. The same goes for the forms of
// time that ParseRecordTime() accepts.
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
         "file has them), damaged (line, reason: the first few) and damaged_count.\n";
}

// The command travels with the error so that the caller can tell which command's arguments were
// wrong. It stays empty for errors found before a command is known, such as an unknown command
// name.
TParsed Usage(std::string sText, std::string_view command = {}) {
  return {TParsed::TKind::Usage, {}, std::move(sText), std::string(command)};
}
// For text that was asked for, help or version, as opposed to a complaint about the arguments.
TParsed Print(std::string sText) { return {TParsed::TKind::Print, {}, std::move(sText), {}}; }

// Parses the command's own arguments (after the command's name), which may
// hold up to nPositional arguments besides the options.
bool ParseCommand(QCommandLineParser& parser, const QStringList& args, std::string& sError,
                  qsizetype nPositional = 0) {
  // With this mode "-json" is read as "--json" and not as the four switches j, s, o and n. It has
  // to be set before parse(), and short names such as "-h" still work because Qt looks them up in
  // the same list of names.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // parse() only reports success or failure, whereas Qt's process() would print and end the
  // program by itself. It skips the first element of args as the program's name, so the caller
  // must put one there.
  if (!parser.parse(args)) {
    sError = Text(parser.errorText());
    return false;
  }
  // The index nPositional is that of the first argument too many: with 1 allowed and "a b" given,
  // the size 2 is over 1 and at(1) names "b". The size check before it keeps the index in range.
  if (parser.positionalArguments().size() > nPositional) {
    sError = "Unexpected argument '" + Text(parser.positionalArguments().at(nPositional)) + "'.";
    return false;
  }
  // Success says only that the options are known and have their values; whether a value makes
  // sense is for the command's own function to check.
  return true;
}

// Shared by update and station. True means go on, also when the option is absent; false comes with
// sError filled, and the caller adds its command's name to it. Given more than once, the last file
// name counts, as Qt's value() returns the last one.
bool ParseRecord(const QCommandLineParser& parser, TCommandLine& line, std::string& sError) {
  if (!parser.isSet(N(TOption::Record))) return true;
  line.sRecord = Text(parser.value(N(TOption::Record)));
  // Qt rejects "--record" with nothing after it, but lets "--record=" through with an empty value,
  // which is caught here.
  if (!line.sRecord.empty()) return true;
  sError = Flag(TOption::Record) + " needs a file name.";
  return false;
}

// Leaves line.maxRepeats untouched when the option is absent, so that MaxRepeats() can still tell
// "not given" from a number and choose the default.
bool ParseMaxRepeats(const QCommandLineParser& parser, TCommandLine& line, std::string& sError) {
  if (!parser.isSet(N(TOption::MaxRepeats))) return true;
  bool bNumber = false;
  // toInt() clears bNumber for text that is no whole number, such as "3x" or an empty value, and
  // for one beyond the range of int, such as 3000000000. The sign is tested separately, since "-1"
  // converts without complaint. 0 is accepted.
  const int n = parser.value(N(TOption::MaxRepeats)).toInt(&bNumber);
  if (!bNumber || n < 0) {
    sError = Flag(TOption::MaxRepeats) + " needs a number from 0 up, not '" +
             Text(parser.value(N(TOption::MaxRepeats))) + "'.";
    return false;
  }
  line.maxRepeats = n;
  return true;
}

// Each command's own arguments, parsed into line by a parser that knows
// --help: the help or what is wrong, or none when line is ready to run.
using TParseCommand = std::optional<TParsed> (*)(QCommandLineParser& parser, const QStringList& rest,
                                                 TCommandLine& line);

// One row of the command table: the word typed by the user, the value the caller acts on, and the
// function that reads that command's arguments.
struct TCommandParser {
  std::string_view name;
  TCommand command;
  TParseCommand parse;
};

// Sets the order the other command functions follow too: add the options, parse, answer --help,
// then store. Options must be added before the parse, or Qt reports them as unknown; --help itself
// was added by ParseCommandLine().
std::optional<TParsed> ParsePorts(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  parser.addOption(
      Opt(TOption::Json, QStringLiteral("Print each port as a JSON object on a line of its own instead.")));
  if (!ParseCommand(parser, rest, sError)) return Usage(sError, cCMD_PORTS);
  // Comes after the parse, so "ports --help --nonsense" is still a usage error and not the help.
  if (parser.isSet(N(TOption::Help)))
    return Print(CommandHelp(parser, cCMD_PORTS,
                             "Lists the serial ports a logger can be at, one per line: on Linux the USB\n"
                             "serial ports, such as /dev/ttyUSB0 and /dev/ttyACM0. After the name comes\n"
                             "the port's USB adapter, where known: its driver, vendor:product, serial\n"
                             "number and the latency timer in force (ftdi_sio), e.g.\n"
                             "  /dev/ttyUSB0  ftdi_sio 0403:6001 serial A1 latency 16 ms\n"
                             "With --json each port is {\"port\", \"driver\", \"usb_id\", \"usb_serial\",\n"
                             "\"latency_ms\"}, null for what is not known.\n",
                             ""));
  line.bJson = parser.isSet(N(TOption::Json));
  return std::nullopt;
}

std::optional<TParsed> ParseFirmware(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  parser.addOption(Opt(TOption::File, QStringLiteral("Show this firmware file's header first.")));
  if (!ParseCommand(parser, rest, sError)) return Usage(sError, cCMD_FIRMWARE);
  if (parser.isSet(N(TOption::Help)))
    return Print(CommandHelp(parser, cCMD_FIRMWARE,
                             "Lists the firmware images this program can send, newest first, with\n"
                             "the device they are made for, version, platform, print, date and boot\n"
                             "loader.\n",
                             InternalModeHelp()));
  // value() gives an empty string both for an absent option and for one given empty, so isSet() is
  // asked as well: absent leaves sFile empty and goes on, "--file=" is refused.
  line.sFile = Text(parser.value(N(TOption::File)));
  if (parser.isSet(N(TOption::File)) && line.sFile.empty())
    return Usage(Flag(TOption::File) + " needs a file name.", cCMD_FIRMWARE);
  return std::nullopt;
}

// Fills the line but does not weigh the options against each other: which of them go together, and
// which need internal mode, is not decided here. The checks run one after another, so with several
// wrong values the first one checked is the one reported.
std::optional<TParsed> ParseUpdate(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  parser.addOptions({
      Opt(TOption::Port, QStringLiteral("The serial port (default: the only listed port); repeated, the "
                                        "ports to update at once.")),
      Opt(TOption::All, QStringLiteral("Update every listed port at once.")),
      Opt(TOption::Record, QStringLiteral("Append a record line for every finished update to FILE.")),
      Opt(TOption::File, QStringLiteral("Update from this firmware file instead of the built-in images; "
                                        "asks nothing.")),
      Opt(TOption::ReadInfoOnly, QStringLiteral("Stop after reading the devices' identity and choosing the image.")),
      Opt(TOption::NoClassCheck, QStringLiteral("Accept an image whatever device class it is made for.")),
      Opt(TOption::ClearsMemory, QStringLiteral("The update clears the logger's measurements.")),
      Opt(TOption::Yes, QStringLiteral("Answer the question with Yes.")),
      Opt(TOption::Json, QStringLiteral("Print one JSON object per line instead of report lines.")),
      Opt(TOption::MaxRepeats, QString::fromStdString("Repeat a run at most N times (default: no limit when standard "
                                                      "input is a terminal, else " +
                                                      std::to_string(cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL) + ").")),
  });
  if (!ParseCommand(parser, rest, sError)) return Usage(sError, cCMD_UPDATE);
  if (parser.isSet(N(TOption::Help)))
    return Print(CommandHelp(parser, cCMD_UPDATE, UpdateAbout(),
                             InternalModeHelp() + "\n" + ExitStatusHelp(TExitHelp::Update)));
  // Two views of the same option are kept: port holds the last name given, ports all of them in
  // the order typed. "--port A --port B" gives port B and ports A, B. Without the option port is
  // not assigned and ports gets nothing.
  if (parser.isSet(N(TOption::Port))) line.port = Text(parser.value(N(TOption::Port)));
  for (const QString& sPort : parser.values(N(TOption::Port))) {
    // An empty name ends the parse before it reaches the list, so each entry of ports has at least
    // one character.
    if (sPort.isEmpty()) return Usage(Flag(TOption::Port) + " needs a port name.", cCMD_UPDATE);
    line.ports.push_back(Text(sPort));
  }
  line.bAll = parser.isSet(N(TOption::All));
  if (!ParseRecord(parser, line, sError)) return Usage(sError, cCMD_UPDATE);
  line.sFile = Text(parser.value(N(TOption::File)));
  if (parser.isSet(N(TOption::File)) && line.sFile.empty())
    return Usage(Flag(TOption::File) + " needs a file name.", cCMD_UPDATE);
  line.bReadInfoOnly = parser.isSet(N(TOption::ReadInfoOnly));
  line.bNoClassCheck = parser.isSet(N(TOption::NoClassCheck));
  line.bClearsMemory = parser.isSet(N(TOption::ClearsMemory));
  line.bYes = parser.isSet(N(TOption::Yes));
  line.bJson = parser.isSet(N(TOption::Json));
  // Reads the number only; what an absent one means depends on standard input, which is not known
  // here.
  if (!ParseMaxRepeats(parser, line, sError)) return Usage(sError, cCMD_UPDATE);
  return std::nullopt;
}

// Has no --port, --all or --file: they are not added to this parser, so giving one is reported as
// an unknown option.
std::optional<TParsed> ParseStation(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  // The help names the default number of repeats without any exception for a terminal, and
  // MaxRepeats() gives that number only when it is called with bTerminalIn false.
  parser.addOptions({
      Opt(TOption::ClearsMemory, QStringLiteral("The updates clear the loggers' measurements.")),
      Opt(TOption::Yes, QStringLiteral("Answer the question with Yes.")),
      Opt(TOption::Json, QStringLiteral("Print the updates' JSON objects, each with \"port\", instead of lines.")),
      Opt(TOption::MaxRepeats, QString::fromStdString("Repeat each update's run at most N times (default: " +
                                                      std::to_string(cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL) + ").")),
      Opt(TOption::Record, QStringLiteral("Append a record line for every finished update to FILE.")),
  });
  if (!ParseCommand(parser, rest, sError)) return Usage(sError, cCMD_STATION);
  if (parser.isSet(N(TOption::Help)))
    return Print(CommandHelp(parser, cCMD_STATION, StationAbout(), ExitStatusHelp(TExitHelp::Station)));
  line.bClearsMemory = parser.isSet(N(TOption::ClearsMemory));
  line.bYes = parser.isSet(N(TOption::Yes));
  line.bJson = parser.isSet(N(TOption::Json));
  if (!ParseRecord(parser, line, sError)) return Usage(sError, cCMD_STATION);
  if (!ParseMaxRepeats(parser, line, sError)) return Usage(sError, cCMD_STATION);
  return std::nullopt;
}

std::optional<TParsed> ParseRecords(QCommandLineParser& parser, const QStringList& rest, TCommandLine& line) {
  std::string sError;
  parser.addOptions({
      Opt(TOption::Since, QStringLiteral("Only updates that ended at or after WHEN.")),
      Opt(TOption::Until, QStringLiteral("Only updates that ended up to WHEN.")),
      Opt(TOption::Result, QStringLiteral("Only updates with this result: a result code, completed or failed.")),
      Opt(TOption::UsbSerial, QStringLiteral("Only updates through the USB adapter of this serial number.")),
      Opt(TOption::Last, QString::fromStdString("List the last N updates (default " +
                                                std::to_string(cDEFAULT_LAST_UPDATES) + ", 0 for none).")),
      Opt(TOption::Json, QStringLiteral("Print the summary as one JSON object.")),
  });
  // The third argument appears only in Qt's usage line, which CommandHelp() cuts off; that is why
  // "[FILE]" is handed to CommandHelp() once more below. The name and description do show, in Qt's
  // list of arguments.
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The record file; - for standard input."),
                               QStringLiteral("[FILE]"));
  // The 1 allows for FILE; a second file name is refused. A lone "-" counts as a positional
  // argument for Qt, not as an option, so it arrives as a file name.
  if (!ParseCommand(parser, rest, sError, 1)) return Usage(sError, cCMD_RECORDS);
  if (parser.isSet(N(TOption::Help)))
    return Print(CommandHelp(parser, cCMD_RECORDS, RecordsAbout(), ExitStatusHelp(TExitHelp::Records), "[FILE]"));
  // "-" is stored as it stands and gets its meaning of standard input later. The default applies
  // only when no argument was given: an empty one ("") is an argument, and is refused by the next
  // check.
  line.sRecordsFile = parser.positionalArguments().isEmpty() ? cSERVICE_RECORD_FILE
                                                             : Text(parser.positionalArguments().first());
  if (line.sRecordsFile.empty()) return Usage("The record file needs a name.", cCMD_RECORDS);
  // One loop serves both ends of the time range; bUntil picks the meaning of a day without a time
  // as well as the field to fill. "--since 2024-05-06" sets the start of that day, "--until
  // 2024-05-06" the start of May 7, so the two together take in exactly one day.
  for (const auto& [option, bUntil] : {std::pair{N(TOption::Since), false}, std::pair{N(TOption::Until), true}}) {
    if (!parser.isSet(option)) continue;
    const auto time = ParseRecordTime(Text(parser.value(option)), bUntil);
    // A time that cannot be read stops the command instead of being left out, as a filter silently
    // missing would count updates the user meant to exclude.
    if (!time)
      return Usage("--" + Text(option) + " needs a day or a time such as 2024-05-06 or 2024-05-06T14:00, not '" +
                       Text(parser.value(option)) + "'.",
                   cCMD_RECORDS);
    (bUntil ? line.filter.until : line.filter.since) = time;
  }
  // Each value adds to the same filter, so "--result 3 --result completed" lets both kinds
  // through. AddResultFilter() returns false for a value it cannot use, and the text as typed goes
  // into the message.
  for (const QString& sResult : parser.values(N(TOption::Result)))
    if (!AddResultFilter(Text(sResult), line.filter))
      return Usage(Flag(TOption::Result) + " needs a result code, completed or failed, not '" + Text(sResult) + "'.",
                   cCMD_RECORDS);
  // Collected in a set, so a serial number given twice counts once. It is taken as typed, without
  // a check of its form.
  for (const QString& sSerial : parser.values(N(TOption::UsbSerial))) line.filter.usbSerials.insert(Text(sSerial));
  if (parser.isSet(N(TOption::Last))) {
    bool bNumber = false;
    const int n = parser.value(N(TOption::Last)).toInt(&bNumber);
    // The test for a negative number must come before the cast below: -1 turned into std::size_t
    // would become the largest number it can hold, and ask for every update. 0 passes and lists
    // none.
    if (!bNumber || n < 0)
      return Usage(Flag(TOption::Last) + " needs a number from 0 up, not '" + Text(parser.value(N(TOption::Last))) +
                       "'.",
                   cCMD_RECORDS);
    line.nLastUpdates = static_cast<std::size_t>(n);
  }
  line.bJson = parser.isSet(N(TOption::Json));
  return std::nullopt;
}

// Searched by name from the top, so names must differ, while the order has no other effect. A new
// command needs its row here, its line in MainHelp() and its name in the description of the main
// parser's argument.
constexpr std::array cCOMMAND_PARSERS = {
    TCommandParser{cCMD_PORTS, TCommand::Ports, ParsePorts},
    TCommandParser{cCMD_FIRMWARE, TCommand::Firmware, ParseFirmware},
    TCommandParser{cCMD_UPDATE, TCommand::Update, ParseUpdate},
    TCommandParser{cCMD_STATION, TCommand::Station, ParseStation},
    TCommandParser{cCMD_RECORDS, TCommand::Records, ParseRecords},
};

}  // namespace

// How often a run may be repeated; none means without limit. A number from the command line wins
// in either case. Without one, a person at a terminal can cancel and gets no limit, while a script
// gets the fixed default so that it comes to an end.
std::optional<int> MaxRepeats(const TCommandLine& line, bool bTerminalIn) {
  if (line.maxRepeats) return line.maxRepeats;
  if (bTerminalIn) return std::nullopt;
  return cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL;
}

// Expects the full argument list with the program's name first, as Qt hands it out. Parsing takes
// two steps because the same option can mean different things, or be unknown, depending on the
// command.
TParsed ParseCommandLine(const QStringList& args) {
  QCommandLineParser main;
  main.addOption(HelpOption());
  // Known only to this first parser: "--version update" prints the version, but "update --version"
  // goes to the command's parser, which has no such option and reports it.
  main.addOption(Opt(TOption::Version, QStringLiteral("Show the version.")));
  main.addPositionalArgument(QStringLiteral("command"),
                             QStringLiteral("ports, firmware, update, station or records"));
  // Everything after the command belongs to it.
  main.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  // Sees just the options before the command; an unknown one there is a usage error without a
  // command's name.
  if (!main.parse(args)) return Usage(Text(main.errorText()));
  // Tested before anything else, so the version is printed even when a command or --help is given
  // with it.
  if (main.isSet(N(TOption::Version))) return Print(std::string(cPROGRAM) + " " + VORTEL_VERSION + "\n");
  QStringList rest = main.positionalArguments();
  // Without a command, --help is a proper request and prints the main help; no arguments at all is
  // a usage error.
  if (rest.isEmpty()) {
    if (main.isSet(N(TOption::Help))) return Print(MainHelp());
    return Usage("No command given.");
  }
  const std::string sCommand = Text(rest.takeFirst());
  // takeFirst() has removed the command, and the program's name goes in front because parse()
  // skips the first element. From "prog update --yes" the rest is first "--yes" and then "prog
  // --yes"; without the name, --yes would be skipped unread.
  rest.prepend(args.isEmpty() ? QString::fromLatin1(cPROGRAM) : args.first());
  // "--help update" asks for the command's help as "update --help" does.
  if (main.isSet(N(TOption::Help))) rest.append(QString::fromStdString(Flag(TOption::Help)));

  // Compares the whole word, case included: "Update" or "upd" is not found.
  const auto* it = std::ranges::find(cCOMMAND_PARSERS, sCommand, &TCommandParser::name);
  if (it == std::ranges::end(cCOMMAND_PARSERS)) return Usage("Unknown command '" + sCommand + "'.");
  TParsed parsed;
  parsed.kind = TParsed::TKind::Run;
  parsed.line.command = it->command;
  // A fresh parser, so that the command knows only --help and the options its own function adds.
  QCommandLineParser parser;
  parser.addOption(HelpOption());
  // A result from the command's function replaces parsed altogether, so a line filled only in part
  // before an error does not reach the caller. Only when there is none is parsed returned, with
  // its kind already set to Run.
  if (std::optional<TParsed> stop = it->parse(parser, rest, parsed.line)) return *std::move(stop);
  return parsed;
}

}  // namespace vortel::cli
