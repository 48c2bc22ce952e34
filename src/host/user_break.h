// Ctrl-C (and on Windows Ctrl-Break and closing the console) ends the run
// at once with status 255. Nothing is flushed, closed or restored.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvald::host {

inline constexpr int kUserBreakStatus = 255;

void InstallUserBreak();

// The line a break writes once the status line is gone: what the run,
// broken off now, leaves behind ("korvald: interrupted: ..."). The run
// sets it as its outputs come along; a break writes the text set last,
// never one half copied. Longer texts are cut.
inline constexpr std::size_t kBreakTextCapacity = 160;
void SetBreakText(std::string_view text);

}  // namespace korvald::host
