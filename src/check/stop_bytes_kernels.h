// The stop-byte kernels, one per file, for stop_bytes.cc to choose from.
//
// Declarations only: the AVX2 and AVX-512 files, compiled for those
// instruction sets, include nothing else of ours, so no inline or template
// code compiled there can stand in for another file's copy on a processor
// without them.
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
