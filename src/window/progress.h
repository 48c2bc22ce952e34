// How far a walk has come, for the console's progress display.
//
// Asked at every prefetch point (every 2048 bytes), it passes the news on
// only every kProgressEvery of them (128 KiB), so the hot path pays one
// increment and a compare; the console itself draws at most about ten
// times a second.
#pragma once

#include "host/console.h"
#include "host/files.h"
#include "window/window.h"

namespace korvald::window {

inline constexpr int kProgressEvery = 64;

struct Progress {
  host::Console& console;
  std::int64_t fileSize;  // -1 when unknown
  int ticks;
};

inline Progress StartProgress(host::Console& console, host::FileHandle file) {
  return {console, host::SizeOf(file), 0};
}

inline void TickProgress(Progress& p, const Window& w) {
  if (++p.ticks < kProgressEvery) return;
  p.ticks = 0;
  host::ShowProgress(p.console, CurrentOffset(w), p.fileSize, w.bytesRead);
}

}  // namespace korvald::window
