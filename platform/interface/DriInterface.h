// The platform's DRI driver interface: the records a loader and a driver
// exchange. Every record begins with a name and a version; members follow in
// the order fixed for that record and version. A member a party does not offer
// is a null pointer.
#pragma once

#include <cstdint>

extern "C" {

// Tables of C function pointers join a loader and a driver that are built apart. The loader calls
// the DriGetExtensionsFn entry point, finds driver records by name, and creates a screen, which
// also yields the configs that drawables and contexts are made from. It passes its own records in
// at screen creation, and the driver calls back through them for buffers and front-buffer flushes.
// The loaderPrivate pointer given when an object is created lets such a callback find the loader's
// own object. Handles are opaque here, so either side can only pass them back to functions of the
// interface.
struct DriScreenHandle;
struct DriContextHandle;
struct DriDrawableHandle;
struct DriConfigHandle;
struct DriImageHandle;
// Declared early because allocateBuffer names it before its definition. Unlike the handles above,
// its fields are defined below and both sides read them.
struct DriBufferRecord;

/// Head of every record.
struct DriExtension {
  // Compared as a string to learn which record this head belongs to; only then may the pointer be
  // cast to the full record type.
  const char* name;
  // Tells how far the record extends. Check it before touching a later member: an older record may
  // end before that member, so even a null test would read past its end.
  int32_t version;
};

// --- Driver records -------------------------------------------------------

struct DriCoreExtension {
  // Must stay the first member, so that a pointer to the head and a pointer to the whole record
  // are the same address. The other records rely on this too.
  DriExtension base;
  // Gives two results: the screen as the return value and, through configs, a null-terminated
  // array of config pointers. The extensions array has no count either and ends at a null entry.
  DriScreenHandle* (*createNewScreen)(int screen, int fd, unsigned int sarea,
                                      const DriExtension** extensions,
                                      const DriConfigHandle*** configs, void* loaderPrivate);
  void (*destroyScreen)(DriScreenHandle* screen);
  const DriExtension** (*getExtensions)(DriScreenHandle* screen);
  int (*getConfigAttrib)(const DriConfigHandle* config, unsigned int attribute,
                         unsigned int* value);
  // Enumerates by position where getConfigAttrib looks up by attribute: a caller raises index from
  // 0 and reads both outputs until the call returns 0.
  int (*indexConfigAttrib)(const DriConfigHandle* config, int index, unsigned int* attribute,
                           unsigned int* value);
  DriDrawableHandle* (*createNewDrawable)(DriScreenHandle* screen, const DriConfigHandle* config,
                                          unsigned int drawable, unsigned int head,
                                          void* loaderPrivate);
  void (*destroyDrawable)(DriDrawableHandle* drawable);
  void (*swapBuffers)(DriDrawableHandle* drawable);
  DriContextHandle* (*createNewContext)(DriScreenHandle* screen, const DriConfigHandle* config,
                                        int renderType, DriContextHandle* shared,
                                        void* loaderPrivate);
  int (*copyContext)(DriContextHandle* dest, DriContextHandle* src, unsigned long mask);
  void (*destroyContext)(DriContextHandle* context);
  // Drawing and reading have separate drawables, which may be the same one.
  int (*bindContext)(DriContextHandle* context, DriDrawableHandle* draw, DriDrawableHandle* read);
  int (*unbindContext)(DriContextHandle* context);
};

struct DriDri2Extension {
  DriExtension base;
  // Takes no sarea, unlike the member of the same name in DriCoreExtension, so the two function
  // types are not interchangeable.
  DriScreenHandle* (*createNewScreen)(int screen, int fd, const DriExtension** extensions,
                                      const DriConfigHandle*** configs, void* loaderPrivate);
  DriDrawableHandle* (*createNewDrawable)(DriScreenHandle* screen, const DriConfigHandle* config,
                                          void* loaderPrivate);
  DriContextHandle* (*createNewContext)(DriScreenHandle* screen, const DriConfigHandle* config,
                                        DriContextHandle* shared, void* loaderPrivate);
  // Bit n of the result stands for API number n: a mask of 5 (binary 101) offers APIs 0 and 2. The
  // api arguments below take the number itself, not the bit.
  unsigned int (*getAPIMask)(DriScreenHandle* screen);
  DriContextHandle* (*createNewContextForAPI)(DriScreenHandle* screen, int api,
                                              const DriConfigHandle* config,
                                              DriContextHandle* shared, void* loaderPrivate);
  // Takes bits per pixel, while the record it returns counts bytes: 32 bits give a cpp of 4, so a
  // row 1920 pixels wide needs a pitch of at least 7680. The result goes back through
  // releaseBuffer.
  DriBufferRecord* (*allocateBuffer)(DriScreenHandle* screen, unsigned int attachment,
                                     unsigned int bitsPerPixel, int width, int height);
  void (*releaseBuffer)(DriScreenHandle* screen, DriBufferRecord* buffer);
  // The attributes are name and value pairs and attributeCount counts pairs, so a count of 2 means
  // four words are read. On failure the result is null and error holds a DriContextError value.
  DriContextHandle* (*createContextAttribs)(DriScreenHandle* screen, int api,
                                            const DriConfigHandle* config,
                                            DriContextHandle* shared, unsigned int attributeCount,
                                            const uint32_t* attributes, unsigned int* error,
                                            void* loaderPrivate);
  // Also receives the driver's own extension list. It stands last because inserting it beside
  // createNewScreen would shift every later member for parties built against the earlier layout.
  DriScreenHandle* (*createNewScreen2)(int screen, int fd, const DriExtension** loaderExtensions,
                                       const DriExtension** driverExtensions,
                                       const DriConfigHandle*** configs, void* loaderPrivate);
};

// Repeats four members of DriDri2Extension with the same signatures, so one function can serve
// both records. Their positions differ, so a pointer to one record must never be read as the
// other.
struct DriImageDriverExtension {
  DriExtension base;
  DriScreenHandle* (*createNewScreen2)(int screen, int fd, const DriExtension** loaderExtensions,
                                       const DriExtension** driverExtensions,
                                       const DriConfigHandle*** configs, void* loaderPrivate);
  DriDrawableHandle* (*createNewDrawable)(DriScreenHandle* screen, const DriConfigHandle* config,
                                          void* loaderPrivate);
  DriContextHandle* (*createContextAttribs)(DriScreenHandle* screen, int api,
                                            const DriConfigHandle* config,
                                            DriContextHandle* shared, unsigned int attributeCount,
                                            const uint32_t* attributes, unsigned int* error,
                                            void* loaderPrivate);
  unsigned int (*getAPIMask)(DriScreenHandle* screen);
};

// --- Screen extensions ----------------------------------------------------

struct DriTexBufferExtension {
  DriExtension base;
  void (*setTexBuffer)(DriContextHandle* context, int target, DriDrawableHandle* drawable);
  // Adds a format to setTexBuffer, so the caller can say how the drawable's pixels are to be read,
  // such as with or without alpha.
  void (*setTexBuffer2)(DriContextHandle* context, int target, int format,
                        DriDrawableHandle* drawable);
  void (*releaseTexBuffer)(DriContextHandle* context, int target, DriDrawableHandle* drawable);
};

struct DriFenceExtension {
  DriExtension base;
  // The fence is an untyped pointer that only this record's functions understand. It is released
  // by destroyFence, which takes the screen and so needs no context.
  void* (*createFence)(DriContextHandle* context);
  void* (*getFenceFromClEvent)(DriScreenHandle* screen, intptr_t event);
  void (*destroyFence)(DriScreenHandle* screen, void* fence);
  // Blocks the calling thread for at most timeout nanoseconds and reports whether the fence
  // signalled. serverWaitSync instead makes the context's later GPU work wait, hence it has
  // neither a timeout nor a result.
  unsigned char (*clientWaitSync)(DriContextHandle* context, void* fence, unsigned int flags,
                                  uint64_t timeout);
  void (*serverWaitSync)(DriContextHandle* context, void* fence, unsigned int flags);
};

struct DriFlushExtension {
  DriExtension base;
  void (*flush)(DriDrawableHandle* drawable);
  // Marks the buffers the driver holds for the drawable as stale, so that it asks the loader again
  // before using them.
  void (*invalidate)(DriDrawableHandle* drawable);
  void (*flushWithFlags)(DriContextHandle* context, DriDrawableHandle* drawable,
                         unsigned int flags, int throttleReason);
};

struct DriThrottleExtension {
  DriExtension base;
  void (*throttle)(DriContextHandle* context, DriDrawableHandle* drawable, int reason);
};

struct DriImageExtension {
  DriExtension base;
  DriImageHandle* (*createImageFromName)(DriScreenHandle* screen, int width, int height,
                                         int format, int name, int pitch, void* loaderPrivate);
  DriImageHandle* (*createImageFromRenderbuffer)(DriContextHandle* context, int renderbuffer,
                                                 void* loaderPrivate);
  void (*destroyImage)(DriImageHandle* image);
  DriImageHandle* (*createImage)(DriScreenHandle* screen, int width, int height, int format,
                                 unsigned int use, void* loaderPrivate);
  // The return value tells whether the attribute could be answered; check it before using value.
  unsigned char (*queryImage)(DriImageHandle* image, int attribute, int* value);
  // Yields a second handle to the same image with a loaderPrivate of its own; each handle needs
  // its own destroyImage.
  DriImageHandle* (*dupImage)(DriImageHandle* image, void* loaderPrivate);
  unsigned char (*validateUsage)(DriImageHandle* image, unsigned int use);
  DriImageHandle* (*createImageFromNames)(DriScreenHandle* screen, int width, int height,
                                          int fourcc, int* names, int nameCount, int* strides,
                                          int* offsets, void* loaderPrivate);
  DriImageHandle* (*fromPlanar)(DriImageHandle* image, int plane, void* loaderPrivate);
  DriImageHandle* (*createImageFromTexture)(DriContextHandle* context, int target,
                                            unsigned int texture, int depth, int level,
                                            unsigned int* error, void* loaderPrivate);
  // The fds, strides and offsets arrays run in parallel, one entry per plane. For a 1920 x 1080
  // NV12 image in one buffer with tightly packed rows, both strides are 1920 and the offsets are 0
  // and 1920 * 1080 = 2073600.
  DriImageHandle* (*createImageFromFds)(DriScreenHandle* screen, int width, int height,
                                        int fourcc, int* fds, int fdCount, int* strides,
                                        int* offsets, void* loaderPrivate);
  DriImageHandle* (*createImageFromDmaBufs)(DriScreenHandle* screen, int width, int height,
                                            int fourcc, int* fds, int fdCount, int* strides,
                                            int* offsets, int yuvColorSpace, int sampleRange,
                                            int horizontalSiting, int verticalSiting,
                                            unsigned int* error, void* loaderPrivate);
  // Destination comes before source, and each rectangle has its own size, so a blit can scale.
  void (*blitImage)(DriContextHandle* context, DriImageHandle* dst, DriImageHandle* src, int dstX0,
                    int dstY0, int dstWidth, int dstHeight, int srcX0, int srcY0, int srcWidth,
                    int srcHeight, int flags);
  int (*getCapabilities)(DriScreenHandle* screen);
};

struct DriConfigQueryExtension {
  DriExtension base;
  // The three queries differ only in the type written through value, so the caller must pick the
  // one that matches the option's type.
  int (*configQueryb)(DriScreenHandle* screen, const char* var, unsigned char* value);
  int (*configQueryi)(DriScreenHandle* screen, const char* var, int* value);
  int (*configQueryf)(DriScreenHandle* screen, const char* var, float* value);
};

// Has no functions: finding the record in a list is itself the answer.
struct DriRobustnessExtension {
  DriExtension base;
};

/// Error codes context creation writes for the loader.
enum DriContextError : unsigned int {
  // The values cross the boundary as plain unsigned integers, so both sides must agree on each
  // number. They are not contiguous: 4 has no name here.
  DriContextErrorSuccess = 0,
  DriContextErrorNoMemory = 1,
  DriContextErrorBadApi = 2,
  DriContextErrorBadVersion = 3,
  DriContextErrorUnknownAttribute = 5,
  /// The screen is not registered, or the share context was refused.
  DriContextErrorRefused = 6,
};

// --- Loader records -------------------------------------------------------

/// Attachments of DRI2 buffer queries.
enum : uint32_t {
  // Plain numbers, not bits: they cannot be combined into a mask, unlike the image-loader bits
  // further down.
  DriBufferFrontLeft = 0,
  DriBufferBackLeft = 1,
  DriBufferFakeFrontLeft = 7,
};

/// A buffer as DRI2 buffer queries and allocateBuffer describe it.
struct DriBufferRecord {
  uint32_t attachment;
  /// The kernel buffer's global name.
  uint32_t name;
  /// Bytes per row.
  uint32_t pitch;
  /// Bytes per pixel.
  uint32_t cpp;
  uint32_t flags;
};

/// "DRI_DRI2Loader": buffer queries and front-buffer flushes by name.
struct DriDri2LoaderExtension {
  DriExtension base;
  DriBufferRecord* (*getBuffers)(DriDrawableHandle* drawable, int* width, int* height,
                                 unsigned int* attachments, int count, int* outCount,
                                 void* loaderPrivate);
  void (*flushFrontBuffer)(DriDrawableHandle* drawable, void* loaderPrivate);
  // Here attachments holds pairs of attachment and format and count counts the pairs, so a count
  // of 2 covers four words; in getBuffers each entry is an attachment alone.
  DriBufferRecord* (*getBuffersWithFormat)(DriDrawableHandle* drawable, int* width, int* height,
                                           unsigned int* attachments, int count, int* outCount,
                                           void* loaderPrivate);
};

/// Buffer bits of image-loader queries.
enum : uint32_t {
  // Single bits, so one query can ask for both images with 0x1 | 0x2 = 0x3.
  DriImageBufferBack = 0x1,
  DriImageBufferFront = 0x2,
};

/// The images an image-loader query returns, by buffer bit.
struct DriImageList {
  // Says which of the pointers below were filled in; test its bit before using back or front, as
  // the loader may return fewer images than bufferMask asked for.
  uint32_t imageMask;
  DriImageHandle* back;
  DriImageHandle* front;
};

/// "DRI_IMAGE_LOADER": buffer queries as DRI images.
struct DriImageLoaderExtension {
  DriExtension base;
  int (*getBuffers)(DriDrawableHandle* drawable, unsigned int format, uint32_t* stamp,
                    void* loaderPrivate, uint32_t bufferMask, DriImageList* buffers);
  void (*flushFrontBuffer)(DriDrawableHandle* drawable, void* loaderPrivate);
};

/// "DRI_IMAGE_LOOKUP": the image behind an EGL image handle.
struct DriImageLookupExtension {
  DriExtension base;
  // Turns the untyped EGL handle an application supplied into the driver's own image; the driver
  // cannot interpret that handle itself.
  DriImageHandle* (*lookupEGLImage)(DriScreenHandle* screen, void* image, void* loaderPrivate);
};

/// "DRI_UseInvalidate": announces that the loader calls invalidate.
struct DriUseInvalidateExtension {
  // Nothing follows the head. Without this record in the loader's list, a driver cannot count on
  // DriFlushExtension's invalidate to learn that its buffers are stale.
  DriExtension base;
};

/// The entry point a loader looks up by name.
typedef const DriExtension** (*DriGetExtensionsFn)();

}  // extern "C"
