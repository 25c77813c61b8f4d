// DRI drawables: creation and destruction through the loader, the buffer
// queries through the screen's buffer loader, and the invalidation stamp;
// also the flush and throttle hooks the loader calls on them.
#include "dri/DriDrawable.h"

#include "core/context/CurrentContext.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriScreen.h"
#include "dri/DriverState.h"
#include "dri/WindowFormats.h"

#include <new>

namespace qa::dri {
namespace {

// A float or packed-float configuration asks the loader for no buffers;
// otherwise a double-buffered one asks for the back buffer, a single-buffered
// one for the front buffer.
void deriveWants(const FramebufferConfig& config, DrawableBufferInfo& buffers) {
  const bool floatColour = (config.renderType & (RenderTypeFloat | RenderTypeUnsignedFloat)) != 0;
  buffers.wantBack = !floatColour && config.doubleBuffer != 0;
  buffers.wantFront = !floatColour && config.doubleBuffer == 0;
}

std::shared_ptr<DriDrawable> findDrawableAnywhere(DriDrawableHandle* handle) {
  for (auto& [key, screen] : driverState().screenMap)
    if (std::shared_ptr<DriDrawable> drawable = screen->findDrawable(handle)) return drawable;
  return nullptr;
}

}  // namespace

DriDrawable::~DriDrawable() = default;

bool DriDrawable::init(const std::shared_ptr<DriScreen>& screen, const FramebufferConfig* config,
                       void* loaderPrivate) {
  std::lock_guard<std::mutex> guard(lock_);
  buffers_ = {};
  screen_ = screen;
  loaderPrivate_ = loaderPrivate;
  stamp_ = 1;
  lastSeenStamp_ = 0;
  if (config) {
    config_ = *config;
  } else {
    config_ = {};
    kind_ = DrawableKindNoConfig;
  }
  if (config) deriveWants(config_, buffers_);
  buffers_.frontName = buffers_.backName = kNoBufferName;
  previousFrontName_ = previousBackName_ = kNoBufferName;
  buildDrawableFormatInfo(config_, kind_, format_);
  initialised_ = true;
  screen_->drawables.emplace(this, shared_from_this());
  return true;
}

void DriDrawable::flush() {
  std::lock_guard<std::mutex> guard(lock_);
  if (config_.doubleBuffer != 0 || !alive_) return;
  if (screen_->dri2Loader)
    screen_->dri2Loader->flushFrontBuffer(handle(), loaderPrivate_);
  else if (screen_->imageLoader)
    screen_->imageLoader->flushFrontBuffer(handle(), loaderPrivate_);
}

void DriDrawable::queryLoaderBuffers(GlContext*) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!alive_) return;
  if (screen_->dri2Loader)
    queryDri2Buffers();
  else if (screen_->imageLoader)
    queryImageBuffers();
}

void DriDrawable::queryDri2Buffers() {
  unsigned int attachments[2];
  int count = 0;
  if (buffers_.wantFront) attachments[count++] = DriBufferFrontLeft;
  if (buffers_.wantBack) attachments[count++] = DriBufferBackLeft;
  int width = int(width_);
  int height = int(height_);
  int returned = 0;
  DriBufferRecord* list = screen_->dri2Loader->getBuffers(handle(), &width, &height, attachments,
                                                          count, &returned, loaderPrivate_);
  width_ = uint32_t(width);
  height_ = uint32_t(height);
  previousFrontName_ = buffers_.frontName;
  previousBackName_ = buffers_.backName;
  for (int i = 0; list && i < returned; ++i) {
    if (list[i].attachment == DriBufferBackLeft)
      buffers_.backName = list[i].name;
    else if (list[i].attachment == DriBufferFrontLeft ||
             list[i].attachment == DriBufferFakeFrontLeft)
      buffers_.frontName = list[i].name;
  }
}

