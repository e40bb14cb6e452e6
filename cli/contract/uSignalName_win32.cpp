/*
 * Turns the exit code of a crashed process into text: the code in hexadecimal, then a name in
 * brackets when the short table has one.
 */
#include "cli/contract/uSignalName_win32.h"

#include <cstdio>

#include "cli/contract/uSignalName.h"

namespace vortel::cli {
namespace {

struct TException {
  DWORD dwCode;
  const char* pName;
};

constexpr TException cEXCEPTIONS[] = {
    {0xC0000005, "access violation"},
    {0xC000001D, "illegal instruction"},
    {0xC0000094, "integer division by zero"},
    {0xC00000FD, "stack overflow"},
    {0xC000013A, "Ctrl+C"},
    {0xC0000409, "fail fast"},
};

}  // namespace

std::string ExceptionName(DWORD dwCode) {
  char text[64];
  std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(dwCode));
  // A code without a row still gives its number, so 0xC0000096 reads "exception 0xC0000096" with
  // no brackets.
  for (const auto& exception : cEXCEPTIONS)
    if (exception.dwCode == dwCode) return std::string(text) + " (" + exception.pName + ")";
  return text;
}

// On Windows a process that crashed ends with the exception's code.
std::string SignalName(int iSignal) { return ExceptionName(static_cast<DWORD>(iSignal)); }

}  // namespace vortel::cli
