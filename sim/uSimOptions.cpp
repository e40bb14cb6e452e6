/*
 * Turns a command line into a TSimOptions, prints the help, and turns an identity and its faults
 * back into arguments. The table cOPTIONS drives all three: ParseOptions builds getopt_long's list
 * from it and calls a row's apply with a TParser, PrintHelp prints its names and texts, and
 * OptionArgs calls its arg functions. A row's position is also its getopt code, so table and codes
 * cannot drift apart. Values are checked while they are parsed, and a bad one leaves ParseOptions
 * as an EUsageError that names the option. Scanning goes through getopt's global variables, so two
 * calls of ParseOptions must not overlap.
 */
#include "sim/uSimOptions.h"

#include <getopt.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vortel::sim {
namespace {

// A whole decimal number, or with bHex a hexadecimal one after "0x".
template <class T>
std::optional<T> ParseNumber(std::string_view text, bool bHex = true) {
  int iBase = 10;
  // std::from_chars does not accept a "0x" prefix even in base 16, so it is cut off here and only
  // the digits are passed on.
  if (bHex && (text.starts_with("0x") || text.starts_with("0X"))) {
    text.remove_prefix(2);
    iBase = 16;
  }
  T value{};
  const auto* pEnd = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), pEnd, value, iBase);
  // The whole text has to be used up: "12x" stops before pEnd and is refused, as is a bare "0x",
  // which leaves nothing to read. A value too large for T comes back as an error in ec, so "256"
  // fails for a byte instead of wrapping to 0.
  if (text.empty() || ec != std::errc{} || ptr != pEnd) {
    return std::nullopt;
  }
  return value;
}

// "2.08" is major 2, minor 8; a plain number is the version word itself.
std::optional<std::uint16_t> ParseVersion(std::string_view text) {
  const auto dot = text.find('.');
  // Without a dot the number is the whole word, so "2" is version 0.02 and not 2.00; "520"
  // (0x0208) is the same as "2.08".
  if (dot == std::string_view::npos) {
    return ParseNumber<std::uint16_t>(text);
  }
  // Both parts are decimal only and must fit a byte. The minor part is a number, not a fraction:
  // "2.8" and "2.08" both give minor 8, while "2.80" gives 80. In "1.2.3" the minor part would be
  // "2.3", which ParseNumber refuses.
  const auto major = ParseNumber<std::uint8_t>(text.substr(0, dot), false);
  const auto minor = ParseNumber<std::uint8_t>(text.substr(dot + 1), false);
  if (!major || !minor) {
    return std::nullopt;
  }
  return MakeWord(*major, *minor);
}

// "1.05" for 0x0105.
std::string VersionText(std::uint16_t version) {
  // Eight characters just hold the longest text, "255.255", and its terminating zero.
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%u.%02u", unsigned{version} >> 8, unsigned{version} & 0xFFu);
  return text.data();
}

// Reads the value of one option as the type its row needs. Each reader either returns a usable
// value or throws EUsageError, so the apply functions in the table can assign the result without a
// check of their own.
class TParser {
 public:
  TParser(std::string_view sOption, std::string_view value) : FsOption(sOption), FsValue(value) {}

  // The upper limit comes from T and the lower one from min, so a row sets its range by its choice
  // of type and argument: Number<uint8_t>(1) takes 1 to 255, refusing "0" by the comparison and
  // "256" already in ParseNumber.
  template <class T>
  T Number(T min = std::numeric_limits<T>::min()) const {
    const auto value = ParseNumber<T>(FsValue);
    if (!value || *value < min) {
      Refuse("a number " + std::to_string(min) + " to " + std::to_string(std::numeric_limits<T>::max()) +
             ", decimal or 0x-hexadecimal");
    }
    return *value;
  }

  // Accepts whatever ParseVersion does, hexadecimal words such as 0x0208 included.
  std::uint16_t Version() const {
    const auto value = ParseVersion(FsValue);
    if (!value) {
      Refuse("MAJOR.MINOR with each 0 to 255, or a version word 0 to 65535");
    }
    return *value;
  }

  // Only an empty name is refused here; whether the file can be opened is not looked at.
  std::string Text() const {
    if (FsValue.empty()) {
      Refuse("a file name");
    }
    return std::string{FsValue};
  }

