// The system's codes and texts for the two port failures the front-end
// tests provoke or describe: a port that does not exist and one in use, as
// the port layer reports them. On Linux these are errno's codes with the C
// library's fixed texts; on Windows the system's error codes, whose texts
// the tests take from the system (Wine's differ from Windows' own).
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include "link/uRS232.h"
#else
#include <cerrno>
#endif

namespace vortel::test {

#ifdef _WIN32
inline constexpr std::int32_t cNOT_FOUND_ERROR = 2;  // ERROR_FILE_NOT_FOUND
inline constexpr std::int32_t cBUSY_ERROR = 5;       // ERROR_ACCESS_DENIED
inline std::string NotFoundText() { return SystemErrorText(cNOT_FOUND_ERROR); }
inline std::string BusyText() { return SystemErrorText(cBUSY_ERROR); }
#else
inline constexpr std::int32_t cNOT_FOUND_ERROR = ENOENT;
inline constexpr std::int32_t cBUSY_ERROR = EBUSY;
inline std::string NotFoundText() { return "No such file or directory"; }
inline std::string BusyText() { return "Device or resource busy"; }
#endif

}  // namespace vortel::test
