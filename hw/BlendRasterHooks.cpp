//===- hw/BlendRasterHooks.cpp - Blend, colour, raster and fog hooks ------===//
#include "hw/BlendRasterHooks.h"

#include "core/context/Settings.h"
#include "hw/GpuContextState.h"
#include "hw/StageKeys.h"
#include "hw/Workarounds.h"
#include "hw/detail/ShadowFields.h"

#include <cstring>
#include <initializer_list>

namespace qa {
namespace {

using shadow::asBits;
using shadow::asFloat;
using shadow::field;
using shadow::floatsDiffer;
using shadow::withBit;
using shadow::withField;

/// GL blend-factor index → hardware factor.
constexpr uint32_t kBlendFactorCode[19] = {0x11, 0x01, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14, 0x05, 0x15,
                                           0x06, 0x07, 0x17, 0x08, 0x18, 0x09, 0x19, 0x0A, 0x1A};
/// GL blend-equation index → hardware blend function.
constexpr uint32_t kBlendEquationCode[5] = {0, 1, 2, 3, 4};
/// GL logic-op index → hardware logic function (the index's bits reversed).
constexpr uint32_t kLogicOpCode[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
/// GL cull face → hardware cull mode; culling off is kCullModeNone.
constexpr uint32_t kCullModeCode[3] = {2, 3, 0};
// The field has no neutral zero: 0 is the code for culling both faces, so turning culling off has
// to write 1 explicitly rather than clear the bits.
constexpr uint32_t kCullModeNone = 1;
// Must stay equal to the table's entry for CullBack, because updateConservativeBackCull compares
// the raster dword's field with it after the table value was stored there.
constexpr uint32_t kCullModeBack = 3;

// The code is the base-2 logarithm of the count. A count without a row, such as 1, ends up as code
// 0 through sampleCountCode.
struct SampleCountCode {
  uint32_t samples;
  uint32_t code;
};
constexpr SampleCountCode kSampleCountCodes[] = {{2, 1}, {4, 2}, {8, 3}, {16, 4}};

/// Advanced equation bit → the fragment key's advanced-blend code.
struct AdvancedEquationCode {
  uint32_t bit;
  uint8_t code;
};
// Each code is the bit's position plus one, so 0 stays free for "no advanced equation": 0x10 is
// bit 4 and gives 5. The largest code, 15, still fits the four bits of kAdvancedCodeMask.
constexpr AdvancedEquationCode kAdvancedEquationCodes[] = {
    {0x1, 1},   {0x2, 2},   {0x4, 3},    {0x8, 4},    {0x10, 5},   {0x20, 6},   {0x40, 7},    {0x80, 8},
    {0x100, 9}, {0x200, 10}, {0x400, 11}, {0x800, 12}, {0x1000, 13}, {0x2000, 14}, {0x4000, 15},
};

// These repeat values of kBlendFactorCode under names, so that factors can be compared after
// translation. They must change together with the table. The inverse of a factor is its code with
// 0x10 added, which makes zero (0x11) the inverse of one (0x01).
constexpr uint32_t kFactorOne = 0x01;
constexpr uint32_t kFactorZero = 0x11;
constexpr uint32_t kFactorDstAlpha = 0x04;
constexpr uint32_t kFactorInvDstAlpha = 0x14;
constexpr uint32_t kFactorSrc1Alpha = 0x0A;
constexpr uint32_t kFactorInvSrc1Alpha = 0x1A;

// The blend state's common dword.
constexpr uint32_t kDitherBit = 23;
constexpr uint32_t kAlphaTestBit = 27;
constexpr uint32_t kAlphaToOneBit = 29;
constexpr uint32_t kIndependentAlphaBit = 30;
constexpr uint32_t kAlphaToCoverageBit = 31;

// A blend entry's two dwords.
constexpr uint32_t kWriteDisableShift = 0; // blue, green, red, alpha
// With the enable bit the first dword's fields adjoin: alpha function 5-7, destination alpha 8-12,
// source alpha 13-17, colour function 18-20, destination colour 21-25, source colour 26-30, enable
// 31. A wrong width in a withField call would spill into the neighbouring field.
constexpr uint32_t kAlphaFunctionShift = 5;
constexpr uint32_t kDstAlphaShift = 8;
constexpr uint32_t kSrcAlphaShift = 13;
constexpr uint32_t kColorFunctionShift = 18;
constexpr uint32_t kDstColorShift = 21;
constexpr uint32_t kSrcColorShift = 26;
constexpr uint32_t kBlendEnableBit = 31;
// In the second dword the clamp range takes bits 2-3, the source clamp bit 4, the logic op bits
// 27-30 and its enable bit 31.
constexpr uint32_t kClampRangeShift = 2;
constexpr uint32_t kClampRangeUnit = 0;
constexpr uint32_t kClampRangeFormat = 2;
constexpr uint32_t kSourceClampBit = 4;
constexpr uint32_t kLogicOpShift = 27;
constexpr uint32_t kLogicOpEnableBit = 31;
// Entries follow the common dword in pairs, so target 3 starts six dwords after this index.
constexpr uint32_t kBlendEntryFirstDword = kBlendStateCommonDword + 1;

// The other images: raster, stream output, clip and multisample commands,
// the blend-state pointer and the colour-calculator state.
constexpr uint32_t kCullModeShift = 16;
constexpr uint32_t kFrontWindingBit = 21;
constexpr uint32_t kConservativeRasterBit = 24;
constexpr uint32_t kRenderingDisableBit = 30;
constexpr uint32_t kClipModeShift = 13;
constexpr uint32_t kClipModeRejectAll = 3;
constexpr uint32_t kSampleCountShift = 1;
constexpr uint32_t kClampChangedBit = 0;
constexpr uint32_t kColorCalcBlendColor = 2 + 2;

// Fragment-key bytes of the hardware context.
constexpr uint32_t kFogModeShift = 3;
// Shares its key byte with the fog mode: the mode takes bits 3-4 and this field bits 5-6, so both
// are written through withField to leave the other intact.
constexpr uint32_t kFogCompanionShift = 5;
constexpr uint32_t kFogCompanionDerived = 2;
constexpr uint8_t kConservativeFlag = 0x02;
// The code occupies bits 3-6 of fragmentRasterFlags, below the multisample flag in bit 7 and above
// the conservative flag in bit 1. The mask 0x78 is 0xF shifted by this amount, so the two must
// change together.
constexpr uint32_t kAdvancedCodeShift = 3;
constexpr uint8_t kAdvancedCodeMask = 0x78;
constexpr uint8_t kAdvancedMultisampleFlag = 0x80;
/// Hardware fog-mode codes by GL fog mode.
constexpr uint32_t kFogModeCode[3] = {3, 1, 2};
constexpr float kLn2 = 0.6931471f;
constexpr float kSqrtLn2 = 0.8325546f;

// The shadow pointer is dereferenced without a test, so it must be set before a hook that reaches
// the block runs.
ShadowStateBlock& block(GpuContextState& gpu) { return *gpu.hardware.shadow; }
uint64_t& pipelineDirty(GpuContextState& gpu) { return gpu.hardware.dirty.pipelineDirty; }
uint64_t& fixedFunctionDirty(GpuContextState& gpu) { return gpu.hardware.dirty.fixedFunctionDirty; }

// Without a workaround table the answer is false, so callers need no null test of their own.
bool workaround(const GpuContextState& gpu, WaBit bit) {
  return gpu.indirectState.waTable && gpu.indirectState.waTable->has(bit);
}

uint32_t& common(GpuContextState& gpu) { return block(gpu).blendState[kBlendStateCommonDword]; }
// Points at the entry's two dwords in the shadow image, so writes through it change the image
// directly. The target is not range-checked and must be below kBlendTargetCount.
uint32_t* entry(GpuContextState& gpu, uint32_t target) {
  return &block(gpu).blendState[kBlendEntryFirstDword + 2 * target];
}
bool bitOf(uint32_t word, uint32_t bit) { return (word >> bit) & 1u; }

/// The fields of an entry that act on a target that does not blend: the
/// write disables, the clamps and the logic op.
constexpr uint32_t kUnblendedFirstDwordBits = 0xFu << kWriteDisableShift;
constexpr uint32_t kUnblendedSecondDwordBits =
    (3u << kClampRangeShift) | (1u << kSourceClampBit) | (0xFu << kLogicOpShift) | (1u << kLogicOpEnableBit);

/// Whether a target's entry acts as the first's: bit for bit when either
/// blends, else in the fields that act without blending (the factors and
/// functions of a target that does not blend are left over from earlier).
bool actsAsFirst(const uint32_t* first, const uint32_t* other) {
  // When just one of the two blends, their enable bits differ and the comparison fails, as it
  // should. When neither does, entries with different leftover factors but equal write disables,
  // clamps and logic op still count as the same.
  if (bitOf(first[0], kBlendEnableBit) || bitOf(other[0], kBlendEnableBit))
    return first[0] == other[0] && first[1] == other[1];
  return ((first[0] ^ other[0]) & kUnblendedFirstDwordBits) == 0 &&
         ((first[1] ^ other[1]) & kUnblendedSecondDwordBits) == 0;
}

// The limit keeps loops over the count inside the eight-element arrays and the eight blend
// entries, whatever count the context supplies.
uint32_t targetCount(const BlendRasterGlState& gl) {
  return gl.drawBufferCount < kBlendTargetCount ? gl.drawBufferCount : kBlendTargetCount;
}

/// The state index of target i: its own with several draw buffers, else
/// target 0's.
uint32_t stateIndex(const BlendRasterGlState& gl, uint32_t target) { return gl.drawBufferCount > 1 ? target : 0; }

// Call it only once an advanced equation is known to be selected. The low bits share their values
// with basic indices: 1 is both EquationSubtract and the first advanced bit, and the lookup cannot
// tell them apart.
uint8_t advancedCode(uint32_t equation) {
  for (const AdvancedEquationCode& row : kAdvancedEquationCodes)
    if (row.bit == equation)
      return row.code;
  return 0;
}

/// Advanced equations are bits above the basic ones; they program function
/// 0 (blending is off in their entry anyway) instead of reading past the
/// table.
uint32_t equationCode(uint32_t equation) {
  return equation < 5 ? kBlendEquationCode[equation] : kBlendEquationCode[EquationAdd];
}

uint32_t sampleCountCode(uint32_t samples) {
  for (const SampleCountCode& row : kSampleCountCodes)
    if (row.samples == samples)
      return row.code;
  return 0;
}

/// The source and destination factors of one equation: min and max ignore
/// the factors (one and one), unknown equations read zero.
void factorsFor(uint32_t equation, uint8_t src, uint8_t dst, uint32_t& srcCode, uint32_t& dstCode) {
  // The tests depend on the order of GlBlendEquationIndex: add, subtract and reverse subtract come
  // first, then min and max. EquationMin (3) fails both tests and gets one and one. The factors
  // index a table of 19 entries without a check, so they must be GlBlendFactorIndex values.
  if (equation <= EquationReverseSubtract) {
    srcCode = kBlendFactorCode[src];
    dstCode = kBlendFactorCode[dst];
  } else if (equation > EquationMax) {
    srcCode = dstCode = kFactorZero;
  } else {
    srcCode = dstCode = kFactorOne;
  }
}

uint32_t replaceFactor(uint32_t code, uint32_t from, uint32_t to) { return code == from ? to : code; }

/// The factors of target i, with the destination's missing alpha and
/// alpha-to-one applied.
struct TargetFactors {
  uint32_t srcColor, dstColor, srcAlpha, dstAlpha;

  // Rewrites factors whose alpha is known to be 1: the alpha itself becomes one and its inverse
  // becomes zero. With the destination-alpha pair, 0x04 turns into 0x01 and 0x14 into 0x11, while
  // other codes pass through. The inner replacement yields 0x01, which is not an inverse code, so
  // a factor is not replaced twice.
  void replace(uint32_t fromOne, uint32_t fromZero) {
    for (uint32_t* code : {&srcColor, &dstColor, &srcAlpha, &dstAlpha})
      *code = replaceFactor(replaceFactor(*code, fromOne, kFactorOne), fromZero, kFactorZero);
  }
};

/// The first dword of a blending target's entry with its factors and
/// functions. \p alphaToOne: alpha-to-one meets a second-source factor.
uint32_t withBlendFunctions(uint32_t word, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb,
                            uint32_t target, bool alphaToOne) {
  const BlendTargetState& own = gl.targets[target];
  const BlendTargetState& state = gl.targets[stateIndex(gl, target)];
  TargetFactors f{};
  factorsFor(own.equationRgb, state.srcRgb, state.dstRgb, f.srcColor, f.dstColor);
  factorsFor(own.equationAlpha, state.srcAlpha, state.dstAlpha, f.srcAlpha, f.dstAlpha);
  // A target without alpha bits counts as having alpha 1, so factors that read its alpha are
  // replaced by the constants they would amount to.
  if ((fb.noAlphaMask >> target) & 1u)
    f.replace(kFactorDstAlpha, kFactorInvDstAlpha);
  if (alphaToOne)
    f.replace(kFactorSrc1Alpha, kFactorInvSrc1Alpha);
  // Starts from the word passed in, so the enable bit the caller just set and the write disables
  // kept by updateHwColorMask survive the rebuild.
  uint32_t next = withField(word, kSrcColorShift, 5, f.srcColor);
  next = withField(next, kDstColorShift, 5, f.dstColor);
  next = withField(next, kSrcAlphaShift, 5, f.srcAlpha);
  next = withField(next, kDstAlphaShift, 5, f.dstAlpha);
  next = withField(next, kColorFunctionShift, 3, equationCode(state.equationRgb));
  return withField(next, kAlphaFunctionShift, 3, equationCode(state.equationAlpha));
}

/// Whether every target's alpha blending repeats its colour blending.
bool alphaFollowsColor(GpuContextState& gpu, uint32_t count) {
  // Compares the stored hardware codes, so it must run after the entries are written. A colour
  // factor of one and an alpha factor of destination alpha therefore match on a target without
  // alpha, since both were stored as 0x01. With no targets the result is true.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t word = entry(gpu, i)[0];
    if (field(word, kSrcAlphaShift, 5) != field(word, kSrcColorShift, 5) ||
        field(word, kDstAlphaShift, 5) != field(word, kDstColorShift, 5) ||
        field(word, kAlphaFunctionShift, 3) != field(word, kColorFunctionShift, 3))
      return false;
  }
  return true;
}

/// The fragment key's advanced-blend code and its multisample bit.
void updateAdvancedBlendCode(GpuContextState& gpu, uint8_t code) {
  HardwareContext& hw = gpu.hardware;
  // Reads the sample count from the shadow block, so whoever changes that count has to store it
  // first and call this afterwards, as rederiveSampleCount does.
  const bool multisampled = code != 0 && block(gpu).drawSampleCount > 1;
  // Clears the code and the multisample bit together and keeps the low bits, among them the
  // conservative flag. Code 5 with four samples gives 0x28 | 0x80 = 0xA8; code 0 clears both
  // parts.
  const uint8_t next = uint8_t((hw.fragmentRasterFlags & ~(kAdvancedCodeMask | kAdvancedMultisampleFlag)) |
                               (code << kAdvancedCodeShift) | (multisampled ? kAdvancedMultisampleFlag : 0));
  if (next == hw.fragmentRasterFlags)
    return;
  hw.fragmentRasterFlags = next;
  pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey;
  setFragmentKeyImageBits(gpu, FragmentKeyImage::Flags1, FragmentKeyImage::RasterFlags, next);
}

// Reads the code back from the flags byte, so that a change of sample count can refresh the
// multisample bit without knowing the GL equation.
uint8_t currentAdvancedCode(const GpuContextState& gpu) {
  return uint8_t((gpu.hardware.fragmentRasterFlags & kAdvancedCodeMask) >> kAdvancedCodeShift);
}

/// Back-face culling under conservative rasterisation, for the platforms
/// that need to know; true when the flag changed.
bool updateConservativeBackCull(GpuContextState& gpu) {
  // Takes both conditions from the raster image, so the cull mode or the conservative bit must
  // already be stored there when this is called.
  const uint32_t raster = block(gpu).rasterState[1];
  const bool backCull = field(raster, kCullModeShift, 2) == kCullModeBack && bitOf(raster, kConservativeRasterBit);
  uint8_t& flag = gpu.hardware.conservativeBackCull;
  if (backCull == bool(flag))
    return false;
  flag = backCull;
  return true;
}

/// Writes the cull mode and the winding the framebuffer's orientation
/// gives; after a write the conservative back-cull flag follows.
void writeCullAndWinding(GpuContextState& gpu, const DrawFramebufferFacts& fb) {
  const HardwareContext& hw = gpu.hardware;
  // A flipped framebuffer reverses the apparent winding, so the bit is the GL winding when flipped
  // and its opposite when not. Counter-clockwise front faces set it on a window-system framebuffer
  // and clear it on an unflipped one.
  const bool counterClockwise = fb.yFlipped ? hw.counterClockwise != 0 : hw.counterClockwise == 0;
  uint32_t& raster = block(gpu).rasterState[1];
  const uint32_t next = withBit(withField(raster, kCullModeShift, 2, hw.hwCullMode), kFrontWindingBit,
                                counterClockwise);
  if (next == raster)
    return;
  raster = next;
  fixedFunctionDirty(gpu) |= kFixedFunctionDirtyRaster;
  // The workaround test comes first, so the flag is maintained just where it matters. The key is
  // marked only when the flag really changed, not on each winding change.
  if (workaround(gpu, WaBit171_2) && updateConservativeBackCull(gpu))
    pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey;
}

// The byte must belong to the fragment stage key. A change raises the constants' bit along with
// the key's, and the fog hooks depend on that when they switch fog on.
void setFragmentFlag(GpuContextState& gpu, uint8_t& byte, uint32_t shift, uint32_t bits, uint32_t value) {
  const uint8_t next = uint8_t(withField(byte, shift, bits, value));
  if (next == byte)
    return;
  byte = next;
  pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey | kPipelineDirtyFragmentConstants;
}

void setFogConstant(GpuContextState& gpu, uint32_t index, float value) {
  float* constants = gpu.hardware.fixedFunctionConstants;
  // Without a constant buffer there is nothing to keep, and an equal value is dropped so that
  // repeated fog calls cause no new upload.
  if (!constants || !floatsDiffer(constants[index], value))
    return;
  constants[index] = value;
  // While fog is off the value is stored without marking an upload. It is not lost: switching fog
  // on goes through setFragmentFlag, which raises the constants' bit.
  if (gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte] & FragmentKeyFog::Enable)
    pipelineDirty(gpu) |= kPipelineDirtyFragmentConstants;
}

/// Fog derived for the fixed-function fragment program in \p mode.
void deriveFog(GpuContextState& gpu, const BlendRasterGlState& gl, uint8_t mode) {
  uint8_t& fog = gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte];
  setFragmentFlag(gpu, fog, kFogModeShift, 2, kFogModeCode[mode < 3 ? mode : uint8_t(FogLinear)]);
  if (mode == FogLinear) {
    // Splits the linear factor (end - z) * scale into end * scale and scale, leaving one multiply
    // and one subtraction per fragment. For start 10 and end 30 the scale is 0.05 and the
    // constants are 1.5 and 0.05, so z = 20 gives 1.5 - 1.0 = 0.5.
    setFogConstant(gpu, 4, gl.fogEnd * gl.fogScale);
    setFogConstant(gpu, 5, gl.fogScale);
  } else {
    // Dividing by ln 2 changes the base of the exponential: exp(-d * z) equals 2 to the power -(d
    // / ln 2) * z. For the squared mode the divisor sits inside the square, hence the square root
    // of ln 2 in the next constant. Both are set for either mode.
    setFogConstant(gpu, 6, gl.fogDensity / kLn2);
    setFogConstant(gpu, 7, gl.fogDensity / kSqrtLn2);
  }
  setFragmentFlag(gpu, fog, kFogCompanionShift, 2, kFogCompanionDerived);
}

