// Texture names and binding: the operations behind glBindTexture,
// glBindTextures, glDeleteTextures and the sampler-range binding, and the
// look-ups the direct-state entry points of the texture code use. Callers
// hold the texture (or sampler) name table's lock.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;
class ObjectNameTable;

/// A target index that accepts a texture of any target.
constexpr uint32_t kAnyTextureTarget = 0xffffffffu;

/// The target index glBindTexture binds for a GL target; false after
/// recording GL_INVALID_ENUM with the target's message.
bool bindTextureTargetIndex(GlContext* ctx, GLenum target, uint32_t& index);

/// Binds the texture of name (0: the default texture) to a target slot of
/// a unit, creating the object on a name's first bind.
void bindTextureToUnit(GlContext* ctx, uint32_t targetIndex, uint32_t name, uint32_t unit);

/// The texture of name for a target, with one reference for the caller
/// (none for a default texture), created on first use; null after
/// recording an error.
TextureObject* lookupTextureForTarget(GlContext* ctx, uint32_t targetIndex, uint32_t name);

/// The texture a direct-state call names, found with
/// lookupTextureForTarget under the name table's lock. The lookup's
/// reference (with its view chain) is held until the object goes, so that
/// another context of the share group deleting the name cannot free the
/// texture while the call works on it; it is dropped under the lock.
class HeldTextureLookup {
public:
  explicit HeldTextureLookup(GlContext* ctx) : ctx_(ctx) {}
  ~HeldTextureLookup();
  HeldTextureLookup(const HeldTextureLookup&) = delete;
  HeldTextureLookup& operator=(const HeldTextureLookup&) = delete;

  /// The texture of name for the target index (the default texture for
  /// 0); null after recording the lookup's error. Called once.
  TextureObject* find(uint32_t targetIndex, uint32_t name);

private:
  GlContext* ctx_;
  TextureObject* held_ = nullptr;
};

/// A new object for name with one reference for the caller, or null (in a
/// core-profile context with GL_INVALID_OPERATION for a name never
/// generated).
TextureObject* createTextureForName(GlContext* ctx, uint32_t targetIndex, uint32_t name);

/// glBindTextures' core: units first to first + count - 1 (the caller has
/// checked they exist).
void bindTexturesRange(GlContext* ctx, uint32_t first, uint32_t count, const GLuint* names);

/// glBindSamplers' core, under the sampler table's lock.
void bindSamplersRange(GlContext* ctx, uint32_t first, uint32_t count, const GLuint* names);

/// Removes a texture name and the table's reference on its object.
void removeTexture(ObjectNameTable* table, GlContext* ctx, uint32_t name);

} // namespace qa
