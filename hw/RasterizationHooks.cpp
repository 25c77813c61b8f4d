//===- hw/RasterizationHooks.cpp - Point, line, polygon and sample hooks --===//
#include "hw/RasterizationHooks.h"

#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"
#include "hw/detail/ShadowFields.h"

#include <algorithm>
#include <cfloat>

namespace qa {
namespace {

using shadow::asBits;
using shadow::asFloat;
using shadow::floatsDiffer;
using shadow::withBit;
using shadow::withField;

// Point widths are unsigned 8.3, line widths unsigned 11.7.
constexpr float kPointWidthScale = 8.0f;
constexpr float kLineWidthScale = 128.0f;
constexpr float kAliasedPointLimit = 255.0f;
constexpr float kSmoothPointLimit = 20.0f;
/// The widest line the 18-bit field holds.
constexpr float kLineWidthFieldLimit = float((1u << 18) - 1) / kLineWidthScale;
constexpr float kSmoothPointWidening = 0.75f;

// The clip command: dword 2 provoking vertices, dword 3 point widths.
constexpr uint32_t kClipProvokingDword = 2;
constexpr uint32_t kClipPointDword = 3;
constexpr uint32_t kClipMinPointShift = 17;
constexpr uint32_t kClipMaxPointShift = 6;
constexpr uint32_t kPointWidthBits = 11;

// The set-up command: dword 1 line width, dword 3 points and provoking
// vertices.
constexpr uint32_t kSetupLineDword = 1;
constexpr uint32_t kSetupLineShift = 12;
constexpr uint32_t kSetupLineBits = 18;
constexpr uint32_t kSetupPointDword = 3;
constexpr uint32_t kSetupSmoothPointBit = 13;
constexpr uint32_t kSetupWidthSourceBit = 11;
constexpr uint32_t kSetupPointWidthShift = 0;

// Provoking-vertex fields: triangle strip/list, line strip/list, fan.
struct ProvokingFields {
  uint32_t triangle, line, fan;
};
constexpr ProvokingFields kClipProvokingShifts = {4, 2, 0};
constexpr ProvokingFields kSetupProvokingShifts = {29, 27, 25};
// Indexed by the convention argument, which must therefore be below 2; each row follows the order
// triangle, line, fan of ProvokingFields.
constexpr ProvokingFields kProvokingSelects[2] = {{0, 0, 1}, {2, 1, 2}};

// The pixel-dispatch command's dword 1.
constexpr uint32_t kPolygonStippleEnableBit = 4;
constexpr uint32_t kLineStippleEnableBit = 3;

// The raster command: dword 1 enables and modes, dwords 2-4 the depth
// offset.
constexpr uint32_t kRasterSmoothPointBit = 13;
constexpr uint32_t kRasterMultisampleBit = 12;
constexpr uint32_t kRasterOffsetEnableShift = 7;
constexpr uint32_t kRasterFrontFillShift = 5;
constexpr uint32_t kRasterBackFillShift = 3;
constexpr uint32_t kRasterLineAntialiasBit = 2;
constexpr uint32_t kRasterOffsetConstant = 2;
constexpr uint32_t kRasterOffsetScale = 3;
constexpr uint32_t kRasterOffsetClamp = 4;
/// GL polygon-mode index → hardware fill mode (0 solid, 1 wireframe, 2
/// point).
constexpr uint32_t kFillModeCode[3] = {2, 1, 0};
constexpr uint32_t kCullModeBack = 3;
constexpr float kDepthOffsetConstantScale = 1.5f;

// The line stipple and its restarting copy.
constexpr uint32_t kStippleRepeatBits = 9;
constexpr uint32_t kStippleInverseShift = 15;
constexpr uint32_t kStippleInverseBits = 17;
constexpr uint32_t kStippleModifyEnable = 1u << 31;
constexpr uint32_t kStippleCurrentRepeatShift = 21;
constexpr uint32_t kStippleCurrentIndexShift = 16;

// The polygon stipple.
constexpr uint32_t kStippleRows = 32;
constexpr uint32_t kStippleYOffsetBits = 5;

/// Sample masks of the coverage values 0, 0.05 … 0.9 (index = value x 20).
constexpr uint16_t kSampleCoverageMasks[19] = {0,    256,  272,  784,  788,   1812,  1842,  1842,  1846, 3894,
                                               3893, 7989, 7997, 7997, 8055, 16247, 16255, 32639, 32767};
constexpr uint32_t kAllSamples = 0xFFFF;

// The shade model's fragment-key values and interpolation tables.
constexpr uint8_t kShadeModelSmooth = 3;
constexpr uint8_t kShadeModelFlat = 2;
/// The fragment key's interpolation mode: the low nibble of its first byte.
constexpr uint8_t kFragmentKeyInterpolationMask = 0x0F;
constexpr uint32_t kSmoothInterpolationOffset = 8;
constexpr uint32_t kFlatInterpolationOffset = 16;

ShadowStateBlock& block(GpuContextState& gpu) { return *gpu.hardware.shadow; }
uint64_t& pipelineDirty(GpuContextState& gpu) { return gpu.hardware.dirty.pipelineDirty; }
uint64_t& fixedFunctionDirty(GpuContextState& gpu) { return gpu.hardware.dirty.fixedFunctionDirty; }

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

/// Writes \p value into \p word's field; true when it changed.
bool storeField(uint32_t& word, uint32_t shift, uint32_t bits, uint32_t value) {
  const uint32_t next = withField(word, shift, bits, value);
  if (next == word)
    return false;
  word = next;
  return true;
}

bool storeBit(uint32_t& word, uint32_t bit, bool on) {
  const uint32_t next = withBit(word, bit, on);
  if (next == word)
    return false;
  word = next;
  return true;
}

/// A width in a fixed-point field: limited to [0, limit] first, so that a
/// large width never spills into the neighbouring fields.
uint32_t fixedWidth(float width, float limit, float scale) {
  // The conversion truncates: a point width of 1.3 gives 10.4 and is stored as 10, which is 1.25.
  // The limit must itself fit the field once scaled, since nothing masks the result here.
  return uint32_t(std::clamp(width, 0.0f, limit) * scale);
}

/// The clamp the depth offset programs: a zero clamp reads as none where
/// the platform needs that, unless back faces are points or culled.
float effectiveOffsetClamp(const GpuContextState& gpu, const RasterGlState& gl) {
  // The result depends on the cull mode, the back polygon mode and the fill-offset enable as well
  // as on the clamp, so a change of one of these can change the value to program. When the
  // condition holds, 0 becomes FLT_MAX; a clamp of 0.5 passes through.
  if (has(gpu, Workaround::DepthOffsetClampZeroAsMax) && gl.backPolygonMode != PolygonModePoint &&
      gpu.hardware.hwCullMode != kCullModeBack && gl.polygonOffsetFill && gl.offsetClamp == 0.0f)
    return FLT_MAX;
  return gl.offsetClamp;
}

/// The pixel-scoreboard and command-streamer stall before a depth-offset
/// change, with the room the batch keeps for it.
void stallBeforeDepthOffset(GpuContextState& gpu) {
  // The room check has to come before the stall is emitted: a batch with less than
  // kBatchFlushHeadroom left is flushed first, so the stall is not added to a nearly full one.
  if (gpu.indirectState.batchRoom() < kBatchFlushHeadroom)
    flushBatch(gpu);
  emitPipeControl(gpu, kPipeControlStall);
}

void writeProvoking(uint32_t& word, const ProvokingFields& shifts, const ProvokingFields& selects) {
  word = withField(word, shifts.triangle, 2, selects.triangle);
  word = withField(word, shifts.line, 2, selects.line);
  word = withField(word, shifts.fan, 2, selects.fan);
}

uint32_t stippleRow(const uint8_t* row) {
  // The bytes are joined by hand with the first one on top, so the result does not depend on the
  // CPU's byte order: the bytes 80 00 00 01 in hex give 0x80000001.
  return uint32_t(row[0]) << 24 | uint32_t(row[1]) << 16 | uint32_t(row[2]) << 8 | row[3];
}

} // namespace

void updateHwPointSize(GpuContextState& gpu, const RasterGlState& gl) {
  float width;
  float limit;
  bool smooth;
  switch (gl.pointRasterMode) {
  case 0:
    width = gl.integerPointSize;
    limit = kAliasedPointLimit;
    smooth = false;
    break;
  case 1:
    width = gl.pointSize;
    limit = kSmoothPointLimit;
    smooth = true;
    break;
  case 2:
    // A size of 3 becomes 3.75 and is stored as 3.75 x 8 = 30.
    width = gl.pointSize + kSmoothPointWidening;
    limit = kSmoothPointLimit;
    smooth = true;
    break;
  default:
    return;
  }
  // This writes the same set-up dword as the code below but marks its change itself, so
  // setupChanged need not account for it.
  updatePointWidthSource(gpu, gl);
  ShadowStateBlock& shadow = block(gpu);
  const float minimum = std::max(gl.pointSizeMin, 1.0f);
  // The range is cut to the mode's limit as well as the width: in mode 1 with a size of 30 and a
  // maximum of 64, both the clip maximum and the set-up width become 20, stored as 160.
  const float maximum = std::min(gl.pointSizeMax, limit);
  uint32_t& clip = shadow.clipState[kClipPointDword];
  bool clipChanged = storeField(clip, kClipMinPointShift, kPointWidthBits, fixedWidth(minimum, limit, kPointWidthScale));
  clipChanged |= storeField(clip, kClipMaxPointShift, kPointWidthBits, fixedWidth(maximum, limit, kPointWidthScale));
  if (clipChanged)
    pipelineDirty(gpu) |= kPipelineDirtyClip;
  uint32_t& setup = shadow.setupState[kSetupPointDword];
  bool setupChanged =
      storeField(setup, kSetupPointWidthShift, kPointWidthBits, fixedWidth(width, limit, kPointWidthScale));
  setupChanged |= storeBit(setup, kSetupSmoothPointBit, smooth);
  if (setupChanged)
    pipelineDirty(gpu) |= kPipelineDirtySetup;
  if (storeBit(shadow.rasterState[1], kRasterSmoothPointBit, smooth))
    fixedFunctionDirty(gpu) |= kFixedFunctionDirtyRaster;
}

void updatePointWidthSource(GpuContextState& gpu, const RasterGlState& gl) {
  // The width comes from the state unless the last stage writes a point size; on GLES, or without
  // a GLSL program, that write alone decides.
  bool fromState = !gl.lastStageBound || !gl.lastStageWritesPointSize;
  // A desktop GLSL program sets the point size only with
  // GL_PROGRAM_POINT_SIZE.
  if (!gl.gles && gl.glslProgram && !gl.programPointSize)
    fromState = true;
  if (storeBit(block(gpu).setupState[kSetupPointDword], kSetupWidthSourceBit, fromState))
    pipelineDirty(gpu) |= kPipelineDirtySetup;
}

void updateHwLineWidth(GpuContextState& gpu, const RasterGlState& gl) {
  float width;
  bool antialias;
  switch (gl.lineRasterMode) {
  case 0:
    // A one-pixel line is the hardware's thinnest line, width 0.
    width = gl.integerLineWidth == 1.0f ? 0.0f : gl.integerLineWidth;
    antialias = false;
    break;
  case 1:
    width = std::min(gl.lineWidth, gl.maxSmoothLineWidth);
    antialias = false;
    break;
  case 2:
    // The limit applies before the extra pixel is added, so the result can pass it by one. A width
    // of 2 within the limit becomes 3, stored as 3 x 128 = 384.
    width = std::min(gl.lineWidth, gl.maxSmoothLineWidth) + 1.0f;
    antialias = !gl.lineAntialiasingOff;
    break;
  default:
    return;
  }
  ShadowStateBlock& shadow = block(gpu);
  uint32_t& setup = shadow.setupState[kSetupLineDword];
  setup = withField(setup, kSetupLineShift, kSetupLineBits, fixedWidth(width, kLineWidthFieldLimit, kLineWidthScale));
  shadow.rasterState[1] = withBit(shadow.rasterState[1], kRasterLineAntialiasBit, antialias);
  pipelineDirty(gpu) |= kPipelineDirtySetup;
  fixedFunctionDirty(gpu) |= kFixedFunctionDirtyRaster;
}

void updateHwLineStipple(GpuContextState& gpu, const RasterGlState& gl) {
  ShadowStateBlock& shadow = block(gpu);
  // The lower bound keeps the division below away from zero, and the upper bound of 256 fits the
  // 9-bit repeat field.
  const uint32_t factor = std::clamp<uint32_t>(gl.lineStippleFactor, 1, 256);
  uint32_t* stipple = shadow.lineStipple;
  stipple[1] = withField(stipple[1], 0, 16, gl.lineStipplePattern);
  // This is one over the factor with 16 fractional bits, truncated: a factor of 3 gives 21845, and
  // a factor of 1 gives 65536, which is why the field needs 17 bits.
  const uint32_t inverse = uint32_t(1.0 / double(factor) * 65536.0);
  stipple[2] = withField(withField(stipple[2], 0, kStippleRepeatBits, factor), kStippleInverseShift,
                         kStippleInverseBits, inverse);
  uint32_t* reset = shadow.lineStippleReset;
  // The copy is made after the stipple dwords are final, so both commands carry the same pattern
  // and factor; only dword 1 differs, by the modify bit and the starting counters.
  reset[0] = stipple[0];
  reset[1] = stipple[1] | kStippleModifyEnable;
  reset[1] = withField(reset[1], kStippleCurrentRepeatShift, 9, 1);
  reset[1] = withField(reset[1], kStippleCurrentIndexShift, 4, 0);
  reset[2] = stipple[2];
  fixedFunctionDirty(gpu) |= kFixedFunctionDirtyLineStipple;
}

void updateHwLineStippleEnable(GpuContextState& gpu, bool on) {
  if (storeBit(block(gpu).pixelDispatch[1], kLineStippleEnableBit, on))
    pipelineDirty(gpu) |= kPipelineDirtyPixelDispatch;
}

void updateHwPolygonStipple(GpuContextState& gpu, const RasterGlState& gl) {
  ShadowStateBlock& shadow = block(gpu);
  // The window system's rows run bottom up: the pattern is flipped and
  // aligned to the framebuffer's top.
  const uint32_t yOffset = gl.windowSystemFramebuffer ? (0u - gl.framebufferHeight) & 31u : 0;
  // For a window-system framebuffer of height 1080 the offset is -1080 modulo 32 = 8; a height
  // that is a multiple of 32 gives 0, and other framebuffers use 0. The 5-bit field at bit 8 is
  // cleared.
  uint32_t& offset = shadow.polygonStippleOffset[1];
  offset = withField(withField(offset, 8, 5, 0), 0, kStippleYOffsetBits, yOffset);
  for (uint32_t row = 0; row < kStippleRows; ++row) {
    // Dword 0 is left alone and the rows fill dwords 1 to 32. Flipped, row 0 goes to dword 32 and
    // row 31 to dword 1; otherwise row 0 goes to dword 1.
    const uint32_t dword = gl.windowSystemFramebuffer ? kStippleRows - row : row + 1;
    shadow.polygonStipplePattern[dword] = stippleRow(gl.polygonStipple + 4 * row);
  }
  fixedFunctionDirty(gpu) |= kFixedFunctionDirtyPolygonStippleOffset | kFixedFunctionDirtyPolygonStipplePattern;
}

void updateHwPolygonStippleEnable(GpuContextState& gpu, bool on) {
  if (storeBit(block(gpu).pixelDispatch[1], kPolygonStippleEnableBit, on))
    pipelineDirty(gpu) |= kPipelineDirtyPixelDispatch;
}

void updateHwPolygonFillModes(GpuContextState& gpu, const RasterGlState& gl) {
  uint32_t& raster = block(gpu).rasterState[1];
  // The clamp to 2 keeps the index inside kFillModeCode, and larger values are treated as solid.
  // Front mode 1 gives code 1, front mode 2 gives code 0.
  raster = withField(raster, kRasterFrontFillShift, 2, kFillModeCode[std::min<uint8_t>(gl.frontPolygonMode, 2)]);
  raster = withField(raster, kRasterBackFillShift, 2, kFillModeCode[std::min<uint8_t>(gl.backPolygonMode, 2)]);
  fixedFunctionDirty(gpu) |= kFixedFunctionDirtyRaster;
}

void updateHwPolygonOffset(GpuContextState& gpu, const RasterGlState& gl) {
  const float clamp = effectiveOffsetClamp(gpu, gl);
  const float constant =
      has(gpu, Workaround::ScaleDepthOffsetConstant) ? gl.offsetUnits * kDepthOffsetConstantScale : gl.offsetUnits;
  // The constant compared is the scaled one, since that is what the shadow holds: with the
  // workaround, 2 units are stored as 3.0. Equal values return before the stall, so a redundant
  // call costs no pipe control and no flush.
  uint32_t* raster = block(gpu).rasterState;
  if (!floatsDiffer(asFloat(raster[kRasterOffsetConstant]), constant) &&
      !floatsDiffer(asFloat(raster[kRasterOffsetScale]), gl.offsetFactor) &&
      !floatsDiffer(asFloat(raster[kRasterOffsetClamp]), clamp))
    return;
  if (has(gpu, Workaround::StallBeforeDepthOffset))
    stallBeforeDepthOffset(gpu);
  raster[kRasterOffsetConstant] = asBits(constant);
  raster[kRasterOffsetScale] = asBits(gl.offsetFactor);
  raster[kRasterOffsetClamp] = asBits(clamp);
  fixedFunctionDirty(gpu) |= kFixedFunctionDirtyRaster;
}

void updateHwPolygonOffsetEnables(GpuContextState& gpu, const RasterGlState& gl) {
  // An assembly fragment program that offsets depth itself keeps the
  // hardware's offset off.
  const bool programOffsets =
      !gl.glslFragmentProgram && gl.arbFragmentProgram && gl.arbProgramExcludesDepthOffset && gl.polygonOffsetFill;
  const bool enable = gl.polygonOffsetFill && !programOffsets;
  // The three enables switch as a group: 7 sets bits 7 to 9 and 0 clears them.
  if (storeField(block(gpu).rasterState[1], kRasterOffsetEnableShift, 3, enable ? 7u : 0u))
    fixedFunctionDirty(gpu) |= kFixedFunctionDirtyRaster;
}

void updateHwPolygonOffsetClampForMode(GpuContextState& gpu, const RasterGlState& gl) {
  // Refreshes only the clamp, for a change of the modes it depends on, and sets no dirty bit, so a
  // caller that needs the value sent must mark the raster command itself.
  uint32_t& clamp = block(gpu).rasterState[kRasterOffsetClamp];
  const float wanted = effectiveOffsetClamp(gpu, gl);
  if (floatsDiffer(asFloat(clamp), wanted))
    clamp = asBits(wanted);
}

void updateHwMultisampleRaster(GpuContextState& gpu, const RasterGlState& gl) {
  if (storeBit(block(gpu).rasterState[1], kRasterMultisampleBit, gl.multisample && gl.multisampledFramebuffer))
    fixedFunctionDirty(gpu) |= kFixedFunctionDirtyRaster;
}

uint32_t updateHwSampleCoverage(GpuContextState& gpu, const RasterGlState& gl) {
  const double scaled = double(gl.sampleCoverageValue) * 20.0;
  uint32_t coverage = kAllSamples;
  // The index is the value times 20, truncated: 0.5 gives 10 and the mask 3893, which has 8 of its
  // 16 bits set. A value of 1.0 gives 20, past the table, and keeps the full mask, as does a
  // negative value.
  if (scaled >= 0.0 && scaled < 19.0)
    coverage = kSampleCoverageMasks[uint32_t(scaled)];
  if (gl.sampleCoverageInvert)
    coverage = ~coverage & kAllSamples;
  uint32_t mask = kAllSamples;
  // Without multisampling the programmed mask stays full, whatever the coverage and sample-mask
  // settings say; otherwise the enabled ones are combined by AND.
  if (gl.multisample && gl.multisampledFramebuffer) {
    mask = gl.sampleCoverage ? coverage : kAllSamples;
    if (gl.sampleMask)
      mask &= gl.sampleMaskValue;
  }
  if (storeField(block(gpu).sampleMask[1], 0, 16, mask))
    fixedFunctionDirty(gpu) |= kFixedFunctionDirtySampleMask;
  // The caller gets the coverage mask after inversion, even when coverage is disabled and the
  // programmed mask ignores it.
  return coverage;
}

uint32_t updateHwShadeModel(GpuContextState& gpu, bool smooth) {
  const uint8_t value = smooth ? kShadeModelSmooth : kShadeModelFlat;
  HardwareContext& hw = gpu.hardware;
  uint8_t& keyByte = hw.stageKeys.fragment[0];
  // The key's mode nibble is also written by the context's creation and
  // reset, so the key, not the last value, decides whether to write.
  if (value != hw.fragmentShadeModel || (keyByte & kFragmentKeyInterpolationMask) != value) {
    hw.fragmentShadeModel = value;
    // The high nibble lies outside the mode field and is kept: 0x52 with smooth shading becomes
    // 0x53.
    keyByte = uint8_t((keyByte & ~kFragmentKeyInterpolationMask) | value);
    pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey | kPipelineDirtyFragmentConstants;
  }
  return smooth ? kSmoothInterpolationOffset : kFlatInterpolationOffset;
}

bool updateHwProvokingVertex(GpuContextState& gpu, uint32_t convention) {
  // The check comes before the table lookup, so an unknown convention cannot index past
  // kProvokingSelects and leaves both commands unchanged.
  if (convention > LastVertexConvention)
    return false;
  ShadowStateBlock& shadow = block(gpu);
  // The same selects go to both commands at different shifts, so clipping and set-up agree on the
  // vertex: row 1 gives 0x26 in the clip dword's fields and 0x4C000000 in the set-up dword's.
  writeProvoking(shadow.clipState[kClipProvokingDword], kClipProvokingShifts, kProvokingSelects[convention]);
  writeProvoking(shadow.setupState[kSetupPointDword], kSetupProvokingShifts, kProvokingSelects[convention]);
  pipelineDirty(gpu) |= kPipelineDirtyClip | kPipelineDirtySetup;
  return true;
}

} // namespace qa
