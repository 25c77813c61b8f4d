// The operand classes of a pixel transfer in the form the path choice
// needs: where each kind of storage lives, and the blit description of
// the classes a GPU path reads or writes. Mapping and unmapping belong to
// the path drivers that use them.
#pragma once

#include "core/pixel/PixelOp.h"

namespace qa {

struct TextureImage;

/// The linear twin of hardware format \p format: the same bytes without
/// an sRGB encoding; \p format itself when no stored format is it.
uint32_t linearTwinOfSurfaceFormat(uint32_t format);

/// Client memory: the caller's pointer.
class PixelClientMemoryOperand final : public PixelOpOperand {
public:
  bool isSystemMemory() const override { return true; }
};

/// The buffer bound to the pixel pack or unpack binding.
class PixelBufferObjectOperand final : public PixelOpOperand {
public:
  bool isSystemMemory() const override { return false; }

  /// The operation's client image inside the operation's pixel buffer as
  /// a linear two-dimensional surface: the layout's read view as the
  /// source, its write view as the destination (single components where
  /// the view handles three a texel), the rows, size and start the pack
  /// or unpack record gives the operation's rectangle. False when the
  /// buffer's data does not live in a GPU block or the view has no
  /// surface format.
  bool describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state, BlitResources& resources) override;
};

/// A framebuffer attachment's surface: the operation's surface, which a
/// blit reads.
class PixelSurfaceOperand final : public PixelOpOperand {
public:
  bool isSystemMemory() const override { return false; }
  bool isFramebufferSurface() const override { return true; }

  /// The main image of the operation's surface as a sampled,
  /// single-sampled source in a linear format (a read moves the stored
  /// values); false as a destination, for a multisampled surface and for
  /// one without GPU storage.
  bool describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state, BlitResources& resources) override;
};

/// A texture level: in system memory while it lives in a copy of its own
/// (`pixel::levelInSystemCopy`), else in the texture's GPU surface, which
/// a blit reads or writes one layer at a time (the operation's z plus its
/// image index).
class PixelTextureOperand final : public PixelOpOperand {
public:
  /// \p image, when given, is the level, whose row pitch the operand
  /// answers.
  explicit PixelTextureOperand(bool inSystemMemory, const TextureImage* image = nullptr)
      : inSystemMemory_(inSystemMemory), image_(image) {}
  bool isSystemMemory() const override { return inSystemMemory_; }
  bool isSystemMemoryTexture() const override { return inSystemMemory_; }
  /// The bytes between the rows of the level where it lives (its system
  /// copy or its CPU mapping); 0 without a level.
  int32_t getRowPitch() const override;

  /// The layer's render surface of the operation's texture level as a
  /// one-level view in a linear format (a transfer moves an sRGB level's
  /// stored values; read, the level's own format, whose missing
  /// components read as their defaults); a tracked colour image is first
  /// settled so the blit sees (or does not later lose to) a recorded
  /// clear. False for a level in system memory or one without a render
  /// surface.
  bool describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state, BlitResources& resources) override;
  /// A written layer is noted as overwritten in the colour tracking.
  void prepareForGpuAccess(PixelOp& op, bool asDestination) override;

private:
  bool inSystemMemory_;
  const TextureImage* image_;
};

} // namespace qa
