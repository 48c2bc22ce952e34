// The walks over a data file through the window.
//
// Walk is the one entry: it takes the walk the window's walkKind names.
// Both walks read the file the same way, at the same moments, and leave
// the window in the same state at every byte the action sees:
//
// - WalkEveryByte calls the action at every byte. It is the plain form of
//   the walk and the reference the other is checked against.
// - WalkStopsOnly calls the action only at the stops a caller's stop finder
//   marks, and hands the bytes between them to `passed` in runs. It is the
//   caller's promise that the action would do nothing at any other byte.
//
// The stops of a block are found in the stretches the prefetch point
// divides it into: 1 to 2048 and 2049 to 4096 of a full block, the whole of
// a short one. The next block is read between the two stretches, so an
// action at position 2048 or before still sees the previous block in the
// other buffer and one after it sees the next, as in the per-byte walk.
#pragma once

#include <cstdint>

#include "window/window.h"

namespace korvald::window {

// Calls action(byte) once for every byte of `file`, first to last, with
// that byte current, and atPrefetch() each time the walk has passed a
// prefetch point (the next block is then held, or the file is at its
// end): a reader that was looking beyond the window can go on from there.
// The progress display ticks there too.
// The caller closes the file.
template <typename Action, typename AtPrefetch>
void WalkEveryByte(Window& w, host::FileHandle file, Action&& action, AtPrefetch&& atPrefetch) {
  if (!BeginWalk(w, file)) return;
  do {
    const std::size_t cur = w.currentBuffer;
    w.lastBlock = w.bytesInBuffer[cur] < kBlockSize;
    for (;;) {
      ++w.position[cur];
      action(CurrentByte(w));
      if (w.position[cur] != w.prefetchPoint) continue;
      const bool blockDone = LoadAheadAtPrefetchPoint(w);
      atPrefetch();
      TickProgress(w);
      if (blockDone) break;
    }
  } while (SwitchBuffers(w));
}

// The stop finder's contract: findStops(bytes, size, from, to, out) stores
// in `out`, in increasing order, the 1-based positions from `from` to `to`
// of the block of `size` bytes at `bytes` where the action must run, and
// returns how many there are. `from` - 1 is a multiple of 64 and `to` is a
// multiple of 64 or `size`. It may read the kGuardSize bytes before and
// after the block too, whatever they hold (other blocks' bytes, or none of
// the file's), and writes nothing. It is asked at the start of each
// stretch, so a change the action makes takes effect at the next one (the
// caller must be content with the stops of the old one until then).
//
// action(byte) runs with that byte current; passed(first, count) gets the
// runs of bytes between the stops; atPrefetch() runs at the same moments
// as in WalkEveryByte.
template <typename FindStops, typename Action, typename Passed, typename AtPrefetch>
void WalkStopsOnly(Window& w, host::FileHandle file, FindStops&& findStops, Action&& action,
                   Passed&& passed, AtPrefetch&& atPrefetch) {
  if (!BeginWalk(w, file)) return;
  do {
    const std::size_t cur = w.currentBuffer;
    const std::uint8_t* bytes = BlockBytes(w, cur);
    w.lastBlock = w.bytesInBuffer[cur] < kBlockSize;
    std::int32_t from = 1;
    for (;;) {
      const std::int32_t to = w.prefetchPoint;
      const std::int32_t stops = findStops(bytes, w.bytesInBuffer[cur], from, to, w.marked.data());
      std::int32_t runStart = from;
      for (std::int32_t i = 0; i < stops; ++i) {
        const std::int32_t q = w.marked[static_cast<std::size_t>(i)];
        if (q > runStart) passed(bytes + runStart - 1, q - runStart);
        w.position[cur] = q;
        action(bytes[q - 1]);
        runStart = q + 1;
      }
      if (to >= runStart) passed(bytes + runStart - 1, to + 1 - runStart);
      w.position[cur] = to;
      const bool blockDone = LoadAheadAtPrefetchPoint(w);
      atPrefetch();
      TickProgress(w);
      if (blockDone) break;
      from = to + 1;
    }
  } while (SwitchBuffers(w));
}

// Walks `file` the way w.walkKind names. With kEveryByte every byte is a
// stop: findStops is not asked and passed never called.
template <typename FindStops, typename Action, typename Passed, typename AtPrefetch>
void Walk(Window& w, host::FileHandle file, FindStops&& findStops, Action&& action, Passed&& passed,
          AtPrefetch&& atPrefetch) {
  if (w.walkKind == WalkKind::kEveryByte) {
    WalkEveryByte(w, file, action, atPrefetch);
  } else {
    WalkStopsOnly(w, file, findStops, action, passed, atPrefetch);
  }
}

}  // namespace korvald::window
