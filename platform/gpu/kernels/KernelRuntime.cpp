//===- platform/gpu/kernels/KernelRuntime.cpp - Running the stages' kernels //

#include "platform/gpu/kernels/KernelRuntime.h"

#include "platform/backend/Zivido.h"
#include "platform/gpu/kernels/Invocation.h"
#include "platform/gpu/kernels/KernelCompiler.h"
#include "platform/gpu/kernels/LaneScheduler.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

namespace qa::gpu {

namespace {

/// Kernels compiled so far, by their bytes; the bitcode is kept to tell a
/// kernel whose bytes were handed out again for another module.
struct CachedKernel {
  // Compared byte for byte with the bitcode found on a later lookup; only a full match lets the
  // compiled kernel be reused.
  std::vector<uint8_t> bitcode;
  Kernel kernel;
};

// The mutex guards the map. findKernel holds it from lookup to insertion, so two threads that ask
// for the same new kernel compile it once, and other kernels wait meanwhile.
struct KernelCache {
  std::mutex mutex;
  std::map<std::vector<uint8_t>, CachedKernel> kernels;
};

KernelCache &cache() {
  static KernelCache instance;
  return instance;
}

/// The back-end stand-in's record of the kernel at \p bytes, when the
/// stand-in is loaded (the driver loads it).
bool lookUpKernel(const uint8_t *bytes, uint64_t available, ZividoKernel &found) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, yet it still takes a
  // reference, which the dlclose below gives back.
  void *library = dlopen("zivido.so", RTLD_NOW | RTLD_NOLOAD);
  if (!library)
    return false;
  using Find = int (*)(const void *, uint64_t, ZividoKernel *);
  auto find = reinterpret_cast<Find>(dlsym(library, "zividoFindKernel"));
  const bool ok = find && find(bytes, available, &found) == 1;
  dlclose(library);
  return ok;
}

// Runs the entry once for every lane. Lanes that may wait for each other go through runEachLane
// and its scheduler; the others take the plain loop. A kernel without code is refused here, so
// callers may pass one on unchecked.
RunStatus runLanes(RunState &run, bool meeting) {
  if (!run.kernel->code)
    return RunStatus::failure("kernel was not compiled");
  const CompiledKernel::Entry entry = run.kernel->code->entry;
  if (meeting)
    return runEachLane(run, true, [entry](uint32_t) { entry(); });
  // Lanes in turn, each current while it runs, as runEachLane runs them,
  // without its general lane call.
  const Current outer = current();
  // A lane that fails does not stop the later ones: the loop runs to its end and the recorded
  // problem is reported afterwards.
  for (LaneState &lane : run.lanes) {
    current() = Current{&run, &lane};
    entry();
  }
  // A run may start inside another run on this thread, so the outer run's current lane is put back
  // before returning.
  current() = outer;
  return run.problem.empty() ? RunStatus() : RunStatus::failure(run.problem);
}

/// Run states kept for the thread's next runs (a run inside a run takes
/// another): once the first runs have grown their buffers, a quad's run
/// allocates nothing.
struct RunPool {
  std::vector<std::unique_ptr<RunState>> free;
};
// One pool per thread, so taking and returning a state needs no lock.
thread_local RunPool tRunStates;

/// A run state from the pool, returned to it at the end of the scope.
class PooledRun {
public:
  PooledRun() {
    if (tRunStates.free.empty()) {
      state = std::make_unique<RunState>();
    } else {
      state = std::move(tRunStates.free.back());
      tRunStates.free.pop_back();
    }
  }
  // The state goes back as the run left it, problem text and stale pointers included; startRun
  // must come before any use of it.
  ~PooledRun() { tRunStates.free.push_back(std::move(state)); }
  PooledRun(const PooledRun &) = delete;
  PooledRun &operator=(const PooledRun &) = delete;
  RunState &operator*() { return *state; }

private:
  std::unique_ptr<RunState> state;
};

/// Sets \p run up for \p lanes fresh lanes of \p kernel, keeping the
/// capacity of its buffers.
void startRun(RunState &run, const Kernel &kernel, KernelAccess &access, const uint32_t *push, uint32_t pushWords,
              uint32_t lanes) {
  // Only pointers are kept: the kernel, access and push constants must outlive the run.
  run.kernel = &kernel;
  run.access = &access;
  run.pushConstants = push;
  run.pushConstantWords = pushWords;
  run.shared.clear();
  std::fill(std::begin(run.groupCount), std::end(run.groupCount), 1u);
  // A pooled state may last have served a pixel quad, so the quad settings return to neutral here.
  // runPixelQuad sets its own after this call.
  run.targetHeight = 0;
  run.samples = 1;
  run.quads = false;
  run.quadsRunInTurn = false;
  run.nullBuffer.clear();
  run.pushBuffer.clear();
  run.problem.clear();
  for (std::vector<float> &values : run.exchange.values)
    values.clear();
  // Every member of a fresh lane is zero (its index apart): the lanes are
  // cleared as bytes, which a quad's run does four times for every quad.
  static_assert(std::is_trivially_copyable<LaneState>::value, "lanes are cleared as bytes");
  run.lanes.resize(lanes);
  // resize leaves lanes of an earlier run untouched, so the clear covers all of them. Callers fill
  // in lane fields only after startRun; anything set before would be lost here.
  std::memset(static_cast<void *>(run.lanes.data()), 0, lanes * sizeof(LaneState));
  for (uint32_t i = 0; i < lanes; ++i)
    run.lanes[i].index = i;
}

// Keeps the float's bit pattern rather than converting its value: 1.0f becomes 0x3F800000, not 1.
uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

} // namespace

