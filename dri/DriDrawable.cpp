// DRI drawables: creation and destruction through the loader, the buffer
// queries through the screen's buffer loader, and the invalidation stamp;
// also the flush and throttle hooks the loader calls on them.
#include "dri/DriDrawable.h"

#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/PostProcessServices.h"
#include "core/context/Settings.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/EglImageTargets.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "dri/DriContext.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriImage.h"
#include "dri/DriScreen.h"
#include "dri/DriverState.h"
#include "dri/ScreenDevice.h"
#include "dri/WinsysDrawable.h"

#include <GL/glcorearb.h>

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

// The slots a present resolves without compression tracking: the back
// buffers (1 and 4) and the multisample colour buffer (14).
constexpr uint32_t kPresentResolveMask = 0x4012;

// Texture formats of a front buffer bound as a texture.
constexpr uint32_t kTextureFormatRgb = 0x20d9;
constexpr uint32_t kTextureFormatRgba = 0x20da;

std::shared_ptr<DriDrawable> findDrawableAnywhere(DriDrawableHandle* handle) {
  for (std::shared_ptr<DriScreen> screen = nextRegisteredScreen(nullptr); screen;
       screen = nextRegisteredScreen(screen.get()))
    if (std::shared_ptr<DriDrawable> drawable = screen->findDrawable(handle)) return drawable;
  return nullptr;
}

}  // namespace

DriDrawable::~DriDrawable() {
  if (initialised_ && glSide_) glSide_->destroy();
  glSide_ = nullptr;
}

// The window-system drawable of the format, with its attachments. A
// single-buffered window draws and reads its back-left slot through the
// front-left surface.
bool DriDrawable::createGlSide() {
  if (!screen_->device) return false;
  glSide_ = createWinsysDrawable(format_, *this, *screen_->device);
  if (!glSide_ || !glSide_->createAttachments(false)) return false;
  WindowSurface* front = glSide_->getSlotSurface(SlotFrontLeft);
  if (format_.doubleBuffered || !format_.isColor || !front) return true;
  if (front->hasStorage) ++front->attachCount;
  front->owner->refCount.fetch_add(1);
  glSide_->aliasSlot(SlotBackLeft, front);
  return true;
}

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
  appliedFrontName_ = appliedBackName_ = kNoBufferName;
  buildDrawableFormatInfo(config_, kind_, format_);
  if (!createGlSide()) {
    // A half-made GL side goes with the drawable.
    initialised_ = glSide_ != nullptr;
    return false;
  }
  initialised_ = true;
  screen_->drawables.emplace(this, shared_from_this());
  return true;
}

void DriDrawable::flush() {
  std::unique_lock<std::mutex> guard(lock_);
  if (config_.doubleBuffer != 0) {
    DriContext* current = currentDriContext();
    if (!current || current->drawDrawable.get() != this || !buffers_.wantBack)
      return;
    // The flush may tell the window about its front buffer, which takes
    // this lock again: present without holding it. The current context
    // keeps this drawable alive meanwhile.
    guard.unlock();
    flushForSwap(current->glContext);
    return;
  }
  if (!alive_) return;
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
  for (int i = 0; list && i < returned; ++i) {
    if (list[i].attachment == DriBufferBackLeft)
      buffers_.backName = list[i].name;
    else if (list[i].attachment == DriBufferFrontLeft ||
             list[i].attachment == DriBufferFakeFrontLeft)
      buffers_.frontName = list[i].name;
  }
}

bool DriDrawable::imageFormat(uint32_t& code) const {
  return format_.colorFormat && imageFormatForSurfaceFormat(format_.colorFormat->formatId, code);
}

void DriDrawable::queryImageBuffers() {
  uint32_t format = 0;
  uint32_t mask = 0;
  if (buffers_.wantBack) mask |= DriImageBufferBack;
  if (buffers_.wantFront) mask |= DriImageBufferFront;
  DriImageList images = {};
  if (!imageFormat(format) || screen_->imageLoader->getBuffers(handle(), format, &stamp_,
                                                               loaderPrivate_, mask, &images) == 0) {
    buffers_.frontName = buffers_.backName = kNoBufferName;
    buffers_.frontImage = buffers_.backImage = nullptr;
    return;
  }
  // The front image's size wins when both come back.
  const struct {
    uint32_t bit;
    DriImageHandle* image;
    uint32_t& name;
    const void*& description;
  } returned[] = {{DriImageBufferBack, images.back, buffers_.backName, buffers_.backImage},
                  {DriImageBufferFront, images.front, buffers_.frontName, buffers_.frontImage}};
  for (const auto& r : returned) {
    if (!(images.imageMask & r.bit) || !r.image) continue;
    const DriImageDescription& d = toImage(r.image)->description;
    if (!d.handleBuffer) continue;
    r.name = getBufferHandle(*d.handleBuffer);
    r.description = &d;
    height_ = uint32_t(d.height);
    width_ = uint32_t(d.width);
  }
}

