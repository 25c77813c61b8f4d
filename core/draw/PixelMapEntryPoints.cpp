// The pixel maps and the polygon stipple as client data: glPixelMap*
// replaces a map, glGetPixelMap* and glGetnPixelMap* read one back, and
// glPolygonStipple unpacks the stipple under the unpack state, and
// glGetPolygonStipple and glGetnPolygonStippleARB pack it under the pack
// state. Each call's data is client memory, or an offset into the
// buffer bound to the unpack (setters) or pack (queries) binding; the
// buffer's store is mapped only for the copy.
//
// None of these calls tests for a lost context, and only glPolygonStipple
// draws pending immediate-mode primitives: the other state they read or
// write is used only by pixel operations, which draw them first
// themselves.
#include "core/context/BindingServices.h"
#include "core/context/BitCast.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawValidation.h"
#include "core/draw/ParameterRounding.h"
#include "core/draw/StateSetters.h"
#include "core/pixel/BitmapRows.h"
#include "core/pixel/PixelStore.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

/// The binding points of the pixel buffers.
constexpr uint32_t kPixelPackBinding = 2;
constexpr uint32_t kPixelUnpackBinding = 3;

/// Maps I_TO_I and S_TO_S hold integers; the others floats.
bool isIntegerMap(uint32_t index) { return index < 2; }
/// The six index maps take power-of-two sizes only.
bool isIndexMap(uint32_t index) { return index < 6; }

/// The unsigned-int scale of the colour maps: every float-to-unsigned-int
/// conversion of pixel data uses it, so 1.0 reads back as 4294965000.
constexpr double kUnsignedIntScale = 4294965000.0;

/// The checks of a pixel buffer's range: a mapping that is not persistent,
/// an empty buffer, an offset that is not a multiple of \p alignment, or a
/// range past the end; GL_INVALID_OPERATION for each, 0 when it passes.
GLenum pixelBufferRangeError(const BufferObject* buffer, uint64_t offset, uint64_t alignment, uint64_t extent) {
  const uint64_t size = uint64_t(buffer->size);
  if (draw::mappedWithoutPersistence(buffer) || size == 0 || offset % alignment != 0 || offset > size ||
      extent > size - offset)
    return GL_INVALID_OPERATION;
  return 0;
}

/// The named buffer at pixel binding \p binding, or null.
BufferObject* pixelBuffer(GlContext* ctx, uint32_t binding) {
  BufferObject* buffer = boundBuffer(ctx, binding);
  return buffer && buffer->name != 0 ? buffer : nullptr;
}

/// A call's data: the client pointer, or the pixel buffer's data store
/// mapped for the call at the offset \p pointer gives (the destructor
/// unmaps it). On failure the error is recorded and ok() is false.
class PixelBufferAccess {
public:
  PixelBufferAccess(const PixelBufferAccess&) = delete;
  PixelBufferAccess& operator=(const PixelBufferAccess&) = delete;

  /// \p buffer null: client memory. \p alignment is the value size (1
  /// for none), \p extent the bytes the call reads or writes.
  PixelBufferAccess(GlContext* ctx, BufferObject* buffer, const void* pointer, uint64_t alignment, uint64_t extent,
                    GLenum access)
      : ctx_(ctx), write_(access != GL_READ_ONLY) {
    if (!buffer) {
      data_ = static_cast<uint8_t*>(const_cast<void*>(pointer));
      ok_ = true;
      return;
    }
    const uint64_t offset = uint64_t(uintptr_t(pointer));
    if (const GLenum error = pixelBufferRangeError(buffer, offset, alignment, extent)) {
      recordGlError(ctx, error);
      return;
    }
    resources::StoreContext stores = storeContextFor(ctx);
    auto* mapping = static_cast<uint8_t*>(resources::mapBufferStoreForAccess(stores, buffer->store, access));
    if (!mapping) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return;
    }
    buffer_ = buffer;
    data_ = mapping + offset;
    ok_ = true;
  }

  ~PixelBufferAccess() {
    if (!buffer_)
      return;
    resources::StoreContext stores = storeContextFor(ctx_);
    buffer_->store.unmap(stores);
    if (write_) {
      // Readers of the buffer's bytes must see what the call wrote.
      ++buffer_->modificationCount;
      buffer_->store.dataChanged = 1;
      noteBufferContentChanged(buffer_);
    }
  }

  bool ok() const { return ok_; }
  /// Null only for a null client pointer: nothing is read or written then.
  uint8_t* data() const { return data_; }

