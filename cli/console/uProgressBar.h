// The progress bar on standard error: percent, the line being programmed of
// all lines, and the time left. Only drawn on a terminal; report lines
// written to the same terminal go above it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vortel::cli {

using TClock = std::chrono::steady_clock;

struct TProgressState {
  std::int32_t iPercent = 0;  // 0..100
  std::int32_t nLines = 0;    // lines of the image; 0 while not yet known
  std::optional<std::chrono::seconds> left;
};

// The lines done at a percentage the worker posted, of nLines.
std::int32_t LinesDone(std::int32_t iPercent, std::int32_t nLines);

// The time still needed: the lines left at the pace of those done so far,
// then the pauses that end every update. None before the first line.
std::optional<std::chrono::seconds> TimeLeft(TClock::duration elapsed, std::int32_t nDone, std::int32_t nLines);

// The bar's line, shorter than nColumns: "[####----]  42%  line 104 of 249
// 0:37 left". Where it does not fit, the bar goes first, then the time
// left, then the line.
std::string ProgressBarText(const TProgressState& state, std::size_t nColumns);

class TProgressBar {
 public:
  // Draws only when bEnabled (standard error is a terminal).
  explicit TProgressBar(bool bEnabled);

  // A run starts: 0 %, the image not yet known.
  void Start();
  // The image is chosen; its lines start now.
  void BeginLines(std::int32_t nLines);
  void SetPercent(std::int32_t iPercent);
  // The run ended: the bar goes and stays away until the next Start.
  void Stop();

  // Around every line written to standard output, which may be the same
  // terminal: the bar makes room and comes back below the line.
  void Hide();
  void Show();

 private:
  void Draw();

  bool FbEnabled;
  bool FbActive = false;
  bool FbDrawn = false;
  TProgressState FState;
  TClock::time_point FLinesStart{};
};

}  // namespace vortel::cli
