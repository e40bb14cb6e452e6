// Internal (service) mode and the program's options.
//
// Internal mode is on when the current user's settings of "Tervolin"/"Kvo"
// hold the value "intern" equal to ServiceCode, a four-digit number set when
// the program is built. The program only reads that value, never writes it.
// Where the settings are a file, only a regular file is read: anything else
// there (a FIFO would keep the program waiting for ever) means normal mode.
//
// An option is one program argument made of a key ending in a colon and the
// value right after it, such as "f:+". Keys ignore the case of A to Z;
// values are compared exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vortel {

// Where internal mode is kept: QSettings' organisation and application.
inline constexpr const char* cSETTINGS_ORGANIZATION = "Tervolin";
inline constexpr const char* cSETTINGS_APPLICATION = "Kvo";

// The service code this program was built with.
std::int32_t ServiceCode();

// Whether internal mode is switched on for the current user.
bool IsInternalMode();

// The file that holds the current user's settings of internal mode, the one
// QSettings("Tervolin", "Kvo") would read first; empty where the settings
// are no file (the registry on Windows).
std::filesystem::path InternalModeSettingsFile();

// The value of the first argument (after the program's own name) that
// starts with key, at most 1000 characters of it, or sDefault. An argument
// no longer than the key does not count.
std::string GetOption(const std::vector<std::string>& args, std::string_view key, std::string_view sDefault);

// 0 normal mode, 1 internal mode, 2 internal mode with the file commands.
inline constexpr int cAPP_MODE_NORMAL = 0;
inline constexpr int cAPP_MODE_INTERNAL = 1;
inline constexpr int cAPP_MODE_FILE = 2;

// Settled once at start-up, fixed afterwards.
extern int AppMode;
extern bool ClearsMemory;

// Sets AppMode, ClearsMemory and CheckClass from internal mode and the
// program's arguments (args[0] is the program itself).
void ReadStartOptions(bool bInternal, const std::vector<std::string>& args);

}  // namespace vortel
