// The window-system drawable: its attachment surfaces, buffer updates and
// allocation, the buffer hooks of its surfaces, the access protocol of its
// framebuffer and the import of the loader's buffers.
#include "dri/WinsysDrawable.h"

#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/WindowSystemSurface.h"
#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "device/KernelBuffer.h"
#include "memory/ResourceInfoAccessors.h"
#include "dri/DriDrawable.h"
#include "dri/DriImage.h"
#include "dri/ScreenDevice.h"

#include <GL/glcorearb.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QA_WINSYS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QA_WINSYS_ASAN 1
#endif
#ifdef QA_WINSYS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qa {
namespace {

constexpr uint32_t bit(uint32_t slot) { return 1u << slot; }

// The context of an allocation, for as long as it runs.
class ContextScope {
 public:
  ContextScope(GlContext*& held, GlContext* ctx) : held_(held) { held_ = ctx; }
  ~ContextScope() { held_ = nullptr; }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GlContext*& held_;
};

// The slots "OGL_forceSingleBuffer" removes from the planned mask.
constexpr uint32_t kBackSlots =
    bit(SlotBackLeft) | bit(SlotSecondBackLeft) | bit(SlotBackRight) | bit(SlotSecondBackRight);
constexpr uint32_t kFrontSlots = bit(SlotFrontLeft) | bit(SlotFrontRight);

// The orders in which slots are released and allocated.
constexpr uint32_t kReleaseOrder[] = {6, 5, 2, 13, 12, 10, 9, 8, 7, 4, 1, 11, 3, 0, 14};
constexpr uint32_t kAllocationOrder[] = {14, 0, 3, 11, 1, 4, 7, 8, 9, 10, 12, 13, 2, 5, 6};

// The context must revalidate its draw state after a buffer change, and
// its read state when it reads the window.
constexpr uint64_t kContextFlagsWindowChanged = 0x2000000080000000ull;
constexpr uint64_t kContextFlagReadWindowChanged = 0x100000000ull;

// The pixel format of the 10-10-10-2 window colour.
bool isTenBitWindowFormat(const PixelFormatDescriptor* format) {
  return format && format == pixelFormat(PixelFormatRow::Rgb10A2);
}

// --- Device allocations -----------------------------------------------------

// The loader's front (0) and back (1) buffers, as the kernel layer imports
// them for the roles that carry the front or back bit.
void describeLoaderBuffers(const dri::DrawableBufferInfo& info, SharedNameSlot (&slots)[2]) {
  const void* images[2] = {info.frontImage, info.backImage};
  const uint32_t names[2] = {info.frontName, info.backName};
  const bool wanted[2] = {info.wantFront != 0, info.wantBack != 0};
  for (int i = 0; i < 2; ++i) {
    auto* image = static_cast<const dri::DriImageDescription*>(images[i]);
    slots[i].present = wanted[i] && names[i] != dri::kNoBufferName;
    slots[i].globalName = names[i];
    slots[i].sourceBuffer = image ? image->handleBuffer : nullptr;
  }
}

uint8_t bitsPerPixelOf(const WindowSurface& surface) {
  if (surface.format) return uint8_t(surface.format->bitsPerPixel);
  return uint8_t(surface.colorBits ? surface.colorBits : 32);
}

// The window's stencil takes a stencil renderbuffer's layout: eight bits in
// tall tiles, every row of which the stencil-buffer command's pitch reaches.
// The separate-stencil layout is half that size, and the draws' rows past
// its end would fall outside the buffer.
uint32_t deviceUsageOf(uint32_t role) { return role == RoleStencil ? kSurfaceUsageStencil : role; }

}  // namespace

uint32_t surfaceBytesPerPixel(const WindowSurface& surface) {
  const uint32_t bits = surface.format ? surface.format->bitsPerPixel : surface.colorBits;
  return (bits + 7) / 8;
}

KernelBuffer* WinsysDrawable::createSlotBuffer(uint32_t slot, const WindowSurface& surface, uint32_t role,
                                              uint32_t internalFormat) {
  SharedNameSlot shared[2] = {};
  describeLoaderBuffers(loaderDrawable_->bufferInfo(), shared);
  SurfaceBufferOwner owner = {nullptr, shared};
  const SurfaceFormatRecord record = {bitsPerPixelOf(surface), 0};
  const uint32_t samples = windowBufferSampleCount(slot, surface.glFormat, format_.sampleCount);
  KernelBuffer* made = createSurfaceBuffer(*device_->kernelDevice, &owner, deviceUsageOf(role), surface.width,
                                           surface.height, 0, 1, &record, samples);
  if (made && allocationCount_ < kAllocationLogSize)
    allocations_[allocationCount_++] = {slot, role, internalFormat};
  return made;
}

bool WinsysDrawable::allocateSlotBuffer(uint32_t slot, WindowSurface& surface, uint32_t role,
                                        uint32_t internalFormat) {
  KernelBuffer* made = createSlotBuffer(slot, surface, role, internalFormat);
  if (!made) return false;
  dropBuffer(surface);
  surface.buffer = made;
  showBuffer(slot, surface);
  return true;
}

uint32_t WinsysDrawable::slotOf(const WindowSurface& surface) const {
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot)
    if (slots_[slot] == &surface) return slot;
  return kAttachmentSlots;
}

