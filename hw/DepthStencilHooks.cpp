//===- hw/DepthStencilHooks.cpp - Depth, stencil and alpha-test hooks -----===//
#include "hw/DepthStencilHooks.h"

#include "hw/BlendRasterHooks.h"
#include "hw/GpuContextState.h"
#include "hw/detail/ShadowFields.h"

namespace qa {
namespace {

/// GL compare index → hardware compare code.
constexpr uint32_t kCompareCode[8] = {1, 2, 3, 4, 5, 6, 7, 0};
/// GL stencil-operation index → hardware code.
constexpr uint32_t kStencilOpCode[8] = {1, 0, 2, 3, 4, 7, 5, 6};
// The code kCompareCode gives for CompareEqual (index 2). A depth value that passes this test
// equals the stored one, so writing it would change nothing, and applyDepthEnables turns the write
// off.
constexpr uint32_t kHardwareEqual = 3;

// Fields of the depth-stencil command's dword 1.
constexpr uint32_t kDepthWriteBit = 1u << 0;
constexpr uint32_t kDepthTestBit = 1u << 1;
constexpr uint32_t kStencilWriteBit = 1u << 2;
constexpr uint32_t kStencilTestBit = 1u << 3;
constexpr uint32_t kDoubleSidedBit = 1u << 4;
// The hardware compare code takes bits 5 to 7, just above the enable bits.
constexpr uint32_t kDepthFunctionShift = 5;

// The blend state's common dword and the raster and clip commands.
constexpr uint32_t kAlphaFunctionShift = 24;
constexpr uint32_t kAlphaFunctionMask = 7u << kAlphaFunctionShift;
constexpr uint32_t kAlphaTestBit = 1u << 27;
constexpr uint32_t kNearClipTestBit = 1u << 0;
constexpr uint32_t kFarClipTestBit = 1u << 26;
constexpr uint32_t kZeroToOneDepthBit = 1u << 30;

// Image dwords: pointer-and-state images keep their two pointer dwords
// first; commands their header.
constexpr uint32_t kColorCalcAlphaReference = 2 + 1;
// Each viewport takes 16 dwords after the two pointer dwords: viewport 1 starts at dword 18, with
// its Z scale at 20 and its Z offset at 23.
constexpr uint32_t kClipViewportDwords = 16;
constexpr uint32_t kClipViewportZScale = 2;
constexpr uint32_t kClipViewportZOffset = 5;

using shadow::asBits;
using shadow::asFloat;
using shadow::field;
using shadow::floatsDiffer;
using shadow::withField;

ShadowStateBlock& block(GpuContextState& gpu) { return *gpu.hardware.shadow; }
uint64_t& pipelineDirty(GpuContextState& gpu) { return gpu.hardware.dirty.pipelineDirty; }

// Without a workaround table every workaround counts as off.
bool workaround(const GpuContextState& gpu, WaBit bit) {
  return gpu.indirectState.waTable && gpu.indirectState.waTable->has(bit);
}

/// Writes the alpha function and reference; the function raises the blend
/// state, the reference the colour-calculator state.
void writeAlphaFunction(GpuContextState& gpu, const DepthStencilGlState& gl) {
  uint32_t& common = block(gpu).blendState[kBlendStateCommonDword];
  const uint32_t code = kCompareCode[gl.alphaFunction & 7];
  if (field(common, kAlphaFunctionShift, 3) != code) {
    common = withField(common, kAlphaFunctionShift, 3, code);
    pipelineDirty(gpu) |= kPipelineDirtyBlend;
  }
  uint32_t& reference = block(gpu).colorCalc[kColorCalcAlphaReference];
  if (floatsDiffer(asFloat(reference), gl.alphaReference)) {
    reference = asBits(gl.alphaReference);
    pipelineDirty(gpu) |= kPipelineDirtyColorCalc;
  }
}

// Element 0 of the returned pair is the front face, element 1 the back face.
const StencilFaceState* selectedSet(const DepthStencilGlState& gl) {
  return gl.twoSideSelected ? gl.twoSideSet : gl.separateSet;
}

// When this is false the depth-fail operation can never run, so faceWrites leaves it out.
bool depthTestCanFail(const DepthStencilGlState& gl) {
  return gl.framebufferHasDepth && gl.depthTest && gl.depthFunction != CompareAlways;
}

// Tells whether a face can change any stencil bit the framebuffer has. An operation counts only if
// its outcome can occur: fail needs a function other than always, the two depth operations one
// other than never. With CompareAlways, depthPass keep and depthFail increment, the answer is
// false while the depth test is off and true once it can fail.
bool faceWrites(const StencilFaceState& face, uint32_t stencilBits, bool depthCanFail) {
  if ((face.writeMask & stencilBits) == 0)
    return false;
  if (face.function != CompareAlways && face.fail != StencilKeep)
    return true;
  return face.function != CompareNever &&
         ((face.depthFail != StencilKeep && depthCanFail) || face.depthPass != StencilKeep);
}

/// Steps 1 to 4 of the depth-write hook.
void applyDepthEnables(GpuContextState& gpu, const DepthStencilGlState& gl) {
  uint32_t& dword1 = block(gpu).depthStencil[1];
  const bool test = gl.hasDrawFramebuffer && gl.framebufferHasDepth && gl.depthTest;
  // The function is read from the image and not from the GL state, so updateHwDepthFunc must store
  // the new code before it calls this.
  const bool write = test && gl.depthWriteMask && field(dword1, kDepthFunctionShift, 3) != kHardwareEqual;
  if (test != bool(dword1 & kDepthTestBit)) {
    // Switching the depth test can make the stencil depth-fail operation reachable or unreachable,
    // so the stencil enables are worked out again. They live in the same dword, which is why it is
    // accessed by reference and tested again afterwards.
    updateHwStencilEnables(gpu, gl);
    if (test != bool(dword1 & kDepthTestBit)) {
      dword1 = test ? dword1 | kDepthTestBit : dword1 & ~kDepthTestBit;
      pipelineDirty(gpu) |= kPipelineDirtyDepthStencil;
    }
  }
  if (write != bool(dword1 & kDepthWriteBit)) {
    dword1 = write ? dword1 | kDepthWriteBit : dword1 & ~kDepthWriteBit;
    pipelineDirty(gpu) |= kPipelineDirtyDepthStencil;
    // emitDepthStencilBlock registers the depth allocation as written, and marks the surface
    // rendered, only if the write bit is set when it runs. Turning writes on therefore has to send
    // the depth buffers again.
    if (write)
      pipelineDirty(gpu) |= kPipelineDirtyDepthBuffers0;
  }
}

} // namespace

bool StencilFaceState::operator==(const StencilFaceState& o) const {
  return writeMask == o.writeMask && function == o.function && reference == o.reference &&
         valueMask == o.valueMask && fail == o.fail && depthFail == o.depthFail && depthPass == o.depthPass;
}

void updateHwAlphaTest(GpuContextState& gpu, const DepthStencilGlState& gl) {
  // With this workaround the function and reference follow the enable.
  if (workaround(gpu, WaBit36_2) && !(block(gpu).blendState[kBlendStateCommonDword] & kAlphaTestBit))
    return;
  writeAlphaFunction(gpu, gl);
}

void updateHwAlphaTestEnable(GpuContextState& gpu, const DepthStencilGlState& gl, bool enable) {
  uint32_t& common = block(gpu).blendState[kBlendStateCommonDword];
  if (enable != bool(common & kAlphaTestBit)) {
    common = enable ? common | kAlphaTestBit : common & ~kAlphaTestBit;
    pipelineDirty(gpu) |= kPipelineDirtyBlend;
  }
  // Under this workaround updateHwAlphaTest does nothing while the test is off, so enabling has to
  // catch up on the function and reference set meanwhile. Disabling clears the function field to
  // 0, the code for always, and leaves the reference alone.
  if (workaround(gpu, WaBit36_2)) {
    if (enable) {
      writeAlphaFunction(gpu, gl);
    } else if (common & kAlphaFunctionMask) {
      common &= ~kAlphaFunctionMask;
      pipelineDirty(gpu) |= kPipelineDirtyBlend;
    }
  }
  // From here on the work is done on every call, even when the enable bit did not change.
  updateAlphaKillFlag(gpu);
  if (workaround(gpu, WaBit84_0))
    pipelineDirty(gpu) |= kPipelineDirtyBlendDerived;
}

void updateHwDepthWriteEnable(GpuContextState& gpu, const DepthStencilGlState& gl) { applyDepthEnables(gpu, gl); }

void updateHwDepthFunc(GpuContextState& gpu, const DepthStencilGlState& gl) {
  uint32_t& dword1 = block(gpu).depthStencil[1];
  const uint32_t code = kCompareCode[gl.depthFunction & 7];
  if (field(dword1, kDepthFunctionShift, 3) == code)
    return;
  // The new code must be in the image first, because applyDepthEnables reads it. Going from less
  // to equal, for example, stores 3 and so drops the depth-write bit.
  dword1 = withField(dword1, kDepthFunctionShift, 3, code);
  pipelineDirty(gpu) |= kPipelineDirtyDepthStencil;
  applyDepthEnables(gpu, gl);
  // applyDepthEnables refreshes the stencil enables only when the depth-test bit flips. A change
  // from always to less keeps that bit but lets depth fail, so the stencil write enable needs its
  // own update.
  updateHwStencilEnables(gpu, gl);
}

void updateHwStencilEnables(GpuContextState& gpu, const DepthStencilGlState& gl) {
  bool test = false;
  bool write = false;
  if (gl.stencilTest && gl.hasDrawFramebuffer && gl.framebufferHasStencil) {
    test = true;
    const StencilFaceState* set = selectedSet(gl);
    const bool depthCanFail = depthTestCanFail(gl);
    // The back face counts only while twoSidedStencil is set, so updateHwStencilState settles that
    // flag before it calls this.
    write = faceWrites(set[0], gl.stencilBitMask, depthCanFail) ||
            (gpu.hardware.twoSidedStencil && faceWrites(set[1], gl.stencilBitMask, depthCanFail));
  }
  uint32_t& dword1 = block(gpu).depthStencil[1];
  if (write == bool(dword1 & kStencilWriteBit) && test == bool(dword1 & kStencilTestBit))
    return;
  dword1 = (dword1 & ~(kStencilWriteBit | kStencilTestBit)) | (write ? kStencilWriteBit : 0) |
           (test ? kStencilTestBit : 0);
  pipelineDirty(gpu) |= kPipelineDirtyDepthStencil;
}

void updateHwStencilState(GpuContextState& gpu, const DepthStencilGlState& gl) {
  const StencilFaceState* set = selectedSet(gl);
  const StencilFaceState& front = set[0];
  const StencilFaceState& back = set[1];
  uint32_t* image = block(gpu).depthStencil;
  uint8_t& twoSided = gpu.hardware.twoSidedStencil;
  // The flag and the double-sided bit change together. Faces that differ in any member, even just
  // the reference, count as two-sided.
  if (front == back && twoSided) {
    image[1] &= ~kDoubleSidedBit;
    twoSided = 0;
  } else if (!(front == back) && !twoSided) {
    image[1] |= kDoubleSidedBit;
    twoSided = 1;
  }
  const uint32_t m = gl.stencilBitMask;
  // Back masks go in the low half and front masks in the high half, each cut to the framebuffer's
  // stencil bits. With 8 bits, write masks of 0x0F and value masks of 0xFF on both faces, the
  // dword is 0xFF0FFF0F.
  image[2] = ((back.writeMask & m) & 0xFF) | (((back.valueMask & m) & 0xFF) << 8) |
             (((front.writeMask & m) & 0xFF) << 16) | (((front.valueMask & m) & 0xFF) << 24);
  uint32_t dword1 = image[1];
  // The eight 3-bit fields fill bits 8 to 31 exactly, so the low byte with the depth function and
  // the enables is preserved.
  dword1 = withField(dword1, 8, 3, kCompareCode[front.function & 7]);
  dword1 = withField(dword1, 11, 3, kStencilOpCode[back.depthPass & 7]);
  dword1 = withField(dword1, 14, 3, kStencilOpCode[back.depthFail & 7]);
  dword1 = withField(dword1, 17, 3, kStencilOpCode[back.fail & 7]);
  dword1 = withField(dword1, 20, 3, kCompareCode[back.function & 7]);
  dword1 = withField(dword1, 23, 3, kStencilOpCode[front.depthPass & 7]);
  dword1 = withField(dword1, 26, 3, kStencilOpCode[front.depthFail & 7]);
  dword1 = withField(dword1, 29, 3, kStencilOpCode[front.fail & 7]);
  image[1] = dword1;
  // References are clamped to the largest stencil value, not wrapped: 300 with 8 stencil bits
  // becomes 255, and with no stencil bits the reference is 0.
  const uint32_t backReference = back.reference < m ? back.reference : m;
  const uint32_t frontReference = front.reference < m ? front.reference : m;
  image[3] = (backReference & 0xFF) | ((frontReference & 0xFF) << 8);
  // Raised on every call, without comparing the old and new dwords.
  pipelineDirty(gpu) |= kPipelineDirtyDepthStencil;
  // Runs last because new operations, masks or sidedness can change whether stencil is written.
  updateHwStencilEnables(gpu, gl);
}

void updateHwDepthClamp(GpuContextState& gpu, const DepthStencilGlState& gl) {
  const bool nearClamp = gl.depthClamp || gl.depthClampNear;
  const bool farClamp = gl.depthClamp || gl.depthClampFar;
  uint32_t& dword1 = block(gpu).rasterState[1];
  // Clamping and clipping are opposites: a plane's clip test is on only when neither the common
  // clamp nor that plane's own clamp is set.
  const uint32_t wanted = (nearClamp ? 0 : kNearClipTestBit) | (farClamp ? 0 : kFarClipTestBit);
  if ((dword1 & (kNearClipTestBit | kFarClipTestBit)) == wanted)
    return;
  dword1 = (dword1 & ~(kNearClipTestBit | kFarClipTestBit)) | wanted;
  gpu.hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyRaster;
}

void updateHwDepthRange(GpuContextState& gpu, const DepthStencilGlState& gl) {
  ShadowStateBlock& shadow = block(gpu);
  const uint32_t count = gl.viewportCount < kShadowViewportCount ? gl.viewportCount : kShadowViewportCount;
  for (uint32_t v = 0; v < count; ++v) {
    const double n = gl.depthRanges[v][0];
    const double f = gl.depthRanges[v][1];
    uint32_t* range = &shadow.depthRangeViewport[2 + v * 2];
    // GL allows near above far, but the range image wants its bounds in order. The direction
    // survives in the sign of the scale below: near 1 and far 0 give bounds 0 and 1 with a scale
    // of -0.5.
    const float minimum = float(n < f ? n : f);
    const float maximum = float(n < f ? f : n);
    if (floatsDiffer(asFloat(range[0]), minimum) || floatsDiffer(asFloat(range[1]), maximum)) {
      range[0] = asBits(minimum);
      range[1] = asBits(maximum);
      pipelineDirty(gpu) |= kPipelineDirtyDepthRangeViewport;
    }
    // Maps clip-space depth to the range. For near 0.2 and far 0.8, depths of -1 to 1 use scale
    // 0.3 and offset 0.5, while depths of 0 to 1 use scale 0.6 and offset 0.2; both end at 0.2 and
    // 0.8.
    const double scale = gl.zeroToOneDepth ? f - n : (f - n) * 0.5;
    const double offset = gl.zeroToOneDepth ? n : (n + f) * 0.5;
    uint32_t* clip = &shadow.clipViewport[2 + v * kClipViewportDwords];
    if (floatsDiffer(asFloat(clip[kClipViewportZScale]), float(scale)) ||
        floatsDiffer(asFloat(clip[kClipViewportZOffset]), float(offset))) {
      clip[kClipViewportZScale] = asBits(float(scale));
      clip[kClipViewportZOffset] = asBits(float(offset));
      pipelineDirty(gpu) |= kPipelineDirtyClipViewport;
    }
  }
}

// Both pointers in the marks are written without a check, so the caller must supply both.
void applyDepthRangeChange(GpuContextState& gpu, const DepthStencilGlState& gl, const ViewportGlState& viewports,
                           const DepthRangeChangeMarks& marks) {
  *marks.contextFlags |= kContextFlagDepthRangeChanged;
  *marks.stateWord |= kStateWordDepthRangeChanged;
  updateHwDepthRange(gpu, gl);
  updateHwViewport(gpu, viewports);
}

// Changes the clip command only. The Z scale and offset that depend on the same mode are written
// by updateHwDepthRange.
void updateHwClipDepthMode(GpuContextState& gpu, const DepthStencilGlState& gl) {
  uint32_t& dword2 = block(gpu).clipState[2];
  if (gl.zeroToOneDepth == bool(dword2 & kZeroToOneDepthBit))
    return;
  dword2 = gl.zeroToOneDepth ? dword2 | kZeroToOneDepthBit : dword2 & ~kZeroToOneDepthBit;
  pipelineDirty(gpu) |= kPipelineDirtyClip;
}

} // namespace qa
