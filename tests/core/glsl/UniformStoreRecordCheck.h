// Shared by the uniform-store tests: a store written, read back into a
// fresh store, and compared table by table and map by map.
#pragma once

#include "core/glsl/UniformStore.h"

namespace qa {

/// Writes \p store, measures it, reads it back and expects every table,
/// map and record of the copy to equal the original's.
void expectStoreRoundTrips(const ProgramUniformsImpl &store);

} // namespace qa
