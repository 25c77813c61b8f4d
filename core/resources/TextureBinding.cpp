// Texture names and binding, sampler names and range binding, and their GL
// entry points; the priorities and residency of texture objects.
#include "core/resources/TextureBinding.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

using detail::flushPendingVertices;
using detail::outsideBeginEnd;
using detail::readyForStateChange;

// The texts of this file's errors.
constexpr const char* kBoundToAnotherTarget = "texture %d, \"%s\" is already bound to another target";
// The lli conversion takes a long long and i an int, so glBindTextures casts its 64-bit end and
// the unit count to match.
constexpr const char* kTextureRangeTooLarge =
    "First + count, %lli, is greater than the number of textureimage units, %i";
constexpr const char* kNotATexture = "Texture %i is not zero or the name of an existing texture object.";
constexpr const char* kNotASampler = "sampler %i is not zero or the name of an existing sampler object";

// Raised on every change to a texture or sampler slot of a unit, both bits together.
constexpr uint64_t kTextureBindingDirtyBits = (1ull << 40) | (1ull << 50);
// Raised in addition to the binding bits when the newly bound texture is also bound to at least
// one image unit.
constexpr uint64_t kImageUnitDirtyBits = (1ull << 46) | (1ull << 56);

// An ES context does not count as core whatever its profile field holds, so createTextureForName
// lets it bind names that were not generated.
bool isCoreProfile(const GlContext* ctx) {
  return !ctx->version.gles && ctx->version.profile == ProfileCore;
}

// Replaces a missing label by an empty text, because the result goes to a %s conversion, which
// must not get a null pointer.
const char* textureLabel(const GlContext* ctx, uint32_t name) {
  const char* label = getLabel(ctx->textureTable, name);
  return label ? label : "";
}

// Null when name has no object, which includes a name that was generated but not yet bound. The
// cast relies on textureTable holding nothing but TextureObjects, and no reference is taken for
// the caller.
TextureObject* findTexture(const GlContext* ctx, uint32_t name) {
  return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
}

/// Whether rebinding name over old can be skipped: the same name in an
/// unshared table, or the same object in a shared one.
bool rebindChangesNothing(const GlContext* ctx, const TextureObject* old, uint32_t name) {
  if (!old || old->name != name)
    return false;
  const ObjectNameTable* table = ctx->textureTable;
  // With no other context using the table, the object bound here under this name is still the one
  // the name stands for, and the look-up can be saved.
  if (table->shareCount <= 1)
    return true;
  // In a shared table another context may have deleted the name and bound it anew. Then old is a
  // different object with the same number, and the bind must go ahead to pick up the new one.
  const TextureObject* current =
      name == 0 ? ctx->texture.defaultTexture[old->targetIndex] : findTexture(ctx, name);
  return current == old;
}

/// The object name binds to a target, with one reference for the slot;
/// null after recording an error (or when no object can be made).
TextureObject* textureForBind(GlContext* ctx, uint32_t targetIndex, uint32_t name) {
  TextureObject* texture = findTexture(ctx, name);
  if (!texture)
    return createTextureForName(ctx, targetIndex, name);
  // The reference comes before the target test, so the mismatch path below has to give it back.
  // Binding a 2D texture to a 3D slot thus leaves the count where it was and returns null.
  texture->addViewChainReference();
  if (targetIndex == kAnyTextureTarget || texture->targetIndex == targetIndex)
    return texture;
  texture->releaseTextureReference(ctx);
  recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kBoundToAnotherTarget, int(name),
                           textureLabel(ctx, name));
  return nullptr;
}

void clearCompleteLevelMasks(TextureUnitBinding& unit) {
  for (uint32_t& mask : unit.completeLevelMask)
    mask = 0;
}

/// Makes sampler (null for none) the binding of unit, dropping the old
/// sampler's reference and taking one on the new.
void setSamplerBinding(GlContext* ctx, uint32_t unit, SamplerObject* sampler) {
  // A reference into the context's array, so the assignment below changes the binding itself. The
  // old pointer is copied out first because its reference is dropped only after the slot has moved
  // on.
  SamplerObject*& slot = ctx->texture.samplerBinding[unit];
  SamplerObject* old = slot;
  if (sampler)
    retainObject(sampler);
  slot = sampler;
  if (old)
    releaseObjectReference(ctx, old);
  // The masks were worked out with the old sampler in place, so they are cleared for the whole
  // unit, whichever target they belong to.
  clearCompleteLevelMasks(ctx->texture.textureUnits[unit]);
  ctx->flags |= kTextureBindingDirtyBits;
}