private:
  GlContext* ctx_;
  bool write_;
  BufferObject* buffer_ = nullptr;
  uint8_t* data_ = nullptr;
  bool ok_ = false;
};

// ---------------------------------------------------------------------------
// glPixelMap

enum class MapValue : uint8_t { Float, UnsignedInt, UnsignedShort };

uint32_t valueBytes(MapValue kind) { return kind == MapValue::UnsignedShort ? 2 : 4; }

bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

/// The stored entry of value \p i of the caller's data.
uint32_t storedEntry(const uint8_t* values, uint32_t i, MapValue kind, bool integerMap) {
  switch (kind) {
  case MapValue::Float: {
    float v;
    std::memcpy(&v, values + 4 * i, 4);
    return integerMap ? uint32_t(roundedIntegerParameter(v)) : floatBits(v);
  }
  case MapValue::UnsignedInt: {
    uint32_t v;
    std::memcpy(&v, values + 4 * i, 4);
    // Not 1 / 4294967295: the entries read back through the integer
    // forms with the same scale as every other pixel conversion.
    return integerMap ? v : floatBits(float(double(v) * 2.3283076812034557e-10));
  }
  case MapValue::UnsignedShort: {
    uint16_t v;
    std::memcpy(&v, values + 2 * i, 2);
    return integerMap ? uint32_t(v) : floatBits(float(double(v) * (1.0 / 65535.0)));
  }
  }
  return 0;
}

/// The size and map checks in their order; the map's index, or -1 after
/// recording the error.
int32_t checkPixelMap(GlContext* ctx, GLenum map, GLsizei mapsize) {
  if (mapsize > kMaxPixelMapSize) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return -1;
  }
  const uint32_t index = map - kFirstPixelMap;
  if (index >= kPixelMapCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return -1;
  }
  if (mapsize < 1 || (isIndexMap(index) && !isPowerOfTwo(mapsize))) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return -1;
  }
  return int32_t(index);
}

void pixelMap(GLenum map, GLsizei mapsize, const void* values, MapValue kind) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // A list being executed reads its values from client memory: the list
  // recorded them there.
  BufferObject* buffer = ctx->displayListExecution ? nullptr : pixelBuffer(ctx, kPixelUnpackBinding);
  const uint64_t extent = mapsize > 0 ? uint64_t(mapsize) * valueBytes(kind) : 0;
  if (buffer) {
    if (const GLenum error = pixelBufferRangeError(buffer, uint64_t(uintptr_t(values)), valueBytes(kind), extent)) {
      recordGlError(ctx, error);
      return;
    }
  }
  const int32_t index = checkPixelMap(ctx, map, mapsize);
  if (index < 0)
    return;
  const PixelBufferAccess source(ctx, buffer, values, valueBytes(kind), extent, GL_READ_ONLY);
  if (!source.ok() || !source.data())
    return;
  // The new entries are allocated before the old ones go: a failed
  // allocation leaves the old map whole, never a map without entries.
  auto* entries = static_cast<uint32_t*>(std::malloc(size_t(mapsize) * sizeof(uint32_t)));
  if (!entries) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  for (uint32_t i = 0; i < uint32_t(mapsize); ++i)
    entries[i] = storedEntry(source.data(), i, kind, isIntegerMap(uint32_t(index)));
  PixelMap& target = ctx->pixelMaps.maps[index];
  std::free(target.heapEntries);
  target = PixelMap{mapsize, entries};
}

// ---------------------------------------------------------------------------
// glGetPixelMap

/// Single precision, ties to even: [0, 1) scaled by 65535.
uint16_t toUnsignedShort(float x) {
  if (!(x >= 0.0f))
    return 0;
  if (x >= 1.0f)
    return 65535;
  return uint16_t(std::nearbyint(x * 65535.0f));
}

/// Double precision, ties to even: [0, 1) scaled by 4294965000.
uint32_t toUnsignedInt(float x) {
  if (!(x >= 0.0f))
    return 0;
  if (x >= 1.0f)
    return uint32_t(kUnsignedIntScale);
  return uint32_t(std::nearbyint(double(x) * kUnsignedIntScale));
}

