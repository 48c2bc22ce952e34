#include "check/stop_bytes.h"

#include <algorithm>
#include <cstring>

#include "check/stop_bytes_kernels.h"
#include "window/window.h"

// Whether the vector kernels are built (1 or 0): CMakeLists.txt decides,
// for x86-64 alone, and says so to everything compiled with the rules.
#ifndef KORVALD_X86_STOP_KERNELS
#error "KORVALD_X86_STOP_KERNELS is set by CMakeLists.txt (korvald_rules_settings)"
#endif

namespace korvald::check {
namespace {

// A stretch is one or both halves of a block: whole chunks, but for the
// end of a short block.
static_assert(window::kHalfBlock % kKernelChunk == 0);

const StopKernelMarkers* MarkersOf(StopKernel k) {
#if KORVALD_X86_STOP_KERNELS
  if (k == StopKernel::kAvx512) return &kAvx512Markers;
  if (k == StopKernel::kAvx2) return &kAvx2Markers;
  if (k == StopKernel::kSse2) return &kSse2Markers;
#endif
  static_cast<void>(k);
  return &kPortableMarkers;
}

StopMarker MarkerFor(const StopKernelMarkers& markers, StopRule rule) {
  if (rule == StopRule::kScan) return markers.scan;
  return rule == StopRule::kHarvest ? markers.harvest : markers.scanFirstLine;
}

// A chunk the marker cannot read in place, copied with what it reads
// around it: the block's first (no byte of the block comes before it) or
// the one that holds the block's last byte (none comes after it, and a
// short block ends inside it).
struct alignas(kKernelChunk) CopiedChunk {
  // The byte before the chunk at kKernelChunk - 1, the chunk from
  // kKernelChunk on, and the byte after it.
  std::uint8_t bytes[3 * kKernelChunk];
};

bool MustCopy(std::int32_t base, std::int32_t size) {
  return base == 0 || base + kKernelChunk >= size;
}

// Appends what `mark` finds in the chunk that starts at index `base`.
std::int32_t MarkCopied(StopMarker mark, const std::uint8_t* bytes, std::int32_t size,
                        std::int32_t base, std::uint16_t* out, std::int32_t count) {
  CopiedChunk copy;
  std::uint8_t* chunk = copy.bytes + kKernelChunk;
  chunk[-1] = base == 0 ? kGuardBefore : bytes[base - 1];
  const std::int32_t held = size - base;
  if (held >= kKernelChunk) {
    std::memcpy(chunk, bytes + base, kKernelChunk);
    chunk[kKernelChunk] = held > kKernelChunk ? bytes[base + kKernelChunk] : 0;
  } else {
    // Zeros after the block: none of them is marked.
    std::memcpy(chunk, bytes + base, static_cast<std::size_t>(held));
    std::memset(chunk + held, 0, static_cast<std::size_t>(kKernelChunk + 1 - held));
  }
  const std::int32_t found = mark(chunk, 1, std::min(held, kKernelChunk), out + count);
  for (std::int32_t i = count; i < count + found; ++i) {
    out[i] = static_cast<std::uint16_t>(out[i] + base);
  }
  return count + found;
}

std::int32_t FindStopsWithMarkers(const StopKernelMarkers& markers, StopRule rule,
                                  const std::uint8_t* bytes, std::int32_t size, std::int32_t from,
                                  std::int32_t to, std::uint16_t* out) {
  const StopMarker mark = MarkerFor(markers, rule);
  std::int32_t count = 0;
  std::int32_t base = from - 1;
  if (MustCopy(base, size)) {
    count = MarkCopied(mark, bytes, size, base, out, count);
    base += kKernelChunk;
  }
  // The chunks whose byte after lies in the block, then the one that holds
  // its last byte if the stretch reaches it.
  const std::int32_t lastInPlaceEnd = (size - 1) / kKernelChunk * kKernelChunk;
  const std::int32_t inPlaceEnd = std::max(base, std::min(to, lastInPlaceEnd));
  if (inPlaceEnd > base) count += mark(bytes, base + 1, inPlaceEnd, out + count);
  if (inPlaceEnd < to) count = MarkCopied(mark, bytes, size, inPlaceEnd, out, count);
  // The marker judged the last byte by a zero after it.
  if (to == size && (count == 0 || out[count - 1] != to) &&
      IsStopAtBlockEnd(rule, to >= 2 ? bytes[to - 2] : kGuardBefore, bytes[to - 1])) {
    out[count++] = static_cast<std::uint16_t>(to);
  }
  return count;
}

struct KernelChoice {
  StopKernel kernel;
  const StopKernelMarkers* markers;
};

KernelChoice Choice(StopKernel k) { return {k, MarkersOf(k)}; }

// Picked once at start; __builtin_cpu_init makes that safe whatever order
// the constructors run in.
KernelChoice inUse = Choice(ChooseStopKernel());

}  // namespace

StopKernel ChooseStopKernel() {
#if KORVALD_X86_STOP_KERNELS
  __builtin_cpu_init();
  // __builtin_cpu_supports also asks whether the system keeps the wider
  // registers across a switch of threads.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    return StopKernel::kAvx512;
  }
  return __builtin_cpu_supports("avx2") ? StopKernel::kAvx2 : StopKernel::kSse2;
#else
  return StopKernel::kPortable;
#endif
}

bool StopKernelAvailable(StopKernel k) {
  switch (k) {
    case StopKernel::kPortable: return true;
    case StopKernel::kSse2: return KORVALD_X86_STOP_KERNELS != 0;
    case StopKernel::kAvx2:
      return ChooseStopKernel() == StopKernel::kAvx2 || ChooseStopKernel() == StopKernel::kAvx512;
    case StopKernel::kAvx512: return ChooseStopKernel() == StopKernel::kAvx512;
  }
  return false;
}

bool UseStopKernel(StopKernel k) {
  if (!StopKernelAvailable(k)) return false;
  inUse = Choice(k);
  return true;
}

StopKernel StopKernelInUse() { return inUse.kernel; }

std::int32_t FindStopsWith(StopKernel k, StopRule rule, const std::uint8_t* bytes,
                           std::int32_t size, std::int32_t from, std::int32_t to,
                           std::uint16_t* out) {
  return FindStopsWithMarkers(*MarkersOf(k), rule, bytes, size, from, to, out);
}

std::int32_t FindStops(StopRule rule, const std::uint8_t* bytes, std::int32_t size,
                       std::int32_t from, std::int32_t to, std::uint16_t* out) {
  return FindStopsWithMarkers(*inUse.markers, rule, bytes, size, from, to, out);
}

}  // namespace korvald::check
