// Index scans and gather routines of client-memory vertex uploads.
#include "core/draw/VertexUploadRoutines.h"

#include <algorithm>
#include <cstring>

namespace qa::draw {
namespace {

constexpr uint64_t kVectorBytes = 16;
constexpr uint64_t kPrefetchStride = 32;

// Sixteen bytes of T lanes: eight 16-bit or four 32-bit indices. Compares on it work lane by lane
// and yield a mask that the ?: operator selects with.
template <typename T> using Vector __attribute__((vector_size(kVectorBytes))) = T;

/// Prefetching ahead of the scan keeps the vector loop fed on data that is
/// not yet in the caches.
void prefetchRange(const uint8_t* at, uint64_t bytes) {
  // The hints ask for read access with no lasting cache locality, and a prefetch does not fault.
  for (uint64_t offset = 0; offset < bytes; offset += kPrefetchStride)
    __builtin_prefetch(at + offset, 0, 0);
}

// Widens low and high without resetting them, so the caller must seed both. scanVector relies on
// this to add its head and tail to one running result.
template <typename Index> void scanScalar(const uint8_t* at, uint64_t count, uint32_t& low, uint32_t& high) {
  for (uint64_t i = 0; i < count; ++i) {
    Index value;
    // Copying through memcpy allows an index at any address.
    std::memcpy(&value, at + i * sizeof(Index), sizeof(Index));
    low = std::min<uint32_t>(low, value);
    high = std::max<uint32_t>(high, value);
  }
}

/// The vector loop works on signed lanes: flipping the sign bit maps the
/// unsigned order onto the signed one, which the vector compares provide.
template <typename Index, typename Signed>
void scanVector(const uint8_t* at, uint64_t count, uint32_t& low, uint32_t& high) {
  constexpr uint64_t kLanes = kVectorBytes / sizeof(Index);
  // For 16-bit indices this is 0x8000: index 1 becomes -32767 and 0xFFFF becomes 32767, so their
  // order survives a signed compare.
  constexpr Index kSignFlip = Index(Index(1) << (8 * sizeof(Index) - 1));
  // Indices to step over before the next 16-byte boundary, capped at count so that count - head
  // cannot wrap. A 16-bit scan starting 6 bytes past a boundary has (16 - 6) / 2 = 5 of them.
  const uint64_t head = std::min<uint64_t>(count, ((kVectorBytes - (uintptr_t(at) % kVectorBytes)) % kVectorBytes) /
                                                      sizeof(Index));
  const bool indexAligned = uintptr_t(at) % sizeof(Index) == 0;
  // An address that is not a multiple of the index size never reaches a 16-byte boundary in whole
  // indices. The second test guarantees the one full vector that seeds the accumulators below.
  if (!indexAligned || count - head < kLanes) {
    scanScalar<Index>(at, count, low, high);
    return;
  }
  scanScalar<Index>(at, head, low, high);
  at += head * sizeof(Index);
  count -= head;
  Vector<Signed> lowest, highest;
  std::memcpy(&lowest, at, kVectorBytes);
  lowest ^= Signed(kSignFlip);
  highest = lowest;
  // Two independent accumulator pairs keep the compares of neighbouring
  // vectors from waiting on each other.
  Vector<Signed> lowest2 = lowest, highest2 = highest;
  const uint64_t vectors = count / kLanes;
  // Vector 0 already sits in the accumulators, so the loop starts at 1. With four vectors it takes
  // 1 and 2 as a pair and leaves 3 to the single step after it.
  uint64_t v = 1;
  for (; v + 1 < vectors; v += 2) {
    Vector<Signed> lanes, lanes2;
    std::memcpy(&lanes, at + v * kVectorBytes, kVectorBytes);
    std::memcpy(&lanes2, at + (v + 1) * kVectorBytes, kVectorBytes);
    lanes ^= Signed(kSignFlip);
    lanes2 ^= Signed(kSignFlip);
    lowest = lanes < lowest ? lanes : lowest;
    highest = lanes > highest ? lanes : highest;
    lowest2 = lanes2 < lowest2 ? lanes2 : lowest2;
    highest2 = lanes2 > highest2 ? lanes2 : highest2;
  }
  if (v < vectors) {
    Vector<Signed> lanes;
    std::memcpy(&lanes, at + v * kVectorBytes, kVectorBytes);
    lanes ^= Signed(kSignFlip);
    lowest = lanes < lowest ? lanes : lowest;
    highest = lanes > highest ? lanes : highest;
  }
  // Both pairs are still sign-flipped here, so they must be merged with signed compares before the
  // flip is undone.
  lowest = lowest2 < lowest ? lowest2 : lowest;
  highest = highest2 > highest ? highest2 : highest;
  for (uint64_t lane = 0; lane < kLanes; ++lane) {
    // The same XOR restores the unsigned value. The outer cast brings the promoted result back to
    // the index width before it is widened to 32 bits.
    low = std::min<uint32_t>(low, Index(Index(lowest[lane]) ^ kSignFlip));
    high = std::max<uint32_t>(high, Index(Index(highest[lane]) ^ kSignFlip));
  }
  // Fewer than kLanes indices remain: 21 16-bit ones make two vectors and a tail of 5.
  scanScalar<Index>(at + vectors * kVectorBytes, count - vectors * kLanes, low, high);
}

template <typename Index, typename Signed>
void scanRange(const void* indices, uint64_t byteCount, uint32_t& minimum, uint32_t& maximum) {
  // These seeds lose to any index, and minimum above maximum marks an empty result.
  minimum = 0xFFFFFFFFu;
  maximum = 0;
  const auto* at = static_cast<const uint8_t*>(indices);
  // A trailing partial index is dropped: 7 bytes hold three 16-bit indices.
  const uint64_t count = byteCount / sizeof(Index);
  if (!count)
    return;
  prefetchRange(at, count * sizeof(Index));
  scanVector<Index, Signed>(at, count, minimum, maximum);
}

template <typename Index>
void scanSkipping(const uint8_t* at, uint64_t count, uint32_t cut, uint32_t& low, uint32_t& high) {
  // Only the low bits of the cut count: 0xFFFFFFFF matches 0xFFFF in a 16-bit scan.
  const Index cutAtWidth = Index(cut);
  for (uint64_t i = 0; i < count; ++i) {
    Index value;
    std::memcpy(&value, at + i * sizeof(Index), sizeof(Index));
    if (value == cutAtWidth)
      continue;
    low = std::min<uint32_t>(low, value);
    high = std::max<uint32_t>(high, value);
  }
}

/// Moves one element of Bytes bytes in whole pieces of 8, 4, 2 and 1 bytes.
template <uint64_t Bytes> inline void moveElement(uint8_t* to, const uint8_t* from) {
  // The recursion unfolds at compile time and ends at zero bytes, where no branch applies. Twelve
  // bytes move as 8 + 4, three as 2 + 1.
  if constexpr (Bytes >= 8) {
    std::memcpy(to, from, 8);
    moveElement<Bytes - 8>(to + 8, from + 8);
  } else if constexpr (Bytes >= 4) {
    std::memcpy(to, from, 4);
    moveElement<Bytes - 4>(to + 4, from + 4);
  } else if constexpr (Bytes >= 2) {
    std::memcpy(to, from, 2);
    moveElement<Bytes - 2>(to + 2, from + 2);
  } else if constexpr (Bytes == 1) {
    *to = *from;
  }
}

// The destination must hold count * Bytes bytes. A stride of 0 repeats the first element count
// times.
template <uint64_t Bytes> void gather(uint8_t* destination, const uint8_t* source, uint64_t count, uint64_t stride) {
  for (uint64_t i = 0; i < count; ++i)
    moveElement<Bytes>(destination + i * Bytes, source + i * stride);
}

// Fills the table's gaps, so every entry can be called, and serves as the marker hasGatherRoutine
// compares against.
void gatherNothing(uint8_t*, const uint8_t*, uint64_t, uint64_t) {}

} // namespace

// The position is the element size, so the order must not change. Entry 0 must stay gatherNothing
// because gatherTableIndex sends every size above 32 there.
const GatherRoutine kGatherRoutines[kGatherTableSize] = {
    gatherNothing, gather<1>,     gather<2>,     gather<3>,     gather<4>,     gatherNothing, gather<6>,
    gatherNothing, gather<8>,     gatherNothing, gatherNothing, gatherNothing, gather<12>,    gatherNothing,
    gatherNothing, gatherNothing, gather<16>,    gatherNothing, gatherNothing, gatherNothing, gatherNothing,
    gatherNothing, gatherNothing, gatherNothing, gather<24>,    gatherNothing, gatherNothing, gatherNothing,
    gatherNothing, gatherNothing, gatherNothing, gatherNothing, gather<32>,
};

// False for a gap such as 5 and for an oversized 40, which maps to entry 0.
bool hasGatherRoutine(uint64_t elementBytes) {
  return kGatherRoutines[gatherTableIndex(elementBytes)] != gatherNothing;
}

void scanIndexRange16(const void* indices, uint64_t byteCount, uint32_t& minimum, uint32_t& maximum) {
  scanRange<uint16_t, int16_t>(indices, byteCount, minimum, maximum);
}

void scanIndexRange32(const void* indices, uint64_t byteCount, uint32_t& minimum, uint32_t& maximum) {
  scanRange<uint32_t, int32_t>(indices, byteCount, minimum, maximum);
}

void scanIndexRange16Scalar(const void* indices, uint64_t byteCount, uint32_t& minimum, uint32_t& maximum) {
  minimum = 0xFFFFFFFFu;
  maximum = 0;
  scanScalar<uint16_t>(static_cast<const uint8_t*>(indices), byteCount / 2, minimum, maximum);
}

void scanIndexRange32Scalar(const void* indices, uint64_t byteCount, uint32_t& minimum, uint32_t& maximum) {
  minimum = 0xFFFFFFFFu;
  maximum = 0;
  scanScalar<uint32_t>(static_cast<const uint8_t*>(indices), byteCount / 4, minimum, maximum);
}

void scanIndexRangeSkipping(const void* indices, uint64_t count, uint32_t indexBytes, uint32_t cutIndex,
                            uint32_t& minimum, uint32_t& maximum) {
  minimum = 0xFFFFFFFFu;
  maximum = 0;
  const auto* at = static_cast<const uint8_t*>(indices);
  switch (indexBytes) {
  case 1: scanSkipping<uint8_t>(at, count, cutIndex, minimum, maximum); break;
  // The clamp keeps the bytes read under 4 GiB: 0x7FFFFFFF * 2 = 0xFFFFFFFE. Indices past it do
  // not enter the range.
  case 2: scanSkipping<uint16_t>(at, std::min<uint64_t>(count, 0x7FFFFFFF), cutIndex, minimum, maximum); break;
  // Any width other than 1 or 2 is read as 4 bytes, with the clamp halved to match.
  default: scanSkipping<uint32_t>(at, std::min<uint64_t>(count, 0x3FFFFFFF), cutIndex, minimum, maximum); break;
  }
}

} // namespace qa::draw