void WinsysDrawable::showBuffer(uint32_t slot, WindowSurface& surface) {
  RenderSurface* shown = surface.owner ? surface.owner->mainSurface : nullptr;
  if (!shown) return;
  if (!surface.hasStorage) {
    trackBuffer(slot, surface, *shown);
    return;
  }
  if (!surface.buffer) {
    detachWindowSystemBuffer(shown);
    return;
  }
  const bool depth = surface.format && surface.format->depthBits != 0;
  const int32_t samples = int32_t(windowBufferSampleCount(slot, surface.glFormat, format_.sampleCount));
  const WindowBufferShape shape = {surface.format, surface.internalFormat, int32_t(surface.width),
                                   int32_t(surface.height), samples};
  // Without room for the storage the surface shows nothing: a draw then
  // binds no target for it.
  if (!attachWindowSystemBuffer(shown, windowSlotStorageKind(slot, depth), surface.buffer, shape))
    detachWindowSystemBuffer(shown);
}

// The tracking of a window-system surface holds the buffer the drawable
// made or imported for it; a surface without a buffer holds no tracking.
void WinsysDrawable::trackBuffer(uint32_t slot, WindowSurface& surface, RenderSurface& shown) {
  if (!surface.buffer) {
    releaseAuxSurface(&shown);
    return;
  }
  const WindowVisual visual = {format_.colorFormat, format_.depthFormat, format_.stencilFormat,
                               format_.sampleCount, format_.srgbCapable != 0};
  shown.width = int32_t(surface.width);
  shown.height = int32_t(surface.height);
  if (!trackWindowSystemBuffer(&shown, allocatingContext_, visual, surface.glFormat, surface.internalFormat, slot,
                               &framebuffer_->state, surface.buffer))
    releaseAuxSurface(&shown);
}

void WinsysDrawable::dropBuffer(WindowSurface& surface) {
  if (!surface.buffer) return;
  // The render surface lets go of the buffer before it is destroyed.
  if (RenderSurface* shown = surface.owner ? surface.owner->mainSurface : nullptr) {
    if (surface.hasStorage)
      detachWindowSystemBuffer(shown);
    else
      releaseAuxSurface(shown);
  }
  destroyImageBuffer(*device_->kernelDevice, surface.buffer);
  surface.buffer = nullptr;
}

void WinsysDrawable::releaseSurfaceBuffer(WindowSurface& surface) {
  if (!surface.buffer) return;
  dropBuffer(surface);
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot)
    if (slots_[slot] == &surface) clearAllocated(slot);
}

// --- Buffer hooks -----------------------------------------------------------

namespace {

bool answerTrue(WindowSurface&, WinsysDrawable&) { return true; }

// Maps a device buffer for the CPU. The kernel layer's map waits for the
// GPU within its bounded wait, so a busy buffer is retried there and a hung
// GPU ends in a failure instead of a spin.
uint32_t mapDeviceBuffer(WindowSurface& surface, WinsysDrawable& drawable, uint32_t access) {
  if (!surface.buffer) return AcquireFailed;
  void* pointer = nullptr;
  uint64_t pitch = 0;
  const uint32_t flags = MapWaitGpu | (access == AccessRead ? uint32_t(MapRead) : 0u);
  if (mapBuffer(*drawable.getScreenDevice()->kernelDevice, surface.buffer, flags, &pointer, &pitch,
                nullptr) != 0)
    return AcquireFailed;
  surface.mappedBase = static_cast<uint8_t*>(pointer);
  surface.cpuPointer = surface.mappedBase;
  surface.pitch = pitch;
  surface.offset = 0;
  return AcquireMapped;
}

void releaseWindowSlot(GlContext*, WindowSurface& surface, WinsysDrawable& drawable) {
  drawable.releaseSurfaceBuffer(surface);
}

// System memory: a 64-byte aligned block with a 64-byte aligned pitch; the
// raw allocation's address is kept in the 8 bytes before the block.
uint32_t mapSystemMemory(WindowSurface& surface, WinsysDrawable& drawable, uint32_t) {
  if (surface.cpuPointer) return AcquireFailed;
  if (surface.block) {
    surface.cpuPointer = surface.block;
    return AcquireMapped;
  }
  const uint64_t rowBytes = uint64_t(surfaceBytesPerPixel(surface)) * drawable.width();
  const uint64_t pitch = (rowBytes + 63) / 64 * 64;
  const uint64_t size = pitch * drawable.height();
  void* raw = std::malloc(size_t(size + 71));
  if (!raw) return AcquireFailed;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + 8 + 63) & ~uintptr_t(63);
  auto* block = reinterpret_cast<uint8_t*>(start);
  std::memcpy(block - 8, &raw, sizeof(raw));
#ifdef QA_WINSYS_ASAN
  // Only the block itself is the surface's: the slack around it is not.
  auto* rawBytes = static_cast<uint8_t*>(raw);
  ASAN_POISON_MEMORY_REGION(rawBytes, size_t(block - 8 - rawBytes));
  ASAN_POISON_MEMORY_REGION(block + size, size_t(rawBytes + size + 71 - (block + size)));
#endif
  surface.pitch = pitch;
  surface.blockSize = size;
  surface.block = block;
  surface.cpuPointer = block;
  surface.mappedBase = block;
  surface.offset = 0;
  return AcquireMapped;
}

void freeSystemMemory(GlContext*, WindowSurface& surface, WinsysDrawable&) {
  if (surface.cpuPointer || !surface.block) return;
  void* raw = nullptr;
  std::memcpy(&raw, surface.block - 8, sizeof(raw));
#ifdef QA_WINSYS_ASAN
  ASAN_UNPOISON_MEMORY_REGION(raw, size_t(surface.blockSize + 71));
#endif
  std::free(raw);
  surface.block = nullptr;
  surface.blockSize = 0;
}

// Depth and stencil internal formats of the presentation group.
uint32_t depthInternalFormat(uint32_t depthBits) {
  switch (depthBits) {
    case 16: return GL_DEPTH_COMPONENT16;
    case 24: return GL_DEPTH_COMPONENT24;
    case 32: return GL_DEPTH_COMPONENT32F;
    default: return 0;
  }
}

