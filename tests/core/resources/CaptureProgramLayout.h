// A program's linked transform-feedback layout, written by a test instead
// of a link: the tests of capture on a context over the simulated kernel
// give a program the layout they need. Kept apart from the hardware
// headers those tests include.
#pragma once

#include <cstdint>
#include <vector>

namespace qa {

struct ProgramObject;

namespace test {

/// One buffer of a layout: declaration entries (0: no declaration list),
/// stream and stride in bytes.
struct LayoutBuffer {
  uint32_t entries;
  uint32_t stream;
  uint32_t stride;
};

/// Replaces \p program's metadata with a separable one whose vertex stage
/// reads attribute 0, with a geometry stage emitting \p geometryOutput (-1:
/// none) and the layout of \p buffers.
void giveCaptureLayout(ProgramObject* program, const std::vector<LayoutBuffer>& buffers, int32_t geometryOutput);

} // namespace test
} // namespace qa
