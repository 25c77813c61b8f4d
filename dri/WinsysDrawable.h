// The GL side of a loader drawable: the window-system framebuffer of one
// window, the attachment surfaces its format calls for, and the loader's
// front and back buffers imported into them.
//
// A drawable decides which slots its format gets, brings its buffers up to
// date with the loader before a context uses them (a query when the loader
// invalidated the window, a reallocation at a new size, a re-import of a
// buffer whose name changed), gives each surface the buffer hooks that say
// where its pixels live, and brackets every CPU access to its attachments
// with the framebuffer's nesting lock. A window whose buffers cannot be had
// degrades: it renders nowhere and refuses access until a resize.
#pragma once

#include "core/resources/FramebufferAccess.h"
#include "dri/FramebufferConfig.h"

#include <cstdint>
#include <mutex>

namespace qa {

struct DrawableRecord;
struct Framebuffer;
struct GlContext;
struct KernelBuffer;
struct Renderbuffer;
struct RenderSurface;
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

struct WindowSurface;
struct WinsysDrawable;

/// The buffer hooks of a surface: where its pixels live and how the CPU
/// reaches them.
struct SurfaceBufferHooks {
  /// Gives the surface its storage; false when it cannot.
  bool (*allocate)(WindowSurface& surface, WinsysDrawable& drawable);
  /// Gives the CPU a pointer: one of the AcquireResult values.
  uint32_t (*acquire)(WindowSurface& surface, WinsysDrawable& drawable, uint32_t access);
  /// Drops the storage (ctx may be null).
  void (*release)(GlContext* ctx, WindowSurface& surface, WinsysDrawable& drawable);
};

/// Results of a surface's acquire hook.
enum AcquireResult : uint32_t {
  AcquireMapped = 0,
  AcquireFailed = 2,
  /// The storage was lost: the framebuffer must be reallocated.
  AcquireLost = 4,
};

/// Access kinds of the access protocol.
enum : uint32_t {
  AccessRead = 1,
  AccessWrite = 2,
};

/// One attachment surface. Its renderbuffer holds one reference for each
/// slot that refers to the surface.
struct WindowSurface {
  Renderbuffer* owner;
  /// The surface keeps a storage object of its own (system-memory and
  /// renderbuffer-with-storage surfaces); window-system surfaces keep
  /// their buffer in their tracking record instead.
  bool hasStorage;
  /// Attachments of the storage object; counted only with one.
  uint32_t attachCount;
  uint32_t colorBits;
  const PixelFormatDescriptor* format;
  /// The surface's device allocation (an imported loader buffer or one of
  /// the framebuffer's own), or null; owned.
  KernelBuffer* buffer;
  uint32_t width;
  uint32_t height;
  uint32_t layers;
  /// The GL formats chosen at allocation.
  uint32_t glFormat;
  uint32_t internalFormat;
  /// The CPU's view while acquired: null when not mapped.
  uint8_t* cpuPointer;
  uint8_t* mappedBase;
  uint64_t offset;
  uint64_t pitch;
  /// A system-memory block (64-byte aligned) and its byte size.
  uint8_t* block;
  uint64_t blockSize;
  /// The presentation group was allocated through this surface.
  bool presentationAllocated;
  const SurfaceBufferHooks* hooks;
};

/// Bytes per pixel of a surface: from its format, else from its colour
/// bits.
uint32_t surfaceBytesPerPixel(const WindowSurface& surface);

/// The hook sets of window-system surfaces.
extern const SurfaceBufferHooks kWindowSlotHooks;
extern const SurfaceBufferHooks kSystemMemoryHooks;
extern const SurfaceBufferHooks kPresentationHooks;

/// Change flags of the window-system framebuffer.
enum : uint32_t {
  ChangeInvalidated = 0x1,
  ChangeResized = 0x2,
  ChangeReserved = 0x4,
};

/// Allocation roles handed to a device allocation.
enum : uint32_t {
  RoleImported = 0x1,
  RoleColor = 0x2,
  RoleDepth = 0x4,
  RolePresentable = 0x8,
  RoleStencil = 0x10,
  RoleFront = 0x10000,
  RoleBack = 0x20000,
  RoleSecondBack = 0x40000,
  RoleFrontImport = RoleFront | RolePresentable | RoleImported,
  RoleBackImport = RoleBack | RolePresentable | RoleColor,
};

/// One device allocation of a window's buffers, as the allocation log
/// records it.
struct WindowAllocation {
  uint32_t slot;
  uint32_t role;
  uint32_t internalFormat;
};

struct WinsysDrawable {
 public:
  WinsysDrawable(const dri::DrawableFormatInfo& format, dri::DriDrawable& loaderDrawable,
                 ScreenDevice& device);
  WinsysDrawable(const WinsysDrawable&) = delete;
  WinsysDrawable& operator=(const WinsysDrawable&) = delete;

