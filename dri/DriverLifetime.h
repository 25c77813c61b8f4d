// Load and unload of the driver library.
#pragma once

#include "dri/DriverState.h"

namespace qa::dri {

/// Load: the driver globals, the dummy context, the disk-cache mutex.
void initDriverState(DriverState& state);

/// Unload: detaches and destroys the remaining screens and contexts (and
/// the images still out), then destroys the disk cache, the dummy context
/// and the driver globals.
void releaseDriverState(DriverState& state);

}  // namespace qa::dri
