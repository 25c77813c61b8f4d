// glActiveTexture and the texture-environment setters: the six cores, one
// per value type, and the entry points that choose the unit.
#include "core/resources/TextureEnvironment.h"

#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/resources/detail/EntryChecks.h"
#include "core/resources/detail/TextureEnvironmentDetail.h"

#include <cstring>

namespace qa {
namespace {

using namespace detail::ffenum;

/// Units with coordinate replacement (and bits in the per-unit dirty word).
constexpr uint32_t kPointSpriteUnitCount = 8;
// Unit n owns bit 21 + n of the derived state's change mask, so the eight point-sprite units fill
// bits 21 to 28 and the shift never leaves the 32-bit word.
constexpr uint32_t kUnitStateDirtyShift = 21;
/// Bit n of every unit's nibble: what a source slot's new value replaces.
constexpr uint32_t kSlotOfEveryUnit = 0x11111111u;
// Both bits are raised together by every accepted environment change, the colour included. A
// setter path that skips them leaves the new value stored with nothing to announce it.
constexpr uint64_t kTextureStateBits = kFlagWordTextureState | kFlagWordComputeTextureState;

/// One value of a TexEnv call as each kind of field takes it: enumerated
/// values and coordinate replacement, scales, and the level-of-detail bias.
struct EnvValue {
  int32_t code;
  int32_t scale;
  float real;
};

// An enumerated value and a scale both come from the converted integer. Only the level-of-detail
// bias keeps the fraction, through the untouched float.
EnvValue fromFloat(float value) {
  const int32_t truncated = detail::truncateToInteger(value);
  return {truncated, truncated, value};
}

EnvValue fromInteger(int32_t value) { return {value, value, float(value)}; }

/// 16.16 fixed point: the scale is the integer part.
EnvValue fromFixed(int32_t value) { return {value, value >> 16, float(value) / 65536.0f}; }

// The division runs in double because a float cannot hold 2147483647 exactly. 2147483647 gives
// 1.0, 0 gives exactly 0.0, and -2147483648 ends at -1.0, the lower end of the range.
float colorFromInteger(int32_t value) {
  const float converted = float(double(value) / 2147483647.0);
  return converted < -1.0f ? -1.0f : converted;
}

struct EnumCode {
  GLenum value;
  int32_t code;
};

constexpr EnumCode kEnvModes[] = {{GL_REPLACE, TexEnvReplace}, {kGlModulate, TexEnvModulate},
                                  {kGlDecal, TexEnvDecal},     {GL_BLEND, TexEnvBlend},
                                  {kGlAdd, TexEnvAdd},         {kGlCombine, TexEnvCombine}};
/// GL_COMBINE_ALPHA takes the first six.
constexpr EnumCode kCombineFunctions[] = {{kGlModulate, 0},   {GL_REPLACE, 1},       {kGlAdd, 2},
                                          {kGlAddSigned, 3},  {kGlInterpolate, 4},   {kGlSubtract, 5},
                                          {kGlDot3Rgb, 6},    {kGlDot3Rgba, 7}};
// The limit is a row count, so it works only while the two dot-product functions stay the last
// rows of the table. Moving a row across this boundary changes what the alpha combiner accepts.
constexpr uint32_t kAlphaCombineFunctions = 6;
/// The alpha operands take the first two.
constexpr EnumCode kOperands[] = {
    {GL_SRC_ALPHA, 0}, {GL_ONE_MINUS_SRC_ALPHA, 1}, {GL_SRC_COLOR, 2}, {GL_ONE_MINUS_SRC_COLOR, 3}};
// Here too the row order matters: the two alpha operands must stay ahead of the two colour
// operands.
constexpr uint32_t kAlphaOperands = 2;
// Code 0 is left out because it stands for GL_TEXTURE, and codes from 4 up belong to the numbered
// units. storeSource and texEnvSourceEnum handle those two cases themselves.
constexpr EnumCode kFixedSources[] = {{kGlConstant, 1}, {kGlPrimaryColor, 2}, {kGlPrevious, 3}};

/// The code of \p value among the first \p count rows; -1 for none.
template <size_t N>
int32_t codeOf(const EnumCode (&rows)[N], int32_t value, uint32_t count = N) {
  // Both sides are widened to 64 bits so that a negative argument cannot equal an unsigned enum
  // through sign conversion. The second bound keeps a count larger than the table from reading
  // past its end.
  for (uint32_t i = 0; i < count && i < N; ++i)
    if (int64_t(rows[i].value) == int64_t(value))
      return rows[i].code;
  return -1;
}

/// What a GL_TEXTURE_ENV pname sets.
enum class EnvField : uint8_t { Mode, CombineRgb, CombineAlpha, RgbScale, AlphaScale,
                                SourceRgb, SourceAlpha, OperandRgb, OperandAlpha, Color };

struct EnvPname {
  GLenum pname;
  EnvField field;
  // The source or operand index, 0 to 2, used as an array index and, for sources, as the bit
  // within a unit's nibble. Rows whose field has no slots carry 0, which is not read.
  uint32_t slot;
};

// The rows written as base + 1 and base + 2 rely on GL numbering the three source and operand
// names consecutively.
constexpr EnvPname kEnvPnames[] = {
    {kGlTextureEnvMode, EnvField::Mode, 0},      {kGlCombineRgb, EnvField::CombineRgb, 0},
    {kGlCombineAlpha, EnvField::CombineAlpha, 0}, {kGlRgbScale, EnvField::RgbScale, 0},
    {kGlAlphaScale, EnvField::AlphaScale, 0},     {kGlSrc0Rgb, EnvField::SourceRgb, 0},
    {kGlSrc0Rgb + 1, EnvField::SourceRgb, 1},     {kGlSrc0Rgb + 2, EnvField::SourceRgb, 2},
    {kGlSrc0Alpha, EnvField::SourceAlpha, 0},     {kGlSrc0Alpha + 1, EnvField::SourceAlpha, 1},
    {kGlSrc0Alpha + 2, EnvField::SourceAlpha, 2}, {kGlOperand0Rgb, EnvField::OperandRgb, 0},
    {kGlOperand0Rgb + 1, EnvField::OperandRgb, 1}, {kGlOperand0Rgb + 2, EnvField::OperandRgb, 2},
    {kGlOperand0Alpha, EnvField::OperandAlpha, 0}, {kGlOperand0Alpha + 1, EnvField::OperandAlpha, 1},
    {kGlOperand0Alpha + 2, EnvField::OperandAlpha, 2}, {kGlTextureEnvColor, EnvField::Color, 0}};

// The result points into the constant table, so it stays valid and needs no release. Null means
// the pname is not a GL_TEXTURE_ENV one, which the caller turns into GL_INVALID_ENUM.
const EnvPname* findEnvPname(GLenum pname) {
  for (const EnvPname& row : kEnvPnames)
    if (row.pname == pname)
      return &row;
  return nullptr;
}

// The profile counts on desktop contexts only. An ES context is never treated as core, whatever
// its profile field holds, and so keeps the fixed-function environment.
bool isCoreProfile(const GlContext* ctx) { return !ctx->version.gles && ctx->version.profile == ProfileCore; }

/// The scale of each code.
constexpr int32_t kScales[] = {1, 2, 4};

/// 1, 2 and 4 give 0, 1 and 2; -1 for any other value.
int32_t scaleCode(int32_t value) {
  // The stored code is the index into kScales, which lets texEnvScale reverse it with a plain
  // lookup. A fixed-point 2.5 arrives here as 2 and is accepted with code 1, while a raw
  // fixed-point 2 arrives as 0 and is refused.
  for (uint32_t code = 0; code < sizeof kScales / sizeof kScales[0]; ++code)
    if (kScales[code] == value)
      return int32_t(code);
  return -1;
}

/// The enum stored as \p code; 0 for a code no row has.
template <size_t N> GLenum enumOf(const EnumCode (&rows)[N], int32_t code) {
  for (const EnumCode& row : rows)
    if (row.code == code)
      return row.value;
  return 0;
}

/// Stores source \p slot's code and replaces the slot's bit in \p mask.
/// GL_TEXTURE names the record's own unit, GL_TEXTUREk unit k; only units
/// 0-7 have bits, so GL_TEXTURE on a later unit stores its code alone.
bool storeSource(int32_t value, uint32_t unit, uint32_t slot, int32_t& code, uint32_t& mask) {
  uint32_t bit = 0;
  if (int64_t(value) == int64_t(GL_TEXTURE)) {
    code = 0;
    // A record on unit 8 or later has no nibble, and shifting by 4 * unit would go past the word
    // from unit 8 on, so the bit stays 0.
    bit = unit < kTexGenUnitCount ? 1u << (slot + 4 * unit) : 0;
  } else if (value >= int32_t(GL_TEXTURE0) && value < int32_t(GL_TEXTURE0 + kTexGenUnitCount)) {
    // For GL_TEXTURE2 in slot 1, k is 2, the code is 6 and the bit is 1 + 4 * 2 = 9, or 0x200. The
    // unit owning the record plays no part here, since the source names its texture explicitly.
    const uint32_t k = uint32_t(value) - GL_TEXTURE0;
    code = kTexEnvSourceUnitBase + int32_t(k);
    bit = 1u << (slot + 4 * k);
  } else {
    const int32_t fixed = codeOf(kFixedSources, value);
    // Returning before the mask is touched leaves code and mask in agreement when the value is
    // refused.
    if (fixed < 0)
      return false;
    code = fixed;
  }
  // The slot's bit is cleared in all eight nibbles first, because the old source may have been any
  // unit: slot 1 clears 0x22222222. A slot thus has at most one bit set, and a constant,
  // primary-colour or previous source leaves it with none.
  mask = (mask & ~(kSlotOfEveryUnit << slot)) | bit;
  return true;
}

/// The GL_TEXTURE_ENV pnames other than the colour, stored into \p env;
/// the GL error of a refused value, or GL_NO_ERROR.
GLenum storeEnvField(TexEnvUnitState& env, const EnvPname& row, uint32_t unit, const EnvValue& value) {
  // Starts as a refusal. The enumerated cases overwrite it with a table lookup and share the
  // return at the end; the source and scale cases return by themselves.
  int32_t code = -1;
  switch (row.field) {
  case EnvField::Mode:
    code = codeOf(kEnvModes, value.code);
    if (code >= 0)
      env.envMode = code;
    break;
  case EnvField::CombineRgb:
    code = codeOf(kCombineFunctions, value.code);
    if (code >= 0)
      env.combineRgb = code;
    break;
  case EnvField::CombineAlpha:
    // The row limit makes the two dot-product functions fail here with GL_INVALID_ENUM, although
    // the RGB combiner takes them.
    code = codeOf(kCombineFunctions, value.code, kAlphaCombineFunctions);
    if (code >= 0)
      env.combineAlpha = code;
    break;
  case EnvField::OperandRgb:
    code = codeOf(kOperands, value.code);
    if (code >= 0)
      env.operandRgb[row.slot] = code;
    break;
  case EnvField::OperandAlpha:
    code = codeOf(kOperands, value.code, kAlphaOperands);
    if (code >= 0)
      env.operandAlpha[row.slot] = code;
    break;
  case EnvField::SourceRgb:
    return storeSource(value.code, unit, row.slot, env.sourceRgb[row.slot], env.sourceRgbUnitMask)
               ? GLenum(GL_NO_ERROR)
               : GLenum(GL_INVALID_ENUM);
  case EnvField::SourceAlpha:
    return storeSource(value.code, unit, row.slot, env.sourceAlpha[row.slot], env.sourceAlphaUnitMask)
               ? GLenum(GL_NO_ERROR)
               : GLenum(GL_INVALID_ENUM);
  case EnvField::RgbScale:
  case EnvField::AlphaScale:
    // Scales are numbers rather than enums, so they read the scale member, and a refused one
    // reports GL_INVALID_VALUE where the other fields report GL_INVALID_ENUM.
    code = scaleCode(value.scale);
    if (code < 0)
      return GL_INVALID_VALUE;
    (row.field == EnvField::RgbScale ? env.rgbScale : env.alphaScale) = code;
    return GL_NO_ERROR;
  // texEnvCore stores the colour before it gets to this function, so this case only completes the
  // switch.
  case EnvField::Color:
    return GL_INVALID_ENUM;
  }
  return code >= 0 ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM);
}

// The colour is kept twice: in the unit's record, and for the built-in units in the uniform
// sources as well. Both copies must change together, or the uniform would differ from the stored
// state. The values are stored without clamping. This function raises the texture-state bits
// itself because texEnvCore returns right after calling it.
void storeEnvColor(GlContext* ctx, uint32_t unit, const float color[4]) {
  std::memcpy(ctx->textureEnvironment.texEnv[unit].envColor, color, 4 * sizeof(float));
  if (unit < kBuiltInTextureUnitCount)
    std::memcpy(ctx->builtInSources.textureEnvColors[unit], color, 4 * sizeof(float));
  ctx->builtInSources.textureStateByte |= kTextureEnvColorChanged;
  ctx->flags |= kFlagWordFragmentParameters | kTextureStateBits;
}

/// Step 2 of every core: GL_COORD_REPLACE exists on units 0-7, the rest of
/// the environment on units 0-31.
bool unitInRange(uint32_t unit, GLenum target, GLenum pname) {
  // Only the exact pair of target and pname narrows the range. GL_POINT_SPRITE with another pname
  // on unit 10 passes this test and is then refused by texEnvCore with GL_INVALID_ENUM.
  const bool pointSprite = target == kGlPointSprite && pname == kGlCoordReplace;
  return unit < (pointSprite ? kPointSpriteUnitCount : kTexEnvUnitCount);
}

/// The core every TexEnv form shares; \p color holds the four converted
/// components of a vector form's GL_TEXTURE_ENV_COLOR, null otherwise.
void texEnvCore(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, const EnvValue& value,
                const float* color) {
  if (!detail::readyForStateChange(ctx))
    return;
  // The range test must come before the array access below. It also settles which error wins: an
  // unknown pname on unit 32 reports GL_INVALID_OPERATION, not GL_INVALID_ENUM. The active unit
  // can lie beyond 31, as glActiveTexture limits it by the combined image units instead.
  if (!unitInRange(unit, target, pname)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  TexEnvUnitState& env = ctx->textureEnvironment.texEnv[unit];
  if (target == kGlTextureFilterControl) {
    // A core profile refuses the bias here and the whole GL_TEXTURE_ENV target further down, which
    // leaves coordinate replacement as the one setting it accepts.
    if (pname != GL_TEXTURE_LOD_BIAS || isCoreProfile(ctx)) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    env.lodBias = value.real;
  } else if (target == kGlPointSprite) {
    if (pname != kGlCoordReplace) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    env.coordReplace = value.code;
    if (value.code == 0) {
      ctx->flags |= kFlagWordTexgenState;
      // unitInRange has already held the unit to 0-7 for this pname, so the shift is in range;
      // unit 3 raises bit 24.
      draw::derivedState(ctx).textureUnitChangeMask |= 1u << (kUnitStateDirtyShift + unit);
    }
    ctx->flags |= kFlagWordPrimitiveDependent;
    // The coordinate-replace mask, and with it the fragment inputs a sprite
    // replaces, follows the unit's setting.
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::PointSprite, 0);
  } else {
    // A wrong target, a core profile and an unknown pname all end as a null row, and so share one
    // error.
    const EnvPname* row = target == kGlTextureEnv && !isCoreProfile(ctx) ? findEnvPname(pname) : nullptr;
    if (!row) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    if (row->field == EnvField::Color) {
      // The scalar forms pass no colour, so GL_TEXTURE_ENV_COLOR is refused for them: it needs
      // four components.
      if (!color) {
        recordGlError(ctx, GL_INVALID_ENUM);
        return;
      }
      storeEnvColor(ctx, unit, color);
      return;
    }
    // The store works on a copy that replaces the record only on success, so a refused call leaves
    // the unit as it was and raises no dirty bits.
    TexEnvUnitState changed = env;
    const GLenum error = storeEnvField(changed, *row, unit, value);
    if (error != GL_NO_ERROR) {
      recordGlError(ctx, error);
      return;
    }
    env = changed;
  }
  ctx->flags |= kTextureStateBits;
}

/// Whether a vector form's first element, or its colour, is read.
bool readsColor(GLenum target, GLenum pname) { return target == kGlTextureEnv && pname == kGlTextureEnvColor; }

/// The unit of a glMultiTexEnv*EXT call, or false after
/// GL_INVALID_OPERATION for one past the environment's units.
bool multiTexEnvUnit(GlContext* ctx, GLenum texunit, uint32_t& unit) {
  // The subtraction is unsigned, so a name below GL_TEXTURE0 wraps to a huge number and fails the
  // same single comparison as one too high.
  unit = texunit - GL_TEXTURE0;
  if (unit < kTexEnvUnitCount)
    return true;
  recordGlError(ctx, GL_INVALID_OPERATION);
  return false;
}

} // namespace

