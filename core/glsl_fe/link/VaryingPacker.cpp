//===- core/glsl_fe/link/VaryingPacker.cpp - Varying component packer ----===//
//
// The free space is a list of rectangular regions of slots and components.
// A region that a record has taken part of is bound to the record's
// interpolation key and usage code: only records with both equal may take
// the rest of it, so varyings that share a slot always interpolate alike.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/VaryingPacker.h"

#include <algorithm>
#include <memory>
#include <new>

namespace qa {

namespace {

constexpr uint32_t kSlotCount = 32;
constexpr uint32_t kComponentsPerSlot = 4;
constexpr uint32_t kKeyCount = 9;
constexpr uint32_t kWidthClassCount = 5;
/// Width class of records with array dimensions.
constexpr uint32_t kArrayWidthClass = 4;
constexpr uint32_t kUsageCodeCount = 256;
constexpr uint8_t kUserUsage = 1;
constexpr uint8_t kPositionUsage = 2;
constexpr uint8_t kClipDistanceUsage = 7;
constexpr uint8_t kTessLevelInnerUsage = 23;
constexpr uint8_t kTessLevelOuterUsage = 24;
/// The GLSL ES 1.00 limits on user varyings: 16 slots, 64 components.
constexpr uint64_t kEs100SlotLimit = 16;
constexpr uint64_t kEs100ComponentLimit = 64;

/// IR usage codes of the varying usage codes 0 to 34.
constexpr uint8_t kIrUsageCodes[] = {
    0,  0,  1,  9,  15, 13, 14, 20, 2,  8,  13, 18, 14, 19, 27, 21, 9,  51,
    23, 24, 26, 12, 0,  0,  0,  28, 30, 44, 45, 46, 43, 47, 56, 55, 57,
};
static_assert(sizeof(kIrUsageCodes) == 35, "one IR usage code per varying usage code 0-34");

/// Per auxiliary class, the modes by interpolation qualifier 0 to 4: row A
/// for varyings that follow their qualifier, row B for the colours and the
/// other varyings that interpolate unless told otherwise.
constexpr uint8_t kModesRowA[3][5] = {{1, 3, 2, 5, 0}, {1, 4, 2, 6, 0}, {1, 7, 2, 8, 0}};
constexpr uint8_t kModesRowB[3][5] = {{3, 3, 3, 5, 3}, {4, 4, 4, 6, 4}, {7, 7, 7, 8, 7}};

/// A free rectangle: its first cell, its width in components and height in
/// slots, and the key and usage code it is bound to (0 = unbound).
struct FreeRegion {
  uint32_t vei = 0;
  uint32_t width = kComponentsPerSlot;
  uint32_t height = 0;
  uint32_t key = 0;
  uint8_t usage = 0;
};

/// The record lists of one usage code by interpolation key and width class.
struct BucketTable {
  std::vector<VaryingRecord *> lists[kKeyCount][kWidthClassCount];
};

uint32_t veiAt(uint32_t vei, uint32_t slots, uint32_t components) {
  return makeVei(getVeiComponent(vei) + components, getVeiSlot(vei) + slots, 0);
}

void setIntVectorElementGrowing(std::vector<uint32_t> &list, uint64_t index, uint32_t value) {
  if (index >= list.size())
    list.resize(size_t(index) + 1, 0);
  list[size_t(index)] = value;
}

bool hasArrayDimensions(const __GLSLvariableType &type) {
  return getDimensionCount(type.ownDimensions) != 0 || getDimensionCount(type.outerDimensions) != 0;
}

/// Position, the colours and point size go after every other usage.
bool isPrivilegedUsage(uint8_t usage) {
  switch (usage) {
  case 2:
  case 5:
  case 6:
  case 9:
  case 10:
  case 11:
  case 12:
  case 13:
    return false;
  default:
    return true;
  }
}

/// One call's packing state.
class ComponentPacking {
public:
  ComponentPacking(VaryingPacker &packer, bool es100Limits) : packer(packer), es100Limits(es100Limits) {}

