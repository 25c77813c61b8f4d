//===- core/glsl/FragmentVariantHwState.cpp - A fragment variant's words --===//

#include "core/glsl/FragmentVariantHwState.h"

#include "core/glsl/KernelLayout.h"

#include <algorithm>
#include <cstring>

namespace qa {

namespace {

/// Byte offsets of the words of the pixel output record the packing reads.
namespace Out {
// An entry named after bits tells where its value lands in the packed words, not where it sits in
// the record: Bit8 is read at byte 736 and ends up in bit 8.
constexpr uint32_t KeptWord = 56;
constexpr uint32_t Bit2 = 152;
constexpr uint32_t Bit8 = 736;
constexpr uint32_t DispatchValue = 744;
constexpr uint32_t AlternativeDispatchValue = 748;
constexpr uint32_t Bits27To29 = 752;
constexpr uint32_t Bit31 = 760;
constexpr uint32_t ScratchSize = 764;
constexpr uint32_t Bits3To4 = 768;
constexpr uint32_t Bits7And29 = 772;
constexpr uint32_t MaxThreads = 788;
constexpr uint32_t Coverage = 804;
constexpr uint32_t Bit23 = 836;
constexpr uint32_t Bit24 = 840;
constexpr uint32_t Bits26To27 = 848;
constexpr uint32_t Bit28 = 852;
constexpr uint32_t Bit6 = 868;
constexpr uint32_t Bit30 = 964;
constexpr uint32_t Bit3 = 1140;
constexpr uint32_t Bit5 = 1144;
} // namespace Out

constexpr uint32_t kThreadFieldShift = 23;
constexpr uint32_t kThreadFieldMask = 0x1FFu << kThreadFieldShift;
constexpr uint64_t kPlatformThreadCap = 7;

uint32_t word(const uint8_t *info, uint32_t offset) {
  uint32_t value;
  // Copying the bytes lets the record be read at a plain byte offset, with no demand on the
  // pointer's alignment or type.
  std::memcpy(&value, info + offset, sizeof value);
  return value;
}

uint32_t bitIf(bool on, uint32_t bit) { return on ? 1u << bit : 0u; }

void packWord3(const uint8_t *info, const FragmentHwInputs &inputs, uint32_t &d3) {
  const uint32_t value =
      word(info, inputs.alternativeDispatchValue ? Out::AlternativeDispatchValue : Out::DispatchValue) & 0xFFu;
  // The three fields are cleared first so that template bits cannot mix with the new values; bits
  // 26 and 30 lie between the fields and keep what the template has.
  d3 &= ~(0xFFu << 18 | 0x7u << 27 | 1u << 31);
  d3 |= value << 18 | (word(info, Out::Bits27To29) & 0x7u) << 27 | (word(info, Out::Bit31) & 1u) << 31;
}

void packWord6(const uint8_t *info, const FragmentHwInputs &inputs, uint32_t &d6) {
  const uint64_t threads = fragmentVariantMaxThreads(info, inputs);
  const uint64_t limit = inputs.limitThreadFieldTo62 ? 62 : 63;
  // The field holds the count less one: 64 threads give 63, or 62 under the lower limit, and a
  // count capped at 7 gives 6. A count of 0 is stored as 0 instead of wrapping.
  const uint64_t field = std::min(threads ? threads - 1 : 0, limit);
  d6 &= ~(0x3u << 3 | kThreadFieldMask);
  d6 |= (word(info, Out::Bits3To4) & 0x3u) << 3 | uint32_t(field) << kThreadFieldShift;
}

bool bit30(const uint8_t *info, const FragmentHwInputs &inputs) {
  // All three conditions must hold to force the bit off; otherwise the record's own word decides.
  if (inputs.contextClearsBit30 && inputs.contextObjectFlag && word(info, Out::Bit28) != 0)
    return false;
  return word(info, Out::Bit30) != 0;
}

void packExtraWord1(const uint8_t *info, const FragmentHwInputs &inputs, uint8_t coverage, uint32_t &e1) {
  const auto set = [info](uint32_t offset) { return word(info, offset) != 0; };
  e1 &= ~0x3u;
  // These flags are ORed onto the caller's word, so a bit the template already has stays set. The
  // word at Bits7And29 drives two separate bits.
  e1 |= (coverage & 0x3u) | bitIf(set(Out::Bit2), 2) | bitIf(set(Out::Bit3), 3) | bitIf(set(Out::Bit5), 5) |
        bitIf(set(Out::Bit6), 6) | bitIf(set(Out::Bits7And29), 7) | bitIf(set(Out::Bit8), 8) |
        bitIf(set(Out::Bit23), 23) | bitIf(set(Out::Bit24), 24) | (word(info, Out::Bits26To27) & 0x3u) << 26 |
        bitIf(set(Out::Bit28), 28) | bitIf(set(Out::Bits7And29), 29);
  e1 = (e1 & ~(1u << 30)) | bitIf(bit30(info, inputs), 30) | 1u << 31;
}

} // namespace

uint64_t fragmentVariantMaxThreads(const uint8_t *info, const FragmentHwInputs &inputs) {
  const uint64_t threads =
      fragmentScratchThreadCount(normalisedScratchSize(word(info, Out::ScratchSize)), word(info, Out::MaxThreads),
                                 inputs.compilerOverride != 0, inputs.scratchDivisorCode);
  return inputs.capThreadsAtSeven ? std::min(threads, kPlatformThreadCap) : threads;
}

uint32_t packFragmentVariantHwWords(const uint8_t *info, const FragmentHwInputs &inputs, uint32_t *pixelStage,
                                    uint32_t (&extra)[kFragmentExtraWords], uint8_t &stickyCoverage) {
  packWord3(info, inputs, pixelStage[3]);
  packWord6(info, inputs, pixelStage[6]);
  // The flag is only raised here, so once it is nonzero later variants carry it even when their
  // own record does not ask. Raising it before packExtraWord1 lets the variant that triggers it
  // carry it too.
  if (stickyCoverage == 0 && word(info, Out::Coverage) != 0)
    stickyCoverage = 1;
  packExtraWord1(info, inputs, stickyCoverage, extra[1]);
  return word(info, Out::KeptWord);
}

} // namespace qa
