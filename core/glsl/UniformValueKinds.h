// The value kinds of the run-time uniform storage's slots and the type
// class codes a link gives its uniform records, one table read by the
// storage build and by the check of a store read from a binary.
#pragma once

#include <cstdint>

namespace qa {

/// The value kind of a UniformValueSlot.
namespace UniformValueKind {
constexpr uint8_t Float = 0;
/// Signed and unsigned integers.
constexpr uint8_t Integer = 1;
/// 0 false, 0xFFFFFFFF true.
constexpr uint8_t Boolean = 2;
/// Two doubles per slot, two slots per column.
constexpr uint8_t Double = 3;
constexpr uint8_t Sampler = 4;
constexpr uint8_t Image = 5;
constexpr uint8_t AtomicCounter = 6;
} // namespace UniformValueKind

/// The value kind of a link-time record's type class code: 5124 and 5125
/// integer, 5126 float, 5127 boolean, 5130 and 5131 double, samplers,
/// images and the atomic counter their own kinds; float for any other
/// code.
uint8_t uniformValueKindOfTypeCode(int16_t code);

/// Whether \p code is one of the type class codes above, the only ones a
/// link gives its records.
bool uniformTypeIsKnown(int16_t code);

} // namespace qa
