// A DRI drawable: the loader-side half of a window, pixmap or buffer the
// driver renders into. It keeps the loader's private pointer and a copy of
// the configuration, asks the loader for the window's buffers, tracks the
// loader's invalidation stamp and tells the loader about front-buffer
// rendering. The screen's drawable map owns it until destroyDrawable.
#pragma once

#include "dri/FramebufferConfig.h"
#include "platform/interface/DriInterface.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace qa {
struct GlContext;
struct KernelBuffer;
struct PixelFormatDescriptor;
struct WinsysDrawable;
}

namespace qa::dri {

class DriContext;
class DriScreen;

/// A name that marks "no buffer".
constexpr uint32_t kNoBufferName = 0xFFFFFFFFu;

/// The buffers the loader returned, as the kernel layer reads them.
struct DrawableBufferInfo {
  uint8_t wantBack;
  uint8_t wantFront;
  uint32_t frontName;
  uint32_t backName;
  /// The loader's images, as their DriImageDescription; null without.
  const void* frontImage;
  const void* backImage;
};

/// A window buffer described for binding as a texture image.
struct ExternalSurface {
  uint32_t glFormat;
  uint32_t width;
  uint32_t height;
  /// The loader's global name, or kNoBufferName with an image.
  uint32_t name;
  const PixelFormatDescriptor* descriptor;
  /// The opened or wrapped buffer; owned by whoever receives the surface.
  KernelBuffer* buffer;
};

class DriDrawable : public std::enable_shared_from_this<DriDrawable> {
 public:
  DriDrawable() = default;
  DriDrawable(const DriDrawable&) = delete;
  DriDrawable& operator=(const DriDrawable&) = delete;

  // The operations the window-system drawable calls, in their slot order.

  /// Destroys the GL side when initialisation had succeeded.
  virtual ~DriDrawable();
  /// Presentation flush: a double-buffered drawable bound for drawing on
  /// this thread has its context present the back buffer; a single-buffered
  /// one that is still alive has the loader show its front buffer.
  virtual void flush();
  /// Asks the loader for the drawable's current buffers.
  virtual void queryLoaderBuffers(GlContext* ctx);
  virtual void buffersUpdated() {}
  /// Tells the GL side about every buffer name that changed since the GL
  /// side last imported it: the back buffer first, then the front buffer.
  virtual void notifyBufferChanges(GlContext* ctx);
  virtual void updateBegin() {}
  virtual void buffersReleased(GlContext* ctx, bool flag) {}
  /// Consulted by the presentation resolve before an exclusive present
  /// keeps the back buffer's lossless compression: it may.
  virtual bool allowsCompressedPresent() { return true; }
  /// Handed, with hardwareStateArgumentB, to the hardware-state refresh of
  /// a framebuffer change.
  virtual uint32_t hardwareStateArgumentA() { return 0; }
  /// The map mode the presentation buffer's acquire hook consults.
  virtual uint32_t presentationMapMode() { return 1; }
  virtual uint32_t hardwareStateArgumentB() { return 0; }
  /// True when the buffers are known to be current; the first call after
  /// an invalidation answers false and records the stamp.
  virtual bool isStampCurrent();
  /// The loader copies the front buffer itself.
  virtual bool loaderHandlesFrontCopy() { return true; }
  virtual uint32_t depthQuery() { return 0; }
  virtual bool getSize(uint32_t& width, uint32_t& height, int32_t rectangle[4], uint32_t& extra);
  virtual bool reservedQueryA() { return true; }
  virtual bool reservedQueryB() { return true; }
  virtual void reservedNotification() {}
  virtual bool reservedQueryC() { return true; }

  /// Stores the screen and loader private, copies config (null: none),
  /// creates the GL side and registers the drawable with the screen. False
  /// leaves it unregistered.
  bool init(const std::shared_ptr<DriScreen>& screen, const FramebufferConfig* config,
            void* loaderPrivate);

  /// A reallocation imported the current names: none counts as changed.
  void consumeBufferChanges();
  /// The loader's invalidation: the buffers must be queried again.
  void invalidate();
  /// Clears alive: the drawable never calls the loader again.
  void markDestroyed();
  /// At unload: clears initialised, so destruction skips the GL side.
  void forgetGlSide();
  /// Makes the loader's front buffer the image of the texture bound to
  /// target in driContext's GL context, as a surface of textureFormat
  /// (0x20d9 RGB, 0x20da RGBA).
  void bindFrontBufferAsTexture(DriContext& driContext, uint32_t target, uint32_t textureFormat);
  /// The first three steps of bindFrontBufferAsTexture: the loader's front
  /// buffer opened as a surface of textureFormat. False when the loader has
  /// none, the format is not one of the two, or the buffer cannot be opened.
  /// Runs under the drawable's lock.
  bool openFrontBufferSurface(uint32_t textureFormat, ExternalSurface& surface);

  DriDrawableHandle* handle() { return reinterpret_cast<DriDrawableHandle*>(this); }
  /// The buffers the loader returned; the kernel layer reads them while
  /// the GL side imports a buffer.
  const DrawableBufferInfo& bufferInfo() const { return buffers_; }
  /// The window size the loader last reported; read by the GL side during
  /// a buffer change, under the drawable's lock.
  uint32_t reportedWidth() const { return width_; }
  uint32_t reportedHeight() const { return height_; }
  uint32_t stamp() const;
  int32_t kind() const { return kind_; }
  /// The configuration is double-buffered.
  bool doubleBuffered() const { return config_.doubleBuffer != 0; }
  WinsysDrawable* glSide() const { return glSide_; }
  const std::shared_ptr<DriScreen>& screen() const { return screen_; }

 private:
  bool createGlSide();
  void queryDri2Buffers();
  void queryImageBuffers();
  bool imageFormat(uint32_t& code) const;

  WinsysDrawable* glSide_ = nullptr;
  FramebufferConfig config_ = {};
  DrawableFormatInfo format_ = {};
  DrawableBufferInfo buffers_ = {};
  int32_t kind_ = DrawableKindConfigured;
  void* loaderPrivate_ = nullptr;
  std::shared_ptr<DriScreen> screen_;
  uint32_t stamp_ = 1;
  uint32_t lastSeenStamp_ = 0;
  bool initialised_ = false;
  bool alive_ = true;
  uint32_t height_ = 0;
  uint32_t width_ = 0;
  /// The names the GL side last imported.
  uint32_t appliedFrontName_ = kNoBufferName;
  uint32_t appliedBackName_ = kNoBufferName;
  mutable std::mutex lock_;
};

/// The presentation flush of a context: draws pending immediate-mode
/// primitives, runs the post-process pass on the draw drawable's
/// framebuffer unless the pass has failed before, then submits the pending
/// work with the presentation reason.
void flushForSwap(GlContext* ctx);

/// Makes surface the image of the texture bound to target in ctx, taking
/// the surface's buffer; records a GL error when it cannot.
void bindExternalImageToTexture(GlContext* ctx, uint32_t target, ExternalSurface& surface);

/// Adds one to a 32-bit stamp, stepping over the value with all bits set.
constexpr uint32_t nextStamp(uint32_t stamp) {
  return stamp + 1 == 0xFFFFFFFFu ? stamp + 2 : stamp + 1;
}

}  // namespace qa::dri
