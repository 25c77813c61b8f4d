// Colour fast clears and resolves of whole storage-backed surfaces on a
// hardware half attached to the simulated device: the aux-unit rectangle
// and the fast-clear target by sample count and tiling, the record's
// colour in the states bound, the bookkeeping of single-sampled surfaces,
// one primitive per layer, and lists whose layers do not fit one batch.
#include "hw/rectops/ColorFastClear.h"

#include "device/KernelBuffer.h"
#include "hw/DrawSurfaceInputs.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/SurfaceInputs.h"
#include "hw/blit/surface/AuxRecords.h"
#include "memory/ResourceInfo.h"
#include "tests/hw/rectops/DescribedBuffersOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

using test::DecodedBatch;
using test::DecodedCommand;

constexpr uint32_t kRgba8Format = 199;
constexpr float kColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};

/// A storage-backed colour surface with a colour aux record holding
/// kColour and an aux allocation, viewing layers first to last of its
/// texture (a single layer and no layered view when they are equal).
struct FastClearSurface {
  SurfaceStorageFields storage{};
  SurfaceSubresource sub{};
  ColorAuxRecord record;
  RenderSurfaceFields fields{};
  HvqResourceInfo mainInfo{};
};

class ColorFastClearOnKernelTest : public test::DescribedBuffersOnKernel {
protected:
  FastClearSurface& surface(uint32_t width, uint32_t height, uint32_t samples, uint32_t firstLayer = 0,
                            uint32_t lastLayer = 0) {
    surfaces.push_back(std::make_unique<FastClearSurface>());
    FastClearSurface& s = *surfaces.back();
    KernelBuffer* main = makeBuffer(64 * 1024);
    s.mainInfo.main.baseWidth = width;
    s.mainInfo.main.baseHeight = height;
    s.mainInfo.main.samples = samples;
    s.mainInfo.main.bitsPerPixel = 32;
    s.mainInfo.main.pitch = 4096;
    s.mainInfo.main.flags.set(HvqFlag::tiledTall);
    describe(main, &s.mainInfo);
    s.storage.deviceResource = resources.back();
    SurfaceState& rt = s.storage.preparedStates[0];
    rt.setFormat(kRgba8Format);
    rt.setWidthMinusOne(width - 1);
    rt.set(SurfaceField::HeightMinusOne, height - 1);
    makeBuffer(4096);
    s.record.auxAllocation = resources.back();
    std::memcpy(s.record.clearColor, kColour, sizeof kColour);
    s.sub.layered = firstLayer != lastLayer;
    s.sub.firstLayer = firstLayer;
    s.sub.layerCountMinusOne = lastLayer - firstLayer;
    s.fields.storage = &s.storage;
    s.fields.colorAux = &s.record;
    s.fields.subresource = &s.sub;
    buildColorClearTargetStates(s.fields);
    return s;
  }

  static ClearTargetList listOf(std::initializer_list<FastClearSurface*> entries) {
    ClearTargetList list{};
    for (FastClearSurface* s : entries)
      list.entries[list.count++].surface = &s->fields;
    return list;
  }

  /// The state the binding table's render-target entry of \p pointers
  /// holds.
  SurfaceState boundState(const DecodedCommand& pointers) {
    const uint8_t* heap = gpu.indirectState.surfaceState.mapping;
    uint32_t entry = 0;
    std::memcpy(&entry, heap + pointers.dword(1) + 48 * 4, 4);
    SurfaceState s{};
    std::memcpy(s.dwords, heap + entry, sizeof s.dwords);
    return s;
  }

  /// Whether \p state carries kColour: setting it again changes nothing,
  /// setting zeros changes the state.
  static bool carriesTheColour(const SurfaceState& state) {
    FastClearValue clear{};
    std::memcpy(clear.color, kColour, sizeof clear.color);
    SurfaceState again = state, zero = state;
    again.setClearColor(clear, false, kClearColorAsGiven);
    zero.setClearColor(FastClearValue{}, false, kClearColorAsGiven);
    return std::memcmp(again.dwords, state.dwords, sizeof state.dwords) == 0 &&
           std::memcmp(zero.dwords, state.dwords, sizeof state.dwords) != 0;
  }

  std::vector<std::unique_ptr<FastClearSurface>> surfaces;
};