// Releases the group's second back, back, depth and stencil buffers, then
// the presentation surface's own.
void releaseWindowGroup(WindowSurface& surface, WinsysDrawable& drawable) {
  for (uint32_t slot : {uint32_t(SlotSecondBackLeft), uint32_t(SlotBackLeft), uint32_t(SlotDepth),
                        uint32_t(SlotStencil), uint32_t(SlotFrontLeft)}) {
    WindowSurface* member = drawable.getSlotSurface(slot);
    if (!member || member == &surface || !(drawable.allocatedMask() & bit(slot))) continue;
    if (slot == SlotSecondBackLeft) drawable.clearPlanned(slot);
    drawable.releaseSurfaceBuffer(*member);
    drawable.clearAllocated(slot);
  }
  drawable.releaseSurfaceBuffer(surface);
  drawable.clearAllocated(SlotFrontLeft);
}

// The front buffer in the presentation surface, then depth, stencil and
// back, and a single-buffered window's front-left surface, which draws
// into the front buffer: it shows the loader's front buffer as well. Any
// failure releases what the group holds.
bool allocateWindowGroup(WindowSurface& surface, WinsysDrawable& drawable) {
  const dri::DrawableFormatInfo& format = drawable.getFormatInfo();
  if (!drawable.allocateSlotBuffer(SlotPresentation, surface, RoleFrontImport, 0)) return false;
  drawable.markAllocated(SlotFrontLeft);
  const bool drawsIntoTheFront = !format.doubleBuffered;
  struct Member {
    uint32_t slot;
    uint32_t role;
    uint32_t glFormat;
    uint32_t internalFormat;
  };
  const uint32_t backRole =
      settings().OGL_enableNonSharedMSAADefaultFbo == 1 && format.sampleCount > 1
          ? RoleBack | RoleColor
          : RoleBackImport;
  const Member members[] = {
      {SlotDepth, RoleDepth, GL_DEPTH_COMPONENT, depthInternalFormat(format.depthBits)},
      {SlotStencil, RoleStencil, GL_STENCIL_INDEX, GL_STENCIL_INDEX},
      // The back buffer keeps the colour format chosen for it.
      {SlotBackLeft, backRole, GL_RGBA, 0},
      {SlotFrontLeft, RoleFrontImport, GL_RGBA, 0},
  };
  for (const Member& m : members) {
    WindowSurface* member = drawable.getSlotSurface(m.slot);
    if (!(drawable.plannedMask() & bit(m.slot)) || !member || member->buffer) continue;
    if (m.slot == SlotFrontLeft && !drawsIntoTheFront) continue;
    member->width = drawable.width();
    member->height = drawable.height();
    member->layers = 0;
    member->glFormat = m.glFormat;
    if (m.internalFormat)
      member->internalFormat = m.internalFormat;
    else if (!member->internalFormat)
      member->internalFormat = GL_RGBA;
    if (!drawable.allocateSlotBuffer(m.slot, *member, m.role, member->internalFormat)) {
      drawable.clearAllocated(m.slot);
      releaseWindowGroup(surface, drawable);
      return false;
    }
    drawable.markAllocated(m.slot);
  }
  drawable.setBackBufferCount(1);
  return true;
}

bool allocatePresentationOnly(WindowSurface& surface, WinsysDrawable& drawable) {
  if (!drawable.allocateSlotBuffer(SlotPresentation, surface, RoleImported, 0)) return false;
  drawable.markAllocated(SlotPresentation);
  drawable.setBackBufferCount(drawable.getFormatInfo().doubleBuffered);
  return true;
}

bool allocatePresentationGroup(WindowSurface& surface, WinsysDrawable& drawable) {
  if (allocateWindowGroup(surface, drawable)) {
    surface.presentationAllocated = true;
    return true;
  }
  return allocatePresentationOnly(surface, drawable);
}

void releasePresentationGroup(GlContext*, WindowSurface& surface, WinsysDrawable& drawable) {
  releaseWindowGroup(surface, drawable);
  surface.presentationAllocated = false;
  drawable.clearAllocated(SlotPresentation);
}

}  // namespace

const SurfaceBufferHooks kWindowSlotHooks = {answerTrue, mapDeviceBuffer, releaseWindowSlot};
const SurfaceBufferHooks kSystemMemoryHooks = {answerTrue, mapSystemMemory, freeSystemMemory};
const SurfaceBufferHooks kPresentationHooks = {allocatePresentationGroup, mapDeviceBuffer,
                                               releasePresentationGroup};

// --- Creation ---------------------------------------------------------------

WinsysDrawable::WinsysDrawable(const dri::DrawableFormatInfo& format,
                               dri::DriDrawable& loaderDrawable, ScreenDevice& device)
    : format_(format), device_(&device), loaderDrawable_(&loaderDrawable) {}

WinsysDrawable* createWinsysDrawable(const dri::DrawableFormatInfo& format,
                                     dri::DriDrawable& loaderDrawable, ScreenDevice& device) {
  auto* drawable = new (std::nothrow) WinsysDrawable(format, loaderDrawable, device);
  if (!drawable) return nullptr;
  drawable->createFramebuffer();
  if (!drawable->framebuffer()) {
    drawable->destroy();
    return nullptr;
  }
  return drawable;
}

namespace {

// The window framebuffer's access hooks: the drawable's protocol.
bool acquireWindowFramebuffer(void*, FramebufferState& state, uint32_t mask, uint32_t access) {
  return static_cast<WinsysDrawable*>(state.access.hookOwner)->acquire(mask, access);
}

void releaseWindowFramebuffer(FramebufferState& state, uint32_t access) {
  static_cast<WinsysDrawable*>(state.access.hookOwner)->release(access);
}

}  // namespace

