// Ctrl-C (SIGINT) ends the run at once with status 255. Nothing is
// flushed, closed or restored; the handler only calls _exit.
#pragma once

namespace korvald::run {

inline constexpr int kUserBreakStatus = 255;

void InstallUserBreak();

// A console whose reader has gone (stderr into a closed pipe) must not end
// the run: writes to it then fail quietly instead of raising SIGPIPE.
void IgnoreBrokenPipes();

}  // namespace korvald::run
