// The buffer surface builders at the ends of their ranges, the tiling of
// a resource's layout, the renderability test of attachment formats and
// the in-place decompression through the blit engine.
#include "hw/BufferSurfaceStates.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/SurfaceRecords.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfo.h"
#include "hw/SurfaceInputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

using F = SurfaceField;

struct BufferFields {
  uint32_t type, format, width, height, depth, pitch;
};

BufferFields decode(const uint32_t (&s)[16], uint32_t depthBits) {
  return {s[0] >> 29,
          s[0] >> 18 & 0x3FF,
          s[2] & 0x7F,
          s[2] >> 16 & 0x3FFF,
          s[3] >> 21 & ((1u << depthBits) - 1),
          s[3] & 0x3FFFF};
}

class BufferSurfaceStatesTest : public ::testing::Test {
protected:
  void SetUp() override { buildCommandTemplates(); }
};

// Sizes a field cannot hold: ranges longer than the fields hold are cut to
// the longest they hold (never wrapping round to a short surface), empty
// ones are null surfaces.
TEST_F(BufferSurfaceStatesTest, RangesTheFieldsCannotHoldAreCutOrNull) {
  using Fill = void (*)(uint32_t (&)[16], uint32_t);
  struct Case {
    const char* what;
    Fill fill;
    uint32_t depthBits;
    uint32_t size;
    BufferFields expected;
  };
  const Case cases[] = {
      {"100-byte uniform buffer", fillUniformBufferSurfaceState, 10, 100, {4, 0, 6, 0, 0, 15}},
      {"1 GiB storage buffer", fillRawBufferSurfaceStateWide, 10, 1u << 30, {4, 0x1FF, 0x7F, 0x3FFF, 0x1FF, 0}},
      {"2^27 + 16-byte counter buffer cut at 2^27", fillRawBufferSurfaceState, 6, (1u << 27) + 16,
       {4, 0x1FF, 0x7F, 0x3FFF, 0x3F, 0}},
      {"4 GiB - 1 storage buffer cut at 2^31", fillRawBufferSurfaceStateWide, 10, 0xFFFFFFFFu,
       {4, 0x1FF, 0x7F, 0x3FFF, 0x3FF, 0}},
      {"largest uniform buffer", fillUniformBufferSurfaceState, 10, 0xFFFFFFFFu, {4, 0, 0x7F, 0x3FFF, 0x7F, 15}},
      {"empty uniform range", fillUniformBufferSurfaceState, 10, 0, {7, 0, 0, 0, 0, 15}},
      {"empty counter range", fillRawBufferSurfaceState, 6, 0, {7, 0x1FF, 0, 0, 0, 0}},
      {"empty dispatch-indirect buffer", fillDispatchIndirectSurfaceState, 6, 0, {7, 0x1FF, 0, 0, 0, 0}},
      {"12-byte dispatch-indirect buffer", fillDispatchIndirectSurfaceState, 6, 12, {4, 0x1FF, 11, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint32_t state[16];
    c.fill(state, c.size);
    const BufferFields got = decode(state, c.depthBits);
    EXPECT_EQ(got.type, c.expected.type) << c.what;
    EXPECT_EQ(got.format, c.expected.format) << c.what;
    EXPECT_EQ(got.width, c.expected.width) << c.what;
    EXPECT_EQ(got.height, c.expected.height) << c.what;
    EXPECT_EQ(got.depth, c.expected.depth) << c.what;
    EXPECT_EQ(got.pitch, c.expected.pitch) << c.what;
  }
}

// The dispatch-indirect surface starts from its own template and keeps
// that template's pitch and cache-control dword.
TEST_F(BufferSurfaceStatesTest, TheDispatchIndirectSurfaceKeepsItsTemplatesOtherFields) {
  const uint32_t* tmpl = commandTemplate(TemplateId::SurfaceStateContextRawBuffer);
  uint32_t state[16];
  fillDispatchIndirectSurfaceState(state, 4096);
  EXPECT_EQ(state[1], tmpl[1]);
  EXPECT_EQ(state[3] & 0x3FFFF, tmpl[3] & 0x3FFFF);
  EXPECT_EQ(state[2] & 0x7F, 0x7Fu);
  EXPECT_EQ(state[2] >> 16 & 0x3FFF, 31u);
}

PixelFormatFields formatFields(uint16_t primary, uint16_t linear) {
  PixelFormatFields f{};
  f.primaryFormat = primary;
  f.linearFormat = linear;
  return f;
}

// Depth and stencil attachments render into the depth or stencil render
// formats only; colour attachments need the render capability, and the
// sample count's support when multisampled. ES judges the hardware format,
// desktop GL its linear twin.
TEST_F(BufferSurfaceStatesTest, AttachmentFormatsAreRenderableByTheirCapabilities) {
  // 0x146 (luminance) renders only as the luma plane of the primary
  // multi-planar layout; 0x140 (R8) renders; 0x0D8 (R32F) and 0x0D9 are
  // depth render formats; 0x11A renders single-sampled only.
  const PixelFormatFields luminance = formatFields(0x146, 0x140);
  const PixelFormatFields depth32 = formatFields(0x0D8, 0x0D8);
  const PixelFormatFields depth24 = formatFields(0x0D9, 0x0D9);
  const PixelFormatFields rgba8 = formatFields(0x0C7, 0x0C7);
  const PixelFormatFields singleSampled = formatFields(0x11A, 0x11A);
  struct Case {
    const char* what;
    const PixelFormatFields* storage;
    const PixelFormatFields* tracker;
    bool es;
    uint32_t samples;
    bool yuv;
    bool depthOrStencil;
    bool renderable;
  };
  const Case cases[] = {
      {"ES luminance", &luminance, nullptr, true, 1, false, false, false},
      {"ES luminance as the luma plane", &luminance, nullptr, true, 1, true, false, true},
      {"desktop reads the linear twin", &luminance, nullptr, false, 1, false, false, true},
      {"depth 32 as depth", &depth32, nullptr, false, 1, false, true, true},
      {"depth 24 as depth", &depth24, nullptr, false, 4, false, true, true},
      {"RGBA8 as depth", &rgba8, nullptr, false, 1, false, true, false},
      {"the tracker's format without storage", nullptr, &depth32, false, 1, false, true, true},
      {"the storage's format before the tracker's", &rgba8, &depth32, false, 1, false, true, false},
      {"neither: colour", nullptr, nullptr, false, 1, false, false, true},
      {"neither: depth", nullptr, nullptr, false, 1, false, true, false},
      {"RGBA8 with 4 samples", &rgba8, nullptr, false, 4, false, false, true},
      {"single-sample-only format, 1 sample", &singleSampled, nullptr, false, 1, false, false, true},
      {"single-sample-only format, 4 samples", &singleSampled, nullptr, false, 4, false, false, false},
  };
  for (const Case& c : cases) {
    const AttachmentFormatInputs in{c.storage, c.tracker, c.es, c.samples, c.yuv};
    EXPECT_EQ(isAttachmentFormatRenderable(in, c.depthOrStencil), c.renderable) << c.what;
  }
}

// The tiling a surface builder writes for a resource's layout flags; a
// linear resource is linear whatever tiling flags it also carries.
TEST_F(BufferSurfaceStatesTest, TheTileModeFollowsTheLayoutFlagsLinearFirst) {
  struct Case {
    const char* what;
    std::vector<HvqFlagBit> flags;
    uint32_t mode;
  };
  const Case cases[] = {
      {"linear", {HvqFlag::linear}, 0},
      {"X-major", {HvqFlag::tiledWide}, 2},
      {"Y-major", {HvqFlag::tiledTall}, 3},
      {"W-major", {HvqFlag::tiledStencil}, 1},
      {"no tiling flag", {}, 0},
      {"linear over X-major", {HvqFlag::linear, HvqFlag::tiledWide}, 0},
      {"X-major over Y-major", {HvqFlag::tiledWide, HvqFlag::tiledTall}, 2},
      {"Y-major over W-major", {HvqFlag::tiledTall, HvqFlag::tiledStencil}, 3},
  };
  for (const Case& c : cases) {
    HvqResourceInfo info{};
    for (HvqFlagBit f : c.flags)
      info.main.flags.set(f);
    EXPECT_EQ(getResourceTileMode(info), c.mode) << c.what;
  }
}

SurfaceBlitRequest seen{};
SurfaceState seenSource{}, seenDestination{};
bool blitResult = true;

bool recordBlit(void*, const SurfaceBlitRequest& request) {
  seen = request;
  seenSource = *request.sourceState;
  seenDestination = *request.destinationState;
  return blitResult;
}

// The surface is read with its aux surface and written without it, over
// its full width and height, by the decompression blit.
TEST_F(BufferSurfaceStatesTest, ASurfaceIsDecompressedByOneFullSizeBlit) {
  LinearBufferResource source, destination;
  SurfaceState state{};
  state.set(F::WidthMinusOne, 639);
  state.set(F::HeightMinusOne, 479);
  state.set(F::AuxMode, 1);
  state.set(F::AuxPitchMinusOne, 12);
  state.setAuxBaseAddress(0x5000);
  state.dwords[12] = 0x3F800000;
  const SurfaceBlitSink sink{recordBlit, nullptr};
  for (bool result : {true, false}) {
    blitResult = result;
    EXPECT_EQ(resolveSurfaceByBlit(sink, &destination, &source, state), result);
    EXPECT_EQ(seen.source, &source);
    EXPECT_EQ(seen.destination, &destination);
    EXPECT_EQ(seen.width, 640u);
    EXPECT_EQ(seen.height, 480u);
    EXPECT_EQ(seen.filter, 0u);
    EXPECT_EQ(seen.kind, 34u);
    EXPECT_EQ(seen.mode, 5u);
    EXPECT_EQ(std::memcmp(seenSource.dwords, state.dwords, sizeof(state.dwords)), 0);
    EXPECT_EQ(seenDestination.get(F::AuxMode), 0u);
    EXPECT_EQ(seenDestination.get(F::AuxPitchMinusOne), 0u);
    EXPECT_EQ(seenDestination.auxBaseAddress(), 0u);
    EXPECT_EQ(seenDestination.dwords[12], 0u);
    EXPECT_EQ(seenDestination.get(F::WidthMinusOne), 639u);
  }
  EXPECT_FALSE(resolveSurfaceByBlit(SurfaceBlitSink{}, &destination, &source, state)) << "no engine installed";
}

} // namespace
} // namespace qa