// Makes each lane current around its call, either under LaneScheduler, when lanes may wait for
// each other, or one by one in index order. Problems the lanes record through fail() become the
// returned status.
RunStatus runEachLane(RunState &run, bool meeting, const std::function<void(uint32_t)> &call) {
  const Current outer = current();
  // One pointer captured, so that the lane function is kept in place
  // rather than allocated.
  struct LaneCall {
    // References into this call's frame: they hold because the lanes are run before the function
    // returns.
    RunState &run;
    const std::function<void(uint32_t)> &call;
    const Current &outer;
  } context{run, call, outer};
  auto lane = [&context](uint32_t index) {
    current().run = &context.run;
    current().lane = &context.run.lanes[index];
    context.call(index);
    current() = context.outer;
  };
  const uint32_t count = uint32_t(run.lanes.size());
  if (meeting) {
    if (!LaneScheduler::run(count, lane))
      return RunStatus::failure("no stacks for the lanes");
  } else {
    for (uint32_t index = 0; index < count; ++index)
      lane(index);
  }
  current() = outer;
  if (!run.problem.empty())
    return RunStatus::failure(run.problem);
  return RunStatus();
}

// Keeps the first problem of a run, as later ones often follow from it. Outside a run it does
// nothing.
void fail(const std::string &what) {
  if (current().run && current().run->problem.empty())
    current().run->problem = what;
}

RunStatus findKernel(const uint8_t *bytes, uint64_t available, Kernel &kernel) {
  ZividoKernel found{};
  if (!bytes || !lookUpKernel(bytes, available, found))
    return RunStatus::failure("no kernel at these bytes");
  // The key can only be built after the lookup, since the kernel's length comes from the record
  // found.
  const std::vector<uint8_t> key(bytes, bytes + found.kernelSize);
  const auto *bitcode = static_cast<const uint8_t *>(found.bitcode);
  std::lock_guard<std::mutex> lock(cache().mutex);
  auto it = cache().kernels.find(key);
  // Sizes are compared first so that memcmp never reads past the shorter bitcode.
  if (it != cache().kernels.end() && it->second.bitcode.size() == found.bitcodeSize &&
      std::memcmp(it->second.bitcode.data(), bitcode, found.bitcodeSize) == 0) {
    // The copy shares the compiled code through its shared_ptr, so the caller's kernel stays
    // usable if the cache entry is replaced later.
    kernel = it->second.kernel;
    return RunStatus();
  }
  CachedKernel compiled;
  compiled.bitcode.assign(bitcode, bitcode + found.bitcodeSize);
  compiled.kernel.drawState.assign(found.drawState, found.drawState + ZIVIDO_STATE_SIZE);
  RunStatus status =
      compileKernel(found.bitcode, found.bitcodeSize, KernelStage(found.stage), compiled.kernel);
  // A failed compile is not cached and leaves the caller's kernel untouched; the next request
  // tries again.
  if (!status.ok)
    return status;
  kernel = compiled.kernel;
  // Overwrites an entry whose key matched but whose bitcode differed.
  cache().kernels[key] = std::move(compiled);
  return RunStatus();
}

