// The depth-buffer operation command on the simulated GPU: its depth clear
// writes the clear-parameters depth and its stencil clear the command's
// value over the command's rectangle, x0 <= x < x1 and y0 <= y < y1 (x1 and
// y1 are the level's size for a whole-surface clear), clipped to the level;
// the resolves leave the buffers as they are, and a depth clear without a
// valid clear value is recorded as not done.
#include "platform/gpu/CommandEngine.h"
#include "platform/gpu/surface/Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa::gpu {
namespace {

constexpr uint64_t kDepthOpDepthAddress = 0x10000, kDepthOpStencilAddress = 0x20000;
constexpr uint32_t kDepthOpSize = 32;
constexpr float kDepthOpOldDepth = 0.25f, kDepthOpClearDepth = 0.75f;
constexpr uint32_t kDepthOpOldStencil = 7;

uint32_t bitsOfDepth(float F) {
  uint32_t W;
  std::memcpy(&W, &F, 4);
  return W;
}

/// A 32 x 32 depth buffer (32-bit float, Y-tiled) and stencil buffer, the
/// commands that bind them, and the engine that runs the operation.
class DepthOperationFixture : public ::testing::Test {
protected:
  void SetUp() override { prepare(); }

  /// Fresh buffers of known contents, bound on a fresh engine.
  void prepare() {
    Memory = GpuMemory();
    Engine = CommandEngine();
    Log = ExecutionLog();
    Bytes.assign(0x20000, 0);
    Memory.add({kDepthOpDepthAddress, 0x10000, Bytes.data()});
    Memory.add({kDepthOpStencilAddress, 0x10000, Bytes.data() + 0x10000});
    // Depth buffer: 2D, 32-bit float, pitch 128 bytes, 32 x 32, one layer.
    DepthCommand[0] = 0x78050006;
    DepthCommand[1] = 1u << 29 | 1u << 18 | (kDepthOpSize * 4 - 1);
    DepthCommand[2] = uint32_t(kDepthOpDepthAddress);
    DepthCommand[4] = (kDepthOpSize - 1) << 4 | (kDepthOpSize - 1) << 18;
    StencilCommand[0] = 0x78060003;
    StencilCommand[1] = 1u << 31 | (64 - 1);
    StencilCommand[2] = uint32_t(kDepthOpStencilAddress);
    Depth = decodeDepthBuffer(DepthCommand);
    Stencil = decodeStencilBuffer(StencilCommand, kDepthOpSize, kDepthOpSize);
    for (uint32_t Y = 0; Y < kDepthOpSize; ++Y)
      for (uint32_t X = 0; X < kDepthOpSize; ++X) {
        Texel D, S;
        D.setF(0, kDepthOpOldDepth);
        S.W[0] = kDepthOpOldStencil;
        ASSERT_TRUE(Depth.write(Memory, X, Y, 0, 0, 0, D));
        ASSERT_TRUE(Stencil.write(Memory, X, Y, 0, 0, 0, S));
      }
    run(DepthCommand, 8);
    run(StencilCommand, 5);
  }

  void run(const uint32_t *Command, uint32_t Count) { Engine.execute(Memory, Command, Count, Log); }

  /// The clear-parameters command with the clear depth, valid or not.
  void clearParams(bool Valid) {
    const uint32_t Command[3] = {0x78040001, bitsOfDepth(kDepthOpClearDepth), Valid ? 1u : 0u};
    run(Command, 3);
  }

  float depthAt(uint32_t X, uint32_t Y) {
    Texel T;
    EXPECT_TRUE(Depth.read(Memory, X, Y, 0, 0, 0, T));
    return T.f(0);
  }
  uint32_t stencilAt(uint32_t X, uint32_t Y) {
    Texel T;
    EXPECT_TRUE(Stencil.read(Memory, X, Y, 0, 0, 0, T));
    return T.W[0] & 255u;
  }

  std::vector<uint8_t> Bytes;
  GpuMemory Memory;
  CommandEngine Engine;
  ExecutionLog Log;
  uint32_t DepthCommand[8] = {};
  uint32_t StencilCommand[5] = {};
  Surface Depth, Stencil;
};

TEST_F(DepthOperationFixture, ClearsWriteTheirValuesInsideTheRectangleOnly) {
  struct Case {
    const char *What;
    uint32_t Operation; // dword 1: bit 31 stencil clear, 30 depth clear, 28 and 27 the resolves
    uint32_t X0, Y0, X1, Y1;
    bool DepthCleared, StencilCleared;
  };
  const Case Cases[] = {
      {"a depth clear", 1u << 30, 3, 2, 10, 7, true, false},
      {"a stencil clear of 0x5A", 1u << 31 | 0x5Au << 16, 0, 0, 32, 32, false, true},
      {"both, whole surface", 1u << 31 | 1u << 30 | 1u << 25 | 0x5Au << 16, 0, 0, 32, 32, true, true},
      {"a rectangle past the level's edge", 1u << 30, 20, 25, 40, 50, true, false},
      {"a depth resolve", 1u << 28, 0, 0, 32, 32, false, false},
      {"a hierarchical-depth resolve", 1u << 27, 0, 0, 32, 32, false, false},
      {"the closing command", 0, 0, 0, 0, 0, false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    prepare();
    clearParams(true);
    const uint32_t Operation[5] = {0x78520003, C.Operation, C.X0 | C.Y0 << 16, C.X1 | C.Y1 << 16, 0xFFFF};
    run(Operation, 5);
    EXPECT_TRUE(Log.rendered());
    int Wrong = 0;
    for (uint32_t Y = 0; Y < kDepthOpSize; ++Y)
      for (uint32_t X = 0; X < kDepthOpSize; ++X) {
        const bool Inside = X >= C.X0 && X < C.X1 && Y >= C.Y0 && Y < C.Y1;
        const float WantDepth = Inside && C.DepthCleared ? kDepthOpClearDepth : kDepthOpOldDepth;
        const uint32_t WantStencil = Inside && C.StencilCleared ? 0x5Au : kDepthOpOldStencil;
        if ((depthAt(X, Y) != WantDepth || stencilAt(X, Y) != WantStencil) && Wrong++ < 4)
          ADD_FAILURE() << "(" << X << ", " << Y << "): depth " << depthAt(X, Y) << " stencil " << stencilAt(X, Y);
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_F(DepthOperationFixture, ADepthClearWithoutAValidClearValueIsNotDone) {
  clearParams(false);
  const uint32_t Operation[5] = {0x78520003, 1u << 30, 0, kDepthOpSize | kDepthOpSize << 16, 0xFFFF};
  run(Operation, 5);
  EXPECT_FALSE(Log.rendered());
  EXPECT_EQ(Log.Missing.count("depth clear without a valid clear value"), 1u);
  EXPECT_EQ(depthAt(0, 0), kDepthOpOldDepth);
}

} // namespace
} // namespace qa::gpu
