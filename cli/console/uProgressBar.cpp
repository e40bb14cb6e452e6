#include "cli/console/uProgressBar.h"

#include <algorithm>
#include <cstdio>

#include "cli/console/uOutput.h"
#include "link/uCommThread.h"
#include "update/uSDCommThread.h"
#include "cli/console/uTerminal.h"

namespace vortel::cli {
namespace {

constexpr std::int32_t cPERCENT_FULL = 100;
constexpr std::size_t cBAR_MIN = 10;  // narrower than this is no bar
constexpr std::size_t cBAR_MAX = 40;
constexpr char cBAR_DONE = '#';
constexpr char cBAR_TODO = '-';
constexpr std::chrono::seconds cSECONDS_PER_MINUTE{60};
constexpr std::chrono::seconds cSECONDS_PER_HOUR{3600};
// After the last line: the finish request and the controller's restart.
constexpr auto cAFTER_LINES = cRESTART_PAUSE + cRESTART_CONTROL_PAUSE;
// Erases the terminal line the cursor stands on.
constexpr const char* cERASE_LINE = "\r\033[K";
// A terminal that does not tell its width is taken as this wide.
constexpr std::size_t cDEFAULT_COLUMNS = 80;

std::string Duration(std::chrono::seconds left) {
  const long long h = left / cSECONDS_PER_HOUR;
  const long long m = (left % cSECONDS_PER_HOUR) / cSECONDS_PER_MINUTE;
  const long long s = (left % cSECONDS_PER_MINUTE).count();
  char text[32];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", m, s);
  }
  return text;
}

}  // namespace

std::int32_t LinesDone(std::int32_t iPercent, std::int32_t nLines) {
  if (nLines <= 0 || iPercent <= 0) return 0;
  if (iPercent >= cPERCENT_FULL) return nLines;
  // After the line with index i the worker posts i * cPROGRESS_MAX / lines,
  // rounded down, when that changed; the first index that gives the
  // percentage is the inverse rounded up, and one line more is done.
  const std::int64_t index = (std::int64_t{iPercent} * nLines + cPROGRESS_MAX - 1) / cPROGRESS_MAX;
  return static_cast<std::int32_t>(std::min<std::int64_t>(index + 1, nLines));
}

std::optional<std::chrono::seconds> TimeLeft(TClock::duration elapsed, std::int32_t nDone, std::int32_t nLines) {
  if (nDone <= 0 || nLines <= 0) return std::nullopt;
  const auto perLine = elapsed / nDone;
  const auto left = perLine * std::max(nLines - nDone, 0) + cAFTER_LINES;
  return std::chrono::ceil<std::chrono::seconds>(left);
}

std::string ProgressBarText(const TProgressState& state, std::size_t nColumns) {
  const std::int32_t iPercent = std::clamp(state.iPercent, 0, cPERCENT_FULL);
  char text[64];
  std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(iPercent));
  const std::string sPercent = text;
  std::string sLine;
  if (state.nLines > 0) {
    std::snprintf(text, sizeof text, "  line %d of %d", static_cast<int>(LinesDone(iPercent, state.nLines)),
                  static_cast<int>(state.nLines));
    sLine = text;
  }
  const std::string sLeft = state.left ? "  " + Duration(*state.left) + " left" : std::string();

  // The last column stays free: writing into it makes some terminals wrap.
  // What does not fit goes: first the bar, then the time left, then the line.
  const std::size_t nWidth = nColumns > 0 ? nColumns - 1 : 0;
  const std::string sFull = sPercent + sLine + sLeft;
  const std::size_t nFrame = 3;  // the brackets and the blank after them
  if (nWidth >= sFull.size() + nFrame + cBAR_MIN) {
    const std::size_t nBar = std::min(cBAR_MAX, nWidth - sFull.size() - nFrame);
    const auto nDone = nBar * static_cast<std::size_t>(iPercent) / static_cast<std::size_t>(cPERCENT_FULL);
    std::string sBar = "[";
    sBar.append(nDone, cBAR_DONE).append(nBar - nDone, cBAR_TODO).append("] ").append(sFull);
    return sBar;
  }
  for (const std::string& sText : {sFull, sPercent + sLine}) {
    if (nWidth >= sText.size()) return sText;
  }
  return sPercent.substr(0, nWidth);
}

TProgressBar::TProgressBar(bool bEnabled) : FbEnabled(bEnabled) {}

void TProgressBar::Start() {
  FState = {};
  FbActive = true;
  Draw();
}

void TProgressBar::BeginLines(std::int32_t nLines) {
  FState.nLines = nLines;
  FState.left.reset();
  FLinesStart = TClock::now();
  Draw();
}

void TProgressBar::SetPercent(std::int32_t iPercent) {
  FState.iPercent = iPercent;
  if (iPercent >= cPERCENT_FULL) {
    FState.left.reset();
  } else if (FState.nLines > 0) {
    FState.left = TimeLeft(TClock::now() - FLinesStart, LinesDone(iPercent, FState.nLines), FState.nLines);
  }
  Draw();
}

void TProgressBar::Stop() {
  Hide();
  FbActive = false;
}

void TProgressBar::Hide() {
  if (!FbDrawn) return;
  WriteStream(TStream::Err, cERASE_LINE);
  FbDrawn = false;
}

void TProgressBar::Show() { Draw(); }

void TProgressBar::Draw() {
  // Standard output, which may be the same terminal, is written at once.
  if (!FbEnabled || !FbActive || !StreamOpen(TStream::Err)) return;
  const std::size_t nColumns = TerminalColumns(TStream::Err);
  const std::string sText = ProgressBarText(FState, nColumns > 0 ? nColumns : cDEFAULT_COLUMNS);
  WriteStream(TStream::Err, cERASE_LINE + sText);
  FbDrawn = true;
}

}  // namespace vortel::cli
