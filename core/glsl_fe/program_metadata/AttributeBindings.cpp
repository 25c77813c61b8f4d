//===- core/glsl_fe/program_metadata/AttributeBindings.cpp - Attribute map ===//
//
// Entries and slots, the name lookups, the active-attribute queries, the
// variant rebuild and the serialised form.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/AttributeBindings.h"

#include "core/shader_ir/ShaderDeclInfo.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

namespace qa {

// Records vertex attributes as named entries plus per-slot arrays, and answers GL name and index
// queries from them. addEntry fills the name table, the entries and the slots together; bindings
// made before linking reach it with no slots, and rebuildForVariant passes the surviving entries
// through it again into a fresh map. The name table holds positions in the entry vector, so the
// two must change in step. The type tests decide whether a stored element count is in 32-bit
// halves, and read takes the fields in the order write puts them.
bool isDoubleGlType(uint32_t glType) {
  return glType == GL_DOUBLE || (glType >= GL_DOUBLE_VEC2 && glType <= GL_DOUBLE_VEC4) ||
         (glType >= GL_DOUBLE_MAT2 && glType <= GL_DOUBLE_MAT4x3);
}

bool isSixtyFourBitGlType(uint32_t glType) {
  struct Range {
    uint32_t first, last;
  };
  // Each row is an inclusive run of GL enum values, so types between the two ends match without
  // being named: GL_SAMPLER_BUFFER lies inside the second row.
  static constexpr Range kOpaqueRanges[] = {
      {GL_SAMPLER_1D, GL_SAMPLER_2D_RECT_SHADOW},
      {GL_SAMPLER_1D_ARRAY, GL_SAMPLER_CUBE_SHADOW},
      {GL_INT_SAMPLER_1D, GL_UNSIGNED_INT_SAMPLER_BUFFER},
      {GL_SAMPLER_CUBE_MAP_ARRAY, GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY},
      {GL_IMAGE_1D, GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY},
      {GL_SAMPLER_2D_MULTISAMPLE, GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY},
  };
  if (isDoubleGlType(glType))
    return true;
  for (const Range &range : kOpaqueRanges)
    if (glType >= range.first && glType <= range.last)
      return true;
  return false;
}

namespace {

/// The element count in GL terms: the 32-bit halves of a double type
/// counted once.
uint32_t apiElementCount(const __GLshaderAttribute &entry) {
  return isDoubleGlType(entry.glType) ? entry.elementCount / 2 : entry.elementCount;
}

// A count of 0 still gives bit 0, which lets a binding made before linking be found as element 0.
// A count of 3 gives (1 << 3) - 1 = 7; from 32 on the shift would be undefined, so the full mask
// is returned directly.
uint32_t defaultActiveMask(uint32_t elementCount) {
  if (elementCount == 0)
    return 1;
  return elementCount >= 32 ? 0xffffffffu : (1u << elementCount) - 1;
}

bool isActiveElement(const __GLshaderAttribute &entry, uint32_t element) {
  // The mask has 32 bits, so an element from 32 on counts as inactive. The range test must come
  // first, as it keeps the shift within the width of the mask.
  return element < 32 && (entry.activeMask >> element & 1u) != 0;
}

/// An element beyond the array (halved for 64-bit types, as the location
/// formula counts) has no location, whatever the mask's higher bits say.
bool isLocatedElement(const __GLshaderAttribute &entry, uint32_t element) {
  uint32_t n = isSixtyFourBitGlType(entry.glType) ? entry.elementCount / 2 : entry.elementCount;
  return isActiveElement(entry, element) && (n == 0 || element < n);
}

} // namespace

// Grows the three slot arrays together so that one index is valid in all of them. Skipped slots
// are filled with 0, which looks the same as a slot covered by location 0. The 64-bit parameter
// keeps slot + 1 from wrapping.
void LocationBindingMap::growSlots(uint64_t slot) {
  if (slot < slotLocations.size())
    return;
  slotLocations.resize(slot + 1, 0);
  slotSplitMarkers.resize(slot + 1, 0);
  slotSixtyFourBit.resize(slot + 1, 0);
}

// Gives each location one slot, or two neighbouring slots when split. With first 4, location 2,
// count 2 and split 1, slots 4 and 5 get location 2 and slots 6 and 7 get location 3. A slot that
// was filled before is overwritten.
void LocationBindingMap::fillSlots(uint32_t first, int32_t location, uint32_t count, uint8_t split, bool is64) {
  hasSixtyFourBit |= uint8_t(is64);
  uint32_t perLocation = split ? 2 : 1;
  for (uint32_t k = 0; k < count; ++k)
    for (uint32_t half = 0; half < perLocation; ++half) {
      uint64_t slot = uint64_t(first) + uint64_t(perLocation) * k + half;
      growSlots(slot);
      slotLocations[slot] = uint32_t(location) + k;
      slotSplitMarkers[slot] = split;
      slotSixtyFourBit[slot] = uint8_t(is64);
    }
}

void LocationBindingMap::addEntry(const std::string &name, const AttributeShape &shape) {
  fillSlots(shape.firstSlot, shape.location, shape.slotCount, shape.split, isSixtyFourBitGlType(shape.glType));
  // The entry is not appended yet, so the current size is the position it will take. The insert
  // must also come before the name is set, because lastKey then holds the key as entered, with any
  // "[0]".
  names.insert(name, int32_t(entries.size()), shape.isArray);
  __GLshaderAttribute entry;
  entry.name = names.lastKey;
  entry.location = shape.location;
  entry.component = std::max(shape.component, 0);
  entry.glType = shape.glType;
  entry.elementCount = shape.elementCount;
  // The shape's mask is 64 bits wide so that -1 stays distinct from a real mask of 0xffffffff.
  entry.activeMask = shape.activeMask == -1 ? defaultActiveMask(shape.elementCount) : uint32_t(shape.activeMask);
  entry.slotCount = shape.slotCount;
  entry.firstSlot = shape.firstSlot;
  entry.split = shape.split;
  entry.builtInId = shape.builtInId;
  entries.push_back(std::move(entry));
}

void LocationBindingMap::bindLocation(int32_t location, const std::string &name) {
  int32_t position = -1;
  if (names.find(name, position) && uint32_t(position) < entries.size()) {
    entries[uint32_t(position)].location = location;
    return;
  }
  AttributeShape binding;
  // Zero counts make addEntry touch no slots and set only mask bit 0, so a lookup by the plain
  // name answers the bound location.
  binding.elementCount = 0;
  binding.slotCount = 0;
  binding.location = location;
  binding.firstSlot = uint32_t(location);
  addBinding(name.c_str(), binding);
}

const __GLshaderAttribute *lookupAttributeEntry(const LocationBindingMap &map, const std::string &name,
                                                uint32_t &elementIndex) {
  elementIndex = 0;
  if (name.empty())
    return nullptr;
  std::string key = name;
  if (name.back() == ']') {
    ResourceIndexList indices;
    int32_t result = parseResourceName(key, indices);
    // A subscripted name is turned into the key of the whole array: "a[3]" searches for "a[0]" and
    // keeps 3 as the element. A name that ends in ']' but does not parse finds nothing, unless the
    // parser reports that it has no subscript, in which case it is searched as it stands.
    if (result == ResourceNameResult::Parsed) {
      key += "[0]";
      elementIndex = uint32_t(indices.get(0));
    } else if (result != ResourceNameResult::NoSubscript) {
      return nullptr;
    }
  }
  int32_t position = -1;
  // The second search lets the bare name of an array find its entry: "a" misses, "a[0]" hits, and
  // the element stays 0.
  if (!map.names.find(key, position) && !map.names.find(name + "[0]", position))
    return nullptr;
  return uint32_t(position) < map.entries.size() ? &map.entries[uint32_t(position)] : nullptr;
}

int32_t getAttribLocationForName(const LocationBindingMap &map, const std::string &name) {
  uint32_t element = 0;
  const __GLshaderAttribute *entry = lookupAttributeEntry(map, name, element);
  if (!entry || !isLocatedElement(*entry, element))
    return -1;
  uint32_t n = isSixtyFourBitGlType(entry->glType) ? entry->elementCount / 2 : entry->elementCount;
  // A binding has no elements, so its location is the answer and the division below is not
  // reached.
  if (n == 0)
    return entry->location;
  // slotCount counts locations, so slotCount / n is the number of locations per element. For a
  // mat4 array of 3 at location 1, slotCount is 12 and element 2 lies at 1 + 2 * (12 / 3) = 9.
  return entry->location + int32_t(element * (entry->slotCount / n));
}

// A result of 0 can also be a real component, so callers that must detect a missing attribute need
// the location query.
int32_t getAttribComponentForName(const LocationBindingMap &map, const std::string &name) {
  uint32_t element = 0;
  const __GLshaderAttribute *entry = lookupAttributeEntry(map, name, element);
  return entry && isLocatedElement(*entry, element) ? entry->component : 0;
}

int32_t copyQueryName(const std::string &text, int32_t bufSize, char *name) {
  if (bufSize <= 0 || !name)
    return 0;
  // The guard above keeps bufSize - 1 from going negative before it becomes a size_t. "color" with
  // a bufSize of 4 is cut to "col", and the answer 3 leaves out the zero byte.
  size_t copied = std::min(text.size(), size_t(bufSize - 1));
  std::memcpy(name, text.data(), copied);
  name[copied] = '\0';
  return int32_t(copied);
}

int32_t getActiveAttribute(const LocationBindingMap &map, uint32_t index, int32_t bufSize, int32_t *length,
                           int32_t *size, uint32_t *type, char *name) {
  if (index >= map.getEntryCount() || bufSize < 0)
    return AttributeQueryResult::InvalidValue;
  const __GLshaderAttribute &entry = map.entries[index];
  // Size and type are written before the bufSize test, so a caller can ask for them without a name
  // buffer. A dvec2 array of 3 is stored with count 6 and reported as 3.
  if (size)
    *size = int32_t(apiElementCount(entry));
  if (type)
    *type = entry.glType;
  if (bufSize == 0)
    return AttributeQueryResult::Ok;
  int32_t copied = copyQueryName(entry.name, bufSize, name);
  if (length)
    *length = copied;
  return AttributeQueryResult::Ok;
}

// The 64-bit result leaves room for -1 beside the full range of unsigned locations.
int64_t findBuiltinAttribute(const std::vector<BuiltinAttributeEntry> &list, const std::string &name) {
  for (const BuiltinAttributeEntry &attribute : list)
    if (attribute.name == name)
      return attribute.location;
  return -1;
}

void getBuiltinAttributeName(const std::vector<BuiltinAttributeEntry> &list, uint32_t index, int32_t bufSize,
                             int32_t *length, char *name) {
  if (index >= list.size() || bufSize <= 0)
    return;
  int32_t copied = copyQueryName(list[index].name, bufSize, name);
  if (length)
    *length = copied;
}

int32_t getActiveBuiltinAttribute(const std::vector<BuiltinAttributeEntry> &list, uint32_t index, int32_t bufSize,
                                  int32_t *length, int32_t *size, uint32_t *type, char *name) {
  // The index counts within this list alone, so the first built-in is 0 however many entries the
  // attribute map has.
  if (index >= list.size() || bufSize < 0)
    return AttributeQueryResult::InvalidValue;
  if (bufSize == 0)
    return AttributeQueryResult::Ok;
  int32_t copied = copyQueryName(list[index].name, bufSize, name);
  if (length)
    *length = copied;
  if (size)
    *size = 1;
  if (type)
    *type = GL_INT;
  return AttributeQueryResult::Ok;
}

namespace {

// Callers add offsets in 64 bits; a first slot that no longer fits in 32 bits counts as unused
// instead of wrapping to a low slot.
bool anyUsed(const ShaderDeclInfo *used, uint64_t first, uint64_t count) {
  return count != 0 && first <= UINT32_MAX && anySlotUsed(used, uint32_t(first), uint32_t(count));
}

} // namespace

// Filters into a fresh map because dropping an entry shifts the positions of those after it, and
// the name table and slot arrays must follow. An entry that covers no slot, such as a binding, is
// dropped.
void LocationBindingMap::rebuildForVariant(const ShaderDeclInfo *used) {
  LocationBindingMap rebuilt;
  for (const __GLshaderAttribute &entry : entries) {
    uint64_t covered = entry.split ? uint64_t(entry.slotCount) * 2 : entry.slotCount;
    uint64_t first = entry.firstSlot;
    uint32_t n = apiElementCount(entry);
    if (!anyUsed(used, first, covered))
      continue;
    AttributeShape shape;
    shape.elementCount = entry.elementCount;
    shape.slotCount = entry.slotCount;
    shape.glType = entry.glType;
    shape.location = entry.location;
    shape.component = entry.component;
    shape.firstSlot = entry.firstSlot;
    shape.builtInId = entry.builtInId;
    if (n == 0) {
      // An explicit 0 is needed here, since the default of -1 would make addEntry mark elements
      // active.
      shape.activeMask = 0;
      shape.split = entry.split == 1;
    } else {
      // Slots per element: a dvec4 array of 2 has slotCount 2 and is split, so covered is 4 and
      // per is 2. With first slot 6, element 1 starts at slot 8.
      uint64_t per = covered / n;
      uint32_t mask = 0;
      bool upperHalfUsed = false;
      for (uint32_t e = 0; e < n; ++e) {
        uint64_t elementFirst = first + e * per;
        // No variant reads a slot past its input record's last one.
        if (elementFirst >= kDeclSlotCount)
          break;
        // The mask ends at bit 31, but the loop goes on because a later element can still use an
        // upper half.
        if (e < 32 && anyUsed(used, elementFirst, per))
          mask |= 1u << e;
        upperHalfUsed = upperHalfUsed || anyUsed(used, elementFirst + per / 2, per - per / 2);
      }
      shape.activeMask = mask;
      // A split attribute whose upper halves are all unused goes back to one slot per location: a
      // dvec4 at slot 2 with only slot 2 read then covers slot 2 alone.
      shape.split = entry.split == 1 && upperHalfUsed;
    }
    // The entry's name already ends in "[0]" for an array, so isArray stays false in the shape and
    // the suffix is not added twice.
    rebuilt.addEntry(entry.name, shape);
  }
  swap(rebuilt);
}

// Exchanges every field of the map; a field added to the class must be added here too, or
// rebuildForVariant leaves its old value behind.
void LocationBindingMap::swap(LocationBindingMap &other) {
  std::swap(names, other.names);
  entries.swap(other.entries);
  std::swap(userAttributeCount, other.userAttributeCount);
  slotLocations.swap(other.slotLocations);
  slotSplitMarkers.swap(other.slotSplitMarkers);
  slotSixtyFourBit.swap(other.slotSixtyFourBit);
  std::swap(hasSixtyFourBit, other.hasSixtyFourBit);
}

namespace {

/// Type, count, mask, a zero byte, location, component, first slot, slot
/// count, split and built-in id.
constexpr uint64_t kLeastAttributeBytes = 4 * 3 + 1 + 4 * 4 + 2;
/// Location, split marker and flag.
constexpr uint64_t kSlotBytes = 4 + 4 + 1;

} // namespace

// The field order and widths are the stored format, so a change here needs the same change in
// read. The 64-bit summary flag is not written, as read derives it from the slots.
void LocationBindingMap::write(BinaryWriteStream &stream) const {
  writeStreamValue(stream, uint32_t(entries.size()));
  for (const __GLshaderAttribute &entry : entries) {
    stream.beginRecord("__GLshaderAttribute");
    writeStreamValue(stream, entry.glType);
    writeStreamValue(stream, entry.elementCount);
    writeStreamValue(stream, entry.activeMask);
    writeStreamString(stream, entry.name);
    writeStreamValue(stream, entry.location);
    writeStreamValue(stream, entry.component);
    writeStreamValue(stream, entry.firstSlot);
    writeStreamValue(stream, entry.slotCount);
    writeStreamValue(stream, entry.split);
    writeStreamValue(stream, entry.builtInId);
    stream.endRecord();
  }
  stream.beginSection("AUX ATTRIBUTE DATA");
  writeStreamValue(stream, uint32_t(slotLocations.size()));
  for (size_t slot = 0; slot < slotLocations.size(); ++slot) {
    writeStreamValue(stream, slotLocations[slot]);
    writeStreamValue(stream, slotSplitMarkers[slot]);
    writeStreamValue(stream, slotSixtyFourBit[slot]);
  }
  stream.endSection("AUX ATTRIBUTE DATA");
}

void LocationBindingMap::read(BinaryReadStream &stream) {
  // The old names point into entries about to be replaced, and the flag is only ever ORed below,
  // so both start empty.
  names.clear();
  hasSixtyFourBit = 0;
  uint32_t count = 0;
  readStreamValue(stream, count);
  // The count comes from the stream and sizes the vector, so it is first checked against the least
  // an entry takes, 12 + 1 + 16 + 2 = 31 bytes.
  if (!countFitsStream(stream, count, kLeastAttributeBytes))
    return;
  entries.resize(count);
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    __GLshaderAttribute &entry = entries[i];
    stream.beginRecord("__GLshaderAttribute");
    readStreamValue(stream, entry.glType);
    readStreamValue(stream, entry.elementCount);
    readStreamValue(stream, entry.activeMask);
    readStreamString(stream, entry.name);
    readStreamValue(stream, entry.location);
    readStreamValue(stream, entry.component);
    readStreamValue(stream, entry.firstSlot);
    readStreamValue(stream, entry.slotCount);
    readStreamValue(stream, entry.split);
    readStreamValue(stream, entry.builtInId);
    stream.endRecord();
    // A name is entered only once its whole record has been read, so a name lookup cannot reach a
    // half-read entry. Stored names already carry "[0]", hence the false.
    if (stream.ok())
      names.insert(entry.name, int32_t(i), false);
  }
  uint32_t slots = 0;
  readStreamValue(stream, slots);
  if (!countFitsStream(stream, slots, kSlotBytes))
    return;
  slotLocations.resize(slots);
  slotSplitMarkers.resize(slots);
  slotSixtyFourBit.resize(slots);
  for (uint32_t slot = 0; slot < slots && stream.ok(); ++slot) {
    readStreamValue(stream, slotLocations[slot]);
    readStreamValue(stream, slotSplitMarkers[slot]);
    readStreamValue(stream, slotSixtyFourBit[slot]);
    hasSixtyFourBit |= slotSixtyFourBit[slot];
  }
}

} // namespace qa