/// The sample count the draw framebuffer renders with.
uint32_t framebufferSampleCount(const BlendRasterGlState& gl, const DrawFramebufferFacts& fb) {
  // Zero tells rederiveSampleCount that there is no count to program, which differs from a real
  // count of 1.
  if (!fb.exists)
    return 0;
  // The first draw buffer with an attachment decides. Depth, then stencil, then the framebuffer's
  // own count are consulted only when no draw buffer within the count has one.
  for (uint32_t i = 0; i < targetCount(gl); ++i)
    if (fb.drawBufferAttachment[i] != -1)
      return fb.colorSamples[i];
  if (fb.hasDepth)
    return fb.depthSamples;
  if (fb.hasStencil)
    return fb.stencilSamples;
  return fb.framebufferSamples;
}

/// Steps 1: the depth enables the framebuffer's depth buffer allows.
void rederiveDepthForFramebuffer(GpuContextState& gpu, const DepthStencilGlState& depth) {
  updateHwDepthWriteEnable(gpu, depth);
  pipelineDirty(gpu) |= kPipelineDirtyDepthBuffers0;
  updateHwStencilEnables(gpu, depth);
}

/// Steps 2 and 3: integer targets never blend, float targets apply no
/// logic op.
void rederiveTargetFormats(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb) {
  uint32_t integerTargets = 0;
  uint32_t floatCleared = 0;
  // Walks all eight entries and not just the active draw buffers. Entries without an attachment
  // keep their bits.
  for (uint32_t i = 0; i < kBlendTargetCount; ++i) {
    uint32_t* words = entry(gpu, i);
    if (fb.drawBufferAttachment[i] == -1)
      continue;
    if ((fb.integerMask >> i) & 1u) {
      words[0] = withBit(words[0], kBlendEnableBit, false);
      integerTargets |= 1u << i;
    }
    if (((fb.floatMask >> i) & 1u) && bitOf(words[1], kLogicOpEnableBit)) {
      words[1] = withBit(words[1], kLogicOpEnableBit, false);
      floatCleared |= 1u << i;
    }
  }
  // Runs after the loop so that the comparison sees finished entries. If entry 0 was altered, its
  // bit in the mask makes the function recheck the other targets; an empty mask changes nothing.
  updateBlendTargetsSameAsFirst(gpu, integerTargets, targetCount(gl));
  if (floatCleared)
    updateBlendTargetsSameAsFirst(gpu, floatCleared, targetCount(gl));
  pipelineDirty(gpu) |= kPipelineDirtyBlend;
}

