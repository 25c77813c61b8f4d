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
}

namespace qa::dri {

class DriScreen;

/// A name that marks "no buffer".
constexpr uint32_t kNoBufferName = 0xFFFFFFFFu;

/// The buffers the loader returned, as the kernel layer reads them.
struct DrawableBufferInfo {
  uint8_t wantBack;
  uint8_t wantFront;
  uint32_t frontName;
  uint32_t backName;
  const void* frontImage;
  const void* backImage;
};

class DriDrawable : public std::enable_shared_from_this<DriDrawable> {
 public:
  DriDrawable() = default;
  DriDrawable(const DriDrawable&) = delete;
  DriDrawable& operator=(const DriDrawable&) = delete;
  virtual ~DriDrawable();

  /// Stores the screen and loader private, copies config (null: none) and
  /// registers the drawable with the screen. False leaves it unregistered.
  bool init(const std::shared_ptr<DriScreen>& screen, const FramebufferConfig* config,
            void* loaderPrivate);

  /// Presentation flush: a single-buffered drawable that is still alive
  /// has the loader show its front buffer; a double-buffered one is
  /// presented by its context's swap.
  virtual void flush();
  /// Asks the loader for the drawable's current buffers.
  virtual void queryLoaderBuffers(GlContext* ctx);
  /// Counts the buffer names that changed since the previous query: bit 0
  /// the back buffer, bit 1 the front buffer.
  virtual uint32_t notifyBufferChanges(GlContext* ctx);
  /// True when the buffers are known to be current; the first call after
  /// an invalidation answers false and records the stamp.
  virtual bool isStampCurrent();
  virtual bool getSize(uint32_t& width, uint32_t& height, int32_t rectangle[4], uint32_t& extra);

  /// The loader's invalidation: the buffers must be queried again.
  void invalidate();
  /// Clears alive: the drawable never calls the loader again.
  void markDestroyed();
  /// At unload: clears initialised, so destruction skips the GL side.
  void forgetGlSide();

  DriDrawableHandle* handle() { return reinterpret_cast<DriDrawableHandle*>(this); }
  const DrawableBufferInfo& bufferInfo() const { return buffers_; }
  uint32_t stamp() const;
  int32_t kind() const { return kind_; }
  const std::shared_ptr<DriScreen>& screen() const { return screen_; }

 private:
  void queryDri2Buffers();
  void queryImageBuffers();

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
  uint32_t previousFrontName_ = kNoBufferName;
  uint32_t previousBackName_ = kNoBufferName;
  mutable std::mutex lock_;
};

/// Adds one to a 32-bit stamp, stepping over the value with all bits set.
constexpr uint32_t nextStamp(uint32_t stamp) {
  return stamp + 1 == 0xFFFFFFFFu ? stamp + 2 : stamp + 1;
}

}  // namespace qa::dri