void WinsysDrawable::createFramebuffer() {
  framebuffer_ = createFramebufferObject(nullptr, 0, nullptr);
  if (!framebuffer_) return;
  framebuffer_->state.access.acquire = acquireWindowFramebuffer;
  framebuffer_->state.access.release = releaseWindowFramebuffer;
  framebuffer_->state.access.hookOwner = this;
  framebuffer_->state.drawableStamp = revision_;
  const bool twice = format_.doubleBuffered != 0;
  setSingleDrawAndReadBuffer(framebuffer_->state, twice ? GL_BACK_LEFT : GL_FRONT_LEFT);
  if (format_.sampleCount <= 1) return;
  const SettingsValues& s = settings();
  const bool singleSampled =
      s.OGL_disableMSAA || (cmaaEnabledForProcess() && s.OGL_cmaaOverridesMSAA);
  if (singleSampled) {
    format_.sampleCount = 1;
    format_.multisampled = 0;
    format_.bufferMask &= ~bit(SlotMultisample);
    return;
  }
  // The resolves before presentation and reads look for the window's
  // samples here.
  framebuffer_->state.samples = format_.sampleCount;
  // The post-process would undo the multisampling: no later context gets it.
  if (cmaaEnabledForProcess()) disableCmaaForProcess();
}

bool WinsysDrawable::allowsCompressedPresent() const { return loaderDrawable_->allowsCompressedPresent(); }

bool WinsysDrawable::createSurface(uint32_t slot, uint32_t colorBits,
                                   const PixelFormatDescriptor* format, bool withStorage) {
  auto* surface = static_cast<WindowSurface*>(std::calloc(1, sizeof(WindowSurface)));
  Renderbuffer* owner = nullptr;
  if (surface)
    owner = withStorage ? createWindowSystemRenderbufferWithStorage(slot, colorBits, format, format_.sampleCount,
                                                                   format_.multisampled != 0)
                        : createWindowSystemRenderbuffer(slot);
  if (!owner) {
    std::free(surface);
    return false;
  }
  // The window-system framebuffer's slot shows the renderbuffer's surface;
  // the reference the renderbuffer starts with is this slot's.
  framebuffer_->placeHeldSurface(owner->mainSurface, slot);
  surface->owner = owner;
  surface->hasStorage = withStorage;
  surface->attachCount = withStorage ? 1 : 0;
  surface->colorBits = colorBits;
  surface->format = format;
  surface->hooks = &kWindowSlotHooks;
  slots_[slot] = surface;
  return true;
}

// Slots outside the planned mask keep their pixels in system memory (the
// second back buffer excepted); the presentation slot of a drawable with a
// configuration allocates the whole window group.
void WinsysDrawable::installHooks() {
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot) {
    WindowSurface* surface = slots_[slot];
    if (!surface) continue;
    if (slot == SlotSecondBackLeft || slot == SlotSecondBackRight)
      surface->hooks = &kWindowSlotHooks;
    else if (!(plannedMask_ & bit(slot)) && surface->hasStorage)
      surface->hooks = &kSystemMemoryHooks;
    else if (slot == SlotPresentation && format_.kind == dri::DrawableKindConfigured)
      surface->hooks = &kPresentationHooks;
  }
}

bool WinsysDrawable::createAttachments(bool) {
  const SettingsValues& s = settings();
  usesPresentationSlot_ = true;
  plannedMask_ = format_.bufferMask;
  if (s.OGL_forceSingleBuffer && format_.kind == dri::DrawableKindConfigured)
    plannedMask_ &= ~kBackSlots;
  plannedMask_ |= bit(SlotPresentation);
  flushCount_ = 1;
  backBufferCount_ = format_.doubleBuffered;
  frontPending = false;

  // Window-system surfaces keep their buffers in their tracking records;
  // only the accumulation and auxiliary buffers always have storage.
  const bool windowStorage = s.OGL_surfResPathDefaultFbo == 0;
  const uint32_t bits = format_.colorBits;
  const PixelFormatDescriptor* colour = format_.colorFormat;
  createSurface(SlotPresentation, format_.colorBitsAgain, nullptr, windowStorage);
  if (format_.multisampled) createSurface(SlotMultisample, bits, colour, windowStorage);
  if (format_.hasColor) createSurface(SlotFrontLeft, bits, colour, windowStorage);
  if (format_.doubleBuffered) {
    createSurface(SlotBackLeft, bits, colour, windowStorage);
    createSurface(SlotSecondBackLeft, bits, colour, windowStorage);
  }
  if (format_.depthFormat) createSurface(SlotDepth, format_.depthBits, format_.depthFormat,
                                         windowStorage);
  if (format_.stencilFormat)
    createSurface(SlotStencil, format_.stencilBits, format_.stencilFormat, windowStorage);
  const uint32_t accumBits =
      format_.accumSizes[0] + format_.accumSizes[1] + format_.accumSizes[2] + format_.accumSizes[3];
  if (accumBits) createSurface(SlotAccumulation, accumBits, nullptr, true);
  for (uint32_t i = 0; i < format_.auxBuffers && SlotFirstAuxiliary + i < SlotDepth; ++i)
    createSurface(SlotFirstAuxiliary + i, bits, colour, true);
  installHooks();

  attachmentMask_ = 0;
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot)
    if (slots_[slot]) attachmentMask_ |= bit(slot);
  changeFlags_ |= ChangeInvalidated | ChangeResized;
  if (!link_) link_ = createDrawableRecord(*device_->kernelDevice,
                                           const_cast<dri::DrawableBufferInfo*>(
                                               &loaderDrawable_->bufferInfo()));
  return link_ != nullptr;
}