// A name counts as changed until an update applies it, so that a query
// whose update was skipped still has its new buffers imported later.
void DriDrawable::notifyBufferChanges(GlContext* ctx) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!glSide_) return;
  if (buffers_.backName != appliedBackName_ && glSide_->bufferChanged(ctx, true))
    appliedBackName_ = buffers_.backName;
  if (buffers_.frontName != appliedFrontName_ && glSide_->bufferChanged(ctx, false))
    appliedFrontName_ = buffers_.frontName;
}

void DriDrawable::consumeBufferChanges() {
  std::lock_guard<std::mutex> guard(lock_);
  appliedBackName_ = buffers_.backName;
  appliedFrontName_ = buffers_.frontName;
}

bool DriDrawable::isStampCurrent() {
  std::lock_guard<std::mutex> guard(lock_);
  if (format_.kind != DrawableKindConfigured) return true;
  if (!getCurrentGlContext()) return false;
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

// The stamp moves under the lock, so that an increment racing with
// isStampCurrent is never lost and a buffer query is never skipped.
void DriDrawable::invalidate() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stamp_ = nextStamp(stamp_);
  }
  if (glSide_) glSide_->invalidate();
}

void DriDrawable::markDestroyed() {
  std::lock_guard<std::mutex> guard(lock_);
  alive_ = false;
}

void DriDrawable::forgetGlSide() {
  std::lock_guard<std::mutex> guard(lock_);
  initialised_ = false;
}

// Without the drawable's lock: the front buffer is asked for on the thread
// where the context is current, apart from the drawable's own queries.
bool DriDrawable::openFrontBufferSurface(uint32_t textureFormat, ExternalSurface& surface) {
  surface = {};
  surface.name = kNoBufferName;
  uint32_t width = width_;
  uint32_t height = height_;
  KernelBuffer* imageBuffer = nullptr;
  if (screen_->dri2Loader) {
    unsigned int attachment = DriBufferFrontLeft;
    int w = int(width), h = int(height), count = 0;
    DriBufferRecord* list = screen_->dri2Loader->getBuffers(handle(), &w, &h, &attachment, 1,
                                                            &count, loaderPrivate_);
    // The loader reports the drawable's size with its buffers.
    width = uint32_t(w);
    height = uint32_t(h);
    for (int i = 0; list && i < count; ++i) {
      if (list[i].attachment != DriBufferFrontLeft && list[i].attachment != DriBufferFakeFrontLeft)
        continue;
      surface.name = list[i].name;
      break;
    }
  } else if (screen_->imageLoader) {
    uint32_t format = 0;
    DriImageList images = {};
    if (imageFormat(format) &&
        screen_->imageLoader->getBuffers(handle(), format, &stamp_, loaderPrivate_,
                                         DriImageBufferFront, &images) != 0 &&
        images.front) {
      const DriImageDescription& d = toImage(images.front)->description;
      width = uint32_t(d.width);
      height = uint32_t(d.height);
      imageBuffer = d.handleBuffer;
    }
  }
  if (surface.name == kNoBufferName && !imageBuffer) return false;

  const bool rgb565 = format_.colorFormat && format_.colorFormat == pixelFormat(PixelFormatRow::Rgb565);
  if (textureFormat == kTextureFormatRgb) {
    surface.glFormat = GL_RGB;
    surface.descriptor = pixelFormat(rgb565 ? PixelFormatRow::Rgb565 : PixelFormatRow::Rgb8Bgrx);
  } else if (textureFormat == kTextureFormatRgba) {
    surface.glFormat = GL_RGBA;
    surface.descriptor = pixelFormat(PixelFormatRow::Rgba8Bgra);
  } else {
    return false;
  }
  surface.width = width;
  surface.height = height;

  KernelDevice& device = *screen_->kernelDevice();
  if (screen_->dri2Loader) {
    const SharedHandle shared = {surface.name, 0};
    surface.buffer = openSharedSurface(device, shared, surface.width, surface.height,
                                       surface.descriptor->bitsPerPixel, 0);
  } else {
    surface.buffer = wrapKernelBuffer(device, *imageBuffer, nullptr);
  }
  return surface.buffer != nullptr;
}

void DriDrawable::bindFrontBufferAsTexture(DriContext& driContext, uint32_t target,
                                           uint32_t textureFormat) {
  ExternalSurface surface;
  {
    // The image loader writes the stamp, which another thread's buffer
    // query reads and writes under this lock.
    std::lock_guard<std::mutex> guard(lock_);
    if (!openFrontBufferSurface(textureFormat, surface)) return;
  }
  bindExternalImageToTexture(driContext.glContext, target, surface);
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
  return drawable->handle();
}

