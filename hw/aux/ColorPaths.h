//===- hw/aux/ColorPaths.h - The colour path families ---------------------===//
//
// The handlers and subscriptions of the colour paths: path 0 (no aux: lazy
// clears and the copy surface only), paths 1 and 2 (a fast-clear aux used
// only while a subresource is fast-cleared), path 3 (lossless compression,
// kept from the first render until an access needs plain pixels) and
// path 4 (multisampled, its compression surface always in use, the copy
// surface shared by all subresources and taken over from its holder).
//
// Paths 0-3 have a second pair of tables for a primary resource whose kind
// word is not 0: read-and-write accesses then copy the subresource into
// the copy surface. All tables are constant data.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/aux/SurfResStateMachine.h"

#include <cstdint>

namespace qa {

/// The tables of colour path \p path (0-4): for paths 0-3 the second ones
/// when \p primaryKind is not 0. Null for any other path.
const SurfResPathTables* colorPathTables(int32_t path, uint32_t primaryKind);

} // namespace qa