/// Step 4: the sample count and what follows it.
void rederiveSampleCount(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb) {
  ShadowStateBlock& shadow = block(gpu);
  const uint32_t samples = framebufferSampleCount(gl, fb);
  // A count of zero leaves the multisample image as it was, though drawSampleCount below still
  // becomes 0. For four samples the code is 2, stored in bits 1-3.
  if (samples != 0) {
    uint32_t& word = shadow.multisample[1];
    const uint32_t next = withField(word, kSampleCountShift, 3, sampleCountCode(samples));
    if (next != word) {
      word = next;
      fixedFunctionDirty(gpu) |= kFixedFunctionDirtyMultisample;
    }
  }
  // Must precede updateAdvancedBlendCode, which reads this count to decide the multisample bit.
  // Passing the current code back in refreshes that bit alone.
  shadow.drawSampleCount = samples;
  updateAdvancedBlendCode(gpu, currentAdvancedCode(gpu));
  pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey;
  shadow.drawPathWord = 0;
  pipelineDirty(gpu) |= kPipelineDirtyFragmentSurfaces;
}

/// Step 5: the render-target mask, kept only with several draw buffers.
void rederiveRenderTargetMask(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb) {
  uint8_t mask = 0;
  for (uint32_t i = 0; i < targetCount(gl); ++i)
    if (fb.drawBufferAttachment[i] != -1)
      mask = uint8_t(mask | (1u << i));
  // A single draw buffer is recorded as mask 0 even when it has an attachment. With three draw
  // buffers and attachments on the first and third, the mask is 5.
  if (gl.drawBufferCount <= 1)
    mask = 0;
  uint8_t& stored = gpu.hardware.renderTargetMask;
  if (mask == stored)
    return;
  stored = mask;
  pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey;
  setFragmentKeyImageBits(gpu, FragmentKeyImage::PropagationMask, 0xFF, mask);
}

} // namespace

