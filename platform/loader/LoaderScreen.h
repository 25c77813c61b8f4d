// The loader's side of DRI screens: the loader records it offers a driver
// screen ("DRI_DRI2Loader" or "DRI_IMAGE_LOADER", "DRI_IMAGE_LOOKUP",
// "DRI_UseInvalidate"), and in-memory windows whose buffers are kernel
// buffers of the simulated device: made by the display server and handed
// to the driver by global name (DRI2 loader), or made by the driver's
// createImage (image loader). A second client imports images by PRIME
// descriptor or global name.
#pragma once

#include "platform/interface/DriInterface.h"
#include "platform/loader/DriLoader.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace qa::platform {

/// Which loader records a screen is offered.
struct LoaderOffer {
  bool dri2Loader = false;
  bool imageLoader = true;
  bool imageLookup = true;
  bool useInvalidate = true;
};

class LoaderScreen;

/// An in-memory window. Its buffers are made on the device the first time
/// the driver asks for an attachment, and stay until the window goes.
class LoaderWindow {
 public:
  LoaderWindow(LoaderScreen& screen, int width, int height);
  ~LoaderWindow();
  LoaderWindow(const LoaderWindow&) = delete;
  LoaderWindow& operator=(const LoaderWindow&) = delete;

  LoaderScreen& screen() const { return screen_; }
  int width() const { return width_; }
  int height() const { return height_; }
  /// Front-buffer flushes the driver asked for.
  unsigned flushCount() const { return flushCount_; }
  /// Attachment lists of the driver's DRI2 buffer queries, in order.
  const std::vector<std::vector<uint32_t>>& bufferQueries() const { return queries_; }

  /// The buffer of an attachment (made on first use); null when the device
  /// refuses it.
  const DriBufferRecord* buffer(uint32_t attachment);

  /// The window takes a new size: its buffers are made again at that size
  /// when next asked for (the driver learns of it by invalidation).
  void resize(int width, int height);
  /// The window moves: its size and buffers stay.
  void move(int x, int y);
  int x() const { return x_; }
  int y() const { return y_; }
  /// The attachment gets a new buffer, with a new name, at the next query.
  void replaceBuffer(uint32_t attachment);
  /// Queries answer the attachment with a name no buffer has, until
  /// cleared with false.
  void answerUnknownName(uint32_t attachment, bool on);

  /// Swaps the window as a loader does: the context's presentation flush of
  /// the drawable through "DRI2_Flush" (without its throttle), then the
  /// frame throttle through "DRI2_Throttle". False when the screen lacks
  /// either record.
  bool swap(DriContextHandle* context, DriDrawableHandle* drawable);

  // The loader records' operations on this window.
  DriBufferRecord* answerDri2Query(int* width, int* height, const unsigned int* attachments,
                                   int count, int* outCount);
  int answerImageQuery(unsigned int format, uint32_t mask, DriImageList* images);
  void flushFront() { ++flushCount_; }

 private:
  struct Buffer {
    DriBufferRecord record;
    uint32_t handle;
  };
  DriImageHandle* imageOf(uint32_t attachment, unsigned int format);

  void dropBuffer(uint32_t attachment);

  LoaderScreen& screen_;
  int width_;
  int height_;
  int x_ = 0;
  int y_ = 0;
  std::vector<uint32_t> unknownNames_;
  unsigned flushCount_ = 0;
  std::vector<Buffer> buffers_;
  std::vector<DriBufferRecord> answer_;
  std::vector<std::vector<uint32_t>> queries_;
  std::map<uint32_t, DriImageHandle*> images_;
};

/// How a second client imports another screen's image.
enum class ImageImport { ByFd, ByName };

/// A driver screen made through the loader on an open DRM descriptor.
class LoaderScreen {
 public:
  /// Creates the screen through createNewScreen2, or createNewScreen when
  /// useScreen2 is false; handle() is null when the driver refused.
  LoaderScreen(const DriLoader& driver, int fd, const LoaderOffer& offer, bool useScreen2 = true);
  /// Destroys the windows, then the screen.
  ~LoaderScreen();
  LoaderScreen(const LoaderScreen&) = delete;
  LoaderScreen& operator=(const LoaderScreen&) = delete;

  DriScreenHandle* handle() const { return handle_; }
  int fd() const { return fd_; }
  /// The display server's own connection to the device, on which the
  /// windows' buffers are made (the screen's descriptor when it has none).
  int serverFd() const { return serverFd_ >= 0 ? serverFd_ : fd_; }
  const DriLoader& driver() const { return driver_; }

  /// The configurations the driver returned: null when it returned none.
  const DriConfigHandle** configs() const { return configs_; }
  size_t configCount() const;

  /// The screen's "DRI_IMAGE" record, through which window buffers become
  /// images; null before the screen exists.
  const DriImageExtension* imageExtension() const;

  /// The loader records this screen was offered, null-terminated.
  const DriExtension* const* loaderExtensions() const { return extensions_.data(); }

  /// A new window; the screen owns it.
  LoaderWindow& createWindow(int width, int height);

  /// Imports an image of another screen (or this one) as a second client
  /// does: its PRIME descriptor through createImageFromFds, or its global
  /// name through createImageFromNames, with the size, stride and fourcc
  /// the image answers. Null when either side refuses; the caller
  /// destroys the image.
  DriImageHandle* importImage(const LoaderScreen& from, DriImageHandle* image,
                              ImageImport how) const;

  /// Makes an EGL image handle known to the image lookup.
  void registerEglImage(void* eglImage, DriImageHandle* image) { eglImages_[eglImage] = image; }
  DriImageHandle* lookUpEglImage(void* eglImage) const;

  /// Destroys the windows and the screen now (the destructor then does
  /// nothing more).
  void destroy();

 private:
  const DriLoader& driver_;
  int fd_;
  int serverFd_ = -1;
  DriScreenHandle* handle_ = nullptr;
  const DriConfigHandle** configs_ = nullptr;
  std::vector<const DriExtension*> extensions_;
  std::vector<std::unique_ptr<LoaderWindow>> windows_;
  std::map<void*, DriImageHandle*> eglImages_;
  // The screen's own private pointer leads here: a window of no size.
  std::unique_ptr<LoaderWindow> rootWindow_;
};

}  // namespace qa::platform
