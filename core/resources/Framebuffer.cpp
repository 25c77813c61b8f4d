// Framebuffer records, their slots and their release.
#include "core/resources/Framebuffer.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"

#include <cstdlib>
#include <new>

namespace qa {
namespace {

// The auxiliary buffers of compatibility window-system framebuffers, which
// the core-profile header leaves out.
constexpr GLenum kGlAux0 = 0x0409;
constexpr GLenum kGlAux1 = 0x040A;
constexpr GLenum kGlAux2 = 0x040B;
constexpr GLenum kGlAux3 = 0x040C;

// Several names may share a slot, as GL_COLOR_ATTACHMENT1, GL_BACK_LEFT and GL_BACK share slot 1,
// so a slot cannot be turned back into one name.
struct SlotName {
  GLenum name;
  int32_t slot;
};

// Attachment names of framebuffer objects and buffer names of window-system
// framebuffers map onto the same slots.
constexpr SlotName kSlotNames[] = {
    {GL_COLOR_ATTACHMENT0, 0}, {GL_FRONT_LEFT, 0},         {GL_FRONT, 0},
    {GL_COLOR_ATTACHMENT1, 1}, {GL_BACK_LEFT, 1},          {GL_BACK, 1},
    {GL_COLOR_ATTACHMENT2, 2}, {GL_COLOR_ATTACHMENT3, 3},  {GL_FRONT_RIGHT, 3},
    {GL_COLOR_ATTACHMENT4, 4}, {GL_BACK_RIGHT, 4},         {GL_COLOR_ATTACHMENT5, 5},
    {GL_COLOR_ATTACHMENT6, 6}, {GL_COLOR_ATTACHMENT7, 7},  {kGlAux0, 7},
    {kGlAux1, 8},              {kGlAux2, 9},               {kGlAux3, 10},
    {GL_DEPTH_ATTACHMENT, 11}, {GL_DEPTH, 11},             {GL_STENCIL_ATTACHMENT, 12},
    {GL_STENCIL, 12},
};

/// A sample's place in sixteenths of a pixel.
struct SamplePoint {
  uint8_t x, y;
};

// The standard multisample patterns of 2, 4, 8 and 16 samples.
constexpr SamplePoint kPattern2[] = {{12, 12}, {4, 4}};
constexpr SamplePoint kPattern4[] = {{6, 2}, {14, 6}, {2, 10}, {10, 14}};
constexpr SamplePoint kPattern8[] = {{9, 5}, {7, 11}, {13, 9}, {5, 3}, {3, 13}, {1, 7}, {11, 15}, {15, 1}};
constexpr SamplePoint kPattern16[] = {{9, 9},  {7, 5},  {5, 10}, {12, 7}, {3, 6},  {10, 13}, {13, 11}, {11, 3},
                                      {6, 14}, {8, 1},  {4, 2},  {2, 12}, {0, 8},  {15, 4},  {14, 15}, {1, 0}};

const SamplePoint* samplePattern(uint32_t sampleCount) {
  switch (sampleCount) {
  case 2: return kPattern2;
  case 4: return kPattern4;
  case 8: return kPattern8;
  case 16: return kPattern16;
  default: return nullptr;
  }
}

} // namespace

int32_t attachmentSlot(GLenum attachment) {
  // GL_DEPTH_STENCIL_ATTACHMENT has no row because it stands for two slots; it yields -1 like
  // GL_NONE, so callers must handle it before they use the result as an index.
  for (const SlotName& row : kSlotNames)
    if (row.name == attachment) return row.slot;
  return -1;
}

bool isColorDepthStencilAttachmentEnum(GLenum value) {
  // The eight colour names are consecutive values, so a range test covers them;
  // GL_COLOR_ATTACHMENT8 and above are rejected.
  return (value >= GL_COLOR_ATTACHMENT0 && value <= GL_COLOR_ATTACHMENT7) ||
         value == GL_DEPTH_ATTACHMENT || value == GL_STENCIL_ATTACHMENT ||
         value == GL_DEPTH_STENCIL_ATTACHMENT;
}

void getSamplePosition(uint32_t index, uint32_t sampleCount, float* x, float* y) {
  const SamplePoint* pattern = samplePattern(sampleCount);
  // Neither output is written on this return, so callers must preset them. Index 1 of 4 samples
  // reads {14, 6} and yields (0.875, 0.375).
  if (!pattern || index >= sampleCount) return;
  *x = float(pattern[index].x) / 16.0f;
  *y = float(pattern[index].y) / 16.0f;
}

void FramebufferVisual::init() {
  *this = FramebufferVisual{};
  leading[0] = 1;
  flags[0] = 1;
  redBits = greenBits = blueBits = alphaBits = 8;
  redShift = 0;
  greenShift = 8;
  blueShift = 16;
  alphaShift = 24;
  // Each mask is 0xFF moved up by the matching shift, so the two groups must change together.
  redMask = 0xFFu;
  greenMask = 0xFF00u;
  blueMask = 0xFF0000u;
  alphaMask = 0xFF000000u;
  widths[0] = widths[1] = widths[2] = 32;
  samples = 1;
  colorFormat = depthFormat = stencilFormat = placeholderPixelFormat;
}

bool FramebufferState::updateReadiness() {
  // With drawnMask 0x801 and allocatedMask 0x001 the depth bit is left over and the result is
  // false. An empty drawnMask is ready.
  const bool ready = (drawnMask & ~allocatedMask) == 0;
  if (status) status->renderable = ready ? 1 : 0;
  return ready;
}

bool Framebuffer::isYFlipped(const GlContext* ctx) const {
  const bool upperLeft = ctx->matrixStacks.clipOrigin == GL_UPPER_LEFT;
  // With the default lower-left origin the window-system framebuffer is flipped and a framebuffer
  // object is not; GL_UPPER_LEFT swaps the two answers.
  return upperLeft != (name == 0);
}

// The offset keeps serial 0 from producing 0, the value ownerContextId uses for no owner.
uint32_t contextUniqueId(const GlContext* ctx) { return ctx->contextSerial + 1; }

void markDrawFramebufferChanged(GlContext* ctx) {
  ctx->flags |= kDrawFramebufferDirty | kDrawFramebufferUnchecked;
  if (ctx->readFramebuffer == ctx->drawFramebuffer) ctx->flags |= kReadFramebufferDirty;
}

bool drawableRefreshDue(const GlContext* ctx) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  // The flag alone is enough, whatever framebuffer is bound. Stamps are compared for inequality,
  // so any move of the stamp counts, not just an increase.
  return (ctx->flags & kContextFlagRevalidateDrawable) ||
         (framebuffer && framebuffer->name == 0 && framebuffer->state.drawableStamp != ctx->lastDrawableStamp);
}

