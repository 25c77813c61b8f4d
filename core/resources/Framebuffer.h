// Framebuffer objects and the window-system framebuffers of drawables: the
// record with its attachment state, the mapping from GL attachment names
// to slots, attaching and detaching surfaces, completeness and the checks
// that draws and clears run, names, binding and release.
//
// A slot holds a RenderSurface; storing one takes a reference on its owner
// and emptying the slot drops it. A framebuffer object named n > 0 lives in
// the context's framebuffer table from its first bind; name 0 marks a
// window-system framebuffer (or the object 0 that stands in for a missing
// one).
#pragma once

#include "core/context/ObjectNameTable.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;
struct Framebuffer;
struct TextureObject;
class ObjectFactoryOps;

/// A framebuffer's attachment slots: 0-7 colour (the window-system buffer
/// names share them), 11 depth, 12 stencil, 13 the window-system
/// accumulation buffer and 14 its multisample colour buffer.
constexpr uint32_t kFramebufferSlotCount = 15;
constexpr int32_t kDepthSlot = 11;
constexpr int32_t kStencilSlot = 12;
constexpr int32_t kAccumulationSlot = 13;
constexpr uint32_t kAllSlotsMask = 0x7fff;
constexpr uint32_t kDepthStencilSlotsMask = 0x1800;

/// The slot of a GL attachment or buffer name; -1 for none.
int32_t attachmentSlot(GLenum attachment);

/// Bits of the context flag word the framebuffer code sets and clears.
constexpr uint64_t kDrawableDirty = 1ull << 29;
constexpr uint64_t kDrawFramebufferDirty = 1ull << 31;
constexpr uint64_t kReadFramebufferDirty = 1ull << 32;
constexpr uint64_t kDepthStencilPrepareDirty = 1ull << 36;
constexpr uint64_t kDrawFramebufferUnchecked = 1ull << 61;
/// The YUV render-target code of colour attachment 0 may have changed.
constexpr uint64_t kYuvRenderTargetDirty = (1ull << 46) | (1ull << 56);

/// visualKind of a framebuffer at creation, and of one with no visual.
constexpr uint32_t kVisualKindDefault = 5;
constexpr uint32_t kVisualKindNone = 6;

/// A framebuffer's shared status: whether it may be drawn to, and a value
/// a framebuffer created at bind copies from the window-system one.
struct FramebufferStatus {
  uint8_t renderable;
  uint64_t value;
};

struct FramebufferState {
  /// Made with the record by createFramebufferObject; null for records
  /// made without it.
  FramebufferStatus* status;
  /// Bit k set when slot k holds a surface.
  uint32_t attachmentMask;
  /// 1 = single-sampled.
  uint32_t samples;
  /// The last completeness check passed.
  uint8_t complete;
  uint32_t drawBufferCount;
  GLenum drawBuffers[8];
  GLenum drawBuffer;
  /// -1 for GL_NONE.
  int32_t readSlot;
  /// 0 for GL_NONE.
  GLenum readBuffer;
  int32_t defaultWidth;
  int32_t defaultHeight;
  int32_t defaultLayers;
  int32_t defaultSamples;
  uint8_t defaultFixedSampleLocations;
  RenderSurface* slots[kFramebufferSlotCount];
  int32_t width;
  int32_t height;
  uint32_t visualKind;
};

/// The object a window-system framebuffer belongs to, told when the
/// framebuffer's last reference is gone; it then decides what becomes of it.
struct FramebufferOwner {
  void (*framebufferReleased)(FramebufferOwner* owner, GlContext* ctx, Framebuffer* framebuffer);
};

struct Framebuffer : NamedObjectHeader {
  FramebufferState state;
  /// Set by the first bind.
  uint8_t boundOnce;
  /// The unique id of the context that first bound it through
  /// glBindFramebuffer; 0 = none.
  uint32_t ownerContextId;
  /// Window-system framebuffers: the drawable side that ends it; null for
  /// framebuffer objects.
  FramebufferOwner* owner;

  /// Stores a surface in an empty slot and takes a reference on its owner.
  void attachSurface(RenderSurface* surface, uint32_t slot);
  /// Empties a slot, dropping the owner's reference (ctx may be null).
  /// With keep, a texture surface leaving the slot is handed back for the
  /// caller to reuse or destroy instead of being destroyed; otherwise, and
  /// for other surfaces, the result is null.
  RenderSurface* detachSlot(GlContext* ctx, uint32_t slot, bool keep = false);
  /// Window-system framebuffers: stores a surface whose slot reference the
  /// drawable already holds, and empties a slot leaving the reference to
  /// the drawable.
  void placeHeldSurface(RenderSurface* surface, uint32_t slot);
  void removeHeldSurface(uint32_t slot);
  /// Empties every occupied slot.
  void detachAllSlots(GlContext* ctx);
  /// Whether a slot holds this surface.
  bool hasAttachment(const RenderSurface* surface) const;
  /// Empties the slots that hold a renderbuffer surface of one of the
  /// names; true when one was emptied.
  bool detachRenderbufferNames(GlContext* ctx, int32_t count, const uint32_t* names);
  /// Empties the slots that hold an image of the texture; true when one
  /// was emptied.
  bool detachTextureName(GlContext* ctx, uint32_t textureName);
};