GLenum texEnvModeEnum(int32_t code) { return enumOf(kEnvModes, code); }
GLenum texEnvCombineEnum(int32_t code) { return enumOf(kCombineFunctions, code); }
GLenum texEnvOperandEnum(int32_t code) { return enumOf(kOperands, code); }

GLenum texEnvSourceEnum(int32_t code) {
  if (code == 0)
    return GL_TEXTURE;
  // Undoes the offset of storeSource: code 6 gives GL_TEXTURE2. This test must precede the table
  // lookup, which knows only codes 1 to 3.
  if (code >= kTexEnvSourceUnitBase)
    return GL_TEXTURE0 + GLenum(code - kTexEnvSourceUnitBase);
  return enumOf(kFixedSources, code);
}

int32_t texEnvScale(int32_t code) {
  // The sign is tested before the cast, and any code outside the table gives 0, which is no valid
  // scale.
  return code >= 0 && uint32_t(code) < sizeof kScales / sizeof kScales[0] ? kScales[code] : 0;
}

void texEnvfv(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, const GLfloat* params) {
  // Other pnames take a single value, so only the first element is read; the caller's array may
  // hold no more than that. The colour needs all four, converted before the call.
  if (!readsColor(target, pname)) {
    texEnvCore(ctx, unit, target, pname, fromFloat(params[0]), nullptr);
    return;
  }
  const float color[4] = {params[0], params[1], params[2], params[3]};
  // The empty value is a placeholder: with this target and pname the core either stores the colour
  // or records an error, and never reads it.
  texEnvCore(ctx, unit, target, pname, EnvValue{}, color);
}

