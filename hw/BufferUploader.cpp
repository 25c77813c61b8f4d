//===- hw/BufferUploader.cpp - The GPU half of a data store ----------------===//
#include "hw/BufferUploader.h"

#include <new>

namespace qa {

// Allocates, frees and resets uploaders; create runs reset on each new one, so both yield the same
// starting values.
BufferUploader* BufferUploaderFactory::create() {
  BufferUploader* uploader = new (std::nothrow) BufferUploader;
  if (uploader)
    reset(*uploader);
  return uploader;
}

void BufferUploaderFactory::destroy(BufferUploader* uploader) { delete uploader; }

void BufferUploaderFactory::reset(BufferUploader& uploader) {
  // Overwrites resource with null without releasing the block.
  uploader = BufferUploader{};
  uploader.streaming = 1;
  uploader.shareable = 1;
}

} // namespace qa
