// The driver uniforms that describe the textures a stage samples: a
// rectangle sampler's unit n has the size record at built-in key 300 + n
// ({1 / width, 1 / height, 1, 1}), a buffer sampler's unit n the element
// count at key 1836 + n. The per-draw refresh of a stage's samplers
// (HardwareProgram::updateTextureUnitUniforms) finds each sampler's texture
// and writes the values through the two setters here, which compare first
// so that an unchanged texture marks nothing.
//
// It also names where the per-draw buffer bindings of a stage land: its
// uniform blocks in their buffer slots, its shader-storage blocks and then
// its atomic-counter buffers in its storage surface entries, and its
// subroutine table in buffer slot 15.
#pragma once

#include "core/resources/BufferTexture.h"

#include <cstdint>

namespace qa {

struct BufferObject;
struct GlContext;
class ProgramUniformStorage;
struct StageSamplerEntry;
struct TextureObject;

/// The first key of each kind of texture driver uniform; unit n's key is
/// the base + n.
constexpr uint32_t kRectangleSizeKeyBase = 300;
constexpr uint32_t kBufferTextureSizeKeyBase = 1836;
/// The keys of one kind span the context's texture units.
constexpr uint32_t kDriverUniformUnitSpan = 192;
/// The largest element count a buffer texture reports.
constexpr uint32_t kMaxBufferTextureElements = kMaxBufferTextureTexels;

/// The uniform-block binding points a stage's blocks may read.
constexpr uint32_t kUniformBlockBindingPoints = 84;
/// A stage's atomic-counter list entry that names no binding point.
constexpr uint32_t kNoAtomicCounterBinding = 0xFFFFFFFFu;
/// The most atomic-counter buffers and shader-storage blocks a stage binds.
/// They sit in the stage's storage surface entries where the link placed
/// them (HardwareProgram::atomicCounterBase, HardwareProgram::imageBase):
/// the storage blocks from entry 0, then the counters, then the images.
constexpr uint32_t kAtomicCounterSurfaceSlots = 8;
constexpr uint32_t kStorageBufferSurfaceSlots = 16;
/// The buffer slot of a stage's subroutine table, and the most entries
/// the table holds.
constexpr uint32_t kSubroutineTableBufferSlot = 15;
constexpr uint32_t kMaxSubroutineTableEntries = 1026;

/// What a buffer texture's bufferBinding points at: the buffer and the
/// bound range (size 0: the whole buffer).
using TextureBufferRange = BufferTextureAttachment;

/// The elements a buffer texture of \p texelBytes-byte texels covers: 0
/// without a buffer (or with texels of no size); the range size, or the
/// buffer's size for range size 0, cut to what lies between the offset and
/// the buffer's end (at least 0), divided by the texel size and clamped to
/// kMaxBufferTextureElements.
uint32_t bufferTextureElementCount(const TextureBufferRange* range, uint32_t texelBytes);

/// Writes the driver uniforms that follow \p texture for each of
/// \p entry's correlated keys into the hardware context's built-in
/// storage; keys of other kinds are ignored.
void updateSamplerDriverUniforms(GlContext* ctx, const StageSamplerEntry& entry, const TextureObject& texture);

/// Sets the driver uniform at \p key + \p element of \p store to four
/// floats, when the current program lists \p key and the store has a
/// record there: the record is marked set and the value reaches the stages
/// compare-first (the compute dirty word for a program with a compute
/// stage, the render one otherwise).
void setDriverUniformVec4(ProgramUniformStorage& store, GlContext* ctx, uint32_t key, uint32_t element,
                          const float* values);
/// The same for one integer in the first word; only that word is compared
/// and written.
void setDriverUniformInt(ProgramUniformStorage& store, GlContext* ctx, uint32_t key, uint32_t element,
                         int32_t value);

} // namespace qa
