// The texture-parameter entry points: glTexParameter* on the active unit,
// glMultiTexParameter*EXT on a given unit, glTextureParameter*EXT by
// texture name, and the fixed-point forms of OpenGL ES. Each finds its
// texture, makes the entry checks and hands the value to its setter; the
// integer forms store an integer border colour themselves.
#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureTargets.h"

namespace qa {
namespace {

/// The texture a call sets a parameter of, with its target index. A texture
/// found by a nonzero name is held (with its view chain) until the call is
/// over, so that a deletion by another context of the share group cannot
/// free it under the setter.
class ParameterTexture {
public:
  explicit ParameterTexture(GlContext* ctx) : ctx_(ctx) {}
  // Gives back the reference findByName took. That method's lock ended when it returned, so the
  // table is locked again here, because the release may free the texture while other contexts look
  // names up.
  ~ParameterTexture() {
    if (!held_)
      return;
    NameTableLock lock(ctx_->textureTable);
    texture->releaseTextureReference(ctx_);
  }
  // A copy would carry held_ along and release the same reference a second time.
  ParameterTexture(const ParameterTexture&) = delete;
  ParameterTexture& operator=(const ParameterTexture&) = delete;

  /// The texture bound to target on a unit; false after recording the
  /// target's error.
  bool findOnUnit(GLenum target, uint32_t unit) {
    // The target has to be resolved first, because boundTexture is indexed by the index this
    // stores.
    if (!findIndex(target))
      return false;
    // The unit is not checked here: onUnit has already compared it with kTextureUnitCount, and
    // onActiveUnit passes the context's own active unit. An empty binding returns false without
    // recording an error, so the call then does nothing.
    texture = ctx_->texture.textureUnits[unit].boundTexture[index];
    return texture != nullptr;
  }

  /// The texture of name (the default texture of the target for 0),
  /// created for a name that has no object yet; false after recording an
  /// error.
  bool findByName(GLenum target, uint32_t name) {
    if (!findIndex(target))
      return false;
    // The lock covers the lookup alone. It is gone before the setter runs, and from then on the
    // reference noted in held_ keeps the texture alive.
    NameTableLock lock(ctx_->textureTable);
    texture = lookupTextureForTarget(ctx_, index, name);
    // Name 0 yields the target's default texture, for which no reference is given back; a failed
    // lookup has none to give back either. Setting held_ in those cases would make the destructor
    // release something this call never took.
    held_ = texture && name != 0;
    return texture != nullptr;
  }

  // Null until a find method succeeds; the setters read it without a check, so they may run only
  // after a find has returned true.
  TextureObject* texture = nullptr;
  uint32_t index = 0;

private:
  bool findIndex(GLenum target) {
    // The result stays signed until it is tested, since a refused target is reported as a negative
    // number, which would become a huge index once stored in the unsigned member.
    int32_t found = validateTextureTarget(ctx_, target, TexFuncParameter, GL_INVALID_ENUM);
    if (found < 0)
      return false;
    index = uint32_t(found);
    return true;
  }

