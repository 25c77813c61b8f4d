// The texture-parameter queries: glGetTexParameter* on the active unit,
// glGetMultiTexParameter*EXT on a given unit, glGetTextureParameter*EXT by
// name, the fixed-point form of OpenGL ES 1 and the 64-bit form. Each entry
// point finds its texture and asks one core, which finds the answer in its
// stored kind and writes it in the form's element type. A query changes no
// state except the error it records.
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateValueSink.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/ParameterAnswer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/SamplerEncodings.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureTargets.h"

#include <cmath>
#include <cstring>

namespace qa {
namespace {

/// Parameter names the core-profile header does not define.
constexpr GLenum kGlStorageMemoryAddress = 0x6000;
constexpr GLenum kGlTextureResident = 0x8067;
constexpr GLenum kGlRequiredTextureImageUnits = 0x8D68;
constexpr GLenum kGlFormatDescription = 0x80000000;
// This and the next constant are values rather than parameter names: they are the two answers to
// GL_TEXTURE_SRGB_DECODE_EXT.
constexpr GLenum kGlDecode = 0x8A49;
constexpr GLenum kGlSkipDecode = 0x8A4A;

// Powers of two are exact in single precision, while INT32_MAX and INT64_MAX are not and would
// round up to these same values. Range tests therefore compare with the power itself and treat
// equality as too large.
constexpr float kTwoTo31 = 2147483648.0f;
constexpr float kTwoTo63 = 9223372036854775808.0f;
constexpr float kTwoTo64 = 18446744073709551616.0f;

// Reinterprets the bits without converting the number: 0x3F800000 gives 1.0. The copy avoids
// reading a uint32_t through a float pointer, which the aliasing rules forbid.
float wordAsFloat(uint32_t word) {
  float value = 0.0f;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

/// A float truncated toward zero to 64 bits: values from 2^63 up as
/// unsigned, negative ones as two's complement, saturated at both ends;
/// a NaN gives 0.
uint64_t truncateTo64(float value) {
  // A NaN fails every comparison below and would reach the final cast, whose result is undefined
  // for it.
  if (std::isnan(value))
    return 0;
  if (value >= kTwoTo64)
    return UINT64_MAX;
  // From 2^63 up the value no longer fits int64_t, so it is converted straight to unsigned.
  if (value >= kTwoTo63)
    return uint64_t(value);
  // The comparison is strict because -2^63 itself fits int64_t and converts exactly below.
  if (value < -kTwoTo63)
    return uint64_t(INT64_MIN);
  // Goes through int64_t because converting a negative float directly to an unsigned type is
  // undefined. For example, -1.5 truncates to -1 and gives 0xFFFFFFFFFFFFFFFF.
  return uint64_t(int64_t(value));
}

/// The nearest integer, halves away from zero, in the 64-bit form.
uint64_t roundTo64(float value) {
  // Floats this large are 2^40 or more apart and so already whole numbers; truncating them loses
  // nothing, and truncateTo64 also covers the range int64_t lacks. A NaN fails this test and goes
  // to roundFloatToInt64.
  if (value >= kTwoTo63)
    return truncateTo64(value);
  return uint64_t(roundFloatToInt64(value));
}

/// A border-colour component in the integer form: times 2^31 in single
/// precision, truncated and saturated, so 1.0 gives 2^31 - 1.
int32_t borderToInt(float value) {
  if (std::isnan(value))
    return 0;
  float scaled = value * kTwoTo31;
  // Equality counts as overflow: 1.0 scales to exactly 2^31, one more than int32_t holds. A
  // component of 0.5 passes both tests and gives 1073741824.
  if (scaled >= kTwoTo31)
    return INT32_MAX;
  if (scaled <= -kTwoTo31)
    return INT32_MIN;
  return int32_t(scaled);
}

// Nothing checks the cast, so Element has to match the type of the array the entry point was
// given; the QueryForm is what carries that knowledge down to the writers.
template <typename Element> Element* elements(void* params) {
  return static_cast<Element*>(params);
}

// Writes a float-valued parameter such as a LOD limit as element i. The integer forms round to the
// nearest integer instead of truncating.
void writeReal(float value, QueryForm form, void* params, uint32_t i) {
  switch (form) {
  case QueryForm::Float:
    elements<GLfloat>(params)[i] = value;
    return;
  case QueryForm::Int:
  case QueryForm::SignedPure:
    elements<GLint>(params)[i] = roundFloatToInt(value);
    return;
  case QueryForm::UnsignedPure:
    // Rounds in 64 bits and keeps the low 32, so 3000000000.0 arrives intact although it exceeds
    // int32_t, and -1.0 gives 0xFFFFFFFF.
    elements<GLuint>(params)[i] = GLuint(uint64_t(roundFloatToInt64(value)));
    return;
  case QueryForm::Fixed:
    elements<GLfixed>(params)[i] = toFixed(double(value));
    return;
  case QueryForm::Unsigned64:
    elements<GLuint64>(params)[i] = roundTo64(value);
    return;
  }
}

// Writes word i of an integer answer. The word carries no type of its own: isSigned decides how it
// widens, and fixedScaled whether the fixed form multiplies it.
void writeInteger(const ParameterAnswer& answer, QueryForm form, void* params, uint32_t i) {
  uint32_t word = answer.words[i];
  int32_t value = int32_t(word);
  switch (form) {
  case QueryForm::Float:
    // The flag matters once the top bit is set: 0xFFFFFFFF becomes -1.0 when signed, and
    // 4294967296.0, the nearest float, when not.
    elements<GLfloat>(params)[i] = answer.isSigned ? float(value) : float(word);
    return;
  case QueryForm::Int:
  case QueryForm::SignedPure:
  case QueryForm::UnsignedPure:
    // One store serves three forms, since GLint and GLuint have the same size and the bits are
    // kept.
    elements<GLuint>(params)[i] = word;
    return;
  case QueryForm::Fixed:
    // A scaled 1 is written as 65536, while an unscaled enum such as GL_LINEAR is written as its
    // plain value, 9729, so that the caller can compare it with the constant.
    elements<GLfixed>(params)[i] = answer.fixedScaled ? intToFixed(value) : value;
    return;
  case QueryForm::Unsigned64:
    // Widening through int64_t repeats the sign bit: a signed 0xFFFFFFFF becomes
    // 0xFFFFFFFFFFFFFFFF, an unsigned one 0x00000000FFFFFFFF.
    elements<GLuint64>(params)[i] = answer.isSigned ? uint64_t(int64_t(value)) : uint64_t(word);
    return;
  }
}

// Writes element 0 whatever the count, so an address answer must have a count of 1. The 64-bit
// form alone returns the address whole: the integer forms keep its low 32 bits, and the float form
// rounds it to 24 significant bits.
void writeAddress(uint64_t address, QueryForm form, void* params) {
  switch (form) {
  case QueryForm::Float:
    elements<GLfloat>(params)[0] = float(address);
    return;
  case QueryForm::Int:
  case QueryForm::SignedPure:
  case QueryForm::UnsignedPure:
    elements<GLuint>(params)[0] = GLuint(address);
    return;
  case QueryForm::Fixed:
    elements<GLfixed>(params)[0] = toFixed(double(address));
    return;
  case QueryForm::Unsigned64:
    elements<GLuint64>(params)[0] = address;
    return;
  }
}

// Converts a stored border word as if it were a float, except in the pure forms, which return the
// bits. The word 0x3F800000 reads as 1.0 in Float, 2147483647 in Int, 1065353216 in the pure
// forms, 65536 in Fixed and 1 in the 64-bit form. A colour stored by glTexParameterIiv is read the
// same way, so an integer 1 appears as a tiny fraction in Float.
void writeBorder(uint32_t word, QueryForm form, void* params, uint32_t i) {
  float value = wordAsFloat(word);
  switch (form) {
  case QueryForm::Float:
    elements<GLfloat>(params)[i] = value;
    return;
  case QueryForm::Int:
    elements<GLint>(params)[i] = borderToInt(value);
    return;
  case QueryForm::SignedPure:
  case QueryForm::UnsignedPure:
    elements<GLuint>(params)[i] = word;
    return;
  case QueryForm::Fixed:
    elements<GLfixed>(params)[i] = toFixed(double(value));
    return;
  case QueryForm::Unsigned64:
    elements<GLuint64>(params)[i] = truncateTo64(value);
    return;
  }
}

// Leaves count alone, as the other answer helpers do; they rely on being given a newly made
// ParameterAnswer.
void answerReal(ParameterAnswer& answer, float value) {
  answer.kind = AnswerKind::Real;
  answer.reals[0] = value;
}

// Sets neither the kind nor a flag, so leftovers from an earlier answer would change how the value
// is written.
void answerEnum(ParameterAnswer& answer, uint32_t value) { answer.words[0] = value; }

/// A flag, count or constant the fixed form scales by 65536.
void answerScaled(ParameterAnswer& answer, uint32_t value) {
  answer.words[0] = value;
  answer.fixedScaled = true;
}

/// A signed integer the fixed form scales and the 64-bit form sign-extends.
void answerSigned(ParameterAnswer& answer, int32_t value) {
  answerScaled(answer, uint32_t(value));
  answer.isSigned = true;
}

bool isMultisampleIndex(uint32_t index) {
  return index == TextureTarget2DMultisample || index == TextureTarget2DMultisampleArray;
}

/// The sampler parameters a multisample texture has no use for.
bool isRefusedOnMultisample(GLenum pname) {
  switch (pname) {
  case GL_TEXTURE_BORDER_COLOR:
  case GL_TEXTURE_MAG_FILTER:
  case GL_TEXTURE_MIN_FILTER:
  case GL_TEXTURE_WRAP_S:
  case GL_TEXTURE_WRAP_T:
  case GL_TEXTURE_WRAP_R:
  case GL_TEXTURE_MIN_LOD:
  case GL_TEXTURE_MAX_LOD:
  case GL_TEXTURE_LOD_BIAS:
  case GL_TEXTURE_COMPARE_MODE:
  case GL_TEXTURE_COMPARE_FUNC:
    return true;
  default:
    return false;
  }
}

bool extensionEnabled(const GlContext* ctx, uint32_t extension) {
  return ctx->info.extensions.enabled[extension] != 0;
}

// The profile is consulted for desktop contexts alone; an OpenGL ES context is never taken for a
// core one.
bool isCoreProfile(const GlContext* ctx) {
  return !ctx->version.gles && ctx->version.profile == ProfileCore;
}

// Needs both image support in the context and an internal format that has an image format; an
// index of 0 stands for none.
bool imageFormatCompatibilityAnswered(const GlContext* ctx, const TextureObject& texture) {
  bool images =
      ctx->version.gles31OrLater || extensionEnabled(ctx, Ext_GL_ARB_shader_image_load_store);
  return images && imageFormatIndex(texture.internalFormat) != 0;
}

void answerFormatDescription(const TextureObject& texture, ParameterAnswer& answer) {
  // The count is set before the format is looked at, so nine elements are written even for a
  // texture without a format, and the caller's array must have room for them.
  answer.count = 9;
  answer.fixedScaled = true;
  const PixelFormatDescriptor* format = texture.format;
  if (!format)
    return;
  // The order is the order the caller receives: total bits first, and the shared exponent between
  // blue and alpha.
  const uint8_t figures[9] = {format->bitsPerPixel, format->redBits,          format->greenBits,
                              format->blueBits,     format->sharedExponentBits, format->alphaBits,
                              format->luminanceBits, format->depthBits,        format->stencilBits};
  for (uint32_t i = 0; i < 9; ++i)
    answer.words[i] = figures[i];
}

/// The parameters only textures have; false for a pname not answered or
/// whose condition fails.
bool textureOwnAnswer(const GlContext* ctx, const TextureObject& texture, GLenum pname,
                      ParameterAnswer& answer) {
  // Chooses below between the requested and the current mipmap range: an immutable texture answers
  // with the levels that were requested.
  bool immutable = texture.immutable != 0;
  switch (pname) {
  case kGlStorageMemoryAddress:
    answer.kind = AnswerKind::Address;
    // Goes through uintptr_t so that a 32-bit pointer is widened with zeros instead of a copied
    // sign bit.
    answer.address = uint64_t(reinterpret_cast<uintptr_t>(texture.externalMemory));
    return true;
  case kGlTexturePriority:
    if (isCoreProfile(ctx))
      return false;
    answerReal(answer, texture.priority);
    return true;
  case kGlTextureResident:
    // A constant answer: every texture reports itself resident, whatever its state.
    answerScaled(answer, 1);
    return true;
  case GL_TEXTURE_BASE_LEVEL:
    answerSigned(answer, immutable ? texture.requestedBaseLevel : texture.baseLevel);
    return true;
  case GL_TEXTURE_MAX_LEVEL:
    answerSigned(answer, immutable ? texture.requestedMaxLevel : texture.maxLevel);
    return true;
  case kGlGenerateMipmap:
    if (isCoreProfile(ctx))
      return false;
    answerScaled(answer, texture.generateMipmap);
    return true;
  case GL_TEXTURE_VIEW_MIN_LEVEL:
    answerEnum(answer, uint32_t(texture.viewMinLevel));
    return true;
  case GL_TEXTURE_VIEW_NUM_LEVELS:
    // The same field answers GL_TEXTURE_IMMUTABLE_LEVELS below, but as a scaled integer. With five
    // levels the fixed form gives 5 here and 327680 there.
    answerEnum(answer, uint32_t(texture.immutableLevels));
    return true;
  case GL_TEXTURE_VIEW_MIN_LAYER:
    answerEnum(answer, uint32_t(texture.viewMinLayer));
    return true;
  case GL_TEXTURE_VIEW_NUM_LAYERS:
    answerEnum(answer, uint32_t(texture.layerCount));
    return true;
  case GL_TEXTURE_IMMUTABLE_LEVELS:
    answerSigned(answer, texture.immutableLevels);
    return true;
  case kGlTextureMemoryLayout:
    if (!extensionEnabled(ctx, Ext_GL_ZAREL_map_texture))
      return false;
    answerEnum(answer, uint32_t(texture.memoryLayout));
    return true;
  case kGlDepthTextureMode:
    answerEnum(answer, texture.depthTextureMode);
    return true;
  case kGlTextureCropRectOes:
    if (!ctx->version.gles1)
      return false;
    answer.count = 4;
    // Called for its flags; the 0 is overwritten by the loop. Without them a negative crop size
    // would not be sign-extended in the 64-bit form, nor would the fixed form scale the rectangle.
    answerSigned(answer, 0);
    for (uint32_t i = 0; i < 4; ++i)
      answer.words[i] = uint32_t(texture.cropRect[i]);
    return true;
  case kGlRequiredTextureImageUnits:
    if (!extensionEnabled(ctx, Ext_GL_OES_EGL_image_external))
      return false;
    answerScaled(answer, 1);
    return true;
  case GL_TEXTURE_SWIZZLE_R:
  case GL_TEXTURE_SWIZZLE_G:
  case GL_TEXTURE_SWIZZLE_B:
  case GL_TEXTURE_SWIZZLE_A:
    // Relies on the four swizzle enums being consecutive, in the order of the array:
    // GL_TEXTURE_SWIZZLE_B is R + 2 and reads swizzle[2].
    answerEnum(answer, texture.swizzle[pname - GL_TEXTURE_SWIZZLE_R]);
    return true;
  case GL_TEXTURE_SWIZZLE_RGBA:
    answer.count = 4;
    for (uint32_t i = 0; i < 4; ++i)
      answer.words[i] = texture.swizzle[i];
    return true;
  case GL_IMAGE_FORMAT_COMPATIBILITY_TYPE:
    if (!imageFormatCompatibilityAnswered(ctx, texture))
      return false;
    answerScaled(answer, GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE);
    return true;
  case GL_DEPTH_STENCIL_TEXTURE_MODE:
    answerEnum(answer, texture.depthStencilMode);
    return true;
  case GL_TEXTURE_IMMUTABLE_FORMAT:
    answerScaled(answer, texture.immutable);
    return true;
  case GL_TEXTURE_SPARSE_ARB:
    if (!extensionEnabled(ctx, Ext_GL_ARB_sparse_texture))
      return false;
    answerScaled(answer, texture.sparse);
    return true;
  case GL_VIRTUAL_PAGE_SIZE_INDEX_ARB:
    if (!extensionEnabled(ctx, Ext_GL_ARB_sparse_texture))
      return false;
    answerSigned(answer, texture.virtualPageSizeIndex);
    return true;
  case kGlFormatDescription:
    answerFormatDescription(texture, answer);
    return true;
  default:
    return false;
  }
}

/// The answer of a texture parameter; false (nothing to write) for a pname
/// the texture does not answer.
bool textureParameterAnswer(const GlContext* ctx, const TextureObject& texture, uint32_t index,
                            GLenum pname, ParameterAnswer& answer) {
  // Has to come before the sampler lookup, which knows nothing of the target and would answer
  // these names.
  if (isMultisampleIndex(index) && isRefusedOnMultisample(pname))
    return false;
  // The extension is tested here because samplerStateAnswer gets no context to test it with.
  if (pname == GL_TEXTURE_CUBE_MAP_SEAMLESS &&
      !extensionEnabled(ctx, Ext_GL_ARB_seamless_cubemap_per_texture))
    return false;
  // The second lookup can reuse the same answer because the first writes nothing into it when it
  // returns false.
  return samplerStateAnswer(texture.sampler, pname, answer) ||
         textureOwnAnswer(ctx, texture, pname, answer);
}

/// The core every form ends in: the answer written, or GL_INVALID_ENUM.
void getTexParameterCore(GlContext* ctx, const TextureObject& texture, uint32_t index, GLenum pname,
                         QueryForm form, void* params) {
  // Made anew for each query, as the answer helpers set only the fields they need. On a refusal
  // params is left untouched.
  ParameterAnswer answer;
  if (!textureParameterAnswer(ctx, texture, index, pname, answer)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  writeParameterAnswer(answer, form, params);
}

/// The pure-integer forms answer the border colour from its words on every
/// target, and the image-format compatibility through a local that starts
/// at 0, so a refusal leaves 0 in params[0].
void getTexParameterWithFront(GlContext* ctx, const TextureObject& texture, uint32_t index,
                              GLenum pname, QueryForm form, void* params) {
  // Returns before the core and so before its multisample refusal. The other forms get
  // GL_INVALID_ENUM for the border colour of a multisample texture.
  if (isPureForm(form) && pname == GL_TEXTURE_BORDER_COLOR) {
    copyBorderWords(texture.sampler, params);
    return;
  }
  if (isPureForm(form) && pname == GL_IMAGE_FORMAT_COMPATIBILITY_TYPE) {
    GLuint local = 0;
    getTexParameterCore(ctx, texture, index, pname, form, &local);
    // Runs after a refusal too, so here params[0] is overwritten even when GL_INVALID_ENUM was
    // recorded. One local is enough because this parameter has a single element.
    elements<GLuint>(params)[0] = local;
    return;
  }
  getTexParameterCore(ctx, texture, index, pname, form, params);
}

// Uses the same target check as the setters, so both accept the same targets.
int32_t validateQueryTarget(GlContext* ctx, GLenum target) {
  return validateTextureTarget(ctx, target, TexFuncParameter, GL_INVALID_ENUM);
}

/// The texture bound to target on a unit, then the query.
void queryOnUnit(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, QueryForm form,
                 void* params) {
  int32_t index = validateQueryTarget(ctx, target);
  if (index < 0)
    return;
  // An empty binding leaves params unwritten and records no error.
  const TextureObject* texture = ctx->texture.textureUnits[unit].boundTexture[index];
  if (texture)
    getTexParameterWithFront(ctx, *texture, uint32_t(index), pname, form, params);
}

/// The bound forms of fv, iv, Iiv, Iuiv and xv: lost context first.
void queryActiveUnit(GLenum target, GLenum pname, QueryForm form, void* params) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (ctx)
    queryOnUnit(ctx, ctx->texture.activeTextureUnit, target, pname, form, params);
}

/// The current context, lost or not: the forms that answer after a loss.
GlContext* currentContextEvenLost() {
  GlContext* ctx = getCurrentGlContext();
  return ctx ? ctx : getCurrentContextOrDummy();
}

/// The same, outside glBegin/glEnd.
GlContext* contextOutsideBeginEnd() {
  GlContext* ctx = currentContextEvenLost();
  if (ctx && (ctx->flags & kContextFlagInsideBeginEnd)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

/// The unit forms check the unit with glBegin/glEnd, one error for both.
void queryGivenUnit(GLenum texunit, GLenum target, GLenum pname, QueryForm form, void* params) {
  GlContext* ctx = currentContextEvenLost();
  if (!ctx)
    return;
  // Unsigned, as in the setters: an enum below GL_TEXTURE0 wraps past kTextureUnitCount and is
  // refused along with those too high.
  uint32_t unit = texunit - GL_TEXTURE0;
  if (unit >= kTextureUnitCount || (ctx->flags & kContextFlagInsideBeginEnd)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  queryOnUnit(ctx, unit, target, pname, form, params);
}

/// The named forms hold the name table's lock from the lookup until the
/// references it took are dropped, so another context of the share group
/// cannot delete the texture while the core reads it.
void queryByName(GLuint name, GLenum target, GLenum pname, QueryForm form, void* params) {
  GlContext* ctx = contextOutsideBeginEnd();
  if (!ctx)
    return;
  int32_t index = validateQueryTarget(ctx, target);
  if (index < 0)
    return;
  // Taken after the target check, so a bad target never waits for the table. Its scope ends after
  // the release below, which therefore needs no second lock.
  NameTableLock lock(ctx->textureTable);
  TextureObject* texture = lookupTextureForTarget(ctx, uint32_t(index), name);
  if (!texture)
    return;
  getTexParameterWithFront(ctx, *texture, uint32_t(index), pname, form, params);
  // The default texture of name 0 has no reference to drop. This must stay the last use of
  // texture, as the release may free it.
  if (name != 0)
    texture->releaseTextureReference(ctx);
}

} // namespace

// Works from the sampler state alone, without a context or a target, so conditions that depend on
// those belong to the caller. It expects a fresh answer and leaves it unchanged when it returns
// false.
bool samplerStateAnswer(const SamplerParams& sampler, GLenum pname, ParameterAnswer& answer) {
  switch (pname) {
  case GL_TEXTURE_BORDER_COLOR:
    // The words may be floats or integers, and nothing in the sampler state read here tells which;
    // the kind leaves the reading to writeBorder.
    answer.kind = AnswerKind::Border;
    answer.count = 4;
    for (uint32_t i = 0; i < 4; ++i)
      answer.words[i] = sampler.borderColor[i];
    return true;
  case GL_TEXTURE_MAG_FILTER:
    // Filters, wrap modes and the compare function are stored encoded and are turned back into GL
    // enums here; the compare mode below is answered as stored.
    answerEnum(answer, magFilterEnum(sampler.magFilter));
    return true;
  case GL_TEXTURE_MIN_FILTER:
    answerEnum(answer, minFilterEnum(sampler.minFilter));
    return true;
  case GL_TEXTURE_WRAP_S:
    answerEnum(answer, wrapEnum(sampler.wrapS));
    return true;
  case GL_TEXTURE_WRAP_T:
    answerEnum(answer, wrapEnum(sampler.wrapT));
    return true;
  case GL_TEXTURE_WRAP_R:
    answerEnum(answer, wrapEnum(sampler.wrapR));
    return true;
  case GL_TEXTURE_MIN_LOD:
    answerReal(answer, sampler.minLod);
    return true;
  case GL_TEXTURE_MAX_LOD:
    answerReal(answer, sampler.maxLod);
    return true;
  case GL_TEXTURE_MAX_ANISOTROPY:
    answerReal(answer, sampler.maxAnisotropy);
    return true;
  case GL_TEXTURE_LOD_BIAS:
    answerReal(answer, sampler.lodBias);
    return true;
  case GL_TEXTURE_COMPARE_MODE:
    answerEnum(answer, sampler.compareMode);
    return true;
  case GL_TEXTURE_COMPARE_FUNC:
    answerEnum(answer, compareFuncEnum(sampler.compareFunc));
    return true;
  case GL_TEXTURE_CUBE_MAP_SEAMLESS:
    answerScaled(answer, sampler.cubeMapSeamless);
    return true;
  case GL_TEXTURE_SRGB_DECODE_EXT:
    answerScaled(answer, sampler.srgbDecode ? kGlDecode : kGlSkipDecode);
    return true;
  case kGlTextureParameter950F:
    answerScaled(answer, sampler.parameter950F);
    return true;
  default:
    return false;
  }
}

// Writes count elements in the form's type, and params must have room for them all: four for a
// border colour or a crop rectangle, nine for the format description.
void writeParameterAnswer(const ParameterAnswer& answer, QueryForm form, void* params) {
  for (uint32_t i = 0; i < answer.count; ++i) {
    switch (answer.kind) {
    case AnswerKind::Real:
      writeReal(answer.reals[i], form, params, i);
      break;
    case AnswerKind::Integer:
      writeInteger(answer, form, params, i);
      break;
    case AnswerKind::Address:
      writeAddress(answer.address, form, params);
      break;
    case AnswerKind::Border:
      writeBorder(answer.words[i], form, params, i);
      break;
    }
  }
}

// Copies the whole colour without conversion, so integers set through the pure forms come back bit
// for bit. The size is that of the stored array, whatever the caller's array holds.
void copyBorderWords(const SamplerParams& sampler, void* params) {
  std::memcpy(params, sampler.borderColor, sizeof sampler.borderColor);
}

// From here on the type of params is lost, so the QueryForm passed must name its element type; a
// wrong one would write elements of another kind or size.
void APIENTRY glGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params) {
  queryActiveUnit(target, pname, QueryForm::Float, params);
}

void APIENTRY glGetTexParameteriv(GLenum target, GLenum pname, GLint* params) {
  queryActiveUnit(target, pname, QueryForm::Int, params);
}

void APIENTRY glGetTexParameterIiv(GLenum target, GLenum pname, GLint* params) {
  queryActiveUnit(target, pname, QueryForm::SignedPure, params);
}

// Differs from the signed form only for float-valued parameters, where writeReal rounds through 64
// bits; integer, address and border answers have the same bits in both.
void APIENTRY glGetTexParameterIuiv(GLenum target, GLenum pname, GLuint* params) {
  queryActiveUnit(target, pname, QueryForm::UnsignedPure, params);
}

void APIENTRY glGetTexParameterxv(GLenum target, GLenum pname, GLfixed* params) {
  queryActiveUnit(target, pname, QueryForm::Fixed, params);
}

// Does not go through queryActiveUnit, because that needs a live context, while this form still
// answers after a context loss.
void APIENTRY glGetTexParameterui64vZAREL(GLenum target, GLenum pname, GLuint64* params) {
  GlContext* ctx = contextOutsideBeginEnd();
  if (ctx)
    queryOnUnit(ctx, ctx->texture.activeTextureUnit, target, pname, QueryForm::Unsigned64, params);
}

// Like the other named queries, this one still answers on a lost context, unlike
// glGetTexParameterfv.
void APIENTRY glGetTextureParameterfvEXT(GLuint texture, GLenum target, GLenum pname,
                                         GLfloat* params) {
  queryByName(texture, target, pname, QueryForm::Float, params);
}

void APIENTRY glGetTextureParameterivEXT(GLuint texture, GLenum target, GLenum pname,
                                         GLint* params) {
  queryByName(texture, target, pname, QueryForm::Int, params);
}

void APIENTRY glGetTextureParameterIivEXT(GLuint texture, GLenum target, GLenum pname,
                                          GLint* params) {
  queryByName(texture, target, pname, QueryForm::SignedPure, params);
}

void APIENTRY glGetTextureParameterIuivEXT(GLuint texture, GLenum target, GLenum pname,
                                           GLuint* params) {
  queryByName(texture, target, pname, QueryForm::UnsignedPure, params);
}

// The unit forms also answer after a loss; a bad unit is reported before a bad target, as in the
// matching setters.
void APIENTRY glGetMultiTexParameterfvEXT(GLenum texunit, GLenum target, GLenum pname,
                                          GLfloat* params) {
  queryGivenUnit(texunit, target, pname, QueryForm::Float, params);
}

void APIENTRY glGetMultiTexParameterivEXT(GLenum texunit, GLenum target, GLenum pname,
                                          GLint* params) {
  queryGivenUnit(texunit, target, pname, QueryForm::Int, params);
}

void APIENTRY glGetMultiTexParameterIivEXT(GLenum texunit, GLenum target, GLenum pname,
                                           GLint* params) {
  queryGivenUnit(texunit, target, pname, QueryForm::SignedPure, params);
}

void APIENTRY glGetMultiTexParameterIuivEXT(GLenum texunit, GLenum target, GLenum pname,
                                            GLuint* params) {
  queryGivenUnit(texunit, target, pname, QueryForm::UnsignedPure, params);
}

} // namespace qa
