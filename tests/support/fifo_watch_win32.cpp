// Windows has no FIFOs: the watch creates nothing, and the tests that need
// one skip themselves (TFifoWatch::Supported).
#include "support/fifo_watch.h"

namespace vortel::test {

bool TFifoWatch::Supported() { return false; }

TFifoWatch::TFifoWatch(std::filesystem::path path) : FPath(std::move(path)) {}

TFifoWatch::~TFifoWatch() = default;

}  // namespace vortel::test
