//===- hw/DrawSurfaceInputs.h - What the draw's surface phases read -------===//
//
// The binding-table, sampler and depth-stencil phases of a draw read the
// resource layout of each bound stage and the surfaces of the draw
// framebuffer. The shader side and the framebuffer side publish them here,
// in hardware terms, so that this half never reads their records: a stage
// without a published layout uses no texture, buffer, image or sampler, and
// a framebuffer slot without a surface is not drawn to.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct RenderSurfaceFields;

constexpr uint32_t kBindingTableBufferSlots = 16;
constexpr uint32_t kBindingTableTextureSlots = 32;
/// Image and storage slots a stage's declaration reaches; the binders may
/// fill more.
constexpr uint32_t kBindingTableDeclaredImageSlots = 24;
constexpr uint32_t kImageSlotUnused = 0xFF;
constexpr uint32_t kRenderTargetEntries = 8;
/// Framebuffer attachment slots: colour 0-7, then depth, stencil and the
/// window system's buffers up to slot 15.
constexpr uint32_t kAttachmentSlotCount = 16;
/// The window system's multisample colour buffer.
constexpr uint32_t kAttachmentSlotDefaultMultisample = 14;

/// One stage's input declaration and current variant as the surface phases
/// read them.
struct StageSurfaceLayout {
  /// Bit 1: the stage reads colour attachment 0 through its image slots.
  uint8_t flags0;
  /// Bit 1 (fragment): the stage wants the multisample surface entry.
  uint8_t flags1;
  uint32_t textureSlotMask;
  uint8_t textureSlotCount;
  uint8_t bufferSlots[kBindingTableBufferSlots];
  uint8_t bufferSlotCount;
  /// kImageSlotUnused: the stage does not use the slot.
  uint8_t imageSlotMap[kBindingTableDeclaredImageSlots];
  uint8_t imageSlotCount;
  /// The declared image slots the map was made from, a bit per slot.
  uint32_t imageSlotMask;
  /// The in-place table size of the vertex, hull, domain and geometry
  /// stages.
  uint8_t bindingTableEntryCount;
  /// Samplers 0 to count - 1 are used; a byte, so it may exceed the 32
  /// sampler slots.
  uint8_t samplerCount;
  /// Of the current variant: the binding-table slots of planes 1 and 2 of a
  /// multi-planar texture in each texture slot (entry index 16 + value),
  /// the fragment in-place table size, and the spaced-sampler flag.
  uint32_t planeSlots[kBindingTableTextureSlots][2];
  uint32_t fragmentBindingTableEntryCount;
  uint8_t spacedSamplers;
};

/// What the draw's surface phases read of the context and its draw
/// framebuffer.
struct DrawSurfaceInputs {
  /// Per stage in the order vertex, hull, domain, geometry, fragment; null:
  /// the stage uses nothing.
  const StageSurfaceLayout* layouts[5];
  /// Where the shader side keeps the layouts it publishes.
  StageSurfaceLayout publishedLayouts[5];
  /// The draw framebuffer's surfaces by attachment slot; null: none.
  RenderSurfaceFields* attachments[kAttachmentSlotCount];
  /// The depth and stencil attachments (the same surface for a combined
  /// depth-stencil buffer); null: none.
  RenderSurfaceFields* depth;
  RenderSurfaceFields* stencil;
  /// The context's draw-buffer count.
  uint32_t drawBufferCount;
  /// GL_FRAMEBUFFER_SRGB is enabled.
  uint8_t srgbWrite;
  /// Enters a surface that is being rendered into in its texture
  /// storage's rendered-surfaces list (once, until the resolves that
  /// consume the list clear it): storage-backed depth and stencil surfaces,
  /// and the window system's multisample colour buffer. Null: no list is
  /// kept.
  void (*markStorageRendered)(void* owner, RenderSurfaceFields* surface);
  void* renderedListOwner;
};

} // namespace qa
