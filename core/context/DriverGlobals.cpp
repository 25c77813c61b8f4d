// Driver-global initialisation and the null-driver replacements.
#include "core/context/DriverGlobals.h"

#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/dispatch/DispatchTable.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace qa {

namespace {

// Sets up the process-wide state at load: the mutexes listed below, a log2 table, a table of
// e^(-x) chords and, when OGL_nullDriver is not 0, no-op entries in three dispatch tables.
// initDriverGlobalsUsing runs these steps in that order and gives up at the first mutex it cannot
// create, before any table is built. The tables are plain static arrays handed out by pointer, so
// they must be built before they are read. The mapping replacements at the end share one scratch
// block under a mutex of their own.
struct MutexSlot {
  pthread_mutex_t** variable;
  bool recursive;
};

// Creation order; a failure stops the sequence.
const MutexSlot kMutexes[] = {
    {&nameTableMutex, true},     {&SurfResMutex, false},     {&surfaceLinkMutex, false},
    {&globalShaderMutex, true},  {&contextCountMutex, true}, {&resetRegistryMutex, false},
    {&perfQueryCountMutex, true},
};

void* defaultMutexAllocator(size_t size) { return ::operator new(size, std::nothrow); }

// Copies a statically initialised mutex into the allocated storage, so no pthread_mutex_init call
// is needed. The storage must be fit for the global operator delete, because destroyDriverMutex
// releases it that way.
pthread_mutex_t* createMutex(MutexAllocator allocate, bool recursive) {
  void* storage = allocate(sizeof(pthread_mutex_t));
  if (storage == nullptr)
    return nullptr;
  pthread_mutex_t plain = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t nested = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  return new (storage) pthread_mutex_t(recursive ? nested : plain);
}

float gLog2Table[kLog2TableSize];
ExpSegment gExpSegments[kExpSegmentCount];

} // namespace

// Clearing the pointer makes a second call harmless, and DriverMutexLock treats a null mutex as
// nothing to lock.
void destroyDriverMutex(pthread_mutex_t*& mutex) {
  if (mutex == nullptr)
    return;
  pthread_mutex_destroy(mutex);
  ::operator delete(mutex, std::nothrow);
  mutex = nullptr;
}

bool initDriverGlobalsUsing(MutexAllocator allocate) {
  for (size_t i = 0; i < sizeof(kMutexes) / sizeof(kMutexes[0]); ++i) {
    *kMutexes[i].variable = createMutex(allocate, kMutexes[i].recursive);
    if (*kMutexes[i].variable != nullptr)
      continue;
    // Without the second mutex the first is of no use either.
    if (i == 1)
      destroyDriverMutex(*kMutexes[0].variable);
    return false;
  }
  buildLog2Table();
  buildExpSegmentTable();
  uint32_t nullDriverMask = uint32_t(settings().OGL_nullDriver);
  if (nullDriverMask != 0)
    applyNullDriverPatches(nullDriverMask);
  return true;
}

bool initDriverGlobals() { return initDriverGlobalsUsing(defaultMutexAllocator); }

// Entries that are null are skipped, so this also works after an initialisation that stopped
// partway.
void destroyDriverMutexes() {
  for (const MutexSlot& slot : kMutexes)
    destroyDriverMutex(*slot.variable);
}

// --- Numeric tables.

void buildLog2Table() {
  // The factor turns the natural logarithm into base 2. Entry 64 is log(1.5) * 1.442695, about
  // 0.58496.
  for (size_t i = 0; i < kLog2TableSize; ++i)
    gLog2Table[i] = float(std::log(1.0 + double(i) / 128.0) * 1.4426950216293335);
}

const float* log2Table() { return gLog2Table; }

void buildExpSegmentTable() {
  // start and segment live outside the lambda, so each call continues where the previous one ended
  // and the segments join without gaps.
  double start = 0.0;
  size_t segment = 0;
  auto addSegmentsUpTo = [&](double end, double step) {
    for (double x = start + step; x <= end + 1e-9; x += step) {
      // The chord meets e^(-x) at both ends of its segment. From 0 to 1/16 the slope is (0.939413
      // - 1) / 0.0625, about -0.9694, with intercept 1; a reader evaluates intercept + slope * x.
      double slope = (std::exp(-x) - std::exp(-start)) / (x - start);
      gExpSegments[segment++] = {float(std::exp(-start) - slope * start), float(slope)};
      start = x;
    }
  };
  // The three runs add 16 segments each: 1 / (1/16), 2 / (1/8) and 4 / (1/4). That fills entries 0
  // to 47, and kExpSegmentCount must change along with these ranges or steps.
  addSegmentsUpTo(1.0, 1.0 / 16.0);
  addSegmentsUpTo(3.0, 1.0 / 8.0);
  addSegmentsUpTo(7.0, 1.0 / 4.0);
  gExpSegments[0].intercept = 1.0f;
  // segment is 48 here, the last entry of the array.
  gExpSegments[segment] = {0.0f, 0.0f};
}

const ExpSegment* expSegmentTable() { return gExpSegments; }

// --- Null-driver patches.