  TAdapterPolicy Adapter() const {
    const auto policy = ParseAdapterPolicy(FsValue);
    if (!policy) {
      Refuse("immediate, latency-timer:MS, periodic:MS or idle-gap:MS with MS 1 to 255");
    }
    return *policy;
  }

  // Loads the schedule during parsing, so a schedule that fails to load ends ParseOptions. The
  // loader's error is rethrown as EUsageError with the option's name in front, which gives callers
  // the same exception type as for any other bad value.
  TFaultSchedule Schedule() const {
    try {
      return LoadFaultSchedule(Text());
    } catch (const EScheduleError& error) {
      throw EUsageError(std::string{"--"} + std::string{FsOption} + ": " + error.what());
    }
  }

 private:
  // Being noreturn, it lets the readers above dereference their optional right after the check.
  // For "--baud 0" the message is: invalid value '0' for --baud (expected a number 1 to
  // 2147483647, decimal or 0x-hexadecimal).
  [[noreturn]] void Refuse(const std::string& sExpected) const {
    throw EUsageError("invalid value '" + std::string{FsValue} + "' for --" + std::string{FsOption} + " (expected " +
                      sExpected + ")");
  }

  // Both are views that own nothing: they point at the table's name and at the argument in argv,
  // and must not outlive them. ParseOptions uses a TParser only for the length of one apply call.
  std::string_view FsOption;
  std::string_view FsValue;
};

// An option's value as its argument on a command line.
template <class T>
std::string ArgText(T value) {
  return std::to_string(+value);  // + makes a byte a number
}

// The bare count without a unit, as --late-delay and --freeze-for read it back in milliseconds.
std::string ArgText(std::chrono::milliseconds value) { return std::to_string(value.count()); }

// The argument of an option, or none when the option is not to be given.
// An option without a value is given when this is an empty text.
using TArg = std::optional<std::string>;

// Leaves out an option that still has its usual value. That value must equal the one a new
// TSimOptions holds, or parsing the arguments again would give something else. Leaving it out is
// also necessary for some rows: a dropEvery of 0 means no fault, but --drop-every refuses 0. The
// type_identity keeps T deduced from the first argument alone, so a plain 0 can be passed beside a
// byte or a 32-bit field.
template <class T>
TArg Unless(T value, std::type_identity_t<T> usual) {
  return value == usual ? TArg{} : ArgText(value);
}

// For fields where 0 is a real setting and only an empty optional means "not given": a
// silentAfterFrame of 0 is written as "0".
template <class T>
TArg IfSet(const std::optional<T>& value) {
  return value ? ArgText(*value) : TArg{};
}

TArg IfTrue(bool value) { return value ? TArg{""} : TArg{}; }

// One row of the table. The functions are plain pointers, which lambdas without captures convert
// to, so the whole table can be constexpr.
struct TOptionInfo {
  const char* pName;
  // Also decides whether getopt_long demands an argument and whether OptionArgs writes one after
  // the name.
  const char* pValue;  // nullptr: takes no value
  // A line break starts a further line in the help column; PrintHelp adds the indentation, so the
  // text must not bring its own.
  const char* pHelp;
  // Called once for each time the option is given, in that order, so a later value replaces an
  // earlier one. An option without a value gets a TParser with empty text.
  void (*apply)(TSimOptions& options, const TParser& value);
  // The option's argument for the identity and faults of options; nullptr
  // for options OptionArgs does not write.
  TArg (*arg)(const TSimOptions& options);
};

// Short names keep the rows of the table below short.
using O = TSimOptions;
using P = TParser;
using std::uint16_t, std::uint32_t, std::uint8_t;

