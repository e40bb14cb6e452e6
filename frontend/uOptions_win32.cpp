#include "frontend/uOptions.h"

namespace vortel {

// The settings are the registry's current-user key, no file.
std::filesystem::path InternalModeSettingsFile() { return {}; }

}  // namespace vortel
