// How far a walk has come, for the console's progress display.
//
// The walk ticks at every prefetch point (every 2048 bytes) and passes the
// news on only every kProgressEvery of them (128 KiB), so the hot path
// pays one increment and a compare; the console itself draws at most
// about ten times a second. Nothing is shown while no console watches.
#pragma once

#include <cstdint>

#include "host/console.h"

namespace korvald::window {

inline constexpr int kProgressEvery = 64;

struct Progress {
  host::Console* console;  // nullptr: nobody watches
  std::int64_t fileSize;   // -1 when unknown
  int ticks;
};

inline void StopProgress(Progress& p) {
  p.console = nullptr;
  p.ticks = 0;
}

// The walks from now on, over a file of `fileSize` bytes (-1: unknown, as
// whoever opened it found it), show their progress on `console`.
inline void WatchProgress(Progress& p, host::Console& console, std::int64_t fileSize) {
  p.console = &console;
  p.fileSize = fileSize;
  p.ticks = 0;
}

// One tick; true when the display is due for news (ShowProgressNow).
inline bool ProgressDue(Progress& p) {
  if (p.console == nullptr || ++p.ticks < kProgressEvery) return false;
  p.ticks = 0;
  return true;
}

inline void ShowProgressNow(const Progress& p, std::int64_t fileDone) {
  host::ShowProgress(*p.console, fileDone, p.fileSize);
}

}  // namespace korvald::window