// --- Updates ----------------------------------------------------------------

// The framebuffer carries the revision, so that a draw can tell that the
// buffers it was validated for are no longer the window's.
void WinsysDrawable::bumpRevision() {
  revision_ = dri::nextStamp(revision_);
  if (framebuffer_) framebuffer_->state.drawableStamp = revision_;
}

void WinsysDrawable::markDirty(GlContext* ctx) { ctx->flags |= kContextFlagRevalidateDrawable; }

void WinsysDrawable::invalidate() {
  changeFlags_ |= ChangeInvalidated;
  bumpRevision();
}

void WinsysDrawable::updateSize() {
  uint32_t width = 0, height = 0, extra = 0;
  int32_t rectangle[4] = {};
  if (!loaderDrawable_->getSize(width, height, rectangle, extra)) return;
  std::memcpy(lastRectangle_, rectangle, sizeof(lastRectangle_));
  // A window that moves without changing size needs no update.
  if (width == width_ && height == height_ && extra == layers_ && !(changeFlags_ & ChangeResized))
    return;
  width_ = width;
  height_ = height;
  layers_ = 0;
  changeFlags_ |= ChangeResized;
  resizeCounter_ = (resizeCounter_ + 1) % 18;
  bumpRevision();
}

void WinsysDrawable::releaseAllStorage(GlContext* ctx) {
  for (uint32_t slot : kReleaseOrder) {
    WindowSurface* surface = slots_[slot];
    if (!surface || (slot == SlotBackLeft && surface == slots_[SlotFrontLeft])) continue;
    if (surface->hooks && surface->hooks->release) surface->hooks->release(ctx, *surface, *this);
    releaseSurfaceBuffer(*surface);
  }
}

void WinsysDrawable::chooseFormats(uint32_t slot, WindowSurface& surface, GlContext* ctx) const {
  if (slot == SlotDepth) {
    surface.glFormat = GL_DEPTH_COMPONENT;
    const uint32_t chosen = depthInternalFormat(format_.depthBits);
    surface.internalFormat = chosen ? chosen : GL_DEPTH_COMPONENT;
  } else if (slot == SlotStencil) {
    surface.glFormat = surface.internalFormat = GL_STENCIL_INDEX;
  } else {
    surface.glFormat = GL_RGBA;
    const bool es = ctx && ctx->version.gles;
    const PixelFormatDescriptor* stored = windowColorDescriptor(format_.colorFormat, format_.srgbCapable, es);
    const bool twin = surface.format && stored != format_.colorFormat;
    if (surface.format) surface.format = stored;
    if (twin)
      surface.internalFormat = stored->alphaBits ? GL_SRGB8_ALPHA8 : GL_SRGB8;
    else if (surface.hasStorage && format_.srgbCapable && !es)
      surface.internalFormat = GL_SRGB8_ALPHA8;
    else if (isTenBitWindowFormat(format_.colorFormat))
      surface.internalFormat = GL_RGB10_A2;
    else
      surface.internalFormat = GL_RGBA;
  }
}

bool WinsysDrawable::allocateBuffers(GlContext* ctx) {
  if (degraded_) return true;
  const ContextScope scope(allocatingContext_, ctx);
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot) {
    WindowSurface* surface = slots_[slot];
    if (!surface) continue;
    surface->width = width_;
    surface->height = height_;
    surface->layers = slot == SlotDepth || slot == SlotStencil ? 0 : layers_;
  }
  bool failed = false;
  for (uint32_t slot : kAllocationOrder) {
    WindowSurface* surface = slots_[slot];
    if (!surface || (slot == SlotBackLeft && surface == slots_[SlotFrontLeft])) continue;
    chooseFormats(slot, *surface, ctx);
    if (!surface->buffer) {
      if (surface->hooks == &kWindowSlotHooks)
        failed |= !allocateWindowSlot(slot, *surface);
      else if (!surface->hooks->allocate(*surface, *this))
        failed = true;
    }
    if (surface->buffer || surface->hooks == &kSystemMemoryHooks) markAllocated(slot);
  }
  if (!slots_[SlotPresentation] || !slots_[SlotPresentation]->buffer) {
    degraded_ = true;
    return false;
  }
  // A single-buffered window draws its back-left slot into the front.
  if (slots_[SlotBackLeft] == slots_[SlotFrontLeft] && (allocatedMask_ & bit(SlotFrontLeft)))
    markAllocated(SlotBackLeft);
  // A planned buffer left without storage is out of memory: the caller
  // releases everything and tries once more.
  return !failed && (plannedMask_ & attachmentMask_ & ~allocatedMask_) == 0;
}

// The presentation group brings the front, back, depth and stencil buffers
// of a window with a configuration; the other window-system slots get a
// buffer of their own. The second back buffer exists only with a back
// buffer in the plan.
bool WinsysDrawable::allocateWindowSlot(uint32_t slot, WindowSurface& surface) {
  const bool grouped = slots_[SlotPresentation] &&
                       slots_[SlotPresentation]->hooks == &kPresentationHooks &&
                       (slot == SlotFrontLeft || slot == SlotBackLeft || slot == SlotDepth ||
                        slot == SlotStencil);
  if (grouped) return true;
  uint32_t role = RoleColor;
  switch (slot) {
    case SlotFrontLeft:
    case SlotFrontRight: role = RoleFront | RoleColor; break;
    case SlotBackLeft:
    case SlotBackRight: role = RoleBack | RoleColor; break;
    case SlotSecondBackLeft:
    case SlotSecondBackRight:
      if (!(plannedMask_ & bit(slot - 1))) return true;
      role = RoleSecondBack | RoleColor;
      break;
    case SlotDepth: role = RoleDepth; break;
    case SlotStencil: role = RoleStencil; break;
    default: break;
  }
  return allocateSlotBuffer(slot, surface, role, surface.internalFormat);
}