/// The checks glGenTextures, glDeleteTextures, glGenSamplers and
/// glDeleteSamplers share; false when the call has nothing more to do.
bool checkNameCount(GlContext* ctx, GLsizei count) {
  return outsideBeginEnd(ctx) && detail::checkNameCount(ctx, count);
}

/// Returns every target slot of this context's units that holds name to
/// the default texture.
void unbindTextureName(GlContext* ctx, uint32_t name) {
  // Matches by the name stored in the bound object and not by a table look-up, so it also finds an
  // object whose name has already left the table. Callers must not pass 0, which would match the
  // default textures.
  TextureState& state = ctx->texture;
  for (uint32_t unit = 0; unit < kTextureUnitCount; ++unit) {
    for (uint32_t index = 0; index < kBindableTextureTargets; ++index) {
      TextureObject* bound = state.textureUnits[unit].boundTexture[index];
      if (!bound || bound->name != name)
        continue;
      // The active unit follows the slot being changed and is not put back here. glDeleteTextures
      // saves it before its first call and restores it after the last.
      state.activeTextureUnit = unit;
      bindTextureToUnit(ctx, index, 0, unit);
    }
  }
}

} // namespace

// Leaves index untouched on failure, so callers must test the result before using it.
bool bindTextureTargetIndex(GlContext* ctx, GLenum target, uint32_t& index) {
  int32_t found = validateTextureTarget(ctx, target, TexFuncBind, GL_INVALID_ENUM);
  if (found < 0)
    return false;
  index = uint32_t(found);
  return true;
}

// A slot owns one reference on a named texture and none on a default texture. Neither targetIndex
// nor unit is range-checked here, so callers must validate both before the arrays are indexed. On
// failure the slot keeps its old texture and no dirty bit is set.
void bindTextureToUnit(GlContext* ctx, uint32_t targetIndex, uint32_t name, uint32_t unit) {
  TextureObject*& slot = ctx->texture.textureUnits[unit].boundTexture[targetIndex];
  TextureObject* old = slot;
  if (rebindChangesNothing(ctx, old, name))
    return;
  // The default texture is taken straight from the context without a reference. A named one
  // arrives from textureForBind with the reference the slot will own.
  TextureObject* texture = name == 0 ? ctx->texture.defaultTexture[targetIndex]
                                     : textureForBind(ctx, targetIndex, name);
  if (!texture)
    return;
  slot = texture;
  texture->lastCompleteLevel = 0;
  ctx->flags |= kTextureBindingDirtyBits;
  if (texture->imageUnitBindCount > 0)
    ctx->flags |= kImageUnitDirtyBits;
  // Released only once the slot points elsewhere, since this may be the last reference. Default
  // textures are skipped because binding them took none.
  if (old && old->name != 0)
    old->releaseTextureReference(ctx);
}

// With name 0 and kAnyTextureTarget there is no single default texture to choose, so the range
// test gives null without recording an error. Callers owe a release only for a non-zero name.
TextureObject* lookupTextureForTarget(GlContext* ctx, uint32_t targetIndex, uint32_t name) {
  if (name == 0)
    return targetIndex < kTextureTargetSlots ? ctx->texture.defaultTexture[targetIndex] : nullptr;
  return textureForBind(ctx, targetIndex, name);
}

// Nothing is held after a failed look-up or for name 0, and then the lock is not taken at all.
HeldTextureLookup::~HeldTextureLookup() {
  if (!held_)
    return;
  NameTableLock lock(ctx_->textureTable);
  held_->releaseTextureReference(ctx_);
}

// Only a named texture is remembered in held_, as a default texture came without a reference to
// drop. A second call would overwrite held_ and lose the first texture's reference.
TextureObject* HeldTextureLookup::find(uint32_t targetIndex, uint32_t name) {
  NameTableLock lock(ctx_->textureTable);
  TextureObject* texture = lookupTextureForTarget(ctx_, targetIndex, name);
  if (name != 0)
    held_ = texture;
  return texture;
}

