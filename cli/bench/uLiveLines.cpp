#include "cli/bench/uLiveLines.h"

#include <cstdio>
#include <utility>

#include "cli/console/uTerminal.h"

namespace vortel::cli {
namespace {

constexpr const char* cLINE_UP = "\033[A";
// Erases from the cursor to the end of the screen.
constexpr const char* cERASE_BELOW = "\r\033[J";
// A terminal that does not tell its width is taken as this wide.
constexpr std::size_t cDEFAULT_COLUMNS = 80;

}  // namespace

std::string RedrawText(std::size_t nDrawn, const std::vector<std::string>& lines, std::size_t nColumns) {
  std::string text;
  for (std::size_t i = 1; i < nDrawn; ++i) text += cLINE_UP;
  if (nDrawn > 0) text += cERASE_BELOW;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    // The last column stays free: writing into it makes some terminals wrap,
    // and a wrapped line would throw the count of lines off.
    text += nColumns > 0 && lines[i].size() >= nColumns ? lines[i].substr(0, nColumns - 1) : lines[i];
  }
  return text;
}

TLiveLines::TLiveLines(bool bEnabled) : FbEnabled(bEnabled) {}

TLiveLines::~TLiveLines() { Leave(); }

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): the width of the block's own terminal
std::size_t TLiveLines::Columns() const {
  const std::size_t n = TerminalColumns(TStream::Err);
  return n > 0 ? n : cDEFAULT_COLUMNS;
}

void TLiveLines::Set(std::vector<std::string> lines) {
  FLines = std::move(lines);
  Draw();
}

void TLiveLines::Hide() {
  if (!FbEnabled || FnDrawn == 0) return;
  std::fputs(RedrawText(FnDrawn, {}, Columns()).c_str(), stderr);
  std::fflush(stderr);
  FnDrawn = 0;
}

void TLiveLines::Show() { Draw(); }

void TLiveLines::Leave() {
  if (!FbEnabled || FnDrawn == 0) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  FnDrawn = 0;
  FLines.clear();
}

void TLiveLines::Draw() {
  if (!FbEnabled) return;
  // Standard output may be the same terminal; what it holds goes first.
  std::fflush(stdout);
  std::fputs(RedrawText(FnDrawn, FLines, Columns()).c_str(), stderr);
  std::fflush(stderr);
  FnDrawn = FLines.size();
}

}  // namespace vortel::cli
