// The system kernel of mid-thread compute preemption through the loaded
// driver on a GPU that preempts mid-thread: the back-end stand-in is asked
// for the kernel once however many contexts there are, every context's
// batches point the GPU at it, and it goes back to the back end when the
// last context is destroyed.
#include "tests/support/LoadedContext.h"
#include "tests/support/StandInBackEnd.h"

#include <cstring>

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
    // The description: the kernel bytes, their size, no save area, no
    // data buffer.
    uint8_t description[20] = {};
    const uint8_t *bytes = kernelBytes;
    const uint32_t size = sizeof kernelBytes;
    std::memcpy(description, &bytes, sizeof bytes);
    std::memcpy(description + 8, &size, sizeof size);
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

  /// Opened before the driver loads, so that the description is in place
  /// before the first context asks.
  StandInBackEnd backEnd;
  uint8_t kernelBytes[128] = {};
};

TEST_F(SystemKernelDriverTest, TwoContextsShareOneSystemKernel) {
  ASSERT_NE(Context, nullptr);
  EXPECT_EQ(backEnd.callsOf(kDescribeSlot), 1u) << "the first context asked for it";

  DriContextHandle *second = createContext(request());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(backEnd.callsOf(kDescribeSlot), 1u) << "the second context shares it";

  // Buffer copies are GPU work: each finish submits a batch.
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
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_GE(batchesWithThePointer(), 1u) << "a batch after the first points at the kernel";
  gl("glDeleteBuffers", GLsizei(2), buffers);

  core_->destroyContext(second);
  EXPECT_EQ(backEnd.callsOf(kReleaseSlot), 0u) << "the first context still holds it";
  core_->unbindContext(Context);
  core_->destroyContext(Context);
  Context = nullptr;
  EXPECT_EQ(backEnd.callsOf(kReleaseSlot), 1u) << "the last context gave it back";
  EXPECT_EQ(backEnd.callsOf(kDescribeSlot), 1u);
}

} // namespace
} // namespace qa::test
