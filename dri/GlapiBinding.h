// The platform GL dispatch layer as the driver reaches it: three functions
// found in the running program when the first screen is created, kept in
// the dispatch layer's one record (glapiPlatform), with harmless fallbacks
// while they are not (or cannot be) found.
#pragma once

namespace qa::dri {

/// Looks the three functions up in the running program, once per process,
/// and makes them the dispatch layer's record. A missing one gets its
/// fallback. True only when all three were found.
bool bindGlapi();

/// Hands the platform layer a null table.
void releaseGlapiDispatch();

}  // namespace qa::dri