bool WinsysDrawable::allocatePasses(GlContext* ctx) {
  for (int pass = 0; pass < 2; ++pass) {
    releaseAllStorage(ctx);
    loaderDrawable_->buffersReleased(ctx, false);
    if (allocateBuffers(ctx)) return true;
    if (degraded_) return false;
  }
  return false;
}

bool WinsysDrawable::updateBuffers(GlContext* ctx, bool& unchanged) {
  unchanged = true;
  if (format_.kind == dri::DrawableKindNoConfig) return true;
  loaderDrawable_->updateBegin();
  // The stamp is read on every update, so that the one that answers the
  // first query also records the stamp it saw.
  const bool stampCurrent = loaderDrawable_->isStampCurrent();
  if (changeFlags_ == 0 && stampCurrent) return true;
  unchanged = false;
  loaderDrawable_->queryLoaderBuffers(ctx);

  DriverMutexLock names(nameTableMutex);
  // Skipped while this drawable is updating or any thread holds its
  // framebuffer for access; the names the query brought stay changed until
  // an update applies them.
  std::unique_lock<std::recursive_mutex> guard(lock_, std::try_to_lock);
  if (updating_ || !guard.owns_lock() || accessCount_ != 0) return true;
  updating_ = true;
  updateSize();
  bool ok = true;
  if (changeFlags_ & ChangeResized) {
    ok = allocatePasses(ctx);
    if (ok) loaderDrawable_->consumeBufferChanges();
  } else {
    loaderDrawable_->notifyBufferChanges(ctx);
  }
  if (ok && ctx) {
    if (ctx->drawFramebuffer && ctx->drawFramebuffer->name == 0)
      ctx->flags |= kContextFlagsWindowChanged;
    if (ctx->readFramebuffer && ctx->readFramebuffer->name == 0)
      ctx->flags |= kContextFlagReadWindowChanged;
    loaderDrawable_->buffersUpdated();
  }
  changeFlags_ &= ~(ChangeInvalidated | ChangeResized | ChangeReserved);
  // Buffers that could not be had are asked for again by the next update.
  if (!ok) changeFlags_ |= ChangeResized;
  if (degraded_) {
    changeFlags_ |= ChangeResized;
    bumpRevision();
  }
  complete_ = (plannedMask_ & ~allocatedMask_) == 0;
  // Clears and blits skip a framebuffer that cannot be drawn to; draws
  // refuse it with GL_OUT_OF_MEMORY until an update brings every planned
  // buffer (a successful one marks the framebuffer for its check again).
  framebuffer_->state.status->renderable = complete_ ? 1 : 0;
  if (!complete_) framebuffer_->state.complete = 0;
  updating_ = false;
  if (complete_) return true;
  if (ctx && !degraded_) recordGlError(ctx, GL_OUT_OF_MEMORY);
  return false;
}

bool WinsysDrawable::bufferChanged(GlContext* ctx, bool isBack) {
  if (degraded_) return false;
  const uint32_t slot = isBack ? SlotBackLeft : SlotFrontLeft;
  WindowSurface* surface = slots_[slot];
  if (!surface) return false;
  if (!surface->width) {
    surface->width = loaderDrawable_->reportedWidth();
    surface->height = loaderDrawable_->reportedHeight();
  }
  const uint32_t role = isBack ? RoleBackImport : RoleFrontImport;
  if (!surface->hasStorage) {
    const ContextScope scope(allocatingContext_, ctx);
    const bool imported = reimportTracked(slot, *surface, role);
    if (ctx) ctx->flags |= kContextFlagsWindowChanged;
    return imported;
  }
  // The old buffer goes first: a failed import leaves the slot without one.
  releaseSurfaceBuffer(*surface);
  if (!allocateSlotBuffer(slot, *surface, role, surface->internalFormat)) {
    degraded_ = true;
    return false;
  }
  markAllocated(slot);
  return true;
}

// A tracked surface keeps its tracking across a re-import: the old buffer
// goes first, the tracking then shows the new one under a new generation.
bool WinsysDrawable::reimportTracked(uint32_t slot, WindowSurface& surface, uint32_t role) {
  RenderSurface* shown = surface.owner ? surface.owner->mainSurface : nullptr;
  const bool kept = shown && retrackWindowSystemBuffer(shown, nullptr);
  if (surface.buffer) {
    if (!kept) dropBuffer(surface);
    else destroyImageBuffer(*device_->kernelDevice, surface.buffer);
    surface.buffer = nullptr;
    for (uint32_t held = 0; held < kAttachmentSlots; ++held)
      if (slots_[held] == &surface) clearAllocated(held);
  }
  KernelBuffer* made = createSlotBuffer(slot, surface, role, surface.internalFormat);
  if (!made) {
    degraded_ = true;
    if (kept) releaseAuxSurface(shown);
    return false;
  }
  surface.buffer = made;
  if (!kept || !retrackWindowSystemBuffer(shown, made)) showBuffer(slot, surface);
  markAllocated(slot);
  return true;
}

void WinsysDrawable::exchangeSlots(uint32_t slotA, uint32_t slotB) {
  WindowSurface* a = getSlotSurface(slotA);
  WindowSurface* b = getSlotSurface(slotB);
  if (!a || !b || a == b) return;
  if (a->hooks != b->hooks) {
    std::swap(*a, *b);
    allocatedMask_ ^= bit(slotA) | bit(slotB);
  } else {
    std::swap(a->buffer, b->buffer);
    // Tracked buffers change places with their trackings.
    RenderSurface* shownA = a->owner ? a->owner->mainSurface : nullptr;
    RenderSurface* shownB = b->owner ? b->owner->mainSurface : nullptr;
    if (!a->hasStorage && !b->hasStorage && shownA && shownB) {
      swapSurfResContent(shownA, shownB);
      return;
    }
  }
  showBuffer(slotA, *a);
  showBuffer(slotB, *b);
}