void destroyDrawable(DriDrawableHandle* handle) {
  std::shared_ptr<DriDrawable> drawable = findDrawableAnywhere(handle);
  if (!drawable) return;
  drawable->markDestroyed();
  drawable->screen()->drawables.erase(drawable.get());
}

// Presents a double-buffered window. A single-buffered one has nothing to
// present: its front-buffer rendering reaches the window through the
// notification after the context's own flushes.
void flushDrawable(DriDrawableHandle* handle) {
  std::shared_ptr<DriDrawable> drawable = findDrawableAnywhere(handle);
  if (drawable && drawable->doubleBuffered()) drawable->flush();
}

void invalidateDrawable(DriDrawableHandle* handle) {
  if (std::shared_ptr<DriDrawable> drawable = findDrawableAnywhere(handle)) drawable->invalidate();
}

namespace {

// The presentation pass binds the window's 16-bit formats as images, as
// the entry point's run does.
void runPresentationCmaa(GlContext* ctx, CmaaPostProcess& postProcess, Framebuffer& framebuffer) {
  ctx->internalOperationActive = 1;
  applyCmaa(postProcess, &framebuffer, 0);
  ctx->internalOperationActive = 0;
}

} // namespace

// Presenting draws what immediate mode still holds, resolves the window's
// buffers into the form the window system shows, runs the post-process
// anti-aliasing on the window while its object has not failed, and only
// then submits, so that the loader never shows pixels the resolves or the
// pass have not reached. A failed pass is skipped; the submission happens
// regardless.
void flushForSwap(GlContext* ctx) {
  if (!ctx) return;
  if (ctx->flags & kContextFlagPendingVertices) flushPendingPrimitives(ctx);
  CmaaPostProcess* postProcess = ctx->cmaaPostProcessOptional;
  Framebuffer* framebuffer = ctx->drawDrawable ? ctx->drawDrawable->framebuffer() : nullptr;
  if (framebuffer) {
    // Buffers with storages resolve through them; tracked buffers are
    // prepared for the window system through their trackings.
    if (settings().OGL_surfResPathDefaultFbo == 0)
      resolveFramebufferAttachments(ctx, framebuffer->state, kPresentResolveMask);
    else
      resolveFramebufferForPresent(ctx, framebuffer->state);
  }
  if (postProcess && postProcess->errorFlags == 0 && framebuffer)
    runPresentationCmaa(ctx, *postProcess, *framebuffer);
  flushContextRendering(ctx, kFlushPresentation);
}

// The front buffer becomes level 0 of the bound texture as an EGL image
// would; the texture takes its own reference on the buffer, so the opened
// one is given back either way.
void bindExternalImageToTexture(GlContext* ctx, uint32_t target, ExternalSurface& surface) {
  if (ctx) {
    EglImageRecord image = {};
    image.internalFormat = surface.glFormat;
    image.width = int32_t(surface.width);
    image.height = int32_t(surface.height);
    image.format = surface.descriptor;
    image.buffer = surface.buffer;
    bindImageToBoundTexture(ctx, GLenum(target), image);
  }
  if (surface.buffer && ctx && ctx->screenDevice && ctx->screenDevice->kernelDevice)
    destroyImageBuffer(*ctx->screenDevice->kernelDevice, surface.buffer);
  surface.buffer = nullptr;
}

namespace {

// Flush flags and throttle reasons of the loader's calls.
constexpr unsigned kFlushDrawable = 1;
constexpr unsigned kFlushContext = 2;
constexpr int kThrottleFlushFront = 2;

}  // namespace

void flushWithFlags(DriContextHandle* context, DriDrawableHandle* handle, unsigned int flags,
                    int throttleReason) {
  if (flags & (kFlushDrawable | kFlushContext)) flushDrawable(handle);
  if (std::shared_ptr<DriDrawable> drawable = findDrawableAnywhere(handle))
    if (WinsysDrawable* window = drawable->glSide()) window->countFlush();
  if (throttleReason >= 0 && throttleReason <= kThrottleFlushFront)
    throttle(context, handle, throttleReason);
}

// Keeps the application no more frames ahead of the GPU than the command
// buffer's frame ring allows; only the calling thread's current context,
// and only for the drawable it draws into.
void throttle(DriContextHandle* handle, DriDrawableHandle* drawable, int) {
  ContextRef context = handle ? findContext(handle) : nullptr;
  if (!context || context.get() != currentDriContext()) return;
  if (!context->drawDrawable || context->drawDrawable->handle() != drawable) return;
  GlContext* ctx = context->glContext;
  if (ctx && ctx->kernelDevice) throttleFrame(*ctx->kernelDevice, ctx->commandBuffer);
}

}  // namespace qa::dri