namespace {

// Groups of slots that OGL_nullDriver bits replace by their no-ops.
struct NoopPatch {
  uint32_t bit;
  Slot slot;
};

constexpr NoopPatch kNoopPatches[] = {
    {0x1, Slot::DrawArrays},
    {0x1, Slot::DrawElements},
    {0x1, Slot::DrawArraysInstanced},
    {0x1, Slot::DrawElementsBaseVertex},
    {0x1, Slot::DrawElementsInstanced},
    {0x2, Slot::Clear},
    {0x2, Slot::ClearBufferfi},
    {0x2, Slot::ClearBufferfv},
    {0x2, Slot::ClearBufferiv},
    {0x4, Slot::DispatchCompute},
    {0x8, Slot::DrawArraysIndirect},
    {0x8, Slot::DrawElementsIndirect},
    {0x10, Slot::Uniform1i},
    {0x10, Slot::Uniform1iv},
    {0x10, Slot::Uniform2i},
    {0x10, Slot::Uniform2iv},
    {0x10, Slot::Uniform3i},
    {0x10, Slot::Uniform3iv},
    {0x10, Slot::Uniform4i},
    {0x10, Slot::Uniform4iv},
    {0x20, Slot::Uniform1ui},
    {0x20, Slot::Uniform1uiv},
    {0x20, Slot::Uniform2ui},
    {0x20, Slot::Uniform2uiv},
    {0x20, Slot::Uniform3ui},
    {0x20, Slot::Uniform3uiv},
    {0x20, Slot::Uniform4ui},
    {0x20, Slot::Uniform4uiv},
    {0x40, Slot::Uniform1f},
    {0x40, Slot::Uniform1fv},
    {0x40, Slot::Uniform2f},
    {0x40, Slot::Uniform2fv},
    {0x40, Slot::Uniform3f},
    {0x40, Slot::Uniform3fv},
    {0x40, Slot::Uniform4f},
    {0x40, Slot::Uniform4fv},
    {0x80, Slot::UniformMatrix4fv},
    {0x100, Slot::UseProgram},
    {0x200, Slot::BindTexture},
    {0x200, Slot::ActiveTexture},
    {0x200, Slot::GenerateMipmap},
    {0x400, Slot::DisableVertexAttribArray},
    {0x400, Slot::EnableVertexAttribArray},
    {0x400, Slot::VertexAttribPointer},
    {0x800, Slot::BindBuffer},
    {0x800, Slot::BufferData},
    {0x800, Slot::BufferSubData},
    {0x800, Slot::UnmapBuffer},
    {0x1000, Slot::Disable},
    {0x1000, Slot::Enable},
    {0x2000, Slot::DepthMask},
    {0x2000, Slot::DepthFunc},
    {0x2000, Slot::DepthRange},
    {0x4000, Slot::BlendFunc},
    {0x4000, Slot::BlendColor},
    {0x8000, Slot::BindSampler},
    {0x10000, Slot::Scissor},
    {0x10000, Slot::ClearColor},
    {0x10000, Slot::Viewport},
    {0x20000, Slot::CompressedTexSubImage2D},
    {0x40000, Slot::CompressedTexSubImage3D},
    {0x80000, Slot::BindBufferRange},
};

constexpr uint32_t kFramebufferStatusBit = 0x200;
constexpr uint32_t kMappingBit = 0x800;

// One mask bit can select several slots: a mask of 0x3 replaces the five draw entries and the four
// clear entries. The no-op is taken from the same slot of noopDispatch, so its signature matches
// the entry it replaces.
void patchTable(DispatchTable& table, uint32_t mask) {
  table.GetError = nullDriverGetError;
  for (const NoopPatch& patch : kNoopPatches)
    if (mask & patch.bit)
      setSlotAddress(table, uint32_t(patch.slot), slotAddress(noopDispatch, uint32_t(patch.slot)));
  // These entries return a value the caller acts on, so they get replacements of their own. They
  // share their bits with the texture and buffer groups of the table above.
  if (mask & kFramebufferStatusBit)
    table.CheckFramebufferStatus = nullDriverCheckFramebufferStatus;
  if (mask & kMappingBit) {
    table.MapBuffer = nullDriverMapBuffer;
    table.MapBufferRange = nullDriverMapBufferRange;
  }
}

// The scratch block behind the mapping replacements. It only grows; the
// lock keeps its size and address consistent between threads.
pthread_mutex_t gScratchMutex = PTHREAD_MUTEX_INITIALIZER;
void* gScratchBlock;
int32_t gScratchSize;

constexpr int32_t kMapBufferScratchSize = 0x100000;

// Both callers hold gScratchMutex and come here when the recorded size is below what they need.
void* replaceScratchBlock(int32_t size) {
  gScratchSize = size;
  std::free(gScratchBlock);
  gScratchBlock = std::malloc(size_t(size));
  return gScratchBlock;
}

} // namespace

void applyNullDriverPatches(uint32_t mask) {
  if (mask == 0)
    return;
  patchTable(execDispatch, mask);
  patchTable(gles2Dispatch, mask);
  patchTable(gles1Dispatch, mask);
}

void* APIENTRY nullDriverMapBuffer(GLenum, GLenum) {
  DriverMutexLock lock(&gScratchMutex);
  // glMapBuffer passes no length, so a fixed minimum is used. A block already grown by a larger
  // range request is returned as it is.
  if (gScratchSize < kMapBufferScratchSize)
    return replaceScratchBlock(kMapBufferScratchSize);
  return gScratchBlock;
}

void* APIENTRY nullDriverMapBufferRange(GLenum, GLintptr, GLsizeiptr length, GLbitfield) {
  // A block shorter than the mapped range would be written past its end.
  if (length < 0 || length > INT32_MAX)
    return nullptr;
  DriverMutexLock lock(&gScratchMutex);
  if (gScratchSize < length)
    return replaceScratchBlock(int32_t(length));
  return gScratchBlock;
}

} // namespace qa
