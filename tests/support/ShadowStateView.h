// A read-only field view of the shadow-block images the GL-state hooks
// edit, and of the hardware context's three dirty words, for tests that
// check what a hook or a context's creation left there. Field positions
// are those of the command formats; the view decodes, it never writes.
#pragma once

#include "hw/GpuContextState.h"

#include <cstdint>
#include <cstring>

namespace qa::test {

class ShadowStateView {
public:
  explicit ShadowStateView(const GpuContextState& gpu) : hw(gpu.hardware), block(*gpu.hardware.shadow) {}

  // The depth-stencil command.
  uint32_t depthWrite() const { return bits(block.depthStencil[1], 0, 1); }
  uint32_t depthTest() const { return bits(block.depthStencil[1], 1, 1); }
  uint32_t stencilWrite() const { return bits(block.depthStencil[1], 2, 1); }
  uint32_t stencilTest() const { return bits(block.depthStencil[1], 3, 1); }
  uint32_t doubleSidedStencil() const { return bits(block.depthStencil[1], 4, 1); }
  uint32_t depthFunction() const { return bits(block.depthStencil[1], 5, 3); }
  uint32_t frontStencilFunction() const { return bits(block.depthStencil[1], 8, 3); }
  uint32_t backStencilFunction() const { return bits(block.depthStencil[1], 20, 3); }
  /// Fail, depth-fail and depth-pass operations of a face (0 front, 1 back).
  uint32_t stencilFail(unsigned face) const { return bits(block.depthStencil[1], face ? 17 : 29, 3); }
  uint32_t stencilDepthFail(unsigned face) const { return bits(block.depthStencil[1], face ? 14 : 26, 3); }
  uint32_t stencilDepthPass(unsigned face) const { return bits(block.depthStencil[1], face ? 11 : 23, 3); }
  uint32_t stencilWriteMask(unsigned face) const { return bits(block.depthStencil[2], face ? 0 : 16, 8); }
  uint32_t stencilValueMask(unsigned face) const { return bits(block.depthStencil[2], face ? 8 : 24, 8); }
  uint32_t stencilReference(unsigned face) const { return bits(block.depthStencil[3], face ? 0 : 8, 8); }

  // The blend state's common dword.
  uint32_t dither() const { return bits(common(), 23, 1); }
  uint32_t alphaTestFunction() const { return bits(common(), 24, 3); }
  uint32_t alphaTest() const { return bits(common(), 27, 1); }
  uint32_t alphaToOne() const { return bits(common(), 29, 1); }
  uint32_t independentAlphaBlend() const { return bits(common(), 30, 1); }
  uint32_t alphaToCoverage() const { return bits(common(), 31, 1); }

  // A render target's blend entry.
  /// Bit 0 blue, 1 green, 2 red, 3 alpha.
  uint32_t writeDisables(unsigned target) const { return bits(entry(target, 0), 0, 4); }
  uint32_t alphaBlendFunction(unsigned target) const { return bits(entry(target, 0), 5, 3); }
  uint32_t dstAlphaFactor(unsigned target) const { return bits(entry(target, 0), 8, 5); }
  uint32_t srcAlphaFactor(unsigned target) const { return bits(entry(target, 0), 13, 5); }
  uint32_t colorBlendFunction(unsigned target) const { return bits(entry(target, 0), 18, 3); }
  uint32_t dstColorFactor(unsigned target) const { return bits(entry(target, 0), 21, 5); }
  uint32_t srcColorFactor(unsigned target) const { return bits(entry(target, 0), 26, 5); }
  uint32_t blendEnable(unsigned target) const { return bits(entry(target, 0), 31, 1); }
  uint32_t clampRange(unsigned target) const { return bits(entry(target, 1), 2, 2); }
  uint32_t sourceClamp(unsigned target) const { return bits(entry(target, 1), 4, 1); }
  uint32_t logicOpFunction(unsigned target) const { return bits(entry(target, 1), 27, 4); }
  uint32_t logicOpEnable(unsigned target) const { return bits(entry(target, 1), 31, 1); }
  uint32_t clampChanged() const { return bits(block.blendState[1], 0, 1); }

  // The colour-calculator state.
  float alphaReference() const { return asFloat(block.colorCalc[2 + 1]); }
  float blendColor(unsigned channel) const { return asFloat(block.colorCalc[2 + 2 + channel]); }

  // The raster, stream-output, clip and multisample commands.
  uint32_t nearClipTest() const { return bits(block.rasterState[1], 0, 1); }
  uint32_t cullMode() const { return bits(block.rasterState[1], 16, 2); }
  uint32_t frontWinding() const { return bits(block.rasterState[1], 21, 1); }
  uint32_t conservativeRaster() const { return bits(block.rasterState[1], 24, 1); }
  uint32_t farClipTest() const { return bits(block.rasterState[1], 26, 1); }
  uint32_t renderingDisable() const { return bits(block.streamOutState[1], 30, 1); }
  uint32_t clipMode() const { return bits(block.clipState[2], 13, 3); }
  uint32_t zeroToOneDepth() const { return bits(block.clipState[2], 30, 1); }
  uint32_t sampleCountCode() const { return bits(block.multisample[1], 1, 3); }