bool blendStateKillsNoPixels(const HardwareContext& hw) {
  const uint32_t global = hw.shadow->blendState[kBlendStateCommonDword];
  return !bitOf(global, kAlphaToCoverageBit) && !bitOf(global, kAlphaTestBit);
}

void updateAlphaKillFlag(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  // With no fragment program the stored flag is left alone, so it can lag behind the blend image;
  // blendStateKillsNoPixels reads the image itself.
  if (!hw.fragmentProgram)
    return;
  const bool noKill = blendStateKillsNoPixels(hw);
  if (noKill == hw.fragmentNoAlphaKill)
    return;
  hw.fragmentNoAlphaKill = noKill;
  pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey;
  setFragmentKeyImageBits(gpu, FragmentKeyImage::Flags0, FragmentKeyImage::NoAlphaKill,
                          noKill ? FragmentKeyImage::NoAlphaKill : 0);
}

void updateBlendTargetsSameAsFirst(GpuContextState& gpu, uint32_t targetMask, uint32_t drawBufferCount) {
  // Every comparison is made against entry 0, so a change there makes the results of the other
  // targets stale and they are all checked again.
  if (targetMask & 1u)
    targetMask = 0xFF;
  const uint32_t count = drawBufferCount < kBlendTargetCount ? drawBufferCount : kBlendTargetCount;
  const uint32_t* first = entry(gpu, 0);
  // Works on a copy so that the key is marked once, and only if the final mask differs. The loop
  // starts at target 1, so bit 0 is not touched. With a count of 3 and a target mask of 2, just
  // target 1 is compared.
  uint8_t mask = gpu.hardware.blendSameAsFirstMask;
  // Targets past the draw buffers are never rebuilt: their bits stay.
  for (uint32_t i = 1; i < count; ++i) {
    if (!((targetMask >> i) & 1u))
      continue;
    const bool same = actsAsFirst(first, entry(gpu, i));
    mask = same ? uint8_t(mask | (1u << i)) : uint8_t(mask & ~(1u << i));
  }
  if (mask == gpu.hardware.blendSameAsFirstMask)
    return;
  gpu.hardware.blendSameAsFirstMask = mask;
  pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey;
  setFragmentKeyImageBits(gpu, FragmentKeyImage::BlendStateMask, 0xFF, mask);
}

