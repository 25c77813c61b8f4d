// The aux operations on a hardware half attached to the simulated device:
// the depth and HiZ resolves and the pending-clear depth operations, the
// colour fast clear and resolves with their aux-unit rectangle and pixel
// stage, and the drawn stencil and depth-stencil clears.
#include "hw/rectops/AuxOperations.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/HardwareDirtyBits.h"
#include "hw/IndirectStateManager.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"
#include "core/context/Settings.h"
#include "hw/ShadowStateBlock.h"
#include "device/KernelBuffer.h"
#include "hw/SurfRes.h"
#include "hw/aux/AuxLifecycle.h"
#include "hw/aux/SurfResStateMachine.h"
#include "hw/rectops/DepthStencilClear.h"
#include "memory/ResourceInfo.h"
#include "tests/hw/rectops/DescribedBuffersOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

using test::DecodedBatch;
using test::DecodedCommand;

// Emitted aux operations are checked by decoding the commands they leave in a batch and comparing
// single dwords and bit fields with values worked out by hand. A test describes its allocations
// through auxResource, runs an emit function inside appended, and then picks commands by name from
// the decoded batch; verticesOf does the same and also reads back the vertices written meanwhile.
// The dirty bits, the shadow state and the settings live on between the cases of one test, so
// tests that depend on them set them first. The second fixture works on surfaces made by the
// device code instead, and judges creation and release by the kernel's count of live objects.
constexpr uint32_t kAuxOpBit27 = 1u << 27, kAuxOpBit28 = 1u << 28;

// Sizes are the plain pixel counts of level 0, without the minus-one form used in surface states.
// The pitch is not part of the shape: auxResource gives 4096 to all of them.
struct AuxResourceShape {
  uint64_t width;
  uint32_t height;
  uint32_t samples;
  int32_t bitsPerPixel;
  bool tall;
  HvqResourceType type;
};

// Adds hand-written resource descriptions to the buffers of the base fixture, so a test can choose
// samples, tiling and type freely without going through surface creation.
class AuxOperationsOnKernelTest : public test::DescribedBuffersOnKernel {
protected:
  /// An allocation whose resource describes \p shape.
  GpuResource* auxResource(const AuxResourceShape& shape) {
    // The buffer is 64 KiB whatever the shape says. A 1920 x 1080 surface at 32 bits would need
    // about 8 MB, so the rectangles the tests see follow from the description, not from the size
    // of the allocation.
    KernelBuffer* buffer = makeBuffer(64 * 1024);
    // Each description has its own heap object, so the pointer passed to describe stays valid when
    // the vector grows for the next resource.
    infos.emplace_back(new HvqResourceInfo{});
    HvqResourceInfo& info = *infos.back();
    info.main.type = shape.type;
    info.main.baseWidth = shape.width;
    info.main.baseHeight = shape.height;
    info.main.samples = shape.samples;
    info.main.bitsPerPixel = shape.bitsPerPixel;
    info.main.pitch = 4096;
    // Without this flag the description carries no tiling flag at all, since nothing else is set
    // on it here.
    if (shape.tall)
      info.main.flags.set(HvqFlag::tiledTall);
    describe(buffer, &info);
    return resources.back();
  }

  // Lists the command names from first to the end of the batch, to check their order. The start is
  // found by address, so first must point into b.Commands itself, as the pointers from named do; a
  // pointer to a copy gives an empty list.
  static std::vector<std::string> namesFrom(const DecodedBatch& b, const DecodedCommand* first) {
    std::vector<std::string> names;
    bool on = false;
    for (const DecodedCommand& c : b.Commands) {
      on = on || &c == first;
      if (on)
        names.push_back(c.name());
    }
    return names;
  }

  /// The vertices the next pipeline writes, read back from the internal
  /// vertex buffer after \p run.
  std::vector<float> verticesOf(const std::function<void()>& run, DecodedBatch* batchOut = nullptr) {
    // internalVertexUsed is a byte offset that grows as vertices are written, so the bytes between
    // its old and new value belong to this run. One rectangle of 3 vertices with 4 floats moves it
    // by 48, which gives 12 floats. The run must not set the offset back, as the unsigned
    // difference would then wrap.
    IndirectStateManager& ism = gpu.indirectState;
    const uint32_t before = ism.internalVertexUsed;
    DecodedBatch b = appended(run);
    if (batchOut)
      *batchOut = b;
    std::vector<float> out((ism.internalVertexUsed - before) / 4);
    // A run that draws nothing, such as a depth clear in mode 0, ends here. An empty vector may
    // have a null data pointer, which memcpy must not be given even for 0 bytes.
    if (out.empty())
      return out;
    std::memcpy(out.data(), ism.internalVertexMapping + before, out.size() * 4);
    return out;
  }

  // Owns the descriptions for as long as the test runs, because the resources were described
  // through raw pointers to them.
  std::vector<std::unique_ptr<HvqResourceInfo>> infos;
};

