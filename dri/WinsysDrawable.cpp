// The window-system drawable: its attachment surfaces, invalidation, and
// the import of the loader's buffers.
#include "dri/WinsysDrawable.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "device/KernelBuffer.h"
#include "dri/DriDrawable.h"
#include "dri/DriImage.h"
#include "dri/ScreenDevice.h"

#include <cstdlib>
#include <new>

namespace qa {
namespace {

constexpr uint32_t bit(uint32_t slot) { return 1u << slot; }

// The slots "OGL_forceSingleBuffer" removes from the planned mask.
constexpr uint32_t kBackSlots =
    bit(SlotBackLeft) | bit(SlotSecondBackLeft) | bit(SlotBackRight) | bit(SlotSecondBackRight);

// The order in which slots are released.
constexpr uint32_t kReleaseOrder[] = {6, 5, 2, 13, 12, 10, 9, 8, 7, 4, 1, 11, 3, 0, 14};

// The context must revalidate its draw state after a re-import.
constexpr uint64_t kContextFlagsWindowChanged = 0x2000000080000000ull;

// Adds 1, or 2 when 1 would give the value with all bits set.
uint32_t bumpStamp(uint32_t stamp) { return stamp + 1 == 0xFFFFFFFFu ? stamp + 2 : stamp + 1; }

}  // namespace

WinsysDrawable::WinsysDrawable(const dri::DrawableFormatInfo& format,
                               dri::DriDrawable& loaderDrawable, ScreenDevice& device)
    : format_(format), device_(&device), loaderDrawable_(&loaderDrawable) {}

WinsysDrawable* createWinsysDrawable(const dri::DrawableFormatInfo& format,
                                     dri::DriDrawable& loaderDrawable, ScreenDevice& device) {
  return new (std::nothrow) WinsysDrawable(format, loaderDrawable, device);
}

bool WinsysDrawable::createSurface(uint32_t slot, uint32_t colorBits,
                                   const PixelFormatDescriptor* format, bool withStorage) {
  auto* surface = static_cast<RenderSurface*>(std::calloc(1, sizeof(RenderSurface)));
  Renderbuffer* owner = surface ? createRenderbufferObject(0, nullptr) : nullptr;
  if (!owner) {
    std::free(surface);
    return false;
  }
  surface->owner = owner;
  surface->hasStorage = withStorage;
  surface->attachCount = withStorage ? 1 : 0;
  surface->colorBits = colorBits;
  surface->format = format;
  slots_[slot] = surface;
  return true;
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

  attachmentMask_ = 0;
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot)
    if (slots_[slot]) attachmentMask_ |= bit(slot);
  changeFlags_ |= ChangeInvalidated | ChangeResized;
  if (!link_) link_ = createDrawableRecord(*device_->kernelDevice,
                                           const_cast<dri::DrawableBufferInfo*>(
                                               &loaderDrawable_->bufferInfo()));
  return link_ != nullptr;
}

void WinsysDrawable::invalidate() {
  changeFlags_ |= ChangeInvalidated;
  revision_ = bumpStamp(revision_);
}

RenderSurface* WinsysDrawable::getSlotSurface(uint32_t slot) const {
  return slot < kAttachmentSlots ? slots_[slot] : nullptr;
}

void WinsysDrawable::aliasSlot(uint32_t slot, RenderSurface* surface) {
  if (slot >= kAttachmentSlots || slots_[slot]) return;
  slots_[slot] = surface;
  attachmentMask_ |= bit(slot);
}

// Whether the loader names a buffer of the role for the drawable to
// import; without one the surface keeps a private buffer of the
// framebuffer's own.
bool WinsysDrawable::loaderNamesBuffer(bool isBack) const {
  const dri::DrawableBufferInfo& info = loaderDrawable_->bufferInfo();
  const bool wanted = isBack ? info.wantBack : info.wantFront;
  return wanted && (isBack ? info.backName : info.frontName) != dri::kNoBufferName;
}

// The loader's buffer of the role: the image's own buffer when the loader
// gave an image, else the buffer opened by its global name.
KernelBuffer* WinsysDrawable::importLoaderBuffer(bool isBack) {
  const dri::DrawableBufferInfo& info = loaderDrawable_->bufferInfo();
  const uint32_t name = isBack ? info.backName : info.frontName;
  const void* image = isBack ? info.backImage : info.frontImage;
  KernelDevice& device = *device_->kernelDevice;
  if (image) {
    auto* description = static_cast<const dri::DriImageDescription*>(image);
    if (!description->handleBuffer) return nullptr;
    return wrapKernelBuffer(device, *description->handleBuffer, nullptr);
  }
  const uint32_t bitsPerPixel = format_.colorFormat ? format_.colorFormat->bitsPerPixel : 32;
  const SharedHandle handle = {name, 0};
  return openSharedSurface(device, handle, loaderDrawable_->reportedWidth(),
                           loaderDrawable_->reportedHeight(), bitsPerPixel, 0);
}

bool WinsysDrawable::bufferChanged(GlContext* ctx, bool isBack) {
  if (degraded_) return false;
  RenderSurface* surface = slots_[isBack ? SlotBackLeft : SlotFrontLeft];
  if (!surface) return false;
  if (!surface->hasStorage && ctx) ctx->flags |= kContextFlagsWindowChanged;
  if (!loaderNamesBuffer(isBack)) return true;
  KernelBuffer* imported = importLoaderBuffer(isBack);
  if (!imported) {
    degraded_ = true;
    return false;
  }
  if (surface->buffer) destroyImageBuffer(*device_->kernelDevice, surface->buffer);
  surface->buffer = imported;
  return true;
}

// Drops one slot's reference; the surface goes with its renderbuffer's
// last one.
void WinsysDrawable::releaseSlot(uint32_t slot) {
  RenderSurface* surface = slots_[slot];
  slots_[slot] = nullptr;
  if (!surface) return;
  if (surface->hasStorage && surface->attachCount) --surface->attachCount;
  if (surface->owner->refCount.fetch_sub(1) != 1) return;
  if (surface->buffer) destroyImageBuffer(*device_->kernelDevice, surface->buffer);
  destroyRenderbufferObject(nullptr, surface->owner);
  std::free(surface);
}

void WinsysDrawable::destroy() {
  for (uint32_t slot : kReleaseOrder) releaseSlot(slot);
  if (link_) destroyDrawableRecord(*device_->kernelDevice, link_);
  link_ = nullptr;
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
