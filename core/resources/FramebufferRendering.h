// What a framebuffer means for the draw about to use it: the masks, size
// and sample count derived from its attachments, the state of the context
// and of the hardware context that follows from them, and the preparation
// of the attachments a draw renders into.
//
// validateFramebufferForRendering runs after the framebuffer was found
// complete; it returns the GL error for its caller to record and keeps
// whatever it derived before an error.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct Framebuffer;
struct GlContext;
struct GpuContextState;
struct PixelFormatDescriptor;
struct RenderSurface;

/// The colour surfaces without storage a draw renders into, and whether
/// one of them renders with a compression state that may hang the GPU
/// (platforms with that workaround, while
/// "OGL_enableWaRccHangDisableMCSUnrefined" is set); filled while the
/// attachments are prepared and consumed by the next draw-time state
/// validation.
struct DrawAttachmentHazardList {
  static constexpr uint32_t kCapacity = 8;
  uint8_t hazard;
  RenderSurface* surfaces[kCapacity];
  /// The slot each listed surface is drawn through.
  uint32_t slots[kCapacity];
  uint32_t count;

  /// Lists the surface with its slot (while room is left). Until hazard is
  /// set, a losslessly compressed tracked surface has its render-target
  /// state built (or reused from its cache) under the gate above, and
  /// hazard is set when that state is a hazard.
  void add(GlContext* ctx, RenderSurface* surface, uint32_t slot);
  /// With hazard set and a listed surface whose blend entry (its slot's
  /// number) writes colour: every listed tracked surface is brought to the
  /// context's access mode and told it is read and written (when its
  /// machine wants that), then the list empties and hazard clears.
  /// Otherwise the list is kept.
  void resolve(GlContext* ctx);
  void clear() {
    hazard = 0;
    count = 0;
  }
};

/// Point and line rasterisation modes (RasterState::pointRasterMode and
/// lineRasterMode, which the draw-time validation derives too).
enum RasterAntialiasMode : uint32_t { kRasterAliased = 0, kRasterMultisample = 1, kRasterSmooth = 2 };

/// The context's facts the draw-time framebuffer validation derives.
struct FramebufferDrawFacts {
  /// The context's multisample state: the draw framebuffer's visual.
  uint8_t multisample;
  uint32_t samples;
  uint8_t alphaToCoverage;
  uint8_t alphaToOne;
  /// (1 << stencil bits) - 1 of the draw framebuffer; 0 without stencil.
  uint32_t maxStencilValue;
  /// The fragment colour is clamped to [0, 1].
  uint8_t clampFragmentColor;
  /// The bound fragment program asked whether the framebuffer has no
  /// multisample attachment: the answer.
  uint8_t noMultisampleAttachment;
  uint8_t yFlipped;
  /// The draw framebuffer's height - 1.
  float flipHeight;
  /// Names of textures whose surfaces another agent tracks, as the last
  /// preparation found them.
  uint32_t externalTextureCount;
  uint32_t externalTextures[8];
  DrawAttachmentHazardList hazards;
};

/// Whether colour writes to render target \p index are enabled for a
/// channel that \p format has (any channel when null).
bool isRenderTargetWriteEnabled(const GlContext* ctx, const PixelFormatDescriptor* format, uint32_t index);

/// The context's record (zero at creation).
FramebufferDrawFacts& framebufferDrawFacts(GlContext* ctx);

/// The draw-buffer table: for each draw buffer the slot it writes, -1 for
/// none; returns the number of draw buffers. A framebuffer object answers
/// from its own draw buffers, the window-system framebuffer from the
/// context's.
uint32_t drawBufferSlotTable(const GlContext* ctx, const Framebuffer* framebuffer, int32_t (&slots)[8]);

/// The hardware render-target table: the slot each render target shows,
/// -1 for none; returns the active render-target count.
uint32_t renderTargetSlotTable(GlContext* ctx, const Framebuffer* framebuffer, int32_t (&slots)[8]);

/// The draw-time validation of a complete framebuffer for target
/// (GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER or GL_FRAMEBUFFER) over the
/// slots of slotMask: 0, GL_INVALID_OPERATION, GL_OUT_OF_MEMORY or
/// GL_INVALID_FRAMEBUFFER_OPERATION.
GLenum validateFramebufferForRendering(GlContext* ctx, Framebuffer* framebuffer, GLenum target,
                                       uint32_t slotMask, bool notify);

/// The state that follows from the framebuffer(s) of target.
void updateFramebufferDerivedState(GlContext* ctx, GLenum target);

/// The hardware state that depends on the draw framebuffer's attachments,
/// the Y-flip, and the preparation of each render target's surface. With
/// \p notify, each render target without storage that a tracking follows
/// is brought to the context's access mode and told of the binding (after
/// its sampling notices when the current program's fragment metadata flags
/// anything) and is listed for hazards; the depth and stencil surfaces
/// without storage get the mode and the binding notice. Either way the
/// textures of losslessly compressed render targets another agent tracks
/// are named in externalTextures.
void prepareDrawAttachments(GlContext* ctx, Framebuffer* framebuffer, bool notify);
/// Hands the draw framebuffer's surfaces to the hardware context's surface
/// phases: each occupied slot's field record (prepared records rebuilt
/// where the buffer or format changed), the depth and stencil slots, the
/// render-target count, the GL_FRAMEBUFFER_SRGB switch and the hook that
/// marks the surfaces a draw renders into (markSurfaceRendered). A change makes
/// the next validation send the fragment binding table and the depth and
/// stencil commands again.
void publishDrawSurfaces(GlContext* ctx, GpuContextState& gpu);

/// The same for draw targets; nothing for GL_READ_FRAMEBUFFER.
void prepareDrawAttachmentsForTarget(GlContext* ctx, Framebuffer* framebuffer, GLenum target,
                                     bool notify);

} // namespace qa
