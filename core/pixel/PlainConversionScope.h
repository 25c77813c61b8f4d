// The converter runs that move a texture's own texels between its levels
// and a scratch image (the mipmap chains) read and write tight rows
// without byte swaps or pixel transfer, whatever the application set.
#pragma once

#include "core/context/GlContext.h"

namespace qa {

/// Installs a tight unpack record without transfer for its lifetime and
/// puts back the application's on the way out.
class PlainConversionScope {
public:
  explicit PlainConversionScope(GlContext* ctx)
      : ctx_(ctx), installed_(ctx->pixelTransfer.activePixelStore), flags_(ctx->pixelTransfer.transferFlags),
        tight_(ctx->pixelTransfer.unpack) {
    tight_.swapBytes = 0;
    tight_.lsbFirst = 0;
    tight_.invertRows = 0;
    tight_.rowLength = tight_.imageHeight = tight_.skipRows = tight_.skipPixels = tight_.skipImages = 0;
    tight_.alignment = 1;
    ctx->pixelTransfer.activePixelStore = &tight_;
    ctx->pixelTransfer.transferFlags = 0;
  }
  ~PlainConversionScope() {
    ctx_->pixelTransfer.activePixelStore = installed_;
    ctx_->pixelTransfer.transferFlags = flags_;
  }
  PlainConversionScope(const PlainConversionScope&) = delete;
  PlainConversionScope& operator=(const PlainConversionScope&) = delete;

private:
  GlContext* ctx_;
  const PixelStoreState* installed_;
  uint32_t flags_;
  PixelStoreState tight_;
};

} // namespace qa