  void buildFreeRegions(uint32_t occupiedMask) {
    regions.clear();
    limitedTotal = 0;
    for (uint32_t slot = 0; slot < kSlotCount;) {
      if (occupiedMask >> slot & 1u) {
        ++slot;
        continue;
      }
      uint32_t end = slot;
      while (end < kSlotCount && !(occupiedMask >> end & 1u))
        ++end;
      FreeRegion region;
      region.vei = makeVei(0, slot, 0);
      region.height = end - slot;
      regions.push_back(region);
      slot = end;
    }
  }

  int32_t packVaryingList(const std::vector<VaryingRecord *> &list, uint32_t key) {
    for (VaryingRecord *record : list) {
      const __GLSLvariableType &type = record->variableType;
      uint32_t vectorSize = type.rows;
      uint32_t width = vectorSize;
      if (type.baseTypeCode == BaseTypeCode::DoubleHalves)
        width = vectorSize <= 2 ? 2 * vectorSize : kComponentsPerSlot;
      if (int32_t result = placeVarying(width, type.columns, key, *record))
        return result;
      if (record->usage != kPositionUsage || packer.budgetCountsEverything) {
        uint64_t used = uint64_t(packer.usedComponents) +
                        uint64_t(vectorSize) * type.columns * type.arrayElementCount * type.outerElementCount;
        if (used > packer.componentBudget)
          return kPackOutOfSpace;
        packer.usedComponents = uint32_t(used);
      }
      record->veiAssigned = 1;
    }
    return kPackOk;
  }

  /// The first cell of the first region nothing has been bound to.
  uint32_t firstFreeVei() const {
    for (const FreeRegion &region : regions)
      if (region.key == 0 && region.usage == 0)
        return region.vei;
    return kNoFreeVei;
  }

private:
  bool acceptable(const FreeRegion &region, uint32_t key, uint8_t usage) const {
    return region.key == 0 || (region.key == key && region.usage == usage);
  }

  /// The index of the first region of at least \p width by \p height that
  /// the record may use, or regions.size().
  size_t findRegion(uint64_t width, uint64_t height, bool fullWidth, uint32_t key, uint8_t usage) const {
    for (size_t i = 0; i < regions.size(); ++i) {
      const FreeRegion &region = regions[i];
      if (region.width >= width && region.height >= height && (!fullWidth || region.width == kComponentsPerSlot) &&
          acceptable(region, key, usage))
        return i;
    }
    return regions.size();
  }

  /// Takes \p width by \p height cells from the top left of region
  /// \p index and binds what is left of the rows used.
  uint32_t allocateFromRegion(size_t index, uint32_t width, uint32_t height, uint32_t key, uint8_t usage) {
    FreeRegion &region = regions[index];
    uint32_t first = region.vei;
    if (height == region.height) {
      if (width == region.width) {
        regions.erase(regions.begin() + std::ptrdiff_t(index));
        return first;
      }
      region.vei = makeVei((getVeiComponent(first) + width) % kComponentsPerSlot, getVeiSlot(first), 0);
      region.width -= width;
      region.key = key;
      region.usage = usage;
      return first;
    }
    region.vei = veiAt(first, height, 0);
    region.height -= height;
    if (width == region.width)
      return first;
    FreeRegion rest;
    rest.vei = veiAt(first, 0, width);
    rest.width = region.width - width;
    rest.height = height;
    rest.key = key;
    rest.usage = usage;
    regions.insert(regions.begin() + std::ptrdiff_t(index), rest);
    return first;
  }