  GlContext* ctx_;
  bool held_ = false;
};

// The value is checked first and passed on only if the checks accept it. ParameterValues points at
// the by-value parameter, which lives until this function returns. Its last argument is false in
// the scalar setters and true in those that take an array.
void setFloat(GlContext* ctx, const ParameterTexture& found, GLenum pname, GLfloat param) {
  if (textureParameterEntryChecks(ctx, found.texture, pname,
                                  ParameterValues(ValueForm::Float, &param, false)))
    texParameterfCore(ctx, found.texture, found.index, pname, param);
}

void setFloats(GlContext* ctx, const ParameterTexture& found, GLenum pname, const GLfloat* params) {
  if (textureParameterEntryChecks(ctx, found.texture, pname,
                                  ParameterValues(ValueForm::Float, params, true)))
    texParameterfvCore(ctx, found.texture, found.index, pname, params);
}

void setInt(GlContext* ctx, const ParameterTexture& found, GLenum pname, GLint param) {
  if (textureParameterEntryChecks(ctx, found.texture, pname,
                                  ParameterValues(ValueForm::Int, &param, false)))
    texParameteriCore(ctx, found.texture, found.index, pname, param);
}

void setInts(GlContext* ctx, const ParameterTexture& found, GLenum pname, const GLint* params) {
  if (textureParameterEntryChecks(ctx, found.texture, pname,
                                  ParameterValues(ValueForm::Int, params, true)))
    texParameterivCore(ctx, found.texture, found.index, pname, params);
}

void setFixed(GlContext* ctx, const ParameterTexture& found, GLenum pname, GLfixed param) {
  // The setter makes the entry checks itself.
  texParameterxCore(ctx, found.texture, found.index, pname, param);
}

// Unlike the scalar fixed form, the array form makes the entry checks here, before its core runs.
void setFixeds(GlContext* ctx, const ParameterTexture& found, GLenum pname, const GLfixed* params) {
  if (textureParameterEntryChecks(ctx, found.texture, pname,
                                  ParameterValues(ValueForm::Fixed, params, true)))
    texParameterxvCore(ctx, found.texture, found.index, pname, params);
}

// Marks the state to be looked at again after an integer-form set. The image-unit bits are added
// only while the texture is bound to at least one image unit, so other textures do not cause that
// extra work.
void markIntegerFormDirty(GlContext* ctx, const TextureObject* texture) {
  ctx->flags |= kTextureStateDirtyBits;
  if (texture->imageUnitBindCount > 0)
    ctx->flags |= kImageUnitStateDirtyBits;
}

/// The integer border colour of glTexParameterIiv and glTexParameterIuiv:
/// the four words as passed, without the bindless and core-profile checks.
/// False (GL_INVALID_ENUM recorded) on a multisample target.
bool storeIntegerBorderColor(GlContext* ctx, const ParameterTexture& found, const void* params) {
  // The border colour bypasses textureParameterEntryChecks, so the multisample refusal has to be
  // made here, before anything is stored.
  if (found.index == TextureTarget2DMultisample || found.index == TextureTarget2DMultisampleArray) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  // The signed form also reads its values as Uint, which keeps the bits: a GLint of -1 is stored
  // as 0xFFFFFFFF. The caller's array must hold four elements.
  ParameterValues values(ValueForm::Uint, params, true);
  SamplerParams& sampler = found.texture->sampler;
  for (uint32_t i = 0; i < 4; ++i)
    sampler.borderColor[i] = values.word(i);
  // The stamp is renewed after the words are written, so the changed border colour goes with a new
  // stamp.
  sampler.stateStamp = nextGenerationStamp();
  return true;
}

// Takes one of two paths: the border colour is stored directly, and every other pname goes through
// the checks and the ordinary integer core. Both refusals return before the dirty bits are set.
void setSignedIntegers(GlContext* ctx, const ParameterTexture& found, GLenum pname,
                       const GLint* params) {
  if (pname == GL_TEXTURE_BORDER_COLOR) {
    if (!storeIntegerBorderColor(ctx, found, params))
      return;
  } else if (textureParameterEntryChecks(ctx, found.texture, pname,
                                         ParameterValues(ValueForm::Int, params, true))) {
    texParameterivCore(ctx, found.texture, found.index, pname, params);
  } else {
    return;
  }
  // Reached once the value has been handed over. The core's outcome is not looked at, so the bits
  // are set even if the core leaves the parameter as it was.
  markIntegerFormDirty(ctx, found.texture);
}

// Mirrors setSignedIntegers, but checks the values as Uint and ends in the unsigned core, so a
// value of 2^31 or more is not taken for a negative one.
void setUnsignedIntegers(GlContext* ctx, const ParameterTexture& found, GLenum pname,
                         const GLuint* params) {
  if (pname == GL_TEXTURE_BORDER_COLOR) {
    if (!storeIntegerBorderColor(ctx, found, params))
      return;
  } else if (textureParameterEntryChecks(ctx, found.texture, pname,
                                         ParameterValues(ValueForm::Uint, params, true))) {
    texParameterIuivCore(ctx, found.texture, found.index, pname, params);
  } else {
    return;
  }
  markIntegerFormDirty(ctx, found.texture);
}

// The signature shared by the setters above, which lets one finder serve each value type. GLint
// and GLfixed are normally the same C++ type, so the compiler will not notice setInt passed where
// setFixed is meant.
template <typename Value>
using SetFunction = void (*)(GlContext*, const ParameterTexture&, GLenum, Value);

/// glTexParameter*: the texture bound to target on the active unit.
template <typename Value>
void onActiveUnit(GLenum target, GLenum pname, Value value, SetFunction<Value> set) {
  // A null context ends the call before the target or the pname is looked at.
  GlContext* ctx = enterParameterCall();
  if (!ctx)
    return;
  ParameterTexture found(ctx);
  if (found.findOnUnit(target, ctx->texture.activeTextureUnit))
    set(ctx, found, pname, value);
}

/// glMultiTexParameter*EXT: the unit is checked before the target.
template <typename Value>
void onUnit(GLenum texunit, GLenum target, GLenum pname, Value value, SetFunction<Value> set) {
  GlContext* ctx = enterParameterCall();
  if (!ctx)
    return;
  // The subtraction is unsigned, so a texunit below GL_TEXTURE0 wraps to a huge number and the
  // single comparison refuses both ends: 0x84BF - 0x84C0 gives 0xFFFFFFFF.
  uint32_t unit = texunit - GL_TEXTURE0;
  if (unit >= kTextureUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ParameterTexture found(ctx);
  if (found.findOnUnit(target, unit))
    set(ctx, found, pname, value);
}

/// glTextureParameter*EXT: the texture of a name.
template <typename Value>
void byName(GLuint texture, GLenum target, GLenum pname, Value value, SetFunction<Value> set) {
  GlContext* ctx = enterParameterCall();
  if (!ctx)
    return;
  // Must outlive the call to set, because its destructor drops the reference. The lookup comes
  // before the pname is checked, so a name without an object has one created even if the pname is
  // then refused.
  ParameterTexture found(ctx);
  if (found.findByName(target, texture))
    set(ctx, found, pname, value);
}

} // namespace

void APIENTRY glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  onActiveUnit<GLfloat>(target, pname, param, setFloat);
}

void APIENTRY glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  onActiveUnit<const GLfloat*>(target, pname, params, setFloats);
}

void APIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param) {
  onActiveUnit<GLint>(target, pname, param, setInt);
}

void APIENTRY glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  onActiveUnit<const GLint*>(target, pname, params, setInts);
}

// Differs from glTexParameteriv in the border colour, whose words are stored unconverted here,
// while the iv form hands them to texParameterivCore.
void APIENTRY glTexParameterIiv(GLenum target, GLenum pname, const GLint* params) {
  onActiveUnit<const GLint*>(target, pname, params, setSignedIntegers);
}

void APIENTRY glTexParameterIuiv(GLenum target, GLenum pname, const GLuint* params) {
  onActiveUnit<const GLuint*>(target, pname, params, setUnsignedIntegers);
}

void APIENTRY glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
  onActiveUnit<GLfixed>(target, pname, param, setFixed);
}

void APIENTRY glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
  onActiveUnit<const GLfixed*>(target, pname, params, setFixeds);
}

// A texture name of 0 is accepted and sets the parameter on the default texture of target.
void APIENTRY glTextureParameterfEXT(GLuint texture, GLenum target, GLenum pname, GLfloat param) {
  byName<GLfloat>(texture, target, pname, param, setFloat);
}

void APIENTRY glTextureParameterfvEXT(GLuint texture, GLenum target, GLenum pname,
                                      const GLfloat* params) {
  byName<const GLfloat*>(texture, target, pname, params, setFloats);
}

void APIENTRY glTextureParameteriEXT(GLuint texture, GLenum target, GLenum pname, GLint param) {
  byName<GLint>(texture, target, pname, param, setInt);
}

void APIENTRY glTextureParameterivEXT(GLuint texture, GLenum target, GLenum pname,
                                      const GLint* params) {
  byName<const GLint*>(texture, target, pname, params, setInts);
}

void APIENTRY glTextureParameterIivEXT(GLuint texture, GLenum target, GLenum pname,
                                       const GLint* params) {
  byName<const GLint*>(texture, target, pname, params, setSignedIntegers);
}

void APIENTRY glTextureParameterIuivEXT(GLuint texture, GLenum target, GLenum pname,
                                        const GLuint* params) {
  byName<const GLuint*>(texture, target, pname, params, setUnsignedIntegers);
}

// texunit is an enum such as GL_TEXTURE0 + 3, not a bare index: a plain 3 wraps in onUnit and is
// refused with GL_INVALID_OPERATION.
void APIENTRY glMultiTexParameterfEXT(GLenum texunit, GLenum target, GLenum pname, GLfloat param) {
  onUnit<GLfloat>(texunit, target, pname, param, setFloat);
}

void APIENTRY glMultiTexParameterfvEXT(GLenum texunit, GLenum target, GLenum pname,
                                       const GLfloat* params) {
  onUnit<const GLfloat*>(texunit, target, pname, params, setFloats);
}

void APIENTRY glMultiTexParameteriEXT(GLenum texunit, GLenum target, GLenum pname, GLint param) {
  onUnit<GLint>(texunit, target, pname, param, setInt);
}

void APIENTRY glMultiTexParameterivEXT(GLenum texunit, GLenum target, GLenum pname,
                                       const GLint* params) {
  onUnit<const GLint*>(texunit, target, pname, params, setInts);
}

void APIENTRY glMultiTexParameterIivEXT(GLenum texunit, GLenum target, GLenum pname,
                                        const GLint* params) {
  onUnit<const GLint*>(texunit, target, pname, params, setSignedIntegers);
}

// The unit selects the binding for this call alone; the context's active unit is neither read nor
// changed.
void APIENTRY glMultiTexParameterIuivEXT(GLenum texunit, GLenum target, GLenum pname,
                                         const GLuint* params) {
  onUnit<const GLuint*>(texunit, target, pname, params, setUnsignedIntegers);
}

} // namespace qa
