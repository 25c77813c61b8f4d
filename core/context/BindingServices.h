// The texture-unit state and the vertex-array binding state a context
// keeps, and the operations context creation and destruction call on them:
// the default objects (name 0) bound when the default state is loaded, and
// every binding's reference given back when the context goes. The texture
// operations are the texture subsystem's and the vertex array objects the
// vertex-array subsystem's (core/resources); the buffer subsystem takes the
// rest over behind the same names.
#pragma once

#include "core/context/ContextDefaults.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;
struct SamplerObject;
struct VertexArrayObject;
struct BufferObject;

/// Target slots of a unit, one per texture target index (the proxies
/// included); binding uses the first kBindableTextureTargets.
constexpr uint32_t kTextureTargetSlots = 22;
constexpr uint32_t kBindableTextureTargets = 12;
/// The built-in textures sampled in place of unusable ones: 2D-array
/// float, cube-map-array float, 2D-array integer, cube-map-array integer.
constexpr uint32_t kDummyTextureSlots = 4;

/// One texture unit's bindings.
struct TextureUnitBinding {
  /// Never null once the context is initialised: a slot holds the
  /// context's default texture or a texture with one reference.
  TextureObject* boundTexture[kTextureTargetSlots];
  /// What the last draw-time validation chose to sample; null for none.
  TextureObject* samplingTexture;
  /// Per boundTexture slot plus one for samplingTexture: the levels the
  /// last completeness check found usable.
  uint32_t completeLevelMask[kTextureTargetSlots + 1];
};

/// Region 11: the texture units and the context's own textures.
struct TextureState {
  /// The glActiveTexture unit minus GL_TEXTURE0.
  uint32_t activeTextureUnit;
  TextureUnitBinding textureUnits[kTextureUnitCount];
  /// Each non-null entry holds one reference.
  SamplerObject* samplerBinding[kTextureUnitCount];
  /// What name 0 binds, per target index; not in the name table.
  TextureObject* defaultTexture[kTextureTargetSlots];
  TextureObject* dummyTexture[kDummyTextureSlots];
  /// The target index the texture factory creates for.
  uint32_t pendingTextureTargetIndex;
  /// The texture a view being created is made from; null otherwise.
  TextureObject* pendingViewOrigin;
  uint8_t textureCacheFlushPending;
  /// Texture-coordinate generation enables: 4 bits per unit (S, T, R, Q),
  /// unit u in bits 4u to 4u + 3.
  uint32_t textureGenerationEnables;
};

constexpr uint32_t kBufferTargetCount = 15;
/// The element-array target: its binding lives in the vertex array object.
constexpr uint32_t kElementArrayTargetIndex = 1;
/// The GL_DISPATCH_INDIRECT_BUFFER target.
constexpr uint32_t kDispatchIndirectTargetIndex = 12;

/// Bit 1 of VertexArrayBindings::clientStateWord: primitive restart uses
/// the fixed index of the draw's index type.
constexpr uint32_t kClientStateFixedRestartIndex = 1u << 1;

/// Region 15: client arrays, the vertex array object and buffer bindings.
struct VertexArrayBindings {
  /// Bit per vertex-array slot whose enable, binding, divisor or buffer
  /// changed since the draw path last consumed it.
  uint32_t arrayDirtyMask;
  /// Bit per slot whose buffer the draw path holds mapped.
  uint32_t mappedArrayMask;
  /// Every enabled array of the current object reads from a buffer: the
  /// draw path uploads no client array. Recomputed at draw time when the
  /// vertex buffers are dirty.
  uint8_t allArraysBufferBacked;
  /// See kClientState*.
  uint32_t clientStateWord;
  /// The glClientActiveTexture unit minus GL_TEXTURE0 (0-7).
  uint32_t clientActiveTexture;
  /// The GL_PRIMITIVE_RESTART_NV client state.
  uint8_t nvPrimitiveRestart;
  /// The vertex array object the entry points edit and draws read; never
  /// null while the context is alive. A named object holds one reference
  /// for this binding.
  VertexArrayObject* current;
  /// The draw-texture path's internal object, made on first use.
  VertexArrayObject* drawTexVertexArray;
  /// The buffer bound to each target index but the element array's: the
  /// context's name-0 buffer object or a named buffer, which holds one
  /// reference for the binding.
  BufferObject* buffers[kBufferTargetCount];
};

/// The texture part of context creation: default textures on every unit,
/// the built-in dummies, the unit defaults.
void initTextureState(GlContext* ctx);

/// Releases every unit's bound textures, then ends the default and
/// built-in textures.
void destroyTextureState(GlContext* ctx);

/// Drops the reference of each bound sampler; a sampler is ended at zero.
void releaseSamplerBindings(GlContext* ctx);

/// Core 3.3 and later and forward-compatible 3.0 and later contexts bind
/// only names that glGenBuffers handed out.
bool requiresGeneratedNames(const GlContext* ctx);

/// The buffer object of a non-zero name, made on first use; null when the
/// context requires generated names and name was never generated
/// (GL_INVALID_OPERATION), or when the object cannot be made (its creation
/// recorded the error). Takes the buffer table's lock.
BufferObject* getOrCreateBufferObject(GlContext* ctx, uint32_t name);

/// Binds the buffer of name to a target index (0 unbinds); the element
/// array's binding goes to the current vertex array object. Names are
/// resolved by getOrCreateBufferObject; a failed resolution leaves the
/// binding as it was. OpenGL ES 1.x knows only the array and element-array
/// targets: any other index is GL_INVALID_ENUM there. Rebinding the bound
/// object changes nothing. False when the name was refused.
bool bindBufferCore(GlContext* ctx, uint32_t targetIndex, uint32_t name);

/// The buffer bound to a target index: the context's name-0 buffer object
/// when no named buffer is bound (null only before the context's state
/// exists or when the name-0 object could not be made).
BufferObject* boundBuffer(const GlContext* ctx, uint32_t targetIndex);

} // namespace qa
