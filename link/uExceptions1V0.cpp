/*
 * Builds the exception: the base class keeps the text, iException the result code.
 */
#include "link/uExceptions1V0.h"

namespace vortel {

EKvo::EKvo(std::int32_t iException_) : std::runtime_error(std::string{}), iException(iException_) {}

EKvo::EKvo(std::int32_t iException_, const std::string& sMsg) : std::runtime_error(sMsg), iException(iException_) {}

}  // namespace vortel
