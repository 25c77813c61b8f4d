// Driver-global initialisation: the mutexes and their failure paths, the
// numeric tables, and the null-driver patches of the static tables.
#include "core/context/DriverGlobals.h"
#include "core/dispatch/DispatchTable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace qa {
namespace {

// Exercises the driver-wide state in three groups of tests. The mutex tests create the seven
// mutexes with a working or a failing allocator and destroy them afterwards, the numeric tests
// compare the built tables with the mathematical functions, and the patch tests overwrite the
// static dispatch tables and put them back. Those tables are shared by the whole process, so a
// patch left in place would reach later tests. The order of this array matters too: the failure
// test reads it as the order of creation.
pthread_mutex_t** const kAllMutexes[] = {&nameTableMutex,    &SurfResMutex,
                                         &surfaceLinkMutex,  &globalShaderMutex,
                                         &contextCountMutex, &resetRegistryMutex,
                                         &perfQueryCountMutex};

// Fails the Nth allocation (1-based); 0 never fails.
int gFailAt = 0;
// Calls since the last reset. initFailingAt clears it, or a second run would count on from the
// first and miss its target.
int gAllocations = 0;
void* failingAllocator(size_t size) {
  if (++gAllocations == gFailAt)
    return nullptr;
  return ::operator new(size, std::nothrow);
}

class DriverMutexes : public ::testing::Test {
protected:
  // Also runs after tests that have already destroyed the mutexes, so destroyDriverMutexes has to
  // accept pointers that are null.
  void TearDown() override { destroyDriverMutexes(); }
  bool initFailingAt(int n) {
    gFailAt = n;
    gAllocations = 0;
    return initDriverGlobalsUsing(failingAllocator);
  }
};

// Tells a recursive mutex from an ordinary one on a single thread. The second attempt uses trylock
// because a plain lock could hang on an ordinary mutex, where trylock returns an error. Each
// successful lock has its unlock, so the mutex is free afterwards.
bool lockableTwice(pthread_mutex_t* mutex) {
  EXPECT_EQ(pthread_mutex_lock(mutex), 0);
  bool again = pthread_mutex_trylock(mutex) == 0;
  if (again)
    pthread_mutex_unlock(mutex);
  pthread_mutex_unlock(mutex);
  return again;
}

TEST_F(DriverMutexes, CreatedWithTheirKinds) {
  ASSERT_TRUE(initDriverGlobals());
  for (pthread_mutex_t** mutex : kAllMutexes)
    ASSERT_NE(*mutex, nullptr);
  EXPECT_TRUE(lockableTwice(nameTableMutex));
  EXPECT_FALSE(lockableTwice(SurfResMutex));
  EXPECT_FALSE(lockableTwice(surfaceLinkMutex));
  EXPECT_TRUE(lockableTwice(globalShaderMutex));
  EXPECT_TRUE(lockableTwice(contextCountMutex));
  EXPECT_FALSE(lockableTwice(resetRegistryMutex));
  EXPECT_TRUE(lockableTwice(perfQueryCountMutex));
  {
    // Nesting two locks in one thread works only because nameTableMutex is recursive. The block
    // ends before the mutexes are destroyed, since destroying a locked mutex is undefined.
    DriverMutexLock outer(nameTableMutex);
    DriverMutexLock inner(nameTableMutex);
    EXPECT_EQ(pthread_mutex_trylock(SurfResMutex), 0);
    pthread_mutex_unlock(SurfResMutex);
  }
  destroyDriverMutexes();
  for (pthread_mutex_t** mutex : kAllMutexes)
    EXPECT_EQ(*mutex, nullptr);
}

TEST_F(DriverMutexes, AFailedAllocationStopsTheSequence) {
  struct Case {
    int failAt;
    int kept;  // mutexes that exist afterwards, from the first
  };
  // The first two mutexes appear together: failing the second allocation leaves none, while
  // failing the third leaves two. From there on each case keeps failAt - 1.
  const Case cases[] = {{1, 0}, {2, 0}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    EXPECT_FALSE(initFailingAt(c.failAt));
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(*kAllMutexes[i] != nullptr, i < c.kept) << i;
    destroyDriverMutexes();
  }
}

TEST(NumericTables, Log2AndExpSegments) {
  buildLog2Table();
  const float* log2 = log2Table();
  EXPECT_EQ(log2[0], 0.0f);
  // Entry i stands for 1 + i / 128, so entry 64 is log2(1.5), about 0.585. The comparison is
  // exact, so a change to the factor or to the rounding can show up here.
  EXPECT_EQ(log2[64], float(std::log(1.5) * 1.4426950216293335));
  EXPECT_NEAR(log2[127], std::log2(1.0 + 127.0 / 128.0), 1e-6);

  buildExpSegmentTable();
  const ExpSegment* segments = expSegmentTable();
  EXPECT_EQ(segments[0].intercept, 1.0f);
  // Each chord meets e^(-x) at both ends of its segment.
  struct Break {
    int segment;
    double start, end;
  };
  // Segments 0 to 15 are 1/16 wide and reach 1, 16 to 31 are 1/8 wide and reach 3, and 32 to 47
  // are 1/4 wide and reach 7. Segment 47 thus starts at 3 + 15 * 0.25 = 6.75. Segment 48 follows
  // as a zero line.
  const Break breaks[] = {{1, 1.0 / 16, 2.0 / 16}, {15, 15.0 / 16, 1.0}, {16, 1.0, 1.125},
                          {31, 2.875, 3.0},        {32, 3.0, 3.25},      {47, 6.75, 7.0}};
  for (const Break& b : breaks) {
    SCOPED_TRACE(b.segment);
    const ExpSegment& s = segments[b.segment];
    EXPECT_NEAR(s.intercept + s.slope * b.start, std::exp(-b.start), 1e-6);
    EXPECT_NEAR(s.intercept + s.slope * b.end, std::exp(-b.end), 1e-6);
  }
  EXPECT_EQ(segments[48].intercept, 0.0f);
  EXPECT_EQ(segments[48].slope, 0.0f);
}

// The patches change the static tables for good; each test restores them.
class NullDriverPatches : public ::testing::Test {
protected:
  void SetUp() override {
    savedExec = execDispatch;
    savedGles2 = gles2Dispatch;
    savedGles1 = gles1Dispatch;
    savedSave = saveDispatch;
  }
  void TearDown() override {
    execDispatch = savedExec;
    gles2Dispatch = savedGles2;
    gles1Dispatch = savedGles1;
  }
  // Slots of a table that differ from its saved copy.
  static uint32_t changedSlots(const DispatchTable& now, const DispatchTable& before) {
    uint32_t changed = 0;
    for (uint32_t i = 0; i < kSlotCount; ++i)
      changed += slotAddress(now, i) != slotAddress(before, i);
    return changed;
  }
  DispatchTable savedExec, savedGles2, savedGles1, savedSave;
};

TEST_F(NullDriverPatches, ZeroMaskChangesNothing) {
  applyNullDriverPatches(0);
  EXPECT_EQ(changedSlots(execDispatch, savedExec), 0u);
  EXPECT_EQ(changedSlots(gles2Dispatch, savedGles2), 0u);
}

TEST_F(NullDriverPatches, HighBitsReplaceOnlyGetError) {
  // This bit lies above the group bits tested below, so it shows that GetError is replaced even
  // when none of those groups is selected.
  applyNullDriverPatches(0x100000);
  for (const DispatchTable* table : {&execDispatch, &gles2Dispatch, &gles1Dispatch})
    EXPECT_EQ(table->GetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(changedSlots(execDispatch, savedExec), 1u);
  EXPECT_EQ(changedSlots(gles1Dispatch, savedGles1), 1u);
  EXPECT_EQ(changedSlots(saveDispatch, savedSave), 0u);
  EXPECT_NE(debugDispatch.GetError, execDispatch.GetError);
}

TEST_F(NullDriverPatches, EachBitReplacesItsGroupByNoops) {
  struct Case {
    uint32_t bit;
    std::vector<Slot> slots;
  };
  // 0x200 and 0x800 are absent because they also install functions that are not plain no-ops; they
  // have tests of their own. Only the listed slots and GetError may change, so 0x1 must give 5 + 1
  // = 6 changed slots.
  const Case cases[] = {
      {0x1, {Slot::DrawArrays, Slot::DrawElements, Slot::DrawArraysInstanced,
             Slot::DrawElementsBaseVertex, Slot::DrawElementsInstanced}},
      {0x2, {Slot::Clear, Slot::ClearBufferfi, Slot::ClearBufferfv, Slot::ClearBufferiv}},
      {0x4, {Slot::DispatchCompute}},
      {0x8, {Slot::DrawArraysIndirect, Slot::DrawElementsIndirect}},
      {0x10, {Slot::Uniform1i, Slot::Uniform1iv, Slot::Uniform2i, Slot::Uniform2iv,
              Slot::Uniform3i, Slot::Uniform3iv, Slot::Uniform4i, Slot::Uniform4iv}},
      {0x20, {Slot::Uniform1ui, Slot::Uniform1uiv, Slot::Uniform2ui, Slot::Uniform2uiv,
              Slot::Uniform3ui, Slot::Uniform3uiv, Slot::Uniform4ui, Slot::Uniform4uiv}},
      {0x40, {Slot::Uniform1f, Slot::Uniform1fv, Slot::Uniform2f, Slot::Uniform2fv,
              Slot::Uniform3f, Slot::Uniform3fv, Slot::Uniform4f, Slot::Uniform4fv}},
      {0x80, {Slot::UniformMatrix4fv}},
      {0x100, {Slot::UseProgram}},
      {0x400, {Slot::DisableVertexAttribArray, Slot::EnableVertexAttribArray,
               Slot::VertexAttribPointer}},
      {0x1000, {Slot::Disable, Slot::Enable}},
      {0x2000, {Slot::DepthMask, Slot::DepthFunc, Slot::DepthRange}},
      {0x4000, {Slot::BlendFunc, Slot::BlendColor}},
      {0x8000, {Slot::BindSampler}},
      {0x10000, {Slot::Scissor, Slot::ClearColor, Slot::Viewport}},
      {0x20000, {Slot::CompressedTexSubImage2D}},
      {0x40000, {Slot::CompressedTexSubImage3D}},
      {0x80000, {Slot::BindBufferRange}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    // Patches add up, so each case starts from the saved table again; otherwise the count of
    // changed slots would include earlier groups.
    execDispatch = savedExec;
    applyNullDriverPatches(c.bit);
    for (Slot slot : c.slots)
      EXPECT_EQ(slotAddress(execDispatch, uint32_t(slot)),
                slotAddress(noopDispatch, uint32_t(slot)))
          << kSlotNames[uint32_t(slot)];
    // The group and glGetError, nothing else.
    EXPECT_EQ(changedSlots(execDispatch, savedExec), c.slots.size() + 1);
  }
}

TEST_F(NullDriverPatches, FramebufferStatusIsAlwaysComplete) {
  applyNullDriverPatches(0x200);
  EXPECT_EQ(execDispatch.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // The plain no-op would return 0 here. Since 0 is not a framebuffer target either, the
  // replacement has to report completeness whatever the target.
  EXPECT_EQ(gles1Dispatch.CheckFramebufferStatus(0), GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(execDispatch.BindTexture, noopDispatch.BindTexture);
  EXPECT_EQ(execDispatch.ActiveTexture, noopDispatch.ActiveTexture);
  EXPECT_EQ(execDispatch.GenerateMipmap, noopDispatch.GenerateMipmap);
}

TEST_F(NullDriverPatches, MappingsShareOneGrowingScratchBlock) {
  applyNullDriverPatches(0x800);
  auto* first = static_cast<char*>(execDispatch.MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
  ASSERT_NE(first, nullptr);
  // Touching the last byte needs a first mapping of at least 1 MiB. The pointer is not used after
  // the larger request below, because growing may move the block.
  first[0x100000 - 1] = 1;
  const GLsizeiptr fourMiB = 4 << 20;
  auto* grown = static_cast<char*>(
      gles2Dispatch.MapBufferRange(GL_ARRAY_BUFFER, 0, fourMiB, GL_MAP_WRITE_BIT));
  ASSERT_NE(grown, nullptr);
  grown[fourMiB - 1] = 1;
  // No shrinking: glMapBuffer now returns the larger block.
  EXPECT_EQ(execDispatch.MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), grown);
  EXPECT_EQ(execDispatch.MapBufferRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_READ_BIT), grown);
  EXPECT_EQ(execDispatch.UnmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_FALSE));
  // A length its 32-bit size cannot hold gives a failed mapping.
  EXPECT_EQ(execDispatch.MapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(1) << 32, 0), nullptr);
  EXPECT_EQ(execDispatch.MapBufferRange(GL_ARRAY_BUFFER, 0, -1, 0), nullptr);
  // The two failed requests must leave the existing block in place.
  EXPECT_EQ(execDispatch.MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), grown);
}

TEST_F(NullDriverPatches, DisplayListTablesKeepTheirEntries) {
  applyNullDriverPatches(0x1 | 0x2);
  // The save table is compared slot by slot with its saved copy; compileExecDispatch has no such
  // copy and is checked through a single slot.
  EXPECT_EQ(changedSlots(saveDispatch, savedSave), 0u);
  EXPECT_NE(saveDispatch.DrawArrays, noopDispatch.DrawArrays);
  EXPECT_NE(compileExecDispatch.Clear, noopDispatch.Clear);
}

} // namespace
} // namespace qa
