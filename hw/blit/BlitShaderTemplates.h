//===- hw/blit/BlitShaderTemplates.h - The internal pixel shaders as IR ---===//
//
// The driver's own pixel shaders, written directly against the back end's
// GPU intrinsics: one template per builder and selector. Most are LLVM IR
// text; the sample-layout, query-result and pixel-transfer shaders are
// bitcode assembled from .ll sources at build time, the first two with
// module constants that a builder sets before the module is compiled.
//
// Every template is one module whose `@entry` (void, no arguments) reads the
// blit's interpolated source coordinates (inputVec components 0-3: srcX,
// srcY, srcZ, srcW), the source bound as texture 0 with sampler 0, push
// constants and constant buffer 0, and writes colour target 0 or the depth
// output.
//
// Nothing here touches LLVM: a template is data, handed to the shader-IR
// layer to be parsed into a module and compiled by the blit shader library.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitShaderIds.h"

#include <cstddef>
#include <cstdint>

namespace qa {

constexpr uint32_t kMaxInternalShaderConstants = 9;

/// A template ready to parse: IR text or bitcode, the stage it is for and
/// the module constants to set (integer global constantNames[i] gets
/// constantValues[i], its low bit for a boolean). A missing constant makes
/// the whole build fail.
struct InternalShaderTemplate {
  /// IR text; null for a bitcode template.
  const char* text = nullptr;
  const uint8_t* bitcode = nullptr;
  uint64_t bitcodeSize = 0;
  /// 4 pixel, 0 vertex.
  uint8_t stage = 4;
  const char* constantNames[kMaxInternalShaderConstants] = {};
  uint64_t constantValues[kMaxInternalShaderConstants] = {};
  uint32_t constantCount = 0;

  void addConstant(const char* name, uint64_t value) {
    constantNames[constantCount] = name;
    constantValues[constantCount++] = value;
  }
};

/// The surface kinds of the copy builders: 2 1D, 3 1D array, 4 2D, 5 2D
/// array, 6 3D, 7 cube map. The kind never changes a template: ids that
/// differ only in kind compile the same text.
using BlitSurfaceKind = uint32_t;

//===-- Builders ------------------------------------------------------------===//
// Each answers the text its selectors pick; null where the selector has no
// template (a sample count outside 2, 4, 8, 16).

/// Filtered copy: depth -> depth output of channel 0; else saturate ->
/// the four channels clamped to [0, 1]; else the plain RGBA copy.
const char* sampledCopyTemplate(BlitSurfaceKind kind, bool depth, bool saturate);
/// Unfiltered texel copy at (x, y, lod w, layer z): depth; else
/// clampNegative -> signed integers not above 0 become 0; else plain.
const char* fetchCopyTemplate(BlitSurfaceKind kind, bool depth, bool clampNegative);
/// Filtered channel 1 (or 0) to red.
const char* sampledChannelTemplate(bool useChannel1);
/// Sample by sample copy of a multisample colour (or depth) source.
const char* perSampleCopyTemplate(bool depth);
/// Box-average resolve of \p sampleCount samples, or sample 0 alone.
const char* averageResolveTemplate(uint32_t sampleCount, bool sampleZeroOnly);
/// Resolve that returns the clear colour of fast-cleared pixels and sample
/// 0 of pixels whose samples all agree.
const char* mcsResolveTemplate(uint32_t sampleCount);
/// Sample 0 of a multisample source, to depth or colour.
const char* sampleZeroTemplate(bool depth);
/// Channel 0 to all four outputs, from the pixel or from each sample.
const char* replicateRedTemplate(bool perSample);
/// Channel 0 to red, from a single-sample or a multisample source.
const char* channelToRedTemplate(bool multisampleSource);
/// Channel 0 (or 1) to all four outputs.
const char* replicateChannelTemplate(bool useChannel0);
/// The transform-feedback vertex count of (end, start, stride).
const char* xfbVertexCountTemplate();
/// RGB (or BGR) from three single-channel texels at u offsets -1, 0, +1.
const char* rgbFromRedTexelsTemplate(BlitSurfaceKind kind, bool bgr);
/// The four floats of constant buffer 0, clamped when \p saturate.
const char* constantColorTemplate(bool saturate);
/// Value 0 of constant buffer 0 to depth.
const char* constantDepthTemplate();
/// Element fill of three-component data: push constant (z mod 3).
const char* rgbComponentFillTemplate();
/// Read through the single-sample view of a multisample surface.
const char* sampleGridRemapTemplate(uint32_t sampleCount);

/// The bitcode sample-layout read with its "Is<N>Samples" constants set
/// for \p sampleCount; false for a count outside 2, 4, 8, 16.
bool sampleLayoutTemplate(uint32_t sampleCount, InternalShaderTemplate& out);
/// The bitcode query-result shader with its timestamp width, factor and
/// flag masks set.
void queryResultTemplate(uint64_t timestampFactor, InternalShaderTemplate& out);

/// The bitcode pixel-transfer shader (blit shader 86): six stages whose
/// variants the words of constant buffer 15 choose at draw time, so it
/// has no constants to set.
void pixelTransferTemplate(InternalShaderTemplate& out);

/// The template of blit shader \p id, with \p timestampFactor for the
/// query-result id; false when the id has none.
bool blitShaderTemplate(uint32_t id, uint64_t timestampFactor, InternalShaderTemplate& out);

/// The 36 bits of timestamp a time-elapsed result keeps before scaling.
constexpr uint64_t kQueryTimestampBits = 0xFFFFFFFFFull;

/// Push-constant 0 flags of the query-result shader.
namespace QueryResultFlag {
constexpr uint32_t Status = 1u << 0;
constexpr uint32_t Timestamp = 1u << 1;
constexpr uint32_t TimeElapsed = 1u << 2;
constexpr uint32_t Difference = 1u << 3;
constexpr uint32_t DifferenceAny = 1u << 4;
constexpr uint32_t ResultIsSigned = 1u << 5;
constexpr uint32_t ResultIs32Bit = 1u << 6;
} // namespace QueryResultFlag

} // namespace qa
