#include "cli/uOutput.h"

#include <array>
#include <cstdio>

namespace vortel::cli {
namespace {

struct TOutStream {
  std::FILE* file;
  TStream stream;
  bool bTerminal;
  bool bOpen;
};

// Standard output and error, in this order. Whether each is a terminal is
// asked once, before the first write: after a hang-up the question fails.
std::array<TOutStream, 2>& Streams() {
  static std::array<TOutStream, 2> streams = {{
      {stdout, TStream::Out, IsTerminal(TStream::Out), true},
      {stderr, TStream::Err, IsTerminal(TStream::Err), true},
  }};
  return streams;
}

TOutStream& State(TStream stream) { return Streams()[stream == TStream::Err ? 1 : 0]; }

// Closes a stream that was the terminal once the terminal hung up.
void NoteHangUp(TOutStream& out) {
  if (out.bOpen && out.bTerminal && TerminalHungUp()) out.bOpen = false;
}

}  // namespace

void KeepWritingWhenOutputGoes() {
  Streams();
  KeepRunningWhenOutputGoes();
}

void WriteStream(TStream stream, std::string_view text) {
  TOutStream& out = State(stream);
  NoteHangUp(out);
  if (!out.bOpen || text.empty()) return;
  const bool bWritten =
      std::fwrite(text.data(), 1, text.size(), out.file) == text.size() && std::fflush(out.file) == 0;
  if (!bWritten) {
    out.bOpen = false;
    std::clearerr(out.file);
  }
}

bool StreamOpen(TStream stream) {
  TOutStream& out = State(stream);
  NoteHangUp(out);
  return out.bOpen;
}

}  // namespace vortel::cli
