// The compute-API sharing table: what a compute runtime in the same process
// calls to share GL objects. Every operation works on the GL context current
// on the calling thread and looks names up in that context's name tables,
// so the objects of its whole share group are reachable. The records are
// the contract with the runtime, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qa {

struct PixelFormatDescriptor;
struct SyncObject;

/// A buffer as the runtime imports it.
struct BufferShareRecord {
  uint32_t name;            ///< in: the GL buffer name
  int32_t primeFd;          ///< the kernel buffer's descriptor; 0 in system memory
  const void* resourceDesc; ///< the kernel buffer's resource description
  void* systemData;         ///< the data of a system-memory store, else null
  uint32_t size;            ///< the data store's size in bytes
  uint32_t offset;          ///< the store's offset in its kernel buffer
  uint8_t busy;             ///< set to 1 when the GPU may still use it
};
static_assert(offsetof(BufferShareRecord, primeFd) == 4);
static_assert(offsetof(BufferShareRecord, resourceDesc) == 8);
static_assert(offsetof(BufferShareRecord, systemData) == 16);
static_assert(offsetof(BufferShareRecord, size) == 24);
static_assert(offsetof(BufferShareRecord, offset) == 28);
static_assert(offsetof(BufferShareRecord, busy) == 32);

/// A renderbuffer as the runtime imports it.
struct RenderbufferShareRecord {
  uint32_t name;
  uint32_t reserved0;
  int32_t primeFd;
  const void* resourceDesc;
  uint32_t internalFormat;
  uint32_t internalFormatAgain;
  uint32_t hardwareFormat;
  uint8_t reserved[20];
  uint8_t busy;
};
static_assert(offsetof(RenderbufferShareRecord, primeFd) == 8);
static_assert(offsetof(RenderbufferShareRecord, resourceDesc) == 16);
static_assert(offsetof(RenderbufferShareRecord, internalFormat) == 24);
static_assert(offsetof(RenderbufferShareRecord, internalFormatAgain) == 28);
static_assert(offsetof(RenderbufferShareRecord, hardwareFormat) == 32);
static_assert(offsetof(RenderbufferShareRecord, busy) == 56);

/// A texture as the runtime imports it.
struct SharedTextureDesc {
  uint32_t name;            ///< in: the GL texture name
  uint32_t reserved0;
  int32_t primeFd;          ///< the main buffer's descriptor
  const void* resourceDesc; ///< the main buffer's resource description
  uint32_t baseFormat;
  uint32_t internalFormat;
  /// The base level's hardware surface format; 216 for a storage whose
  /// planes live in a buffer of their own.
  uint32_t hardwareFormat;
  uint32_t reserved1;
  uint32_t border;
  /// Buffer textures: the texels of the bound range inside the store.
  uint32_t bufferTexels;
  uint32_t bufferSize;
  uint32_t bufferOffset;
  uint8_t busy;             ///< 1: the open batch still uses the buffer
  uint8_t reserved2[3];
  /// Buffer textures: non-zero when the store could not be described.
  uint32_t bufferStatus;
  /// The compression buffer of a multisampled colour texture.
  int32_t controlPrimeFd;
  const void* controlResourceDesc;
  uint32_t samples;
};
static_assert(offsetof(SharedTextureDesc, primeFd) == 8);
static_assert(offsetof(SharedTextureDesc, resourceDesc) == 16);
static_assert(offsetof(SharedTextureDesc, baseFormat) == 24);
static_assert(offsetof(SharedTextureDesc, internalFormat) == 28);
static_assert(offsetof(SharedTextureDesc, hardwareFormat) == 32);
static_assert(offsetof(SharedTextureDesc, border) == 40);
static_assert(offsetof(SharedTextureDesc, bufferTexels) == 44);
static_assert(offsetof(SharedTextureDesc, bufferSize) == 48);
static_assert(offsetof(SharedTextureDesc, bufferOffset) == 52);
static_assert(offsetof(SharedTextureDesc, busy) == 56);
static_assert(offsetof(SharedTextureDesc, bufferStatus) == 60);
static_assert(offsetof(SharedTextureDesc, controlPrimeFd) == 64);
static_assert(offsetof(SharedTextureDesc, controlResourceDesc) == 72);
static_assert(offsetof(SharedTextureDesc, samples) == 80);

/// A sync object the runtime holds a reference on.
struct SyncShareRecord {
  uint32_t name;     ///< in: the GL sync name
  SyncObject* sync;  ///< out: the object, referenced
};
static_assert(offsetof(SyncShareRecord, sync) == 8);

/// Slot 0: stores the flag (the third argument) in the compute-sharing
/// byte of the thread's context (the dummy one without a current context),
/// which the allocation paths read. True.
bool setComputeSharingFlag(void*, void*, uint8_t flag);

/// Slot 1: the data store of the buffer named by the record (a
/// BufferShareRecord). False for a null record, an unknown name, a store
/// that cannot be exported, inside glBegin/glEnd (GL_INVALID_OPERATION) or
/// without a current context.
bool describeSharedBuffer(void*, void*, void*, void* record);

/// Slot 2: the storage of the renderbuffer named by the record (a
/// RenderbufferShareRecord); false as slot 1, and for a renderbuffer
/// without an exportable allocation.
bool describeSharedRenderbuffer(void*, void*, void*, void* record);

/// Slot 3: the storage of the texture named by the record (a
/// SharedTextureDesc); false as slot 1, for a texture that is the target
/// of an EGL image and for one without an exportable allocation.
bool describeSharedTexture(void*, void*, void*, void* record);

/// The hardware surface format a runtime reads for a render surface of
/// \p descriptor: 199 without a descriptor or surface layout; else the
/// sRGB (\p srgb) or linear hardware format, replaced by the alternate
/// format the hardware format table gives for it when it gives one.
uint32_t sharedSurfaceHardwareFormat(const PixelFormatDescriptor* descriptor, bool srgb);

/// Slots 4 to 6: the runtime's own, nothing for the driver to do. True.
bool computeSharingNoOperation(void*, void*, void*, void*);

/// Slot 7: the sync named by the record (a SyncShareRecord), with one
/// more reference, stored in the record. False for a null record, an
/// unknown name, or a thread without a current context.
bool referenceSharedSync(void*, void*, void*, void* record);

/// Slot 8: drops a reference slot 7 took (the argument is the sync
/// object); the last one destroys the sync. False for null.
bool releaseSharedSync(void*, void*, void*, void* sync);

/// Slot 9: a sync parameter as glGetSynciv answers it, on the thread's
/// current context. A null sync or value records GL_INVALID_VALUE, an
/// unknown parameter GL_INVALID_ENUM; both answer false. Without a current
/// context: false, nothing recorded.
bool getSharedSyncParameter(void* sync, uint32_t pname, void* value);

}  // namespace qa