// One row per option: the parser, the help and OptionArgs are made from it.
constexpr TOptionInfo cOPTIONS[] = {
    {"help", nullptr, "show this help and exit", [](O& o, const P&) { o.bHelp = true; }, nullptr},
    {"version", nullptr, "show the program's version and exit", [](O& o, const P&) { o.bVersion = true; }, nullptr},
    {"class", "N",
     "logger class; 26113, 26118 and 26119 reach the SD controller\n"
     "with command 5, 26117 with command 2, others not at all",
     [](O& o, const P& p) { o.identity.loggerClass = p.Number<uint16_t>(); },
     [](const O& o) -> TArg { return ArgText(o.identity.loggerClass); }},
    {"logger-version", "V", "logger firmware version",
     [](O& o, const P& p) { o.identity.loggerVersion = p.Version(); },
     [](const O& o) -> TArg { return VersionText(o.identity.loggerVersion); }},
    {"platform", "N", "SD controller platform code",
     [](O& o, const P& p) { o.identity.platform = p.Number<uint16_t>(); },
     [](const O& o) -> TArg { return ArgText(o.identity.platform); }},
    {"print", "N", "SD controller print code", [](O& o, const P& p) { o.identity.print = p.Number<uint16_t>(); },
     [](const O& o) -> TArg { return ArgText(o.identity.print); }},
    {"sd-version", "V", "SD controller firmware version",
     [](O& o, const P& p) { o.identity.sdVersion = p.Version(); },
     [](const O& o) -> TArg { return VersionText(o.identity.sdVersion); }},
    {"plain-replies", nullptr,
     "replies with nothing the protocol leaves open: byte 0 is 0 (0x20 for\n"
     "an error), no sub-command echoed, every acknowledgement the same",
     [](O& o, const P&) { o.identity.plainReplies = true; },
     [](const O& o) -> TArg { return IfTrue(o.identity.plainReplies); }},
    {"baud", "N",
     "take as long for every byte, both ways, as a line at N baud\n"
     "(10 bits a byte); default: no pacing",
     [](O& o, const P& p) { o.server.iBaud = p.Number<std::int32_t>(1); }, nullptr},
    {"adapter", "POLICY",
     "hand the bytes to the host as a USB serial adapter does:\n"
     "immediate, latency-timer:MS (a chip's latency timer, restarted\n"
     "after each packet; 62 bytes go at once), periodic:MS (a bridge\n"
     "that sends on its period), idle-gap:MS (once the line was quiet\n"
     "for MS); bytes it holds survive the host's purge, and each open\n"
     "is logged as an RTS pulse; default: straight on",
     [](O& o, const P& p) { o.server.adapter = p.Adapter(); }, nullptr},
    {"dump", "FILE", "when ending, write the programmed flash to FILE as Intel HEX",
     [](O& o, const P& p) { o.sDump = p.Text(); }, nullptr},
    {"log", "FILE", "write every frame and reply to FILE in hex, one per line",
     [](O& o, const P& p) { o.sLog = p.Text(); }, nullptr},
    {"exit-after-restart", nullptr, "end once the controller has restarted after a finished update",
     [](O& o, const P&) { o.server.bExitAfterRestart = true; }, nullptr},
    {"silent-after", "N", "fault: neither carry out nor answer any frame after frame N",
     [](O& o, const P& p) { o.faults.silentAfterFrame = p.Number<uint32_t>(); },
     [](const O& o) -> TArg { return IfSet(o.faults.silentAfterFrame); }},
    {"drop-every", "N", "fault: lose the reply to every Nth frame",
     [](O& o, const P& p) { o.faults.dropEvery = p.Number<uint32_t>(1); },
     [](const O& o) -> TArg { return Unless(o.faults.dropEvery, 0); }},
    {"corrupt-crc-at", "N", "fault: spoil the CRC of frame N's reply",
     [](O& o, const P& p) { o.faults.corruptCrcAt = p.Number<uint32_t>(1); },
     [](const O& o) -> TArg { return IfSet(o.faults.corruptCrcAt); }},
    {"short-reply-at", "N", "fault: cut frame N's reply short",
     [](O& o, const P& p) { o.faults.shortReplyAt = p.Number<uint32_t>(1); },
     [](const O& o) -> TArg { return IfSet(o.faults.shortReplyAt); }},
    {"error-flag-at", "N", "fault: set the error bit 0x20 in frame N's reply",
     [](O& o, const P& p) { o.faults.errorFlagAt = p.Number<uint32_t>(1); },
     [](const O& o) -> TArg { return IfSet(o.faults.errorFlagAt); }},
    {"late-reply-at", "N", "fault: send frame N's reply after the host stopped waiting",
     [](O& o, const P& p) { o.faults.lateReplyAt = p.Number<uint32_t>(1); },
     [](const O& o) -> TArg { return IfSet(o.faults.lateReplyAt); }},
    {"late-delay", "MS", "with --late-reply-at: send the reply MS milliseconds after its frame",
     [](O& o, const P& p) { o.faults.lateDelay = std::chrono::milliseconds{p.Number<uint32_t>()}; },
     [](const O& o) -> TArg { return Unless(o.faults.lateDelay, cLATE_DELAY); }},
    {"freeze-at", "N",
     "fault: after answering frame N, neither read nor answer for a while,\n"
     "then handle every frame that came meanwhile (as SIGSTOP, SIGCONT)",
     [](O& o, const P& p) { o.faults.freezeAt = p.Number<uint32_t>(1); },
     [](const O& o) -> TArg { return IfSet(o.faults.freezeAt); }},
    {"freeze-for", "MS", "with --freeze-at: stay frozen MS milliseconds",
     [](O& o, const P& p) { o.faults.freezeFor = std::chrono::milliseconds{p.Number<uint32_t>()}; },
     [](const O& o) -> TArg { return Unless(o.faults.freezeFor, cFREEZE_DURATION); }},
    {"access-flags", "X", "fault: OR X into byte 0 of the access-check reply (e.g. 0x40)",
     [](O& o, const P& p) { o.faults.accessFlags = p.Number<uint8_t>(); },
     [](const O& o) -> TArg { return Unless(o.faults.accessFlags, 0); }},
    {"identity-status", "N", "fault: refuse the identity request with status N",
     [](O& o, const P& p) { o.faults.identityStatus = p.Number<uint8_t>(1); },
     [](const O& o) -> TArg { return Unless(o.faults.identityStatus, 0); }},
    {"identity-fetch-status", "N", "fault: answer the identity answer's fetch with status N",
     [](O& o, const P& p) { o.faults.identityFetchStatus = p.Number<uint8_t>(1); },
     [](const O& o) -> TArg { return Unless(o.faults.identityFetchStatus, 0); }},
    {"malformed-identity", nullptr, "fault: identity answer with record type 0 in place of 5",
     [](O& o, const P&) { o.faults.malformedIdentity = true; },
     [](const O& o) -> TArg { return IfTrue(o.faults.malformedIdentity); }},
    {"begin-status", "N", "fault: refuse the begin request with status N",
     [](O& o, const P& p) { o.faults.beginStatus = p.Number<uint8_t>(1); },
     [](const O& o) -> TArg { return Unless(o.faults.beginStatus, 0); }},
    {"finish-status", "N", "fault: refuse finish requests with status N",
     [](O& o, const P& p) { o.faults.finishStatus = p.Number<uint8_t>(1); },
     [](const O& o) -> TArg { return Unless(o.faults.finishStatus, 0); }},
    {"finish-refusals", "K", "with --finish-status: refuse only the first K finish requests",
     [](O& o, const P& p) { o.faults.finishRefusals = p.Number<uint32_t>(); },
     [](const O& o) -> TArg { return Unless(o.faults.finishRefusals, cEVERY_TIME); }},
    {"refuse-send-at", "ADDR", "fault: refuse the data record at address ADDR",
     [](O& o, const P& p) { o.faults.refuseSendAt = p.Number<uint16_t>(); },
     [](const O& o) -> TArg { return IfSet(o.faults.refuseSendAt); }},
    {"refuse-send-status", "N", "with --refuse-send-at: the status",
     [](O& o, const P& p) { o.faults.refuseSendStatus = p.Number<uint8_t>(1); },
     [](const O& o) -> TArg { return Unless(o.faults.refuseSendStatus, cSTATUS_REFUSED); }},
    {"refuse-send-times", "K", "with --refuse-send-at: refuse it only K times",
     [](O& o, const P& p) { o.faults.refuseSendTimes = p.Number<uint32_t>(); },
     [](const O& o) -> TArg { return Unless(o.faults.refuseSendTimes, cEVERY_TIME); }},
    {"fetch-not-done", "K", "fault: answer the first K fetches of a read-back \"busy\"",
     [](O& o, const P& p) { o.faults.fetchNotDone = p.Number<uint32_t>(); },
     [](const O& o) -> TArg { return Unless(o.faults.fetchNotDone, 0); }},
    {"read-back-differs-at", "ADDR", "fault: the first programming of address ADDR stores a wrong byte",
     [](O& o, const P& p) { o.faults.readBackDiffersAt = p.Number<uint16_t>(); },
     [](const O& o) -> TArg { return IfSet(o.faults.readBackDiffersAt); }},
    {"fault-schedule", "FILE",
     "faults from FILE, any number, of every kind at once, beside\n"
     "the single faults above (see \"Fault schedule\" below)",
     [](O& o, const P& p) { o.schedule = p.Schedule(); }, nullptr},
};