// The rectangle counts aux units of the whole surface: a 4 x 4 Y-tiled
// 32-bit surface fast-clears over {0, 2, 0, 2} (2 x ceil(4 / 128),
// 2 x ceil(4 / 64)) and resolves over {0, 1, 0, 1} (ceil(4 / 64),
// ceil(4 / 32)); a 4-sample 100 x 100 one over {0, 13, 0, 50}
// (ceil(100 / 8), ceil(100 / 2)) both ways, through a fast-clear target
// of format 323. The pixel stage runs no kernel and asks for the fast
// clear (bit 8) or the partial resolve (bits 7:6 = 1).
TEST_F(ColorFastClearOnKernelTest, TheRectangleAndTargetFollowTheSurface) {
  struct Case {
    const char* name;
    uint32_t size, samples;
    ColorFastClearMode mode;
    float x1, y1;
    uint32_t format, fastClear, resolveType, sampleCode;
  };
  const Case cases[] = {
      {"4 x 4, fast clear", 4, 1, ColorFastClearMode::FastClear, 2, 2, kRgba8Format, 1, 0, 0},
      {"4 x 4, resolve", 4, 1, ColorFastClearMode::Resolve, 1, 1, kRgba8Format, 0, 1, 0},
      {"4 samples, fast clear", 100, 4, ColorFastClearMode::FastClear, 13, 50, 323, 1, 0, 2},
      {"4 samples, resolve", 100, 4, ColorFastClearMode::Resolve, 13, 50, 323, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FastClearSurface& s = surface(c.size, c.size, c.samples);
    const uint32_t vertexStart = gpu.indirectState.internalVertexUsed;
    const DecodedBatch b = appended([&] { emitColorFastClearRects(gpu, RectPipelineLinks{}, listOf({&s}), c.mode); });
    ASSERT_EQ(gpu.indirectState.internalVertexUsed - vertexStart, 48u);
    std::vector<float> vertices(12);
    std::memcpy(vertices.data(), gpu.indirectState.internalVertexMapping + vertexStart, 48);
    EXPECT_EQ(vertices, (std::vector<float>{c.x1, c.y1, 1, 1, 0, c.y1, 1, 1, 0, 0, 1, 1}));
    const std::vector<const DecodedCommand*> ps = named(b, "PIXEL_SHADER");
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0]->dword(6) >> 8 & 1u, c.fastClear);
    EXPECT_EQ(ps[0]->dword(6) >> 6 & 3u, c.resolveType);
    EXPECT_EQ(named(b, "PRIMITIVE").size(), 1u);
    EXPECT_EQ(named(b, "MULTISAMPLE").at(0)->dword(1) >> 1 & 7u, c.sampleCode);
    const SurfaceState bound = boundState(*named(b, "BINDING_TABLE_POINTERS_PS").at(0));
    EXPECT_EQ(bound.format(), c.format);
    EXPECT_EQ(bound.get(SurfaceField::AuxMode), 1u) << "the aux is bound";
    EXPECT_TRUE(carriesTheColour(bound));
    EXPECT_EQ(s.storage.clearTargetStates[kClearTargetFastClear].format(), c.format) << "the format stays";
    for (const SurfaceState& state : s.storage.clearTargetStates)
      EXPECT_TRUE(carriesTheColour(state));
    EXPECT_EQ(std::string(b.Commands.back().name()), "VF_STATISTICS");
    EXPECT_EQ(b.Commands.back().dword(0) & 1u, 1u) << "statistics back on last";
  }
}

// The aux allocation goes with the batch beside the main one.
TEST_F(ColorFastClearOnKernelTest, TheAuxAllocationIsRelocatedBesideTheSurface) {
  FastClearSurface& s = surface(64, 64, 1);
  emitColorFastClearRects(gpu, RectPipelineLinks{}, listOf({&s}), ColorFastClearMode::FastClear);
  noteGpuWork(gpu);
  submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  sim::SubmittedBatch last;
  ASSERT_TRUE(kernel().lastSubmittedBatch(last));
  for (GpuResource* r : {s.storage.deviceResource, s.record.auxAllocation})
    EXPECT_EQ(std::count(last.ObjectHandles.begin(), last.ObjectHandles.end(), getBufferHandle(*r->kernelBuffer)), 1);
}

// A single-sampled surface waits for its resolve after a fast clear; the
// resolve ends the wait, takes the aux off its render-target state and
// marks the lone record's colour invalid. A multisampled surface keeps no
// such account, neither after its fast clear nor after its resolve.
TEST_F(ColorFastClearOnKernelTest, ASingleSampledSurfaceWaitsForItsResolve) {
  FastClearSurface& single = surface(64, 64, 1);
  FastClearSurface& multi = surface(64, 64, 4);
  updateStorageStateAuxTemplate(&single.record, single.fields);
  ASSERT_EQ(single.storage.preparedStates[0].get(SurfaceField::AuxMode), 1u);
  static std::vector<const RenderSurfaceFields*> listed;
  listed.clear();
  DrawSurfaceInputs& inputs = hw().drawSurfaces;
  inputs.markStorageRendered = [](void*, RenderSurfaceFields* fields) { listed.push_back(fields); };
  emitColorFastClearRects(gpu, RectPipelineLinks{}, listOf({&single, &multi}), ColorFastClearMode::FastClear);
  resolveColorFastClear(gpu, RectPipelineLinks{}, multi.fields);
  inputs.markStorageRendered = nullptr;
  EXPECT_EQ(listed, (std::vector<const RenderSurfaceFields*>{&single.fields})) << "listed for its resolve";
  EXPECT_EQ(single.fields.pendingResolve, 1u);
  EXPECT_EQ(multi.fields.pendingResolve, 0u);
  EXPECT_FALSE(single.record.clearColorInvalid());
  resolveColorFastClear(gpu, RectPipelineLinks{}, single.fields);
  EXPECT_EQ(single.fields.pendingResolve, 0u);
  EXPECT_EQ(single.storage.preparedStates[0].get(SurfaceField::AuxMode), 0u) << "draws now write the pixels";
  EXPECT_TRUE(single.record.clearColorInvalid());
  EXPECT_FALSE(multi.record.clearColorInvalid());
}