  int32_t checkEs100Limits(uint32_t width, uint32_t height, uint64_t slots) {
    uint64_t limitedWidth = width == 2 && height > 1 ? kComponentsPerSlot : width;
    if (slots > kEs100SlotLimit || limitedTotal + limitedWidth * slots > kEs100ComponentLimit)
      return kPackOutOfSpace;
    // The regions' binding does not matter here: only where the record
    // could go at best.
    size_t index = 0;
    for (; index < regions.size(); ++index)
      if (regions[index].width >= limitedWidth && regions[index].height >= slots)
        break;
    if (index == regions.size() || getVeiSlot(regions[index].vei) + slots > kEs100SlotLimit)
      return kPackOutOfSpace;
    limitedTotal += limitedWidth * slots;
    return kPackOk;
  }

  int32_t placeVarying(uint32_t width, uint32_t height, uint32_t key, VaryingRecord &record) {
    const __GLSLvariableType &type = record.variableType;
    uint64_t elements = uint64_t(type.arrayElementCount >= 2 ? type.arrayElementCount : 1) *
                        std::max<uint32_t>(type.outerElementCount, 1);
    uint64_t slots = elements * height;
    if (record.usage == kUserUsage && es100Limits)
      if (int32_t result = checkEs100Limits(width, height, slots))
        return result;

    if (width == 2 && height > 1)
      // Two-row columns: each column is an element of its own, packed densely.
      return placeArray(width, 1, slots, true, key, record);
    if (elements > 1)
      return placeArray(width, height, elements, false, key, record);
    return placeBlock(width, height, key, record);
  }

  int32_t placeBlock(uint32_t width, uint32_t height, uint32_t key, VaryingRecord &record) {
    size_t index = findRegion(width, height, height >= 2, key, record.usage);
    if (index == regions.size())
      return kPackOutOfSpace;
    uint32_t first = allocateFromRegion(index, width, height, key, record.usage);
    for (uint32_t column = 0; column < height; ++column)
      setIntVectorElementGrowing(record.veis, column, veiAt(first, column, 0));
    return kPackOk;
  }

  int32_t placeArray(uint32_t width, uint32_t height, uint64_t count, bool denseCase, uint32_t key,
                     VaryingRecord &record) {
    uint32_t densitySwitch = record.usage == kClipDistanceUsage || denseCase ? 1 : packer.retryMode;
    if (uint32_t(width > 2) >= densitySwitch) {
      // One slot per element.
      uint64_t rows = uint64_t(height) * count;
      size_t index = findRegion(kComponentsPerSlot, rows, true, key, record.usage);
      if (index == regions.size())
        return kPackOutOfSpace;
      uint32_t first = allocateFromRegion(index, width, uint32_t(rows), key, record.usage);
      for (uint64_t row = 0; row < rows; ++row)
        setIntVectorElementGrowing(record.veis, row, veiAt(first, uint32_t(row), 0));
      return kPackOk;
    }
    // Several elements share a slot.
    uint32_t perSlot = kComponentsPerSlot / width;
    uint64_t rows = uint64_t(height) * ((uint64_t(width) * count + kComponentsPerSlot - 1) / kComponentsPerSlot);
    size_t index = findRegion(kComponentsPerSlot, rows, true, key, record.usage);
    if (index == regions.size())
      return kPackOutOfSpace;
    uint32_t taken = uint32_t(std::min<uint64_t>(uint64_t(width) * count, kComponentsPerSlot));
    uint32_t first = allocateFromRegion(index, taken, uint32_t(rows), key, record.usage);
    for (uint64_t element = 0; element < count; ++element) {
      uint32_t start = veiAt(first, uint32_t(element / perSlot) * height, width * uint32_t(element % perSlot));
      for (uint32_t column = 0; column < height; ++column)
        setIntVectorElementGrowing(record.veis, element * height + column, veiAt(start, column, 0));
    }
    return kPackOk;
  }

