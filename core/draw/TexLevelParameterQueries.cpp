// The texture level-parameter queries: the size, border, format, channel
// bits and types, compression, samples and buffer range of one image (a
// face and a level) of a texture. The six entry points differ in how they
// find the texture, whether they test for a lost context, and whether
// they write an integer or a float; getTexLevelParameterCommon answers
// for all of them.
#include "core/context/ContextDefaults.h"
#include "core/context/ContextLimits.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/TextureTargets.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>

namespace qa {
// Named so that its helpers never meet another file's in a unity batch.
namespace tex_level_query {
namespace {

constexpr GLenum kTextureBorder = 0x1005;
constexpr GLenum kTextureIndexSize = 0x80ED;
constexpr GLenum kTextureLuminanceSize = 0x8060;
constexpr GLenum kTextureIntensitySize = 0x8061;
constexpr GLenum kTextureLuminanceType = 0x8C14;
constexpr GLenum kTextureIntensityType = 0x8C15;

/// How an answer converts to a float: names, formats and sizes are
/// unsigned 32-bit values, everything else signed; a wide value is
/// saturated in the integer form.
enum class Kind { Signed, Unsigned, Wide };

struct LevelAnswer {
  int64_t value = 0;
  Kind kind = Kind::Signed;
};

enum class Output { Int, Float };

void writeAnswer(const LevelAnswer& answer, Output output, void* params) {
  if (output == Output::Int) {
    GLint value = 0;
    switch (answer.kind) {
    case Kind::Signed: value = GLint(int32_t(answer.value)); break;
    case Kind::Unsigned: value = GLint(uint32_t(answer.value)); break;
    case Kind::Wide: value = GLint(std::min<int64_t>(answer.value, INT32_MAX)); break;
    }
    *static_cast<GLint*>(params) = value;
    return;
  }
  GLfloat value = 0.0f;
  switch (answer.kind) {
  case Kind::Signed: value = GLfloat(int32_t(answer.value)); break;
  case Kind::Unsigned: value = GLfloat(uint32_t(answer.value)); break;
  case Kind::Wide: value = GLfloat(answer.value); break;
  }
  *static_cast<GLfloat*>(params) = value;
}

bool isOneDimensional(uint32_t index) {
  return index == TextureTarget1D || index == TextureTargetProxy1D;
}

bool isOneDimensionalArray(uint32_t index) {
  return index == TextureTarget1DArray || index == TextureTargetProxy1DArray;
}

bool isThreeDimensional(uint32_t index) {
  return index == TextureTarget3D || index == TextureTargetProxy3D;
}

/// The bytes a buffer texture's record reaches: the range cut to the
/// buffer's size.
int64_t bufferRangeBytes(const BufferTextureAttachment* record) {
  if (!record || !record->buffer) return 0;
  const int64_t bufferSize = record->buffer->size;
  if (record->size == 0) return bufferSize;
  if (record->offset + record->size > bufferSize) return std::max<int64_t>(0, bufferSize - record->offset);
  return record->size;
}

bool isDepthStencilInternalFormat(GLenum internalFormat) {
  return internalFormat == GL_DEPTH_STENCIL || internalFormat == GL_DEPTH24_STENCIL8 ||
         internalFormat == GL_DEPTH32F_STENCIL8;
}

/// The bytes of a compressed image in 64 bits, so that large arrays do not
/// wrap.
int64_t compressedImageSize(const TextureImage& image) {
  const FormatInfo* info =
      image.format->formatId < 0 ? nullptr : lookupFormatInfo(uint32_t(image.format->formatId));
  const int64_t blockBytes = info ? info->bytesPerPixel : 0;
  return int64_t(image.widthBlocks) * image.heightBlocks * image.depth * blockBytes;
}

LevelAnswer channelType(const PixelFormatDescriptor& d, uint8_t bits) {
  return {bits ? int64_t(d.componentType) : 0, Kind::Unsigned};
}

/// The answer for pname; false after recording the pname's error.
bool answerLevel(GlContext* ctx, const TextureObject& texture, uint32_t index,
                 const TextureImage& image, GLenum pname, LevelAnswer& answer) {
  const bool buffer = index == TextureTargetBuffer;
  const BufferTextureAttachment* record = bufferTextureAttachment(texture);
  const PixelFormatDescriptor& d = *image.format;
  const int32_t border = image.border;
  switch (pname) {
  case GL_TEXTURE_WIDTH:
    if (buffer)
      answer = {record ? int64_t(effectiveTexelCount(*record)) : 0, Kind::Unsigned};
    else
      answer = {image.width + 2 * border};
    return true;
  case GL_TEXTURE_HEIGHT:
    if (isOneDimensional(index)) answer = {image.height};
    else if (isOneDimensionalArray(index)) answer = {image.depth};
    else if (buffer) answer = {record ? 1 : 0};
    else answer = {image.height + 2 * border};
    return true;
  case GL_TEXTURE_DEPTH:
    if (isOneDimensionalArray(index)) answer = {image.height};
    else if (buffer) answer = {record ? 1 : 0};
    else if (isThreeDimensional(index)) answer = {image.depth + 2 * border};
    else answer = {image.depth};
    return true;
  case GL_TEXTURE_INTERNAL_FORMAT:
    if (buffer)
      answer = {record ? int64_t(record->internalFormat) : GL_R8, Kind::Unsigned};
    else
      answer = {resolveGenericCompressedFormat(*ctx, image.internalFormat), Kind::Unsigned};
    return true;
  case kTextureBorder: answer = {border}; return true;
  case GL_TEXTURE_RED_SIZE: answer = {d.redBits}; return true;
  case GL_TEXTURE_GREEN_SIZE: answer = {d.greenBits}; return true;
  case GL_TEXTURE_BLUE_SIZE: answer = {d.blueBits}; return true;
  case GL_TEXTURE_ALPHA_SIZE: answer = {d.alphaBits}; return true;
  case kTextureLuminanceSize: answer = {d.luminanceBits}; return true;
  case kTextureIntensitySize: answer = {d.intensityBits}; return true;
  case GL_TEXTURE_DEPTH_SIZE: answer = {d.depthBits}; return true;
  case GL_TEXTURE_SHARED_SIZE: answer = {d.sharedExponentBits}; return true;
  case GL_TEXTURE_STENCIL_SIZE:
    answer = {isDepthStencilInternalFormat(image.internalFormat) ? 8 : 0};
    return true;
  case GL_TEXTURE_RED_TYPE: answer = channelType(d, d.redBits); return true;
  case GL_TEXTURE_GREEN_TYPE: answer = channelType(d, d.greenBits); return true;
  case GL_TEXTURE_BLUE_TYPE: answer = channelType(d, d.blueBits); return true;
  case GL_TEXTURE_ALPHA_TYPE: answer = channelType(d, d.alphaBits); return true;
  case kTextureLuminanceType: answer = channelType(d, d.luminanceBits); return true;
  case kTextureIntensityType: answer = channelType(d, d.intensityBits); return true;
  case GL_TEXTURE_DEPTH_TYPE: answer = channelType(d, d.depthBits); return true;
  case kTextureIndexSize: answer = {0}; return true;
  case GL_TEXTURE_COMPRESSED: answer = {d.compressedFormat != 0}; return true;
  case GL_TEXTURE_COMPRESSED_IMAGE_SIZE:
    if (!d.compressedFormat) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return false;
    }
    answer = {compressedImageSize(image), Kind::Wide};
    return true;
  case GL_TEXTURE_SAMPLES: answer = {image.samples == 1 ? 0 : image.samples}; return true;
  case GL_TEXTURE_FIXED_SAMPLE_LOCATIONS: answer = {texture.fixedSampleLocations}; return true;
  case GL_TEXTURE_BUFFER_DATA_STORE_BINDING:
    answer = {record ? int64_t(record->bufferName) : 0, Kind::Unsigned};
    return true;
  case GL_TEXTURE_BUFFER_OFFSET: answer = {record ? record->offset : 0}; return true;
  case GL_TEXTURE_BUFFER_SIZE: answer = {bufferRangeBytes(record), Kind::Unsigned}; return true;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
}

/// Face 0, or the face a cube-map face target names.
uint32_t faceOfTarget(GLenum target) {
  if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
    return target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
  return 0;
}

/// The checks after the texture is found, then the answer.
void getTexLevelParameterCommon(GlContext* ctx, GLenum target, uint32_t index,
                                const TextureObject& texture, GLint level, GLenum pname,
                                Output output, void* params) {
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (level < 0 || uint32_t(level) >= ctx->info.limits.textureLevelCount ||
      (index == TextureTargetBuffer && level != 0)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const TextureImage* image = textureImage(&texture, faceOfTarget(target), uint32_t(level));
  LevelAnswer answer;
  if (answerLevel(ctx, texture, index, *image, pname, answer)) writeAnswer(answer, output, params);
}

int32_t levelQueryTarget(GlContext* ctx, GLenum target) {
  return validateTextureTarget(ctx, target, TexFuncGetLevelParameter, GL_INVALID_ENUM);
}

void queryOnUnit(GlContext* ctx, uint32_t unit, GLenum target, GLint level, GLenum pname,
                 Output output, void* params) {
  const int32_t index = levelQueryTarget(ctx, target);
  if (index < 0) return;
  const TextureObject* texture = ctx->texture.textureUnits[unit].boundTexture[index];
  if (texture)
    getTexLevelParameterCommon(ctx, target, uint32_t(index), *texture, level, pname, output, params);
}

void queryActiveUnit(GLenum target, GLint level, GLenum pname, Output output, void* params) {
  if (GlContext* ctx = getLiveCurrentContext())
    queryOnUnit(ctx, ctx->texture.activeTextureUnit, target, level, pname, output, params);
}

/// The unit forms answer in a lost context too; the unit is tested before
/// the target.
void queryGivenUnit(GLenum texunit, GLenum target, GLint level, GLenum pname, Output output,
                    void* params) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx) return;
  const uint32_t unit = texunit - GL_TEXTURE0;
  if (unit >= kTextureUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  queryOnUnit(ctx, unit, target, level, pname, output, params);
}

/// The lock covers the lookup; the reference it took keeps the texture
/// alive while the answer is read, should another context of the share
/// group delete the name.
void queryByName(GLuint name, GLenum target, GLint level, GLenum pname, Output output,
                 void* params) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx) return;
  const int32_t index = levelQueryTarget(ctx, target);
  if (index < 0) return;
  TextureObject* texture = nullptr;
  {
    NameTableLock lock(ctx->textureTable);
    texture = lookupTextureForTarget(ctx, uint32_t(index), name);
  }
  if (!texture) return;
  getTexLevelParameterCommon(ctx, target, uint32_t(index), *texture, level, pname, output, params);
  if (name != 0) texture->releaseTextureReference(ctx);
}

} // namespace
} // namespace tex_level_query

