// The byte-range copies of the CPU pixel paths: a copy that reverses the
// bytes of 16- or 32-bit units (client byte swapping), and a copy out of
// write-combined GPU mappings that reads with streaming loads. Both pick
// their vector form from the processor's SIMD level, read once per
// process; off x86 they take portable forms with the same results.
#pragma once

#include <cstdint>

namespace qa {

/// The processor's SIMD level: 0 none, 1 MMX, 2 SSE, 3 SSE2, 4 SSE3,
/// 6 SSE4.1 (5 is never given).
constexpr int32_t kSimdSse41 = 6;

/// The level the CPUID leaves describe: \p maxLeaf from leaf 0, \p ecx and
/// \p edx from leaf 1 (not read when maxLeaf is 0).
int32_t simdLevelFromCpuid(uint32_t maxLeaf, uint32_t ecx, uint32_t edx);

/// This processor's level, asked of CPUID once per process (0 off x86).
int32_t processorSimdLevel();

/// Copies \p length bytes with the bytes of every \p unit-byte unit
/// reversed (unit 2 or 4; any other unit is a plain copy). A trailing
/// partial unit is not written. The ranges must not overlap.
void copyRowSwapped(void* destination, const void* source, uint64_t length, uint32_t unit);

/// Copies \p length bytes, reading 64-byte-aligned blocks of the source
/// with streaming loads at \p level 6 (plain copies below it). The ranges
/// must not overlap.
void copyWithStreamingLoads(void* destination, const void* source, uint64_t length, int32_t level);

} // namespace qa
