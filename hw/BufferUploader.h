//===- hw/BufferUploader.h - The GPU half of a data store ------------------===//
//
// A BufferUploader owns one GPU block (a linear-buffer GpuResource), keeps
// its CPU mapping and the position inside it where its store's current data
// lies. Stores create and destroy their uploaders only through the context's
// BufferUploaderFactory, which the hardware half creates with the context
// and destroys with it. The operations on uploaders and their stores live
// with the data stores (core/resources/BufferUploader.h).
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;

struct BufferUploader {
  /// Mapped address of the block plus offset while mapped; null otherwise.
  uint8_t* cpuPointer;
  /// Byte position of the current data in the block; a multiple of 16 for
  /// buffer-object style users.
  uint32_t offset;
  /// The offset before the last move.
  uint32_t previousOffset;
  /// End of the space the current data uses: offset + length + 32 for
  /// buffer-object style users.
  uint32_t fillEnd;
  /// 1: the users write only into space the GPU is not reading, so a live
  /// mapping is reused without a busy test; 0: buffer-object style.
  uint8_t streaming;
  /// The block, null when there is none; owned.
  GpuResource* resource;
  /// 1: the block may be allocated shareable with the compute API.
  uint8_t shareable;
};

/// One per GL context.
class BufferUploaderFactory {
public:
  /// Slots 0 and 1.
  virtual ~BufferUploaderFactory() = default;
  /// Slot 2: an uploader with every field zero except streaming and
  /// shareable, which are 1; null when memory is short.
  virtual BufferUploader* create();
  /// Slot 3: frees \p uploader; null is ignored.
  virtual void destroy(BufferUploader* uploader);
  /// Slot 4: puts \p uploader back to the values create gives.
  virtual void reset(BufferUploader& uploader);
};

} // namespace qa