// A whole-allocation resolve: one operation with only its resolve bit and
// the sample exponent, the rectangle of level 0, then the post-sync write,
// the closing operation and the depth-cache flush with a stall.
TEST_F(AuxOperationsOnKernelTest, ResolvesCoverTheAllocationAndFlushTheDepthCache) {
  // The expected dword 1 is one operation bit plus the base-2 logarithm of the sample count from
  // bit 13 up: 4 samples give 2 << 13, or 0x4000, beside bit 27.
  struct Case {
    const char* name;
    bool hizResolve;
    uint32_t samples;
    uint32_t dword1;
  };
  const Case cases[] = {
      {"HiZ resolve", true, 1, kAuxOpBit27},
      {"depth resolve", false, 1, kAuxOpBit28},
      {"HiZ resolve of 4 samples", true, 4, kAuxOpBit27 | 2u << 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuResource* depth = auxResource({1920, 1080, c.samples, 32, false, HvqResourceType(2)});
    // The HiZ resource stays at 1 sample in all three cases, so the exponent 2 of the last case
    // has to come from the depth resource.
    GpuResource* hiz = auxResource({1920, 1080, 1, 8, false, HvqResourceType(2)});
    DepthBufferCommand image{};
    // Starting from the template gives the image a valid header and defaults. The bits set in
    // dword 1 afterwards are part of what the DEPTH_BUFFER command in the batch has to repeat.
    std::memcpy(image.dwords, commandTemplate(TemplateId::DepthBufferCommand), sizeof image.dwords);
    image.dwords[1] |= 0x5;
    const DecodedBatch b = appended([&] { emitDepthAuxOp(gpu, depth, hiz, &image, nullptr, c.hizResolve); });
    const std::vector<const DecodedCommand*> ops = named(b, "WM_HZ_OP");
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]->dword(1), c.dword1);
    EXPECT_EQ(ops[0]->dword(2), 0u);
    EXPECT_EQ(ops[0]->dword(3), 0x04380780u) << "1080 << 16 | 1920";
    const std::vector<std::string> tail = namesFrom(b, ops[0]);
    EXPECT_EQ(tail, (std::vector<std::string>{"WM_HZ_OP", "PIPE_CONTROL", "WM_HZ_OP", "PIPE_CONTROL"}));
    const std::vector<const DecodedCommand*> flushes = named(b, "PIPE_CONTROL");
    // The two flushes are counted from the end, since the set-up before the operation may write
    // others. This check also keeps size() - 2 from wrapping below zero.
    ASSERT_GE(flushes.size(), 2u);
    // Bits 14 and 15 hold the post-sync operation, where 1 is an immediate write, and bit 0 is the
    // depth-cache flush. The mask takes in both, so a flush merged into this command would fail
    // the check.
    EXPECT_EQ(flushes[flushes.size() - 2]->dword(1) & (3u << 14 | 1u), 1u << 14) << "post-sync write only";
    EXPECT_EQ(flushes.back()->dword(1) & (1u | 1u << 20), 1u | 1u << 20) << "depth-cache flush and stall";
    // The closing command has no operation bit and an empty rectangle, and its last dword is a
    // sample mask covering 16 samples. Dword 0 is skipped as the header.
    EXPECT_EQ(std::vector<uint32_t>(ops[1]->Dwords.begin() + 1, ops[1]->Dwords.end()),
              (std::vector<uint32_t>{0, 0, 0, 0xFFFF}));
    const std::vector<const DecodedCommand*> depthBuffers = named(b, "DEPTH_BUFFER");
    ASSERT_EQ(depthBuffers.size(), 1u);
    EXPECT_EQ(depthBuffers[0]->dword(1), image.dwords[1]) << "the caller's image";
    // The multisample state and the operation must agree on the sample count: the exponent sits in
    // bits 1 to 3 here and in bits 13 to 15 there, so both read 2 for 4 samples.
    EXPECT_EQ(named(b, "MULTISAMPLE").at(0)->dword(1) >> 1 & 7u, c.dword1 >> 13 & 7u);
    // The operation has replaced the depth buffers, blend and multisample state of the context, so
    // these bits must be set or the next draw would run with the state of the resolve.
    const HardwareDirtyBits& dirty = hw().dirty;
    EXPECT_TRUE(dirty.pipelineDirty & kPipelineDirtyDepthBuffers0);
    EXPECT_TRUE(dirty.pipelineDirty & kPipelineDirtyBlendDerived);
    EXPECT_TRUE(dirty.fixedFunctionDirty & kFixedFunctionDirtyMultisample);
  }
}