void texEnviv(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, const GLint* params) {
  if (!readsColor(target, pname)) {
    texEnvCore(ctx, unit, target, pname, fromInteger(params[0]), nullptr);
    return;
  }
  // Integer colours are normalised over the full integer range, unlike the other integer
  // parameters, which are taken as they are.
  const float color[4] = {colorFromInteger(params[0]), colorFromInteger(params[1]), colorFromInteger(params[2]),
                          colorFromInteger(params[3])};
  texEnvCore(ctx, unit, target, pname, EnvValue{}, color);
}

void texEnvxv(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, const GLfixed* params) {
  if (!readsColor(target, pname)) {
    texEnvCore(ctx, unit, target, pname, fromFixed(params[0]), nullptr);
    return;
  }
  // Colour components are true 16.16 numbers, so 0x8000 becomes 0.5, whereas an enum passed
  // through the same fixed-point call stays unscaled.
  const float color[4] = {float(params[0]) / 65536.0f, float(params[1]) / 65536.0f, float(params[2]) / 65536.0f,
                          float(params[3]) / 65536.0f};
  texEnvCore(ctx, unit, target, pname, EnvValue{}, color);
}

void texEnvf(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, GLfloat param) {
  texEnvCore(ctx, unit, target, pname, fromFloat(param), nullptr);
}