// The slot must be empty: an earlier surface would be overwritten here without its counts and
// reference being given back. A texture surface takes its reference on the texture, any other on
// its owner.
void Framebuffer::attachSurface(RenderSurface* surface, uint32_t slot) {
  if (surface->storage) ++surface->storage->attachCount;
  if (surface->textureLink) {
    TextureObject* texture = surface->textureLink->texture;
    ++texture->framebufferAttachCount;
    if (surface->storage) texture->attachedWithStorage = 1;
    texture->addViewChainReference();
  } else if (surface->owner)
    retainObject(surface->owner);
  state.slots[slot] = surface;
  state.attachmentMask |= 1u << slot;
}

// Undoes attachSurface. The slot and its mask bit are cleared before anything is released, so the
// calls below no longer find the surface in this framebuffer.
RenderSurface* Framebuffer::detachSlot(GlContext* ctx, uint32_t slot, bool keep) {
  RenderSurface* surface = state.slots[slot];
  state.slots[slot] = nullptr;
  state.attachmentMask &= ~(1u << slot);
  if (!surface) return nullptr;
  // Both counts are lowered while the surface still leads to its storage and texture; the releases
  // further down may end either of them.
  if (surface->storage) --surface->storage->attachCount;
  if (surface->textureLink) --surface->textureLink->texture->framebufferAttachCount;
  // This case has to come before the general texture case, which would destroy a surface the image
  // still keeps. The keep argument has no effect here.
  if (surface->textureLink && surface->storage && surface->storage->isTextureImage()) {
    // The surface belongs to its texture image, which keeps it for the
    // next attachment; only a transient one goes with its slot.
    surface->storage->release(ctx);
    return nullptr;
  }
  if (TextureAttachment* link = surface->textureLink) {
    // A texture surface serves its slot alone: it goes with it unless the
    // caller reuses it.
    TextureObject* texture = link->texture;
    leaveTextureSurfaceLists(surface);
    prepareForDetach(surface, ctx);
    unlinkFromTexture(surface, ctx);
    if (!keep) destroyRenderSurface(surface);
    // Comes last because it may drop the final reference to the texture the steps above work on.
    // The pointer was saved earlier since the link is not to be read after unlinking.
    texture->releaseTextureReference(ctx);
    return keep ? surface : nullptr;
  }
  // The surface goes back to its renderbuffer's care, so nothing is handed out even with keep.
  if (surface->owner) releaseRenderbuffer(surface->owner, ctx);
  return nullptr;
}

// Unlike attachSurface, this changes no attach count and retains no owner. Its counterpart is
// removeHeldSurface; detachSlot would give back a reference that the drawable still counts as its
// own.
void Framebuffer::placeHeldSurface(RenderSurface* surface, uint32_t slot) {
  state.slots[slot] = surface;
  state.attachmentMask |= 1u << slot;
}

void Framebuffer::removeHeldSurface(uint32_t slot) {
  state.slots[slot] = nullptr;
  state.attachmentMask &= ~(1u << slot);
}

void Framebuffer::detachAllSlots(GlContext* ctx) {
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot)
    if (state.slots[slot]) detachSlot(ctx, slot);
}

bool Framebuffer::hasAttachment(const RenderSurface* surface) const {
  // The test for an occupied slot makes a null argument return false instead of matching an empty
  // slot.
  for (const RenderSurface* held : state.slots)
    if (held && held == surface) return true;
  return false;
}

