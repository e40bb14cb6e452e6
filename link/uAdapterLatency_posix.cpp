/*
 * Looks in the tree SetSysfsRoot chose last, or in /sys.
 */
#include "link/uAdapterLatency.h"

namespace vortel {

std::optional<TAdapterLatency> AdapterLatency(std::string_view sPort) { return SysfsLatency(sPort, SysfsRoot()); }

}  // namespace vortel
