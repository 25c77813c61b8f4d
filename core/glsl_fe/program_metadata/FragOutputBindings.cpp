//===- core/glsl_fe/program_metadata/FragOutputBindings.cpp - Frag outputs ===//
//
// Bindings, placement in the occupancy table, the name lookups, the entry
// accessors and the serialised form.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/FragOutputBindings.h"

#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

namespace qa {

// Keeps a program's fragment outputs in one list, entries, reached by name through names and
// claimed cell by cell in occupancy, which is indexed by location, index and component. A position
// in entries is the shared key: names maps to it and an occupied cell stores it, so entries must
// keep their order once entered. Bindings and assigned outputs append entries, and
// placeFragOutputs then gives locations to those not yet placed. The free functions answer name
// and entry queries from the list, and the stream pair saves the entries and rebuilds the names
// from them.
uint32_t outputBaseType(uint32_t glType) {
  switch (glType) {
  case GL_FLOAT:
  case GL_FLOAT_VEC2:
  case GL_FLOAT_VEC3:
  case GL_FLOAT_VEC4:
    return GL_FLOAT;
  case GL_INT:
  case GL_INT_VEC2:
  case GL_INT_VEC3:
  case GL_INT_VEC4:
    return GL_INT;
  case GL_UNSIGNED_INT:
  case GL_UNSIGNED_INT_VEC2:
  case GL_UNSIGNED_INT_VEC3:
  case GL_UNSIGNED_INT_VEC4:
    return GL_UNSIGNED_INT;
  default:
    return 0;
  }
}

// Free cells hold -1 rather than 0, because 0 is the position of the first entry.
void FragOutputBindingMap::clear() {
  names.clear();
  entries.clear();
  std::fill_n(&occupancy[0][0][0], sizeof occupancy / sizeof occupancy[0][0][0], -1);
}

// Records a requested location by name without touching the occupancy table; cells are claimed
// only in place().
int32_t FragOutputBindingMap::bindFragDataLocation(uint32_t colour, uint32_t index, const char *name) {
  // Index 0 accepts a colour below kFragOutputLocations, while index 1 accepts colour 0 alone:
  // colour 1 with index 1 gives NoRoom.
  if (index > 1 || (index == 0 && colour >= uint32_t(kFragOutputLocations)) || (index == 1 && colour != 0))
    return FragOutputResult::NoRoom;
  if (!name || std::strncmp(name, "gl_", 3) == 0)
    return FragOutputResult::ReservedName;
  int32_t position = -1;
  if (names.find(name, position)) {
    // Binding a known name again overwrites its location and index in place, so its position stays
    // valid and no second entry appears.
    __GLshaderOutput &entry = entries[size_t(position)];
    entry.location = int32_t(colour);
    entry.index = int32_t(index);
    entry.firstComponent = -1;
    return FragOutputResult::Ok;
  }
  // The name is inserted before the push, while entries.size() is still the position the new entry
  // will take.
  names.insert(name, int32_t(entries.size()), false);
  __GLshaderOutput binding;
  binding.name = name;
  binding.location = int32_t(colour);
  binding.index = int32_t(index);
  binding.componentCount = kFragOutputComponents;
  entries.push_back(std::move(binding));
  return FragOutputResult::Ok;
}

// The returned position names no entry until the caller pushes one, so exactly one push_back must
// follow before entries is used with it.
int32_t FragOutputBindingMap::enterName(const std::string &name, bool isArray) {
  const int32_t position = int32_t(entries.size());
  names.insert(name, position, isArray);
  return position;
}

// A new output without a location is only recorded here and waits for placeFragOutputs. One with a
// location, or one whose name is already known, goes on to place() with this call's arguments.
int32_t FragOutputBindingMap::assignFragOutput(const std::string &name, int32_t locationCount, bool isArray,
                                               int32_t location, int32_t index, int32_t firstComponent,
                                               int32_t componentCount, uint32_t glType) {
  int32_t position = -1;
  // Arrays are keyed by their first element, so an array "color" is looked up as "color[0]".
  if (!names.find(isArray ? name + "[0]" : name, position)) {
    position = enterName(name, isArray);
    __GLshaderOutput output;
    // lastKey is the key the insert just made, so the entry carries the same spelling the map
    // uses; another insert in between would change it.
    output.name = names.lastKey;
    output.componentCount = componentCount;
    output.locationCount = locationCount;
    output.inactive = locationCount <= 0;
    output.glType = glType;
    if (location < 0) {
      output.index = 0;
      entries.push_back(std::move(output));
      return FragOutputResult::Ok;
    }
    output.location = location;
    output.index = index;
    output.firstComponent = firstComponent;
    entries.push_back(std::move(output));
  }
  return place(position, locationCount, location, index < 0 ? 0 : index, firstComponent, componentCount, glType);
}

// Tests the half-open component range first to last; an empty range counts as free.
bool FragOutputBindingMap::runIsFree(int32_t location, int32_t index, int32_t first, int32_t last) const {
  for (int32_t c = first; c < last; ++c)
    if (occupancy[location][index][c] != -1)
      return false;
  return true;
}

// Claims the output's cells, searching for a location when none is given. An entry already placed
// returns Ok untouched, which lets placeFragOutputs run over the whole list.
int32_t FragOutputBindingMap::place(int32_t position, int32_t locationCount, int32_t location, int32_t index,
                                    int32_t firstComponent, int32_t componentCount, uint32_t glType) {
  __GLshaderOutput &entry = entries[size_t(position)];
  // An output that takes no locations is reset to -1 throughout and occupies no cells.
  if (locationCount <= 0) {
    entry.location = entry.index = entry.firstComponent = -1;
    return FragOutputResult::Ok;
  }
  if (entry.placed)
    return FragOutputResult::Ok;
  const int32_t first = firstComponent < 0 ? 0 : firstComponent;
  // The sum is taken in 64 bits so that a huge componentCount cannot wrap past the range check.
  const int64_t last = int64_t(first) + componentCount;
  // Requests outside the table cannot be claimed in it.
  if (index >= kFragOutputIndices || location >= kFragOutputLocations || first >= kFragOutputComponents ||
      componentCount < 0 || last > kFragOutputComponents)
    return FragOutputResult::Aliasing;

  // Takes the first run of consecutive locations whose wanted components are free. With locations
  // 0 and 2 taken and a count of 2, the run begun at 1 is dropped at 2, and 3 and 4 make the
  // result 3.
  if (location < 0) {
    const int32_t lastCandidate = index == 0 ? kFragOutputLocations - 1 : kDualSourceLocations - 1;
    int32_t runStart = 0, runLength = 0;
    for (int32_t candidate = 0; candidate <= lastCandidate && runLength < locationCount; ++candidate) {
      if (!runIsFree(candidate, index, first, int32_t(last))) {
        runLength = 0;
        continue;
      }
      if (runLength++ == 0)
        runStart = candidate;
    }
    if (runLength < locationCount)
      return FragOutputResult::NoRoom;
    location = runStart;
  }
  // The component is stored as requested, so -1 still means none was given although the cells were
  // claimed from 0.
  entry.location = location;
  entry.index = index;
  entry.firstComponent = firstComponent;

  const int64_t end = int64_t(location) + locationCount;
  if (end > kFragOutputLocations || (index == 1 && end > kDualSourceLocations))
    return FragOutputResult::Aliasing;
  const uint32_t baseType = outputBaseType(glType);
  for (int32_t l = location; l < end; ++l) {
    int32_t(&cells)[kFragOutputComponents] = occupancy[l][index];
    for (int32_t c = first; c < last; ++c) {
      if (cells[c] != -1)
        return FragOutputResult::Aliasing;
      // Outputs sharing a location must agree on base type even when their components do not
      // overlap: a GL_FLOAT_VEC2 in components 0-1 rules out a GL_INT_VEC2 from another output in
      // 2-3.
      for (int32_t other = 0; other < kFragOutputComponents; ++other)
        if (cells[other] != -1 && outputBaseType(entries[size_t(cells[other])].glType) != baseType)
          return FragOutputResult::Aliasing;
      cells[c] = position;
    }
  }
  // Set only after the last cell is claimed, so a failed attempt never counts as placed.
  entry.placed = 1;
  entry.locationCount = locationCount;
  entry.glType = glType;
  return FragOutputResult::Ok;
}

// Works in entry order, so earlier outputs get first choice of the free locations, and stops at
// the first failure.
int32_t FragOutputBindingMap::placeFragOutputs() {
  for (size_t i = 0; i < entries.size(); ++i) {
    const __GLshaderOutput &entry = entries[i];
    int32_t position = -1;
    // Makes an entry findable if it is not yet in the name map.
    if (!names.find(entry.name, position))
      names.insert(entry.name, int32_t(i), false);
    // The test relies on FragOutputResult::Ok being 0.
    if (int32_t result = place(int32_t(i), entry.locationCount, entry.location, entry.index < 0 ? 0 : entry.index,
                               entry.firstComponent, entry.componentCount, entry.glType))
      return result;
  }
  return FragOutputResult::Ok;
}

// "color[2]" stores 2 in elementIndex and looks up "color[0]"; plain "color" tries the exact name
// first, then "color[0]". Without a subscript elementIndex is not written, so callers set it
// beforehand.
int32_t FragOutputBindingMap::findFragOutput(const std::string &name, int32_t *elementIndex) const {
  std::string base = name;
  ResourceIndexList indices;
  const int32_t parsed = parseResourceName(base, indices);
  int32_t position = -1;
  if (parsed == ResourceNameResult::NoSubscript) {
    if (names.find(name, position))
      return position;
  } else if (parsed == ResourceNameResult::Parsed) {
    if (elementIndex)
      *elementIndex = indices.get(0);
  } else {
    return -1;
  }
  return names.find(base + "[0]", position) ? position : -1;
}

namespace {

/// The entry \p name names, with the element it subscripts (-1 for none);
/// null when there is none or the element lies past the output's
/// locations, which GL treats as a name of no output.
const __GLshaderOutput *findNamedElement(const FragOutputBindingMap &map, const std::string &name,
                                         int32_t &element) {
  element = -1;
  const int32_t position = map.findFragOutput(name, &element);
  if (position < 0)
    return nullptr;
  const __GLshaderOutput &entry = map.entries[size_t(position)];
  // With a locationCount of 2, elements 0 and 1 pass and 2 gives null; an unsubscripted name has
  // element -1 and passes even when the count is 0.
  return element < entry.locationCount ? &entry : nullptr;
}

} // namespace

int32_t getFragDataLocationForName(const FragOutputBindingMap &map, const std::string &name) {
  int32_t element = -1;
  const __GLshaderOutput *entry = findNamedElement(map, name, element);
  if (!entry || entry->location < 0)
    return -1;
  // Array elements take consecutive locations: an array at 3 answers 5 for "color[2]".
  return element < 0 ? entry->location : entry->location + element;
}

int32_t getFragDataIndexForName(const FragOutputBindingMap &map, const std::string &name) {
  int32_t element = -1;
  const __GLshaderOutput *entry = findNamedElement(map, name, element);
  return entry ? entry->index : -1;
}

// The answer is also -1 for a found output that had no component requested.
int32_t getFragDataComponentForName(const FragOutputBindingMap &map, const std::string &name) {
  const int32_t position = map.findFragOutput(name, nullptr);
  return position < 0 ? -1 : map.entries[size_t(position)].firstComponent;
}

uint32_t getFragOutputName(const FragOutputBindingMap &map, uint32_t n, int32_t bufSize, int32_t *length,
                           char *name) {
  if (n >= map.getEntryCount())
    return GL_INVALID_VALUE;
  // With no room for a name the call still succeeds, leaving both length and name unwritten.
  if (bufSize <= 0)
    return 0;
  const int32_t copied = copyQueryName(map.entries[n].name, bufSize, name);
  if (length)
    *length = copied;
  return 0;
}

// The length includes the terminating zero, so "color" gives 6.
uint32_t getFragOutputNameLength(const FragOutputBindingMap &map, uint32_t n, int32_t *length) {
  if (n >= map.getEntryCount())
    return GL_INVALID_VALUE;
  *length = int32_t(map.entries[n].name.size() + 1);
  return 0;
}

int32_t getFragOutputMaxNameLength(const FragOutputBindingMap &map) {
  size_t longest = 0;
  for (const __GLshaderOutput &entry : map.entries)
    longest = std::max(longest, entry.name.size());
  // An empty list gives 0, not 1 for a lone terminator.
  return longest ? int32_t(longest + 1) : 0;
}

int32_t getFragOutputLocationCount(const FragOutputBindingMap &map, uint32_t n) {
  return n < map.getEntryCount() ? map.entries[n].locationCount : -1;
}

uint32_t getFragOutputGlType(const FragOutputBindingMap &map, uint32_t n) {
  return n < map.getEntryCount() ? map.entries[n].glType : 0;
}

int64_t findBuiltinOutput(const std::vector<BuiltinFragmentOutput> &list, const std::string &name) {
  for (const BuiltinFragmentOutput &output : list)
    if (name == output.name)
      return output.location;
  return -1;
}

void getBuiltinOutputName(const std::vector<BuiltinFragmentOutput> &list, uint32_t n, int32_t bufSize, int32_t *length,
                          char *name) {
  // A bad position or an empty buffer is ignored silently, so the caller's length keeps its
  // earlier value.
  if (n >= list.size() || bufSize <= 0)
    return;
  const int32_t copied = copyQueryName(list[n].name, bufSize, name);
  if (length)
    *length = copied;
}

namespace {

/// A name's zero byte, five i32, two bytes and the GL type.
constexpr uint64_t kLeastOutputRecordBytes = 1 + 5 * 4 + 2 + 4;

} // namespace

// The field order and widths must match readFragOutputs exactly. The name map is not written,
// since the entry names are enough to rebuild it.
void FragOutputBindingMap::writeFragOutputs(BinaryWriteStream &stream) const {
  writeStreamValue(stream, uint32_t(entries.size()));
  for (const __GLshaderOutput &entry : entries) {
    stream.beginRecord("__GLshaderOutput");
    writeStreamString(stream, entry.name);
    writeStreamValue(stream, entry.location);
    writeStreamValue(stream, entry.locationCount);
    writeStreamValue(stream, entry.index);
    writeStreamValue(stream, entry.firstComponent);
    writeStreamValue(stream, entry.componentCount);
    writeStreamValue(stream, entry.inactive);
    writeStreamValue(stream, entry.placed);
    writeStreamValue(stream, entry.glType);
    stream.endRecord();
  }
}

void FragOutputBindingMap::readFragOutputs(BinaryReadStream &stream) {
  names.clear();
  entries.clear();
  uint32_t count = 0;
  readStreamValue(stream, count);
  // The count is checked against a minimum of 27 bytes per record before the resize, so a corrupt
  // count does not decide the allocation. On failure the map has no entries.
  if (!countFitsStream(stream, count, kLeastOutputRecordBytes))
    return;
  entries.resize(count);
  uint32_t read = 0;
  for (; read < count && stream.ok(); ++read) {
    __GLshaderOutput &entry = entries[read];
    if (!readStreamString(stream, entry.name))
      break;
    readStreamValue(stream, entry.location);
    readStreamValue(stream, entry.locationCount);
    readStreamValue(stream, entry.index);
    readStreamValue(stream, entry.firstComponent);
    readStreamValue(stream, entry.componentCount);
    readStreamValue(stream, entry.inactive);
    readStreamValue(stream, entry.placed);
    readStreamValue(stream, entry.glType);
    if (!stream.ok())
      break;
    // Array names already carry their "[0]" in the stream, so they are inserted as they stand,
    // with the array flag false.
    names.insert(entry.name, int32_t(read), false);
  }
  // A break leaves read at the record that failed, so this drops it and the unread ones after it,
  // and names refers only to complete entries.
  entries.resize(read);
}

} // namespace qa
