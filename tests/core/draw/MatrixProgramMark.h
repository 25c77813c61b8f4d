// What the compiler's analysis would record of a vertex stage that only
// transforms one attribute by one matrix uniform.
#pragma once

#include <cstdint>

namespace qa {
struct GlContext;
namespace test {

/// Marks the current program of \p ctx so; false without a linked current
/// program or with a negative attribute or location.
bool markMatrixProgram(GlContext* ctx, int32_t positionAttribute, int32_t matrixLocation);

} // namespace test
} // namespace qa