void updateSampleShadingBits(GpuContextState& gpu, bool enable) {
  HardwareContext& hw = gpu.hardware;
  if (enable == hw.fragmentSampleShading)
    return;
  hw.fragmentSampleShading = enable;
  // The pixel-dispatch setup evaluates the pixel-centre barycentrics at the
  // sample under sample shading: it follows the switch.
  pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey | kPipelineDirtyPixelDispatch;
  writeFragmentKeySampleShading(gpu);
}

void writeFragmentKeySampleShading(GpuContextState& gpu) {
  const HardwareContext& hw = gpu.hardware;
  // Both the GL request and the program's capability are needed. Since the result also depends on
  // the bound program's flags, it has to be rewritten when those change, not just when the GL
  // switch does.
  const bool perSample = hw.fragmentSampleShading && (hw.fragmentProgramKeyFlags & FragmentProgramFlag::SampleShading);
  setFragmentKeyImageBits(gpu, FragmentKeyImage::Flags2, FragmentKeyImage::SampleShading,
                          perSample ? FragmentKeyImage::SampleShading : 0);
}

void updateHwBlendState(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb) {
  const bool advanced = gl.advancedBlend && gl.blendEnableMask != 0;
  // Takes the alpha-to-one bit from the blend image, so updateHwAlphaToOne must store the bit
  // before it calls this hook.
  const bool alphaToOne = gl.dualSource && bitOf(common(gpu), kAlphaToOneBit);
  const uint32_t count = targetCount(gl);
  uint32_t marked = 0;
  bool anyBlends = false;
  // Each entry is rebuilt in a register and stored only when it changed.
  uint32_t* const entries = entry(gpu, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = stateIndex(gl, i);
    // An enabled colour logic op takes the place of blending, and an advanced equation is carried
    // by the fragment key instead, so either one turns off the fixed-function enable for the
    // targets.
    const bool enable = ((gl.blendEnableMask >> e) & 1u) && !gl.colorLogicOp && !advanced;
    anyBlends |= enable;
    const uint32_t word = entries[2 * i];
    // A target that stops blending changes in its enable bit alone and keeps its old factors and
    // functions, which is why actsAsFirst ignores those fields for such targets.
    uint32_t next = withBit(word, kBlendEnableBit, enable);
    if (enable)
      next = withBlendFunctions(next, gl, fb, i, alphaToOne);
    if (next != word) {
      entries[2 * i] = next;
      marked |= 1u << i;
    }
  }
  if (marked)
    updateBlendTargetsSameAsFirst(gpu, marked, count);
  // Stays ahead of the early return below because a switch from one advanced equation to another
  // can leave the entries unchanged, with blending off before and after, while the key's code must
  // still follow.
  updateAdvancedBlendCode(gpu, advanced ? advancedCode(gl.targets[0].equationRgb) : 0);
  gpu.hardware.anyTargetBlends = anyBlends;
  if (!marked)
    return;
  pipelineDirty(gpu) |= kPipelineDirtyBlend;
  // Derived from the entries just stored, so it can be skipped when none changed. One target whose
  // alpha factors or function differ from its colour ones sets the bit for the whole blend state.
  const bool independent = !alphaFollowsColor(gpu, count);
  if (independent != bitOf(common(gpu), kIndependentAlphaBit)) {
    common(gpu) = withBit(common(gpu), kIndependentAlphaBit, independent);
    fixedFunctionDirty(gpu) |= kFixedFunctionDirtyPixelBlendRecompute;
  }
}