TextureObject* createTextureForName(GlContext* ctx, uint32_t targetIndex, uint32_t name) {
  ObjectNameTable* table = ctx->textureTable;
  // The core profile accepts only names that were generated beforehand. Other contexts may bind
  // any unused number and get an object for it.
  if (isCoreProfile(ctx) && !isNameGenerated(table, name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  // insertNewObject has no parameter for the target, so it is left in the context, and this must
  // happen before the call.
  ctx->texture.pendingTextureTargetIndex = targetIndex;
  insertNewObject(table, ctx, getTextureFactoryOps(), name);
  // Looked up again to learn whether the insertion worked; null here means no object was made. The
  // added reference is the caller's own, apart from the one the table keeps.
  TextureObject* texture = findTexture(ctx, name);
  if (texture)
    texture->addViewChainReference();
  return texture;
}

// A null names array acts like an array of zeros. With first 2 and count 3, units 2, 3 and 4 are
// handled in turn. A bad entry records an error and leaves its unit as it was, while the remaining
// entries are still bound.
void bindTexturesRange(GlContext* ctx, uint32_t first, uint32_t count, const GLuint* names) {
  TextureState& state = ctx->texture;
  uint32_t active = state.activeTextureUnit;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t unit = first + i;
    state.activeTextureUnit = unit;
    if (!names || names[i] == 0) {
      // An entry of 0 names no target, so every target slot of the unit goes back to its default
      // texture.
      for (uint32_t index = 0; index < kBindableTextureTargets; ++index)
        bindTextureToUnit(ctx, index, 0, unit);
    } else if (TextureObject* texture = findTexture(ctx, names[i])) {
      // Passing the texture's own target index means the bind cannot fail on a target mismatch.
      // The object was just found, so no new one is created either.
      bindTextureToUnit(ctx, texture->targetIndex, names[i], unit);
    } else {
      recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kNotATexture, int(i));
    }
    // Put back after each entry, so the application's active unit is unchanged when the call ends.
    state.activeTextureUnit = active;
  }
}

void bindSamplersRange(GlContext* ctx, uint32_t first, uint32_t count, const GLuint* names) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t unit = first + i;
    SamplerObject* bound = ctx->texture.samplerBinding[unit];
    if (!names || names[i] == 0) {
      // A unit that has no sampler is left alone, which avoids raising dirty bits for nothing.
      if (bound)
        setSamplerBinding(ctx, unit, nullptr);
      continue;
    }
    auto* sampler = static_cast<SamplerObject*>(findObject(ctx->samplerTable, names[i]));
    if (!sampler) {
      recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kNotASampler, int(i));
      continue;
    }
    // Compares objects and not names, so a sampler remade under the same number still replaces the
    // old one.
    if (sampler != bound)
      setSamplerBinding(ctx, unit, sampler);
  }
}

void removeTexture(ObjectNameTable* table, GlContext* ctx, uint32_t name) {
  deleteObjectNames(table, ctx, name, 1);
}

void APIENTRY glGenTextures(GLsizei n, GLuint* textures) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !checkNameCount(ctx, n))
    return;
  NameTableLock lock(ctx->textureTable);
  // Only reserves names. The objects are made by createTextureForName on first bind, when the
  // target is known.
  generateNames(ctx, ctx->textureTable, n, textures, FailedGeneration::LeaveNames);
}

GLboolean APIENTRY glIsTexture(GLuint texture) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx))
    return GL_FALSE;
  NameTableLock lock(ctx->textureTable);
  // A name that was generated but not yet bound has no object, so the answer for it is GL_FALSE.
  return texture != 0 && findTexture(ctx, texture) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glBindTexture(GLenum target, GLuint texture) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !readyForStateChange(ctx))
    return;
  uint32_t index = 0;
  if (!bindTextureTargetIndex(ctx, target, index))
    return;
  NameTableLock lock(ctx->textureTable);
  bindTextureToUnit(ctx, index, texture, ctx->texture.activeTextureUnit);
}

void APIENTRY glBindMultiTextureEXT(GLenum texunit, GLenum target, GLuint texture) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !readyForStateChange(ctx))
    return;
  // The subtraction is unsigned, so one test covers both ends. A texunit of GL_TEXTURE0 - 1 wraps
  // to 0xFFFFFFFF and is refused like one that is too high.
  const uint32_t unit = texunit - GL_TEXTURE0;
  if (unit >= kTextureUnitCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const int32_t index = validateTextureTarget(ctx, target, TexFuncBind, GL_INVALID_ENUM);
  if (index < 0)
    return;
  NameTableLock lock(ctx->textureTable);
  // The unit is passed directly, so the active texture unit stays as it is.
  bindTextureToUnit(ctx, uint32_t(index), texture, unit);
}

void APIENTRY glPrioritizeTextures(GLsizei n, const GLuint* textures, const GLfloat* priorities) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !outsideBeginEnd(ctx))
    return;
  if (n <= 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  NameTableLock lock(ctx->textureTable);
  for (GLsizei i = 0; i < n; ++i) {
    // Zero and names without an object are passed over silently.
    TextureObject* texture = textures[i] ? findTexture(ctx, textures[i]) : nullptr;
    if (!texture)
      continue;
    // NaN fails both comparisons and is stored as the highest priority.
    const float priority = priorities[i];
    texture->priority = priority < 0.0f ? 0.0f : (priority <= 1.0f ? priority : 1.0f);
  }
}