/// For glDeleteTextures: empties the slots of the bound draw and read
/// framebuffer objects that hold an image of the texture and marks them
/// changed. Unbound framebuffers keep their attachments.
void detachTextureFromBoundFramebuffers(GlContext* ctx, uint32_t textureName);

/// Stamps the device buffers of the draw framebuffer's attachments in the
/// slots of the mask with the context's last-draw serials (colour slots of
/// active draw buffers the last draw, slot 11 the last depth-writing and
/// slot 12 the last stencil-writing draw), so that reusing their memory
/// waits for those draws. Nothing without a command buffer.
void markDrawAttachmentsInUse(GlContext* ctx, uint32_t slotMask);

/// For the texture image and storage paths, before they change a
/// texture's images: a colour attachment of the draw framebuffer object
/// that shows the texture makes the framebuffer be checked again.
void flagTextureUsedAsDrawAttachment(GlContext* ctx, uint32_t textureName);

/// Makes buffer the one draw buffer and the read buffer.
void setSingleDrawAndReadBuffer(FramebufferState& state, GLenum buffer);

/// The framebuffer factory's create operation: the record with its status
/// record, visual kind 5 and the draw and read buffers of a context with a
/// draw drawable (one draw buffer GL_COLOR_ATTACHMENT0, read slot 0), else
/// none. Null after recording GL_OUT_OF_MEMORY on ctx (when given).
Framebuffer* createFramebufferObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);
/// Frees the status record, the label and the record.
void destroyFramebufferObject(GlContext* ctx, Framebuffer* framebuffer);
/// Drops one reference; at zero an object's slots are emptied (no context)
/// and the factory's destroy runs.
void releaseFramebuffer(Framebuffer* framebuffer);

/// The context's unique id (never 0).
uint32_t contextUniqueId(const GlContext* ctx);

/// Binds name to target (GL_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER or
/// GL_READ_FRAMEBUFFER); coreApi says glBindFramebuffer (not the EXT form)
/// made the call. The caller holds the framebuffer table's lock.
void bindFramebuffer(GlContext* ctx, GLenum target, uint32_t name, bool coreApi);

/// The renderbuffer attach core: a renderbuffer name (0 empties the slot)
/// into the slot of attachment, or into slots 11 and 12 for
/// GL_DEPTH_STENCIL_ATTACHMENT; the caller checked both. target
/// (GL_DRAW_FRAMEBUFFER or GL_READ_FRAMEBUFFER) says which binding
/// framebuffer is: replacing attachments of the complete draw framebuffer
/// first marks them in use.
void attachRenderbufferImage(Framebuffer* framebuffer, GlContext* ctx, GLenum target,
                             uint32_t name, GLenum attachment);

/// The texture attach core: the image (level, face from textureTarget,
/// layer) of texture into the slot of attachment, or into slots 11 and 12
/// for GL_DEPTH_STENCIL_ATTACHMENT; texture name 0 empties them. Records
/// GL_INVALID_VALUE or GL_INVALID_ENUM for images that cannot be attached.
/// target as for attachRenderbufferImage.
void attachTextureImage(Framebuffer* framebuffer, GlContext* ctx, GLenum target,
                        GLenum textureTarget, uint32_t textureName, TextureObject* texture,
                        GLenum attachment, int32_t level, int32_t layer, bool layered);

/// The completeness rules from the window-system test on.
GLenum computeFramebufferStatus(GlContext* ctx, Framebuffer* framebuffer, GLenum target);

/// The check draws, reads, copies and blits run before they use a
/// framebuffer: GL_FRAMEBUFFER_COMPLETE when no check was due, 0 after a
/// check that passed, else the GL error it recorded.
GLenum checkFramebufferComplete(GlContext* ctx, GLenum target, bool prepareDepthStencil,
                                bool clearDrawDirty);

/// The check of the clear-buffer entry points on the slots of a mask: 0,
/// or the failing status or error after recording
/// GL_INVALID_FRAMEBUFFER_OPERATION.
GLenum validateDrawFramebufferForClear(GlContext* ctx, uint32_t slotMask);

/// Sets the dirty bits that say the draw framebuffer changed (and the read
/// one, when they are the same).
void markDrawFramebufferChanged(GlContext* ctx);

} // namespace qa