void texEnvi(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, GLint param) {
  texEnvCore(ctx, unit, target, pname, fromInteger(param), nullptr);
}

void texEnvx(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, GLfixed param) {
  texEnvCore(ctx, unit, target, pname, fromFixed(param), nullptr);
}

void initTextureEnvironment(GlContext* ctx) {
  TextureEnvironmentState& state = ctx->textureEnvironment;
  // Zero initialisation supplies the remaining defaults through the code tables: modulate for both
  // combiners, a scale of 1, GL_SRC_ALPHA for the alpha operands, a black transparent colour, no
  // bias and no coordinate replacement.
  TexEnvUnitState unit0{};
  unit0.envMode = TexEnvModulate;
  // As codes these read GL_TEXTURE, previous and constant for slots 0 to 2. The RGB operands below
  // are GL_SRC_COLOR twice and then GL_SRC_ALPHA.
  const int32_t sources[3] = {0, 3, 1};
  const int32_t operandsRgb[3] = {2, 2, 0};
  for (uint32_t slot = 0; slot < 3; ++slot) {
    unit0.sourceRgb[slot] = unit0.sourceAlpha[slot] = sources[slot];
    unit0.operandRgb[slot] = operandsRgb[slot];
  }
  const uint32_t fixedUnits = ctx->info.hardwareLimits.fixedFunctionTextureUnits;
  for (uint32_t u = 0; u < kTexEnvUnitCount; ++u) {
    TexEnvUnitState& env = state.texEnv[u];
    env = unit0;
    // Slot 0 is the one default source that reads a texture, so each unit gets the lowest bit of
    // its own nibble: unit 2 gets 0x100. The mask has to agree with the code 0 stored in that
    // slot, which is why it is set per unit and not copied from unit 0.
    const uint32_t ownTexture = u < fixedUnits && u < kTexGenUnitCount ? 1u << (4 * u) : 0;
    env.sourceRgbUnitMask = env.sourceAlphaUnitMask = ownTexture;
  }
  initTextureGeneration(ctx);
  state.fixedFunctionSampledUnits = state.fixedFunctionEnabledUnits = 0;
  ctx->builtInSources.textureUnitCount = fixedUnits;
}

