// The reads behind the window: blocks of BlockSize bytes handed out from
// one large read at a time, in place.
//
// The window asks for its blocks one by one, in order; each answer is what
// a read of BlockSize bytes at that point would have given: a full block,
// a short one at the end of the file, then nothing. Underneath, one host
// read fills a staging area with many blocks, so a file costs a read call
// per kStagingSize bytes instead of one per block, and a block is handed
// out where that read put it, not copied.
//
// There are two staging areas. When the one in use has too little left
// for a block, the start of the next block (what is staged beyond the last
// block handed out) is copied to the front of the other one and the read
// goes on behind it there, so the block handed out last stays where it is
// while the next one is read, and the window can hold both.
//
// A failed large read is not yet a failure: the blocks it would have held
// are read again BlockSize bytes at a time, so every good block before a
// bad one still arrives, and the bad one's read fails as it would have
// without the staging. The test build fails reads per block asked for
// (one "read" operation each), as if that block could not be read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/files.h"

namespace korvald::window {

// Measured on a 512 MiB database, warm cache (perf stat -r 7, twice): 64,
// 128, 256 KiB and 1 MiB all ran in 0.12-0.15 s, within the noise of each
// other, against 0.21-0.26 s for one read per block. 256 KiB keeps each
// of the two areas within the L2 cache of common machines.
inline constexpr std::size_t kStagingSize = 256 * 1024;

// A file whose size the host cannot tell is read to its end.
inline constexpr std::int64_t kSizeUnknown = -1;

// Bytes kept readable before and after each staging area, so that a block
// anywhere in it has at least that many on either side (see kGuardSize in
// window.h). Nothing is ever read into them.
inline constexpr std::size_t kStagingRoom = 64;

struct StagingArea {
  alignas(64) std::array<std::uint8_t, kStagingRoom> roomBefore;
  std::array<std::uint8_t, kStagingSize> bytes;
  std::array<std::uint8_t, kStagingRoom> roomAfter;
};

struct BlockReader {
  host::FileHandle file;
  // Bytes the file may still give: its size when the walk began, so that a
  // file that grows meanwhile (a writer appending, or a name that leads to
  // an output of this run where no identity check can see it) is read
  // only as it was. kSizeUnknown: no bound.
  std::int64_t left;
  std::size_t area;   // the staging area in use, 0 or 1
  std::size_t next;   // first staged byte of it not yet handed out
  std::size_t end;    // one past its last staged byte
  bool atEnd;         // the file has nothing more
  bool blockByBlock;  // a large read failed: read block by block from here
  std::array<StagingArea, 2> staged;
};

// A block handed out: `size` bytes at `bytes`. They stay there, unchanged,
// until the block after the next one is asked for.
struct Block {
  const std::uint8_t* bytes;
  std::int32_t size;
};

// Starts on `file` at its current position (its first byte), reading no
// more than `size` bytes in all (kSizeUnknown: its size now, or to its end
// when the host cannot tell).
void BeginReading(BlockReader& r, host::FileHandle file, std::int64_t size = kSizeUnknown);

// The next block: `blockSize` bytes (at most half of kStagingSize), fewer at
// the end of the file, none past it. A failed read is an IoFailure
// (code 100).
Block ReadNextBlock(BlockReader& r, std::int32_t blockSize);

}  // namespace korvald::window
