// "SIGSEGV": the name of what ended a process abnormally, for the texts of
// a child that ended so and of a record's result cSIGNAL_STATUS_BASE + n.
// One file per platform: a signal on POSIX, the exception's code on Windows.
#pragma once

#include <string>

namespace vortel::cli {

std::string SignalName(int iSignal);

}  // namespace vortel::cli