void APIENTRY glActiveTexture(GLenum texture) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  const uint32_t unit = texture - GL_TEXTURE0;
  // Selecting the unit that is already active ends here, ahead of the state-change check, and
  // records no error.
  if (unit == ctx->texture.activeTextureUnit)
    return;
  if (!detail::readyForStateChange(ctx))
    return;
  // The unit is unsigned, so names below GL_TEXTURE0 wrap around and are refused here as well. The
  // active unit is written only after this test.
  if (unit >= ctx->info.limits.maxCombinedTextureImageUnits) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->texture.activeTextureUnit = unit;
  MatrixStackState& stacks = ctx->matrixStacks;
  // In texture matrix mode the current stack belongs to the active unit and must move with it, or
  // matrix calls would go on changing the previous unit's stack. Units without a texture matrix
  // stack leave the pointer null, so code using it has to allow for that.
  if (stacks.matrixMode == GL_TEXTURE)
    stacks.current = unit < kTextureMatrixStackCount ? &stacks.texture[unit] : nullptr;
}

void APIENTRY glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
  if (GlContext* ctx = getLiveCurrentContext())
    texEnvf(ctx, ctx->texture.activeTextureUnit, target, pname, param);
}

void APIENTRY glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
  if (GlContext* ctx = getLiveCurrentContext())
    texEnvfv(ctx, ctx->texture.activeTextureUnit, target, pname, params);
}

