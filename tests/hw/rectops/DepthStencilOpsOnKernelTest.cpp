// The depth and stencil rectangle operations on a hardware half attached
// to the simulated device: the depth-buffer operation command's fields,
// the HiZ clears and resolves over the layers of a view, the clear value
// they carry, and the flush sequence that only the first rectangle
// pipeline of a batch runs on platforms that want it.
#include "hw/rectops/DepthStencilClear.h"

#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/SurfaceInputs.h"
#include "hw/Workarounds.h"
#include "hw/blit/surface/AuxRecords.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::hizOperationFields;
using test::HizOperationFields;

// The operation command alone: which bits each request sets.
TEST(HizOperationCommandTest, EachRequestSetsItsBitsAndCorners) {
  struct Case {
    const char* name;
    RectOpRequest request;
    bool depthClear, stencilClear, fullSurface;
    uint32_t stencilValue, samples;
    HizOperationFields expected;
  };
  const Case cases[] = {
      {"a HiZ resolve of 1920 x 1080", {kRectOpHizResolve, 0, 1920, 0, 1080}, false, false, false, 0, 1,
       {false, false, false, true, false, 0, 0, 0, 0, 1920, 1080, 0xFFFF}},
      {"a depth resolve", {kRectOpDepthResolve, 0, 64, 0, 32}, false, false, false, 0, 1,
       {false, false, true, false, false, 0, 0, 0, 0, 64, 32, 0xFFFF}},
      {"a full-surface clear with stencil", {kRectOpHizClear, 0, 16, 0, 8}, true, true, true, 0x1A5, 4,
       {true, true, false, false, true, 0xA5, 2, 0, 0, 16, 8, 0xFFFF}},
      {"corners past 65,535 keep their low 16 bits", {kRectOpHizClear, 65536 + 5, 65536 + 9, 3, 70000}, true, false,
       false, 0, 16, {false, true, false, false, false, 0, 4, 5, 3, 9, 70000 - 65536, 0xFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t command[5];
    buildHizOperation(c.request, c.depthClear, c.stencilClear, c.fullSurface, c.stencilValue, c.samples, command);
    EXPECT_EQ(command[0], 0x78520003u);
    test::DecodedCommand decoded;
    decoded.Dwords.assign(command, command + 5);
    const HizOperationFields f = hizOperationFields(decoded);
    const HizOperationFields& e = c.expected;
    EXPECT_EQ(f.StencilClear, e.StencilClear);
    EXPECT_EQ(f.DepthClear, e.DepthClear);
    EXPECT_EQ(f.DepthResolve, e.DepthResolve);
    EXPECT_EQ(f.HizResolve, e.HizResolve);
    EXPECT_EQ(f.FullSurface, e.FullSurface);
    EXPECT_EQ(f.StencilValue, e.StencilValue);
    EXPECT_EQ(f.SampleExponent, e.SampleExponent);
    EXPECT_EQ(std::vector<uint32_t>({f.X0, f.Y0, f.X1, f.Y1}), std::vector<uint32_t>({e.X0, e.Y0, e.X1, e.Y1}));
    EXPECT_EQ(f.SampleMask, e.SampleMask);
    // Bits 29, 26, 24 and 12:0 stay the template's zeros.
    EXPECT_EQ(command[1] & (1u << 29 | 1u << 26 | 1u << 24 | 0x1FFFu), 0u);
  }
  uint32_t resolve[5];
  buildHizOperation({kRectOpHizResolve, 0, 1920, 0, 1080}, false, false, false, 0, 1, resolve);
  EXPECT_EQ(resolve[3], 0x04380780u) << "1080 << 16 | 1920";
}

class DepthStencilOpsOnKernelTest : public test::StageCommandsOnKernel {
protected:
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    hw().drawSurfaces.markStorageRendered = nullptr;
  }

  ShadowStateBlock& shadow() { return *hw().shadow; }

  GpuResource* allocation() {
    makeBuffer(64 * 1024);
    return resources.back();
  }

  /// A storage-backed depth surface with a HiZ allocation, viewing layers
  /// \p first to \p last (a single layer when they are equal).
  RenderSurfaceFields depthSurface(SurfaceStorageFields& storage, SurfaceSubresource& sub, uint32_t first,
                                   uint32_t last) {
    storage.deviceResource = allocation();
    storage.extraAllocation = allocation();
    storage.isDepth = 1;
    uint32_t* image = storage.preparedDepth.dwords;
    std::memcpy(image, commandTemplate(TemplateId::DepthBufferCommand), sizeof storage.preparedDepth.dwords);
    image[4] = (16u - 1) << 4 | (8u - 1) << 18;
    sub = SurfaceSubresource{};
    sub.layered = first != last;
    sub.firstLayer = first;
    sub.layerCountMinusOne = last - first;
    RenderSurfaceFields surface{};
    surface.storage = &storage;
    surface.subresource = &sub;
    return surface;
  }

  static std::vector<const test::DecodedCommand*> named(const test::DecodedBatch& b, const char* name) {
    std::vector<const test::DecodedCommand*> found;
    for (const test::DecodedCommand& c : b.Commands)
      if (std::string(c.name()) == name)
        found.push_back(&c);
    return found;
  }
};

// A HiZ clear or resolve over a view of layers 2 to 5 runs one operation
// per layer, each after depth-buffer commands naming that layer, then the
// closing operation; the full-surface bit needs the whole level and a
// resource type other than 1.
TEST_F(DepthStencilOpsOnKernelTest, OperationsRunPerLayerAndCloseOnce) {
  struct Case {
    const char* name;
    RectOpRequest request;
    bool resourceTypeOne;
    bool fullSurface;
  };
  const Case cases[] = {
      {"a clear of the whole level", {kRectOpHizClear, 0, 16, 0, 8}, false, true},
      {"a clear one pixel short", {kRectOpHizClear, 0, 15, 0, 8}, false, false},
      {"a clear of a resource of type 1", {kRectOpHizClear, 0, 16, 0, 8}, true, false},
      {"a HiZ resolve", {kRectOpHizResolve, 0, 16, 0, 8}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceStorageFields storage{};
    SurfaceSubresource sub{};
    RenderSurfaceFields depth = depthSurface(storage, sub, 2, 5);
    DepthStencilClearTarget target{};
    target.depth = &depth;
    target.planes = kClearPlaneDepth;
    target.levelWidth = 16;
    target.levelHeight = 8;
    target.resourceTypeOne = c.resourceTypeOne;
    const test::DecodedBatch b = appended([&] { emitHizOpRect(gpu, target, c.request); });
    const std::vector<const test::DecodedCommand*> ops = named(b, "WM_HZ_OP");
    const std::vector<const test::DecodedCommand*> buffers = named(b, "DEPTH_BUFFER");
    ASSERT_EQ(ops.size(), 5u) << "four layers and the closing operation";
    ASSERT_EQ(buffers.size(), 4u);
    for (uint32_t layer = 0; layer < 4; ++layer) {
      EXPECT_EQ(buffers[layer]->dword(5) >> 10 & 0x7FFu, 2 + layer) << "minimum array element";
      const HizOperationFields f = hizOperationFields(*ops[layer]);
      EXPECT_EQ(f.FullSurface, c.fullSurface);
      EXPECT_EQ(f.DepthClear, c.request.kind == kRectOpHizClear);
      EXPECT_EQ(f.HizResolve, c.request.kind == kRectOpHizResolve);
    }
    const test::DecodedCommand& closing = *ops.back();
    EXPECT_EQ(std::vector<uint32_t>(closing.Dwords.begin() + 1, closing.Dwords.end()),
              std::vector<uint32_t>({0, 0, 0, 0xFFFF}));
    EXPECT_TRUE(hw().dirty.pipelineDirty & kPipelineDirtyDepthBuffers0);
  }
}

// A HiZ clear of a surface fast-cleared before carries its clear depth as
// a valid clear value, and keeps it as the storage's image; stencil rides
// along with the masked value.
TEST_F(DepthStencilOpsOnKernelTest, AHizClearCarriesTheRecordsDepthAndTheMaskedStencil) {
  SurfaceStorageFields storage{};
  SurfaceSubresource sub{};
  RenderSurfaceFields depth = depthSurface(storage, sub, 0, 0);
  SurfaceStorageFields stencilStorage{};
  stencilStorage.deviceResource = allocation();
  RenderSurfaceFields stencil{};
  stencil.storage = &stencilStorage;
  HizRecord record;
  record.clearDepthState = kHizClearDepthOfRenderbuffer;
  record.clearDepth = 0.5;
  DepthStencilClearTarget target{};
  target.depth = &depth;
  target.stencil = &stencil;
  target.planes = kClearPlaneDepth | kClearPlaneStencil;
  target.stencilValue = 0xAB;
  target.stencilMask = clearStencilMask(0xFF, 0x0F);
  target.hiz = &record;
  target.levelWidth = 16;
  target.levelHeight = 8;
  const test::DecodedBatch b = appended([&] { emitHizOpRect(gpu, target, {kRectOpHizClear, 0, 16, 0, 8}); });
  const std::vector<const test::DecodedCommand*> clears = named(b, "CLEAR_PARAMS");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0]->dword(1), 0x3F000000u) << "0.5 as f32";
  EXPECT_EQ(clears[0]->dword(2) & 1u, 1u) << "valid";
  EXPECT_EQ(storage.preparedClear.dwords[1], 0x3F000000u);
  const std::vector<const test::DecodedCommand*> ops = named(b, "WM_HZ_OP");
  ASSERT_EQ(ops.size(), 2u);
  const HizOperationFields f = hizOperationFields(*ops[0]);
  EXPECT_TRUE(f.StencilClear);
  EXPECT_EQ(f.StencilValue, 0xABu & 0x0Fu) << "bits 4-7 cleared by the write mask";
  EXPECT_EQ(clearStencilMask(0xFF, 0xFF), 0xFFu);
  EXPECT_EQ(clearStencilMask(0, 0), 0xFFu) << "no stencil bits: every bit passes";
  // The ordinary clear of the same surface sends the clear value with its
  // depth buffer too.
  storage.preparedClear = ClearParamsCommand{};
  const test::DecodedBatch ordinary = appended(
      [&] { emitDepthStencilClearRect(gpu, RectPipelineLinks{}, target, {kRectOpOrdinaryClear, 0, 16, 0, 8}); });
  const std::vector<const test::DecodedCommand*> ordinaryClears = named(ordinary, "CLEAR_PARAMS");
  ASSERT_EQ(ordinaryClears.size(), 1u);
  EXPECT_EQ(ordinaryClears[0]->dword(1), 0x3F000000u);
  EXPECT_EQ(storage.preparedClear.dwords[2] & 1u, 1u);
}

