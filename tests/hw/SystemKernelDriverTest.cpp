// The system kernel of mid-thread compute preemption through the loaded
// driver on a GPU that preempts mid-thread: the back-end stand-in is asked
// for the kernel once however many contexts there are, every context's
// batches point the GPU at it, and it goes back to the back end when the
// last context is destroyed.
#include "tests/support/LoadedContext.h"
#include "tests/support/StageDebugSurfaces.h"
#include "tests/support/StandInBackEnd.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kDescribeSlot = 40;
constexpr uint32_t kReleaseSlot = 41;
/// The system instruction pointer command.
constexpr uint32_t kSystemPointerHeader = 0x61020001u;

class SystemKernelDriverTest : public LoadedContext {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu; // render core 12
    gpu.Param2054 = 1;     // the kernel allows mid-thread preemption
    return gpu;
  }

  void SetUp() override {
    ASSERT_TRUE(backEnd.ready()) << "zivido.so is on the library path";
    backEnd.reset();
    // The description: the kernel bytes, their size, the save-area
    // request and the data buffer's size.
    uint8_t description[20] = {};
    const uint8_t *bytes = kernelBytes;
    const uint32_t size = sizeof kernelBytes;
    std::memcpy(description, &bytes, sizeof bytes);
    std::memcpy(description + 8, &size, sizeof size);
    std::memcpy(description + 12, &saveAreaRequest, sizeof saveAreaRequest);
    std::memcpy(description + 16, &dataBytes, sizeof dataBytes);
    backEnd.setSystemKernel(description, sizeof description, 1);
    LoadedContext::SetUp();
  }
  void TearDown() override {
    LoadedContext::TearDown();
    backEnd.reset();
  }

  /// Submitted batches that point the GPU at the system kernel (each
  /// batch after a context's first starts with the pointer).
  static uint32_t batchesWithThePointer() {
    uint32_t count = 0;
    for (const sim::SubmittedBatch &batch : kernel().submittedBatches())
      for (const DecodedCommand &command : decodeBatch(batch.Dwords).Commands)
        if (command.Header.Raw == kSystemPointerHeader) {
          ++count;
          break;
        }
    return count;
  }

  /// Buffer copies are GPU work: each finish submits a batch, so the second
  /// batch starts with the routine's state.
  static void copyTwiceAndFinish() {
    GLuint buffers[2] = {};
    gl("glGenBuffers", GLsizei(2), buffers);
    for (GLuint buffer : buffers) {
      gl("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), buffer);
      gl("glBufferData", GLenum(GL_COPY_WRITE_BUFFER), GLsizeiptr(64), static_cast<const void *>(nullptr),
         GLenum(GL_STATIC_DRAW));
    }
    gl("glBindBuffer", GLenum(GL_COPY_READ_BUFFER), buffers[0]);
    for (int i = 0; i < 2; ++i) {
      gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_COPY_WRITE_BUFFER), GLintptr(0), GLintptr(0),
         GLsizeiptr(16));
      gl("glFinish");
    }
    gl("glDeleteBuffers", GLsizei(2), buffers);
  }

  /// Opened before the driver loads, so that the description is in place
  /// before the first context asks.
  StandInBackEnd backEnd;
  uint8_t kernelBytes[128] = {};
  /// Neither a save area nor a data buffer unless a fixture asks.
  uint32_t saveAreaRequest = 0;
  uint32_t dataBytes = 0;
};


TEST_F(SystemKernelDriverTest, TwoContextsShareOneSystemKernel) {
  ASSERT_NE(Context, nullptr);
  EXPECT_EQ(backEnd.callsOf(kDescribeSlot), 1u) << "the first context asked for it";

  DriContextHandle *second = createContext(request());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(backEnd.callsOf(kDescribeSlot), 1u) << "the second context shares it";

  copyTwiceAndFinish();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_GE(batchesWithThePointer(), 1u) << "a batch after the first points at the kernel";

  core_->destroyContext(second);
  EXPECT_EQ(backEnd.callsOf(kReleaseSlot), 0u) << "the first context still holds it";
  core_->unbindContext(Context);
  core_->destroyContext(Context);
  Context = nullptr;
  EXPECT_EQ(backEnd.callsOf(kReleaseSlot), 1u) << "the last context gave it back";
  EXPECT_EQ(backEnd.callsOf(kDescribeSlot), 1u);
}

/// A routine whose description asks for the save area and a data buffer,
/// the scratch of its surfaces.
class SystemKernelWithScratchDriverTest : public SystemKernelDriverTest {
protected:
  SystemKernelWithScratchDriverTest() {
    saveAreaRequest = 1;
    dataBytes = kScratchBytes;
  }
  static constexpr uint32_t kScratchBytes = 8192;
};

TEST_F(SystemKernelWithScratchDriverTest, ABatchStartPointsAtTheSaveAreaAndGivesEachStageTheScratch) {
  constexpr uint32_t kSaveAreaHeader = 0x61040001u;
  constexpr uint64_t kSaveAreaBytes = 8u << 20;
  ASSERT_NE(Context, nullptr);
  const std::vector<uint64_t> sizes = kernel().liveObjectSizes();
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), kSaveAreaBytes), sizes.end()) << "the save area exists";
  copyTwiceAndFinish();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  bool sawSaveArea = false;
  for (const sim::SubmittedBatch &batch : kernel().submittedBatches()) {
    const DecodedBatch decoded = decodeBatch(batch.Dwords);
    const auto saveArea = std::find_if(decoded.Commands.begin(), decoded.Commands.end(),
                                       [&](const DecodedCommand &c) { return c.Header.Raw == kSaveAreaHeader; });
    if (saveArea == decoded.Commands.end())
      continue;
    sawSaveArea = true;
    const sim::SubmittedRelocation *area = relocationAt(batch, saveArea->byteOffset(1));
    ASSERT_NE(area, nullptr) << "the save area's address is relocated";
    EXPECT_EQ(area->WriteDomain, 2u) << "the GPU writes the save area";
    const sim::SubmittedRelocation *surfaceBase = relocationAt(batch, 16);
    ASSERT_NE(surfaceBase, nullptr);
    // The pointers after the save area name a table per stage, in the
    // shadow block's order, whose entry 0 names the scratch surface.
    const uint64_t heap = surfaceBase->TargetAddress;
    std::vector<uint64_t> scratchBases;
    for (const StageTableEntry &entry :
         stageEntryZero(decoded.Commands, size_t(saveArea - decoded.Commands.begin()), surfaceHeapReader(heap))) {
      ASSERT_NE(entry.surface, 0u) << "entry 0 names a surface, not the null one";
      DecodedSurfaceState decodedState{};
      ASSERT_TRUE(readHeapSurfaceState(heap, entry.surface, decodedState));
      EXPECT_EQ(decodedState.type, kBufferSurfaceType);
      EXPECT_EQ(bufferElementsOf(decodedState), kScratchBytes);
      scratchBases.push_back(decodedState.surfaceBase);
    }
    ASSERT_EQ(scratchBases.size(), 5u) << "every 3D stage gets its pointer, in order";
    for (uint64_t base : scratchBases) {
      EXPECT_EQ(base, scratchBases[0]) << "one scratch buffer";
      EXPECT_NE(base, 0u);
      EXPECT_NE(base, area->TargetAddress) << "the scratch is not the save area";
    }
  }
  EXPECT_TRUE(sawSaveArea) << "a batch after the first points at the save area";
}

} // namespace
} // namespace qa::test
