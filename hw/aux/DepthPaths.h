//===- hw/aux/DepthPaths.h - The depth path families ----------------------===//
//
// The handlers and subscriptions of the depth paths, whose aux surface is
// the HiZ surface: path 5 (single-sampled) and path 6 (multisampled, which
// also copies a subresource into the copy surface before reads,
// read-and-write accesses and presentation, and copies the copy surface
// back after an overwrite). A subresource's depth lives in the depth
// surface, in HiZ as a fast-clear value, or in HiZ as data the depth
// surface does not have yet. All tables are constant data.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/aux/SurfResStateMachine.h"

#include <cstdint>

namespace qa {

constexpr int32_t kSurfResPathDepth = 5;
constexpr int32_t kSurfResPathMultisampleDepth = 6;

/// The tables of depth path \p path (5 or 6); null for any other path.
const SurfResPathTables* depthPathTables(int32_t path);

} // namespace qa