// getopt_long's code for row i of the table; 'h' stands for the help row.
constexpr int cFIRST_OPTION_CODE = 256;
// The help row has to stay first in the table: both the short option -h and the "-h, " in the help
// text are tied to this index.
constexpr std::size_t cHELP_ROW = 0;

}  // namespace

// Reads the options from left to right and throws EUsageError at the first one it cannot use.
// --help and --version only set their flags; parsing goes on, so a bad option after --help is
// still an error and acting on the flags is left to the caller.
TSimOptions ParseOptions(int argc, char* argv[]) {
  std::vector<option> longOptions;
  for (const auto& info : cOPTIONS) {
    // The size before the push is the row's index, so "class", row 2, gets code 258. Starting at
    // 256 keeps the codes clear of the characters 'h', ':' and '?', which getopt_long returns too.
    const auto iCode = cFIRST_OPTION_CODE + static_cast<int>(longOptions.size());
    longOptions.push_back({info.pName, info.pValue != nullptr ? required_argument : no_argument, nullptr, iCode});
  }
  // getopt_long finds the end of the list by this all-zero entry.
  longOptions.push_back({});

  TSimOptions options;
  // Our own messages; ':' first tells a missing value from an unknown option.
  opterr = 0;
  // optind is global and stays at the end of the arguments after a scan; setting it back lets
  // ParseOptions be called more than once.
  optind = 1;
  for (;;) {
    const int iCode = ::getopt_long(argc, argv, ":h", longOptions.data(), nullptr);
    if (iCode == -1) {
      break;
    }
    // For the messages below: optind already points past the word just read. After a final
    // "--baud" without its value, optind equals argc and argv[optind - 1] is "--baud".
    const std::string sArg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (iCode == ':') {
      throw EUsageError("option '" + sArg + "' needs a value");
    }
    // For '?' the subtraction is negative and becomes a huge row number. That is harmless as long
    // as row is not used as an index before the checks below.
    const std::size_t row = iCode == 'h' ? cHELP_ROW : static_cast<std::size_t>(iCode - cFIRST_OPTION_CODE);
    // A known option given a value it does not take leaves its code in optopt.
    if (iCode == '?' && optopt >= cFIRST_OPTION_CODE) {
      // Cuts the value off the word, so "--silent=1"-style input is reported by the option's name
      // alone.
      throw EUsageError("option '" + sArg.substr(0, sArg.find('=')) + "' takes no value");
    }
    // An abbreviation that fits several options, such as "--late", also arrives as '?' and is
    // reported as unknown.
    if (iCode == '?' || row >= std::size(cOPTIONS)) {
      throw EUsageError("unknown option '" + sArg + "'");
    }
    const TOptionInfo& option = cOPTIONS[row];
    // optarg is null for an option without a value, and a string_view must not be made from a null
    // pointer.
    option.apply(options, TParser{option.pName, optarg != nullptr ? optarg : ""});
  }
  // What is left after the options are words that belong to none of them. The simulator takes no
  // such arguments; only the first is named.
  if (optind < argc) {
    throw EUsageError(std::string{"unexpected argument '"} + argv[optind] + "'");
  }
  return options;
}