using tex_level_query::Output;

void APIENTRY glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
  tex_level_query::queryActiveUnit(target, level, pname, Output::Int, params);
}

void APIENTRY glGetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
  tex_level_query::queryActiveUnit(target, level, pname, Output::Float, params);
}

void APIENTRY glGetMultiTexLevelParameterivEXT(GLenum texunit, GLenum target, GLint level,
                                               GLenum pname, GLint* params) {
  tex_level_query::queryGivenUnit(texunit, target, level, pname, Output::Int, params);
}

void APIENTRY glGetMultiTexLevelParameterfvEXT(GLenum texunit, GLenum target, GLint level,
                                               GLenum pname, GLfloat* params) {
  tex_level_query::queryGivenUnit(texunit, target, level, pname, Output::Float, params);
}

void APIENTRY glGetTextureLevelParameterivEXT(GLuint texture, GLenum target, GLint level,
                                              GLenum pname, GLint* params) {
  tex_level_query::queryByName(texture, target, level, pname, Output::Int, params);
}

void APIENTRY glGetTextureLevelParameterfvEXT(GLuint texture, GLenum target, GLint level,
                                              GLenum pname, GLfloat* params) {
  tex_level_query::queryByName(texture, target, level, pname, Output::Float, params);
}

} // namespace qa
