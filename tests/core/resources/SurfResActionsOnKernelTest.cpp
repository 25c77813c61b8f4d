// The copies between a surface's images as the aux-surface actions ask for
// them, on a GL context over the simulated kernel: the engine call each
// makes (shader, rectangle, write mask, filter, flips, callback) for
// allocations of the sample counts and sizes the simulated kernel made.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextVersion.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/SurfaceStorage.h"
#include "core/draw/DrawGpuState.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/SurfResActions.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceStates.h"
#include "hw/blit/SurfResBlits.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qa {
namespace {

/// What one action asked of the engine.
struct SurfResBlitSeen {
  uint32_t shaderId;
  KernelBuffer* from;
  KernelBuffer* to;
  BlitVertex v0, v1, v2;
  bool alphaOff, redOff, greenOff, blueOff;
  uint32_t filter;
  bool callback, srcFlip, dstFlip, depthCommand;
  uint32_t srcRows, dstRows;
  uint32_t srcRotation, dstRotation, dstColumns, srcFormat, dstFormat;
};

std::vector<SurfResBlitSeen> gSurfResBlits;

/// Whether the engine takes the calls (else it refuses them).
bool gSurfResEngineDraws = true;

bool recordSurfResBlit(GlContext*, const BlitEngineCall& call) {
  const BlitTransform& t = *call.vertices;
  gSurfResBlits.push_back({call.shaderId, call.srcBuffer, call.dstBuffer, t.vertices[0], t.vertices[1],
                           t.vertices[2], call.disableAlphaWrite != 0, call.disableRedWrite != 0,
                           call.disableGreenWrite != 0, call.disableBlueWrite != 0, call.filter,
                           call.stateCallback != nullptr, call.srcFlipY != 0, call.dstFlipY != 0,
                           call.depthBufferCommand != nullptr,
                           call.srcState->get(SurfaceField::HeightMinusOne) + 1,
                           call.dstState->get(SurfaceField::HeightMinusOne) + 1,
                           call.srcState->get(SurfaceField::Rotation),
                           call.dstState->get(SurfaceField::Rotation),
                           call.dstState->get(SurfaceField::WidthMinusOne) + 1,
                           call.srcState->get(SurfaceField::SurfaceFormat),
                           call.dstState->get(SurfaceField::SurfaceFormat)});
  return gSurfResEngineDraws;
}

void expectVertex(const BlitVertex& seen, const BlitVertex& expected, const char* which) {
  SCOPED_TRACE(which);
  EXPECT_FLOAT_EQ(seen.posX, expected.posX);
  EXPECT_FLOAT_EQ(seen.posY, expected.posY);
  EXPECT_FLOAT_EQ(seen.srcX, expected.srcX);
  EXPECT_FLOAT_EQ(seen.srcY, expected.srcY);
  EXPECT_FLOAT_EQ(seen.srcZ, expected.srcZ);
  EXPECT_FLOAT_EQ(seen.srcW, expected.srcW);
}

struct SurfaceResourceDeleter {
  void operator()(GpuResource* r) const { destroySurfaceResource(r); }
};
using OwnedSurface = std::unique_ptr<GpuResource, SurfaceResourceDeleter>;

/// A state of \p width x \p height, 2D or 1D, of sample code \p code.
BlitSurfaceDesc surfResState(uint32_t width, uint32_t height, bool oneDimensional, uint32_t code = 0,
                             uint32_t lod = 0) {
  BlitSurfaceDesc s{};
  s.set(SurfaceField::SurfaceType, oneDimensional ? kSurfaceType1D : kSurfaceType2D);
  s.set(SurfaceField::WidthMinusOne, width - 1);
  s.set(SurfaceField::HeightMinusOne, height - 1);
  s.set(SurfaceField::SampleCountCode, code);
  s.set(SurfaceField::MipCountOrLod, lod);
  return s;
}

class SurfResActionsOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCore));
    setInternalBlitEngine(recordSurfResBlit);
    gSurfResBlits.clear();
  }
  void TearDown() override {
    setInternalBlitEngine(nullptr);
    test::CurrentContextOnKernel::TearDown();
  }
  OwnedSurface surface(uint32_t width, uint32_t height, uint32_t samples) {
    GpuResource* r = createSurfaceResource(ctx->kernelDevice, kSurfaceUsageColor, width, height, 32, samples);
    EXPECT_NE(r, nullptr);
    return OwnedSurface(r);
  }
};