// The option list comes from the table and the defaults from newly made objects, so those parts
// follow a change by themselves. The prose and the fault schedule's description are fixed text and
// have to be kept in step by hand.
void PrintHelp(std::ostream& out) {
  out << "Usage: vortel-logger-sim [OPTION]...\n"
         "Serves a simulated data logger with its SD controller on a pseudo-terminal.\n"
         "The first line written is the path of the terminal to open as the serial\n"
         "port. Hosts may open and close it any number of times; the simulator ends\n"
         "on SIGTERM or SIGINT (or after a restart, with --exit-after-restart).\n"
         "\n"
         "Numbers are decimal, or hexadecimal after 0x. A version V is MAJOR.MINOR\n"
         "(e.g. 2.08) or the version word itself. Frames are counted from 1, all-zero\n"
         "synchronisation frames not included. Statuses are 1 to 255.\n"
         "\n"
         "Options:\n";
  constexpr std::size_t cCOLUMN = 32;
  for (const auto& option : cOPTIONS) {
    // The row is recognised by its address, since only the help row has a short form to show.
    std::string sLeft = std::string{&option == &cOPTIONS[cHELP_ROW] ? "  -h, --" : "  --"} + option.pName;
    if (option.pValue != nullptr) {
      sLeft += std::string{" "} + option.pValue;
    }
    // Pads to the help column: "  --baud N" has 10 characters and gets 22 spaces. A left part of
    // 32 or more gets one space, because the unsigned subtraction would otherwise give 0 or wrap
    // round.
    out << sLeft << std::string(sLeft.size() < cCOLUMN ? cCOLUMN - sLeft.size() : 1, ' ');
    for (const char ch : std::string_view{option.pHelp}) {
      out << ch;
      if (ch == '\n') {
        out << std::string(cCOLUMN, ' ');
      }
    }
    out << '\n';
  }
  out << "\nFault schedule: one fault a line, FRAME KIND [ARGUMENTS], '#' starts a\n"
         "comment. Kinds, with their arguments: lost, crc, cut N (bytes kept, 0 to 7),\n"
         "split AT MS (AT bytes, a pause, the rest), late MS, stray-before HEX and\n"
         "stray-after HEX (the bytes, e.g. 2e6f), twice (the reply sent twice),\n"
         "previous-again (the reply to the frame before, again, just before this\n"
         "one), error-flag, freeze MS, gone (the logger goes away: the simulator\n"
         "ends), and armed at FRAME for the next exchange of their kind:\n"
         "refuse-identity, refuse-fetch, refuse-begin, refuse-send and\n"
         "refuse-finish STATUS, read-back-differs BYTE (data byte 0 to 63).\n"
         "On this terminal real time replaces the simulated line's time. The faults\n"
         "on a reply's bytes (lost, crc, cut, error-flag), the refusals,\n"
         "read-back-differs and gone act exactly as in-process; late, split and\n"
         "freeze keep their length only as nearly as the system's sleeps allow,\n"
         "and where a late, split, doubled, earlier or stray byte lands among the\n"
         "host's reads depends on real timing (--baud 9600 comes closest).\n";
  // Default-constructed, so that the values printed below are the ones ParseOptions starts from.
  const TDeviceIdentity identity;
  const TFaults faults;
  // The statuses go through unsigned because a stream prints a byte as a character, not as a
  // number.
  out << "\nDefaults: class " << identity.loggerClass << ", logger version " << VersionText(identity.loggerVersion)
      << ", platform " << identity.platform << ", print " << identity.print << ", SD version "
      << VersionText(identity.sdVersion) << ";\n"
      << "a late reply " << faults.lateDelay.count() << " ms after its frame, a freeze " << faults.freezeFor.count()
      << " ms, a short reply " << cSHORT_REPLY << " bytes,\n"
      << "refused records status " << unsigned{faults.refuseSendStatus} << ", busy fetches status "
      << unsigned{cSTATUS_BUSY} << ".\n";
  out << "\nExit status: 0 when ended as asked, 1 when the terminal or a file failed,\n"
         "2 for a command line that cannot be used.\n";
}

}  // namespace vortel::sim

namespace vortel::sim {

// The reverse of ParseOptions for an identity and its faults, in table order: a dropEvery of 3
// becomes "--drop-every", "3". The class, versions, platform and print code are always written,
// the rest only when set or different from the usual value. The values must lie in the ranges the
// rows accept, or parsing them again fails. The result has no program name, which ParseOptions
// expects in argv[0].
std::vector<std::string> OptionArgs(const TDeviceIdentity& identity, const TFaults& faults) {
  // The arg functions take a whole TSimOptions, so the two parts are put into one; its other
  // members keep their defaults and are not written.
  TSimOptions options;
  options.identity = identity;
  options.faults = faults;
  std::vector<std::string> args;
  for (const auto& info : cOPTIONS) {
    // Rows without an arg function, such as --log or --baud, are treated as not given.
    const TArg value = info.arg != nullptr ? info.arg(options) : TArg{};
    if (!value) {
      continue;
    }
    args.push_back(std::string{"--"} + info.pName);
    // For an option without a value, *value is only the empty text that marks it as given. Pushed
    // as a word of its own, it would make ParseOptions stop with an unexpected argument.
    if (info.pValue != nullptr) {
      args.push_back(*value);
    }
  }
  return args;
}

}  // namespace vortel::sim
