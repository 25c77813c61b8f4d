//===- core/glsl_fe/link/AttributeAllocation.cpp - Vertex attribute places -===//
//
// A vertex stage's attributes get a generic location (what the application
// sees through the attribute binding calls) and hardware input slots, in
// three passes: the built-ins at their fixed locations, the attributes
// whose location a layout qualifier or glBindAttribLocation fixes, then
// the rest packed into the free locations, largest first. Every placed
// attribute is entered in the stage metadata's attribute table.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/program_metadata/AttributeBindings.h"

#include <array>
#include <set>
#include <utility>
#include <vector>

namespace qa {
namespace {

constexpr const char kCategory[] = "VRM";
constexpr const char kSourceFile[] = "core/glsl_fe/link/p_glsl_regmanager";

/// Generic locations: 0-15 for user attributes, 0 and 17-28 for built-ins.
constexpr uint32_t kLocationTableSize = 31;
constexpr uint32_t kUserLocations = 16;
// Slots run from 0 to 31, and the counter holds the next one to hand out.
constexpr uint32_t kMaxInputSlots = 32;
// Slots are never negative, so -1 cannot be mistaken for one.
constexpr int32_t kFree = -1;
constexpr uint8_t kGlVertexCode = 0;

using LocationTable = std::array<int32_t, kLocationTableSize>;

/// What one allocateAttributes call carries between its passes.
struct AttributePlacement {
  GlslRegManager &manager;
  // Refers to the caller's slot counter, so slots taken here stay taken after the call.
  uint32_t &counter;
  // Maps a generic location to its input slot. The passes use it to find free locations and to let
  // attributes share one.
  LocationTable table;
  // Set by the built-in pass, so the later passes can refuse location 0 to a user attribute.
  bool vertexUsed = false;
};

// Without a log only the text is lost; the result code still reaches the caller.
int32_t fail(ObjectInfoLog *log, const std::string &message, int32_t result = kRegLinkError) {
  if (log)
    log->appendLine(kCategory, kSourceFile, __LINE__, message.c_str());
  return result;
}

/// The element count as stored (doubled for double types).
uint32_t storedElementCount(const __GLSLvariableType &type) {
  // The attribute's own count wins from 2 up; otherwise the outer count is used, and a type with
  // neither counts as one element.
  if (type.arrayElementCount >= 2)
    return type.arrayElementCount;
  return type.outerElementCount ? type.outerElementCount : 1;
}

bool isDoubleHalves(const __GLSLvariableType &type) { return type.baseTypeCode == BaseTypeCode::DoubleHalves; }

// A column-major mat3[2] needs 3 * 2 = 6 locations. For double types the doubled count is halved
// first, and if that leaves 0 the type counts as a single element.
uint32_t locationCount(const __GLSLvariableType &type) {
  uint32_t elements = storedElementCount(type);
  if (isDoubleHalves(type))
    elements /= 2;
  uint32_t perElement = type.columns < 2 ? 1 : type.rowMajor ? type.rows : type.columns;
  return elements ? perElement * elements : perElement;
}

/// dvec3, dvec4 and their matrices take two slots per location.
bool takesTwoSlots(const __GLSLvariableType &type) {
  // The length of one stored vector: a row for row-major types, a column otherwise. Two-component
  // doubles still fit in one slot.
  uint32_t vectorSize = type.rowMajor ? type.columns : type.rows;
  return isDoubleHalves(type) && vectorSize >= 3;
}

// Looks at the dimensions rather than the element count, since an array of one element has the
// same count as a plain variable.
bool isArrayType(const __GLSLvariableType &type) {
  return getDimensionCount(type.ownDimensions) != 0 || getDimensionCount(type.outerDimensions) != 0;
}

// Callers pass the first slot before they hand it out, so it must be the slot that the record's
// first location is about to get. The count goes up once per entry, built-ins included.
void enter(GlslRegManager &manager, const AttributeRecord &record, uint32_t locations, int32_t location,
           uint32_t firstSlot, uint8_t split) {
  AttributeShape shape;
  shape.elementCount = storedElementCount(record.variableType);
  shape.isArray = isArrayType(record.variableType);
  shape.slotCount = locations;
  shape.glType = record.glType;
  shape.location = location;
  shape.component = record.variableType.component;
  shape.firstSlot = firstSlot;
  shape.builtInId = record.builtinCode;
  shape.split = split;
  manager.attributeLocations->addEntry(record.name, shape);
  ++manager.attributeLocations->userAttributeCount;
}

int32_t failTwoSlots(ObjectInfoLog *log, const AttributeRecord &record) {
  return fail(log,
              "Attribute " + record.name + " is dvec3 or dvec4 based and requires more input slots than available.");
}

int32_t failVertexAtZero(ObjectInfoLog *log, const AttributeRecord &record) {
  return fail(log, "Attribute " + record.name + " is bound to generic attribute 0, but gl_Vertex is also used.");
}

/// Gives the record's next location a fresh slot (and the upper half of a
/// two-slot one the slot after it).
void takeFreshSlots(AttributePlacement &placement, AttributeRecord &record, uint32_t location, uint32_t k,
                    bool twoSlots) {
  // The table keeps just the lower slot. With the counter at 5, a two-slot location gets 5 and 6
  // and leaves the counter at 7. Callers check for room beforehand.
  placement.table[location] = int32_t(placement.counter);
  record.locations[k] = placement.counter++;
  if (twoSlots)
    record.upperLocations[k] = placement.counter++;
}

// Must run before takeFreshSlots, which writes to these lists by index. The upper list stays empty
// for types with one slot per location.
void prepareLists(AttributeRecord &record, uint32_t locations, bool twoSlots) {
  record.locations.assign(locations, 0);
  record.upperLocations.assign(twoSlots ? locations : 0, 0);
}

int32_t placeBuiltinAttributes(AttributePlacement &placement) {
  GlslRegManager &manager = placement.manager;
  for (AttributeRecord &record : manager.attributes) {
    if (record.builtinCode == AttributeRecord::kUserAttribute)
      continue;
    // The code of a built-in is also its generic location, so it indexes the table directly.
    uint8_t code = record.builtinCode;
    record.placedLocation = code;
    record.placed = 1;
    if (code == kGlVertexCode)
      placement.vertexUsed = true;
    if (placement.counter > kMaxInputSlots - 1)
      return fail(manager.internalLog, "There were more builtin attributes than we could support.",
                  kRegOutOfResources);
    // Built-ins with the same code share one slot, and only the first of them advances the
    // counter.
    if (placement.table[code] == kFree)
      placement.table[code] = int32_t(placement.counter++);
    record.locations.assign(1, uint32_t(placement.table[code]));
    enter(manager, record, record.variableType.columns, code, uint32_t(placement.table[code]), 0);
  }
  return kRegOk;
}

/// The location a layout qualifier or the application's binding gives the
/// record, or -1.
int32_t fixedLocationOf(const GlslRegManager &manager, const AttributeRecord &record) {
  // A layout qualifier is tested first and so wins over the application's binding.
  if (record.variableType.location >= 0)
    return record.variableType.location;
  return manager.attributeBindings ? getAttribLocationForName(*manager.attributeBindings, record.name) : -1;
}

int32_t placeBoundAttribute(AttributePlacement &placement, AttributeRecord &record, uint32_t location) {
  GlslRegManager &manager = placement.manager;
  uint32_t count = locationCount(record.variableType);
  // The sum is taken in 64 bits so that a huge location cannot wrap around. A mat4 at location 14
  // would end at 18 and is refused.
  if (uint64_t(location) + count > kUserLocations)
    return fail(manager.infoLog, location <= kUserLocations
                                     ? "Attribute " + record.name +
                                           " is a matrix or array, and there is no room to insert it at the bound "
                                           "generic attribute channel."
                                     : "Attribute " + record.name + " was bound to a generic attribute out of range.");
  record.placedLocation = location;
  record.placed = 1;
  bool twoSlots = takesTwoSlots(record.variableType);
  // Checked for the whole attribute before any slot is taken, counting two slots for each location
  // even if some are shared. With the counter at 26, four locations would reach 34 and fail.
  if (twoSlots && placement.counter + 2 * count > kMaxInputSlots)
    return failTwoSlots(manager.infoLog, record);
  if (location == 0 && placement.vertexUsed)
    return failVertexAtZero(manager.infoLog, record);
  // Read before the loop fills the table: a shared location reports the slot it already has, a
  // free one the slot the loop takes next.
  int32_t taken = placement.table[location];
  enter(manager, record, count, int32_t(location), taken == kFree ? placement.counter : uint32_t(taken),
        twoSlots ? 1 : 0);
  prepareLists(record, count, twoSlots);
  for (uint32_t k = 0; k < count; ++k) {
    int32_t slot = placement.table[location + k];
    if (slot != kFree) {
      // Two attributes may share a location except in ES stages with a version code above 11. A
      // shared location reuses the slot and leaves the counter alone.
      if (manager.esStage && manager.versionCode > 11)
        return fail(manager.infoLog, "Vertex input aliasing is forbidden (the explicit location provided for the " +
                                         record.name +
                                         " vertex input collides with another explicitly located vertex input).\n");
      record.locations[k] = uint32_t(slot);
      continue;
    }
    if (placement.counter > kMaxInputSlots - 1)
      return fail(manager.infoLog, "Too many attributes are used.");
    takeFreshSlots(placement, record, location + k, k, twoSlots);
  }
  return kRegOk;
}

int32_t placeBoundAttributes(AttributePlacement &placement) {
  std::vector<AttributeRecord> &records = placement.manager.attributes;
  // Ordered by location and then by record index, so slots are handed out in a fixed order
  // whatever the order of the bindings.
  std::set<std::pair<int32_t, uint32_t>> bound;
  for (uint32_t i = 0; i < records.size(); ++i)
    if (int32_t location = fixedLocationOf(placement.manager, records[i]); location >= 0)
      bound.emplace(location, i);
  for (const auto &[location, index] : bound) {
    // Built-ins already have their place from the first pass.
    if (records[index].placed)
      continue;
    if (int32_t result = placeBoundAttribute(placement, records[index], uint32_t(location)))
      return result;
  }
  return kRegOk;
}

/// Maximal runs of free user locations, filed by their length.
using FreeRuns = std::array<std::vector<std::pair<uint32_t, uint32_t>>, kUserLocations + 1>;

// Both ends of a run are inclusive. With locations 0 and 5 taken, the runs are 1-4, filed under 4,
// and 6-15, filed under 10.
FreeRuns collectFreeRuns(const LocationTable &table) {
  FreeRuns runs;
  for (uint32_t first = 0; first < kUserLocations;) {
    if (table[first] != kFree) {
      ++first;
      continue;
    }
    uint32_t last = first;
    while (last + 1 < kUserLocations && table[last + 1] == kFree)
      ++last;
    runs[last - first + 1].emplace_back(first, last);
    first = last + 1;
  }
  return runs;
}

/// The most recently filed run of the smallest length from \p size up;
/// false when none is long enough.
bool takeRun(FreeRuns &runs, uint32_t size, std::pair<uint32_t, uint32_t> &run) {
  // Starting at the exact size uses up tight gaps first and keeps long runs for attributes that
  // need them. A size above 16 finds nothing.
  for (uint32_t length = size; length <= kUserLocations; ++length) {
    if (runs[length].empty())
      continue;
    run = runs[length].back();
    runs[length].pop_back();
    return true;
  }
  return false;
}

int32_t packAttribute(AttributePlacement &placement, FreeRuns &runs, AttributeRecord &record, uint32_t count) {
  GlslRegManager &manager = placement.manager;
  std::pair<uint32_t, uint32_t> run;
  if (!takeRun(runs, count, run))
    return fail(manager.infoLog, count < 2 ? std::string("Too many attributes were used in the shader.")
                                           : "There was no space large enough to insert attribute " + record.name +
                                                 ".");
  uint32_t location = run.first;
  // The unused tail goes back as a shorter run: 4 locations taken from 6-15 leave 10-15, filed
  // under 6.
  if (run.second - run.first + 1 > count)
    runs[run.second - (location + count) + 1].emplace_back(location + count, run.second);
  record.placedLocation = location;
  record.placed = 1;
  bool twoSlots = takesTwoSlots(record.variableType);
  uint32_t start = location == 0 && placement.counter == 1 ? 0 : placement.counter;
  if (twoSlots && start + 2 * count > kMaxInputSlots)
    return failTwoSlots(manager.infoLog, record);
  if (location == 0 && placement.vertexUsed)
    return failVertexAtZero(manager.infoLog, record);
  // Locations in a run are free, so the first one is certain to get the current counter value.
  enter(manager, record, count, int32_t(location), placement.counter, twoSlots ? 1 : 0);
  prepareLists(record, count, twoSlots);
  for (uint32_t k = 0; k < count; ++k) {
    // Tested for each location, because the check above covers two-slot types only.
    if (placement.counter >= kMaxInputSlots)
      return fail(manager.infoLog, "Too many attributes are used.");
    takeFreshSlots(placement, record, location + k, k, twoSlots);
  }
  return kRegOk;
}

int32_t packAttributes(AttributePlacement &placement) {
  GlslRegManager &manager = placement.manager;
  // Collected once, after the fixed locations are known; packAttribute keeps the runs up to date
  // from then on.
  FreeRuns runs = collectFreeRuns(placement.table);
  // Large attributes go first, since single locations would break up the runs they need.
  // Attributes of equal size keep their list order. The starting size must be no less than the
  // largest location count, or that attribute matches no round.
  for (uint32_t size = manager.maxAttributeSlots; size >= 1; --size)
    for (AttributeRecord &record : manager.attributes) {
      uint32_t count = locationCount(record.variableType);
      if (record.placed || count != size)
        continue;
      if (int32_t result = packAttribute(placement, runs, record, count))
        return result;
    }
  // Built-in locations count towards the limit as well: 12 user locations and 5 built-in ones make
  // 17 and fail.
  uint32_t used = 0;
  for (int32_t slot : placement.table)
    used += slot != kFree ? 1 : 0;
  if (used > kUserLocations)
    return fail(manager.infoLog, "Too many attributes were used in the shader.");
  return kRegOk;
}

} // namespace

// Starts from the caller's slot number and advances it. With no attributes or no location table it
// succeeds and changes nothing. A failure returns at once, and entries made before it stay in the
// table.
int32_t GlslRegManager::allocateAttributes(uint32_t &inputSlot) {
  if (attributes.empty() || !attributeLocations)
    return kRegOk;
  AttributePlacement placement{*this, inputSlot, {}};
  placement.table.fill(kFree);
  // Codes must be set for all records before the passes run, as the first pass uses them to tell
  // built-ins from user attributes.
  for (AttributeRecord &record : attributes) {
    int32_t code = AttributeRecord::kUserAttribute;
    if (!lookupBuiltinAttributeCode(record.name.c_str(), code))
      code = AttributeRecord::kUserAttribute;
    record.builtinCode = uint8_t(code);
  }
  // The order matters: built-ins cannot move, bound attributes must respect them, and packing may
  // use only what both leave free.
  if (int32_t result = placeBuiltinAttributes(placement))
    return result;
  if (int32_t result = placeBoundAttributes(placement))
    return result;
  return packAttributes(placement);
}

} // namespace qa
