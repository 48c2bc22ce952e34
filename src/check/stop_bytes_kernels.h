// The stop-byte kernels, one per file, for stop_bytes.cc to choose from.
//
// Declarations, values and tables the compiler alone makes (consteval):
// the AVX2 and AVX-512 files, compiled for those instruction sets, include
// nothing else of ours, so no inline or template code compiled there can
// stand in for another file's copy on a processor without them.
//
// A marker stores in `out`, in increasing order, the 1-based positions q
// from `from` to `to` whose byte bytes[q - 1] its rule (stop_bytes.h)
// marks, judged from bytes[q - 2], bytes[q - 1] and bytes[q], and returns
// how many there are. `from` - 1 is a multiple of kKernelChunk; a vector
// marker reads from bytes[from - 2] up to bytes[`to` rounded up to
// kKernelChunk], and may mark positions past `to` where nonzero bytes lie
// there. FindStops drops those, and settles a block's first and last
// bytes, which the marker judged by whatever lies around the block.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace korvald::check {

// Bytes a vector marker takes at a time.
inline constexpr std::int32_t kKernelChunk = 64;

// The byte arithmetic the vector markers share (values only: no code).

// "~" 0x7F 0xFE 0xFF are the bytes that OR this turns into 0xFF.
inline constexpr std::uint8_t kMarkGroupBits = common::kTilde ^ common::kAscii255;
static_assert((common::kDelete | kMarkGroupBits) == common::kAscii255 &&
              (common::kBlackSquare | kMarkGroupBits) == common::kAscii255);

// LF, CR, "R", « and » differ in their low four bits, so a byte shuffle by
// those bits tells whether a byte is one of them, and tables of 16 entries
// indexed so give, lane by lane, the bytes before and after that settle
// its rule.
inline constexpr std::uint8_t kLowNibble = 0x0F;
inline constexpr std::uint8_t kAllOnes = 0xFF;
inline constexpr std::uint8_t kLfSlot = common::kLineFeed & kLowNibble;
inline constexpr std::uint8_t kCrSlot = common::kCarriageReturn & kLowNibble;
inline constexpr std::uint8_t kFieldSlot = common::kRecordMarker & kLowNibble;
inline constexpr std::uint8_t kOpenSlot = common::kCodeOpen & kLowNibble;
inline constexpr std::uint8_t kCloseSlot = common::kCodeClose & kLowNibble;
static_assert(kLfSlot != kCrSlot && kLfSlot != kFieldSlot && kLfSlot != kOpenSlot &&
              kLfSlot != kCloseSlot && kCrSlot != kFieldSlot && kCrSlot != kOpenSlot &&
              kCrSlot != kCloseSlot && kFieldSlot != kOpenSlot && kFieldSlot != kCloseSlot &&
              kOpenSlot != kCloseSlot);

// One entry of such a table for each of the five bytes; slots not given
// hold what the table is made with.
struct Slots {
  std::uint8_t lf, cr, field, open, close;
};

struct NibbleTable {
  std::uint8_t v[16];
};

// Made by the compiler alone (consteval), so no code of them is compiled
// for one instruction set and run on a processor of another.
consteval NibbleTable SlotTable(Slots s, std::uint8_t other) {
  NibbleTable t{};
  for (std::uint8_t& b : t.v) b = other;
  t.v[kLfSlot] = s.lf;
  t.v[kCrSlot] = s.cr;
  t.v[kFieldSlot] = s.field;
  t.v[kOpenSlot] = s.open;
  t.v[kCloseSlot] = s.close;
  return t;
}

// Each slot's own byte; a byte whose low four bits are not its slot's
// never matches there.
consteval NibbleTable KeyTable() {
  NibbleTable t{};
  for (std::uint8_t i = 0; i < 16; ++i) t.v[i] = static_cast<std::uint8_t>(i ^ 1u);
  t.v[kLfSlot] = common::kLineFeed;
  t.v[kCrSlot] = common::kCarriageReturn;
  t.v[kFieldSlot] = common::kRecordMarker;
  t.v[kOpenSlot] = common::kCodeOpen;
  t.v[kCloseSlot] = common::kCodeClose;
  return t;
}

using StopMarker = std::int32_t (*)(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                                    std::uint16_t* out);

// One kernel's marker for each rule.
struct StopKernelMarkers {
  StopMarker scan;
  StopMarker scanFirstLine;
  StopMarker harvest;
};

extern const StopKernelMarkers kPortableMarkers;  // stop_bytes_portable.cc
extern const StopKernelMarkers kSse2Markers;      // stop_bytes_sse2.cc, x86-64 only
extern const StopKernelMarkers kAvx2Markers;      // stop_bytes_avx2.cc, x86-64 only
extern const StopKernelMarkers kAvx512Markers;    // stop_bytes_avx512.cc, x86-64 only

}  // namespace korvald::check