void updateHwBlendColor(GpuContextState& gpu, const BlendRasterGlState& gl) {
  uint32_t* color = &block(gpu).colorCalc[kColorCalcBlendColor];
  bool changed = false;
  for (uint32_t c = 0; c < 4; ++c) {
    // Compares component by component with the stored bits read as floats, so that setting the
    // same colour again raises no dirty bit.
    if (!floatsDiffer(asFloat(color[c]), gl.blendColor[c]))
      continue;
    color[c] = asBits(gl.blendColor[c]);
    changed = true;
  }
  if (changed)
    pipelineDirty(gpu) |= kPipelineDirtyColorCalc;
}

void updateHwColorMask(GpuContextState& gpu, const BlendRasterGlState& gl) {
  const uint32_t count = targetCount(gl);
  uint32_t marked = 0;
  bool writable = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* mask = gl.targets[stateIndex(gl, i)].colorMask;
    // The mask comes in red, green, blue, alpha order, but the hardware bits run blue, green, red,
    // alpha and mean "disabled". A mask of {1, 1, 1, 0} gives 8, and masking red alone gives 4.
    const uint32_t disables = (mask[2] ? 0 : 1u) | (mask[1] ? 0 : 2u) | (mask[0] ? 0 : 4u) | (mask[3] ? 0 : 8u);
    uint32_t& word = entry(gpu, i)[0];
    word = withField(word, kWriteDisableShift, 4, disables);
    marked |= 1u << i;
    // A single writable channel in one active target is enough. With no draw buffers the result
    // stays false, just as when every channel is masked.
    writable |= disables != 0xF;
  }
  updateBlendTargetsSameAsFirst(gpu, marked, count);
  HardwareContext& hw = gpu.hardware;
  if (writable != bool(hw.anyChannelWritable)) {
    hw.anyChannelWritable = writable;
    pipelineDirty(gpu) |= kPipelineDirtyFragmentConstants | kPipelineDirtyPixelDispatch | kPipelineDirtySampleShading;
  }
  pipelineDirty(gpu) |= kPipelineDirtyBlend;
}

void updateHwColorClamp(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb) {
  uint32_t marked = 0;
  for (uint32_t i = 0; i < kBlendTargetCount; ++i) {
    if (fb.drawBufferAttachment[i] == -1)
      continue;
    // Integer targets are excluded because clamping to the unit range would destroy their values.
    const bool clamp = fb.exists && gl.clampFragmentColor && !((fb.integerMask >> i) & 1u);
    uint32_t& word = entry(gpu, i)[1];
    if (clamp == bitOf(word, kSourceClampBit))
      continue;
    // The range is written together with the clamp bit, so the test above on that bit alone is
    // enough to spot a change.
    word = withField(withBit(word, kSourceClampBit, clamp), kClampRangeShift, 2,
                     clamp ? kClampRangeUnit : kClampRangeFormat);
    block(gpu).blendState[1] = withBit(block(gpu).blendState[1], kClampChangedBit, true);
    marked |= 1u << i;
  }
  updateBlendTargetsSameAsFirst(gpu, marked, targetCount(gl));
}

void updateHwAlphaToCoverage(GpuContextState& gpu, bool enable) {
  uint32_t& global = common(gpu);
  if (enable != bitOf(global, kAlphaToCoverageBit)) {
    global = withBit(global, kAlphaToCoverageBit, enable);
    pipelineDirty(gpu) |= kPipelineDirtyBlend;
  }
  // Must follow the write above, because it derives the kill flag from the bit in the image. It
  // does its own change test, so calling it for an unchanged bit costs nothing but the comparison.
  updateAlphaKillFlag(gpu);
  if (workaround(gpu, WaBit84_0))
    pipelineDirty(gpu) |= kPipelineDirtyBlendDerived;
}

