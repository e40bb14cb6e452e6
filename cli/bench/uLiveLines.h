// A block of lines at the bottom of the terminal on standard error, drawn
// again in place whenever they change: the live lines of a bench, one per
// port. Lines written to the same terminal go above the block.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vortel::cli {

// The escape sequences that draw lines as given in place of the n lines
// drawn before (the cursor stands at the end of the last of them). Each
// line is cut to fit nColumns.
std::string RedrawText(std::size_t nDrawn, const std::vector<std::string>& lines, std::size_t nColumns);

class TLiveLines {
 public:
  // Draws only when bEnabled (standard error is a terminal).
  explicit TLiveLines(bool bEnabled);
  ~TLiveLines();
  TLiveLines(const TLiveLines&) = delete;
  TLiveLines& operator=(const TLiveLines&) = delete;

  bool Enabled() const { return FbEnabled; }
  // The terminal's width, for the callers that lay out the lines.
  std::size_t Columns() const;
  void Set(std::vector<std::string> lines);
  // Around lines written to the terminal: the block makes room and comes
  // back below them.
  void Hide();
  void Show();
  // The block stays as it stands; later output goes below it.
  void Leave();

 private:
  void Draw();

  bool FbEnabled;
  std::vector<std::string> FLines;
  std::size_t FnDrawn = 0;
};

}  // namespace vortel::cli