GLboolean APIENTRY glAreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !outsideBeginEnd(ctx))
    return GL_FALSE;
  // A count of 0 is accepted: the loop does not run and the result is GL_TRUE.
  if (n < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return GL_FALSE;
  }
  NameTableLock lock(ctx->textureTable);
  // Every texture stays resident; only names without one are refused.
  for (GLsizei i = 0; i < n; ++i) {
    if (!textures[i] || !findTexture(ctx, textures[i])) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return GL_FALSE;
    }
    residences[i] = GL_TRUE;
  }
  return GL_TRUE;
}

void APIENTRY glBindTextures(GLuint first, GLsizei count, const GLuint* textures) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !readyForStateChange(ctx))
    return;
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // In 64 bits, so that a huge first cannot wrap below the unit count.
  uint64_t end = uint64_t(first) + uint64_t(count);
  // For first 0xFFFFFFFF and count 2, end is 0x100000001 and is refused, where 32 bits would give
  // 1 and pass. An end equal to kTextureUnitCount is valid, as the last unit touched is end - 1.
  if (end > kTextureUnitCount) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kTextureRangeTooLarge,
                             static_cast<long long>(end), int(kTextureUnitCount));
    return;
  }
  NameTableLock lock(ctx->textureTable);
  bindTexturesRange(ctx, first, uint32_t(count), textures);
}

void APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !checkNameCount(ctx, n))
    return;
  // Comes before any binding changes, so that vertices already queued are dealt with while the
  // textures they use are still bound.
  flushPendingVertices(ctx);
  ObjectNameTable* table = ctx->textureTable;
  NameTableLock lock(table);
  uint32_t active = ctx->texture.activeTextureUnit;
  // Works in two passes. This one undoes the uses of each texture while its name can still be
  // looked up, and the names leave the table only in the loop at the end.
  for (GLsizei i = 0; i < n; ++i) {
    if (textures[i] == 0)
      continue;
    if (TextureObject* texture = findTexture(ctx, textures[i])) {
      detachTextureFromBoundFramebuffers(ctx, textures[i]);
      // A buffer texture lets its buffer go at once, whoever else still
      // holds the texture.
      detachBufferTexture(ctx, texture);
    }
    // Done even when the table has no object for the name, because a unit here may still hold one
    // that another context of the share group deleted.
    unbindTextureName(ctx, textures[i]);
    unbindImageUnitsOfName(ctx, textures[i]);
  }
  ctx->texture.activeTextureUnit = active;
  for (GLsizei i = 0; i < n; ++i)
    if (textures[i] != 0)
      removeTexture(table, ctx, textures[i]);
}

void APIENTRY glGenSamplers(GLsizei count, GLuint* samplers) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !checkNameCount(ctx, count))
    return;
  ObjectNameTable* table = ctx->samplerTable;
  NameTableLock lock(table);
  // On failure the array may not hold usable names, so no objects are inserted.
  if (!generateNames(ctx, table, count, samplers, FailedGeneration::LeaveNames))
    return;
  // Samplers have no target to wait for, so unlike textures their objects are made at once and not
  // on first bind.
  for (GLsizei i = 0; i < count; ++i)
    insertNewObject(table, ctx, getSamplerFactoryOps(), samplers[i]);
}

void APIENTRY glDeleteSamplers(GLsizei count, const GLuint* samplers) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !checkNameCount(ctx, count))
    return;
  flushPendingVertices(ctx);
  ObjectNameTable* table = ctx->samplerTable;
  NameTableLock lock(table);
  for (GLsizei i = 0; i < count; ++i) {
    if (samplers[i] == 0)
      continue;
    if (ctx->bindlessHandleTable)
      ctx->bindlessHandleTable->releaseSamplerHandles(samplers[i]);
    // One sampler may be bound to several units, so the search goes through all of them and does
    // not stop at the first match.
    for (uint32_t unit = 0; unit < kTextureUnitCount; ++unit) {
      SamplerObject* bound = ctx->texture.samplerBinding[unit];
      if (bound && bound->name == samplers[i])
        setSamplerBinding(ctx, unit, nullptr);
    }
  }
  // Names go last, after this context's units have let go of the samplers.
  for (GLsizei i = 0; i < count; ++i)
    if (samplers[i] != 0)
      deleteObjectNames(table, ctx, samplers[i], 1);
}

} // namespace qa
