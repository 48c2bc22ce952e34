// The two-block file window.
//
// A walk (walk.h) reads the open file in blocks of kBlockSize bytes into
// two alternating buffers, in order, each byte once, followed by one read
// that delivers nothing. A buffer is where the block reader put the block
// (block_reader.h), read-only. The next block is read once the walk has handled
// the byte at the prefetch point (the middle of a full block, the last
// byte of a short one), so while the action runs it can look a few bytes
// behind the current byte into the previous block, or ahead into the next
// one.
//
// Positions are 1-based in the current buffer's coordinates; CurrentOffset
// is the 1-based position in the file. A failed read is an IoFailure; a
// short read marks the end of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/files.h"
#include "window/block_reader.h"
#include "window/progress.h"

namespace korvald::window {

inline constexpr std::int32_t kBlockSize = 4096;
inline constexpr std::int32_t kHalfBlock = kBlockSize / 2;

// What ByteAt gives for a position before the file's first byte or after
// its last. It never equals a byte value.
inline constexpr int kNoByte = -1;
// What ByteAt gives for a position in the file beyond the two blocks the
// window holds; the walk reaches it later. Never equals a byte value.
inline constexpr int kNotHeld = -2;

// Bytes on either side of a block that the skipping walk's stop finder may
// read, though they are not the block's (walk.h): its vector loads reach a
// byte before a block and up to 64 bytes past its last byte. They hold
// other blocks' bytes or the staging areas' room, and nobody writes them.
inline constexpr std::int32_t kGuardSize = static_cast<std::int32_t>(kStagingRoom);

// Which walk Walk (walk.h) takes.
enum class WalkKind : std::uint8_t {
  kSkipping,   // the action runs only at the stops the caller's finder marks
  kEveryByte,  // the action runs at every byte: the reference for kSkipping
};

struct Window {
  // Buffer b's bytes (see BlockBytes), in the block reader's staging.
  std::array<const std::uint8_t*, 2> blockBytes;
  std::array<std::int32_t, 2> bytesInBuffer;
  std::array<std::int32_t, 2> position;
  // Number of the file block each buffer holds (1-based), or 0 for none.
  std::array<std::int64_t, 2> blockHeld;
  // Bytes delivered by every read of this window, across files and passes:
  // the difference over a walk is the size it read.
  std::int64_t bytesRead;
  std::size_t currentBuffer;  // 0 or 1
  std::int64_t blockNumber;
  std::int32_t prefetchPoint;
  bool nextLoaded;
  bool lastBlock;
  BlockReader reader;  // the file being walked, and the reads behind it
  // The size the next walk stops at: what the file had when whoever opened
  // it looked (kSizeUnknown: its size when the walk begins). Each walk
  // takes it and leaves kSizeUnknown.
  std::int64_t nextWalkSize;
  Progress progress;   // shown at the prefetch points while watched
  // The positions a skipping walk stops at in the stretch it is on
  // (walk.h); a short block is one stretch of up to 4095 positions.
  std::array<std::uint16_t, kBlockSize> marked;
  // Chosen by whoever owns the window (tests and the fuzzer compare the
  // two walks); InitWindow leaves it as it is.
  WalkKind walkKind = WalkKind::kSkipping;
};

// Empties the window for a first walk; keeps walkKind.
void InitWindow(Window& w);

inline std::size_t OtherBuffer(std::size_t b) { return b ^ 1u; }

inline const std::uint8_t* BlockBytes(const Window& w, std::size_t b) { return w.blockBytes[b]; }

inline std::uint8_t CurrentByte(const Window& w) {
  return BlockBytes(w, w.currentBuffer)[w.position[w.currentBuffer] - 1];
}

// 1-based position of the current byte in the file.
inline std::int64_t CurrentOffset(const Window& w) {
  return (w.blockNumber - 1) * kBlockSize + w.position[w.currentBuffer];
}

// Reads the block after the current one into the other buffer, unless it
// is there already.
void LoadNextBlock(Window& w);

// The byte at position p of the current buffer's coordinates: p < 1 counts
// back into the previous block, p beyond the current block counts on into
// the next. A next block not yet read is read now (the same read the walk
// would make a little later). Positions before the file or after it give
// kNoByte, positions beyond the two held blocks kNotHeld. A byte of the
// current block is read in place; ByteOutsideBlock, for a p outside the
// current block, does the rest.
int ByteOutsideBlock(Window& w, std::int64_t p);
inline int ByteAt(Window& w, std::int64_t p) {
  const std::size_t cur = w.currentBuffer;
  if (p >= 1 && p <= w.bytesInBuffer[cur]) return BlockBytes(w, cur)[p - 1];
  return ByteOutsideBlock(w, p);
}

// True when the bytes starting `offset` places from the current byte equal
// `pattern`, every byte of it. Nearly always they lie in the current block
// and are compared in place.
bool MatchesAcrossBlocks(Window& w, std::int64_t start, std::string_view pattern);
inline bool MatchesAt(Window& w, std::int32_t offset, std::string_view pattern) {
  const std::size_t cur = w.currentBuffer;
  const std::int64_t start = static_cast<std::int64_t>(w.position[cur]) + offset;
  const std::int64_t end = start + static_cast<std::int64_t>(pattern.size()) - 1;
  if (start >= 1 && end <= w.bytesInBuffer[cur]) {
    return std::memcmp(BlockBytes(w, cur) + start - 1, pattern.data(), pattern.size()) == 0;
  }
  return MatchesAcrossBlocks(w, start, pattern);
}

// Starts a walk over `file`: reads the first block. Returns false for an
// empty file, which has no current byte.
bool BeginWalk(Window& w, host::FileHandle file);

// Makes the other buffer current after the last byte of a block. Returns
// false when the walk is over.
bool SwitchBuffers(Window& w);

// At the prefetch point of a block: reads the next block, unless it is
// there already, and tells whether the current byte was the block's last.
inline bool LoadAheadAtPrefetchPoint(Window& w) {
  const std::size_t cur = w.currentBuffer;
  w.prefetchPoint = w.bytesInBuffer[cur];
  if (!w.nextLoaded) LoadNextBlock(w);
  return w.position[cur] == w.bytesInBuffer[cur];
}

// At each prefetch point of a walk.
inline void TickProgress(Window& w) {
  if (ProgressDue(w.progress)) ShowProgressNow(w.progress, CurrentOffset(w));
}

}  // namespace korvald::window
