//===- core/glsl_fe/CompileEnvironment.cpp - Driver extension names -------===//
#include "core/glsl_fe/CompileEnvironment.h"

namespace qa {

namespace {

constexpr const char *kDriverExtensionNames[] = {
#define DRIVER_EXTENSION(Name) #Name,
#include "core/glsl_fe/DriverExtensions.def"
};

} // namespace

const char *getDriverExtensionName(uint32_t id) {
  return id < kDriverExtensionCount ? kDriverExtensionNames[id] : kDriverExtensionNames[0];
}

} // namespace qa
