// The bounding-box optimisation on the context: which draws qualify, the
// life of their cache entries, and the culled draw itself.
#include "core/context/ContextDefaults.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/draw/BboxOptState.h"
#include "core/draw/BoundingBoxCulling.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/detail/BboxProgram.h"
#include "core/queries/QueryManager.h"
#include "core/resources/BufferObject.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/VertexArrayObject.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"

#include <cstring>

namespace qa {
namespace draw {
namespace {

constexpr uint32_t kIndexBytes = 2;
/// The batch serial runs this far ahead of the GPU's before the GPU lags.
constexpr uint64_t kLagSerials = 99;
/// Read access without waiting, as the kernel layer takes it.
constexpr uint32_t kBuildMapAccess = 0x205;
/// A whole-range write this many frames after the last use resets the
/// score.
constexpr uint32_t kStaleFrames = 5;

enum KeyWord : uint32_t {
  kKeyMode,
  kKeyCount,
  kKeyType,
  kKeyIndexSize,
  kKeySizeShift,
  kKeyIndicesOffset,
  kKeyZero,
  kKeyElementName,
  kKeyPositionName,
  kKeyPositionOffset,
  kKeyComponents,
  kKeyComponentType,
  kKeyBindingStride,
  kKeyEffectiveStride,
};

int32_t enableSetting() { return __atomic_load_n(&settings().OGL_bboxOptEnable, __ATOMIC_RELAXED); }
uint32_t splitSetting() { return uint32_t(__atomic_load_n(&settings().OGL_bboxOptSplitSize, __ATOMIC_RELAXED)); }

/// What a qualifying draw reads.
struct BboxDraw {
  BboxDrawCache* cache;
  GpuContextState* gpu;
  uint32_t positionAttribute;
  BufferObject* elements;
  BufferObject* positions;
  uint32_t indicesOffset;
  uint32_t count;
  uint64_t positionOffset;
  uint32_t stride;
};

/// The serial at the start of the current batch is more than 99 past the
/// last one the GPU completed.
bool gpuLags(const GpuContextState* gpu) {
  uint64_t completed = 0;
  if (!gpu || !gpu->commandBuffer || !completedSerial(*gpu, completed))
    return false;
  const uint64_t start = gpu->commandBuffer->commandBuffer().lastSubmittedSerial.load();
  return start > completed && start - completed > kLagSerials;
}

/// The last batch serial of this context that used \p buffer's block.
uint64_t lastGpuUse(const GpuContextState* gpu, const BufferObject* buffer) {
  const KernelBuffer* block = buffer->store.resource();
  if (!gpu || !block)
    return 0;
  const ContextSlot* use = findContextSlot(*block, gpu->indirectState.hardwareContextIndex);
  return use ? use->lastBatchSerial : 0;
}

bool gpuCompleted(const GpuContextState* gpu, uint64_t serial) {
  uint64_t completed = 0;
  return !gpu || !completedSerial(*gpu, completed) || completed >= serial;
}

/// A buffer whose bytes the CPU can trust: named, in a GPU block, not
/// mapped by the application and never written by the GPU.
bool trustedBuffer(const BufferObject* buffer) {
  return buffer && buffer->name != 0 && buffer->store.gpuBacked && !buffer->mapped && !buffer->gpuWritten;
}

bool primitivesCounted(const GlContext* ctx) {
  const QueryManager* queries = ctx->queryManager;
  if (!queries)
    return false;
  for (const QueryObject* slot : queries->streamSlots)
    if (slot)
      return true;
  return false;
}

bool capturing(const GlContext* ctx) {
  const TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  return bound && bound->state == kTransformFeedbackActive;
}

/// Culled triangles must not be seen: not by capture or counting, not by
/// depth clamping (geometry beyond near and far stays visible) and not by
/// point or line modes (which draw the degenerate chunks).
bool nothingSeesCulledTriangles(const GlContext* ctx) {
  return !capturing(ctx) && !primitivesCounted(ctx) && !(ctx->raster.enables & CapDepthClamp) &&
         ctx->raster.polygonModeFront == GL_FILL && ctx->raster.polygonModeBack == GL_FILL;
}

/// The first qualification steps: the settings and the draw's own
/// arguments, where most draws stop.
bool mayQualify(GLenum mode, GLsizei count) {
  return enableSetting() != 0 && mode == GL_TRIANGLES &&
         count >= __atomic_load_n(&settings().OGL_bboxOptMinVertexCount, __ATOMIC_RELAXED);
}

/// The qualification steps after mayQualify, in order; false: an ordinary
/// draw.
bool qualifies(GlContext* ctx, GLsizei count, GLenum type, const void* indices, GLint baseVertex, BboxDraw& draw) {
  const int32_t enable = enableSetting();
  draw.cache = bboxDrawCache(ctx);
  if (!draw.cache)
    return false;
  uint32_t& attribute = draw.positionAttribute;
  if (!bboxMatrixProgram(ctx, attribute))
    return false;
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  draw.elements = vao->elementArrayBuffer;
  if (!trustedBuffer(draw.elements) || !(vao->enabledBufferBackedMask & (1u << attribute)))
    return false;
  const VertexAttribSlot& slot = vao->attribs[attribute];
  const VertexBufferBinding& binding = vao->bindings[slot.bindingIndex];
  draw.positions = binding.buffer;
  if (!trustedBuffer(draw.positions) || slot.size != 3 || slot.type != GL_FLOAT || slot.integer || slot.isLong ||
      baseVertex != 0 || type != GL_UNSIGNED_SHORT)
    return false;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(indices);
  if (offset % kIndexBytes || offset > UINT32_MAX || !nothingSeesCulledTriangles(ctx))
    return false;
  // The key holds the position offset's low 32 bits only: a draw whose
  // offset needs more would meet the boxes of another offset's vertices.
  const uint64_t positionOffset = uint64_t(binding.offset) + slot.relativeOffset;
  if (positionOffset > UINT32_MAX)
    return false;
  draw.gpu = gpuState(ctx);
  if (enable <= 1 && !gpuLags(draw.gpu))
    return false;
  draw.indicesOffset = uint32_t(offset);
  draw.count = uint32_t(count);
  draw.positionOffset = positionOffset;
  draw.stride = uint32_t(binding.stride);
  return true;
}

BboxDrawKey keyOf(const BboxDraw& draw, const VertexArrayObject* vao, uint32_t attribute) {
  const VertexAttribSlot& slot = vao->attribs[attribute];
  BboxDrawKey key{};
  key.words[kKeyMode] = GL_TRIANGLES;
  key.words[kKeyCount] = draw.count;
  key.words[kKeyType] = GL_UNSIGNED_SHORT;
  key.words[kKeyIndexSize] = kIndexBytes;
  key.words[kKeySizeShift] = 1;
  key.words[kKeyIndicesOffset] = draw.indicesOffset;
  key.words[kKeyZero] = 0;
  key.words[kKeyElementName] = draw.elements->name;
  key.words[kKeyPositionName] = draw.positions->name;
  key.words[kKeyPositionOffset] = uint32_t(draw.positionOffset);
  key.words[kKeyComponents] = 3;
  key.words[kKeyComponentType] = GL_FLOAT;
  key.words[kKeyBindingStride] = uint32_t(slot.userStride);
  key.words[kKeyEffectiveStride] = draw.stride;
  return key;
}

BufferObject* bufferNamed(GlContext* ctx, uint32_t name) {
  return static_cast<BufferObject*>(findObject(ctx->bufferTable, name));
}

/// The readable bytes of \p buffer's data.
uint64_t dataBytes(const BufferObject* buffer) {
  const uint64_t size = buffer->size > 0 ? uint64_t(buffer->size) : 0;
  return size < buffer->store.length ? size : buffer->store.length;
}

/// Maps \p buffer's store for reading without waiting, dropping a mapping
/// of the driver's own first; the data's address or null.
const uint8_t* mapForReading(resources::StoreContext& stores, BufferObject* buffer) {
  resources::BufferStore& store = buffer->store;
  if (store.isMapped())
    store.unmap(stores);
  auto* base = static_cast<const uint8_t*>(store.map(stores, kBuildMapAccess));
  return base ? base + store.dataOffset : nullptr;
}

/// Builds the boxes from \p indices with the key's position buffer.
bool buildFromPositions(GlContext* ctx, const BboxDrawKey& key, BboxDrawEntry& entry, const uint16_t* indices,
                        const GpuContextState* gpu) {
  entry.valid = 0;
  BufferObject* positions = bufferNamed(ctx, key.words[kKeyPositionName]);
  if (!trustedBuffer(positions) || !positions->store.resource())
    return false;
  const uint64_t offset = uint64_t(key.words[kKeyPositionOffset]);
  const uint64_t bytes = dataBytes(positions);
  if (offset >= bytes || (gpu && isBufferBusy(*gpu, *positions->store.resource(), false)))
    return false;
  resources::StoreContext stores = storeContextFor(ctx);
  const uint8_t* data = mapForReading(stores, positions);
  if (!data)
    return false;
  const BboxBuildSource source{indices,
                               key.words[kKeyCount],
                               data,
                               bytes,
                               offset,
                               key.words[kKeyEffectiveStride],
                               splitSetting(),
                               settings().OGL_bboxOptDegenerateTriangleDetection != 0};
  const bool built = buildBboxChunks(entry, source);
  positions->store.unmap(stores);
  entry.positionGeneration = positions->contentGeneration;
  return built;
}

/// The build of a use past its threshold; false: an ordinary draw.
bool buildEntry(GlContext* ctx, const BboxDraw& draw, const BboxDrawKey& key, BboxDrawEntry& entry) {
  entry.valid = 0;
  entry.needsBuild = 0;
  BufferObject* elements = bufferNamed(ctx, key.words[kKeyElementName]);
  BufferObject* positions = bufferNamed(ctx, key.words[kKeyPositionName]);
  if (!elements || !positions || !elements->store.resource())
    return false;
  entry.elementGeneration = elements->contentGeneration;
  entry.positionGeneration = positions->contentGeneration;
  entry.busySerial = lastGpuUse(draw.gpu, elements);
  const uint64_t end = uint64_t(draw.indicesOffset) + uint64_t(draw.count) * kIndexBytes;
  if (end > dataBytes(elements) || !gpuCompleted(draw.gpu, entry.busySerial) || !trustedBuffer(elements))
    return false;
  resources::StoreContext stores = storeContextFor(ctx);
  const uint8_t* data = mapForReading(stores, elements);
  if (!data)
    return false;
  uint16_t* indices = static_cast<uint16_t*>(std::malloc(size_t(draw.count) * kIndexBytes));
  if (indices)
    std::memcpy(indices, data + draw.indicesOffset, size_t(draw.count) * kIndexBytes);
  elements->store.unmap(stores);
  const bool built = indices && buildFromPositions(ctx, key, entry, indices, draw.gpu);
  std::free(indices);
  if (built)
    entry.frameStamp = drawDrawableFrameCount(ctx);
  return built;
}

/// A built entry is still current: both buffers are there with the
/// contents the boxes were built from.
bool entryCurrent(GlContext* ctx, const BboxDrawKey& key, BboxDrawEntry& entry) {
  const BufferObject* elements = bufferNamed(ctx, key.words[kKeyElementName]);
  const BufferObject* positions = bufferNamed(ctx, key.words[kKeyPositionName]);
  if (!elements || !positions || elements->contentGeneration != entry.elementGeneration ||
      positions->contentGeneration != entry.positionGeneration) {
    entry.valid = 0;
    return false;
  }
  entry.frameStamp = drawDrawableFrameCount(ctx);
  return true;
}

/// The entry of a qualifying draw made ready for culling; null: an
/// ordinary draw.
BboxDrawEntry* readyEntry(GlContext* ctx, const BboxDraw& draw, const BboxDrawKey& key) {
  BboxDrawCache& cache = *draw.cache;
  const int32_t enable = enableSetting();
  BboxDrawEntry* entry = bboxCacheFind(cache, key);
  if (!entry) {
    if (!draw.elements->store.resource())
      return nullptr;
    BboxDrawEntry fresh{};
    fresh.needsBuild = 1;
    fresh.elementGeneration = draw.elements->contentGeneration;
    fresh.positionGeneration = draw.positions->contentGeneration;
    fresh.busySerial = lastGpuUse(draw.gpu, draw.elements);
    fresh.buildThreshold = enable > 2 ? 0 : bboxNextBuildThreshold(cache);
    entry = bboxCacheInsert(cache, key, fresh);
    if (!entry)
      return nullptr;
  }
  if (entry->needsBuild) {
    const uint32_t previous = entry->useCount++;
    if (previous < entry->buildThreshold || (!gpuLags(draw.gpu) && enable <= 2))
      return nullptr;
    return buildEntry(ctx, draw, key, *entry) ? entry : nullptr;
  }
  return entry->valid && entryCurrent(ctx, key, *entry) ? entry : nullptr;
}

void ordinaryDraw(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, const void* indices, GLint baseVertex) {
  setupIndexedDraw(ctx, mode, count, type, IndexRange{0, uint32_t(count), 0}, indices, baseVertex);
}

void drawRun(void* user, const BboxRun& run) {
  auto* ctx = static_cast<GlContext*>(user);
  ordinaryDraw(ctx, GL_TRIANGLES, GLsizei(run.count), GL_UNSIGNED_SHORT,
               reinterpret_cast<const void*>(uintptr_t(run.offset)), 0);
}

struct SubDataNotice {
  GlContext* ctx;
  BufferObject* buffer;
  const uint8_t* data;
  uint64_t offset;
  uint64_t size;
};

void noticeEntry(void* user, const BboxDrawKey& key, BboxDrawEntry& entry) {
  const SubDataNotice& notice = *static_cast<const SubDataNotice*>(user);
  entry.elementGeneration = notice.buffer->contentGeneration;
  const uint64_t first = key.words[kKeyIndicesOffset];
  const uint64_t end = first + uint64_t(key.words[kKeyCount]) * kIndexBytes;
  const bool sharesPositions = key.words[kKeyPositionName] == notice.buffer->name;
  const bool overlaps = notice.offset < end && notice.offset + notice.size > first;
  if (!entry.valid || (!overlaps && !sharesPositions))
    return;
  const GpuContextState* gpu = gpuState(notice.ctx);
  entry.valid = 0;
  entry.needsBuild = 1;
  entry.busySerial = lastGpuUse(gpu, notice.buffer);
  const bool whole = notice.offset <= first && notice.offset + notice.size >= end;
  if (!whole || sharesPositions)
    return;
  if (drawDrawableFrameCount(notice.ctx) - entry.frameStamp > kStaleFrames) {
    entry.score = 0;
    return;
  }
  const bool lagging = gpuLags(gpu) || enableSetting() > 2;
  if (entry.score > 4 && lagging) {
    const auto* indices = reinterpret_cast<const uint16_t*>(notice.data + (first - notice.offset));
    if (buildFromPositions(notice.ctx, key, entry, indices, gpu))
      entry.needsBuild = 0;
  }
}

/// A draw that may be culled by its bounding boxes.
[[gnu::noinline]] void drawCandidate(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, const void* indices,
                                     GLint baseVertex) {
  BboxDraw draw{};
  if (!qualifies(ctx, count, type, indices, baseVertex, draw)) {
    ordinaryDraw(ctx, mode, count, type, indices, baseVertex);
    return;
  }
  const BboxDrawKey key = keyOf(draw, ctx->vertexArrayBindings.current, draw.positionAttribute);
  BboxDrawEntry* entry = readyEntry(ctx, draw, key);
  if (!entry) {
    ordinaryDraw(ctx, mode, count, type, indices, baseVertex);
    return;
  }
  float matrix[16];
  bboxProgramMatrix(ctx, matrix);
  BboxFrustum frustum{};
  bboxFrustumPlanes(matrix, frustum);
  const int32_t algorithm = __atomic_load_n(&settings().OGL_bboxOptClipAlgorithm, __ATOMIC_RELAXED);
  cullBboxDraw(*entry, frustum, algorithm, splitSetting(), draw.indicesOffset, BboxRunSink{drawRun, ctx});
}

} // namespace

void drawElementsFrontEnd(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, const void* indices,
                          GLint baseVertex) {
  if (mayQualify(mode, count))
    drawCandidate(ctx, mode, count, type, indices, baseVertex);
  else
    ordinaryDraw(ctx, mode, count, type, indices, baseVertex);
}

void onBufferSubDataForBbox(GlContext* ctx, BufferObject* buffer, const void* data, GLintptr offset,
                            GLsizeiptr size) {
  BboxDrawCache* cache = ctx ? bboxDrawCache(ctx) : nullptr;
  if (!cache || !buffer || buffer->name == 0 || !data || offset < 0 || size <= 0)
    return;
  SubDataNotice notice{ctx, buffer, static_cast<const uint8_t*>(data), uint64_t(offset), uint64_t(size)};
  bboxCacheForElementBuffer(*cache, buffer->name, noticeEntry, &notice);
}

} // namespace draw
} // namespace qa
