// The platform GL dispatch layer as the driver reaches it: three functions
// found in the running program at screen creation, with harmless fallbacks
// while they are not (or cannot be) found.
#pragma once

namespace qa::dri {

/// The bound functions; they hold the fallbacks until bindGlapi found the
/// real ones.
struct GlapiFunctions {
  void (*setDispatch)(void* table);
  unsigned int (*getDispatchTableSize)();
  int (*addDispatch)(const char* const* names, const char* signature);
};

/// The process's bound functions.
const GlapiFunctions& glapi();

/// Looks the three functions up in the running program. A missing one gets
/// its fallback (set: nothing; table size: 0; add: -1). True only when all
/// three were found.
bool bindGlapi();

/// Hands the platform layer a null table.
void releaseGlapiDispatch();

}  // namespace qa::dri
