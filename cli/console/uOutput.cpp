#include "cli/console/uOutput.h"

#include <algorithm>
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

constexpr unsigned char cFIRST_PRINTABLE = 0x20;
constexpr unsigned char cDELETE = 0x7F;
constexpr char32_t cFIRST_C1 = 0x80;
constexpr char32_t cLAST_C1 = 0x9F;
constexpr char32_t cFIRST_SURROGATE = 0xD800;
constexpr char32_t cLAST_SURROGATE = 0xDFFF;
constexpr char32_t cLAST_CODE_POINT = 0x10FFFF;

// "\x1B", "\u009B": an escape of that kind with that many hex digits.
std::string Escape(char cKind, unsigned uValue, int nDigits) {
  char text[16];
  std::snprintf(text, sizeof text, "\\%c%0*X", cKind, nDigits, uValue);
  return text;
}

// The length of the well-formed UTF-8 sequence at the start of text that
// encodes a code point of at least 0x80, with the code point; 0 when there
// is none (a stray, cut or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t Utf8Sequence(std::string_view text, char32_t& cp) {
  // The lead byte's marker bits, the sequence's length and the smallest
  // code point it may carry (anything less is overlong).
  struct TLead {
    unsigned char mask, marker;
    std::size_t n;
    char32_t min;
  };
  // A continuation byte is 10xxxxxx and carries six bits of the code point.
  constexpr unsigned char cCONTINUATION_MASK = 0xC0;
  constexpr unsigned char cCONTINUATION_MARKER = 0x80;
  constexpr unsigned cCONTINUATION_BITS = 6;
  constexpr unsigned char cCONTINUATION_PAYLOAD = 0x3F;
  constexpr TLead cLEADS[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  const auto lead = static_cast<unsigned char>(text[0]);
  const auto* it = std::ranges::find_if(cLEADS, [lead](const TLead& l) { return (lead & l.mask) == l.marker; });
  if (it == std::ranges::end(cLEADS)) return 0;
  const std::size_t n = it->n;
  const char32_t min = it->min;
  cp = lead & static_cast<unsigned char>(~it->mask);
  if (text.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & cCONTINUATION_MASK) != cCONTINUATION_MARKER) return 0;
    cp = (cp << cCONTINUATION_BITS) | (next & cCONTINUATION_PAYLOAD);
  }
  if (cp < min || cp > cLAST_CODE_POINT || (cp >= cFIRST_SURROGATE && cp <= cLAST_SURROGATE)) return 0;
  return n;
}

}  // namespace

std::string Printable(std::string_view sText) {
  std::string out;
  out.reserve(sText.size());
  while (!sText.empty()) {
    const auto c = static_cast<unsigned char>(sText[0]);
    std::size_t n = 1;
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < cFIRST_PRINTABLE || c == cDELETE) {
      out += Escape('x', c, 2);
    } else if (c < cFIRST_C1) {
      out += sText[0];
    } else {
      char32_t cp = 0;
      n = Utf8Sequence(sText, cp);
      if (n == 0) {
        n = 1;
        out += Escape('x', c, 2);
      } else if (cp <= cLAST_C1) {
        out += Escape('u', static_cast<unsigned>(cp), 4);
      } else {
        out.append(sText.substr(0, n));
      }
    }
    sText.remove_prefix(n);
  }
  return out;
}

std::string StopNotice(TStopRequest request, std::string_view sLead, std::string_view sWhat) {
  std::string sText(sLead);
  if (request == TStopRequest::Terminate) sText += " (asked to terminate)";
  sText.append(": ").append(sWhat).append(".");
  if (request == TStopRequest::Interrupt) sText += " Press Ctrl+C again to quit at once.";
  return sText;
}

void KeepWritingWhenOutputGoes() {
  Streams();
  KeepRunningWhenOutputGoes();
}

void WriteStream(TStream stream, std::string_view text) {
  TOutStream& out = State(stream);
  NoteHangUp(out);
  if (!out.bOpen || text.empty()) return;
  const bool bWritten = std::fwrite(text.data(), 1, text.size(), out.file) == text.size() &&
                        std::fflush(out.file) == 0;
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
