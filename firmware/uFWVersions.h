// Names of the codes a logger reports about itself: its device class, the
// platform it is built on and the print (board revision) it carries. The
// texts are short single lines meant for display; a code we do not know
// reads as cUNKNOWN_TEXT.
#pragma once

#include <cstdint>
#include <string_view>

namespace vortel {

// The device class of the SD controller this tool updates.
inline constexpr std::uint16_t cCLASS_SD_CONTROLLER = 26122;
// Stands for a platform or print code we do not know.
inline constexpr std::uint16_t cCODE_UNKNOWN = 0xFFFF;
inline constexpr std::string_view cUNKNOWN_TEXT = "?";

// The print code matters only for the one class whose name depends on it.
std::string_view DeviceClassText(std::uint16_t classCode, std::uint16_t printCode);
std::string_view PlatformText(std::uint16_t platformCode);
std::string_view PrintText(std::uint16_t printCode);

// The code itself when it has a name, else cCODE_UNKNOWN.
std::uint16_t CheckedPlatform(std::uint16_t platformCode);
std::uint16_t CheckedPrint(std::uint16_t printCode);

}  // namespace vortel
