// The options of vortel-fwupdate-cli, in one table: each option's name, its
// short name, the value it takes, whether it acts only in internal mode and
// whether a bench passes it on to the updates it starts. The parser, the
// help (and so the bash completion, which reads the help), the check on
// internal mode and the child's arguments all read it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortel::cli {

inline constexpr const char* cPROGRAM = "vortel-fwupdate-cli";
inline constexpr std::string_view cCMD_PORTS = "ports";
inline constexpr std::string_view cCMD_FIRMWARE = "firmware";
inline constexpr std::string_view cCMD_UPDATE = "update";
inline constexpr std::string_view cCMD_STATION = "station";
inline constexpr std::string_view cCMD_RECORDS = "records";

enum class TOption {
  Help,
  Version,
  Port,
  All,
  Record,
  File,
  ReadInfoOnly,
  NoClassCheck,
  ClearsMemory,
  Yes,
  Json,
  MaxRepeats,
  Since,
  Until,
  Result,
  UsbSerial,
  Last,
};

struct TOptionSpec {
  TOption option;
  std::string_view sName;   // "port": --port
  std::string_view sShort;  // "y": -y; empty: none
  std::string_view sValue;  // "PORT": what it takes; empty: a switch
  bool bInternalOnly;       // acts only in internal (service) mode
  bool bPassedOn;           // a bench gives it to each update it starts
};

inline constexpr std::array cOPTIONS = {
    TOptionSpec{TOption::Help, "help", "h", "", false, false},
    TOptionSpec{TOption::Version, "version", "v", "", false, false},
    TOptionSpec{TOption::Port, "port", "", "PORT", false, false},
    TOptionSpec{TOption::All, "all", "", "", false, false},
    TOptionSpec{TOption::Record, "record", "", "FILE", false, false},
    TOptionSpec{TOption::File, "file", "", "FILE", true, true},
    TOptionSpec{TOption::ReadInfoOnly, "read-info-only", "", "", true, true},
    TOptionSpec{TOption::NoClassCheck, "no-class-check", "", "", true, true},
    TOptionSpec{TOption::ClearsMemory, "clears-memory", "", "", false, true},
    TOptionSpec{TOption::Yes, "yes", "y", "", false, false},
    TOptionSpec{TOption::Json, "json", "", "", false, false},
    TOptionSpec{TOption::MaxRepeats, "max-repeats", "", "N", false, true},
    TOptionSpec{TOption::Since, "since", "", "WHEN", false, false},
    TOptionSpec{TOption::Until, "until", "", "WHEN", false, false},
    TOptionSpec{TOption::Result, "result", "", "RESULT", false, false},
    TOptionSpec{TOption::UsbSerial, "usb-serial", "", "SERIAL", false, false},
    TOptionSpec{TOption::Last, "last", "", "N", false, false},
};

const TOptionSpec& Spec(TOption option);
// "--port".
std::string Flag(TOption option);

// What update and station take from the command line: the options of one
// update, which a bench passes on to the updates it starts.
struct TUpdateOptions {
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
};

// The value an option given to update holds in options ("" for a switch
// that is set), or none when it was not given.
std::optional<std::string> GivenValue(const TUpdateOptions& options, TOption option);

// The first option given that acts only in internal mode, in the table's
// order; none when there is none.
std::optional<TOption> InternalOnlyOption(const TUpdateOptions& options);

// The options a bench passes on to each update, as arguments, in the
// table's order: "--file F --max-repeats 3".
std::vector<std::string> PassedOnArguments(const TUpdateOptions& options);

}  // namespace vortel::cli
