// The operand classes of a pixel transfer: where each kind of storage
// lives, its CPU mapping, and the blit description of the classes a GPU
// path reads or writes.
#pragma once

#include "core/pixel/PixelOp.h"

namespace qa {

struct TextureImage;
struct TextureObject;

/// The linear twin of hardware format \p format: the same bytes without
/// an sRGB encoding; \p format itself when no stored format is it.
uint32_t linearTwinOfSurfaceFormat(uint32_t format);

/// Client memory: the caller's pointer, the operation's client offset.
class PixelClientMemoryOperand final : public PixelOpOperand {
public:
  bool isSystemMemory() const override { return true; }
  /// The client pointer itself; always true.
  bool map(PixelOp& op, void** out, uint32_t access) override;
  bool unmap(PixelOp&, bool) override { return true; }
};

/// The buffer bound to the pixel pack or unpack binding.
class PixelBufferObjectOperand final : public PixelOpOperand {
public:
  bool isSystemMemory() const override { return false; }
  /// The buffer's data store mapped read-only as the source, write-only
  /// as the destination, at the operation's client offset. A store that
  /// cannot be mapped records GL_OUT_OF_MEMORY and answers false.
  bool map(PixelOp& op, void** out, uint32_t access) override;
  /// Unmaps the store; true.
  bool unmap(PixelOp& op, bool wasSource) override;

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
  /// \p surface, when given, sets the tiling and multisample flags.
  explicit PixelSurfaceOperand(const RenderSurface* surface = nullptr);
  bool isSystemMemory() const override { return false; }
  bool isFramebufferSurface() const override { return true; }
  bool isMultisampled() const override { return multisampled_; }
  /// As the source: the surface is found among the read framebuffer's
  /// colour attachments (or its depth and stencil ones), the framebuffer
  /// made readable (its pending work submitted) and mapped through its
  /// acquire hook, which holds its lock until unmap; false when the hook
  /// refuses. As the destination nothing is mapped. Either way the data is
  /// the surface's mapped pointer.
  bool map(PixelOp& op, void** out, uint32_t access) override;
  /// As the source: the framebuffer's release hook, true. As the
  /// destination: nothing, false.
  bool unmap(PixelOp& op, bool wasSource) override;

  /// The main image of the operation's surface as a sampled,
  /// single-sampled source in a linear format (a read moves the stored
  /// values); false as a destination, for a multisampled surface and for
  /// one without GPU storage.
  bool describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state, BlitResources& resources) override;

private:
  bool multisampled_ = false;
};

/// A texture level: in system memory while it lives in a copy of its own
/// (`pixel::levelInSystemCopy`), else in the texture's GPU surface, which
/// a blit reads or writes one layer at a time (the operation's z plus its
/// image index).
class PixelTextureOperand final : public PixelOpOperand {
public:
  /// \p image is the level of \p texture the operation moves; where it
  /// lives now (its system copy or the texture's memory) and whether that
  /// memory is tiled are kept.
  PixelTextureOperand(const TextureObject* texture, const TextureImage& image);
  bool isSystemMemory() const override { return inSystemMemory_; }
  bool isSystemMemoryTexture() const override { return inSystemMemory_; }
  /// The bytes between the rows of the level where it lives (its system
  /// copy or its CPU mapping); 0 without a level.
  int32_t getRowPitch() const override;

  /// Maps the operation's level through the image's map count: a level
  /// already mapped only counts, so it stays mapped until the last unmap;
  /// the first map of a level in GPU memory locks it (retried once),
  /// telling a split storage's plane tracking of the access (a read with
  /// the read-and-write notice, a write with the read notice). The data is
  /// the level's mapped base. False when the lock fails twice.
  bool map(PixelOp& op, void** out, uint32_t access) override;
  /// One mapping less; the last unlocks the level, a write's telling the
  /// plane tracking of the overwrite. The unlock's answer; true while
  /// other mappings remain.
  bool unmap(PixelOp& op, bool wasSource) override;

  /// The layer's render surface of the operation's texture level as a
  /// one-level view in a linear format (a transfer moves an sRGB level's
  /// stored values; read, the level's own format, whose missing
  /// components read as their defaults); a tracked colour image is first
  /// settled so the blit sees (or does not later lose to) a recorded
  /// clear. False for a level in system memory or one without a render
  /// surface.
  bool describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state, BlitResources& resources) override;
  /// A written layer is noted as overwritten in the colour tracking; in
  /// a split storage without memory of its own, the plane's tracking
  /// hears of it as overwritten (depth or stencil formats) or rendered.
  /// False as the destination without a texture.
  bool prepareForGpuAccess(PixelOp& op, bool asDestination) override;

private:
  bool inSystemMemory_;
  const TextureImage* image_;
};

} // namespace qa