void writeEntry(uint8_t* out, uint32_t i, uint32_t entry, MapValue kind, bool integerMap) {
  switch (kind) {
  case MapValue::Float: {
    const float v = integerMap ? float(int32_t(entry)) : floatFromBits(entry);
    std::memcpy(out + 4 * i, &v, 4);
    return;
  }
  case MapValue::UnsignedInt: {
    const uint32_t v = integerMap ? entry : toUnsignedInt(floatFromBits(entry));
    std::memcpy(out + 4 * i, &v, 4);
    return;
  }
  case MapValue::UnsignedShort: {
    const uint16_t v = integerMap ? uint16_t(entry) : toUnsignedShort(floatFromBits(entry));
    std::memcpy(out + 2 * i, &v, 2);
    return;
  }
  }
}

/// The pixel-map query; \p bufSize is INT32_MAX for the unbounded forms.
void getPixelMap(GLenum map, GLsizei bufSize, void* values, MapValue kind) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (bufSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const uint32_t index = map - kFirstPixelMap;
  if (index >= kPixelMapCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const PixelMap& source = ctx->pixelMaps.maps[index];
  const uint64_t extent = uint64_t(source.size) * valueBytes(kind);
  if (extent > uint64_t(bufSize)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const PixelBufferAccess destination(ctx, pixelBuffer(ctx, kPixelPackBinding), values, valueBytes(kind), extent,
                                      GL_WRITE_ONLY);
  if (!destination.ok() || !destination.data())
    return;
  const uint32_t* entries = source.entries();
  for (uint32_t i = 0; i < uint32_t(source.size); ++i)
    writeEntry(destination.data(), i, entries[i], kind, isIntegerMap(index));
}

// ---------------------------------------------------------------------------
// The polygon stipple

uint64_t alignUp(uint64_t n, uint64_t alignment) { return alignment > 1 ? (n + alignment - 1) / alignment * alignment : n; }


/// Where the stipple's rows go: the distance K to the first written byte
/// and the extent E, in 64 bits; false when either does not fit (a skip
/// that large cannot address client memory).
bool stippleExtent(const PixelStoreState& pack, uint64_t& skip, uint64_t& extent) {
  const uint64_t alignment = uint64_t(pack.alignment);
  const uint64_t rowBits = pack.rowLength > 0 ? uint64_t(pack.rowLength) : 32;
  const uint64_t stride = alignUp((rowBits + 7) / 8, alignment);
  const uint64_t imageHeight = pack.imageHeight > 0 ? uint64_t(pack.imageHeight) : 32;
  const uint32_t shift = uint32_t(pack.skipPixels) % 8;
  const uint64_t rowBytes = stride * 31 + 4 + (shift ? 1 : 0);
  uint64_t skippedRows = 0;
  if (__builtin_mul_overflow(uint64_t(pack.skipImages), imageHeight, &skippedRows) ||
      __builtin_add_overflow(skippedRows, uint64_t(pack.skipRows), &skippedRows) ||
      __builtin_mul_overflow(skippedRows, stride, &skip) ||
      __builtin_add_overflow(skip, uint64_t(pack.skipPixels) / 8, &skip) || skip > uint64_t(INT64_MAX) ||
      __builtin_add_overflow(skip, rowBytes, &extent))
    return false;
  return true;
}

void getPolygonStippleCore(GlContext* ctx, uint8_t* pattern, GLsizei bufSize) {
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const PixelStoreState& pack = ctx->pixelTransfer.pack;
  uint64_t skip = 0;
  uint64_t extent = 0;
  if (!stippleExtent(pack, skip, extent)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const PixelBufferAccess destination(ctx, pixelBuffer(ctx, kPixelPackBinding), pattern, 1, extent, GL_WRITE_ONLY);
  if (!destination.ok() || !destination.data())
    return;
  if (skip > uint64_t(bufSize)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const ActivePixelStoreScope record(ctx, pack);
  pixel::packBitmapRows(ctx, 32, 32, int64_t(uint64_t(bufSize) - skip),
                        reinterpret_cast<const uint8_t*>(ctx->raster.polygonStipple), destination.data() + skip);
}

/// Where the stipple's 32 rows are read from under \p unpack: the skip to
/// the first byte and the extent the rows span, both in 64 bits and with
/// the row stride the bitmap reader steps by; false when either does not
/// fit.
bool stippleSourceExtent(const PixelStoreState& unpack, uint64_t& skip, uint64_t& extent) {
  const uint64_t shift = uint64_t(unpack.skipPixels) % 8;
  const uint64_t rowBits = unpack.rowLength > 0 ? uint64_t(unpack.rowLength) : 32;
  const uint64_t stride = alignUp((rowBits + 7) / 8, uint64_t(unpack.alignment));
  const uint64_t imageRows = unpack.imageHeight > 0 ? uint64_t(unpack.imageHeight) : 32;
  const uint64_t lastRowBytes = (shift + 32 + 7) / 8;
  uint64_t skippedRows = 0;
  return !__builtin_mul_overflow(uint64_t(unpack.skipImages), imageRows, &skippedRows) &&
         !__builtin_add_overflow(skippedRows, uint64_t(unpack.skipRows), &skippedRows) &&
         !__builtin_mul_overflow(skippedRows, stride, &skip) &&
         !__builtin_add_overflow(skip, uint64_t(unpack.skipPixels) / 8, &skip) && skip <= uint64_t(INT64_MAX) &&
         !__builtin_add_overflow(skip, stride * 31 + lastRowBytes, &extent);
}


} // namespace

void APIENTRY glPolygonStipple(const GLubyte* mask) {
  GlContext* ctx = beginStateSetter(SetterPrologue::NoLostTest);
  if (!ctx)
    return;
  const PixelStoreState& unpack = ctx->pixelTransfer.unpack;
  uint64_t skip = 0;
  uint64_t extent = 0;
  // A skip past what any address can reach is refused: it cannot name
  // client memory, and in a buffer it would wrap.
  if (!stippleSourceExtent(unpack, skip, extent)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  BufferObject* buffer = ctx->displayListExecution ? nullptr : pixelBuffer(ctx, kPixelUnpackBinding);
  const PixelBufferAccess source(ctx, buffer, mask, 1, extent, GL_READ_ONLY);
  if (!source.ok() || !source.data())
    return;
  {
    const ActivePixelStoreScope record(ctx, unpack);
    pixel::unpackBitmapRows(ctx, 32, 32, source.data() + skip, reinterpret_cast<uint8_t*>(ctx->raster.polygonStipple));
  }
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::PolygonStipple, 0);
}

void APIENTRY glPixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) {
  pixelMap(map, mapsize, values, MapValue::Float);
}

void APIENTRY glPixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) {
  pixelMap(map, mapsize, values, MapValue::UnsignedInt);
}

void APIENTRY glPixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) {
  pixelMap(map, mapsize, values, MapValue::UnsignedShort);
}

