// The least form of the texture-unit and vertex-array binding state a
// context keeps for the texture and buffer subsystems, and the operations
// context creation and destruction call on it: the default objects (name 0)
// bound when the default state is loaded, and every binding's reference
// given back when the context goes. The owning subsystems take the state
// and the operations over behind the same names.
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

/// The texture targets of a unit, in binding-slot order.
constexpr GLenum kTextureTargets[] = {
    GL_TEXTURE_1D,
    GL_TEXTURE_2D,
    GL_TEXTURE_3D,
    GL_TEXTURE_1D_ARRAY,
    GL_TEXTURE_2D_ARRAY,
    GL_TEXTURE_RECTANGLE,
    GL_TEXTURE_CUBE_MAP,
    GL_TEXTURE_CUBE_MAP_ARRAY,
    GL_TEXTURE_BUFFER,
    GL_TEXTURE_2D_MULTISAMPLE,
    GL_TEXTURE_2D_MULTISAMPLE_ARRAY,
};
constexpr uint32_t kTextureTargetCount = sizeof(kTextureTargets) / sizeof(kTextureTargets[0]);

/// Region 11: the texture units.
struct TextureUnitState {
  uint32_t activeUnit;
  /// The name-0 texture of each target, bound on every unit where nothing
  /// else is; the context holds one reference of each.
  TextureObject* defaultTextures[kTextureTargetCount];
  /// Every binding holds one reference of its texture.
  TextureObject* bindings[kTextureUnitCount][kTextureTargetCount];
  /// Every bound sampler holds one reference.
  SamplerObject* samplers[kTextureUnitCount];
};

constexpr uint32_t kBufferTargetCount = 15;
/// The element-array target: its binding lives in the vertex array object.
constexpr uint32_t kElementArrayTargetIndex = 1;

/// Bit 1 of VertexArrayBindings::clientStateWord: primitive restart uses
/// the fixed index of the draw's index type.
constexpr uint32_t kClientStateFixedRestartIndex = 1u << 1;

/// Region 15: client arrays, the vertex array object and buffer bindings.
struct VertexArrayBindings {
  /// One bit per enabled client array.
  uint32_t clientArrayEnables;
  /// See kClientState*.
  uint32_t clientStateWord;
  uint32_t clientActiveTexture;
  /// The vertex array object draws use. Vertex array objects are private
  /// to their context, so the binding holds no reference.
  VertexArrayObject* current;
  /// The buffer bound to each target index but the element array's; every
  /// binding holds one reference.
  BufferObject* buffers[kBufferTargetCount];
};

/// Unit 0 active; creates the name-0 texture of every target and binds it
/// on every unit; no sampler bound. GL_OUT_OF_MEMORY for a default texture
/// that cannot be made (its bindings stay empty).
void initTextureUnitDefaults(GlContext* ctx);

/// Drops the reference of every unit's texture bindings, then the
/// context's own reference of each default texture.
void releaseTextureUnitBindings(GlContext* ctx);

/// Drops the reference of each bound sampler; a sampler is ended at zero.
void releaseSamplerBindings(GlContext* ctx);

/// Creates the name-0 vertex array object and makes it current;
/// GL_OUT_OF_MEMORY when it cannot be made.
void createDefaultVertexArrayObject(GlContext* ctx);

/// Drops the default vertex array object's buffer references and ends it.
void releaseDefaultVertexArrayObject(GlContext* ctx);

/// Makes the vertex array object of name current and returns it: name 0
/// the default one, a generated name its object (made on first bind).
/// GL_INVALID_OPERATION and null for a name never generated.
VertexArrayObject* getVertexArrayForBind(GlContext* ctx, uint32_t name);

/// Binds the buffer of name to a target index (0 unbinds); the element
/// array's binding goes to the current vertex array object. A generated
/// name without object gets one; GL_INVALID_OPERATION for a name never
/// generated.
void bindBufferCore(GlContext* ctx, uint32_t targetIndex, uint32_t name);

/// The buffer bound to a target index, or null.
BufferObject* boundBuffer(const GlContext* ctx, uint32_t targetIndex);

} // namespace qa