// The clears a pending depth clear turns into, through the depth-buffer
// operation (mode 0): the planes whose allocations are given, the
// full-surface bit only over the whole subresource of a resource not of
// type 1, and the operation resource's samples without a depth allocation.
TEST_F(AuxOperationsOnKernelTest, PendingDepthClearsSetTheirPlanesAndFullSurfaceBit) {
  struct Case {
    const char* name;
    bool depth, stencil;
    SurfResRect rect;
    HvqResourceType type;
    uint32_t stencilSamples;
    bool depthClear, stencilClear, fullSurface;
    uint32_t sampleExponent;
  };
  // The rectangle {1, 0, 63, 32} ends at x 64 like the full one, so that case fails the
  // whole-surface test by its origin alone, while {0, 0, 63, 32} fails by its width alone.
  const Case cases[] = {
      {"both planes, whole", true, true, {0, 0, 64, 32}, HvqResourceType(2), 1, true, true, true, 0},
      {"both planes, one pixel narrower", true, true, {0, 0, 63, 32}, HvqResourceType(2), 1, true, true, false, 0},
      {"both planes, off the origin", true, true, {1, 0, 63, 32}, HvqResourceType(2), 1, true, true, false, 0},
      {"resource type 1", true, true, {0, 0, 64, 32}, HvqResourceType(1), 1, true, true, false, 0},
      {"depth only", true, false, {0, 0, 64, 32}, HvqResourceType(2), 1, true, false, true, 0},
      {"stencil only, 4 samples", false, true, {0, 0, 64, 32}, HvqResourceType(2), 4, false, true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DepthAuxOperands operands;
    if (c.depth)
      operands.depth = auxResource({64, 32, 1, 32, false, c.type});
    if (c.stencil)
      operands.stencil = auxResource({64, 32, c.stencilSamples, 8, false, c.type});
    // The images are built from the templates and then changed in dword 1: bit 31 of the stencil
    // image is its enable bit, which the check on STENCIL_BUFFER looks for.
    DepthBufferCommand image{};
    std::memcpy(image.dwords, commandTemplate(TemplateId::DepthBufferCommand), sizeof image.dwords);
    image.dwords[1] |= 0x3;
    StencilBufferCommand stencilImage{};
    std::memcpy(stencilImage.dwords, commandTemplate(TemplateId::StencilBufferCommand), sizeof stencilImage.dwords);
    stencilImage.dwords[1] |= 1u << 31;
    // Both images are passed even when one allocation is missing. That way the checks show that
    // the allocation decides whether the caller's image or a null buffer is written.
    operands.depthImage = &image;
    operands.stencilImage = &stencilImage;
    ClearValue value{};
    value.stencil = 0x5A;
    value.depth = 0.25;
    const DecodedBatch b = appended(
        [&] { emitDepthStencilAuxOp(gpu, RectPipelineLinks{}, 0, c.rect, value, operands, nullptr, 0xFF); });
    const std::vector<const DecodedCommand*> ops = named(b, "WM_HZ_OP");
    ASSERT_EQ(ops.size(), 2u);
    // The stencil value is expected in the command just when stencil is cleared; the depth-only
    // case must leave the field 0 although the clear value still holds 0x5A.
    const test::HizOperationFields f = test::hizOperationFields(*ops[0]);
    EXPECT_EQ(f.DepthClear, c.depthClear);
    EXPECT_EQ(f.StencilClear, c.stencilClear);
    EXPECT_EQ(f.FullSurface, c.fullSurface);
    EXPECT_FALSE(f.DepthResolve || f.HizResolve) << "a clear resolves nothing";
    EXPECT_EQ(f.StencilValue, c.stencilClear ? 0x5Au : 0u);
    EXPECT_EQ(f.SampleExponent, c.sampleExponent);
    // The far corner is the origin plus the size and lies one past the last pixel: {1, 0, 63, 32}
    // is written as 1, 0, 64, 32.
    EXPECT_EQ(std::vector<uint32_t>({f.X0, f.Y0, f.X1, f.Y1}),
              std::vector<uint32_t>({uint32_t(c.rect.x), uint32_t(c.rect.y), uint32_t(c.rect.x + c.rect.width),
                                     uint32_t(c.rect.y + c.rect.height)}));
    const std::vector<const DecodedCommand*> depthBuffers = named(b, "DEPTH_BUFFER");
    ASSERT_EQ(depthBuffers.size(), 1u);
    const uint32_t* nullDepth = commandTemplate(TemplateId::DepthBufferCommand);
    EXPECT_EQ(depthBuffers[0]->dword(1), c.depth ? image.dwords[1] : nullDepth[1])
        << "without a depth allocation the null depth buffer";
    EXPECT_EQ(named(b, "STENCIL_BUFFER").at(0)->dword(1) >> 31, c.stencil ? 1u : 0u);
    EXPECT_TRUE(named(b, "PRIMITIVE").empty()) << "nothing drawn";
    EXPECT_EQ(named(b, "PIPE_CONTROL").size(), 1u) << "only the post-sync write: a clear needs no depth flush";
  }
}

// A colour aux operation draws the level's rectangle in aux units through
// a pixel stage without a kernel whose fields select the operation.
TEST_F(AuxOperationsOnKernelTest, ColorOperationsDrawTheLevelsAuxRectangle) {
  struct Case {
    const char* name;
    AuxResourceShape shape;
    uint32_t level;
    int32_t op;
    float x1, y1;
    uint32_t fastClear, resolveType;
  };
  // For the tall-tiled shapes the rectangles work out with a unit of 64 x 32 pixels: 1000 / 64
  // rounds up to 16 and 600 / 32 to 19, and the fast clear takes the next even height, 20. At 4
  // samples a unit of 8 x 2 fits: 100 / 8 rounds up to 13 and 50 / 2 is 25, with no further
  // rounding for the fast clear.
  const Case cases[] = {
      {"fast clear, 1000 x 600 tall tiles", {1000, 600, 1, 32, true, HvqResourceType(2)}, 0, kColorAuxFastClear, 16,
       20, 1, 0},
      {"full resolve of the same", {1000, 600, 1, 32, true, HvqResourceType(2)}, 0, kColorAuxFullResolve, 16, 19, 0,
       3},
      {"partial resolve of the same", {1000, 600, 1, 32, true, HvqResourceType(2)}, 0, kColorAuxPartialResolve, 16,
       19, 0, 1},
      {"4 samples, fast clear", {100, 50, 4, 32, false, HvqResourceType(2)}, 0, kColorAuxFastClear, 13, 25, 1, 0},
      {"4 samples, resolve", {100, 50, 4, 32, false, HvqResourceType(2)}, 0, kColorAuxFullResolve, 13, 25, 0, 3},
      // Level 1 of 256 x 1 is 128 x 1, not 128 x 0.
      {"level 1 of 256 x 1, fast clear", {256, 1, 1, 32, true, HvqResourceType(2)}, 1, kColorAuxFastClear, 2, 2, 1, 0},
      {"level 1 of 256 x 1, resolve", {256, 1, 1, 32, true, HvqResourceType(2)}, 1, kColorAuxFullResolve, 2, 1, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuResource* main = auxResource(c.shape);
    SurfaceState target{};
    // Dword 2 of the surface state holds width minus one in its low half and height minus one from
    // bit 16, so 1000 x 600 is 999 | 599 << 16. These are the sizes of level 0 even when the case
    // works on level 1.
    target.dwords[2] = (uint32_t(c.shape.width) - 1) | (c.shape.height - 1) << 16;
    DecodedBatch b;
    const std::vector<float> vertices = verticesOf(
        [&] { emitColorAuxOpRect(gpu, RectPipelineLinks{}, c.level, c.op, 0xF, target, main, nullptr); }, &b);
    ASSERT_EQ(vertices.size(), 12u);
    // Three corners are enough for a rectangle primitive: right bottom, left bottom, left top,
    // with the fourth implied. Every corner carries 1, 1 after its x and y.
    EXPECT_EQ(vertices, (std::vector<float>{c.x1, c.y1, 1, 1, 0, c.y1, 1, 1, 0, 0, 1, 1}));
    const std::vector<const DecodedCommand*> ps = named(b, "PIXEL_SHADER");
    ASSERT_EQ(ps.size(), 1u);
    // Bit 8 selects the fast clear and bits 6 and 7 the resolve type, 1 for partial and 3 for
    // full. One of the two fields is zero in each case, as an operation is either a clear or a
    // resolve.
    EXPECT_EQ(ps[0]->dword(6) >> 8 & 1u, c.fastClear);
    EXPECT_EQ(ps[0]->dword(6) >> 6 & 3u, c.resolveType);
    EXPECT_EQ(ps[0]->dword(6) >> 1 & 1u, 1u) << "16-pixel dispatch";
    EXPECT_EQ(ps[0]->dword(6) >> 23, 63u) << "the thread limit";
    EXPECT_EQ(ps[0]->dword(3) >> 31, 1u) << "single program flow";
    EXPECT_EQ(ps[0]->dword(7) >> 16 & 0x7Fu, 2u) << "dispatch start register";
    EXPECT_EQ(named(b, "MULTISAMPLE").at(0)->dword(1) >> 1 & 7u, c.shape.samples == 4 ? 2u : 0u);
    EXPECT_EQ(named(b, "PRIMITIVE").size(), 1u);
    const HardwareDirtyBits& dirty = hw().dirty;
    // Comparing the masked value with the mask itself demands that all these bits are set, while
    // further dirty bits are allowed.
    EXPECT_EQ(dirty.pipelineDirty & 0x7FFFFFFFFFD083FFull, 0x7FFFFFFFFFD083FFull)
        << "the next draw sends its pixel, blend and binding state again";
    EXPECT_EQ(dirty.fixedFunctionDirty & 0x1FEFE0Eu, 0x1FEFE0Eu);
  }
}

// A resolve writes every channel whatever the mask; a fast clear only the
// mask's. The blend record's write-disable bits show it (3 alpha, 2 red,
// 1 green, 0 blue).
TEST_F(AuxOperationsOnKernelTest, AResolveWritesEveryChannel) {
  struct Case {
    const char* name;
    int32_t op;
    uint32_t mask;
    uint32_t disables;
  };
  // The caller's mask counts red from bit 0 up to alpha in bit 3, whereas the disable bits swap
  // red and blue and are inverted. Mask 0x1 keeps red, so alpha (8), green (2) and blue (1) are
  // disabled, which makes 0xB; mask 0x7 leaves just alpha disabled, 0x8.
  const Case cases[] = {
      {"fast clear without alpha", kColorAuxFastClear, 0x7, 0x8},
      {"fast clear of red only", kColorAuxFastClear, 0x1, 0xB},
      {"resolve given red only", kColorAuxFullResolve, 0x1, 0x0},
      {"partial resolve given nothing", kColorAuxPartialResolve, 0x0, 0x0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuResource* main = auxResource({64, 64, 1, 32, true, HvqResourceType(2)});
    SurfaceState target{};
    target.dwords[2] = 63u | 63u << 16;
    const DecodedBatch b =
        appended([&] { emitColorAuxOpRect(gpu, RectPipelineLinks{}, 0, c.op, c.mask, target, main, nullptr); });
    const std::vector<const DecodedCommand*> pointers = named(b, "BLEND_STATE_POINTERS");
    ASSERT_EQ(pointers.size(), 1u);
    // The low 6 bits are not part of the offset, because blend state is aligned to 64 bytes. What
    // remains is relative to the start of the dynamic state, hence the addition to its mapping.
    const uint32_t at = pointers[0]->dword(1) & ~0x3Fu;
    // The first dword is common to all render targets and the next two are the entry of target 0,
    // so its write-disable bits are found in blend[1].
    uint32_t blend[3];
    std::memcpy(blend, gpu.indirectState.dynamicState.mapping + at, sizeof blend);
    EXPECT_EQ(blend[1] & 0xFu, c.disables);
  }
}

// The pixel scoreboard stall goes with a change of the thread limit only.
TEST_F(AuxOperationsOnKernelTest, TheThreadLimitStallIsWrittenOnce) {
  GpuResource* main = auxResource({64, 64, 1, 32, true, HvqResourceType(2)});
  SurfaceState target{};
  // A limit of 0 differs from the 63 that the colour operation sets, so the first operation has a
  // change to make whatever the set-up left behind.
  hw().shadow->pixelShaderThreadLimit = 0;
  // Dword 1 is compared as a whole, so a flush that carries the scoreboard stall among other bits
  // is not counted.
  auto stalls = [](const DecodedBatch& b) {
    uint32_t n = 0;
    for (const DecodedCommand* c : named(b, "PIPE_CONTROL"))
      n += c->dword(1) == (kPipeControlEmpty | kPipeControlPixelScoreboardStall) ? 1 : 0;
    return n;
  };
  const DecodedBatch first =
      appended([&] { emitColorAuxOpRect(gpu, RectPipelineLinks{}, 0, kColorAuxFastClear, 0xF, target, main, nullptr); });
  // This has to run after the first operation and without a reset between them, since it relies on
  // the shadow already holding 63 and on the main allocation being in the batch.
  const DecodedBatch second = appended(
      [&] { emitColorAuxOpRect(gpu, RectPipelineLinks{}, 0, kColorAuxFullResolve, 0xF, target, main, nullptr); });
  EXPECT_EQ(stalls(first), 1u);
  EXPECT_EQ(stalls(second), 0u);
  EXPECT_EQ(hw().shadow->pixelShaderThreadLimit, 63u);
  // The second finds the main allocation in the batch: a render-target
  // flush before it starts, and one after its primitive.
  const std::vector<const DecodedCommand*> secondFlushes = named(second, "PIPE_CONTROL");
  uint32_t renderTargetFlushes = 0;
  // Bit 12 is the render-target cache flush; each command adds 0 or 1.
  for (const DecodedCommand* c : secondFlushes)
    renderTargetFlushes += c->dword(1) >> 12 & 1u;
  EXPECT_EQ(renderTargetFlushes, 2u);
}

// A drawn stencil clear: one primitive per rectangle with the value as
// reference and the caller's mask as test and write mask.
TEST_F(AuxOperationsOnKernelTest, AStencilClearDrawsEachRectangleWithTheMask) {
  struct Case {
    const char* name;
    uint32_t stencilBitsMask, writeMask;
    uint32_t expectedMask;
  };
  // The expected masks equal (~stencilBitsMask | writeMask) & 0xFF: bits the stencil does not have
  // count as writable. For 0x0F and 0x03 that is 0xF0 | 0x03 = 0xF3, and with no stencil bits the
  // result is 0xFF whatever the write mask.
  const Case cases[] = {
      {"8 stencil bits, write mask 0x0F", 0xFF, 0x0F, 0x0F},
      {"no stencil bits, write mask 0xFF", 0, 0xFF, 0xFF},
      {"no stencil bits, write mask 0", 0, 0, 0xFF},
      {"4 stencil bits, write mask 0x03", 0x0F, 0x03, 0xF3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StencilAuxOperands operands;
    operands.stencil = auxResource({128, 128, 1, 8, false, HvqResourceType(2)});
    operands.stencilMask = clearStencilMask(c.stencilBitsMask, c.writeMask);
    DecodedBatch b;
    const std::vector<float> vertices =
        verticesOf([&] { emitStencilAuxOpRect(gpu, RectPipelineLinks{}, {10, 20, 30, 40}, operands, 0x35); }, &b);
    // The rectangle starts at 10, 20 and measures 30 x 40, so its far corner is 40, 60. The third
    // float of each vertex is the clear value as a number, 0x35 = 53.
    EXPECT_EQ(vertices, (std::vector<float>{40, 60, 53, 1, 10, 60, 53, 1, 10, 20, 53, 1}));
    EXPECT_EQ(named(b, "PRIMITIVE").size(), 1u);
    const std::vector<const DecodedCommand*> ds = named(b, "DEPTH_STENCIL");
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0]->dword(1) & 0xFu, 0xCu) << "stencil test and write, no depth";
    EXPECT_EQ(ds[0]->dword(1) >> 23 & 7u, 2u) << "REPLACE on pass";
    EXPECT_EQ(ds[0]->dword(2) >> 24, c.expectedMask) << "test mask";
    EXPECT_EQ(ds[0]->dword(2) >> 16 & 0xFFu, c.expectedMask) << "write mask";
    EXPECT_EQ(ds[0]->dword(3) >> 8 & 0xFFu, 0x35u) << "reference";
  }
}

// The drawn modes of a pending depth clear: a depth pass at the clear
// depth, then, with a stencil allocation, a stencil pass; mode 0 is one
// depth-buffer operation.
TEST_F(AuxOperationsOnKernelTest, DrawnDepthClearsPassDepthThenStencil) {
  struct Case {
    const char* name;
    int32_t mode;
    bool stencil;
    uint32_t pipelines, primitives, operations;
  };
  // The two operations counted for mode 0 are the clear and the command that closes it; a drawing
  // mode writes neither.
  const Case cases[] = {
      {"mode 1 with a separate stencil", 1, true, 2, 2, 0},
      {"mode 1, depth only", 1, false, 1, 1, 0},
      {"mode 2 takes the drawing path too", 2, true, 2, 2, 0},
      {"mode 0", 0, true, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DepthAuxOperands operands;
    operands.depth = auxResource({64, 64, 1, 32, false, HvqResourceType(2)});
    // Without this allocation the operand stays null, and a drawing mode is expected to leave out
    // the stencil pass although the clear value still names a stencil.
    if (c.stencil)
      operands.stencil = auxResource({64, 64, 1, 8, false, HvqResourceType(2)});
    ClearValue value{};
    value.depth = 0.75;
    value.stencil = 7;
    DecodedBatch b;
    const std::vector<float> vertices = verticesOf(
        [&] {
          emitDepthStencilAuxOp(gpu, RectPipelineLinks{}, c.mode, {0, 0, 64, 64}, value, operands, nullptr, 0xFF);
        },
        &b);
    // Bit 0 of the header dword turns the statistics on. A pipeline switches them off at its start
    // and on at its end, so adding up the bit counts finished pipelines.
    uint32_t statisticsOn = 0;
    for (const DecodedCommand* s : named(b, "VF_STATISTICS"))
      statisticsOn += s->dword(0) & 1u;
    EXPECT_EQ(statisticsOn, c.pipelines) << "each pipeline ends with statistics on";
    EXPECT_EQ(named(b, "PRIMITIVE").size(), c.primitives);
    EXPECT_EQ(named(b, "WM_HZ_OP").size(), c.operations);
    if (c.mode != 0) {
      // The depth pass comes first, so its 12 floats lead and those of a stencil pass may follow.
      // Index 2 is the z of the first vertex.
      ASSERT_GE(vertices.size(), 12u);
      EXPECT_EQ(vertices[2], 0.75f) << "the depth pass draws at the clear depth";
      const std::vector<const DecodedCommand*> ds = named(b, "DEPTH_STENCIL");
      // This must be fatal: ds[1] is read below when there is a stencil, and it exists only if
      // both pipelines were written.
      ASSERT_EQ(ds.size(), c.pipelines);
      EXPECT_EQ(ds[0]->dword(1) & 0xFu, 0x1u) << "depth write alone";
      if (c.stencil) {
        EXPECT_EQ(ds[1]->dword(1) & 0xFu, 0xCu) << "then the stencil pass";
      }
    } else {
      EXPECT_EQ(test::hizOperationFields(*named(b, "WM_HZ_OP")[0]).FullSurface, true);
    }
  }
}

// A separate aux allocation is relocated into the render target's aux
// address when the state has an aux mode, and so goes with the batch;
// without an aux mode it is not referenced.
TEST_F(AuxOperationsOnKernelTest, TheAuxAllocationGoesWithTheBatchWhenTheStateUsesIt) {
  for (uint32_t auxMode : {1u, 0u}) {
    SCOPED_TRACE(auxMode);
    // New allocations for each aux mode keep the two rounds apart, so the handles looked up belong
    // to the batch just submitted.
    GpuResource* main = auxResource({64, 64, 1, 32, true, HvqResourceType(2)});
    GpuResource* aux = auxResource({64, 64, 1, 8, true, HvqResourceType(2)});
    SurfaceState target{};
    target.set(SurfaceField::AuxMode, auxMode);
    // The operation is emitted directly and then submitted, because the question is which objects
    // the kernel receives with the batch, and decoded commands do not show that.
    emitColorAuxOpRect(gpu, RectPipelineLinks{}, 0, kColorAuxFullResolve, 0xF, target, main, aux);
    noteGpuWork(gpu);
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
    sim::SubmittedBatch last;
    ASSERT_TRUE(kernel().lastSubmittedBatch(last));
    // Counts the entries instead of searching for one, so an allocation listed twice in a batch
    // would fail too.
    const auto has = [&](GpuResource* r) {
      return std::count(last.ObjectHandles.begin(), last.ObjectHandles.end(), getBufferHandle(*r->kernelBuffer));
    };
    EXPECT_EQ(has(main), 1);
    EXPECT_EQ(has(aux), auxMode ? 1 : 0);
  }
}

// An empty request list writes the whole stencil pipeline without a
// primitive.
TEST_F(AuxOperationsOnKernelTest, AnEmptyStencilRequestListDrawsNothing) {
  StencilAuxOperands operands;
  operands.stencil = auxResource({32, 32, 1, 8, false, HvqResourceType(2)});
  // The null list is passed together with a count of 0, so there is no rectangle to read from it.
  const DecodedBatch b =
      appended([&] { emitStencilAuxOpRects(gpu, RectPipelineLinks{}, nullptr, 0, 0x11, operands); });
  EXPECT_TRUE(named(b, "PRIMITIVE").empty());
  EXPECT_EQ(named(b, "DEPTH_STENCIL").size(), 1u);
  EXPECT_EQ(named(b, "VF_STATISTICS").size(), 2u) << "off, then on at the end";
}

// On a platform that wants it, the first depth-buffer operation of a batch
// runs the workaround flush sequence and marks it; the next one does not.
TEST_F(AuxOperationsOnKernelTest, TheWorkaroundFlushesRunOncePerBatch) {
  setWorkaround(Workaround::DepthStencilOptimisation);
  // The pending mark is set by hand so that the first operation finds the flushes still due. It is
  // not set again before the second, which must find it used up.
  hw().shadow->workaroundFlushPending = 1;
  GpuResource* depth = auxResource({64, 64, 1, 32, false, HvqResourceType(2)});
  // Cleared so that the bit checked next can only come from the operation. The same is done before
  // the second one, where the bit left by the first would make the check fail.
  hw().dirty.fixedFunctionDirty = 0;
  const DecodedBatch first = appended([&] { emitDepthAuxOp(gpu, depth, nullptr, nullptr, nullptr, true); });
  EXPECT_TRUE(hw().dirty.fixedFunctionDirty & kFixedFunctionDirtyDepthStencilOptimisation);
  hw().dirty.fixedFunctionDirty = 0;
  const DecodedBatch second = appended([&] { emitDepthAuxOp(gpu, depth, nullptr, nullptr, nullptr, true); });
  EXPECT_FALSE(hw().dirty.fixedFunctionDirty & kFixedFunctionDirtyDepthStencilOptimisation);
  EXPECT_EQ(named(first, "LOAD_REGISTER_IMM").size(), 1u) << "the depth-cache register write";
  EXPECT_TRUE(named(second, "LOAD_REGISTER_IMM").empty());
  // The total is compared as well, since both operations write their usual flushes and the first
  // has those of the workaround on top.
  EXPECT_GT(named(first, "PIPE_CONTROL").size(), named(second, "PIPE_CONTROL").size());
}

// "OGL_flushCommandBufferPerPrimitive" submits the batch after each depth
// aux operation.
TEST_F(AuxOperationsOnKernelTest, ADebugSettingSubmitsAfterEachOperation) {
  GpuResource* depth = auxResource({64, 64, 1, 32, false, HvqResourceType(2)});
  for (int32_t perPrimitive : {0, 1}) {
    SCOPED_TRACE(perPrimitive);
    settings().OGL_flushCommandBufferPerPrimitive = perPrimitive;
    // Taken anew in each round, because the count covers the whole test; the setting's value, 0 or
    // 1, is then the number of batches that the operation may add.
    const size_t before = kernel().submittedBatches().size();
    emitDepthAuxOp(gpu, depth, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(kernel().submittedBatches().size(), before + size_t(perPrimitive));
  }
  // Turned off again so that nothing after the loop submits per operation. The check in the loop
  // is not fatal, so a failing round still gets here.
  settings().OGL_flushCommandBufferPerPrimitive = 0;
}

} // namespace
} // namespace qa

namespace qa {
namespace {

// The aux surfaces a tracking makes on its main allocation's device: a HiZ
// surface for any main surface, a colour aux surface only beside a main
// surface in tall tiles, each shaped like the main surface, zero-filled
// when asked, and gone from the kernel once the lifecycle releases it.
class AuxSurfacesOnKernelTest : public test::StageCommandsOnKernel {};

TEST_F(AuxSurfacesOnKernelTest, TheLifecycleMakesAndFreesDeviceSurfaces) {
  struct Case {
    const char* name;
    uint32_t mainUsage;
    bool wide;
    int32_t auxKind;
    bool made;
  };
  const Case cases[] = {
      {"HiZ beside a depth surface", 0x4, false, kAuxKindHiz, true},
      {"colour aux beside a tall-tiled surface", 0, false, kAuxKindColor, true},
      {"no colour aux beside a wide-tiled surface", 0, true, kAuxKindColor, false},
  };
  const SurfaceFormatRecord format{32, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelBuffer* mainBuffer = createSurfaceBuffer(*Device, nullptr, c.mainUsage, 60, 20, 0, 1, &format, 1);
    ASSERT_NE(mainBuffer, nullptr);
    if (c.wide) {
      // The surface was created in tall tiles, and its description is now changed by hand to wide
      // ones. The old flag is cleared first so that the description names one tiling.
      mainBuffer->resourceInfo->main.flags.clear(HvqFlag::tiledTall);
      mainBuffer->resourceInfo->main.flags.set(HvqFlag::tiledWide);
    }
    LinearBufferResource main;
    main.kernelBuffer = mainBuffer;
    {
      // The tracking lives in an inner block because its binding points at main: it has to be gone
      // before main gives up its buffer below.
      SurfRes surfRes;
      surfRes.binding.primary = &main;
      AuxLifecycle& lifecycle = surfRes.lifecycle;
      // Counted after the main surface exists, so any difference from here on is the aux surface.
      const uint64_t before = kernel().liveObjectCount();
      // The kind is chosen before the state becomes wanted, since realize acts on both. Where no
      // surface can be made, realize leaves the state at wanted and the allocation null.
      lifecycle.auxKind = c.auxKind;
      lifecycle.changeState(kAuxWanted);
      lifecycle.realize();
      EXPECT_EQ(lifecycle.state, c.made ? kAuxAllocated : kAuxWanted);
      // Fatal because the description of the aux surface is read through this pointer when one was
      // made.
      ASSERT_EQ(surfRes.aux.allocation != nullptr, c.made);
      EXPECT_EQ(kernel().liveObjectCount(), before + (c.made ? 1 : 0));
      if (c.made) {
        const HvqResourceInfo& info = *surfRes.aux.allocation->kernelBuffer->resourceInfo;
        EXPECT_EQ(info.main.flags.has(HvqFlag::hierDepth), c.auxKind == kAuxKindHiz);
      }
      // Also run in the case where nothing was made: reset has to cope with a null allocation, and
      // the object count must stay as it was.
      lifecycle.reset();
      EXPECT_EQ(surfRes.aux.allocation, nullptr);
      EXPECT_EQ(kernel().liveObjectCount(), before) << "the aux surface is freed";
    }
    main.releaseDeviceBuffer(nullptr);
  }
}

// A HiZ surface asked for again keeps the one the tracking has: a second
// surface would leave the first one behind.
TEST_F(AuxSurfacesOnKernelTest, ASecondHizRequestKeepsTheFirstSurface) {
  const SurfaceFormatRecord format{32, 0};
  LinearBufferResource main;
  main.kernelBuffer = createSurfaceBuffer(*Device, nullptr, 0x4, 60, 20, 0, 1, &format, 1);
  ASSERT_NE(main.kernelBuffer, nullptr);
  {
    SurfRes surfRes;
    surfRes.binding.primary = &main;
    const uint64_t before = kernel().liveObjectCount();
    ASSERT_TRUE(surfRes.lifecycle.allocateHiz(kSurfResRenderbuffer, 64));
    GpuResource* first = surfRes.aux.allocation;
    // Asks with another kind of owner and another last argument, 60 instead of 64. The call still
    // reports success, and neither the pointer nor the object count may change.
    EXPECT_TRUE(surfRes.lifecycle.allocateHiz(kSurfResTexturePlane, 60));
    EXPECT_EQ(surfRes.aux.allocation, first);
    EXPECT_EQ(kernel().liveObjectCount(), before + 1);
    // Frees the surface through releaseAllocation directly. The count returning to its start shows
    // that no second surface was left over.
    surfRes.lifecycle.releaseAllocation();
    EXPECT_EQ(kernel().liveObjectCount(), before);
  }
  main.releaseDeviceBuffer(nullptr);
}

} // namespace
} // namespace qa
