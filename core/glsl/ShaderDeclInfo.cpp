//===- core/glsl/ShaderDeclInfo.cpp - Declaration summary of a stage side -===//

#include "core/shader_ir/ShaderDeclInfo.h"

#include "core/glsl/RecordFields.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <cstring>

namespace qa {
namespace {

using record::get;
using record::put;

constexpr uint8_t kFragmentStage = 4;
constexpr uint8_t kVertexStage = 0;
/// Property byte 1 bit 3: the position holds a system value.
constexpr uint8_t kSystemBit = 1u << 3;
/// The usage of texture and point coordinates.
constexpr uint8_t kCoordinateUsage = 9;
// Puts the coordinate-set bits of attribute1 from bit 16 up, above the two property bytes that the
// usage rules fill.
constexpr uint32_t kTexCoordSetShift = 16;

/// When a usage counts as a system value.
enum class SystemRule : uint8_t {
  Never,
  Always,
  FragmentStage,
  /// The input side of a stage other than the vertex and fragment stages.
  NonVertexInput,
};

/// What a usage records beyond bits.
enum class UsageExtra : uint8_t {
  None,
  FirstUsage9,
  Usage15,
  ClipDistance,
  CullDistance,
  Usage25Position,
  Usage27Position,
};

// n must be 0 to 7; a higher bit is lost in the conversion to a byte.
constexpr uint8_t bit(unsigned n) { return uint8_t(1u << n); }

// One row describes what a usage adds to its position's properties and to the flags of the whole
// side. The bits are ORed in, so several entries on one side accumulate; system and extra cover
// what a fixed bit pattern cannot express.
struct UsageRule {
  uint8_t usage;
  /// Bits of property bytes 0 and 1; byte 1 bits in the fragment stage only.
  uint8_t property0, property1, fragmentProperty1;
  uint8_t flags0, flags1, flags2;
  SystemRule system;
  UsageExtra extra;
};

// Usages not listed set nothing beyond the slot and position maps.
constexpr UsageRule kUsageRules[] = {
    {1, bit(2), 0, 0, bit(4), 0, 0, SystemRule::FragmentStage, UsageExtra::None},
    {8, 0, 0, 0, 0, bit(0), 0, SystemRule::Never, UsageExtra::None},
    {9, 0, bit(2), 0, 0, 0, 0, SystemRule::Never, UsageExtra::FirstUsage9},
    {12, 0, 0, 0, 0, 0, 0, SystemRule::Always, UsageExtra::None},
    {13, bit(6), 0, 0, bit(5), 0, 0, SystemRule::Never, UsageExtra::None},
    {14, 0, bit(0), 0, 0, 0, bit(0), SystemRule::Never, UsageExtra::None},
    {15, 0, 0, 0, 0, bit(6), 0, SystemRule::Never, UsageExtra::Usage15},
    {18, bit(7), 0, 0, 0, 0, 0, SystemRule::Never, UsageExtra::None},
    {19, 0, bit(1), 0, 0, 0, 0, SystemRule::Never, UsageExtra::None},
    {20, 0, 0, 0, bit(3), 0, 0, SystemRule::Never, UsageExtra::ClipDistance},
    {21, bit(5), 0, 0, 0, 0, 0, SystemRule::FragmentStage, UsageExtra::None},
    {22, 0, 0, 0, bit(3), 0, 0, SystemRule::Never, UsageExtra::CullDistance},
    {23, 0, 0, 0, 0, bit(4), 0, SystemRule::Never, UsageExtra::None},
    {24, 0, 0, 0, 0, bit(5), 0, SystemRule::Never, UsageExtra::None},
    {25, 0, bit(4), 0, 0, bit(3), 0, SystemRule::Always, UsageExtra::Usage25Position},
    {26, 0, 0, bit(5), 0, bit(2), 0, SystemRule::NonVertexInput, UsageExtra::None},
    {27, 0, 0, 0, 0, 0, 0, SystemRule::Always, UsageExtra::Usage27Position},
    {28, bit(3), 0, 0, bit(6), 0, 0, SystemRule::FragmentStage, UsageExtra::None},
    {30, bit(4), 0, 0, bit(7), 0, 0, SystemRule::FragmentStage, UsageExtra::None},
};

// Returns null for a usage without a row, and addSlot then records the entry's slot and position
// without adding rule bits.
const UsageRule *findUsageRule(uint8_t usage) {
  for (const UsageRule &rule : kUsageRules)
    if (rule.usage == usage)
      return &rule;
  return nullptr;
}

/// What the walk over one table knows of its side.
struct SideContext {
  bool fragment;
  bool inputSide;
  uint8_t stage;
  /// The clip and cull components share one running bit number.
  uint32_t distanceCounter = 0;
};

// The answer depends on the side as well as the usage: usage 1 is a system value on either side of
// the fragment stage and on neither side of the others, while usage 12 is one everywhere.
bool countsAsSystem(SystemRule rule, const SideContext &side) {
  switch (rule) {
  case SystemRule::Never:
    return false;
  case SystemRule::Always:
    return true;
  case SystemRule::FragmentStage:
    return side.fragment;
  case SystemRule::NonVertexInput:
    // Usage 26 is the row with this rule. In the fragment stage it sets bit 5 of property byte 1
    // through fragmentProperty1 instead of the system bit.
    return !side.fragment && side.inputSide && side.stage != kVertexStage;
  }
  return false;
}

// Numbers from 32 on have no bit in the mask and are dropped, because shifting a 32-bit value that
// far is undefined.
void setMaskBit(uint32_t &mask, uint32_t n) {
  if (n < 32)
    mask |= 1u << n;
}

// Gives each set component the next running number, in table order. A clip entry with components
// 0xF takes bits 0 to 3 of its mask; a cull entry with 0x3 after it on the same side then takes
// bits 4 and 5 of the cull mask, not 0 and 1.
void addDistanceBits(uint32_t &mask, uint8_t components, SideContext &side) {
  for (unsigned c = 0; c < 4; ++c) {
    if (components & (1u << c))
      setMaskBit(mask, side.distanceCounter++);
  }
}

void applyExtra(const UsageRule &rule, ShaderDeclInfo &info, const LocationEntry &entry, uint8_t slot,
                uint8_t position, SideContext &side) {
  switch (rule.extra) {
  case UsageExtra::None:
    break;
  case UsageExtra::FirstUsage9:
    // The first entry wins. The table is walked upwards, so this keeps the lowest slot and its
    // attribute, while the two masks below collect every entry of this usage. The test relies on
    // reset having stored kNoSlot.
    if (info.usage9Slot == kNoSlot) {
      info.usage9Slot = slot;
      info.usage9Attribute = entry.attribute1;
    }
    setMaskBit(info.usage9PositionMask, position);
    setMaskBit(info.usage9SlotMask, slot);
    break;
  case UsageExtra::Usage15:
    info.usage15Byte = 0;
    // A later entry with this usage replaces the slot of an earlier one.
    info.usage15Slot = slot;
    break;
  case UsageExtra::ClipDistance:
    addDistanceBits(info.clipDistanceMask, entry.attribute2, side);
    break;
  case UsageExtra::CullDistance:
    addDistanceBits(info.cullDistanceMask, entry.attribute2, side);
    break;
  case UsageExtra::Usage25Position:
    info.usage25Position = position;
    break;
  case UsageExtra::Usage27Position:
    info.usage27Position = position;
    break;
  }
}

// Records one used table entry. The caller has already checked that the location is below
// kDeclSlotCount, which the array indexing here depends on. The property bits must be complete
// before the last plain slot is decided, as that test reads the system bit back.
void addSlot(ShaderDeclInfo &info, const LocationEntry &entry, uint8_t slot, SideContext &side) {
  const uint8_t position = uint8_t(entry.location);
  info.slotToPosition[slot] = position;
  // If two slots name the same position, the higher slot stays here, while the position's property
  // bits are the union of both.
  info.positionToSlot[position] = slot;
  uint32_t &property = info.positionProperties[position];
  if (const UsageRule *rule = findUsageRule(entry.usage)) {
    uint8_t byte1 = rule->property1 | (side.fragment ? rule->fragmentProperty1 : 0);
    if (countsAsSystem(rule->system, side)) {
      byte1 |= kSystemBit;
      ++info.systemCount;
    }
    // Byte 0 goes in the low byte and byte 1 above it. For usage 28 in the fragment stage,
    // property0 is 0x08 and the system bit makes byte1 0x08, which adds 0x0808; in another stage
    // the same usage adds only 0x0008.
    property |= uint32_t(rule->property0) | uint32_t(byte1) << 8;
    info.flags0 |= rule->flags0;
    info.flags1 |= rule->flags1;
    info.flags2 |= rule->flags2;
    applyExtra(*rule, info, entry, slot, position, side);
  }
  // Kept outside the rule table because it needs the entry's own attribute, and applies to
  // fragment inputs alone.
  if (side.fragment && side.inputSide && entry.usage == kCoordinateUsage && (entry.attribute1 & kTexCoordSetAttribute))
    property |= uint32_t(entry.attribute1 & (kTexCoordSetAttribute | kTexCoordSetMask)) << kTexCoordSetShift;
  ++info.usedCount;
  // lastSlot starts at 0, so 0 means either slot 0 or no slot at all; usedCount tells the two
  // apart.
  if (slot > info.lastSlot)
    info.lastSlot = slot;
  // Tests the accumulated property, not just this entry's rule, so a position already marked as a
  // system value by a lower slot does not count as plain.
  if (!(property & (uint32_t(kSystemBit) << 8)) && slot > info.lastPlainSlot)
    info.lastPlainSlot = slot;
}

// The side is taken by value, so the clip and cull numbering starts at 0 for each table.
void buildSide(const LocationEntry *table, ShaderDeclInfo &info, SideContext side) {
  for (uint32_t i = 0; i < kShaderIrLocationCount; ++i) {
    const LocationEntry &entry = table[i];
    // A position outside the tables cannot be recorded; records refuse them.
    if (entry.inUse() && uint32_t(entry.location) < kDeclSlotCount)
      addSlot(info, entry, uint8_t(i), side);
  }
}

// The indices of the set bits below \p width, 255 after the last.
uint8_t listSetBits(uint32_t mask, uint32_t width, uint8_t *list) {
  // Width is both the number of mask bits examined and the length of the list. Mask 0b1010 with
  // width 4 gives the list 1, 3, 255, 255 and returns 2.
  uint8_t count = 0;
  std::memset(list, kNoSlot, width);
  for (uint32_t j = 0; j < width; ++j)
    if (mask & (1u << j))
      list[count++] = uint8_t(j);
  return count;
}

// The end values are one past the highest sampler in use, so holes count towards them but not
// towards samplerCount: mask 0b100101 gives ends of 6 and a count of 3.
void summariseSamplers(uint32_t samplerMask, ShaderDeclInfo &info) {
  for (uint32_t j = 0; j < 32; ++j) {
    if (!(samplerMask & (1u << j)))
      continue;
    if (j + 1 > info.samplerEnd)
      info.samplerEnd = uint8_t(j + 1);
    if (j + 1 > info.samplerEnd2)
      info.samplerEnd2 = uint8_t(j + 1);
    ++info.samplerCount;
  }
  info.samplerMask = samplerMask;
}

// The positions named by slotToPosition[0 .. lastSlot], one bit each.
uint64_t positionsWithSlot(const ShaderDeclInfo &info) {
  uint64_t positions = 0;
  // An unused entry holds 255 and fails the range test, which also keeps the shift within the
  // 64-bit result.
  for (uint32_t i = 0; i <= info.lastSlot && i < kDeclSlotCount; ++i)
    if (info.slotToPosition[i] < kDeclSlotCount)
      positions |= uint64_t(1) << info.slotToPosition[i];
  return positions;
}

// Derives the inverse table, which the record does not store. Going upwards lets the highest slot
// win for a shared position, as addSlot does. There is no range check here: readSlotToPosition
// must have accepted the entries first.
void rebuildPositionToSlot(ShaderDeclInfo &info) {
  std::memset(info.positionToSlot, kNoSlot, sizeof(info.positionToSlot));
  for (uint32_t i = 0; i <= info.lastSlot; ++i)
    if (info.slotToPosition[i] != kNoSlot)
      info.positionToSlot[info.slotToPosition[i]] = uint8_t(i);
}

// A counted list: the count (refused above \p capacity), its entries, 255
// after them.
void readList(BinaryReadStream &stream, uint8_t &count, uint8_t *list, uint32_t capacity) {
  count = get<uint8_t>(stream);
  // Must come before the read, since the count is stream data and would otherwise let it run past
  // the end of the list.
  if (count > capacity) {
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  stream.read(list, count);
  std::memset(list + count, kNoSlot, capacity - count);
}

// slotToPosition[0 .. lastSlot]; every entry but 255 must be a position.
void readSlotToPosition(BinaryReadStream &stream, ShaderDeclInfo &info) {
  // lastSlot is also stream data and sets the length of the read below, so it is checked first.
  if (info.lastSlot >= kDeclSlotCount) {
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  stream.read(info.slotToPosition, uint64_t(info.lastSlot) + 1);
  // The values later serve as indices into positionToSlot, so a single bad one makes the whole
  // record malformed.
  for (uint32_t i = 0; i <= info.lastSlot; ++i)
    if (info.slotToPosition[i] != kNoSlot && info.slotToPosition[i] >= kDeclSlotCount)
      stream.setError(BinaryStreamError::Malformed);
  std::memset(info.slotToPosition + info.lastSlot + 1, kNoSlot, kDeclSlotCount - info.lastSlot - 1u);
}

} // namespace

// Sets the state that the building code relies on: counts and masks at zero, slots and positions
// at 255, because 0 is a valid slot and a valid position. Clearing the object as raw bytes
// requires the struct to stay plain data.
void ShaderDeclInfo::reset() {
  std::memset(this, 0, sizeof(*this));
  std::memset(slotToPosition, kNoSlot, sizeof(slotToPosition));
  std::memset(positionToSlot, kNoSlot, sizeof(positionToSlot));
  std::memset(positionFormat, kNoSlot, sizeof(positionFormat));
  std::memset(slotList, kNoSlot, sizeof(slotList));
  std::memset(thirdList, kNoSlot, sizeof(thirdList));
  usage25Position = usage27Position = usage9Slot = kNoSlot;
  backEndWord = 0xffffffffu;
  // Bit 2 starts out set; pairSlots clears it when it finds a gap in the wide slots.
  flags0 = bit(2);
}

// Turns wideSlotMask into a list of even and odd slot pairs, where one set bit is enough to list
// both slots. Mask 0x31 has bits 0, 4 and 5: it yields 0, 1, 4, 5, and the empty pair 2, 3 counts
// as a gap and clears bit 2 of flags0. Pairs are appended at slotPairCount, so the list should be
// empty beforehand, as reset leaves it.
void ShaderDeclInfo::pairSlots() {
  flags0 |= bit(2);
  if (wideSlotMask == 0)
    return;
  // Finds one past the highest set bit, so empty pairs above it are not taken for gaps. The zero
  // test above guarantees that the loop ends.
  uint32_t length = 64;
  while (!(wideSlotMask & (uint64_t(1) << (length - 1))))
    --length;
  bool gap = false;
  for (uint32_t j = 0; j < length; j += 2) {
    if (!(wideSlotMask & (uint64_t(3) << j))) {
      gap = true;
      continue;
    }
    // Both slots of a pair must fit, so the list never ends with half a pair.
    if (slotPairCount + 2u > kSlotPairCapacity)
      break;
    slotPairs[slotPairCount++] = uint8_t(j);
    slotPairs[slotPairCount++] = uint8_t(j + 1);
  }
  flags0 = gap ? uint8_t(flags0 & ~bit(2)) : uint8_t(flags0 | bit(2));
}

// Overwrites both results. The slot, third and wide masks go to the inputs alone, while the
// sampler summary goes to both sides. The wide mask is only copied here; turning it into pairs
// takes a separate call to pairSlots.
void buildShaderDeclInfo(const ShaderIrModule &module, uint8_t stage, ShaderDeclInfo &inputs,
                         ShaderDeclInfo &outputs) {
  inputs.reset();
  outputs.reset();
  const bool fragment = stage == kFragmentStage;
  buildSide(module.mInReg, inputs, SideContext{fragment, true, stage});
  buildSide(module.mOutReg, outputs, SideContext{fragment, false, stage});
  inputs.slotListCount = listSetBits(module.slotMask, ShaderDeclInfo::kSlotListCapacity, inputs.slotList);
  inputs.slotMask = module.slotMask;
  inputs.thirdListCount = listSetBits(module.thirdMask, ShaderDeclInfo::kThirdListCapacity, inputs.thirdList);
  inputs.thirdMask = module.thirdMask;
  inputs.wideSlotMask = module.wideSlotMask;
  summariseSamplers(module.samplerMask, inputs);
  summariseSamplers(module.samplerMask, outputs);
}

// The order and width of the fields form the record layout, so any change here needs the same
// change in read. It also modifies the object, by clearing the positions that no slot names.
void ShaderDeclInfo::write(BinaryWriteStream &stream) {
  stream.beginRecord("ShaderDeclInfo");
  const uint8_t header[8] = {flags0, flags1, flags2, reserved0, lastSlot, lastPlainSlot, usedCount, systemCount};
  stream.write(header, sizeof(header));
  // lastSlot is an index, so one more byte than its value is written; a side without slots still
  // writes a single 255.
  if (lastSlot < 128)
    stream.write(slotToPosition, uint64_t(lastSlot) + 1);
  stream.beginSection("properties per used positions");
  // No position numbers are stored: read computes the same mask from the slot table and so knows
  // which positions follow.
  const uint64_t positions = positionsWithSlot(*this);
  for (uint32_t p = 0; p < kDeclSlotCount; ++p) {
    if (positions & (uint64_t(1) << p)) {
      put<uint32_t>(stream, positionProperties[p]);
      put<uint8_t>(stream, positionFormat[p]);
    } else {
      // read leaves unnamed positions as they are, so clearing them here is what gives them
      // default values after roundTrip.
      positionProperties[p] = 0;
      positionFormat[p] = kNoSlot;
    }
  }
  stream.endSection("properties per used positions");
  put<uint64_t>(stream, inputHash);
  const uint8_t usage9[2] = {usage9Slot, usage9Attribute};
  stream.write(usage9, sizeof(usage9));
  put<uint32_t>(stream, usage9PositionMask);
  put<uint32_t>(stream, usage9SlotMask);
  const uint8_t specials[2] = {usage25Position, usage27Position};
  stream.write(specials, sizeof(specials));
  put<uint8_t>(stream, slotPairCount);
  // Just the used entries are stored; readList fills the rest of the array with 255.
  stream.write(slotPairs, slotPairCount);
  put<uint64_t>(stream, wideSlotMask);
  put<uint32_t>(stream, samplerMask);
  const uint8_t samplers[3] = {samplerEnd, samplerCount, samplerEnd2};
  stream.write(samplers, sizeof(samplers));
  put<uint8_t>(stream, slotListCount);
  stream.write(slotList, slotListCount);
  put<uint32_t>(stream, slotMask);
  put<uint8_t>(stream, thirdListCount);
  stream.write(thirdList, thirdListCount);
  put<uint32_t>(stream, thirdMask);
  const uint8_t tail[11] = {renderTargetEnd,  renderTargetMask, renderTargetCount, firstRenderTarget,
                            bindingTableUsed, bindingTableSize, usage15Slot,       usage15Byte,
                            carriedBytes[0],  carriedBytes[1],  carriedBytes[2]};
  stream.write(tail, sizeof(tail));
  put<uint32_t>(stream, clipDistanceMask);
  put<uint32_t>(stream, cullDistanceMask);
  put<uint64_t>(stream, carriedWord);
  put<uint32_t>(stream, backEndWord);
  stream.endRecord();
}

// Takes the fields in the order write stores them. The slot table has to come first and be valid,
// because the inverse table and the set of positions with properties are both derived from it.
void ShaderDeclInfo::read(BinaryReadStream &stream) {
  // Read into a copy: a refused record changes nothing.
  ShaderDeclInfo next = *this;
  stream.beginRecord("ShaderDeclInfo");
  uint8_t header[8] = {};
  stream.read(header, sizeof(header));
  next.flags0 = header[0], next.flags1 = header[1], next.flags2 = header[2], next.reserved0 = header[3];
  next.lastSlot = header[4], next.lastPlainSlot = header[5], next.usedCount = header[6];
  next.systemCount = header[7];
  if (stream.ok())
    readSlotToPosition(stream, next);
  if (!stream.ok())
    return;
  rebuildPositionToSlot(next);
  const uint64_t positions = positionsWithSlot(next);
  // Positions that no slot names have no data in the record and keep the values the object had
  // before the call.
  for (uint32_t p = 0; p < kDeclSlotCount; ++p) {
    if (positions & (uint64_t(1) << p)) {
      next.positionProperties[p] = get<uint32_t>(stream);
      next.positionFormat[p] = get<uint8_t>(stream);
    }
  }
  next.inputHash = get<uint64_t>(stream);
  next.usage9Slot = get<uint8_t>(stream);
  next.usage9Attribute = get<uint8_t>(stream);
  next.usage9PositionMask = get<uint32_t>(stream);
  next.usage9SlotMask = get<uint32_t>(stream);
  next.usage25Position = get<uint8_t>(stream);
  next.usage27Position = get<uint8_t>(stream);
  if (stream.ok())
    readList(stream, next.slotPairCount, next.slotPairs, kSlotPairCapacity);
  next.wideSlotMask = get<uint64_t>(stream);
  next.samplerMask = get<uint32_t>(stream);
  next.samplerEnd = get<uint8_t>(stream);
  next.samplerCount = get<uint8_t>(stream);
  next.samplerEnd2 = get<uint8_t>(stream);
  if (stream.ok())
    readList(stream, next.slotListCount, next.slotList, kSlotListCapacity);
  next.slotMask = get<uint32_t>(stream);
  if (stream.ok())
    readList(stream, next.thirdListCount, next.thirdList, kThirdListCapacity);
  next.thirdMask = get<uint32_t>(stream);
  uint8_t tail[11] = {};
  stream.read(tail, sizeof(tail));
  next.renderTargetEnd = tail[0], next.renderTargetMask = tail[1], next.renderTargetCount = tail[2];
  next.firstRenderTarget = tail[3], next.bindingTableUsed = tail[4], next.bindingTableSize = tail[5];
  next.usage15Slot = tail[6], next.usage15Byte = tail[7];
  // The first eight bytes of the tail are the single fields above; the carried bytes are the last
  // three, at offsets 8 to 10.
  std::memcpy(next.carriedBytes, tail + 8, 3);
  next.clipDistanceMask = get<uint32_t>(stream);
  next.cullDistanceMask = get<uint32_t>(stream);
  next.carriedWord = get<uint64_t>(stream);
  next.backEndWord = get<uint32_t>(stream);
  stream.endRecord();
  // Tested after endRecord, so an error in closing the record also leaves the object unchanged.
  if (stream.ok())
    *this = next;
}

// Writes the object to memory and reads it back into itself, which leaves it as a reader of the
// record would see it. If it fails, the fields keep their values, except for the unnamed positions
// that write may have cleared.
bool ShaderDeclInfo::roundTrip() {
  BinaryWriteStream out(true);
  write(out);
  if (!out.ok())
    return false;
  BinaryReadStream in(out.getData(), out.getSize());
  read(in);
  return in.ok();
}

// Tells whether any of the count slots from first on holds a position; slots past the table count
// as unused, and so does a null info.
bool anySlotUsed(const ShaderDeclInfo *info, uint32_t first, uint32_t count) {
  if (!info)
    return false;
  // Comparing i - first with count avoids computing first + count, which could wrap for a very
  // large count. The signed cast below turns the unused marker 255 into -1.
  for (uint32_t i = first; i < kDeclSlotCount && i - first < count; ++i)
    if (int8_t(info->slotToPosition[i]) >= 0)
      return true;
  return false;
}

} // namespace qa
