// Ctrl-C (and on Windows Ctrl-Break and closing the console) ends the run
// at once with status 255. Nothing is flushed, closed or restored.
#pragma once

namespace korvald::host {

inline constexpr int kUserBreakStatus = 255;

void InstallUserBreak();

}  // namespace korvald::host