void updateHwAlphaToOne(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb,
                        bool enable) {
  uint32_t& global = common(gpu);
  if (enable == bitOf(global, kAlphaToOneBit))
    return;
  global = withBit(global, kAlphaToOneBit, enable);
  pipelineDirty(gpu) |= kPipelineDirtyBlend;
  // The entries hold factors already simplified for alpha-to-one, so flipping the bit is not
  // enough. The rebuild puts in the constants when it is switched on and restores the
  // second-source factors from the GL state when it is switched off.
  updateHwBlendState(gpu, gl, fb);
}

void updateHwLogicOp(GpuContextState& gpu, const BlendRasterGlState& gl) {
  for (uint32_t i = 0; i < kBlendTargetCount; ++i) {
    uint32_t& word = entry(gpu, i)[1];
    // The mask keeps the index inside the 16-entry table. GL_COPY arrives as index 3 and is stored
    // as 12.
    word = withField(word, kLogicOpShift, 4, kLogicOpCode[gl.logicOp & 15]);
  }
  pipelineDirty(gpu) |= kPipelineDirtyBlend;
}

void updateHwLogicOpEnable(GpuContextState& gpu, bool enable) {
  for (uint32_t i = 0; i < kBlendTargetCount; ++i) {
    uint32_t& word = entry(gpu, i)[1];
    word = withBit(word, kLogicOpEnableBit, enable);
  }
  pipelineDirty(gpu) |= kPipelineDirtyBlend;
}

bool renderTargetNeedsDestination(const GpuContextState& gpu, const PixelFormatBits& format, uint32_t index) {
  const uint32_t* words = &gpu.hardware.shadow->blendState[kBlendEntryFirstDword + 2 * index];
  if (bitOf(words[1], kLogicOpEnableBit) || bitOf(words[0], kBlendEnableBit))
    return true;
  // Three bits wide, so this covers blue, green and red. Alpha sits in the fourth bit and is
  // judged below, because masking it matters only for some formats.
  if (field(words[0], kWriteDisableShift, 3) != 0)
    return true;
  // A channel with zero bits counts as whole. An 8-8-8-8 format with alpha masked therefore
  // returns false, while 10-10-10-2 returns true because 10 and 2 are not multiples of 8.
  const bool wholeBytes =
      format.red % 8 == 0 && format.green % 8 == 0 && format.blue % 8 == 0 && format.alpha % 8 == 0;
  return bitOf(words[0], kWriteDisableShift + 3) && !wholeBytes;
}

void updateHwCullMode(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb,
                      const RasterGlState& raster) {
  // The hardware code is kept in the context as well as in the raster image, so later winding
  // updates can rewrite both fields without the GL state. A face index outside the enum is treated
  // as back.
  gpu.hardware.hwCullMode = gl.cullFaceEnabled ? kCullModeCode[gl.cullFace < 3 ? gl.cullFace : uint8_t(CullBack)]
                                               : kCullModeNone;
  writeCullAndWinding(gpu, fb);
  // Comes after the new mode is stored, because the clamp depends on it.
  if (hasWorkaround(gpu.indirectState.waTable, Workaround::DepthOffsetClampZeroAsMax))
    updateHwPolygonOffsetClampForMode(gpu, raster);
}

void updateHwFrontFace(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb) {
  // Records the GL winding before any flip. writeCullAndWinding applies the framebuffer's
  // orientation each time, so a new framebuffer needs no second look at glFrontFace.
  gpu.hardware.counterClockwise = gl.frontFace == FrontFaceCcw;
  writeCullAndWinding(gpu, fb);
}

// For a change of orientation alone: it reuses the cull mode and winding recorded by the two hooks
// above.
void updateHwFrontWinding(GpuContextState& gpu, const DrawFramebufferFacts& fb) { writeCullAndWinding(gpu, fb); }

// Raises its dirty bits without a change test, so a redundant call still causes the state to be
// emitted again.
void updateHwConservativeRaster(GpuContextState& gpu, bool enable) {
  uint32_t& raster = block(gpu).rasterState[1];
  raster = withBit(raster, kConservativeRasterBit, enable);
  HardwareContext& hw = gpu.hardware;
  hw.fragmentRasterFlags = enable ? uint8_t(hw.fragmentRasterFlags | kConservativeFlag)
                                  : uint8_t(hw.fragmentRasterFlags & ~kConservativeFlag);
  setFragmentKeyImageBits(gpu, FragmentKeyImage::Flags1, FragmentKeyImage::RasterFlags, hw.fragmentRasterFlags);
  fixedFunctionDirty(gpu) |= kFixedFunctionDirtyRaster;
  pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey | kPipelineDirtyFragmentConstants;
  // The result can be ignored here because the fragment key's dirty bit was already raised above.
  // The call must follow the write of the conservative bit, which it reads back.
  if (workaround(gpu, WaBit171_2))
    updateConservativeBackCull(gpu);
}

void updateHwCoarseFragment(GpuContextState&) {}

void updateHwSampleShading(GpuContextState& gpu, const BlendRasterGlState& gl) {
  // Raised even if the switch below does not move: going from a minimum of 0.25 to 0.5 leaves
  // sample shading on, yet the value has changed. A minimum of 0 counts as off.
  pipelineDirty(gpu) |= kPipelineDirtySampleShading;
  updateSampleShadingBits(gpu, gl.sampleShading && gl.minSampleShading > 0.0f);
}