void APIENTRY glTexEnvi(GLenum target, GLenum pname, GLint param) {
  if (GlContext* ctx = getLiveCurrentContext())
    texEnvi(ctx, ctx->texture.activeTextureUnit, target, pname, param);
}

void APIENTRY glTexEnviv(GLenum target, GLenum pname, const GLint* params) {
  if (GlContext* ctx = getLiveCurrentContext())
    texEnviv(ctx, ctx->texture.activeTextureUnit, target, pname, params);
}

void APIENTRY glTexEnvx(GLenum target, GLenum pname, GLfixed param) {
  if (GlContext* ctx = getLiveCurrentContext())
    texEnvx(ctx, ctx->texture.activeTextureUnit, target, pname, param);
}

void APIENTRY glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) {
  if (GlContext* ctx = getLiveCurrentContext())
    texEnvxv(ctx, ctx->texture.activeTextureUnit, target, pname, params);
}

void APIENTRY glMultiTexEnvfEXT(GLenum texunit, GLenum target, GLenum pname, GLfloat param) {
  GlContext* ctx = getLiveCurrentContext();
  uint32_t unit = 0;
  // The context is tested first because multiTexEnvUnit may record an error on it. The chosen unit
  // goes straight to the core, and the active unit stays unchanged.
  if (ctx && multiTexEnvUnit(ctx, texunit, unit))
    texEnvf(ctx, unit, target, pname, param);
}

void APIENTRY glMultiTexEnvfvEXT(GLenum texunit, GLenum target, GLenum pname, const GLfloat* params) {
  GlContext* ctx = getLiveCurrentContext();
  uint32_t unit = 0;
  if (ctx && multiTexEnvUnit(ctx, texunit, unit))
    texEnvfv(ctx, unit, target, pname, params);
}

void APIENTRY glMultiTexEnviEXT(GLenum texunit, GLenum target, GLenum pname, GLint param) {
  GlContext* ctx = getLiveCurrentContext();
  uint32_t unit = 0;
  if (ctx && multiTexEnvUnit(ctx, texunit, unit))
    texEnvi(ctx, unit, target, pname, param);
}

void APIENTRY glMultiTexEnvivEXT(GLenum texunit, GLenum target, GLenum pname, const GLint* params) {
  GlContext* ctx = getLiveCurrentContext();
  uint32_t unit = 0;
  if (ctx && multiTexEnvUnit(ctx, texunit, unit))
    texEnviv(ctx, unit, target, pname, params);
}

} // namespace qa
