//===- hw/DepthStencilHooks.h - Depth, stencil and alpha-test hooks -------===//
//
// The GL depth, stencil, alpha-test, depth-range and depth-clamp state, in
// the hooks' encodings, translated into the fields of the shadow block's
// images. Each hook writes a field only when its value changes and raises
// the image's dirty bit only then, except where a hook says otherwise; the
// draw validators emit what is dirty.
//
// The context layer fills DepthStencilGlState from its GL state (compare
// functions and stencil operations as indices 0-7 in GL's enum order) and
// calls the hook of the setter that ran.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/ViewportScissorHooks.h"

#include <cstdint>

namespace qa {

struct GpuContextState;

/// Compare-function indices: GL_NEVER 0 … GL_ALWAYS 7 (the enum minus
/// GL_NEVER).
enum GlCompareIndex : uint8_t { CompareNever, CompareLess, CompareEqual, CompareLequal, CompareGreater,
                                CompareNotequal, CompareGequal, CompareAlways };

/// Stencil-operation indices.
enum GlStencilOpIndex : uint8_t { StencilZero, StencilKeep, StencilReplace, StencilIncr, StencilDecr,
                                  StencilInvert, StencilIncrWrap, StencilDecrWrap };

struct StencilFaceState {
  uint32_t writeMask;
  uint8_t function;
  /// Never negative: the setters store negative references as 0.
  uint32_t reference;
  uint32_t valueMask;
  uint8_t fail;
  uint8_t depthFail;
  uint8_t depthPass;

  bool operator==(const StencilFaceState& other) const;
};

struct DepthStencilGlState {
  uint8_t alphaFunction;
  float alphaReference;
  bool alphaTest;
  uint8_t depthFunction;
  bool depthWriteMask;
  bool depthTest;
  bool stencilTest;
  /// GL_STENCIL_TEST_TWO_SIDE_EXT enabled: the two-side set is the one used.
  bool twoSideSelected;
  /// Front and back of the separate-stencil set and of the two-side set.
  StencilFaceState separateSet[2];
  StencilFaceState twoSideSet[2];
  /// All ones for the stencil bits of the draw framebuffer.
  uint32_t stencilBitMask;
  bool hasDrawFramebuffer;
  bool framebufferHasDepth;
  bool framebufferHasStencil;
  bool depthClamp;
  bool depthClampNear;
  bool depthClampFar;
  /// 1 to 16 viewports with their depth ranges (near, far).
  uint32_t viewportCount;
  const double (*depthRanges)[2];
  /// The clip-control depth mode is GL_ZERO_TO_ONE.
  bool zeroToOneDepth;
};

void updateHwAlphaTest(GpuContextState& gpu, const DepthStencilGlState& gl);
void updateHwAlphaTestEnable(GpuContextState& gpu, const DepthStencilGlState& gl, bool enable);
void updateHwDepthFunc(GpuContextState& gpu, const DepthStencilGlState& gl);
void updateHwDepthWriteEnable(GpuContextState& gpu, const DepthStencilGlState& gl);
void updateHwStencilState(GpuContextState& gpu, const DepthStencilGlState& gl);
void updateHwStencilEnables(GpuContextState& gpu, const DepthStencilGlState& gl);
void updateHwDepthClamp(GpuContextState& gpu, const DepthStencilGlState& gl);
void updateHwDepthRange(GpuContextState& gpu, const DepthStencilGlState& gl);
void updateHwClipDepthMode(GpuContextState& gpu, const DepthStencilGlState& gl);

/// The context words that note a depth-range change: bit 27 of the context
/// flag word and bit 9 of the state word.
struct DepthRangeChangeMarks {
  uint64_t* contextFlags;
  uint32_t* stateWord;
};
constexpr uint64_t kContextFlagDepthRangeChanged = uint64_t(1) << 27;
constexpr uint32_t kStateWordDepthRangeChanged = 1u << 9;

/// An indexed depth range changed: notes it in \p marks (always),
/// rewrites every viewport's depth range as updateHwDepthRange does, then
/// brings the viewports up to date (a switch to sixteen viewports has new
/// ones to compute).
void applyDepthRangeChange(GpuContextState& gpu, const DepthStencilGlState& gl, const ViewportGlState& viewports,
                           const DepthRangeChangeMarks& marks);

} // namespace qa
