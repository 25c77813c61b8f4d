//===- hw/RasterizationHooks.h - Point, line, polygon and sample hooks ----===//
//
// The GL state of points, lines, stipples, polygon modes and offsets, the
// provoking vertex and multisampling, turned into fields of the clip,
// set-up, pixel-dispatch, raster, stipple and sample-mask images. Each hook
// compares before it writes and raises its image's dirty bit only on a
// change, except where it says otherwise; only the depth-offset hook emits
// a command itself (a stall, where the platform needs one).
//
// The context layer fills RasterGlState from its GL state, with polygon
// modes as indices (the GL enum minus GL_POINT).
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

/// Polygon modes: GL_POINT 0, GL_LINE 1, GL_FILL 2.
enum GlPolygonModeIndex : uint8_t { PolygonModePoint, PolygonModeLine, PolygonModeFill };

/// glProvokingVertex conventions.
enum ProvokingVertexConvention : uint32_t { FirstVertexConvention, LastVertexConvention };

struct RasterGlState {
  /// 0 aliased, 1 multisampled, 2 smooth; other values leave the images.
  uint32_t pointRasterMode;
  float pointSize;
  /// The whole-pixel size the point-size setter keeps beside the float one.
  float integerPointSize;
  float pointSizeMin;
  float pointSizeMax;
  /// The last vertex-processing stage is bound, and writes the point size.
  bool lastStageBound;
  bool lastStageWritesPointSize;
  bool glslProgram;
  bool programPointSize;
  bool gles;

  /// 0 aliased, 1 multisampled, 2 smooth; other values leave the images.
  uint32_t lineRasterMode;
  /// Smooth lines without hardware antialiasing (integer colour targets).
  bool lineAntialiasingOff;
  float lineWidth;
  /// The whole-pixel width the line-width setter keeps beside the float one.
  float integerLineWidth;
  float maxSmoothLineWidth;
  uint16_t lineStipplePattern;
  /// 1 to 256.
  uint32_t lineStippleFactor;

  /// 32 rows of 4 bytes, as glPolygonStipple takes them.
  const uint8_t* polygonStipple;
  bool windowSystemFramebuffer;
  uint32_t framebufferHeight;

  uint8_t frontPolygonMode;
  uint8_t backPolygonMode;
  float offsetFactor;
  float offsetUnits;
  /// 0 unless glPolygonOffsetClampEXT set it.
  float offsetClamp;
  bool polygonOffsetFill;
  bool glslFragmentProgram;
  bool arbFragmentProgram;
  /// The bound assembly fragment program does its own depth offset.
  bool arbProgramExcludesDepthOffset;

  bool multisample;
  /// The draw framebuffer has more than one sample.
  bool multisampledFramebuffer;
  float sampleCoverageValue;
  bool sampleCoverageInvert;
  bool sampleCoverage;
  bool sampleMask;
  uint32_t sampleMaskValue;
};

void updateHwPointSize(GpuContextState& gpu, const RasterGlState& gl);
/// State (1) or the last vertex stage (0) gives the point width.
void updatePointWidthSource(GpuContextState& gpu, const RasterGlState& gl);
/// Marks the set-up and raster images without comparing.
void updateHwLineWidth(GpuContextState& gpu, const RasterGlState& gl);
/// Rewrites the stipple and its restarting copy; marks LineStipple without
/// comparing.
void updateHwLineStipple(GpuContextState& gpu, const RasterGlState& gl);
void updateHwLineStippleEnable(GpuContextState& gpu, bool on);
/// The pattern and its offset for the draw framebuffer's orientation; marks
/// both images without comparing.
void updateHwPolygonStipple(GpuContextState& gpu, const RasterGlState& gl);
void updateHwPolygonStippleEnable(GpuContextState& gpu, bool on);
/// Marks the raster image without comparing.
void updateHwPolygonFillModes(GpuContextState& gpu, const RasterGlState& gl);
/// The depth offset; a change is preceded by a stall where the platform
/// needs one.
void updateHwPolygonOffset(GpuContextState& gpu, const RasterGlState& gl);
void updateHwPolygonOffsetEnables(GpuContextState& gpu, const RasterGlState& gl);
/// The clamp for the current polygon mode and cull mode, on platforms that
/// read a zero clamp as none; raises no dirty bit (its callers do).
void updateHwPolygonOffsetClampForMode(GpuContextState& gpu, const RasterGlState& gl);
void updateHwMultisampleRaster(GpuContextState& gpu, const RasterGlState& gl);
/// Programs the sample mask; returns the coverage mask, which the context
/// keeps.
uint32_t updateHwSampleCoverage(GpuContextState& gpu, const RasterGlState& gl);
/// The shade model in the fragment key; returns the byte offset of the
/// interpolation table the context uses from now on (8 smooth, 16 flat).
uint32_t updateHwShadeModel(GpuContextState& gpu, bool smooth);
/// False for a value that is no convention (nothing is written); the
/// caller stores the convention only on true.
bool updateHwProvokingVertex(GpuContextState& gpu, uint32_t convention);

} // namespace qa
