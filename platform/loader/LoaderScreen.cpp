// The loader's side of DRI screens and its in-memory windows.
#include "platform/loader/LoaderScreen.h"

#include "platform/kernel/M407Uapi.h"

#include <xf86drm.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace qa::platform {
namespace {

// Plays the window system for a driver screen: the driver calls back through the static loader
// tables, whose functions turn the loader private pointer into a LoaderWindow and let it answer. A
// window makes its buffers and images on first request and keeps them by attachment until they are
// dropped. Buffers are made on the display server's descriptor and images through the driver's own
// image record, so both descriptor and screen must outlive the windows. LoaderScreen::destroy()
// keeps to that order.
constexpr uint32_t kBytesPerPixel = 4;
// Window buffers are laid out as the display server lays out a tiled
// surface: rows of whole tiles, whole tile rows.
constexpr uint32_t kPitchAlignment = 512;
constexpr uint32_t kRowAlignment = 64;

// The cast holds only if the pointer was handed over as a LoaderWindow*, as the screen does with
// rootWindow_ and imageOf with this.
LoaderWindow* windowOf(void* loaderPrivate) { return static_cast<LoaderWindow*>(loaderPrivate); }

DriBufferRecord* dri2GetBuffers(DriDrawableHandle*, int* width, int* height,
                                unsigned int* attachments, int count, int* outCount,
                                void* loaderPrivate) {
  return windowOf(loaderPrivate)->answerDri2Query(width, height, attachments, count, outCount);
}

void flushFrontBuffer(DriDrawableHandle*, void* loaderPrivate) {
  windowOf(loaderPrivate)->flushFront();
}

int imageGetBuffers(DriDrawableHandle*, unsigned int format, uint32_t*, void* loaderPrivate,
                    uint32_t mask, DriImageList* images) {
  return windowOf(loaderPrivate)->answerImageQuery(format, mask, images);
}

DriImageHandle* lookupEglImage(DriScreenHandle*, void* image, void* loaderPrivate);

const DriDri2LoaderExtension kDri2Loader = {
    {"DRI_DRI2Loader", 3}, dri2GetBuffers, flushFrontBuffer, dri2GetBuffers};
const DriImageLoaderExtension kImageLoader = {{"DRI_IMAGE_LOADER", 1}, imageGetBuffers,
                                              flushFrontBuffer};
const DriImageLookupExtension kImageLookup = {{"DRI_IMAGE_LOOKUP", 1}, lookupEglImage};
const DriUseInvalidateExtension kUseInvalidate = {{"DRI_UseInvalidate", 1}};

}  // namespace

// --- Windows ----------------------------------------------------------------

LoaderWindow::LoaderWindow(LoaderScreen& screen, int width, int height)
    : screen_(screen), width_(width), height_(height) {}

// Images can be destroyed only while the screen's handle is live, since imageExtension() is null
// without it. GEM handles belong to the descriptor that made them, so they are closed on
// serverFd().
LoaderWindow::~LoaderWindow() {
  const DriImageExtension* image = screen_.imageExtension();
  for (auto& [attachment, handle] : images_)
    if (image && handle) image->destroyImage(handle);
  for (Buffer& buffer : buffers_) {
    drm_gem_close close = {buffer.handle, 0};
    drmIoctl(screen_.serverFd(), DRM_IOCTL_GEM_CLOSE, &close);
  }
}

