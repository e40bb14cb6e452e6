// Arbitrary bytes as a firmware file header, as a value text and as a
// key=value line. The reader must end in a header or one of its two errors;
// the integer rule and ValueOfKey must keep their stated properties.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "firmware/uFWVersions.h"

namespace {

using namespace vortel;

void ReadHeader(const std::string& input) {
  std::istringstream file(input);
  TBl3FileHeader header;
  try {
    FUZZ_CHECK(ReadBl3Header(file, header));
  } catch (const EConvertError&) {
  } catch (const EFileError&) {
  }
}

// An accepted text converts back from its decimal form; a refused one is
// named in the message, up to a NUL byte.
void ConvertInteger(const std::string& input) {
  std::int32_t value = 0;
  try {
    value = StrToInt(input);
  } catch (const EConvertError& error) {
    const std::string expected = "'" + input.substr(0, input.find('\0')) + "' is not a valid integer value";
    FUZZ_CHECK(error.what() == expected);
    return;
  }
  FUZZ_CHECK(StrToInt(std::to_string(value)) == value);
}

// With the text before the first '=' as key, the value is the rest of the
// line; without '=' there is no value.
void SplitKeyValue(const std::string& input) {
  const std::size_t separator = input.find('=');
  const std::string key = input.substr(0, separator);
  const std::string value = ValueOfKey(input, key);
  if (separator == std::string::npos) {
    FUZZ_CHECK(value.empty());
  } else {
    FUZZ_CHECK(key + "=" + value == input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  ReadHeader(input);
  ConvertInteger(input);
  SplitKeyValue(input);
  return 0;
}
