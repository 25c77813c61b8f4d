// Depth-only work of the simulated GPU's engine, seen in the depth and
// stencil buffers it writes.
//
// The depth-buffer operation command: its depth clear writes the
// clear-parameters depth and its stencil clear the command's value over
// the command's rectangle, x0 <= x < x1 and y0 <= y < y1 (x1 and y1 are
// the level's size for a whole-surface clear), clipped to the level; the
// resolves leave the buffers as they are, and a depth clear without a
// valid clear value is recorded as not done.
//
// With a HiZ buffer (one byte for each 8 x 4 pixel block), a depth clear
// marks the blocks its rectangle covers whole and writes only the others'
// pixels; a depth test sees a marked block's clear depth; a depth write
// first stores the clear depth into its whole block; a depth resolve
// stores it into every marked block it touches; a HiZ resolve unmarks the
// blocks, the depth surface's depth standing.
//
// A rectangle list drawn as the driver's own rectangles draw it (no
// vertex stage, no clipping, no viewport transform, no pixel stage, the
// depth test off and depth writes on): the corners (x1, y1), (x0, y1),
// (x0, y0) in pixels of the buffer's rows, the fourth implied, cover the
// pixels whose centres lie in x0 <= x < x1, y0 <= y < y1 (a centre on the
// left or top edge is inside, on the right or bottom edge outside).
#include "platform/gpu/CommandEngine.h"
#include "platform/gpu/surface/HizSurface.h"
#include "platform/gpu/surface/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
class DepthOnlyEngineFixture : public ::testing::Test {
public:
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
    Stencil = decodeStencilBuffer(StencilCommand, Depth);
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

TEST_F(DepthOnlyEngineFixture, ClearsWriteTheirValuesInsideTheRectangleOnly) {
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

TEST_F(DepthOnlyEngineFixture, AClearOfALayerPastTheFirstWritesThatLayerOfBothBuffers) {
  // Two layers, 32 rows apart in each buffer (the stencil rows a whole
  // tile wide); the depth-buffer command's view starts at layer 1 and
  // holds one layer from there on, for the depth and the stencil buffer
  // alike.
  DepthCommand[5] = 1u << 10;
  DepthCommand[7] = kDepthOpSize / 4;
  StencilCommand[1] = 1u << 31 | (128 - 1);
  StencilCommand[4] = kDepthOpSize / 4;
  run(DepthCommand, 8);
  run(StencilCommand, 5);
  Depth = decodeDepthBuffer(DepthCommand);
  Stencil = decodeStencilBuffer(StencilCommand, Depth);
  EXPECT_EQ(Stencil.FirstLayer, 1u);
  for (uint32_t Y = 0; Y < kDepthOpSize; ++Y)
    for (uint32_t X = 0; X < kDepthOpSize; ++X) {
      Texel D, S;
      D.setF(0, kDepthOpOldDepth);
      S.W[0] = kDepthOpOldStencil;
      ASSERT_TRUE(Depth.write(Memory, X, Y, 0, 0, 0, D));
      ASSERT_TRUE(Stencil.write(Memory, X, Y, 0, 0, 0, S));
    }
  clearParams(true);
  const uint32_t Operation[5] = {0x78520003, 1u << 31 | 1u << 30 | 0x5Au << 16, 0, kDepthOpSize | kDepthOpSize << 16,
                                 0xFFFF};
  run(Operation, 5);
  for (const std::string &Missing : Log.Missing)
    ADD_FAILURE() << Missing;
  int Wrong = 0;
  for (uint32_t Layer = 0; Layer < 2; ++Layer)
    for (uint32_t Y = 0; Y < kDepthOpSize; ++Y)
      for (uint32_t X = 0; X < kDepthOpSize; ++X) {
        Texel D, S;
        ASSERT_TRUE(Depth.read(Memory, X, Y, Layer, 0, 0, D));
        ASSERT_TRUE(Stencil.read(Memory, X, Y, Layer, 0, 0, S));
        const float WantDepth = Layer == 1 ? kDepthOpClearDepth : kDepthOpOldDepth;
        const uint32_t WantStencil = Layer == 1 ? 0x5Au : kDepthOpOldStencil;
        if ((D.f(0) != WantDepth || (S.W[0] & 255u) != WantStencil) && Wrong++ < 4)
          ADD_FAILURE() << "layer " << Layer << " (" << X << ", " << Y << "): depth " << D.f(0) << " stencil "
                        << (S.W[0] & 255u);
      }
  EXPECT_EQ(Wrong, 0);
}

/// The commands of a depth-only rectangle list at depth \p Z, the vertex
/// buffer and clip viewport placed in the depth buffer's range past its
/// texels.
/// \p DepthTest is the depth-stencil command's dword 1 (writes on, the
/// test off unless it says otherwise).
void drawDepthRectangle(DepthOnlyEngineFixture &F, float X0, float Y0, float X1, float Y1, float Z,
                        uint32_t DepthTest = 1u << 0) {
  constexpr uint64_t Heap = kDepthOpDepthAddress + 0x8000, Vertices = Heap + 0x100;
  const float Viewport[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, float(kDepthOpSize - 1), 0, float(kDepthOpSize - 1)};
  const float Corners[3][4] = {{X1, Y1, Z, 1}, {X0, Y1, Z, 1}, {X0, Y0, Z, 1}};
  ASSERT_TRUE(F.Memory.write(Heap, Viewport, sizeof Viewport));
  ASSERT_TRUE(F.Memory.write(Vertices, Corners, sizeof Corners));
  const uint32_t WholeScissor[2] = {0, 0x3FFF3FFF};
  ASSERT_TRUE(F.Memory.write(Heap + 0x80, WholeScissor, sizeof WholeScissor));
  const float DepthRange[2] = {0.0f, 1.0f};
  ASSERT_TRUE(F.Memory.write(Heap + 0xA0, DepthRange, sizeof DepthRange));
  // The dynamic-state base (with its modify bit) at the heap.
  uint32_t Base[19] = {0x61010011};
  Base[6] = uint32_t(Heap) | 1u;
  F.run(Base, 19);
  const uint32_t Buffers[5] = {0x78080003, 16u, uint32_t(Vertices), 0, uint32_t(sizeof Corners)};
  F.run(Buffers, 5);
  // Element 0 stores zeros (the entry's header), element 1 the position:
  // four floats at byte 0.
  const uint32_t Elements[5] = {0x78090003, 1u << 25, 2u << 28 | 2u << 24 | 2u << 20 | 2u << 16, 1u << 25,
                                1u << 28 | 1u << 24 | 1u << 20 | 1u << 16};
  F.run(Elements, 5);
  const uint32_t Topology[2] = {0x784B0000, 15};
  F.run(Topology, 2);
  const uint32_t Viewports[2] = {0x78210000, 0};
  F.run(Viewports, 2);
  const uint32_t Scissor[2] = {0x780F0000, 0x80};
  F.run(Scissor, 2);
  const uint32_t Range[2] = {0x78230000, 0xA0};
  F.run(Range, 2);
  // Raster: no culling, the template's enables.
  const uint32_t Raster[5] = {0x78500003, 0x00210002, 0, 0, 0x7F7FFFFF};
  F.run(Raster, 5);
  const uint32_t DepthStencil[4] = {0x784E0002, DepthTest, 0, 0};
  F.run(DepthStencil, 4);
  const uint32_t Primitive[7] = {0x7B000005, 0, 3, 0, 1, 0, 0};
  F.run(Primitive, 7);
}

TEST_F(DepthOnlyEngineFixture, ARectangleListCoversThePixelsWhoseCentresLieInItsRectangle) {
  struct Case {
    const char *What;
    float X0, Y0, X1, Y1;
  };
  const Case Cases[] = {
      {"whole pixels", 3, 2, 10, 7},
      {"edges through pixel centres", 2.5f, 3.5f, 9.5f, 8.5f},
      {"edges between centres", 4.25f, 1.75f, 11.75f, 6.25f},
      {"thinner than a pixel, between two centres", 5.1f, 2, 5.4f, 9},
      {"past the buffer's edge", 20, 25, 40, 50},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    prepare();
    drawDepthRectangle(*this, C.X0, C.Y0, C.X1, C.Y1, kDepthOpClearDepth);
    for (const std::string &Missing : Log.Missing)
      ADD_FAILURE() << Missing;
    int Wrong = 0;
    for (uint32_t Y = 0; Y < kDepthOpSize; ++Y)
      for (uint32_t X = 0; X < kDepthOpSize; ++X) {
        const float Cx = float(X) + 0.5f, Cy = float(Y) + 0.5f;
        const bool Inside = Cx >= C.X0 && Cx < C.X1 && Cy >= C.Y0 && Cy < C.Y1;
        const float Want = Inside ? kDepthOpClearDepth : kDepthOpOldDepth;
        if (depthAt(X, Y) != Want && Wrong++ < 4)
          ADD_FAILURE() << "(" << X << ", " << Y << "): depth " << depthAt(X, Y) << ", expected " << Want;
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_F(DepthOnlyEngineFixture, ADepthClearWithoutAValidClearValueIsNotDone) {
  clearParams(false);
  const uint32_t Operation[5] = {0x78520003, 1u << 30, 0, kDepthOpSize | kDepthOpSize << 16, 0xFFFF};
  run(Operation, 5);
  EXPECT_FALSE(Log.rendered());
  EXPECT_EQ(Log.Missing.count("depth clear without a valid clear value"), 1u);
  EXPECT_EQ(depthAt(0, 0), kDepthOpOldDepth);
}


constexpr uint64_t kHizAddress = 0x30000;
constexpr uint32_t kHizPitch = 64;
/// Depth writes on, the test on with the "less" function.
constexpr uint32_t kDepthTestLess = 1u << 0 | 1u << 1 | 2u << 5;

/// The depth-only fixture with a HiZ buffer enabled on its depth buffer
/// and no block marked.
class HizEngineFixture : public DepthOnlyEngineFixture {
public:
  void SetUp() override { prepareHiz(); }

  void prepareHiz() {
    prepare();
    HizBytes.assign(0x1000, 0);
    Memory.add({kHizAddress, HizBytes.size(), HizBytes.data()});
    DepthCommand[1] |= 1u << 22;
    run(DepthCommand, 8);
    const uint32_t HizCommand[5] = {0x78070003, kHizPitch - 1, uint32_t(kHizAddress), 0, 0};
    run(HizCommand, 5);
    clearParams(true);
  }

  void operation(uint32_t Flags, uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1) {
    const uint32_t Command[5] = {0x78520003, Flags, X0 | Y0 << 16, X1 | Y1 << 16, 0xFFFF};
    run(Command, 5);
  }

  /// The depth a depth test sees at (X, Y), through the HiZ buffer the
  /// engine holds.
  float testedDepthAt(uint32_t X, uint32_t Y) {
    const HizBuffer Hiz = decodeHizBuffer(Engine.state().DepthBuffer, Engine.state().HizBuffer,
                                          Engine.state().ClearParams, Depth);
    Texel T;
    EXPECT_TRUE(readDepthThroughHiz(Depth, Hiz, Memory, X, Y, 0, 0, T));
    return T.f(0);
  }

  bool marked(uint32_t X, uint32_t Y) const { return HizBytes[(Y / 4) * kHizPitch + X / 8] != 0; }

  std::vector<uint8_t> HizBytes;
};

constexpr uint32_t kHizDepthClear = 1u << 30, kHizDepthResolve = 1u << 28, kHizResolve = 1u << 27;

TEST_F(HizEngineFixture, ADepthClearMarksTheBlocksItCoversWholeAndWritesTheRest) {
  struct Case {
    const char *What;
    uint32_t X0, Y0, X1, Y1;
  };
  const Case Cases[] = {
      {"aligned to blocks", 0, 0, 16, 8},
      {"one whole block inside", 4, 2, 20, 10},
      {"no whole block", 3, 1, 7, 3},
      {"the whole surface, past its edge", 0, 0, 40, 40},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    prepareHiz();
    operation(kHizDepthClear, C.X0, C.Y0, C.X1, C.Y1);
    for (const std::string &Missing : Log.Missing)
      ADD_FAILURE() << Missing;
    int Wrong = 0;
    for (uint32_t Y = 0; Y < kDepthOpSize; ++Y)
      for (uint32_t X = 0; X < kDepthOpSize; ++X) {
        const bool Inside = X >= C.X0 && X < C.X1 && Y >= C.Y0 && Y < C.Y1;
        const uint32_t Bx = X / 8 * 8, By = Y / 4 * 4;
        // The block's pixels within the level lie inside the rectangle.
        const bool BlockInside = Bx >= C.X0 && std::min(Bx + 8, kDepthOpSize) <= C.X1 && By >= C.Y0 &&
                                 std::min(By + 4, kDepthOpSize) <= C.Y1;
        const float WantTested = Inside ? kDepthOpClearDepth : kDepthOpOldDepth;
        const float WantStored = Inside && !BlockInside ? kDepthOpClearDepth : kDepthOpOldDepth;
        if ((testedDepthAt(X, Y) != WantTested || depthAt(X, Y) != WantStored || marked(X, Y) != BlockInside) &&
            Wrong++ < 4)
          ADD_FAILURE() << "(" << X << ", " << Y << "): tested " << testedDepthAt(X, Y) << " stored " << depthAt(X, Y)
                        << " marked " << marked(X, Y);
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_F(HizEngineFixture, TheResolvesSettleTheBlocksTheyTouch) {
  struct Case {
    const char *What;
    uint32_t Resolve;
    uint32_t X0, Y0, X1, Y1;
    /// What the resolved blocks then read as, and store.
    float Tested, Stored;
  };
  const Case Cases[] = {
      {"a depth resolve of everything", kHizDepthResolve, 0, 0, 32, 32, kDepthOpClearDepth, kDepthOpClearDepth},
      {"a depth resolve of one pixel", kHizDepthResolve, 9, 5, 10, 6, kDepthOpClearDepth, kDepthOpClearDepth},
      {"a HiZ resolve of everything", kHizResolve, 0, 0, 32, 32, kDepthOpOldDepth, kDepthOpOldDepth},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    prepareHiz();
    operation(kHizDepthClear, 0, 0, 32, 32);
    operation(C.Resolve, C.X0, C.Y0, C.X1, C.Y1);
    for (const std::string &Missing : Log.Missing)
      ADD_FAILURE() << Missing;
    int Wrong = 0;
    for (uint32_t Y = 0; Y < kDepthOpSize; ++Y)
      for (uint32_t X = 0; X < kDepthOpSize; ++X) {
        // The blocks the rectangle touches.
        const bool Touched = X / 8 >= C.X0 / 8 && X / 8 <= (C.X1 - 1) / 8 && Y / 4 >= C.Y0 / 4 && Y / 4 <= (C.Y1 - 1) / 4;
        const float WantTested = Touched ? C.Tested : kDepthOpClearDepth;
        const float WantStored = Touched ? C.Stored : kDepthOpOldDepth;
        if ((testedDepthAt(X, Y) != WantTested || depthAt(X, Y) != WantStored || marked(X, Y) == Touched) &&
            Wrong++ < 4)
          ADD_FAILURE() << "(" << X << ", " << Y << "): tested " << testedDepthAt(X, Y) << " stored " << depthAt(X, Y);
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_F(HizEngineFixture, DrawsTestAgainstTheClearDepthAndSettleTheBlocksTheyWrite) {
  // Cleared to 0.75 over stored 0.25: a draw at 0.5 with "less" passes
  // only where it sees the clear depth.
  operation(kHizDepthClear, 0, 0, 32, 32);
  drawDepthRectangle(*this, 2, 1, 6, 3, 0.5f, kDepthTestLess);
  // A draw at 0.9 fails against the clear depth (it would pass against
  // the stored depth) and leaves its blocks marked.
  drawDepthRectangle(*this, 16, 16, 24, 20, 0.9f, kDepthTestLess);
  for (const std::string &Missing : Log.Missing)
    ADD_FAILURE() << Missing;
  int Wrong = 0;
  for (uint32_t Y = 0; Y < kDepthOpSize; ++Y)
    for (uint32_t X = 0; X < kDepthOpSize; ++X) {
      const bool Drawn = X >= 2 && X < 6 && Y >= 1 && Y < 3;
      const bool FirstBlock = X < 8 && Y < 4;
      const float WantTested = Drawn ? 0.5f : kDepthOpClearDepth;
      const float WantStored = Drawn ? 0.5f : FirstBlock ? kDepthOpClearDepth : kDepthOpOldDepth;
      if ((testedDepthAt(X, Y) != WantTested || depthAt(X, Y) != WantStored || marked(X, Y) == FirstBlock) &&
          Wrong++ < 4)
        ADD_FAILURE() << "(" << X << ", " << Y << "): tested " << testedDepthAt(X, Y) << " stored " << depthAt(X, Y);
    }
  EXPECT_EQ(Wrong, 0);
}

TEST_F(HizEngineFixture, AUnormBufferHoldsTheClearDepthAsItStoresIt) {
  // 24-bit unorm: 0.3 is kept as the nearest of its 2^24 - 1 steps, in
  // the cleared block as after the resolve.
  DepthCommand[1] = (DepthCommand[1] & ~(7u << 18)) | 3u << 18;
  run(DepthCommand, 8);
  Depth = decodeDepthBuffer(DepthCommand);
  const float Clear = 0.3f;
  const uint32_t Params[3] = {0x78040001, bitsOfDepth(Clear), 1};
  run(Params, 3);
  operation(kHizDepthClear, 0, 0, 32, 32);
  const float Want = float(std::nearbyint(double(Clear) * 16777215.0) / 16777215.0);
  EXPECT_EQ(testedDepthAt(5, 5), Want);
  operation(kHizDepthResolve, 0, 0, 32, 32);
  EXPECT_EQ(depthAt(5, 5), Want);
  EXPECT_FALSE(marked(5, 5));
}

TEST_F(HizEngineFixture, ADepthResolveWithoutAValidClearValueIsNotDone) {
  operation(kHizDepthClear, 0, 0, 32, 32);
  clearParams(false);
  operation(kHizDepthResolve, 0, 0, 32, 32);
  EXPECT_EQ(Log.Missing.count("depth resolve without a valid clear value"), 1u);
  EXPECT_EQ(depthAt(9, 9), kDepthOpOldDepth);
  EXPECT_TRUE(marked(9, 9));
}

TEST_F(DepthOnlyEngineFixture, ADepthBufferWithoutHizEnabledIgnoresTheHizCommand) {
  // The HiZ command names a buffer, but the depth buffer does not enable
  // it: the clear writes the depth surface.
  std::vector<uint8_t> Hiz(0x1000, 0);
  Memory.add({kHizAddress, Hiz.size(), Hiz.data()});
  const uint32_t HizCommand[5] = {0x78070003, kHizPitch - 1, uint32_t(kHizAddress), 0, 0};
  run(HizCommand, 5);
  clearParams(true);
  const uint32_t Operation[5] = {0x78520003, kHizDepthClear, 0, kDepthOpSize | kDepthOpSize << 16, 0xFFFF};
  run(Operation, 5);
  EXPECT_EQ(depthAt(9, 9), kDepthOpClearDepth);
  EXPECT_EQ(Hiz[0], 0u);
}

} // namespace
} // namespace qa::gpu
