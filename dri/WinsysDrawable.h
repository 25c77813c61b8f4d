// The GL side of a loader drawable: the window-system framebuffer of one
// window, the attachment surfaces its format calls for, and the loader's
// front and back buffers imported into them.
//
// This is the part the DRI drawable drives: which slots a format gets, the
// back-left slot of a single-buffered window sharing the front-left surface,
// invalidation with the framebuffer's revision stamp, the re-import of a
// front or back buffer whose name changed, and the front-buffer
// notification after a flush. Sizing and storage allocation of the other
// attachments belong to the framebuffer and arrive with it.
#pragma once

#include "dri/FramebufferConfig.h"

#include <cstdint>

namespace qa {

struct DrawableRecord;
struct GlContext;
struct KernelBuffer;
struct Renderbuffer;
struct ScreenDevice;

namespace dri {
class DriDrawable;
}

/// Attachment slots of the window-system framebuffer.
enum AttachmentSlot : uint32_t {
  SlotFrontLeft = 0,
  SlotBackLeft = 1,
  SlotSecondBackLeft = 2,
  SlotFrontRight = 3,
  SlotBackRight = 4,
  SlotSecondBackRight = 5,
  SlotPresentation = 6,
  SlotFirstAuxiliary = 7,
  SlotDepth = 11,
  SlotStencil = 12,
  SlotAccumulation = 13,
  SlotMultisample = 14,
  kAttachmentSlots = 15,
};

/// One attachment surface. Its renderbuffer holds one reference for each
/// slot that refers to the surface.
struct RenderSurface {
  Renderbuffer* owner;
  /// The surface keeps a storage object of its own (system-memory and
  /// renderbuffer-with-storage surfaces); window-system surfaces keep
  /// their buffer in their tracking record instead.
  bool hasStorage;
  /// Attachments of the storage object; counted only with one.
  uint32_t attachCount;
  uint32_t colorBits;
  const PixelFormatDescriptor* format;
  /// The loader's buffer imported into the surface, or null; owned.
  KernelBuffer* buffer;
};

/// Change flags of the window-system framebuffer.
enum : uint32_t {
  ChangeInvalidated = 0x1,
  ChangeResized = 0x2,
};

/// Role flags of an import from the loader drawable.
enum : uint32_t {
  RoleFrontImport = 0x10009,
  RoleBackImport = 0x2000a,
};

struct WinsysDrawable {
 public:
  WinsysDrawable(const dri::DrawableFormatInfo& format, dri::DriDrawable& loaderDrawable,
                 ScreenDevice& device);
  WinsysDrawable(const WinsysDrawable&) = delete;
  WinsysDrawable& operator=(const WinsysDrawable&) = delete;

  /// Creates the surfaces the format plans and the link through which the
  /// kernel layer finds the loader's buffers. The argument has no effect.
  bool createAttachments(bool arg);
  /// The loader invalidated the window: the next validation re-queries.
  void invalidate();
  /// Re-imports the loader's back (isBack) or front buffer into slot 1 or
  /// 0. False, and degraded from then on, when it cannot be imported.
  bool bufferChanged(GlContext* ctx, bool isBack);
  /// Releases every slot's surface, the link and the drawable itself.
  void destroy();

  RenderSurface* getSlotSurface(uint32_t slot) const;
  /// Makes an empty slot refer to surface, whose references the caller
  /// has already counted.
  void aliasSlot(uint32_t slot, RenderSurface* surface);
  const dri::DrawableFormatInfo& getFormatInfo() const { return format_; }
  ScreenDevice* getScreenDevice() const { return device_; }
  dri::DriDrawable* loaderDrawable() const { return loaderDrawable_; }

  /// Slots holding a surface, and the slots the format plans.
  uint32_t attachmentMask() const { return attachmentMask_; }
  uint32_t plannedMask() const { return plannedMask_; }
  uint32_t changeFlags() const { return changeFlags_; }
  uint32_t revision() const { return revision_; }
  bool degraded() const { return degraded_; }
  /// The link through which the kernel layer finds the loader's buffers;
  /// the hardware half keeps it while a context draws into the window.
  const DrawableRecord* bufferLink() const { return link_; }

  /// Rendering went to a front buffer since the last flush.
  bool frontPending = false;

 private:
  ~WinsysDrawable() = default;
  bool createSurface(uint32_t slot, uint32_t colorBits, const PixelFormatDescriptor* format,
                     bool withStorage);
  void releaseSlot(uint32_t slot);
  bool loaderNamesBuffer(bool isBack) const;
  KernelBuffer* importLoaderBuffer(bool isBack);

  dri::DrawableFormatInfo format_;
  RenderSurface* slots_[kAttachmentSlots] = {};
  ScreenDevice* device_;
  dri::DriDrawable* loaderDrawable_;
  DrawableRecord* link_ = nullptr;
  uint32_t attachmentMask_ = 0;
  uint32_t plannedMask_ = 0;
  uint32_t changeFlags_ = 0;
  uint32_t revision_ = 1;
  uint32_t flushCount_ = 0;
  int32_t backBufferCount_ = 0;
  bool usesPresentationSlot_ = false;
  bool degraded_ = false;
};

/// A drawable for the format, with its loader-side partner and the
/// screen's device; null when out of memory.
WinsysDrawable* createWinsysDrawable(const dri::DrawableFormatInfo& format,
                                     dri::DriDrawable& loaderDrawable, ScreenDevice& device);

/// After a flush: when rendering went to the front buffer, lets the loader
/// show it.
void notifyFrontRendering(WinsysDrawable& drawable);

/// Asked by batch submission: whether a flush for reason must first resolve
/// the window's multisample colour so that the front buffer can be copied.
bool checkEndOfFrameFrontCopy(WinsysDrawable& drawable, uint32_t reason);

}  // namespace qa