// The channel-0 copies between the main image and the alternate or
// secondary image: the shader by sample count and dimensionality (none for
// the counts without one: nothing drawn, false), red written alone, the
// rectangle over the destination in texels with srcY 0 for a
// one-dimensional side.
TEST_F(SurfResActionsOnKernel, ChannelCopiesPickTheirShaderBySamplesAndDimensionality) {
  enum Action { ToAlternate, FromAlternate, ToSecondary };
  const struct {
    const char* what;
    Action action;
    uint32_t samples;
    bool srcFlat, dstFlat;
    uint32_t shaderId;
    BlitVertex v0;
  } cases[] = {
      {"to alternate, 1 sample, 1D", ToAlternate, 1, false, true, 22, {16, 1, 16, 0, 0, 0}},
      {"to alternate, 1 sample, 2D", ToAlternate, 1, false, false, 22, {16, 8, 16, 8, 0, 0}},
      {"to alternate, 4 samples, 1D", ToAlternate, 4, false, true, 78, {16, 1, 16, 0, 0, 0}},
      {"to alternate, 4 samples, 2D", ToAlternate, 4, false, false, 80, {16, 8, 16, 8, 0, 0}},
      {"to alternate, 8 samples, 1D", ToAlternate, 8, false, true, 79, {16, 1, 16, 0, 0, 0}},
      {"to alternate, 8 samples, 2D", ToAlternate, 8, false, false, 81, {16, 8, 16, 8, 0, 0}},
      {"to alternate, 2 samples", ToAlternate, 2, false, false, kNoSurfResShader, {}},
      {"to alternate, 16 samples", ToAlternate, 16, false, false, kNoSurfResShader, {}},
      {"from alternate, 1D source", FromAlternate, 1, true, false, 64, {16, 8, 16, 0, 0, 3}},
      {"from alternate, 2D source", FromAlternate, 1, false, false, 65, {16, 8, 16, 8, 0, 3}},
      {"to secondary, 1 sample, 1D", ToSecondary, 1, false, true, 70, {24, 12, 24, 12, 0, 0}},
      {"to secondary, 1 sample, 2D", ToSecondary, 1, false, false, 71, {24, 12, 24, 12, 0, 0}},
      {"to secondary, 1D source", ToSecondary, 1, true, false, 71, {24, 12, 24, 0, 0, 0}},
      {"to secondary, 2 samples", ToSecondary, 2, false, false, 72, {24, 12, 24, 12, 0, 0}},
      {"to secondary, 4 samples", ToSecondary, 4, false, false, 72, {24, 12, 24, 12, 0, 0}},
      {"to secondary, 8 samples", ToSecondary, 8, false, false, 73, {24, 12, 24, 12, 0, 0}},
      {"to secondary, 16 samples", ToSecondary, 16, false, false, 73, {24, 12, 24, 12, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gSurfResBlits.clear();
    // The main image is 24 x 12 (its allocation's size); the alternate
    // states are 16 x 8, or 16 x 1 when one-dimensional.
    OwnedSurface main = surface(24, 12, c.samples);
    OwnedSurface other = surface(24, 12, 1);
    ASSERT_TRUE(main && other);
    const BlitSurfaceDesc src = surfResState(16, c.srcFlat ? 1 : 8, c.srcFlat);
    const BlitSurfaceDesc dst = surfResState(16, c.dstFlat ? 1 : 8, c.dstFlat, 0, 3);
    bool drawn = false;
    switch (c.action) {
    case ToAlternate:
      drawn = copyToSamplingAlternate(ctx, src, dst, main->kernelBuffer, other->kernelBuffer);
      break;
    case FromAlternate:
      drawn = copyFromSamplingAlternate(ctx, dst, src, main->kernelBuffer, other->kernelBuffer);
      break;
    case ToSecondary:
      drawn = copyToSecondary(ctx, src, dst, main->kernelBuffer, other->kernelBuffer);
      break;
    }
    if (c.shaderId == kNoSurfResShader) {
      EXPECT_FALSE(drawn);
      EXPECT_TRUE(gSurfResBlits.empty()) << "the engine refuses the id";
      continue;
    }
    EXPECT_TRUE(drawn);
    ASSERT_EQ(gSurfResBlits.size(), 1u);
    const SurfResBlitSeen& b = gSurfResBlits[0];
    EXPECT_EQ(b.shaderId, c.shaderId);
    expectVertex(b.v0, c.v0, "vertex 0");
    expectVertex(b.v1, {0, c.v0.posY, 0, c.v0.srcY, 0, c.v0.srcW}, "vertex 1");
    expectVertex(b.v2, {0, 0, 0, 0, 0, c.v0.srcW}, "vertex 2");
    EXPECT_TRUE(b.alphaOff && !b.redOff && b.greenOff && b.blueOff) << "red only";
    EXPECT_EQ(b.filter, uint32_t(GL_NEAREST));
    EXPECT_FALSE(b.callback || b.srcFlip || b.dstFlip);
  }
  gSurfResBlits.clear();
  OwnedSurface main = surface(8, 8, 1);
  const BlitSurfaceDesc state = surfResState(8, 8, false);
  EXPECT_FALSE(copyToSecondary(ctx, state, state, main->kernelBuffer, nullptr)) << "no secondary allocation";
  EXPECT_TRUE(gSurfResBlits.empty());
}

// The secondary image goes back into a multisampled main image as the
// single-sample grid of its layout: 2w x h, 2w x 2h, 4w x 2h, 4w x 4h of the
// level-0 size the allocation reports, srcZ a quarter of that width, the
// state rewritten to that size single-sampled; a single-sampled image is a
// plain broadcast over its state.
TEST_F(SurfResActionsOnKernel, TheSecondaryGoesBackIntoTheSampleGrid) {
  const struct {
    uint32_t samples;
    uint32_t shaderId, widthFactor, heightFactor;
  } cases[] = {{2, 66, 2, 1}, {4, 67, 2, 2}, {8, 68, 4, 2}, {16, 69, 4, 4}, {1, 65, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    gSurfResBlits.clear();
    OwnedSurface main = surface(100, 60, c.samples);
    OwnedSurface secondary = surface(100, 60, 1);
    ASSERT_TRUE(main && secondary);
    ASSERT_NE(main->kernelBuffer->resourceInfo, nullptr);
    const uint32_t levelWidth = getMipWidth(*main->kernelBuffer->resourceInfo, 0);
    const uint32_t levelHeight = getMipHeight(*main->kernelBuffer->resourceInfo, 0);
    const bool single = c.samples == 1;
    const uint32_t width = single ? 100 : levelWidth * c.widthFactor;
    const uint32_t height = single ? 60 : levelHeight * c.heightFactor;
    const float srcZ = single ? 0.0f : float(levelWidth / 4);
    BlitSurfaceDesc dst = surfResState(100, 60, false, single ? 0 : __builtin_ctz(c.samples));
    const BlitSurfaceDesc src = surfResState(100, 60, false);
    EXPECT_TRUE(copyFromSecondary(ctx, dst, src, main->kernelBuffer, secondary->kernelBuffer));
    ASSERT_EQ(gSurfResBlits.size(), 1u);
    const SurfResBlitSeen& b = gSurfResBlits[0];
    EXPECT_EQ(b.shaderId, c.shaderId);
    const float w = float(width), h = float(height);
    expectVertex(b.v0, {w, h, w, h, srcZ, 0}, "vertex 0");
    expectVertex(b.v1, {0, h, 0, h, srcZ, 0}, "vertex 1");
    expectVertex(b.v2, {0, 0, 0, 0, srcZ, 0}, "vertex 2");
    EXPECT_EQ(dst.get(SurfaceField::WidthMinusOne) + 1, width);
    EXPECT_EQ(dst.get(SurfaceField::HeightMinusOne) + 1, height);
    EXPECT_EQ(dst.get(SurfaceField::SampleCountCode), 0u);
    EXPECT_TRUE(b.alphaOff && !b.redOff && b.greenOff && b.blueOff);
  }
}

// The colour resolve into the secondary image: averaging for floats,
// through the MCS (with the clear colour) for floats with an aux surface,
// sample 0 for integers at every count (averaged integers would be
// corrupted values); a single-sampled source is copied, linearly filtered
// when the sizes differ.
TEST_F(SurfResActionsOnKernel, TheColourResolvePicksItsShaderByFormatClass) {
  const struct {
    const char* what;
    uint32_t samples;
    GLenum format;
    bool aux;
    uint32_t srcSize, dstSize;
    uint32_t shaderId;
    bool callback;
    GLenum filter;
  } cases[] = {
      {"4-sample RGBA8UI with aux", 4, GL_RGBA8UI, true, 64, 64, 41, false, GL_NEAREST},
      {"2-sample RGBA8UI with aux", 2, GL_RGBA8UI, true, 64, 64, 57, false, GL_NEAREST},
      {"2-sample RGBA8I", 2, GL_RGBA8I, false, 64, 64, 57, false, GL_NEAREST},
      {"2-sample float", 2, GL_RGBA8, false, 64, 64, 35, false, GL_NEAREST},
      {"2-sample float with aux", 2, GL_RGBA16F, true, 64, 64, 36, true, GL_NEAREST},
      {"4-sample float", 4, GL_RGBA8, false, 64, 64, 37, false, GL_NEAREST},
      {"4-sample float with aux", 4, GL_RGBA8, true, 64, 64, 38, true, GL_NEAREST},
      {"8-sample float with aux", 8, GL_RGBA16F, true, 64, 64, 44, true, GL_NEAREST},
      {"16-sample float", 16, GL_RGBA8, false, 64, 64, 49, false, GL_NEAREST},
      {"4-sample RGBA32UI", 4, GL_RGBA32UI, false, 64, 64, 42, false, GL_NEAREST},
      {"8-sample RGB10_A2UI", 8, GL_RGB10_A2UI, false, 64, 64, 47, false, GL_NEAREST},
      {"16-sample RGB32I", 16, GL_RGB32I, true, 64, 64, 52, false, GL_NEAREST},
      {"4-sample RGBA8I", 4, GL_RGBA8I, false, 64, 64, 39, false, GL_NEAREST},
      {"single-sampled, 256 into 128", 1, GL_RGBA8, false, 256, 128, 5, false, GL_LINEAR},
      {"single-sampled, equal sizes", 1, GL_RGBA8, false, 128, 128, 5, false, GL_NEAREST},
  };
  const float clearColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gSurfResBlits.clear();
    OwnedSurface main = surface(c.srcSize, c.srcSize, c.samples);
    OwnedSurface aux = surface(8, 8, 1);
    OwnedSurface secondary = surface(c.dstSize, c.dstSize, 1);
    ASSERT_TRUE(main && aux && secondary);
    const BlitSurfaceDesc src =
        surfResState(c.srcSize, c.srcSize, false, c.samples == 1 ? 0 : __builtin_ctz(c.samples));
    const BlitSurfaceDesc dst = surfResState(c.dstSize, c.dstSize, false);
    EXPECT_TRUE(resolveColorToSecondary(ctx, nullptr, src, dst, main->kernelBuffer,
                                        c.aux ? aux->kernelBuffer : nullptr, secondary->kernelBuffer, nullptr,
                                        c.format, true, false, clearColor));
    ASSERT_EQ(gSurfResBlits.size(), 1u);
    const SurfResBlitSeen& b = gSurfResBlits[0];
    EXPECT_EQ(b.shaderId, c.shaderId);
    EXPECT_EQ(b.callback, c.callback);
    EXPECT_EQ(b.filter, uint32_t(c.filter));
    const float d = float(c.dstSize);
    const float s = c.samples == 1 ? 1.0f : float(c.srcSize);
    expectVertex(b.v0, {d, d, s, s, 0, 1}, "vertex 0");
    expectVertex(b.v1, {0, d, 0, s, 0, 1}, "vertex 1");
    expectVertex(b.v2, {0, 0, 0, 0, 0, 1}, "vertex 2");
    EXPECT_FALSE(b.alphaOff || b.redOff || b.greenOff || b.blueOff) << "every channel";
    EXPECT_TRUE(b.srcFlip);
    EXPECT_FALSE(b.dstFlip);
  }
}

// The depth and colour copies through the secondary image: shader 8 into
// depth (every channel, normalised), 55 for sample 0 of depth (alpha off,
// texels of the source), 5 into the colour image; the flip goes to both
// sides.
TEST_F(SurfResActionsOnKernel, TheSecondaryCopiesOfDepthAndColour) {
  OwnedSurface main = surface(32, 16, 1);
  OwnedSurface secondary = surface(32, 16, 1);
  ASSERT_TRUE(main && secondary);
  const BlitSurfaceDesc state = surfResState(32, 16, false);
  DepthBufferCommand depth{};
  ClearParamsCommand clear{};
  EXPECT_TRUE(copySecondaryToDepth(ctx, state, state, &depth, &clear, main->kernelBuffer, nullptr,
                                   secondary->kernelBuffer, true));
  EXPECT_TRUE(resolveDepthToSecondary(ctx, state, state, &depth, &clear, main->kernelBuffer, nullptr,
                                      secondary->kernelBuffer, false));
  EXPECT_TRUE(copySecondaryToPrimary(ctx, state, state, main->kernelBuffer, nullptr, secondary->kernelBuffer, true));
  ASSERT_EQ(gSurfResBlits.size(), 3u);
  const SurfResBlitSeen& toDepth = gSurfResBlits[0];
  EXPECT_EQ(toDepth.shaderId, 8u);
  expectVertex(toDepth.v0, {32, 16, 1, 1, 0, 1}, "into depth");
  EXPECT_FALSE(toDepth.alphaOff || toDepth.redOff || toDepth.greenOff || toDepth.blueOff);
  EXPECT_TRUE(toDepth.srcFlip && toDepth.dstFlip && toDepth.depthCommand);
  const SurfResBlitSeen& resolve = gSurfResBlits[1];
  EXPECT_EQ(resolve.shaderId, 55u);
  expectVertex(resolve.v0, {32, 16, 32, 16, 0, 1}, "depth resolve");
  EXPECT_TRUE(resolve.alphaOff && !resolve.redOff && !resolve.greenOff && !resolve.blueOff);
  EXPECT_FALSE(resolve.srcFlip || resolve.dstFlip);
  const SurfResBlitSeen& toColour = gSurfResBlits[2];
  EXPECT_EQ(toColour.shaderId, 5u);
  expectVertex(toColour.v1, {0, 16, 0, 1, 0, 1}, "into colour");
  EXPECT_TRUE(toColour.srcFlip && toColour.dstFlip);
  EXPECT_FALSE(toColour.depthCommand);
}

// A whole allocation copied into one of its layout: rows of its pitch in
// bursts of 16,384 (40,000 rows: 16,384, 16,384, 7,232), each a texel copy
// through the same raw view on both sides, writing the channels its
// element format has; a refused burst ends the copy with false, and an
// allocation without a layout draws nothing.
TEST_F(SurfResActionsOnKernel, AnAllocationIsCopiedInBurstsOfRows) {
  // A 4-sample 64 x 10,000 image lies in 40,000 rows of its pitch.
  OwnedSurface from = surface(64, 10000, 4);
  OwnedSurface to = surface(64, 10000, 4);
  ASSERT_TRUE(from && to);
  const HvqResourceInfo& info = *to->kernelBuffer->resourceInfo;
  ASSERT_NE(getPitch(info), 0u);
  const uint64_t rows = getAllocationSize(info) / getPitch(info);
  ASSERT_EQ(rows, 40000u);
  EXPECT_TRUE(copyAllocationInBursts(ctx, from->kernelBuffer, to->kernelBuffer));
  ASSERT_EQ(gSurfResBlits.size(), 3u);
  const uint32_t heights[] = {16384, 16384, 7232};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const SurfResBlitSeen& b = gSurfResBlits[i];
    EXPECT_EQ(b.shaderId, 22u);
    EXPECT_EQ(b.from, from->kernelBuffer);
    EXPECT_EQ(b.to, to->kernelBuffer);
    EXPECT_EQ(b.srcRows, heights[i]);
    EXPECT_EQ(b.dstRows, heights[i]);
    EXPECT_FLOAT_EQ(b.v0.posY, float(heights[i]));
    EXPECT_FLOAT_EQ(b.v0.srcY, float(heights[i]));
    // The channels the raw view's element format has are written, the
    // others not (bit 0 red, 1 green, 2 blue, 3 alpha).
    SurfaceState view{};
    uint32_t channels = 0;
    buildRawBufferSurfaceState(*from->kernelBuffer->resourceInfo, 16384 * i, heights[i], view, channels);
    EXPECT_NE(channels, 0u);
    EXPECT_EQ(b.redOff, (channels & 1) == 0);
    EXPECT_EQ(b.greenOff, (channels & 2) == 0);
    EXPECT_EQ(b.blueOff, (channels & 4) == 0);
    EXPECT_EQ(b.alphaOff, (channels & 8) == 0);
  }
  gSurfResBlits.clear();
  gSurfResEngineDraws = false;
  EXPECT_FALSE(copyAllocationInBursts(ctx, from->kernelBuffer, to->kernelBuffer));
  gSurfResEngineDraws = true;
  EXPECT_EQ(gSurfResBlits.size(), 1u) << "the copy stops at the refused burst";
  KernelBuffer bare{};
  EXPECT_FALSE(copyAllocationInBursts(ctx, &bare, &bare));
  EXPECT_EQ(gSurfResBlits.size(), 1u);
}

// The aux actions' copies go to these blits through the engine the driver
// installs: each kind to its action (by its shader on single-sampled
// 32 x 16 images; the in-place resolve, every sample copied, by the
// per-sample copy), source and target as the action names them, the flips
// those of a window buffer; a missing state or a hardware half not the
// current context's draws nothing and gives 1.
TEST_F(SurfResActionsOnKernel, TheAuxActionsCopiesReachTheirBlits) {
  installSurfResActions();
  OwnedSurface main = surface(32, 16, 1);
  OwnedSurface copy = surface(32, 16, 1);
  ASSERT_TRUE(main && copy);
  const BlitSurfaceDesc state = surfResState(32, 16, false);
  DepthBufferCommand depth{};
  const struct {
    AuxBlit kind;
    uint32_t shaderId;
    bool flipped;
  } cases[] = {
      {AuxBlit::ResolveIntoCopy, 5, true},   {AuxBlit::LevelShader5, 5, true},
      {AuxBlit::Shader55, 55, true},         {AuxBlit::LevelShader8, 8, true},
      {AuxBlit::StencilToCopy, 71, false},   {AuxBlit::StencilFromCopy, 65, false},
      {AuxBlit::StencilToTexture, 22, false}, {AuxBlit::StencilFromTexture, 65, false},
      {AuxBlit::ResolveByDraw, 34, true},
  };
  SurfaceAccessContext access{};
  access.gpu = draw::gpuState(ctx);
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    gSurfResBlits.clear();
    AuxBlitOperands operands;
    operands.source = main.get();
    operands.sourceState = &state;
    operands.target = copy.get();
    operands.targetState = &state;
    operands.depthImage = &depth;
    operands.glInternalFormat = GL_RGBA8;
    operands.windowBuffer = 1;
    EXPECT_EQ(defaultAuxActionServices()->blit(access, c.kind, operands), 0);
    ASSERT_EQ(gSurfResBlits.size(), 1u);
    EXPECT_EQ(gSurfResBlits[0].shaderId, c.shaderId);
    EXPECT_EQ(gSurfResBlits[0].from, main->kernelBuffer);
    EXPECT_EQ(gSurfResBlits[0].to, copy->kernelBuffer);
    EXPECT_EQ(gSurfResBlits[0].srcFlip, c.flipped);
    EXPECT_EQ(gSurfResBlits[0].dstFlip, c.flipped);
  }
  gSurfResBlits.clear();
  AuxBlitOperands operands;
  operands.source = main.get();
  operands.sourceState = &state;
  operands.target = copy.get();
  operands.targetState = &state;
  SurfaceAccessContext elsewhere{};
  EXPECT_EQ(drawSurfResBlit(elsewhere, AuxBlit::StencilToCopy, operands), 1);
  operands.targetState = nullptr;
  EXPECT_EQ(drawSurfResBlit(access, AuxBlit::StencilToCopy, operands), 1);
  EXPECT_TRUE(gSurfResBlits.empty());
  setAuxBlitEngine(nullptr);
}

