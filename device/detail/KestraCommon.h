//===- device/detail/KestraCommon.h - Register-access library helpers -----===//
//
// What every part of the register-access library uses: its diagnostics, the
// volatile accessors of the mapped register space and the bounded register
// poll.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_DETAIL_KESTRACOMMON_H
#define QA_DEVICE_DETAIL_KESTRACOMMON_H

#include "device/RegisterAccess.h"

#include <cstdint>

namespace qa {

/// Writes "E/KESTRA: <Routine> - " and the formatted message to standard
/// error, as one line without a newline of its own.
void kestraMessage(const char *Routine, const char *Format, ...) __attribute__((format(printf, 2, 3)));

/// Register accesses of any alignment, each one load or store of its width.
template <typename T> struct UnalignedRegister;
template <> struct UnalignedRegister<uint8_t> { typedef volatile uint8_t Type; };
template <> struct UnalignedRegister<uint16_t> { typedef volatile uint16_t __attribute__((aligned(1))) Type; };
template <> struct UnalignedRegister<uint32_t> { typedef volatile uint32_t __attribute__((aligned(1))) Type; };
template <> struct UnalignedRegister<uint64_t> { typedef volatile uint64_t __attribute__((aligned(1))) Type; };

template <typename T> T loadRegister(const volatile uint8_t *At) {
  return *reinterpret_cast<const typename UnalignedRegister<T>::Type *>(At);
}

template <typename T> void storeRegister(volatile uint8_t *At, T Value) {
  *reinterpret_cast<typename UnalignedRegister<T>::Type *>(At) = Value;
}

inline uint32_t mmioRead32(const KestraContext &Context, uint32_t Offset) {
  return loadRegister<uint32_t>(Context.registers + Offset);
}

inline void mmioWrite32(const KestraContext &Context, uint32_t Offset, uint32_t Value) {
  storeRegister<uint32_t>(Context.registers + Offset, Value);
}

/// Time-outs beyond this (over a century) are taken as this, so that a
/// deadline in nanoseconds fits 64 bits; negative ones as 0.
constexpr int64_t LongestTimeoutUs = int64_t(1) << 52;
inline int64_t boundedTimeoutUs(int64_t TimeoutUs) {
  return TimeoutUs < 0 ? 0 : TimeoutUs > LongestTimeoutUs ? LongestTimeoutUs : TimeoutUs;
}

/// Reads the register until ((value AND Mask) != 0) equals Set: true, or
/// false once TimeoutUs have passed on the steady clock. Reads at least once.
bool pollRegister(const KestraContext &Context, uint32_t Offset, uint32_t Mask, bool Set,
                  int64_t TimeoutUs);

} // namespace qa

#endif // QA_DEVICE_DETAIL_KESTRACOMMON_H
