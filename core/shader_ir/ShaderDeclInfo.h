//===- core/shader_ir/ShaderDeclInfo.h - Declaration summary of a stage side -===//
//
// A ShaderDeclInfo is the draw path's compact view of one side (inputs or
// outputs) of a compiled stage: which declaration slots are in use, where
// each landed, the property word of each position, the system-value
// positions, the sampler, slot and binding-table summaries and the clip and
// cull distance masks. A slot is the index of a LocationEntry in the
// module's table, a position its location byte.
//
// The "ShaderDeclInfo" record travels in program binaries and the link
// cache, so read() checks every count and position it will index with and
// refuses a record that does not fit, leaving the object unchanged.
//
// The front end's IR generator and program metadata fill and read it as
// much as the draw path does, so the record lies below both; its functions
// are built with the record fields of core/glsl (core/glsl/ShaderDeclInfo.cpp).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_SHADER_IR_SHADERDECLINFO_H
#define QA_CORE_SHADER_IR_SHADERDECLINFO_H

#include <cstdint>

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;
class ShaderIrModule;

/// Slots and positions of a side.
constexpr uint32_t kDeclSlotCount = 34;
/// The unused value of the slot and position bytes and of the lists.
constexpr uint8_t kNoSlot = 255;

struct ShaderDeclInfo {
  static constexpr uint32_t kSlotPairCapacity = 64;
  static constexpr uint32_t kSlotListCapacity = 16;
  static constexpr uint32_t kThirdListCapacity = 24;

  /// Bit 0 attribute formats filled; 1 reads the fragment coordinate;
  /// 2 no gap in the slot pairs; 3 usage 20 or 22; 4 usage 1; 5 usage 13;
  /// 6 usage 28; 7 usage 30.
  uint8_t flags0;
  /// Bit 0 usage 8; 1 uses sample positions; 2 usage 26; 3 usage 25;
  /// 4 usage 23; 5 usage 24; 6 usage 15.
  uint8_t flags1;
  /// Bit 0 usage 14; bit 1 output side of a per-sample fragment shader.
  uint8_t flags2;
  uint8_t reserved0;
  /// Highest slot in use (0 when none).
  uint8_t lastSlot;
  /// Highest slot in use that is not a system value.
  uint8_t lastPlainSlot;
  uint8_t usedCount;
  uint8_t systemCount;
  uint8_t slotToPosition[kDeclSlotCount];
  uint8_t positionToSlot[kDeclSlotCount];
  uint8_t positionFormat[kDeclSlotCount];
  uint8_t reserved1[2];
  uint64_t inputHash;
  /// Bytes 0 and 1 by the usage; byte 2 of a fragment input that reads a
  /// texture coordinate set: kTexCoordSetAttribute with the set in bits 4:0.
  uint32_t positionProperties[kDeclSlotCount];
  uint8_t usage25Position;
  uint8_t usage27Position;
  uint8_t usage9Slot;
  uint8_t usage9Attribute;
  uint32_t usage9PositionMask;
  uint32_t usage9SlotMask;
  uint32_t backEndWord;
  uint8_t slotPairs[kSlotPairCapacity];
  uint64_t wideSlotMask;
  uint8_t slotPairCount;
  uint32_t samplerMask;
  uint8_t samplerEnd;
  uint8_t samplerCount;
  uint8_t samplerEnd2;
  uint8_t slotList[kSlotListCapacity];
  uint8_t slotListCount;
  uint32_t slotMask;
  uint8_t thirdList[kThirdListCapacity];
  uint8_t thirdListCount;
  uint32_t thirdMask;
  uint8_t renderTargetEnd;
  uint8_t renderTargetMask;
  uint8_t renderTargetCount;
  uint8_t firstRenderTarget;
  uint8_t bindingTableUsed;
  uint8_t bindingTableSize;
  uint8_t usage15Slot;
  uint8_t usage15Byte;
  /// Carried by the record only.
  uint8_t carriedBytes[3];
  uint32_t clipDistanceMask;
  uint32_t cullDistanceMask;
  /// Carried by the record only.
  uint64_t carriedWord;

  /// All 0, the slot, position and format bytes, the lists and the
  /// usage-25, usage-27 and usage-9 bytes 255, backEndWord -1, flags0
  /// bit 2 set.
  void reset();
  /// Pairs the wide slots (j, j + 1) for even j below the mask's bit
  /// length when either is set; flags0 bit 2 = no pair was skipped.
  void pairSlots();
  /// Writes the record. Positions without a slot are reset first (property
  /// word 0, format 255), as they are not written.
  void write(BinaryWriteStream &stream);
  /// Reads the record; a record that fails changes nothing and leaves
  /// error 2 (or the stream's own) on the stream.
  void read(BinaryReadStream &stream);
  /// Writes the record and reads it back into this object; true when both
  /// streams end without error.
  bool roundTrip();
};

/// Fills \p inputs and \p outputs from \p module's input and output tables
/// for stage code \p stage (4 = fragment).
void buildShaderDeclInfo(const ShaderIrModule &module, uint8_t stage, ShaderDeclInfo &inputs,
                         ShaderDeclInfo &outputs);

/// True when some slot first .. first + count - 1 of \p info is in use;
/// false for a null record.
bool anySlotUsed(const ShaderDeclInfo *info, uint32_t first, uint32_t count);

} // namespace qa

#endif // QA_CORE_SHADER_IR_SHADERDECLINFO_H
