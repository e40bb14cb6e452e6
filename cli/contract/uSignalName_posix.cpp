#include <string.h>  // NOLINT(modernize-deprecated-headers): sigabbrev_np, not in <cstring>

#include "cli/contract/uSignalName.h"

namespace vortel::cli {

std::string SignalName(int iSignal) {
  const char* pName = ::sigabbrev_np(iSignal);
  return pName != nullptr ? std::string("SIG") + pName : "signal " + std::to_string(iSignal);
}

}  // namespace vortel::cli