// --- Access protocol --------------------------------------------------------

// The window's slots for the framebuffer access protocol: its window
// surfaces through their hooks, and the drawable's lock.
int32_t WinsysDrawable::mapSlot(void* owner, uint32_t slot, uint32_t access) {
  auto& drawable = *static_cast<WinsysDrawable*>(owner);
  WindowSurface* surface = drawable.slots_[slot];
  if (!surface) return kSlotAccessEmpty;
  const int32_t result = int32_t(surface->hooks->acquire(*surface, drawable, access));
  // The framebuffer's slot shows the CPU view too, so the GL side reads
  // the window's pixels the way it reads a renderbuffer's.
  RenderSurface* shown = drawable.framebuffer_ ? drawable.framebuffer_->state.slots[slot] : nullptr;
  if (result == kSlotAccessMapped && shown && surface->cpuPointer) {
    shown->mappedBase = surface->mappedBase;
    shown->mappedPointer = surface->cpuPointer + surface->offset;
    shown->mappedOffset = uint32_t(surface->offset);
    shown->mappedPitch = uint32_t(surface->pitch);
    const HvqResourceInfo* info = surface->buffer && surface->hooks != &kSystemMemoryHooks
                                      ? surface->buffer->resourceInfo
                                      : nullptr;
    shown->mappedTiling = info ? mappedTilingOf(getTilingMode(*info)) : kMappedLinear;
  }
  return result;
}

void WinsysDrawable::endSlot(void* owner, uint32_t slot, uint32_t) {
  auto& drawable = *static_cast<WinsysDrawable*>(owner);
  WindowSurface* surface = drawable.slots_[slot];
  if (!surface || !surface->cpuPointer) return;
  if (RenderSurface* shown = drawable.framebuffer_ ? drawable.framebuffer_->state.slots[slot] : nullptr;
      shown && shown->mappedPointer == surface->cpuPointer + surface->offset) {
    shown->mappedPointer = nullptr;
    shown->mappedBase = nullptr;
    shown->mappedOffset = 0;
    shown->mappedPitch = 0;
    shown->mappedTiling = kMappedLinear;
  }
  if (surface->hooks != &kSystemMemoryHooks && surface->buffer)
    unmapBuffer(*drawable.device_->kernelDevice, *surface->buffer);
  surface->cpuPointer = nullptr;
}

void WinsysDrawable::unlockSlots(void* owner) { static_cast<WinsysDrawable*>(owner)->lock_.unlock(); }

const SlotAccessOps WinsysDrawable::kSlotAccess = {WinsysDrawable::mapSlot, WinsysDrawable::endSlot,
                                                   WinsysDrawable::unlockSlots};

bool WinsysDrawable::acquire(uint32_t mask, uint32_t access) {
  if (degraded_) return false;
  lock_.lock();
  if (accessCount_ == 0 && !updating_ && (mask & (kFrontSlots | bit(SlotPresentation))))
    updateSize();
  if (changeFlags_ != 0) {
    lock_.unlock();
    return false;
  }
  if ((mask & kFrontSlots) && !(mask & bit(SlotPresentation))) frontPending = true;
  int32_t failures = 0;
  if (acquireSlots(kSlotAccess, this, accessCount_, acquiredMask_, mask, access, failures)) return true;
  if (failures & AcquireLost) {
    changeFlags_ |= ChangeResized;
    bumpRevision();
  }
  return false;
}

void WinsysDrawable::release(uint32_t access) {
  if (degraded_ && accessCount_ == 0) return;
  releaseSlots(kSlotAccess, this, accessCount_, acquiredMask_, access);
}

uint32_t clearStoreBytes(uint32_t bytesPerPixel, uint64_t width, uintptr_t start, uint64_t pitch) {
  const bool aligned4 = start % 4 == 0 && pitch % 4 == 0;
  switch (bytesPerPixel) {
    case 8:
    case 4:
      return bytesPerPixel;
    case 2:
      return (2 * width) % 4 == 0 && aligned4 ? 4 : 2;
    case 1:
      return width % 4 == 0 && aligned4 ? 4 : 1;
    default:
      return 0;
  }
}

namespace {

// The pixel value repeated to fill one store of the given width.
uint64_t repeatedClearValue(uint64_t value, uint32_t bytesPerPixel, uint32_t storeBytes) {
  if (bytesPerPixel == 2 && storeBytes == 4) return (value & 0xffffu) * 0x00010001u;
  if (bytesPerPixel == 1 && storeBytes == 4) return (value & 0xffu) * 0x01010101u;
  return value;
}

void fillClearRow(uint8_t* start, uint64_t pixels, uint32_t bytesPerPixel, uint32_t storeBytes,
                  uint64_t value) {
  const uint64_t stores = pixels * bytesPerPixel / storeBytes;
  const uint64_t pattern = repeatedClearValue(value, bytesPerPixel, storeBytes);
  switch (storeBytes) {
    case 8:
      for (uint64_t i = 0; i < stores; ++i) std::memcpy(start + 8 * i, &pattern, 8);
      break;
    case 4: {
      const uint32_t v = uint32_t(pattern);
      auto* words = reinterpret_cast<uint32_t*>(start);
      for (uint64_t i = 0; i < stores; ++i) words[i] = v;
      break;
    }
    case 2: {
      const uint16_t v = uint16_t(pattern);
      auto* halves = reinterpret_cast<uint16_t*>(start);
      for (uint64_t i = 0; i < stores; ++i) halves[i] = v;
      break;
    }
    case 1:
      std::memset(start, uint8_t(pattern), size_t(stores));
      break;
    default:
      break;
  }
}

}  // namespace