// The flush sequence before the first rectangle pipeline's depth state
// runs once per batch, and only on platforms that want it.
TEST_F(DepthStencilOpsOnKernelTest, OnlyTheFirstPipelineOfABatchRunsTheFlushSequence) {
  for (bool wanted : {false, true}) {
    SCOPED_TRACE(wanted ? "wanted" : "not wanted");
    setWorkaround(Workaround::DepthStencilOptimisation, wanted);
    shadow().workaroundFlushPending = wanted ? 1 : 0;
    SurfaceStorageFields storage{};
    SurfaceSubresource sub{};
    RenderSurfaceFields depth = depthSurface(storage, sub, 0, 0);
    DepthStencilClearTarget target{};
    target.depth = &depth;
    target.planes = kClearPlaneDepth;
    target.depthValue = 0.25;
    const RectPipelineLinks links{};
    const RectOpRequest request{kRectOpOrdinaryClear, 0, 16, 0, 8};
    uint32_t writes = 0;
    for (int clear = 0; clear < 2; ++clear) {
      const test::DecodedBatch b = appended([&] { emitDepthStencilClearRect(gpu, links, target, request); });
      for (const test::DecodedCommand* c : named(b, "LOAD_REGISTER_IMM"))
        writes += (c->dword(1) & ~3u) == 0x7000 && c->dword(2) == 0x00200000;
    }
    EXPECT_EQ(writes, wanted ? 1u : 0u);
    EXPECT_EQ(shadow().workaroundFlushPending, 0u);
  }
}