RunStatus runVertices(const Kernel &kernel, const VertexBatch &batch, KernelAccess &access,
                      std::vector<VertexResult> &results) {
  // Sized before the lanes take pointers into it; resizing it during the run would leave them
  // dangling.
  results.assign(batch.count, VertexResult());
  PooledRun pooled;
  RunState &run = *pooled;
  startRun(run, kernel, access, batch.pushConstants, batch.pushConstantWords, batch.count);
  for (uint32_t v = 0; v < batch.count; ++v) {
    LaneState &lane = run.lanes[v];
    // With 3 slots a vertex, vertex 2 starts at slot 6. Without inputs the count is 0 as well.
    lane.inputs = batch.inputs ? batch.inputs + size_t(v) * batch.inputSlots : nullptr;
    lane.inputCount = batch.inputs ? batch.inputSlots : 0;
    lane.vertexId = batch.vertexIds ? batch.vertexIds[v] : v;
    lane.vertex = &results[v];
  }
  return runLanes(run, false);
}

RunStatus runPixelQuad(const Kernel &kernel, const PixelQuad &quad, KernelAccess &access, PixelResult &result) {
  // The lanes outside the coverage are never read: their colours and
  // depth are left as they were, sparing a clear of every quad.
  result.coverage = 0;
  result.written = 0;
  result.depthWritten = false;
  PooledRun pooled;
  RunState &run = *pooled;
  startRun(run, kernel, access, quad.pushConstants, quad.pushConstantWords, kQuadLanes);
  run.quads = true;
  run.targetHeight = quad.targetHeight;
  run.samples = quad.samples;
  run.interpolator = quad.interpolator;
  for (uint32_t l = 0; l < kQuadLanes; ++l) {
    LaneState &lane = run.lanes[l];
    lane.inputs = quad.inputs[l];
    lane.inputCount = kMaxInputSlots;
    // Bit 0 of the lane is its column and bit 1 its row: for a quad at (10, 20), lane 2 is pixel
    // (10, 21) and lane 3 is (11, 21).
    lane.system[kSystemPixelX] = bitsOf(float(quad.x + (l & 1)));
    lane.system[kSystemPixelY] = bitsOf(float(quad.y + (l >> 1)));
    lane.system[kSystemPixelZ] = bitsOf(quad.z[l]);
    lane.system[kSystemInverseW] = bitsOf(quad.inverseW[l]);
    lane.system[kSystemFrontFacing] = bitsOf(quad.frontFacing ? 1.0f : -1.0f);
    lane.system[kSystemSampleCoverage] = quad.sampleCoverage[l];
    lane.system[kSystemSampleIndex] = quad.sample;
    // Coverage 0b0101 makes lanes 0 and 2 covered, and lanes 1 and 3 helpers.
    lane.helper = !(quad.coverage >> l & 1);
  }
  // Lanes that cannot meet run one after the other on this stack, as the
  // scheduler would run them.
  const CompiledKernel *code = kernel.code.get();
  // The bound resources are examined only if the kernel alone does not settle the question.
  // Missing code counts as meeting merely to avoid a null access; runLanes then reports it.
  const bool meeting =
      !code || code->quadsMeet ||
      implicitLookupsMeet(code->implicitLookups.data(), code->implicitLookups.size(), access);
  run.quadsRunInTurn = !meeting;
  RunStatus status = runLanes(run, meeting);
  // Coverage is still 0 here, so a failed quad leaves no pixels.
  if (!status.ok)
    return status;
  for (uint32_t l = 0; l < kQuadLanes; ++l) {
    const LaneState &lane = run.lanes[l];
    if (!(quad.coverage >> l & 1) || lane.discarded)
      continue;
    result.coverage |= 1u << l;
    std::memcpy(result.colour[l], lane.colour, sizeof lane.colour);
    // A union over the surviving lanes: a set bit means at least one of them wrote the target, not
    // that all did.
    result.written |= lane.colourWritten;
    result.narrow[l] = lane.colourNarrow;
    std::memcpy(result.half[l], lane.colourHalf, sizeof lane.colourHalf);
    result.depth[l] = lane.depth;
    result.depthWritten |= lane.depthWritten;
  }
  return RunStatus();
}