bool Framebuffer::detachTextureName(GlContext* ctx, uint32_t textureName) {
  bool emptied = false;
  // The scan goes on after a match because one texture can fill several slots, such as 11 and 12
  // for a depth-stencil image.
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    const RenderSurface* surface = state.slots[slot];
    if (!surface || !surface->textureLink || surface->textureLink->textureName != textureName)
      continue;
    detachSlot(ctx, slot);
    emptied = true;
  }
  return emptied;
}

void detachTextureFromBoundFramebuffers(GlContext* ctx, uint32_t textureName) {
  Framebuffer* draw = ctx->drawFramebuffer;
  Framebuffer* read = ctx->readFramebuffer;
  if (draw && draw->name != 0 && draw->detachTextureName(ctx, textureName))
    markDrawFramebufferChanged(ctx);
  // When both bindings are the same object the first branch has already emptied its slots and set
  // the read bit, so it is not scanned again.
  if (read && read != draw && read->name != 0 && read->detachTextureName(ctx, textureName))
    ctx->flags |= kReadFramebufferDirty;
}

void flagTextureUsedAsDrawAttachment(GlContext* ctx, uint32_t textureName) {
  const Framebuffer* draw = ctx->drawFramebuffer;
  if (!draw || draw->name == 0) return;
  // Only the colour slots are looked at. The flags concern the whole framebuffer, so the first
  // match ends the search.
  for (uint32_t slot = 0; slot < 8; ++slot) {
    const RenderSurface* surface = draw->state.slots[slot];
    if (surface && surface->textureLink && surface->textureLink->textureName == textureName) {
      ctx->flags |= kDrawFramebufferDirty | kReadFramebufferDirty | kDrawFramebufferUnchecked;
      return;
    }
  }
}

bool Framebuffer::detachRenderbufferNames(GlContext* ctx, int32_t count, const uint32_t* names) {
  bool emptied = false;
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    const RenderSurface* surface = state.slots[slot];
    // Texture and renderbuffer names are separate namespaces: texture 5 must not be emptied by
    // deleting renderbuffer 5.
    if (!surface || surface->textureLink) continue;
    for (int32_t i = 0; i < count; ++i) {
      if (names[i] != surface->renderbufferName) continue;
      detachSlot(ctx, slot);
      emptied = true;
      // Detaching may have ended the surface, so the loop must not compare its name with the rest
      // of the list.
      break;
    }
  }
  return emptied;
}

void setSingleDrawAndReadBuffer(FramebufferState& state, GLenum buffer) {
  state.drawBufferCount = 1;
  state.drawBuffers[0] = buffer;
  state.drawBuffer = buffer;
  state.readBuffer = buffer;
  // A name without a slot, such as GL_NONE, stores -1 here, so readSlot needs a check before it
  // indexes the slots.
  state.readSlot = attachmentSlot(buffer);
}

Framebuffer* createFramebufferObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  void* memory = std::calloc(1, sizeof(Framebuffer));
  auto* status = static_cast<FramebufferStatus*>(std::calloc(1, sizeof(FramebufferStatus)));
  // Either allocation may have failed; freeing a null pointer does nothing, so both can be freed
  // without a test.
  if (!memory || !status) {
    std::free(memory);
    std::free(status);
    if (ctx) recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  auto* framebuffer = new (memory) Framebuffer();
  framebuffer->name = name;
  framebuffer->factory = factory;
  // No other thread can see the record yet, so no ordering is needed. This first reference belongs
  // to the caller.
  framebuffer->refCount.store(1, std::memory_order_relaxed);
  FramebufferState& state = framebuffer->state;
  state.status = status;
  state.samples = 1;
  state.visual.init();
  state.visualKind = kVisualKindDefault;
  if (ctx && ctx->drawDrawable) {
    setSingleDrawAndReadBuffer(state, GL_COLOR_ATTACHMENT0);
    installUserFramebufferAccess(state);
  }
  return framebuffer;
}

// Slots are not emptied here; releaseFramebuffer does that beforehand. The record was built by
// placement new in calloc memory, so it needs an explicit destructor call followed by free, not
// delete.
void destroyFramebufferObject(GlContext*, Framebuffer* framebuffer) {
  destroyFramebufferAccess(framebuffer->state);
  std::free(framebuffer->state.status);
  std::free(framebuffer->label);
  framebuffer->~Framebuffer();
  std::free(framebuffer);
}

void releaseFramebuffer(Framebuffer* framebuffer) {
  // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
  // acquire-release order lets that thread see the other holders' writes before it tears the
  // record down.
  if (framebuffer->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Window-system framebuffers are skipped because the drawable holds the references of their
  // slots.
  if (framebuffer->name != 0) framebuffer->detachAllSlots(nullptr);
  // An owner takes precedence over the factory and may keep the record, so the framebuffer must
  // not be touched after this call.
  if (FramebufferOwner* owner = framebuffer->owner)
    owner->framebufferReleased(owner, nullptr, framebuffer);
  else if (framebuffer->factory)
    framebuffer->factory->destroy(nullptr, framebuffer);
  else
    destroyFramebufferObject(nullptr, framebuffer);
}

} // namespace qa