void clearSystemMemoryRect(WinsysDrawable& drawable, uint32_t slot, uint64_t value, int32_t x,
                           int32_t y, int32_t width, int32_t height) {
  WindowSurface* surface = drawable.getSlotSurface(slot);
  if (!surface || !drawable.acquire(bit(slot), AccessWrite)) return;
  // Clipped to the surface: nothing outside it is written.
  int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int64_t x1 = int64_t(x) + width, y1 = int64_t(y) + height;
  if (x1 > int64_t(drawable.width())) x1 = drawable.width();
  if (y1 > int64_t(drawable.height())) y1 = drawable.height();
  const uint32_t bytes = surfaceBytesPerPixel(*surface);
  if (surface->cpuPointer && x1 > x0 && y1 > y0) {
    const uint64_t w = uint64_t(x1 - x0);
    for (int64_t row = y0; row < y1; ++row) {
      uint8_t* start = surface->cpuPointer + uint64_t(row) * surface->pitch + uint64_t(x0) * bytes;
      const uint32_t store =
          clearStoreBytes(bytes, w, reinterpret_cast<uintptr_t>(start), surface->pitch);
      fillClearRow(start, w, bytes, store, value);
    }
  }
  drawable.release(AccessWrite);
}

// --- Validation -------------------------------------------------------------

namespace {

// Each draw buffer writes the format's bits of the channels its colour mask
// lets through.
void updatePixelWriteMasks(ColorBufferState& state, const dri::DrawableFormatInfo& format) {
  for (uint32_t i = 0; i < kDrawBufferCount; ++i) {
    uint32_t mask = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
      if (state.colorMask[i][channel]) mask |= format.colorMasks[channel];
    state.pixelWriteMask[i] = mask;
  }
}

}  // namespace

void validateDrawableBuffers(GlContext* ctx) {
  WinsysDrawable* drawable = ctx->drawDrawable;
  if (!drawable || ctx->drawFramebuffer != drawable->framebuffer()) {
    ctx->flags &= ~kContextFlagRevalidateDrawable;
    return;
  }
  bool unchanged = true;
  // A failed update keeps the revalidation bit: the next use tries again.
  if (!drawable->updateBuffers(ctx, unchanged)) return;
  if (!unchanged || drawable->revision() != ctx->lastDrawableStamp) {
    ctx->lastDrawableStamp = drawable->revision();
    const dri::DrawableFormatInfo& format = drawable->getFormatInfo();
    if (format.colorBits != ctx->lastDrawableColorBits) {
      ctx->lastDrawableColorBits = format.colorBits;
      updatePixelWriteMasks(ctx->colorBuffer, format);
      selectSoftwareSpanFamilies(*ctx, drawFramebufferSpanVisual(*ctx));
    }
  }
  ctx->flags &= ~kContextFlagRevalidateDrawable;
}

bool validateReadDrawableBuffers(GlContext* ctx) {
  if (ctx->readFramebuffer && ctx->readFramebuffer->name != 0) return true;
  if (!ctx->readDrawable) return true;
  bool unchanged = true;
  return ctx->readDrawable->updateBuffers(ctx, unchanged);
}

// --- Lifetime ---------------------------------------------------------------

WindowSurface* WinsysDrawable::getSlotSurface(uint32_t slot) const {
  return slot < kAttachmentSlots ? slots_[slot] : nullptr;
}

void WinsysDrawable::aliasSlot(uint32_t slot, WindowSurface* surface) {
  if (slot >= kAttachmentSlots || slots_[slot]) return;
  slots_[slot] = surface;
  attachmentMask_ |= bit(slot);
  framebuffer_->placeHeldSurface(surface->owner->mainSurface, slot);
}

// Drops one slot's reference; the surface goes with its renderbuffer's
// last one.
void WinsysDrawable::releaseSlot(uint32_t slot) {
  WindowSurface* surface = slots_[slot];
  slots_[slot] = nullptr;
  if (!surface) return;
  if (framebuffer_) framebuffer_->removeHeldSurface(slot);
  if (surface->hasStorage && surface->attachCount) --surface->attachCount;
  if (surface->owner->refCount.fetch_sub(1) != 1) return;
  dropBuffer(*surface);
  surface->cpuPointer = nullptr;
  freeSystemMemory(nullptr, *surface, *this);
  destroyRenderbuffer(nullptr, surface->owner);
  std::free(surface);
}

void WinsysDrawable::destroy() {
  for (uint32_t slot : kReleaseOrder) releaseSlot(slot);
  if (link_) destroyDrawableRecord(*device_->kernelDevice, link_);
  link_ = nullptr;
  if (framebuffer_) destroyFramebufferObject(nullptr, framebuffer_);
  framebuffer_ = nullptr;
  delete this;
}

void notifyFrontRendering(WinsysDrawable& drawable) {
  if (!drawable.frontPending) return;
  drawable.frontPending = false;
  drawable.loaderDrawable()->flush();
}

// Only the flushes that may show the window (release, finish, hand-over,
// application flush) could need the copy; the loader copies the front
// buffer itself, so none does.
bool checkEndOfFrameFrontCopy(WinsysDrawable& drawable, uint32_t reason) {
  constexpr uint32_t kReasonsThatShowTheWindow = 0x56;
  return (reason & kReasonsThatShowTheWindow) != 0 &&
         !drawable.loaderDrawable()->loaderHandlesFrontCopy();
}

}  // namespace qa