void DriDrawable::queryImageBuffers() {
  uint32_t format = 0;
  const bool mapped =
      format_.colorFormat && imageFormatForSurfaceFormat(format_.colorFormat->formatId, format);
  uint32_t mask = 0;
  if (buffers_.wantBack) mask |= DriImageBufferBack;
  if (buffers_.wantFront) mask |= DriImageBufferFront;
  DriImageList images = {};
  if (!mapped || screen_->imageLoader->getBuffers(handle(), format, &stamp_, loaderPrivate_, mask,
                                                  &images) == 0) {
    buffers_.frontName = buffers_.backName = kNoBufferName;
    buffers_.frontImage = buffers_.backImage = nullptr;
    return;
  }
  // The returned images are read once DRI images describe their kernel
  // buffers; until then the names are only carried over.
  previousFrontName_ = buffers_.frontName;
  previousBackName_ = buffers_.backName;
}

uint32_t DriDrawable::notifyBufferChanges(GlContext*) {
  std::lock_guard<std::mutex> guard(lock_);
  uint32_t changed = 0;
  if (buffers_.backName != previousBackName_) changed |= 1;
  if (buffers_.frontName != previousFrontName_) changed |= 2;
  return changed;
}

bool DriDrawable::isStampCurrent() {
  std::lock_guard<std::mutex> guard(lock_);
  if (format_.kind != DrawableKindConfigured) return true;
  if (!getCurrentDriContext()) return false;
  const bool current = lastSeenStamp_ == stamp_;
  lastSeenStamp_ = stamp_;
  return current;
}

bool DriDrawable::getSize(uint32_t& width, uint32_t& height, int32_t rectangle[4],
                          uint32_t& extra) {
  std::lock_guard<std::mutex> guard(lock_);
  width = width_;
  height = height_;
  rectangle[0] = 0;
  rectangle[1] = 0;
  rectangle[2] = int32_t(width_);
  rectangle[3] = int32_t(height_);
  extra = 0;
  return true;
}

// Under the lock, so that an increment racing with isStampCurrent is never
// lost and a buffer query is never skipped.
void DriDrawable::invalidate() {
  std::lock_guard<std::mutex> guard(lock_);
  stamp_ = nextStamp(stamp_);
}

void DriDrawable::markDestroyed() {
  std::lock_guard<std::mutex> guard(lock_);
  alive_ = false;
}

void DriDrawable::forgetGlSide() {
  std::lock_guard<std::mutex> guard(lock_);
  initialised_ = false;
}

uint32_t DriDrawable::stamp() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stamp_;
}

DriDrawableHandle* createNewDrawable(DriScreenHandle* screenHandle, const DriConfigHandle* config,
                                     void* loaderPrivate) {
  std::shared_ptr<DriScreen> screen = findScreen(screenHandle);
  if (!screen) return nullptr;
  std::shared_ptr<DriDrawable> drawable(new (std::nothrow) DriDrawable);
  if (!drawable || !drawable->init(screen, toConfig(config), loaderPrivate)) return nullptr;
  // The screen makes its own drawable first, before the loader can make any.
  if (!config && !screen->ownDrawable) screen->ownDrawable = drawable->handle();
  return drawable->handle();
}

void destroyDrawable(DriDrawableHandle* handle) {
  std::shared_ptr<DriDrawable> drawable = findDrawableAnywhere(handle);
  if (!drawable) return;
  drawable->markDestroyed();
  DriScreen& screen = *drawable->screen();
  if (screen.ownDrawable == handle) screen.ownDrawable = nullptr;
  screen.drawables.erase(drawable.get());
}

void flushDrawable(DriDrawableHandle* handle) {
  if (std::shared_ptr<DriDrawable> drawable = findDrawableAnywhere(handle)) drawable->flush();
}

void invalidateDrawable(DriDrawableHandle* handle) {
  if (std::shared_ptr<DriDrawable> drawable = findDrawableAnywhere(handle)) drawable->invalidate();
}

void flushWithFlags(DriContextHandle*, DriDrawableHandle*, unsigned int, int) {}

void throttle(DriContextHandle*, DriDrawableHandle*, int) {}

}  // namespace qa::dri