  VaryingPacker &packer;
  bool es100Limits;
  std::vector<FreeRegion> regions;
  uint64_t limitedTotal = 0;
};

} // namespace

uint8_t irUsageCodeFor(uint32_t usage) { return usage < sizeof(kIrUsageCodes) ? kIrUsageCodes[usage] : 0; }

uint8_t interpolationModeFor(uint32_t qualifier, uint32_t irUsage, uint32_t auxClass) {
  if (auxClass > 2 || irUsage > 57)
    return 1;
  switch (irUsage) {
  case 0:
  case 8:
  case 13:
  case 14:
  case 18:
  case 19:
    return qualifier > 4 ? 0 : kModesRowA[auxClass][qualifier];
  case 9:
  case 15:
  case 20:
    return qualifier > 4 ? 0 : kModesRowB[auxClass][qualifier];
  case 1:
    return 5;
  case 2:
  case 12:
  case 21:
  case 23:
  case 24:
  case 26:
  case 27:
  case 28:
  case 51:
  case 55:
  case 56:
  case 57:
    return 2;
  default:
    return irUsage >= 30 && irUsage <= 47 ? 2 : 1;
  }
}

int32_t packVaryingComponents(VaryingPacker &packer, const VaryingCursor &first, const VaryingRange &range,
                              uint32_t &firstFreeVei, int32_t budgetKind, bool tessellation, bool fixedMode,
                              bool es100Limits) {
  firstFreeVei = kNoFreeVei;
  packer.componentBudget = budgetKind >= 0 && budgetKind <= 3 ? 128 : 64;
  packer.budgetCountsEverything = budgetKind != 0;
  uint32_t fixedSlots = 0;

  std::unique_ptr<BucketTable> tables[kUsageCodeCount];
  std::vector<uint8_t> orders[2]; // privileged, ordinary
  std::vector<VaryingRecord> &records = *first.container;
  uint32_t end = std::min<uint32_t>(range.count, uint32_t(records.size()));
  for (uint32_t i = first.firstIndex; i < end; ++i) {
    VaryingRecord &record = records[i];
    const __GLSLvariableType &type = record.variableType;
    uint32_t key = interpolationModeFor(type.interpolation, irUsageCodeFor(record.usage), type.auxiliaryClass);
    if (type.rows - 1 > 4)
      return kPackInvalid;
    bool privileged;
    if (fixedMode) {
      if (record.usage != kUserUsage) {
        if (!record.veis.empty())
          fixedSlots |= 1u << getVeiSlot(record.veis[0]) % kSlotCount;
        continue;
      }
      privileged = true;
    } else if (tessellation && budgetKind == 1 &&
               (record.usage == kTessLevelInnerUsage || record.usage == kTessLevelOuterUsage)) {
      privileged = true;
    } else {
      privileged = isPrivilegedUsage(record.usage);
    }
    std::unique_ptr<BucketTable> &table = tables[record.usage];
    if (!table) {
      table.reset(new (std::nothrow) BucketTable);
      if (!table)
        return kPackInvalid;
      orders[privileged ? 0 : 1].push_back(record.usage);
    }
    uint32_t widthClass = hasArrayDimensions(type) ? kArrayWidthClass : type.rows - 1;
    table->lists[key][widthClass].push_back(&record);
  }
  for (std::vector<uint8_t> &order : orders)
    std::sort(order.begin(), order.end());

  ComponentPacking packing(packer, es100Limits);
  auto attempt = [&]() -> int32_t {
    packing.buildFreeRegions(fixedSlots);
    packer.usedComponents = 0;
    for (const std::vector<uint8_t> &order : orders)
      for (uint8_t usage : order)
        for (uint32_t key = 0; key < kKeyCount; ++key)
          for (uint32_t widthClass = kWidthClassCount; widthClass-- > 0;)
            if (int32_t result = packing.packVaryingList(tables[usage]->lists[key][widthClass], key))
              return result;
    return kPackOk;
  };
  packer.retryMode = 0;
  int32_t result = attempt();
  if (result != kPackOk && !es100Limits) {
    packer.retryMode = 1;
    result = attempt();
  }
  firstFreeVei = packing.firstFreeVei();
  return result;
}

} // namespace qa