void APIENTRY glGetPixelMapfv(GLenum map, GLfloat* values) { getPixelMap(map, INT32_MAX, values, MapValue::Float); }

void APIENTRY glGetPixelMapuiv(GLenum map, GLuint* values) {
  getPixelMap(map, INT32_MAX, values, MapValue::UnsignedInt);
}

void APIENTRY glGetPixelMapusv(GLenum map, GLushort* values) {
  getPixelMap(map, INT32_MAX, values, MapValue::UnsignedShort);
}

void APIENTRY glGetnPixelMapfvARB(GLenum map, GLsizei bufSize, GLfloat* values) {
  getPixelMap(map, bufSize, values, MapValue::Float);
}

void APIENTRY glGetnPixelMapuivARB(GLenum map, GLsizei bufSize, GLuint* values) {
  getPixelMap(map, bufSize, values, MapValue::UnsignedInt);
}

void APIENTRY glGetnPixelMapusvARB(GLenum map, GLsizei bufSize, GLushort* values) {
  getPixelMap(map, bufSize, values, MapValue::UnsignedShort);
}

void APIENTRY glGetPolygonStipple(GLubyte* mask) {
  if (GlContext* ctx = getCurrentGlContext())
    getPolygonStippleCore(ctx, mask, INT32_MAX);
}

void APIENTRY glGetnPolygonStippleARB(GLsizei bufSize, GLubyte* pattern) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (bufSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  getPolygonStippleCore(ctx, pattern, bufSize);
}

} // namespace qa
