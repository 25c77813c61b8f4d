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
#include "core/resources/FramebufferAccess.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelFormatDescriptor;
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

/// GL_COLOR_ATTACHMENT0-7, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT or
/// GL_DEPTH_STENCIL_ATTACHMENT.
bool isColorDepthStencilAttachmentEnum(GLenum value);

/// The position of sample index within a pixel of the standard pattern of
/// 2, 4, 8 or 16 samples; for any other count (or an index past the count)
/// x and y are left as they are.
void getSamplePosition(uint32_t index, uint32_t sampleCount, float* x, float* y);

/// Bits of the context flag word the framebuffer code sets and clears.
constexpr uint64_t kDrawableDirty = 1ull << 29;
constexpr uint64_t kDrawFramebufferDirty = 1ull << 31;
constexpr uint64_t kReadFramebufferDirty = 1ull << 32;
constexpr uint64_t kDepthStencilPrepareDirty = 1ull << 36;
/// A depth or stencil attachment was written by the CPU pixel path and
/// awaits its storage's synchronisation at the next framebuffer check.
constexpr uint64_t kDepthStencilCpuWritten = 1ull << 37;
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

/// The window-system framebuffer's description: its channel layout,
/// depth, stencil and samples, with what the draw-time validation derives
/// for framebuffer objects.
struct FramebufferVisual {
  uint8_t leading[3];
  uint8_t srgbCapable;
  uint8_t flags[2];
  uint8_t hasDepth;
  uint8_t hasStencil;
  uint8_t multisample;
  uint32_t redBits, greenBits, blueBits, alphaBits;
  uint32_t redShift, greenShift, blueShift, alphaShift;
  uint32_t redMask, greenMask, blueMask, alphaMask;
  uint32_t widths[3];
  uint32_t reserved[4];
  uint32_t depthBits;
  uint32_t stencilBits;
  uint32_t samples;
  uint32_t reservedWord;
  /// Framebuffer objects: attachmentMask as the last derived-state update
  /// saw it.
  uint32_t attachedSlotsCopy;
  const PixelFormatDescriptor* colorFormat;
  const PixelFormatDescriptor* depthFormat;
  const PixelFormatDescriptor* stencilFormat;

  /// The values of a new framebuffer: 8 bits a channel in RGBA order, one
  /// sample, no depth or stencil, placeholder formats.
  void init();
};

struct FramebufferState {
  /// Made with the record by createFramebufferObject; null for records
  /// made without it. Its renderable byte says that every slot the next
  /// draw writes has an allocation.
  FramebufferStatus* status;
  /// Bit k set when slot k holds a surface.
  uint32_t attachmentMask;
  /// The slots the next draw writes, and the occupied slots whose surface
  /// has a device allocation.
  uint32_t drawnMask;
  uint32_t allocatedMask;
  FramebufferVisual visual;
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
  /// Colour slots whose format has no alpha channel.
  uint32_t noAlphaColorMask;
  /// OR of the component-type bits of colour slots 0-7 (kComponentType*).
  uint32_t componentTypeBits;
  /// Slots with a floating-point component type.
  uint32_t floatMask;
  uint8_t hasMultisampleAttachment;
  RenderSurface* slots[kFramebufferSlotCount];
  int32_t width;
  int32_t height;
  /// Cleared whenever the size changes.
  uint32_t sizeChangeWord;
  /// Counts size changes modulo 18.
  uint32_t sizeChangeCount;
  uint32_t visualKind;
  /// Window-system framebuffers: the revision of the drawable's buffers,
  /// moved by every invalidation, resize and degraded update. A context
  /// that last saw another revision refreshes the drawable before it draws
  /// or clears.
  uint32_t drawableStamp;
  /// The last CPU read went through a storage's separate allocation.
  uint8_t readFromCopy;
  /// CPU access to the attachments (FramebufferAccess.h).
  FramebufferAccess access;

  /// The readiness: every bit of drawnMask is in allocatedMask. Stored in
  /// the status record (when there is one) and returned.
  bool updateReadiness();
};

/// componentTypeBits: one bit per component type of a colour attachment.
constexpr uint32_t kComponentTypeUnorm = 1u << 0;
constexpr uint32_t kComponentTypeSnorm = 1u << 1;
constexpr uint32_t kComponentTypeInt = 1u << 3;
constexpr uint32_t kComponentTypeUnsignedInt = 1u << 4;
constexpr uint32_t kComponentTypeFloat = 1u << 5;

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
  /// More than one draw buffer is active: per-draw-buffer clear and blend
  /// state apply.
  uint8_t multipleDrawBuffers;

  bool hasMultipleDrawBuffers() const { return multipleDrawBuffers != 0; }
  void setMultipleDrawBuffers(bool value) { multipleDrawBuffers = value ? 1 : 0; }
  /// Rendering is upside down relative to GL window coordinates: (the
  /// context's clip origin is GL_UPPER_LEFT) XOR (this is the window
  /// system's framebuffer).
  bool isYFlipped(const GlContext* ctx) const;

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

/// The framebuffer object of a name for a call that names it, with one
/// reference for the caller (releaseNamedFramebuffer): found in the table,
/// or made on first use for a name glGenFramebuffers handed out; a name
/// never generated is GL_INVALID_VALUE in every profile. The caller holds
/// the framebuffer table's lock.
Framebuffer* lookupFramebufferForDsa(GlContext* ctx, uint32_t name);
/// Drops the reference lookupFramebufferForDsa took, under the table's
/// lock: a sharing context may have deleted the name meanwhile.
void releaseNamedFramebuffer(GlContext* ctx, Framebuffer* framebuffer);
/// After a named call attached to \p framebuffer: bits 31 and 61 when it
/// is the bound draw framebuffer, bit 32 when it is the bound read one,
/// nothing when it is bound to neither.
void markNamedFramebufferAttach(GlContext* ctx, const Framebuffer* framebuffer);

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
/// target as for attachRenderbufferImage. Runs under the shared names.
void attachTextureImage(Framebuffer* framebuffer, GlContext* ctx, GLenum target,
                        GLenum textureTarget, uint32_t textureName, TextureObject* texture,
                        GLenum attachment, int32_t level, int32_t layer, bool layered);

/// The draw- and read-buffer rules: every draw buffer names an occupied
/// slot, and (unless target is GL_DRAW_FRAMEBUFFER) the read buffer does.
/// GL_FRAMEBUFFER_COMPLETE at once for the window-system framebuffer, a
/// framebuffer with an owner context and desktop OpenGL 4.1 or later.
GLenum checkDrawReadBuffers(const GlContext* ctx, const Framebuffer* framebuffer, GLenum target);

/// The completeness rules from the window-system test on, under the shared
/// names.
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

/// Whether a draw or clear must bring the window's buffers up to date
/// first: the draw framebuffer is the window-system one and its drawable
/// stamp is not the one the context last validated (an invalidation or
/// resize from the loader moves the stamp without telling the contexts),
/// or a refresh was asked for (flag-word bit 29).
bool drawableRefreshDue(const GlContext* ctx);

} // namespace qa