// Before a read of a storage-backed surface turned a quarter, its main
// image is drawn upright into the storage's separate allocation (without
// one the read takes the surface as it is): one sampled copy over the
// whole surface in normalised coordinates, every channel, the destination
// without the rotation and with width and height exchanged, the source
// keeping it. An upright surface is read as it is.
TEST_F(SurfResActionsOnKernel, ARotatedReadSurfaceIsDrawnUprightBeforeTheRead) {
  GLuint names[2] = {};
  glGenFramebuffers(1, names);
  glBindFramebuffer(GL_FRAMEBUFFER, names[0]);
  glGenRenderbuffers(1, names + 1);
  glBindRenderbuffer(GL_RENDERBUFFER, names[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, 16, 8);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, names[1]);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(ctx->readFramebuffer, nullptr);
  FramebufferState& state = ctx->readFramebuffer->state;
  // The read reads the stencil surface, which lives in a storage.
  constexpr int32_t kStorageSlot = 12;
  state.readSlot = kStorageSlot;
  RenderSurface* read = state.slots[kStorageSlot];
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->storage, nullptr);
  const uint32_t mask = 1u << kStorageSlot;

  resolveFramebufferForRead(ctx, state, mask, true, false);
  EXPECT_TRUE(gSurfResBlits.empty()) << "an upright surface is read as it is";
  SurfaceImageView published;
  ASSERT_TRUE(describeStorageImage(ctx, read, kSurfaceImageMain, published));
  ASSERT_NE(read->hardware, nullptr);
  read->hardware->storage.preparedStates[0].set(SurfaceField::Rotation, 1);
  const uint32_t format = read->hardware->storage.preparedStates[0].get(SurfaceField::SurfaceFormat);
  SurfaceStorageState* storage = read->storage->getState();
  ASSERT_NE(storage, nullptr);
  ASSERT_EQ(storage->copyResource, nullptr);
  resolveFramebufferForRead(ctx, state, mask, true, false);
  EXPECT_TRUE(gSurfResBlits.empty()) << "without a separate allocation the surface is read as it is";
  EXPECT_EQ(state.readFromCopy, 0u);

  OwnedSurface upright = surface(8, 16, 1);
  storage->copyResource = upright.get();
  resolveFramebufferForRead(ctx, state, mask, true, false);
  storage->copyResource = nullptr;
  ASSERT_EQ(gSurfResBlits.size(), 1u);
  const SurfResBlitSeen& b = gSurfResBlits[0];
  EXPECT_EQ(b.to, upright->kernelBuffer);
  EXPECT_NE(b.from, nullptr);
  EXPECT_NE(b.from, b.to);
  EXPECT_EQ(b.shaderId, 5u);
  expectVertex(b.v0, {16, 8, 1, 1, 0, 1}, "right bottom");
  expectVertex(b.v1, {0, 8, 0, 1, 0, 1}, "left bottom");
  expectVertex(b.v2, {0, 0, 0, 0, 0, 1}, "left top");
  EXPECT_FALSE(b.alphaOff || b.redOff || b.greenOff || b.blueOff);
  EXPECT_EQ(b.filter, uint32_t(GL_NEAREST));
  EXPECT_FALSE(b.srcFlip || b.dstFlip);
  EXPECT_EQ(b.srcRotation, 1u);
  EXPECT_EQ(b.dstRotation, 0u);
  EXPECT_EQ(b.dstColumns, 8u) << "a quarter turn exchanges width and height";
  EXPECT_EQ(b.dstRows, 16u);
  EXPECT_EQ(b.srcFormat, format);
  EXPECT_EQ(b.dstFormat, format);
  EXPECT_EQ(state.readFromCopy, 1u);
}

// A rotated state copied upright: a quarter or three-quarter turn exchanges
// the width and the height, a half turn only loses its rotation.
TEST(SurfResStateCopy, UnrotatingClearsTheRotationAndTurnsTheSize) {
  const struct {
    uint32_t rotation, width, height;
  } cases[] = {{1, 50, 100}, {2, 100, 50}, {3, 50, 100}, {0, 100, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    SurfaceState in = surfResState(100, 50, false);
    in.set(SurfaceField::Rotation, c.rotation);
    SurfaceState out{};
    unrotateSurfaceStateCopy(&out, &in);
    EXPECT_EQ(out.get(SurfaceField::Rotation), 0u);
    EXPECT_EQ(out.get(SurfaceField::WidthMinusOne) + 1, c.width);
    EXPECT_EQ(out.get(SurfaceField::HeightMinusOne) + 1, c.height);
    EXPECT_EQ(out.get(SurfaceField::SurfaceType), in.get(SurfaceField::SurfaceType));
  }
}

} // namespace
} // namespace qa
