#include "check/stop_bytes.h"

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

// The window keeps room enough around each block for what the kernels read.
static_assert(window::kGuardSize >= kKernelChunk);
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

// The positions a marker found past `to`, where it read on past the end of
// a short block, are none of the stretch's.
std::int32_t WithinStretch(const std::uint16_t* out, std::int32_t count, std::int32_t to) {
  while (count > 0 && out[count - 1] > to) --count;
  return count;
}

// The marker judged a block's first byte by whatever lies before the block
// in memory; the rules judge it as if kGuardBefore did.
std::int32_t SettleFirstByte(StopRule rule, const std::uint8_t* bytes, std::int32_t size,
                             std::uint16_t* out, std::int32_t count) {
  const bool wanted = size == 1 ? IsStopAtBlockEnd(rule, kGuardBefore, bytes[0])
                                : IsStop(rule, kGuardBefore, bytes[0], bytes[1]);
  const bool found = count > 0 && out[0] == 1;
  if (wanted == found) return count;
  const auto moved = static_cast<std::size_t>(found ? count - 1 : count) * sizeof *out;
  if (found) {
    std::memmove(out, out + 1, moved);
    return count - 1;
  }
  std::memmove(out + 1, out, moved);
  out[0] = 1;
  return count + 1;
}

std::int32_t FindStopsWithMarkers(const StopKernelMarkers& markers, StopRule rule,
                                  const std::uint8_t* bytes, std::int32_t size, std::int32_t from,
                                  std::int32_t to, std::uint16_t* out) {
  std::int32_t count = WithinStretch(out, MarkerFor(markers, rule)(bytes, from, to, out), to);
  if (from == 1) count = SettleFirstByte(rule, bytes, size, out, count);
  // The marker judged the last byte by whatever follows it in memory, which
  // marks no more than the rule for a block's last byte.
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

namespace {

// Whether the processor (and the system, for the wider registers, which
// __builtin_cpu_supports asks too) can run kernel `k`. The AVX-512 file is
// compiled for AVX2 as well, so it needs both.
bool ProcessorRuns(StopKernel k) {
#if KORVALD_X86_STOP_KERNELS
  __builtin_cpu_init();
  switch (k) {
    case StopKernel::kPortable:
    case StopKernel::kSse2: return true;
    case StopKernel::kAvx2: return __builtin_cpu_supports("avx2");
    case StopKernel::kAvx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw");
  }
  return false;
#else
  return k == StopKernel::kPortable;
#endif
}

}  // namespace

StopKernel ChooseStopKernel() {
  for (const StopKernel k : {StopKernel::kAvx512, StopKernel::kAvx2, StopKernel::kSse2}) {
    if (ProcessorRuns(k)) return k;
  }
  return StopKernel::kPortable;
}

bool StopKernelAvailable(StopKernel k) { return ProcessorRuns(k); }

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
