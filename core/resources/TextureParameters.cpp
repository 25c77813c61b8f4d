// The texture parameter setters over one table of parameter names.
#include "core/resources/TextureParameters.h"

#include "core/context/ContextFlush.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

#include <cmath>

namespace qa {
namespace {

/// One setter call: the texture, its target index and the values.
struct SetterCall {
  GlContext* ctx;
  TextureObject* texture;
  uint32_t targetIndex;
  GLenum pname;
  // Held by reference, so a SetterCall must not outlive the ParameterValues it was built from.
  // setTextureParameter builds both uses on its own stack frame, which covers the handler's run.
  const ParameterValues& values;

  // Const here covers the pointers, not what they point at, so handlers can change the texture
  // through a const SetterCall.
  SamplerParams& sampler() const { return texture->sampler; }
  // Gives the sampler state a new generation stamp. A setter that changes a stamped field calls
  // this after storing; skipping it would leave the old stamp standing for new values.
  void renewStamp() const { texture->sampler.stateStamp = nextGenerationStamp(); }
  bool isMultisample() const {
    return targetIndex == TextureTarget2DMultisample ||
           targetIndex == TextureTarget2DMultisampleArray;
  }
  bool isExternal() const { return targetIndex == TextureTargetExternal; }
  bool isRectangle() const { return targetIndex == TextureTargetRectangle; }
  bool extension(ExtensionIndex index) const { return ctx->info.extensions.enabled[index] != 0; }
};

/// GL_NO_ERROR once the value is stored, else the error to record.
using PnameHandler = GLenum (*)(const SetterCall& call);

/// What a name needs besides being known.
enum class PnameCondition : uint8_t { Always, Gles1, SeamlessCubeMap, MapTexture, Sparse };

/// Row flags.
constexpr uint8_t kRefusedOnMultisample = 1u << 0;
// The row's name takes four values, so a form carrying a single value is refused with
// GL_INVALID_ENUM before the handler could read past it.
constexpr uint8_t kVectorFormsOnly = 1u << 1;
/// The flag word is left alone on success.
constexpr uint8_t kNoDirtyBits = 1u << 2;

// One table entry: the name, its handler, the context condition checked before the handler runs,
// and the flags that setTextureParameter applies around it.
struct PnameRow {
  GLenum pname;
  PnameHandler handler;
  PnameCondition condition;
  uint8_t flags;
};

// Stores the colour as four raw 32-bit words, whose meaning depends on the form that set them.
// Float and Uint words go in unchanged, while Fixed and, usually, Int are turned into floats and
// kept as float bit patterns. The stamp is renewed even when the colour is the same as before.
GLenum setBorderColor(const SetterCall& call) {
  uint32_t* words = call.sampler().borderColor;
  const ParameterValues& values = call.values;
  switch (values.form()) {
  case ValueForm::Float:
  case ValueForm::Uint:
    for (uint32_t i = 0; i < 4; ++i)
      words[i] = values.word(i);
    break;
  case ValueForm::Int: {
    // An ES context without the border-clamp extension keeps the integers
    // as they came.
    if (call.ctx->version.gles && !call.extension(Ext_GL_EXT_texture_border_clamp)) {
      for (uint32_t i = 0; i < 4; ++i)
        words[i] = values.word(i);
      break;
    }
    // The conversion works on signed integers, so the raw words are first reinterpreted as int32_t
    // and the resulting floats are then stored by bit pattern, not by numeric cast.
    int32_t integers[4];
    float colour[4];
    for (uint32_t i = 0; i < 4; ++i)
      integers[i] = int32_t(values.word(i));
    convertIntBorderColor(colour, integers);
    for (uint32_t i = 0; i < 4; ++i)
      words[i] = floatBits(colour[i]);
    break;
  }
  // A 16.16 word of 0x8000 reads as 0.5 and is stored as 0x3F000000, the same word a float caller
  // passing 0.5 would leave.
  case ValueForm::Fixed:
    for (uint32_t i = 0; i < 4; ++i)
      words[i] = floatBits(values.real(i));
    break;
  }
  call.renewStamp();
  return GL_NO_ERROR;
}

/// The coarser-level switch point of the filter pair: 0.5 where a linear
/// magnification meets a nearest-mipmap minification.
float lodSwitchPointFor(uint32_t minFilter, uint32_t magFilter) {
  bool nearestMipmap =
      minFilter == FilterNearestMipmapNearest || minFilter == FilterNearestMipmapLinear;
  return nearestMipmap && magFilter == FilterLinear ? 0.5f : 0.0f;
}

// The code is translated and checked before anything is written, so a bad filter leaves the
// sampler untouched. An unchanged filter keeps its stamp, which spares the state built for that
// stamp.
GLenum setMagFilter(const SetterCall& call) {
  uint32_t code = 0;
  if (!magFilterCode(call.values.enumerant(0), code))
    return GL_INVALID_ENUM;
  SamplerParams& sampler = call.sampler();
  if (sampler.magFilter != code) {
    sampler.magFilter = code;
    call.renewStamp();
  }
  // The switch point depends on both filters, so both filter setters recompute it. With
  // GL_NEAREST_MIPMAP_NEAREST already set, choosing GL_LINEAR here gives 0.5, and going back to
  // GL_NEAREST gives 0.
  call.texture->lodSwitchPoint = lodSwitchPointFor(sampler.minFilter, code);
  return GL_NO_ERROR;
}

// Differs from the magnification setter in that the minification filter decides whether mipmap
// levels are needed, so the texture's completeness results must be dropped as well.
GLenum setMinFilter(const SetterCall& call) {
  uint32_t code = 0;
  if (!minFilterCode(call.values.enumerant(0), code))
    return GL_INVALID_ENUM;
  // Relies on the order of the filter codes: those from FilterNearestMipmapNearest upward use
  // mipmaps. Rectangle and external textures have no mipmap chain, so these filters are refused
  // for them. Renumbering the codes would break this test.
  bool mipmapFilter = code >= FilterNearestMipmapNearest;
  if (mipmapFilter && (call.isRectangle() || call.isExternal()))
    return GL_INVALID_ENUM;
  {
    // Other contexts of the share group read the filter in their
    // completeness checks.
    NameTableLock lock(call.ctx->textureTable);
    SamplerParams& sampler = call.sampler();
    if (sampler.minFilter != code) {
      sampler.minFilter = code;
      call.renewStamp();
    }
    call.texture->lodSwitchPoint = lodSwitchPointFor(code, sampler.magFilter);
  }
  // A texture with only its base level can be complete under GL_LINEAR and incomplete under a
  // mipmap filter, so earlier completeness answers no longer hold.
  call.texture->invalidateState(call.ctx, kInvalidateCompleteness);
  return GL_NO_ERROR;
}

// One of the three extensions is enough, whichever API flavour the context exposes it through.
bool borderClampAvailable(const SetterCall& call) {
  return call.extension(Ext_GL_ARB_texture_border_clamp) ||
         call.extension(Ext_GL_EXT_texture_border_clamp) ||
         call.extension(Ext_GL_OES_texture_border_clamp);
}

/// Whether a wrap mode is allowed on the call's target; external targets
/// restrict the modes only for S and T.
bool wrapAllowed(const SetterCall& call, uint32_t code, bool restrictExternal) {
  // With restrictExternal false, an external texture is treated like an ordinary one. GL_REPEAT on
  // an external target therefore fails for S and T but passes for R.
  bool external = restrictExternal && call.isExternal();
  switch (code) {
  case WrapClamp:
    return !external;
  // Rectangle textures use unnormalized coordinates, so the repeating modes are refused for them
  // on R as well as on S and T.
  case WrapRepeat:
  case WrapMirroredRepeat:
    return !external && !call.isRectangle();
  case WrapClampToEdge:
    return true;
  case WrapClampToBorder:
    return !external && borderClampAvailable(call);
  case WrapMirrorClampToEdge:
    return !external && call.extension(Ext_GL_ARB_texture_mirror_clamp_to_edge);
  }
  // Reached only by a code outside the cases above, which is refused, so a newly added wrap code
  // stays unavailable until it gets a case.
  return false;
}

// Shared by the three wrap setters; field refers straight into the texture's sampler. The
// translation has to come first in the condition, because wrapAllowed tests the code it produces.
GLenum storeWrap(const SetterCall& call, uint32_t& field, bool restrictExternal) {
  uint32_t code = 0;
  if (!wrapCode(call.values.enumerant(0), code) || !wrapAllowed(call, code, restrictExternal))
    return GL_INVALID_ENUM;
  if (field != code) {
    field = code;
    call.renewStamp();
  }
  return GL_NO_ERROR;
}

GLenum setWrapS(const SetterCall& call) { return storeWrap(call, call.sampler().wrapS, true); }
GLenum setWrapT(const SetterCall& call) { return storeWrap(call, call.sampler().wrapT, true); }
GLenum setWrapR(const SetterCall& call) { return storeWrap(call, call.sampler().wrapR, false); }

// Clamps to the range 0 to 1 before storing, so -0.5 becomes 0 and 2 becomes 1. The write happens
// under the texture table's lock. No stamp is renewed, and the table row keeps the context's dirty
// bits untouched too.
GLenum setPriority(const SetterCall& call) {
  float value = call.values.real(0);
  value = value < 0.0f ? 0.0f : value;
  value = value > 1.0f ? 1.0f : value;
  NameTableLock lock(call.ctx->textureTable);
  call.texture->priority = value;
  return GL_NO_ERROR;
}

// Shared by the minimum and maximum LOD. The value is not clamped or compared with the other
// limit, so a minimum above the maximum is stored as given. The stamp moves only when floatChanged
// reports a difference.
GLenum storeLod(const SetterCall& call, float& field) {
  float value = call.values.real(0);
  if (floatChanged(field, value)) {
    field = value;
    call.renewStamp();
  }
  return GL_NO_ERROR;
}

GLenum setMinLod(const SetterCall& call) { return storeLod(call, call.sampler().minLod); }
GLenum setMaxLod(const SetterCall& call) { return storeLod(call, call.sampler().maxLod); }

GLenum setLodBias(const SetterCall& call) {
  float value = call.values.real(0);
  SamplerParams& sampler = call.sampler();
  if (floatChanged(sampler.lodBias, value)) {
    sampler.lodBias = value;
    // The fixed-point copy is derived from the float, so the two must be written together. Because
    // the early comparison looks at the float alone, changing lodBias elsewhere without this line
    // would leave the copy stale.
    sampler.lodBiasFixed = uint32_t(clampLodToFixedPoint(value));
    call.renewStamp();
  }
  return GL_NO_ERROR;
}

/// The level as the application asked for it, in 32 bits.
int32_t requestedLevel(const SetterCall& call) {
  // Saturates instead of letting the cast wrap: 5000000000 becomes 2147483647, where dropping the
  // upper bits would give 705032704.
  int64_t value = call.values.integer(0);
  return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int32_t(value);
}

// Keeps two levels for immutable textures: the one asked for and the one in effect, which is
// limited to the levels that exist. Mutable textures take the rounded value directly, as their
// level count is not fixed.
GLenum setBaseLevel(const SetterCall& call) {
  float value = call.values.level(0);
  if (std::isnan(value))
    return GL_INVALID_VALUE;
  // Multisample textures have a single level, so only zero is accepted there. This test precedes
  // the sign test, so level -1 on a multisample texture gives GL_INVALID_OPERATION, while on a 2D
  // texture it gives GL_INVALID_VALUE.
  bool onlyLevelZero = call.isMultisample() ||
                       (call.isExternal() && call.extension(Ext_GL_OES_EGL_image_external_essl3));
  if (onlyLevelZero && call.values.integer(0) != 0)
    return GL_INVALID_OPERATION;
  if (value < 0.0f)
    return GL_INVALID_VALUE;
  TextureObject* texture = call.texture;
  int32_t rounded = roundLevel(value);
  if (!texture->immutable) {
    texture->baseLevel = rounded;
  } else {
    texture->requestedBaseLevel = requestedLevel(call);
    // With 5 immutable levels the last is 4, so a request for 9 puts 4 in effect and keeps 9 as
    // the requested level.
    int32_t last = texture->immutableLevels - 1;
    texture->baseLevel = rounded > last ? last : rounded;
  }
  texture->invalidateState(call.ctx, kInvalidateHardwareState);
  return GL_NO_ERROR;
}

// Follows the base level setter but has no level-zero rule for multisample or external textures.
// NaN needs its own test, since comparing it with zero is false and would let it through.
GLenum setMaxLevel(const SetterCall& call) {
  float value = call.values.level(0);
  if (std::isnan(value) || value < 0.0f)
    return GL_INVALID_VALUE;
  TextureObject* texture = call.texture;
  int32_t rounded = roundLevel(value);
  if (!texture->immutable) {
    texture->maxLevel = rounded;
  } else {
    texture->requestedMaxLevel = requestedLevel(call);
    // Bounds the level in effect from both sides, using the base level as already clamped. With 5
    // immutable levels and base level 2, a request for 1 gives 2, a request for 3 stays 3, and a
    // request for 9 gives 4.
    int32_t last = texture->immutableLevels - 1;
    texture->maxLevel = rounded < texture->baseLevel ? texture->baseLevel
                        : rounded > last             ? last
                                                     : rounded;
  }
  texture->invalidateState(call.ctx, kInvalidateHardwareState);
  return GL_NO_ERROR;
}

// Reads the value twice: in full to judge it, and as the low byte that is stored. External
// textures accept only zero, as they have no mipmaps to generate.
GLenum setGenerateMipmap(const SetterCall& call) {
  int64_t value = call.values.enumerant(0);
  int64_t byte = call.values.lowByte(0);
  if (value == kUnrepresentableValue || byte == kUnrepresentableValue)
    return GL_INVALID_ENUM;
  if (call.isExternal() && value != 0)
    return GL_INVALID_ENUM;
  call.texture->generateMipmap = uint8_t(byte);
  return GL_NO_ERROR;
}

/// The texture path's limit on the anisotropy.
constexpr float kMaxTextureAnisotropy = 16.0f;

GLenum setMaxAnisotropy(const SetterCall& call) {
  float value = call.values.real(0);
  // Written so that a NaN fails the "at least 1" test too.
  if (!(value >= 1.0f))
    return GL_INVALID_VALUE;
  // Clamping comes before the comparison, so asking for 64 when 16 is already stored compares 16
  // with 16 rather than 64 with 16.
  value = value > kMaxTextureAnisotropy ? kMaxTextureAnisotropy : value;
  SamplerParams& sampler = call.sampler();
  if (floatChanged(sampler.maxAnisotropy, value)) {
    sampler.maxAnisotropy = value;
    call.renewStamp();
  }
  return GL_NO_ERROR;
}

// Pairs a mode with the index stored beside it, so that both fields of the texture come from the
// same row.
struct DepthTextureModeRow {
  GLenum mode;
  int32_t index;
};

constexpr DepthTextureModeRow kDepthTextureModes[] = {
    {GL_RED, 0}, {GL_ALPHA, 1}, {kGlLuminance, 2}, {kGlIntensity, 3}};

// A search through the table doubles as validation: a value that matches no row falls out of the
// loop as GL_INVALID_ENUM.
GLenum setDepthTextureMode(const SetterCall& call) {
  int64_t value = call.values.enumerant(0);
  for (const DepthTextureModeRow& row : kDepthTextureModes) {
    // Compared in 64 bits, so a value too large for GLenum cannot lose its upper bits and match a
    // mode by accident.
    if (int64_t(row.mode) != value)
      continue;
    call.texture->depthTextureMode = row.mode;
    call.texture->depthTextureModeIndex = row.index;
    call.texture->invalidateState(call.ctx, kInvalidateHardwareState);
    return GL_NO_ERROR;
  }
  return GL_INVALID_ENUM;
}

GLenum setCompareMode(const SetterCall& call) {
  int64_t value = call.values.enumerant(0);
  if (!isCompareMode(value))
    return GL_INVALID_ENUM;
  SamplerParams& sampler = call.sampler();
  // The narrowing to GLenum is done only after isCompareMode has accepted the full 64-bit value.
  if (sampler.compareMode != GLenum(value)) {
    sampler.compareMode = GLenum(value);
    call.renewStamp();
  }
  return GL_NO_ERROR;
}

GLenum setCompareFunc(const SetterCall& call) {
  uint32_t code = 0;
  if (!compareFuncCode(call.values.enumerant(0), code))
    return GL_INVALID_ENUM;
  SamplerParams& sampler = call.sampler();
  if (sampler.compareFunc != code) {
    sampler.compareFunc = code;
    call.renewStamp();
  }
  return GL_NO_ERROR;
}

// Any nonzero value counts as true and is stored as 1, so 1 followed by 7 is no change. A real
// change invalidates the texture's hardware state instead of renewing the sampler stamp.
GLenum setCubeMapSeamless(const SetterCall& call) {
  int64_t value = call.values.integerPart(0);
  if (value == kUnrepresentableValue)
    return GL_INVALID_ENUM;
  uint8_t flag = value != 0 ? 1 : 0;
  if (call.sampler().cubeMapSeamless != flag) {
    call.sampler().cubeMapSeamless = flag;
    call.texture->invalidateState(call.ctx, kInvalidateHardwareState);
  }
  return GL_NO_ERROR;
}

GLenum setSrgbDecode(const SetterCall& call) {
  uint8_t code = 0;
  if (!srgbDecodeCode(call.values.enumerant(0), code))
    return GL_INVALID_ENUM;
  call.sampler().srgbDecode = code;
  return GL_NO_ERROR;
}

// Reads and checks the four values before storing any, so a bad third value cannot leave a
// half-updated rectangle.
GLenum setCropRect(const SetterCall& call) {
  int64_t values[4];
  for (uint32_t i = 0; i < 4; ++i) {
    values[i] = call.values.integer(i);
    if (values[i] == kUnrepresentableValue)
      return GL_INVALID_VALUE;
  }
  for (uint32_t i = 0; i < 4; ++i)
    call.texture->cropRect[i] = int32_t(values[i]);
  return GL_NO_ERROR;
}

GLenum setMemoryLayout(const SetterCall& call) {
  // The accepted values are a contiguous range, both ends included. A layout added outside these
  // two bounds would be refused here.
  int64_t value = call.values.enumerant(0);
  if (value < TextureMemoryTiled || value > TextureMemoryLinearCpuCached)
    return GL_INVALID_ENUM;
  call.texture->memoryLayout = int32_t(value);
  return GL_NO_ERROR;
}

bool isSwizzleValue(int64_t value) {
  return value == GL_ZERO || value == GL_ONE || value == GL_RED || value == GL_GREEN ||
         value == GL_BLUE || value == GL_ALPHA;
}

// One handler serves the four single-component names; call.pname tells it which component to
// write.
GLenum setSwizzleComponent(const SetterCall& call) {
  int64_t value = call.values.enumerant(0);
  if (!isSwizzleValue(value))
    return GL_INVALID_ENUM;
  // The four names are consecutive in GL, so the difference is the array index:
  // GL_TEXTURE_SWIZZLE_R gives 0 and GL_TEXTURE_SWIZZLE_A gives 3. A table row with another name
  // for this handler would index outside the array.
  call.texture->swizzle[call.pname - GL_TEXTURE_SWIZZLE_R] = GLenum(value);
  call.texture->invalidateState(call.ctx, kInvalidateHardwareState);
  return GL_NO_ERROR;
}

// Checks the four values before the first store, so one bad component leaves the whole swizzle as
// it was.
GLenum setSwizzleRgba(const SetterCall& call) {
  int64_t values[4];
  for (uint32_t i = 0; i < 4; ++i) {
    values[i] = call.values.integerPart(i);
    if (!isSwizzleValue(values[i]))
      return GL_INVALID_ENUM;
  }
  for (uint32_t i = 0; i < 4; ++i)
    call.texture->swizzle[i] = GLenum(values[i]);
  call.texture->invalidateState(call.ctx, kInvalidateHardwareState);
  return GL_NO_ERROR;
}

// A texture without a format yet counts as having neither plane.
bool formatHasDepthAndStencil(const TextureObject* texture) {
  const PixelFormatDescriptor* format = texture->format;
  return format && format->depthBits != 0 && format->stencilBits != 0;
}

GLenum setDepthStencilMode(const SetterCall& call) {
  int64_t value = call.values.integerPart(0);
  if (value != GL_STENCIL_INDEX && value != GL_DEPTH_COMPONENT)
    return GL_INVALID_ENUM;
  TextureObject* texture = call.texture;
  texture->depthStencilMode = GLenum(value);
  // The mode is stored as asked, but plane 1 is picked only if the format has both depth and
  // stencil. GL_STENCIL_INDEX on a depth-only format therefore stores the mode and leaves the
  // plane at 0.
  texture->depthStencilPlane =
      formatHasDepthAndStencil(texture) && value == GL_STENCIL_INDEX ? 1 : 0;
  texture->invalidateState(call.ctx, kInvalidateHardwareState);
  return GL_NO_ERROR;
}

bool sparseTarget(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTarget2D:
  case TextureTargetRectangle:
  case TextureTarget3D:
  case TextureTargetCubeMap:
  case TextureTarget2DArray:
  case TextureTargetCubeMapArray:
    return true;
  default:
    return false;
  }
}

GLenum setSparse(const SetterCall& call) {
  // Sparseness has to be chosen before immutable storage is made. This test comes first, so an
  // immutable texture gets GL_INVALID_OPERATION even when its target or value would be refused as
  // well.
  if (call.texture->immutable)
    return GL_INVALID_OPERATION;
  if (!sparseTarget(call.targetIndex))
    return GL_INVALID_VALUE;
  int64_t byte = call.values.lowByte(0);
  if (byte == kUnrepresentableValue)
    return GL_INVALID_ENUM;
  call.texture->sparse = uint8_t(byte);
  return GL_NO_ERROR;
}

// Like the sparse flag, the index is frozen once the storage is immutable. Only its sign is
// checked here, not whether the format offers that many page sizes.
GLenum setVirtualPageSizeIndex(const SetterCall& call) {
  if (call.texture->immutable)
    return GL_INVALID_OPERATION;
  int64_t value = call.values.integer(0);
  if (value < 0)
    return GL_INVALID_VALUE;
  call.texture->virtualPageSizeIndex = int32_t(value);
  return GL_NO_ERROR;
}

GLenum setParameter950F(const SetterCall& call) {
  int64_t value = call.values.enumerant(0);
  if (value == kUnrepresentableValue)
    return GL_INVALID_ENUM;
  call.sampler().parameter950F = value != 0 ? 1 : 0;
  return GL_NO_ERROR;
}

// Adding a parameter takes one row here and a handler. The multisample flag belongs on
// sampler-state names; base and maximum level go without it, since GL accepts them on multisample
// textures.
constexpr PnameRow kTexturePnames[] = {
    {GL_TEXTURE_BORDER_COLOR, setBorderColor, PnameCondition::Always,
     kRefusedOnMultisample | kVectorFormsOnly},
    {GL_TEXTURE_MAG_FILTER, setMagFilter, PnameCondition::Always, kRefusedOnMultisample},
    {GL_TEXTURE_MIN_FILTER, setMinFilter, PnameCondition::Always, kRefusedOnMultisample},
    {GL_TEXTURE_WRAP_S, setWrapS, PnameCondition::Always, kRefusedOnMultisample},
    {GL_TEXTURE_WRAP_T, setWrapT, PnameCondition::Always, kRefusedOnMultisample},
    {GL_TEXTURE_WRAP_R, setWrapR, PnameCondition::Always, kRefusedOnMultisample},
    {kGlTexturePriority, setPriority, PnameCondition::Always, kNoDirtyBits},
    {GL_TEXTURE_MIN_LOD, setMinLod, PnameCondition::Always, kRefusedOnMultisample},
    {GL_TEXTURE_MAX_LOD, setMaxLod, PnameCondition::Always, kRefusedOnMultisample},
    {GL_TEXTURE_LOD_BIAS, setLodBias, PnameCondition::Always, kRefusedOnMultisample},
    {GL_TEXTURE_BASE_LEVEL, setBaseLevel, PnameCondition::Always, 0},
    {GL_TEXTURE_MAX_LEVEL, setMaxLevel, PnameCondition::Always, 0},
    {kGlGenerateMipmap, setGenerateMipmap, PnameCondition::Always, 0},
    {GL_TEXTURE_MAX_ANISOTROPY, setMaxAnisotropy, PnameCondition::Always, 0},
    {kGlDepthTextureMode, setDepthTextureMode, PnameCondition::Always, 0},
    {GL_TEXTURE_COMPARE_MODE, setCompareMode, PnameCondition::Always, kRefusedOnMultisample},
    {GL_TEXTURE_COMPARE_FUNC, setCompareFunc, PnameCondition::Always, kRefusedOnMultisample},
    {GL_TEXTURE_CUBE_MAP_SEAMLESS, setCubeMapSeamless, PnameCondition::SeamlessCubeMap, 0},
    {GL_TEXTURE_SRGB_DECODE_EXT, setSrgbDecode, PnameCondition::Always, 0},
    {kGlTextureCropRectOes, setCropRect, PnameCondition::Gles1, kVectorFormsOnly},
    {kGlTextureMemoryLayout, setMemoryLayout, PnameCondition::MapTexture, 0},
    {GL_TEXTURE_SWIZZLE_R, setSwizzleComponent, PnameCondition::Always, 0},
    {GL_TEXTURE_SWIZZLE_G, setSwizzleComponent, PnameCondition::Always, 0},
    {GL_TEXTURE_SWIZZLE_B, setSwizzleComponent, PnameCondition::Always, 0},
    {GL_TEXTURE_SWIZZLE_A, setSwizzleComponent, PnameCondition::Always, 0},
    {GL_TEXTURE_SWIZZLE_RGBA, setSwizzleRgba, PnameCondition::Always, kVectorFormsOnly},
    {GL_DEPTH_STENCIL_TEXTURE_MODE, setDepthStencilMode, PnameCondition::Always, 0},
    {GL_TEXTURE_SPARSE_ARB, setSparse, PnameCondition::Sparse, 0},
    {GL_VIRTUAL_PAGE_SIZE_INDEX_ARB, setVirtualPageSizeIndex, PnameCondition::Sparse, 0},
    {kGlTextureParameter950F, setParameter950F, PnameCondition::Always, 0},
};

// A linear search by name; null means the name is unknown, which the caller reports as
// GL_INVALID_ENUM.
const PnameRow* findPname(GLenum pname) {
  for (const PnameRow& row : kTexturePnames)
    if (row.pname == pname)
      return &row;
  return nullptr;
}

// Evaluated against the context on each call. A name whose condition fails is reported exactly
// like an unknown one.
bool conditionHolds(const GlContext* ctx, PnameCondition condition) {
  const uint8_t* enabled = ctx->info.extensions.enabled;
  switch (condition) {
  case PnameCondition::Always:
    return true;
  case PnameCondition::Gles1:
    return ctx->version.gles1 != 0;
  case PnameCondition::SeamlessCubeMap:
    return enabled[Ext_GL_ARB_seamless_cubemap_per_texture] != 0;
  case PnameCondition::MapTexture:
    return enabled[Ext_GL_ZAREL_map_texture] != 0;
  case PnameCondition::Sparse:
    return enabled[Ext_GL_ARB_sparse_texture] != 0;
  }
  return false;
}

/// The frame every setter shares: the multisample refusals, the name and
/// its condition, the value, and the flag word on success.
void setTextureParameter(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                         const ParameterValues& values) {
  SetterCall call{ctx, texture, targetIndex, pname, values};
  // Must come before the flag and condition tests, which read the row. The null test leads the
  // condition below for the same reason.
  const PnameRow* row = findPname(pname);
  if (!row || (call.isMultisample() && (row->flags & kRefusedOnMultisample)) ||
      ((row->flags & kVectorFormsOnly) && !values.isVector()) ||
      !conditionHolds(ctx, row->condition)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Handlers return their error rather than record it, so it is recorded in one place and a failed
  // call leaves the context's flag word alone.
  GLenum error = row->handler(call);
  if (error != GL_NO_ERROR) {
    recordGlError(ctx, error);
    return;
  }
  if (!(row->flags & kNoDirtyBits))
    ctx->flags |= kTextureStateDirtyBits;
}

// These three names belong to the removed fixed-function features, so textureParameterEntryChecks
// refuses them whatever the value.
bool refusedWithoutDeprecatedFeatures(GLenum pname) {
  return pname == kGlTexturePriority || pname == kGlGenerateMipmap || pname == kGlDepthTextureMode;
}

} // namespace

// Sets the context's texture dirty bits whatever the flags, then drops the cached results the
// flags name. The two flags are independent and can be combined.
void TextureObject::invalidateState(GlContext* ctx, uint32_t flags) {
  ctx->flags |= kTextureStateDirtyBits;
  if (flags & kInvalidateHardwareState) {
    surfaceStateValid = 0;
    // Image units see the texture through its surface state, so they are marked only while the
    // texture is bound to at least one.
    if (imageUnitBindCount > 0)
      ctx->flags |= kImageUnitStateDirtyBits;
  }
  if (flags & kInvalidateCompleteness) {
    // Both remembered stamps are cleared, the complete and the incomplete one, so neither a
    // positive nor a negative earlier answer can be matched to a sampler again.
    completeSamplerStamp = kNoGenerationStamp;
    incompleteSamplerStamp = kNoGenerationStamp;
    ownParamsCompleteness = 0;
    incomplete = 0;
  }
}

// Gives 0 for depth and 1 for stencil. The stored choice matters only when the format has both; a
// stencil-only format always gives 1, and a depth-only or absent format gives 0. Storage backed by
// a resource gives 0 before the format is looked at.
uint8_t TextureObject::selectedDepthStencilPlane() const {
  if (storage && storage->resource)
    return 0;
  bool depth = format && format->depthBits != 0;
  bool stencil = format && format->stencilBits != 0;
  if (depth && stencil)
    return depthStencilPlane;
  return stencil ? 1 : 0;
}

GlContext* enterParameterCall() { return continueTextureCall(getLiveCurrentContext()); }

GlContext* continueTextureCall(GlContext* ctx) {
  if (!ctx)
    return nullptr;
  // Tested before the flush, because a call inside glBegin/glEnd must fail without drawing the
  // vertices gathered so far.
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  // Vertices already issued must be drawn with the parameters in force when they were sent, so
  // they go out before the caller changes anything.
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  return ctx;
}

// Without a handle table there can be no reference, so the answer is false.
bool isTextureReferencedByHandle(const GlContext* ctx, uint32_t name) {
  return ctx->bindlessHandleTable && ctx->bindlessHandleTable->isTextureReferenced(name);
}

bool textureParameterEntryChecks(GlContext* ctx, const TextureObject* texture, GLenum pname,
                                 const ParameterValues& values) {
  // Comes before the deprecated-feature checks, so a texture held by a handle gives
  // GL_INVALID_OPERATION even if the name or value would also be refused.
  if (isTextureReferencedByHandle(ctx, texture->name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (!ctx->version.deprecatedRemoved)
    return true;
  // The fixed-point forms compare the word as passed; the others the
  // value read as an enumerant.
  int64_t first =
      values.form() == ValueForm::Fixed ? int64_t(int32_t(values.word(0))) : values.enumerant(0);
  // Fixed-point calls pass enumerants unscaled: the word 0x2900 means GL_CLAMP here, although as a
  // 16.16 number it would be about 0.16. The value test ignores the name, so 0x2900 is refused for
  // parameters other than the wrap modes too.
  if (refusedWithoutDeprecatedFeatures(pname) || first == kGlClamp) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  return true;
}

void texParameterfvCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                        const GLfloat* params) {
  setTextureParameter(ctx, texture, targetIndex, pname,
                      ParameterValues(ValueForm::Float, params, true));
}

// The address of the by-value parameter stays valid for the whole call. Passing false marks it as
// a single value, which makes the four-value names fail before a handler reads a second element.
void texParameterfCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                       GLfloat param) {
  setTextureParameter(ctx, texture, targetIndex, pname,
                      ParameterValues(ValueForm::Float, &param, false));
}

void texParameterivCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                        const GLint* params) {
  setTextureParameter(ctx, texture, targetIndex, pname,
                      ParameterValues(ValueForm::Int, params, true));
}

void texParameteriCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                       GLint param) {
  setTextureParameter(ctx, texture, targetIndex, pname,
                      ParameterValues(ValueForm::Int, &param, false));
}

void texParameterIuivCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex,
                          GLenum pname, const GLuint* params) {
  setTextureParameter(ctx, texture, targetIndex, pname,
                      ParameterValues(ValueForm::Uint, params, true));
}

void texParameterxvCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                        const GLfixed* params) {
  setTextureParameter(ctx, texture, targetIndex, pname,
                      ParameterValues(ValueForm::Fixed, params, true));
}

void texParameterxCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                       GLfixed param) {
  // Built once and used for both the entry checks and the setter, so they judge and store the same
  // word.
  ParameterValues values(ValueForm::Fixed, &param, false);
  if (!textureParameterEntryChecks(ctx, texture, pname, values))
    return;
  setTextureParameter(ctx, texture, targetIndex, pname, values);
}

} // namespace qa
