// Ctrl-C (SIGINT) ends the run at once with status 255. Nothing is
// flushed, closed or restored; the handler only calls _exit.
#pragma once

namespace korvald::run {

inline constexpr int kUserBreakStatus = 255;

void InstallUserBreak();

}  // namespace korvald::run