// The result points into buffers_, so it holds only until a buffer is added or dropped;
// answerDri2Query copies it at once.
const DriBufferRecord* LoaderWindow::buffer(uint32_t attachment) {
  for (Buffer& buffer : buffers_)
    if (buffer.record.attachment == attachment) return &buffer.record;
  // Rounds up to whole units: a 200x100 window has 800 bytes a row, giving a pitch of 1024, and
  // 128 rows, so 131072 bytes. The 64-bit arithmetic keeps the product from overflowing 32 bits.
  const uint64_t pitch =
      (uint64_t(width_) * kBytesPerPixel + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
  const uint64_t rows = (uint64_t(height_ > 0 ? height_ : 1) + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  m407_gem_create create = {pitch * rows, 0, 0};
  if (drmIoctl(screen_.serverFd(), M407_IOCTL_GEM_CREATE, &create) != 0) return nullptr;
  // The GEM handle has meaning only on the server's descriptor; the flink name is global, so the
  // driver can open the buffer on its own connection.
  drm_gem_flink flink = {create.handle, 0};
  if (drmIoctl(screen_.serverFd(), DRM_IOCTL_GEM_FLINK, &flink) != 0) {
    // Without a name the buffer is of no use to the driver and is not yet in buffers_, so nothing
    // else would close it.
    drm_gem_close close = {create.handle, 0};
    drmIoctl(screen_.serverFd(), DRM_IOCTL_GEM_CLOSE, &close);
    return nullptr;
  }
  buffers_.push_back({{attachment, flink.name, uint32_t(pitch), kBytesPerPixel, 0}, create.handle});
  return &buffers_.back().record;
}

void LoaderWindow::dropBuffer(uint32_t attachment) {
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (buffers_[i].record.attachment != attachment) continue;
    drm_gem_close close = {buffers_[i].handle, 0};
    drmIoctl(screen_.serverFd(), DRM_IOCTL_GEM_CLOSE, &close);
    buffers_.erase(buffers_.begin() + long(i));
    // buffer() makes at most one entry for each attachment, so the search can stop. The image of
    // the same attachment is looked for separately below.
    break;
  }
  auto image = images_.find(attachment);
  if (image == images_.end()) return;
  if (const DriImageExtension* extension = screen_.imageExtension())
    extension->destroyImage(image->second);
  images_.erase(image);
}

// The new size is set first, so anything made later uses it. Dropping by buffer also takes images
// of the same attachment; the second loop takes those that have no buffer. Each call removes at
// least one entry, so both loops end.
void LoaderWindow::resize(int width, int height) {
  width_ = width;
  height_ = height;
  while (!buffers_.empty()) dropBuffer(buffers_.back().record.attachment);
  while (!images_.empty()) dropBuffer(images_.begin()->first);
}

void LoaderWindow::move(int x, int y) {
  x_ = x;
  y_ = y;
}

void LoaderWindow::replaceBuffer(uint32_t attachment) { dropBuffer(attachment); }

// Removing before adding keeps each attachment in the list at most once, so repeated calls with
// true need only one call with false.
void LoaderWindow::answerUnknownName(uint32_t attachment, bool on) {
  for (size_t i = 0; i < unknownNames_.size(); ++i)
    if (unknownNames_[i] == attachment) unknownNames_.erase(unknownNames_.begin() + long(i));
  if (on) unknownNames_.push_back(attachment);
}

bool LoaderWindow::swap(DriContextHandle* context, DriDrawableHandle* drawable) {
  const DriLoader& driver = screen_.driver();
  auto core = driver.driverRecord<DriCoreExtension>("DRI_Core");
  if (!core || !screen_.handle()) return false;
  const DriExtension* const* records = core->getExtensions(screen_.handle());
  auto flush = reinterpret_cast<const DriFlushExtension*>(findExtension(records, "DRI2_Flush"));
  auto throttle =
      reinterpret_cast<const DriThrottleExtension*>(findExtension(records, "DRI2_Throttle"));
  // Both records are found before either is called, so a screen that lacks one is not left with a
  // flush and no throttle.
  if (!flush || !throttle) return false;
  constexpr unsigned kFlushDrawable = 1, kFlushContext = 2;
  constexpr int kNoThrottle = 3, kThrottleSwapBuffer = 0;
  flush->flushWithFlags(context, drawable, kFlushDrawable | kFlushContext, kNoThrottle);
  throttle->throttle(context, drawable, kThrottleSwapBuffer);
  return true;
}

DriBufferRecord* LoaderWindow::answerDri2Query(int* width, int* height,
                                               const unsigned int* attachments, int count,
                                               int* outCount) {
  // The query is logged as asked, including attachments that the device then refuses. A negative
  // count is logged as an empty list.
  queries_.emplace_back(attachments, attachments + (count > 0 ? count : 0));
  answer_.clear();
  constexpr uint32_t kUnknownName = 0x7fff0000u;
  for (int i = 0; i < count; ++i) {
    const DriBufferRecord* record = buffer(attachments[i]);
    // A refused attachment is left out, so *outCount can be below count and the driver must go by
    // each record's attachment, not its position.
    if (!record) continue;
    answer_.push_back(*record);
    // Only the copy in answer_ is changed; the record in buffers_ keeps its real name for later
    // queries.
    for (uint32_t unknown : unknownNames_)
      if (unknown == attachments[i]) answer_.back().name = kUnknownName;
  }
  *width = width_;
  *height = height_;
  *outCount = int(answer_.size());
  // The array belongs to the window and is overwritten by the next query.
  return answer_.data();
}

DriImageHandle* LoaderWindow::imageOf(uint32_t attachment, unsigned int format) {
  auto found = images_.find(attachment);
  if (found != images_.end()) return found->second;
  const DriImageExtension* image = screen_.imageExtension();
  if (!image) return nullptr;
  constexpr unsigned kPlainUse = 0;
  DriImageHandle* handle =
      image->createImage(screen_.handle(), width_, height_, int(format), kPlainUse, this);
  // A refusal is not stored, so the next query tries again. Images are kept by attachment alone,
  // and format counts only when one is made.
  if (handle) images_[attachment] = handle;
  return handle;
}

// Returns 0 as soon as a requested image cannot be made. imageMask names just the images filled
// in, and a mask with neither bit succeeds with an empty list.
int LoaderWindow::answerImageQuery(unsigned int format, uint32_t mask, DriImageList* images) {
  *images = {};
  if (mask & DriImageBufferBack) {
    images->back = imageOf(DriBufferBackLeft, format);
    if (!images->back) return 0;
    images->imageMask |= DriImageBufferBack;
  }
  if (mask & DriImageBufferFront) {
    images->front = imageOf(DriBufferFrontLeft, format);
    if (!images->front) return 0;
    images->imageMask |= DriImageBufferFront;
  }
  return 1;
}

// --- Screens ----------------------------------------------------------------

namespace {

// Here the private pointer is the screen's own, rootWindow_, which exists to lead back to the
// LoaderScreen and its registered images.
DriImageHandle* lookupEglImage(DriScreenHandle*, void* image, void* loaderPrivate) {
  return windowOf(loaderPrivate)->screen().lookUpEglImage(image);
}

}  // namespace

LoaderScreen::LoaderScreen(const DriLoader& driver, int fd, const LoaderOffer& offer,
                           bool useScreen2)
    : driver_(driver), fd_(fd), rootWindow_(new LoaderWindow(*this, 0, 0)) {
  // The window buffers belong to the display server, which has a device
  // connection of its own.
  if (char* node = drmGetDeviceNameFromFd2(fd)) {
    // If this open fails, serverFd_ stays negative and serverFd() falls back to the screen's
    // descriptor.
    serverFd_ = open(node, O_RDWR | O_CLOEXEC);
    free(node);
  }
  if (offer.dri2Loader) extensions_.push_back(&kDri2Loader.base);
  if (offer.imageLoader) extensions_.push_back(&kImageLoader.base);
  if (offer.imageLookup) extensions_.push_back(&kImageLookup.base);
  if (offer.useInvalidate) extensions_.push_back(&kUseInvalidate.base);
  // The list must be complete before data() is passed on, because a later push_back could move the
  // array. As a member it lasts as long as the LoaderScreen.
  extensions_.push_back(nullptr);
  auto dri2 = driver.driverRecord<DriDri2Extension>("DRI_DRI2");
  // Leaves handle_ and configs_ null, just as when the driver refuses the screen.
  if (!dri2) return;
  if (useScreen2)
    handle_ = dri2->createNewScreen2(0, fd, extensions_.data(),
                                     const_cast<const DriExtension**>(driver.driverExtensions()),
                                     &configs_, rootWindow_.get());
  else
    handle_ = dri2->createNewScreen(0, fd, extensions_.data(), &configs_, rootWindow_.get());
}

LoaderScreen::~LoaderScreen() { destroy(); }

// Windows go first, while the screen can still destroy their images. The root window follows the
// screen that was given its pointer, and the server descriptor is closed last because window
// destructors close GEM handles on it. The driver library must still be loaded, or its "DRI_Core"
// record is not found and destroyScreen is not called.
void LoaderScreen::destroy() {
  windows_.clear();
  if (handle_)
    if (auto core = driver_.driverRecord<DriCoreExtension>("DRI_Core")) core->destroyScreen(handle_);
  handle_ = nullptr;
  rootWindow_.reset();
  if (serverFd_ >= 0) close(serverFd_);
  serverFd_ = -1;
}

const DriImageExtension* LoaderScreen::imageExtension() const {
  auto core = driver_.driverRecord<DriCoreExtension>("DRI_Core");
  if (!handle_ || !core || !core->getExtensions) return nullptr;
  return reinterpret_cast<const DriImageExtension*>(
      findExtension(core->getExtensions(handle_), "DRI_IMAGE"));
}

size_t LoaderScreen::configCount() const {
  size_t count = 0;
  while (configs_ && configs_[count]) ++count;
  return count;
}

// Windows are held by pointer, so the reference stays good as windows_ grows, until destroy().
LoaderWindow& LoaderScreen::createWindow(int width, int height) {
  windows_.push_back(std::make_unique<LoaderWindow>(*this, width, height));
  return *windows_.back();
}

DriImageHandle* LoaderScreen::importImage(const LoaderScreen& from, DriImageHandle* image,
                                          ImageImport how) const {
  const DriImageExtension* source = from.imageExtension();
  const DriImageExtension* target = imageExtension();
  if (!source || !target || !image) return nullptr;
  enum { Stride = 0x2000, Name = 0x2002, Width = 0x2004, Height = 0x2005, Fd = 0x2007,
         Fourcc = 0x2008 };
  int width = 0, height = 0, code = 0;
  int strides[3] = {}, offsets[3] = {};
  // Each query returns 0 on failure, and one missing value ends the import before a name or
  // descriptor is exported. Only one plane is described, at offset 0.
  if (!source->queryImage(image, Width, &width) || !source->queryImage(image, Height, &height) ||
      !source->queryImage(image, Stride, &strides[0]) ||
      !source->queryImage(image, Fourcc, &code))
    return nullptr;
  int handle = -1;
  if (how == ImageImport::ByName) {
    if (!source->queryImage(image, Name, &handle)) return nullptr;
    return target->createImageFromNames(handle_, width, height, code, &handle, 1, strides, offsets,
                                        nullptr);
  }
  if (!source->queryImage(image, Fd, &handle)) return nullptr;
  // The descriptor is closed below whether or not the import succeeded, so it does not leak when
  // the target refuses.
  DriImageHandle* imported = target->createImageFromFds(handle_, width, height, code, &handle, 1,
                                                        strides, offsets, nullptr);
  // The driver keeps a descriptor of its own; the exported one is ours.
  close(handle);
  return imported;
}

DriImageHandle* LoaderScreen::lookUpEglImage(void* eglImage) const {
  auto found = eglImages_.find(eglImage);
  return found == eglImages_.end() ? nullptr : found->second;
}

}  // namespace qa::platform
