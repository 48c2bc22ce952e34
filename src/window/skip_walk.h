// A walk that stops only where something can happen.
//
// SkipWalkFile reads the file exactly as WalkFile does (the same reads at
// the same moments) and leaves the window in the same state at every stop,
// but calls the action only at the positions the block classifier marks
// (block_classify.h); it is the caller's promise that the action does
// nothing at any other byte. The bytes passed over go to `passed` in runs,
// in order, for a caller that copies them.
//
// Each block is taken in the stretches WalkFile's prefetch point divides
// it into: 1 to 2048 and 2049 to 4096 of a full block, the whole of a
// short one. The next block is read between the two stretches, so an
// action at position 2048 or before still sees the previous block in the
// other buffer and one after it sees the next, as in the per-byte walk.
#pragma once

#include <cstdint>

#include "window/block_classify.h"
#include "window/window.h"

namespace korvald::window {

// lookFor() gives the Look for a stretch; it is asked at the start of each
// one, so a change the action makes takes effect at the next stretch (the
// caller must be content with the marks of the old one until then).
// action(byte) runs with that byte current; passed(first, count) gets the
// runs of bytes between the stops; atPrefetch() runs at the same moments
// as in WalkFile.
template <typename LookFor, typename Action, typename Passed,
          typename AtPrefetch = NoPrefetchHook>
void SkipWalkFile(Window& w, host::FileHandle file, LookFor&& lookFor, Action&& action, Passed&& passed,
                  AtPrefetch&& atPrefetch = {}) {
  if (!BeginWalk(w, file)) return;
  do {
    const std::size_t cur = w.currentBuffer;
    const std::uint8_t* bytes = BlockBytes(w, cur);
    w.lastBlock = w.bytesInBuffer[cur] < kBlockSize;
    std::int32_t from = 1;
    for (;;) {
      const std::int32_t to = w.prefetchPoint;
      const std::int32_t stops =
          MarkPositions(bytes, w.bytesInBuffer[cur], from, to, lookFor(), w.marked.data());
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
      const bool blockDone = ReachedPrefetchPoint(w);
      atPrefetch();
      if (blockDone) break;
      from = to + 1;
    }
  } while (SwitchBuffers(w));
}

// For a caller that has no use for the bytes passed over.
template <typename LookFor, typename Action>
void SkipWalkFile(Window& w, host::FileHandle file, LookFor&& lookFor, Action&& action) {
  SkipWalkFile(w, file, lookFor, action, [](const std::uint8_t*, std::int32_t) {});
}

}  // namespace korvald::window
