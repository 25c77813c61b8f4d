// What the format code reads of the context's kernel device.
#pragma once

#include "core/context/GlContext.h"
#include "device/KernelDevice.h"

namespace qa::detail {

/// The product family of the context's GPU; PRODUCT_UNKNOWN without a
/// device (the dummy context).
inline int32_t contextProductFamily(const GlContext& ctx) {
  return ctx.kernelDevice ? ctx.kernelDevice->platform.eProductFamily : PRODUCT_UNKNOWN;
}

} // namespace qa::detail