  // The per-viewport records.
  float zScale(unsigned viewport) const { return asFloat(block.clipViewport[2 + 16 * viewport + 2]); }
  float zOffset(unsigned viewport) const { return asFloat(block.clipViewport[2 + 16 * viewport + 5]); }
  float minimumDepth(unsigned viewport) const { return asFloat(block.depthRangeViewport[2 + 2 * viewport]); }
  float maximumDepth(unsigned viewport) const { return asFloat(block.depthRangeViewport[2 + 2 * viewport + 1]); }

  /// Dword k of viewport v's clip-viewport entry: 0 m00, 1 m11, 3 m30,
  /// 4 m31, 8-11 the guard band, 12-15 the extents.
  float clipViewport(unsigned viewport, unsigned k) const { return asFloat(block.clipViewport[2 + 16 * viewport + k]); }
  /// x min, y min, x max, y max of a scissor rectangle.
  uint32_t scissorXMin(unsigned viewport) const { return bits(block.scissor[2 + 2 * viewport], 0, 16); }
  uint32_t scissorYMin(unsigned viewport) const { return bits(block.scissor[2 + 2 * viewport], 16, 16); }
  uint32_t scissorXMax(unsigned viewport) const { return bits(block.scissor[3 + 2 * viewport], 0, 16); }
  uint32_t scissorYMax(unsigned viewport) const { return bits(block.scissor[3 + 2 * viewport], 16, 16); }

  // Points, lines and provoking vertices in the clip and set-up commands.
  uint32_t minPointWidth() const { return bits(block.clipState[3], 17, 11); }
  uint32_t maxPointWidth() const { return bits(block.clipState[3], 6, 11); }
  uint32_t lineWidth() const { return bits(block.setupState[1], 12, 18); }
  uint32_t setupSmoothPoint() const { return bits(block.setupState[3], 13, 1); }
  uint32_t pointWidthSource() const { return bits(block.setupState[3], 11, 1); }
  uint32_t pointWidth() const { return bits(block.setupState[3], 0, 11); }
  /// Triangle strip/list, line strip/list and fan selects (0, 1, 2).
  uint32_t clipProvoking(unsigned which) const { return bits(block.clipState[2], 4 - 2 * which, 2); }
  uint32_t setupProvoking(unsigned which) const { return bits(block.setupState[3], 29 - 2 * which, 2); }
  uint32_t polygonStippleEnable() const { return bits(block.pixelDispatch[1], 4, 1); }
  uint32_t lineStippleEnable() const { return bits(block.pixelDispatch[1], 3, 1); }

  // The raster command's enables, modes and depth offset.
  uint32_t rasterSmoothPoint() const { return bits(block.rasterState[1], 13, 1); }
  uint32_t multisampleRaster() const { return bits(block.rasterState[1], 12, 1); }
  /// Solid, wireframe and point enables, bits 2, 1, 0.
  uint32_t depthOffsetEnables() const { return bits(block.rasterState[1], 7, 3); }
  uint32_t frontFillMode() const { return bits(block.rasterState[1], 5, 2); }
  uint32_t backFillMode() const { return bits(block.rasterState[1], 3, 2); }
  uint32_t lineAntialias() const { return bits(block.rasterState[1], 2, 1); }
  float depthOffsetConstant() const { return asFloat(block.rasterState[2]); }
  float depthOffsetScale() const { return asFloat(block.rasterState[3]); }
  float depthOffsetClamp() const { return asFloat(block.rasterState[4]); }

  // Stipples and the sample mask.
  uint32_t lineStipplePattern() const { return bits(block.lineStipple[1], 0, 16); }
  uint32_t lineStippleInverseRepeat() const { return bits(block.lineStipple[2], 15, 17); }
  uint32_t lineStippleRepeat() const { return bits(block.lineStipple[2], 0, 9); }
  uint32_t lineStippleReset(unsigned dword) const { return block.lineStippleReset[dword]; }
  uint32_t polygonStippleXOffset() const { return bits(block.polygonStippleOffset[1], 8, 5); }
  uint32_t polygonStippleYOffset() const { return bits(block.polygonStippleOffset[1], 0, 5); }
  /// Dword 1 to 32 of the pattern.
  uint32_t polygonStippleDword(unsigned dword) const { return block.polygonStipplePattern[dword]; }
  uint32_t sampleMask() const { return bits(block.sampleMask[1], 0, 16); }

  // The bookkeeping words.
  uint32_t drawSampleCount() const { return block.drawSampleCount; }
  uint32_t drawPathWord() const { return block.drawPathWord; }

  // The dirty words: A (pipeline), B (fixed function), C (stream output).
  uint64_t a() const { return hw.dirty.pipelineDirty; }
  uint64_t b() const { return hw.dirty.fixedFunctionDirty; }
  uint64_t c() const { return hw.dirty.streamOutDirty; }
  bool dirtyA(unsigned n) const { return (a() >> n) & 1u; }
  bool dirtyB(unsigned n) const { return (b() >> n) & 1u; }
  bool dirtyC(unsigned n) const { return (c() >> n) & 1u; }

private:
  static uint32_t bits(uint32_t word, unsigned shift, unsigned count) {
    return (word >> shift) & ((1u << count) - 1);
  }
  static float asFloat(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
  }
  uint32_t common() const { return block.blendState[2]; }
  uint32_t entry(unsigned target, unsigned dword) const { return block.blendState[3 + 2 * target + dword]; }

  const HardwareContext& hw;
  const ShadowStateBlock& block;
};

} // namespace qa::test
