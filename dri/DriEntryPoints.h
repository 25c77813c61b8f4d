// The member functions of the driver's DRI records, implemented across the
// files of this folder, and the record lists handed to the loader.
#pragma once

#include "platform/interface/DriInterface.h"

namespace qa::dri {

// Screens and buffers.
DriScreenHandle* createNewScreen2(int screen, int fd, const DriExtension** loaderExtensions,
                                  const DriExtension** driverExtensions,
                                  const DriConfigHandle*** configs, void* loaderPrivate);
DriScreenHandle* createNewScreen(int screen, int fd, const DriExtension** loaderExtensions,
                                 const DriConfigHandle*** configs, void* loaderPrivate);
// A screen's drawable map and each registered drawable hold shared pointers to each other, so
// reference counts alone cannot free a screen while entries remain in that map.
void destroyScreen(DriScreenHandle* screen);
DriBufferRecord* allocateBuffer(DriScreenHandle* screen, unsigned int attachment,
                                unsigned int bitsPerPixel, int width, int height);
void releaseBuffer(DriScreenHandle* screen, DriBufferRecord* buffer);

// Framebuffer configurations.
int getConfigAttrib(const DriConfigHandle* config, unsigned int attribute, unsigned int* value);
// Callers enumerate by raising index from 0 until the call returns zero; attribute and value are
// both outputs here, unlike in getConfigAttrib.
int indexConfigAttrib(const DriConfigHandle* config, int index, unsigned int* attribute,
                      unsigned int* value);

// Contexts and the thread's binding.
DriContextHandle* createContextAttribs(DriScreenHandle* screen, int api,
                                       const DriConfigHandle* config, DriContextHandle* shared,
                                       unsigned int attributeCount, const uint32_t* attributes,
                                       unsigned int* error, void* loaderPrivate);
DriContextHandle* createNewContextForAPI(DriScreenHandle* screen, int api,
                                         const DriConfigHandle* config, DriContextHandle* shared,
                                         void* loaderPrivate);
DriContextHandle* createNewContext(DriScreenHandle* screen, const DriConfigHandle* config,
                                   DriContextHandle* shared, void* loaderPrivate);
void destroyContext(DriContextHandle* context);
// Only the draw side counts for presentation and throttling: both compare against the current
// context's drawDrawable, so a drawable bound just for reading gets neither.
int bindContext(DriContextHandle* context, DriDrawableHandle* draw, DriDrawableHandle* read);
// With no context current on the thread, flushing a double-buffered drawable returns without
// presenting, and isStampCurrent answers false without recording the stamp for a configured
// drawable.
int unbindContext(DriContextHandle* context);

// Drawables.
DriDrawableHandle* createNewDrawable(DriScreenHandle* screen, const DriConfigHandle* config,
                                     void* loaderPrivate);
// Searches the registered screens for the handle and ignores an unknown one. The drawable is
// marked destroyed before it leaves the map, because a context may still hold a reference; later
// buffer queries then return before reaching the loader.
void destroyDrawable(DriDrawableHandle* drawable);

// Flush, throttle and presentation.
void flushDrawable(DriDrawableHandle* drawable);
// Moves the stamp, so the next isStampCurrent on a thread with a current context fails once. With
// stamp 1 already seen, invalidation makes it 2: the first check answers false and records 2, the
// second answers true.
void invalidateDrawable(DriDrawableHandle* drawable);
// Flag bits 1 and 2 lead to the same single flushDrawable call, so flags 3 still flushes once. The
// window's flush count rises even with flags 0. Throttling follows only for reasons 0 to 2; a
// reason of -1 or 3 skips it.
void flushWithFlags(DriContextHandle* context, DriDrawableHandle* drawable, unsigned int flags,
                    int throttleReason);
// The reason is ignored here, since its range is checked in flushWithFlags; a direct call
// throttles whatever the value. A null or non-current context returns without waiting.
void throttle(DriContextHandle* context, DriDrawableHandle* drawable, int reason);

// Texture from pixmap and configuration queries.
void setTexBuffer(DriContextHandle* context, int target, DriDrawableHandle* drawable);
// DriDrawable::bindFrontBufferAsTexture accepts 0x20d9 and 0x20da as formats; for another value it
// returns with the texture's image unchanged.
void setTexBuffer2(DriContextHandle* context, int target, int format, DriDrawableHandle* drawable);
void releaseTexBuffer(DriContextHandle* context, int target, DriDrawableHandle* drawable);
int configQueryb(DriScreenHandle* screen, const char* var, unsigned char* value);
int configQueryi(DriScreenHandle* screen, const char* var, int* value);
int configQueryf(DriScreenHandle* screen, const char* var, float* value);

// DRI2 fences.
void* createFence(DriContextHandle* context);
void destroyFence(DriScreenHandle* screen, void* fence);
// Blocks the calling CPU thread for at most timeout nanoseconds, whereas serverWaitSync makes the
// context's later GPU work wait.
unsigned char clientWaitSync(DriContextHandle* context, void* fence, unsigned int flags,
                             uint64_t timeout);
void serverWaitSync(DriContextHandle* context, void* fence, unsigned int flags);

// DRI images.
DriImageHandle* createImageFromName(DriScreenHandle* screen, int width, int height, int format,
                                    int name, int pitch, void* loaderPrivate);
DriImageHandle* createImageFromRenderbuffer(DriContextHandle* context, int renderbuffer,
                                            void* loaderPrivate);
void destroyImage(DriImageHandle* image);
DriImageHandle* createImage(DriScreenHandle* screen, int width, int height, int format,
                            unsigned int use, void* loaderPrivate);
unsigned char queryImage(DriImageHandle* image, int attribute, int* value);
DriImageHandle* dupImage(DriImageHandle* image, void* loaderPrivate);
unsigned char validateUsage(DriImageHandle* image, unsigned int use);
// Strides are in bytes here, while createImageFromName takes its pitch in pixels.
DriImageHandle* createImageFromNames(DriScreenHandle* screen, int width, int height, int fourcc,
                                     int* names, int nameCount, int* strides, int* offsets,
                                     void* loaderPrivate);
DriImageHandle* fromPlanar(DriImageHandle* image, int plane, void* loaderPrivate);
DriImageHandle* createImageFromTexture(DriContextHandle* context, int target,
                                       unsigned int texture, int depth, int level,
                                       unsigned int* error, void* loaderPrivate);
DriImageHandle* createImageFromFds(DriScreenHandle* screen, int width, int height, int fourcc,
                                   int* fds, int fdCount, int* strides, int* offsets,
                                   void* loaderPrivate);
DriImageHandle* createImageFromDmaBufs(DriScreenHandle* screen, int width, int height, int fourcc,
                                       int* fds, int fdCount, int* strides, int* offsets,
                                       int yuvColorSpace, int sampleRange, int horizontalSiting,
                                       int verticalSiting, unsigned int* error,
                                       void* loaderPrivate);

/// The screen extension list: the same null-terminated list for every screen.
const DriExtension** getExtensions(DriScreenHandle* screen);

/// The APIs contexts can be made for: bits 0 to 4.
unsigned int getAPIMask(DriScreenHandle* screen);

}  // namespace qa::dri
