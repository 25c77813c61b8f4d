// The operand classes of a pixel transfer in the form the path choice
// needs: where each kind of storage lives. Mapping, unmapping and the blit
// description of each class belong to the path drivers that use them and
// come with those drivers.
#pragma once

#include "core/pixel/PixelOp.h"

namespace qa {

/// Client memory: the caller's pointer.
class PixelClientMemoryOperand final : public PixelOpOperand {
public:
  bool isSystemMemory() const override { return true; }
};

/// The buffer bound to the pixel pack or unpack binding.
class PixelBufferObjectOperand final : public PixelOpOperand {
public:
  bool isSystemMemory() const override { return false; }
};

/// A framebuffer attachment's surface.
class PixelSurfaceOperand final : public PixelOpOperand {
public:
  bool isSystemMemory() const override { return false; }
};

/// A texture level: in system memory while it lives in a copy of its own
/// (`pixel::levelInSystemCopy`), else in the texture's GPU surface.
class PixelTextureLevelOperand final : public PixelOpOperand {
public:
  explicit PixelTextureLevelOperand(bool inSystemMemory) : inSystemMemory_(inSystemMemory) {}
  bool isSystemMemory() const override { return inSystemMemory_; }

private:
  bool inSystemMemory_;
};

} // namespace qa
