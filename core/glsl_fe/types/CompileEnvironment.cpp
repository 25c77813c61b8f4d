//===- core/glsl_fe/types/CompileEnvironment.cpp - Driver extension names -===//
#include "core/glsl_fe/types/CompileEnvironment.h"

namespace qa {

namespace {

// Spells driver extension ids as text: it expands the same table as DriverExtensionId, so an id
// indexes its own name, row 0 covering ids out of range.
constexpr const char *kDriverExtensionNames[] = {
#define EXTENSION(Name, Desktop, Gles1, Gles2) #Name,
#include "core/context/ExtensionTable.def"
};

} // namespace

const char *getDriverExtensionName(uint32_t id) {
  return id < kDriverExtensionCount ? kDriverExtensionNames[id] : kDriverExtensionNames[0];
}

} // namespace qa