  /// Creates the window-system framebuffer with the format's buffer
  /// selection and sample count; framebuffer() stays null when out of
  /// memory.
  void createFramebuffer();
  /// Creates the surfaces the format plans and the link through which the
  /// kernel layer finds the loader's buffers. The argument has no effect.
  bool createAttachments(bool arg);
  /// Brings the buffers up to date with the loader: queries it when the
  /// change flags or its stamp say so, reallocates after a resize and
  /// re-imports changed names otherwise. unchanged says whether nothing
  /// needed doing. False when the framebuffer is not complete (with
  /// GL_OUT_OF_MEMORY on ctx unless degraded).
  bool updateBuffers(GlContext* ctx, bool& unchanged);
  /// Takes the loader drawable's size; a new size marks the framebuffer
  /// resized.
  void updateSize();
  /// Gives every attachment its storage at the framebuffer's size; false
  /// when the presentation buffer cannot be had (the drawable is then
  /// degraded) or an allocation failed.
  bool allocateBuffers(GlContext* ctx);
  /// Sets the drawable-revalidation bit of ctx.
  void markDirty(GlContext* ctx);
  /// The loader invalidated the window: the next validation re-queries.
  void invalidate();
  /// Increases the flush count (each presentation flush).
  void countFlush() { ++flushCount_; }
  /// Exchanges the buffers of two slots.
  void exchangeSlots(uint32_t slotA, uint32_t slotB);
  /// Re-imports the loader's back (isBack) or front buffer into slot 1 or
  /// 0. False, and degraded from then on, when it cannot be imported.
  bool bufferChanged(GlContext* ctx, bool isBack);
  /// Releases every slot's storage and surface, the link, the framebuffer
  /// and the drawable itself.
  void destroy();

  WindowSurface* getSlotSurface(uint32_t slot) const;
  /// Makes an empty slot refer to surface, whose references the caller
  /// has already counted.
  void aliasSlot(uint32_t slot, WindowSurface* surface);
  const dri::DrawableFormatInfo& getFormatInfo() const { return format_; }
  ScreenDevice* getScreenDevice() const { return device_; }
  dri::DriDrawable* loaderDrawable() const { return loaderDrawable_; }
  /// The loader side's answer to whether an exclusive present may keep
  /// the back buffer's lossless compression.
  bool allowsCompressedPresent() const;
  /// The window-system framebuffer (GL name 0).
  Framebuffer* framebuffer() const { return framebuffer_; }