RunStatus runGeometry(const Kernel &kernel, const GeometryInvocation &invocation, KernelAccess &access,
                      GeometryEmission &emission) {
  emission.vertices.clear();
  emission.streams.clear();
  emission.cuts.clear();
  PooledRun pooled;
  RunState &run = *pooled;
  startRun(run, kernel, access, invocation.pushConstants, invocation.pushConstantWords, 1);
  LaneState &lane = run.lanes[0];
  lane.primitive = invocation.vertices;
  lane.primitiveVertices = invocation.vertexCount;
  lane.primitiveId = invocation.primitiveId;
  lane.invocationId = invocation.invocationId;
  // The lane appends to the caller's emission directly, so a failed run may leave part of its
  // output there.
  lane.emission = &emission;
  return runLanes(run, false);
}

RunStatus runHull(const Kernel &kernel, const HullInvocation &invocation, KernelAccess &access, PatchData &patch) {
  patch = PatchData();
  // One lane runs per output point, as counted by the invocation rather than by
  // kernel.outputPoints. The points exist before any lane starts, and all lanes write to this one
  // patch.
  patch.points.assign(invocation.outputPoints, VertexResult());
  PooledRun pooled;
  RunState &run = *pooled;
  startRun(run, kernel, access, invocation.pushConstants, invocation.pushConstantWords, invocation.outputPoints);
  for (LaneState &lane : run.lanes) {
    lane.primitive = invocation.vertices;
    lane.primitiveVertices = invocation.vertexCount;
    lane.system[kSystemPrimitiveId] = invocation.primitiveId;
    lane.patchOut = &patch;
  }
  return runLanes(run, kernel.code && kernel.code->barriers);
}

RunStatus runDomain(const Kernel &kernel, const DomainBatch &batch, KernelAccess &access,
                    std::vector<VertexResult> &results) {
  results.assign(batch.count, VertexResult());
  PooledRun pooled;
  RunState &run = *pooled;
  startRun(run, kernel, access, batch.pushConstants, batch.pushConstantWords, batch.count);
  for (uint32_t p = 0; p < batch.count; ++p) {
    LaneState &lane = run.lanes[p];
    // The three coordinates fill consecutive system values, from kSystemDomainPoint on.
    for (uint32_t c = 0; c < 3; ++c)
      lane.system[kSystemDomainPoint + c] = bitsOf(batch.coordinates[p][c]);
    lane.system[kSystemPrimitiveId] = batch.primitiveId;
    lane.patchIn = batch.patch;
    lane.vertex = &results[p];
  }
  return runLanes(run, false);
}

RunStatus runComputeGroup(const Kernel &kernel, const ComputeGroup &group, KernelAccess &access) {
  // The kernel's size is used only when all three are zero; a size such as 0, 4, 4 is taken as
  // given and fails below with a count of 0.
  const bool own = !group.localSize[0] && !group.localSize[1] && !group.localSize[2];
  const uint32_t *size = own ? kernel.localSize : group.localSize;
  // Widened before multiplying: 65536 by 65536 by 1 would wrap to 0 in 32 bits.
  const uint64_t count = uint64_t(size[0]) * size[1] * size[2];
  if (count == 0 || count > 1024)
    return RunStatus::failure("unsupported group size " + std::to_string(count));
  PooledRun pooled;
  RunState &run = *pooled;
  startRun(run, kernel, access, group.pushConstants, group.pushConstantWords, uint32_t(count));
  // Must follow startRun, which empties the shared memory and sets the group counts to 1.
  run.shared.assign(group.sharedBytes, 0);
  std::memcpy(run.groupCount, group.groupCount, sizeof run.groupCount);
  for (uint32_t i = 0; i < count; ++i) {
    LaneState &lane = run.lanes[i];
    // Unflattens the index with x fastest: in a 4 by 2 by 2 group, lane 13 is (1, 1, 1), as 1 + 1
    // * 4 + 1 * 8 = 13.
    const uint32_t local[3] = {i % size[0], i / size[0] % size[1], i / (size[0] * size[1])};
    for (uint32_t d = 0; d < 3; ++d) {
      lane.system[kSystemGroupId + d] = group.groupId[d];
      lane.system[kSystemLocalId + d] = local[d];
    }
  }
  return runLanes(run, kernel.code && kernel.code->barriers);
}

RunStatus kernelFromBitcode(const void *bitcode, uint64_t size, KernelStage stage, const uint8_t *drawState,
                            Kernel &kernel) {
  // Starts from an empty kernel, so nothing of an earlier one survives a failed compile. The
  // result bypasses the cache: each call compiles anew.
  kernel = Kernel();
  if (drawState)
    kernel.drawState.assign(drawState, drawState + ZIVIDO_STATE_SIZE);
  return compileKernel(bitcode, size, stage, kernel);
}

} // namespace qa::gpu
