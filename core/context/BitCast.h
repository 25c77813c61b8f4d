// The one way the driver reads an object's bytes as another type of the
// same size: a float's bits and back, without breaking aliasing rules.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qa {

/// The bytes of \p from as a \p To.
template <typename To, typename From> To bitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From), "a bit cast keeps the size");
  static_assert(std::is_trivially_copyable<To>::value && std::is_trivially_copyable<From>::value,
                "a bit cast copies plain bytes");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

/// The IEEE bits of \p value.
inline uint32_t floatBits(float value) { return bitCast<uint32_t>(value); }

/// The float whose IEEE bits are \p bits.
inline float floatFromBits(uint32_t bits) { return bitCast<float>(bits); }

} // namespace qa
