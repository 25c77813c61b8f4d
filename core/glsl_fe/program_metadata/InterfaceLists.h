//===- core/glsl_fe/program_metadata/InterfaceLists.h - Stage interfaces ===//
//
// The lists through which a program's stages meet: the varying list a stage
// publishes its outputs in, the name-to-location binding tables of
// attributes and fragment outputs, and the program's transform-feedback
// varying list. This is the least form the register manager points at; the
// entries, their operations and their serialised forms come with the
// program metadata.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_INTERFACELISTS_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_INTERFACELISTS_H

#include <cstdint>
#include <cstring>

namespace qa {

/// The varyings one stage provides the next.
class __GLshaderVaryingList {
public:
  static constexpr uint32_t kSlotCount = 33;

  __GLshaderVaryingList() { std::memset(freeSlots, 1, sizeof freeSlots); }

  /// 1 = the slot is free.
  uint8_t freeSlots[kSlotCount];
  /// Where the publishing stage's packing ended.
  uint32_t slotCursor = 0;
  uint32_t componentCursor = 0;
};

/// A name-to-location binding table (attributes, fragment-data bindings,
/// the program's fragment outputs).
class LocationBindingMap {
public:
  static constexpr uint32_t kTableSize = 256;
  static constexpr uint8_t kUnused = 0xff;

  LocationBindingMap() { std::memset(locations, kUnused, sizeof locations); }

  /// The number of entries.
  uint32_t getEntryCount() const { return count; }

  uint32_t count = 0;
  uint8_t locations[kTableSize];
};

/// The names given to glTransformFeedbackVaryings.
class XfbVaryingList {
public:
  /// The number of varyings the list holds.
  uint32_t varyingCount = 0;
  uint8_t inUse = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_INTERFACELISTS_H
