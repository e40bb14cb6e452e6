// How a process on Windows ended when it crashed: its exit code is the
// exception's.
#pragma once

#include "link/uWin32.h"

#include <string>

namespace vortel::cli {

// "exception 0xC0000005 (access violation)": how a process that crashed
// ended, from its exit code.
std::string ExceptionName(DWORD dwCode);

}  // namespace vortel::cli
