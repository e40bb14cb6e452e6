// EKvo carries a result code out of the worker. Only the worker's outermost
// level catches it and turns it into one final notification.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vortel {

class EKvo : public std::runtime_error {
 public:
  // The message stays empty.
  explicit EKvo(std::int32_t iException_);
  // The message names the failing call or the device's error.
  EKvo(std::int32_t iException_, const std::string& sMsg);

  std::int32_t iException;
};

}  // namespace vortel