// An entry with nothing to operate on writes nothing, and neither does a
// list of such entries.
TEST_F(ColorFastClearOnKernelTest, AnEntryWithoutAuxIsLeftAlone) {
  FastClearSurface& noAux = surface(64, 64, 1);
  noAux.record.auxAllocation = nullptr;
  FastClearSurface& noRecord = surface(64, 64, 1);
  noRecord.fields.colorAux = nullptr;
  RenderSurfaceFields noStorage{};
  ClearTargetList list = listOf({&noAux, &noRecord});
  list.entries[list.count++].surface = &noStorage;
  const DecodedBatch b =
      appended([&] { emitColorFastClearRects(gpu, RectPipelineLinks{}, list, ColorFastClearMode::FastClear); });
  EXPECT_TRUE(b.Commands.empty());
  EXPECT_EQ(noAux.fields.pendingResolve, 0u);
}

// A six-layer view draws six primitives in one segment, each binding its
// own layer; the storage's fast-clear target keeps its first layer.
TEST_F(ColorFastClearOnKernelTest, EachLayerOfAViewIsOnePrimitive) {
  FastClearSurface& s = surface(64, 64, 1, 3, 8);
  const size_t submitted = kernel().submittedBatches().size();
  const DecodedBatch b =
      appended([&] { emitColorFastClearRects(gpu, RectPipelineLinks{}, listOf({&s}), ColorFastClearMode::FastClear); });
  EXPECT_EQ(kernel().submittedBatches().size(), submitted);
  EXPECT_EQ(named(b, "PRIMITIVE").size(), 6u);
  EXPECT_EQ(named(b, "PIXEL_SHADER").size(), 1u) << "one segment";
  const std::vector<const DecodedCommand*> pointers = named(b, "BINDING_TABLE_POINTERS_PS");
  ASSERT_EQ(pointers.size(), 6u);
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(boundState(*pointers[i]).get(SurfaceField::MinArrayElement), 3 + i);
  EXPECT_EQ(s.storage.clearTargetStates[kClearTargetFastClear].get(SurfaceField::MinArrayElement), 0u);
}

// More layers than one batch holds: the batch is submitted between layers
// (and between entries) and the pass written again, so every layer is
// drawn, every batch decodes whole, and each segment opens with the
// operation's pixel stage before its first primitive.
TEST_F(ColorFastClearOnKernelTest, ListsOfManyLayersSpanSeveralBatches) {
  struct Case {
    const char* name;
    uint32_t entries, layers;
  };
  const Case cases[] = {
      {"one 2048-layer array", 1, 2048},
      {"eight layered attachments", 8, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTargetList list{};
    for (uint32_t i = 0; i < c.entries; ++i)
      list.entries[list.count++].surface = &surface(64, 64, 1, 0, c.layers - 1).fields;
    noteGpuWork(gpu);
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
    const size_t first = kernel().submittedBatches().size();
    emitColorFastClearRects(gpu, RectPipelineLinks{}, list, ColorFastClearMode::FastClear);
    noteGpuWork(gpu);
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    ASSERT_GT(batches.size() - first, 2u) << "the layers need several batches";
    size_t primitives = 0;
    for (size_t i = first; i < batches.size(); ++i) {
      SCOPED_TRACE(i - first);
      const DecodedBatch b = test::decodeBatch(batches[i].Dwords);
      EXPECT_FALSE(b.Truncated);
      EXPECT_TRUE(b.lengthMismatches().empty());
      bool operationSeen = false;
      for (const DecodedCommand& command : b.Commands) {
        const std::string name = command.name();
        if (name == "PIXEL_SHADER")
          operationSeen = (command.dword(6) >> 8 & 1u) != 0;
        if (name == "PRIMITIVE") {
          EXPECT_TRUE(operationSeen) << "a primitive before its segment's fast-clear stage";
          ++primitives;
        }
      }
    }
    EXPECT_EQ(primitives, size_t(c.entries) * c.layers);
    for (uint32_t i = 0; i < c.entries; ++i)
      EXPECT_EQ(list.entries[i].surface->pendingResolve, 1u);
  }
}

} // namespace
} // namespace qa
