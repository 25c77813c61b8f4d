// The display-list forms of the entry-point list's List column.
//
// Each recorded slot names the opcode of its canonical command (the
// commands numbered 0 to 775 in ascending byte order of their names) and
// the kind of node its save entry writes. A form is packed into one 64-bit
// constant so that it can parameterise the encoder and replay templates
// (core/draw/DisplayListNodes.h):
//   bits 0-7 kind, 8-23 opcode, 24-39 node size, 40-47 values behind the
//   command's pointer argument, 48-63 the opcode the node is written under.
// A variant form that converts its arguments keeps the number of leading
// arguments it passes unchanged in bits 24-39, its conversion rule in bits
// 40-47 and its canonical command's slot in bits 48-63.
#pragma once

#include "core/dispatch/DispatchTable.h"

#include <cstdint>

namespace qa {

enum class ListFormKind : uint8_t {
  /// Executed at once, never recorded.
  Immediate,
  /// A no-op in every table.
  Noop,
  /// Scalar arguments (or a pointer that is itself the value), laid out in
  /// prototype order, each at a multiple of its own width.
  Fixed,
  /// As Fixed, with the values behind the one pointer argument copied in.
  Vector,
  /// glBegin: the mode, then a word replay does not read.
  Begin,
  /// Half-float components copied into an 8-byte slot at offset 8.
  Half,
  /// glDrawBuffers: the count, then the enumerants.
  DrawBuffers,
  /// Four doubles at 4-byte alignment right behind the scalars.
  Unaligned,
  /// A double matrix command that writes its float form's node.
  Narrowed,
  /// Never written: converts and records its canonical command.
  Variant,
  /// Never written: array draws record captured-vertex nodes.
  ArrayDraw,
  /// Never written: glMap1d and glMap2d record the float maps.
  MapDouble,
  /// Counted and parameter-sized payloads.
  Counted,
  /// Pixel rectangles and texture images.
  Pixel,
  /// Colour tables and compressed images.
  Table,
  /// Evaluator maps and texture priorities: values copied to the data area.
  Map,
};

/// How a variant form converts its components for its canonical command.
enum class ListConversion : uint8_t {
  /// Not built yet: the variant records through a placeholder.
  None,
  /// Colours and normals: signed and unsigned integers normalised, doubles
  /// narrowed, floats unchanged.
  Normalized,
  /// Indices, positions and coordinates: integers converted unscaled,
  /// doubles narrowed, floats and flags unchanged.
  Plain,
  /// A type and a packed 2-10-10-10 word (or a pointer to it), normalised.
  Packed,
  /// The same, each field as the exact float of its integer.
  PackedUnscaled,
  /// A type, a normalise flag and a packed word: normalised when the flag
  /// is nonzero, else exact floats.
  PackedAttribute,
};

constexpr uint64_t makeListForm(ListFormKind kind, uint32_t opcode, uint32_t size = 0,
                                uint32_t count = 0, uint32_t written = 0xFFFF) {
  return uint64_t(kind) | uint64_t(opcode) << 8 | uint64_t(size) << 24 |
         uint64_t(count) << 40 | uint64_t(written == 0xFFFF ? opcode : written) << 48;
}

constexpr ListFormKind listFormKind(uint64_t form) { return ListFormKind(form & 0xFF); }
constexpr uint32_t listFormOpcode(uint64_t form) { return uint32_t(form >> 8) & 0xFFFF; }
constexpr uint32_t listFormSize(uint64_t form) { return uint32_t(form >> 24) & 0xFFFF; }
constexpr uint32_t listFormCount(uint64_t form) { return uint32_t(form >> 40) & 0xFF; }
constexpr uint32_t listFormWritten(uint64_t form) { return uint32_t(form >> 48) & 0xFFFF; }

constexpr ListConversion listFormConversion(uint64_t form) {
  return listFormKind(form) == ListFormKind::Variant ? ListConversion(listFormCount(form))
                                                     : ListConversion::None;
}
constexpr Slot listFormCanonicalSlot(uint64_t form) { return Slot(listFormWritten(form)); }
constexpr uint32_t listFormLeadingArguments(uint64_t form) { return listFormSize(form); }

/// The forms that have no opcode.
constexpr bool listFormRecorded(uint64_t form) {
  return listFormKind(form) != ListFormKind::Immediate && listFormKind(form) != ListFormKind::Noop;
}

/// The fixed-size forms this subsystem's encoders write.
constexpr bool listFormFixedSize(uint64_t form) {
  const ListFormKind kind = listFormKind(form);
  return kind >= ListFormKind::Fixed && kind <= ListFormKind::Narrowed;
}

/// The spellings of the List column.
namespace listForm {
constexpr uint64_t Immediate = makeListForm(ListFormKind::Immediate, 0xFFFF);
constexpr uint64_t Noop = makeListForm(ListFormKind::Noop, 0xFFFF);
constexpr uint64_t Fixed(uint32_t op, uint32_t size) { return makeListForm(ListFormKind::Fixed, op, size); }
constexpr uint64_t Vector(uint32_t op, uint32_t size, uint32_t count) {
  return makeListForm(ListFormKind::Vector, op, size, count);
}
constexpr uint64_t Begin(uint32_t op, uint32_t size) { return makeListForm(ListFormKind::Begin, op, size); }
constexpr uint64_t Half(uint32_t op, uint32_t size, uint32_t count) {
  return makeListForm(ListFormKind::Half, op, size, count);
}
constexpr uint64_t DrawBuffers(uint32_t op) { return makeListForm(ListFormKind::DrawBuffers, op); }
constexpr uint64_t Unaligned(uint32_t op, uint32_t size, uint32_t count) {
  return makeListForm(ListFormKind::Unaligned, op, size, count);
}
constexpr uint64_t Narrowed(uint32_t op, uint32_t written) {
  return makeListForm(ListFormKind::Narrowed, op, 0, 16, written);
}
constexpr uint64_t Variant(uint32_t op) { return makeListForm(ListFormKind::Variant, op); }
/// lead: the leading arguments (a texture unit or an attribute index) that
/// pass unchanged before the components.
constexpr uint64_t Variant(uint32_t op, Slot canonical, ListConversion rule, uint32_t lead = 0) {
  return makeListForm(ListFormKind::Variant, op, lead, uint32_t(rule), uint32_t(canonical));
}
constexpr uint64_t ArrayDraw(uint32_t op) { return makeListForm(ListFormKind::ArrayDraw, op); }
constexpr uint64_t MapDouble(uint32_t op) { return makeListForm(ListFormKind::MapDouble, op); }
constexpr uint64_t Counted(uint32_t op) { return makeListForm(ListFormKind::Counted, op); }
constexpr uint64_t Pixel(uint32_t op) { return makeListForm(ListFormKind::Pixel, op); }
constexpr uint64_t Table(uint32_t op) { return makeListForm(ListFormKind::Table, op); }
constexpr uint64_t Map(uint32_t op) { return makeListForm(ListFormKind::Map, op); }
} // namespace listForm

/// The opcodes of recorded commands, then the special nodes.
constexpr uint32_t kListCommandOpcodes = 776;
constexpr uint32_t kListOpcodeCount = 781;

} // namespace qa