// A batch that runs short between the layers of an ordinary clear is
// submitted after the layer that filled it, and the next batch writes the
// whole segment again before the next layer; no layer is split.
TEST_F(DepthStencilOpsOnKernelTest, RunningShortBetweenLayersRewritesTheSegmentInTheNextBatch) {
  SurfaceStorageFields storage{};
  SurfaceSubresource sub{};
  RenderSurfaceFields depth = depthSurface(storage, sub, 2, 5);
  DepthStencilClearTarget target{};
  target.depth = &depth;
  target.planes = kClearPlaneDepth;
  // Room for three rectangles' vertices: short once layer 3 is written.
  IndirectStateManager& ism = gpu.indirectState;
  ism.internalVertexUsed = ism.internalVertexSize - 3 * 48;
  const size_t submittedBefore = kernel().submittedBatches().size();
  emitDepthStencilClearRect(gpu, RectPipelineLinks{}, target, {kRectOpOrdinaryClear, 0, 16, 0, 8});
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  ASSERT_EQ(batches.size(), submittedBefore + 1) << "one batch submitted for room";
  const uint32_t* open = reinterpret_cast<const uint32_t*>(batch().buf);
  const test::DecodedBatch parts[2] = {test::decodeBatch(batches.back().Dwords),
                                       test::decodeBatch(std::vector<uint32_t>(open, open + batch().len / 4))};
  const uint32_t layers[2][2] = {{2, 3}, {4, 5}};
  for (int part = 0; part < 2; ++part) {
    SCOPED_TRACE(part == 0 ? "the submitted batch" : "the next batch");
    const std::vector<const test::DecodedCommand*> buffers = named(parts[part], "DEPTH_BUFFER");
    std::vector<uint32_t> drawn;
    for (const test::DecodedCommand* c : buffers)
      if (c->dword(1) >> 28 & 1u)
        drawn.push_back(c->dword(5) >> 10 & 0x7FFu);
    EXPECT_EQ(drawn, std::vector<uint32_t>(layers[part], layers[part] + 2));
    EXPECT_EQ(named(parts[part], "PRIMITIVE").size(), 2u);
    for (const char* name : {"VERTEX_STAGE", "CLIP_VIEWPORT_POINTERS", "MULTISAMPLE", "DEPTH_STENCIL",
                             "BINDING_TABLE_POINTERS_PS", "PIXEL_SHADER_EXTRA"})
      EXPECT_FALSE(named(parts[part], name).empty()) << name << " in the segment";
  }
}

} // namespace
} // namespace qa
