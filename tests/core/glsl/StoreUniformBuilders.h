// Shared by the tests that fill a link-time uniform store by hand: the
// variable types of its uniforms and their registration.
#pragma once

#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/GlslVariableType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

/// A variable type of base type \p code, \p rows by \p columns, with the
/// array dimensions \p dims (none for a plain value).
inline __GLSLvariableType storeVariable(int16_t code, uint32_t rows, uint32_t columns, std::vector<uint32_t> dims) {
  __GLSLvariableType type;
  type.baseTypeCode = code;
  type.rows = rows;
  type.columns = columns;
  type.ownDimensions = makeDimensionList(dims);
  uint32_t count = 1;
  for (uint32_t d : dims)
    count *= d;
  type.arrayElementCount = count;
  return type;
}

/// Adds the uniform \p name of \p stage (in \p block, -1 for the default
/// block) to \p store, expecting success; answers its location.
inline int32_t addStoreUniform(ProgramUniformsImpl &store, uint32_t stage, int32_t block, const char *name,
                               const std::string *query, const __GLSLvariableType &type, uint32_t glType) {
  int32_t location = -1;
  EXPECT_EQ(store.addUniform(stage, block, false, location, name, query, UniformLinkVariable{&type, glType, 1, 0},
                             0, 0),
            0)
      << name;
  return location;
}

} // namespace qa