  /// Slots holding a surface, the slots the format plans and the slots
  /// that have storage.
  uint32_t attachmentMask() const { return attachmentMask_; }
  uint32_t plannedMask() const { return plannedMask_; }
  uint32_t allocatedMask() const { return allocatedMask_; }
  uint32_t changeFlags() const { return changeFlags_; }
  uint32_t revision() const { return revision_; }
  bool degraded() const { return degraded_; }
  bool complete() const { return complete_; }
  bool updating() const { return updating_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t layers() const { return layers_; }
  uint32_t resizeCounter() const { return resizeCounter_; }
  uint32_t flushCount() const { return flushCount_; }
  int32_t backBufferCount() const { return backBufferCount_; }
  bool usesPresentationSlot() const { return usesPresentationSlot_; }
  /// The device allocations since creation, oldest first.
  const WindowAllocation* allocationLog() const { return allocations_; }
  uint32_t allocationCount() const { return allocationCount_; }
  /// The link through which the kernel layer finds the loader's buffers;
  /// the hardware half keeps it while a context draws into the window.
  const DrawableRecord* bufferLink() const { return link_; }

  // The access protocol of the framebuffer's attachments.

  /// Acquires the slots of mask for the CPU: true holding the
  /// framebuffer's lock (once more for a nested acquire), false with the
  /// lock as it was.
  bool acquire(uint32_t mask, uint32_t access);
  /// Gives one acquire back; the last one ends the slots' access. Without
  /// an access in progress it only forgets the acquired slots.
  void release(uint32_t access);
  uint32_t accessCount() const { return uint32_t(accessCount_); }
  uint32_t acquiredMask() const { return acquiredMask_; }

  /// A device buffer for slot's surface with role (logged), or null.
  KernelBuffer* createSlotBuffer(uint32_t slot, const WindowSurface& surface, uint32_t role,
                                 uint32_t internalFormat);
  /// Allocates a device buffer for slot's surface with role (logged).
  bool allocateSlotBuffer(uint32_t slot, WindowSurface& surface, uint32_t role,
                          uint32_t internalFormat);
  /// Drops a surface's device buffer; clears its allocated bit.
  void releaseSurfaceBuffer(WindowSurface& surface);
  /// The slot holding surface, or kAttachmentSlots.
  uint32_t slotOf(const WindowSurface& surface) const;
  void markAllocated(uint32_t slot) { allocatedMask_ |= 1u << slot; }
  void clearAllocated(uint32_t slot) { allocatedMask_ &= ~(1u << slot); }
  void clearPlanned(uint32_t slot) { plannedMask_ &= ~(1u << slot); }
  void setBackBufferCount(int32_t count) { backBufferCount_ = count; }

  /// Rendering went to a front buffer since the last flush.
  bool frontPending = false;

 private:
  ~WinsysDrawable() = default;
  bool createSurface(uint32_t slot, uint32_t colorBits, const PixelFormatDescriptor* format,
                     bool withStorage);
  void installHooks();
  void releaseAllStorage(GlContext* ctx);
  void releaseSlot(uint32_t slot);
  /// The render surface of the surface's renderbuffer shows the buffer
  /// the surface holds in slot (a storage of the slot's kind), or none.
  void showBuffer(uint32_t slot, WindowSurface& surface);
  /// The tracking of the render surface of a surface without storage
  /// holds the buffer the surface holds in slot, or none.
  void trackBuffer(uint32_t slot, WindowSurface& surface, RenderSurface& shown);
  /// Destroys the surface's buffer once its render surface no longer
  /// shows it.
  void dropBuffer(WindowSurface& surface);
  bool allocatePasses(GlContext* ctx);
  /// Re-imports the buffer of a surface without storage in slot with role;
  /// false (degraded) when it cannot be had.
  bool reimportTracked(uint32_t slot, WindowSurface& surface, uint32_t role);
  bool allocateWindowSlot(uint32_t slot, WindowSurface& surface);
  void chooseFormats(uint32_t slot, WindowSurface& surface, GlContext* ctx) const;
  void bumpRevision();
  // The slot operations of the framebuffer access protocol.
  static int32_t mapSlot(void* owner, uint32_t slot, uint32_t access);
  static void endSlot(void* owner, uint32_t slot, uint32_t access);
  static void unlockSlots(void* owner);
  static const SlotAccessOps kSlotAccess;

  dri::DrawableFormatInfo format_;
  /// The context whose validation allocates or imports buffers (null
  /// outside one): tracked buffers take its API and sRGB switch.
  GlContext* allocatingContext_ = nullptr;
  Framebuffer* framebuffer_ = nullptr;
  WindowSurface* slots_[kAttachmentSlots] = {};
  ScreenDevice* device_;
  dri::DriDrawable* loaderDrawable_;
  DrawableRecord* link_ = nullptr;
  uint32_t attachmentMask_ = 0;
  uint32_t plannedMask_ = 0;
  uint32_t allocatedMask_ = 0;
  uint32_t changeFlags_ = 0;
  uint32_t revision_ = 1;
  uint32_t flushCount_ = 0;
  int32_t backBufferCount_ = 0;
  int32_t lastRectangle_[4] = {};
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t layers_ = 0;
  uint32_t resizeCounter_ = 0;
  int32_t accessCount_ = 0;
  uint32_t acquiredMask_ = 0;
  bool usesPresentationSlot_ = false;
  bool degraded_ = false;
  bool complete_ = false;
  bool updating_ = false;
  static constexpr uint32_t kAllocationLogSize = 64;
  WindowAllocation allocations_[kAllocationLogSize] = {};
  uint32_t allocationCount_ = 0;
  std::recursive_mutex lock_;
};

/// A drawable for the format, with its loader-side partner and the
/// screen's device; null when out of memory.
WinsysDrawable* createWinsysDrawable(const dri::DrawableFormatInfo& format,
                                     dri::DriDrawable& loaderDrawable, ScreenDevice& device);

/// Revalidates ctx's draw drawable before the default framebuffer is drawn
/// to: updates its buffers and, when they changed, the state that depends
/// on them; clears the drawable-revalidation bit unless the update failed.
void validateDrawableBuffers(GlContext* ctx);
/// The same for reading: true at once with a user read framebuffer bound,
/// else whether the read drawable's buffers are complete.
bool validateReadDrawableBuffers(GlContext* ctx);

/// The width in bytes of the stores a CPU clear fills one row with: whole
/// pixels for 8- and 4-byte pixels; for 2- and 1-byte pixels 32-bit words
/// when the row's bytes, the pitch and the start are multiples of 4, else
/// one pixel at a time; 0 (nothing written) for other pixel sizes.
uint32_t clearStoreBytes(uint32_t bytesPerPixel, uint64_t width, uintptr_t start, uint64_t pitch);

/// CPU clear of one attachment of the drawable's framebuffer, clipped to
/// the surface; value holds the pixel in its low bytes.
void clearSystemMemoryRect(WinsysDrawable& drawable, uint32_t slot, uint64_t value, int32_t x,
                           int32_t y, int32_t width, int32_t height);

/// After a flush: when rendering went to the front buffer, lets the loader
/// show it.
void notifyFrontRendering(WinsysDrawable& drawable);

/// Asked by batch submission: whether a flush for reason must first resolve
/// the window's multisample colour so that the front buffer can be copied.
bool checkEndOfFrameFrontCopy(WinsysDrawable& drawable, uint32_t reason);

}  // namespace qa