void updateHwRasterizerDiscard(GpuContextState& gpu, const BlendRasterGlState& gl, bool enable) {
  ShadowStateBlock& shadow = block(gpu);
  shadow.streamOutState[1] = withBit(shadow.streamOutState[1], kRenderingDisableBit, enable);
  pipelineDirty(gpu) |= kPipelineDirtyStreamOut;
  gpu.hardware.dirty.streamOutDirty |= kStreamOutDirtyStreamOutState;
  const SettingsValues& s = settings();
  // The clip mode reads the GL state and not the enable argument, so gl must already hold the new
  // discard value. The settings are or-ed in, so ending discard does not end the rejection while
  // one of them is set.
  const bool rejectAll = gl.rasterizerDiscard || s.OGL_nullRaster || s.OGL_cullCLnoVS || s.OGL_cullAtCL;
  shadow.clipState[2] = withField(shadow.clipState[2], kClipModeShift, 3, rejectAll ? kClipModeRejectAll : 0);
  pipelineDirty(gpu) |= kPipelineDirtyClip;
}

void updateFogColorConstants(GpuContextState& gpu, const BlendRasterGlState& gl) {
  float* constants = gpu.hardware.fixedFunctionConstants;
  if (!constants)
    return;
  for (uint32_t c = 0; c < 4; ++c)
    constants[c] = gl.fogColor[c];
  // With fog off the colour is stored without an upload; the constants' bit is raised when fog is
  // next switched on.
  if (gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte] & FragmentKeyFog::Enable)
    pipelineDirty(gpu) |= kPipelineDirtyFragmentConstants;
}

void updateFogState(GpuContextState& gpu, const BlendRasterGlState& gl) {
  bool fog = false;
  if (gl.glslFragmentProgram) {
    fog = false;
  } else if (gl.arbFragmentProgram) {
    // An ARB program decides for itself: without its fog option fog stays off, even if
    // glEnable(GL_FOG) is in force. Fixed-function fog is looked at only when neither kind of
    // program is present.
    if (gl.arbFogOption) {
      deriveFog(gpu, gl, gl.arbFogMode);
      fog = true;
    }
  } else if (gl.fogEnabled) {
    deriveFog(gpu, gl, gl.fogMode);
    fog = true;
  }
  // Runs last, so that when fog comes on, the bits it raises cover the mode and constants written
  // just before.
  setFragmentFlag(gpu, gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1, fog);
}

void updatePixelDrawFogState(GpuContextState& gpu, uint32_t mode, float density, float end, float scale) {
  constexpr uint64_t kFogDirty = kPipelineDirtyFragmentProgramKey | kPipelineDirtyFragmentConstants;
  HardwareContext& hw = gpu.hardware;
  uint8_t& fog = hw.stageKeys.fragment[FragmentKeyFog::FieldsByte];
  float* constants = hw.fixedFunctionConstants;
  // This test also guards the table lookup below, which has just three entries.
  if (mode <= FogExp2) {
    const uint8_t next = uint8_t(withField(fog, kFogModeShift, 2, kFogModeCode[mode]));
    if (next != fog) {
      fog = next;
      pipelineDirty(gpu) |= kFogDirty;
    }
    if (constants && mode == FogLinear) {
      constants[4] = end * scale;
      constants[5] = scale;
    } else if (constants) {
      constants[6] = density / kLn2;
      constants[7] = density / kSqrtLn2;
    }
    // The constants above are written without a comparison, so an upload is requested whenever fog
    // is already on, even for equal values.
    if (hw.stageKeys.fragment[FragmentKeyFog::FlagsByte] & FragmentKeyFog::Enable)
      pipelineDirty(gpu) |= kPipelineDirtyFragmentConstants;
  }
  setFragmentFlag(gpu, fog, kFogCompanionShift, 2, kFogCompanionDerived);
}

void setPixelDrawFog(GpuContextState& gpu, const PixelDrawFogSettings* fog) {
  if (fog) {
    updatePixelDrawFogState(gpu, fog->mode, fog->density, fog->end, fog->scale);
    // The copy raises no dirty bit of its own. With fog already on, the call above has requested
    // the upload for a valid mode; with fog off, the flag change below does so.
    if (float* constants = gpu.hardware.fixedFunctionConstants)
      std::memcpy(constants, fog->colour, sizeof fog->colour);
  }
  setFragmentFlag(gpu, gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1, fog != nullptr);
}

int32_t fragmentFogInputEntry(const GpuContextState& gpu) {
  // Byte 11 bits 0-4 of the key.
  constexpr uint32_t kFogInputByte = 11;
  constexpr uint8_t kFogInputSlotMask = 0x1F;
  const uint8_t* key = gpu.hardware.stageKeys.fragment;
  // Entry 0 is a possible result, so callers must test for -1 and not for zero.
  if (!(key[FragmentKeyFog::FlagsByte] & FragmentKeyFog::Enable))
    return -1;
  return int32_t(key[kFogInputByte] & kFogInputSlotMask);
}

ViewportFollowUp updateHwForDrawFramebuffer(GpuContextState& gpu, const DepthStencilGlState& depth,
                                            const BlendRasterGlState& gl, const DrawFramebufferFacts& fb,
                                            const ViewportGlState& viewports) {
  rederiveDepthForFramebuffer(gpu, depth);
  rederiveTargetFormats(gpu, gl, fb);
  rederiveSampleCount(gpu, gl, fb);
  rederiveRenderTargetMask(gpu, gl, fb);
  // Returns before updateHwViewport because the caller is about to set the viewport and scissor to
  // the framebuffer's size, which would replace whatever was computed here.
  if (fb.drawableResetsViewport)
    return ViewportFollowUp::ResetToFramebufferSize;
  updateHwViewport(gpu, viewports);
  return ViewportFollowUp::ViewportsRecomputed;
}

} // namespace qa
