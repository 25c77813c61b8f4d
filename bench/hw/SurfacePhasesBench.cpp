// The surface phases of the draw validator on a hardware half attached to a
// port that keeps its batches in memory, shape 0: a draw after one texture
// rebind (edit and in-place binding tables), and a full validation with
// eight fragment textures, four uniform buffers, one render target and a
// depth buffer.
#include "bench/hw/AttachedHardwareHalf.h"
#include "hw/BindingTables.h"
#include "hw/DrawValidation.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SamplerStates.h"
#include "hw/SurfaceInputs.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Both benchmark bodies keep one order: attach a half, build a DrawState that registers itself
// with the context, validate once, take a Rewind snapshot, then time validations with a rewind
// after each. The completed validations are counted and compared with the iterations at the end,
// so draws that fail give an error instead of a misleading time.
constexpr uint32_t kTextures = 8;
constexpr uint32_t kUniformBuffers = 4;

/// The draw state of the benchmarks: the fragment stage's layout, its
/// textures and buffers, one storage-backed render target and depth buffer.
struct DrawState {
  qa::StageSurfaceLayout fragment{};
  // Entries 0 to 7 are bound first; entry unit + 8 is the alternate for a rebind of that unit.
  qa::TextureBindingFields textures[2 * kTextures]{};
  qa::LinearBufferResource allocation;
  qa::SurfaceStorageFields targetStorage{};
  qa::SurfaceStorageFields depthStorage{};
  qa::RenderSurfaceFields target{};
  qa::RenderSurfaceFields depth{};

  // Stores the addresses of this object's own members in the hardware context, so the object must
  // neither move nor die while draws are validated. The half must already be attached, because the
  // first step allocates through its command buffer.
  explicit DrawState(qa::GpuContextState& gpu) {
    allocation.kernelBuffer = gpu.commandBuffer->createPersistentBuffer(4096, 0, qa::PersistentBufferRole::State, 0);
    fragment.textureSlotCount = kTextures;
    fragment.textureSlotMask = (1u << kTextures) - 1;
    fragment.bufferSlotCount = kUniformBuffers;
    fragment.samplerCount = kTextures;
    fragment.fragmentBindingTableEntryCount = 64;
    for (uint32_t i = 0; i < kUniformBuffers; ++i)
      fragment.bufferSlots[i] = uint8_t(i);
    // All sixteen textures share one allocation, so a rebind changes the texture record but not
    // the memory beneath it.
    for (qa::TextureBindingFields& t : textures)
      t.allocation = &allocation;
    targetStorage.deviceResource = &allocation;
    depthStorage.deviceResource = &allocation;
    target.storage = &targetStorage;
    depth.storage = &depthStorage;
    qa::HardwareContext& hw = gpu.hardware;
    hw.drawSurfaces.layouts[4] = &fragment;
    hw.drawSurfaces.attachments[0] = &target;
    hw.drawSurfaces.depth = &depth;
    hw.drawSurfaces.drawBufferCount = 1;
    hw.renderTargetMap[0] = 0;
    const uint32_t state[16] = {};
    for (uint32_t i = 0; i < kUniformBuffers; ++i)
      qa::writeBufferSurfaceEntry(gpu, qa::kHardwareStageFragment, state, 256 * i, &allocation, 0, i, 256);
    for (uint32_t i = 0; i < kTextures; ++i)
      bind(gpu, i, textures[i]);
  }

  static void bind(qa::GpuContextState& gpu, uint32_t unit, const qa::TextureBindingFields& texture) {
    static const uint32_t sampler[4] = {0, 0, 0, 2u << 6 | 2u << 3 | 2u};
    static const uint32_t border[4] = {};
    // Shared by all binds in the process, so a rebind of a unit carries a different stamp from the
    // bind before it.
    static uint32_t stamp = 0;
    qa::bindStageSamplerState(gpu.hardware, qa::kHardwareStageFragment, unit,
                              qa::StageSamplerBinding{&texture, 0, false, 1, ++stamp, sampler, border});
  }
};

/// Rewinds the batch, the heaps and the port's relocation list, so that
/// none fills.
struct Rewind {
  qa::bench::AttachedHardwareHalf& half;
  uint32_t batch, dynamic, bindingTable, surfaces;
  // Records the fill levels at construction, so it has to be built after the first validation:
  // what that draw wrote stays below the marks, and later draws reuse only the space above them.
  explicit Rewind(qa::bench::AttachedHardwareHalf& half)
      : half(half), batch(half.gpu.indirectState.currentSegment->len),
        dynamic(half.gpu.indirectState.dynamicState.used), bindingTable(half.gpu.indirectState.bindingTable.used),
        surfaces(half.gpu.indirectState.surfaceState.used) {}
  void operator()() {
    qa::IndirectStateManager& ism = half.gpu.indirectState;
    ism.currentSegment->len = batch;
    ism.dynamicState.used = dynamic;
    ism.bindingTable.used = bindingTable;
    ism.surfaceState.used = surfaces;
    half.port.relocations.clear();
  }
};

void textureRebind(benchmark::State& state, bool editPath) {
  qa::bench::AttachedHardwareHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  qa::GpuContextState& gpu = half.gpu;
  // Chosen before DrawState is built, because its constructor already writes surface entries
  // through this context.
  gpu.indirectState.resourceStreamer = editPath ? 1 : 0;
  DrawState draw(gpu);
  gpu.hardware.pipelineShape = qa::kShapeVsFs;
  if (qa::validateDraw(gpu, qa::kTopologyTriangleList) != 1) {
    state.SkipWithError("the first validation did not complete");
    return;
  }
  Rewind rewind(half);
  uint32_t flip = 0;
  uint32_t completed = 0;
  for (auto _ : state) {
    // flip becomes 1 on the first pass, so unit 3 goes from textures[3] to textures[11], and on
    // the second pass back to textures[3]. Each draw therefore follows a real change.
    DrawState::bind(gpu, 3, draw.textures[3 + kTextures * (++flip & 1)]);
    completed += qa::validateDraw(gpu, qa::kTopologyTriangleList);
    // Runs inside the timed region, so its cost is part of both paths' figures.
    rewind();
  }
  if (completed != state.iterations())
    state.SkipWithError("a validation did not complete");
}

void BM_TextureRebindEditPath(benchmark::State& state) { textureRebind(state, true); }
BENCHMARK(BM_TextureRebindEditPath);

void BM_TextureRebindInPlacePath(benchmark::State& state) { textureRebind(state, false); }
BENCHMARK(BM_TextureRebindInPlacePath);

void BM_ValidateDrawFullEightTexturesFourBuffersTargetAndDepth(benchmark::State& state) {
  qa::bench::AttachedHardwareHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  qa::GpuContextState& gpu = half.gpu;
  DrawState draw(gpu);
  gpu.hardware.pipelineShape = qa::kShapeVsFs;
  qa::validateDraw(gpu, qa::kTopologyTriangleList);
  Rewind rewind(half);
  uint32_t completed = 0;
  for (auto _ : state) {
    // Nothing is rebound between passes; the full validation is called directly instead of through
    // validateDraw.
    completed += qa::validateDrawFull(gpu, qa::kTopologyTriangleList) == 1;
    rewind();
  }
  if (completed != state.iterations())
    state.SkipWithError("a validation did not complete");
}
BENCHMARK(BM_ValidateDrawFullEightTexturesFourBuffersTargetAndDepth);

} // namespace
