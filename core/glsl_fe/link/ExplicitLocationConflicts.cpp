//===- core/glsl_fe/link/ExplicitLocationConflicts.cpp - Location grid ---===//
#include "core/glsl_fe/link/inc/ExplicitLocationConflicts.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/types/GlslType.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qa {
namespace {

/// The grid a storage qualifier claims in, or null for a qualifier the
/// check leaves alone.
LocationTable::Grid *gridFor(LocationTable &table, uint8_t qualifier) {
  switch (StorageQualifier(qualifier)) {
  case StorageQualifier::VaryingIn:
  case StorageQualifier::CentroidVaryingIn:
  case StorageQualifier::SampleIn:
  case StorageQualifier::PatchIn:
    return &table.inputs;
  case StorageQualifier::VaryingOut:
  case StorageQualifier::CentroidVaryingOut:
  case StorageQualifier::SampleOut:
    return &table.outputs;
  default:
    return nullptr;
  }
}

/// Claims \p count components of row \p location from \p first on, running
/// into the next rows past component 3 when \p wraps.
uint32_t claim(LocationTable &table, const char *name, uint64_t location, uint32_t first, uint32_t count,
               bool wraps) {
  LocationTable::Grid &grid = *table.current;
  for (uint32_t k = 0; k < count; ++k) {
    uint64_t row = location;
    uint32_t component = first + k;
    if (wraps) {
      row += component / kLocationGridComponents;
      component %= kLocationGridComponents;
    }
    if (row >= kLocationGridRows || component >= kLocationGridComponents)
      return LinkResult::LinkError;
    const char *&slot = grid[row][component];
    if (slot && std::strcmp(slot, name) != 0) {
      std::string message =
          std::string("ERROR: Explicit location/component of ") + name + " conflicts with previously defined " + slot;
      table.infoLog->appendLine(kLinkerCategory, "", 0, message.c_str());
      return LinkResult::LinkError;
    }
    slot = name;
  }
  return LinkResult::Ok;
}

/// The product of the array sizes; 0 for an unsized dimension. Saturates
/// past the grid, which such an array cannot fit anyway.
uint64_t elementCount(const GlslType &type) {
  uint64_t elements = 1;
  for (uint32_t d = 0; d < type.arraySizes.count(); ++d) {
    if (type.arraySizes[d] <= 0)
      return 0;
    elements = std::min<uint64_t>(elements * uint64_t(type.arraySizes[d]), kLocationGridRows + 1);
  }
  return elements;
}

/// Locations one column of \p type takes: a double vector of three or four
/// components takes two.
uint32_t locationsPerColumn(const GlslType &type) {
  return type.basicType == BasicType::Double ? (2u * type.rows + kLocationGridComponents - 1) / kLocationGridComponents
                                             : 1u;
}

/// Locations one element of \p type takes.
uint64_t elementLocations(const GlslType &type) {
  if (type.basicType != BasicType::Structure || !type.members)
    return uint64_t(type.columns) * locationsPerColumn(type);
  uint64_t sum = 0;
  for (const GlslType *member : *type.members)
    if (member)
      sum = std::min<uint64_t>(sum + elementCount(*member) * elementLocations(*member), kLocationGridRows + 1);
  return sum;
}

/// Claims every element of \p type from \p location on. A structure's
/// members follow each other from the location of their element, in the
/// grid of the structure (the front end gives members neither a storage
/// qualifier nor a location of their own), so a structure claims every
/// location it occupies.
uint32_t claimFrom(LocationTable &table, const char *name, const GlslType &type, uint64_t location,
                   int32_t component) {
  const uint64_t elements = elementCount(type);
  if (elements == 0)
    return LinkResult::Ok;
  if (elements > kLocationGridRows)
    return LinkResult::LinkError;
  if (type.basicType == BasicType::Structure) {
    const uint64_t stride = elementLocations(type);
    for (uint64_t e = 0; e < elements; ++e) {
      uint64_t next = location + e * stride;
      if (type.members)
        for (const GlslType *member : *type.members) {
          if (!member)
            continue;
          if (uint32_t code = claimFrom(table, name, *member, next, member->qualifiers.component))
            return code;
          next += elementCount(*member) * elementLocations(*member);
        }
    }
    return LinkResult::Ok;
  }
  const uint32_t width = type.rows;
  const bool isDouble = type.basicType == BasicType::Double;
  // A double's component is where its first pair of components starts.
  const uint32_t first = component < 0 ? 0 : uint32_t(component);
  if (first >= kLocationGridComponents)
    return LinkResult::LinkError;
  const uint32_t perColumn = locationsPerColumn(type);
  for (uint64_t e = 0; e < elements; ++e)
    for (uint32_t c = 0; c < type.columns; ++c) {
      uint64_t row = location + (e * type.columns + c) * perColumn;
      if (uint32_t code = claim(table, name, row, first, isDouble ? 2 * width : width, isDouble))
        return code;
    }
  return LinkResult::Ok;
}

} // namespace

uint32_t checkExplicitLocationConflicts(LocationTable &table, const char *name, const GlslType &type) {
  table.current = gridFor(table, type.storageQualifier);
  if (!table.current || type.qualifiers.location < 0)
    return LinkResult::Ok;
  return claimFrom(table, name, type, uint64_t(type.qualifiers.location), type.qualifiers.component);
}

} // namespace qa
