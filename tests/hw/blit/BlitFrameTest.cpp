// The geometry of an internal blit: vertices mapped into rotated and
// flipped destination and source frames, the scissor box carried into the
// destination's frame and clamped to the raster unit's range, and the one
// room decision taken before anything is written.
#include "hw/blit/BlitFrame.h"
#include "hw/blit/BlitRoom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace qa {
namespace {

/// A destination or source of \p width x \p height stored with \p rotation.
BlitSurfaceDesc blitFrameSurface(uint32_t width, uint32_t height, uint32_t rotation) {
  // Value-initialised, so a field not set below keeps its default instead of holding stack garbage
  // that could change a placement.
  BlitSurfaceDesc state{};
  // Extents are stored less one: 100 x 60 goes in as 99 and 59. Both arguments must be at least 1,
  // since 0 - 1 wraps to the largest uint32_t.
  state.setWidthMinusOne(width - 1);
  state.set(SurfaceField::HeightMinusOne, height - 1);
  state.set(SurfaceField::Rotation, rotation);
  return state;
}

/// Three copies of one vertex, so every vertex must come out the same.
BlitTransform blitFrameVertices(float x, float y, float s, float t) {
  BlitTransform transform{};
  // srcZ 3 and srcW 0.5 differ from each other and from the coordinates passed in, so a mapping
  // that disturbed or swapped them would show.
  for (BlitVertex& v : transform.vertices)
    v = {x, y, s, t, 3.0f, 0.5f};
  return transform;
}

// Ids stand for a kind of source coordinate: 6 takes texels, 0 takes the unit range, and 87 is the
// id passed with a null source. The source-frame table adds 18 (unit) and 19 (texels).
constexpr uint32_t kFramePixelShader = 6;
constexpr uint32_t kFrameNormalisedShader = 0;
constexpr uint32_t kFrameFillShader = 87;

TEST(BlitFrameVertices, UnrotatedUnflippedVerticesReachTheBufferByteForByte) {
  // Values no float arithmetic keeps: a signalling NaN, negative zero, a
  // subnormal. Any conversion on the way would change their bits.
  BlitTransform in{};
  // Three vertices of six floats make 18 words, 72 bytes; the memcpy below relies on that layout.
  // The loop yields 0x7F800001 to 0x7F800012, which leaves the quiet bit clear in all of them.
  uint32_t bits[18];
  for (uint32_t i = 0; i < 18; ++i)
    bits[i] = 0x7F800001u + i;
  // Word 3 is srcY of the first vertex and word 7, set next, is posY of the second, so both a
  // source and a position field carry an awkward value.
  bits[3] = 0x80000000u;
  bits[7] = 0x00000001u;
  std::memcpy(in.vertices, bits, sizeof(bits));
  const BlitSurfaceDesc src = blitFrameSurface(64, 32, 0);
  const BlitSurfaceDesc dst = blitFrameSurface(100, 60, 0);
  const BlitTransform out = placeBlitVertices(in, &src, dst, kFramePixelShader, false, false);
  // Compared as bytes because float equality cannot serve here: a NaN is unequal to itself, and
  // negative zero equals positive zero.
  EXPECT_EQ(std::memcmp(&out, &in, sizeof(BlitTransform)), 0);
  // A null source must take the same untouched path when neither flip is asked for.
  const BlitTransform fill = placeBlitVertices(in, nullptr, dst, kFrameFillShader, false, false);
  EXPECT_EQ(std::memcmp(&fill, &in, sizeof(BlitTransform)), 0);
}

// Rotation and flip of the destination, with the position expected for the vertex (10, 20).
struct DestinationFrameCase {
  uint32_t rotation;
  bool flipY;
  float x, y;
};

// Rotation 1 maps (x, y) to (y, W - x), so (10, 20) becomes (20, 90); rotation 3 maps it to (H -
// y, x), which is (40, 10). With a flip, rotation 1 first uses the mapping of 3, giving (40, 10),
// and then mirrors y in the rotated height 100, giving (40, 90).
TEST(BlitFrameVertices, DestinationRotationsAndFlipMovePositionsOnly) {
  // W = 100, H = 60, the vertex at (10, 20). Rotations turn the frame a
  // quarter turn each way; a flip turns it the other way round and then
  // mirrors y in the rotated height (W after a quarter turn).
  const DestinationFrameCase cases[] = {
      {0, true, 10, 40},  {1, false, 20, 90}, {1, true, 40, 90},
      {2, false, 90, 40}, {2, true, 90, 20},  {3, false, 40, 10},
      {3, true, 20, 10},
  };
  const BlitSurfaceDesc src = blitFrameSurface(64, 32, 0);
  for (const DestinationFrameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " flip " << c.flipY);
    const BlitSurfaceDesc dst = blitFrameSurface(100, 60, c.rotation);
    // The last two arguments are the source flip and then the destination flip. The source one
    // stays false here, so a mix-up of the two would move srcY away from 9.
    const BlitTransform out =
        placeBlitVertices(blitFrameVertices(10, 20, 7, 9), &src, dst, kFramePixelShader, false, c.flipY);
    // Exact comparison is sound because these small whole numbers and 0.5 have exact float forms,
    // as do the differences taken from 100 and 60.
    for (const BlitVertex& v : out.vertices) {
      EXPECT_EQ(v.posX, c.x);
      EXPECT_EQ(v.posY, c.y);
      EXPECT_EQ(v.srcX, 7.0f);
      EXPECT_EQ(v.srcY, 9.0f);
      EXPECT_EQ(v.srcZ, 3.0f);
      EXPECT_EQ(v.srcW, 0.5f);
    }
  }
}

// The source coordinate (s, t) fed in and the pair expected after the source's rotation and flip.
struct SourceFrameCase {
  uint32_t shaderId;
  uint32_t rotation;
  bool flipY;
  float s, t;
  float expectS, expectT;
};

// The shader id picks the extents used for mirroring: 1 x 1 for ids 0 and 18, 200 x 50 for 6 and
// 19. Under rotation 1, (0.25, 0.5) becomes (0.5, 1 - 0.25), while (25, 10) becomes (10, 200 -
// 25), that is (10, 175). Rotation 3 in texels gives (50 - 10, 25).
TEST(BlitFrameVertices, SourceFramesAreUnitForNormalisedIdsAndTexelsOtherwise) {
  // Source 200 x 50.
  const SourceFrameCase cases[] = {
      {kFrameNormalisedShader, 1, false, 0.25f, 0.5f, 0.5f, 0.75f},
      {kFrameNormalisedShader, 0, true, 0.25f, 0.75f, 0.25f, 0.25f},
      {18, 2, false, 0.25f, 0.5f, 0.75f, 0.5f},
      {kFramePixelShader, 1, false, 25, 10, 10, 175},
      {kFramePixelShader, 0, true, 25, 10, 25, 40},
      {kFramePixelShader, 3, false, 25, 10, 40, 25},
      {19, 2, false, 25, 10, 175, 40},
  };
  // Left unrotated and unflipped, so the positions must stay at (10, 20) whatever the source does.
  const BlitSurfaceDesc dst = blitFrameSurface(100, 60, 0);
  for (const SourceFrameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.shaderId << " rotation " << c.rotation << " flip " << c.flipY);
    const BlitSurfaceDesc src = blitFrameSurface(200, 50, c.rotation);
    const BlitTransform out =
        placeBlitVertices(blitFrameVertices(10, 20, c.s, c.t), &src, dst, c.shaderId, c.flipY, false);
    for (const BlitVertex& v : out.vertices) {
      EXPECT_EQ(v.posX, 10.0f);
      EXPECT_EQ(v.posY, 20.0f);
      EXPECT_EQ(v.srcX, c.expectS);
      EXPECT_EQ(v.srcY, c.expectT);
      EXPECT_EQ(v.srcZ, 3.0f);
    }
  }
}

// With no source there are no extents to mirror in, so t = 0.75 becomes 1 - 0.75 = 0.25 although
// the source flip is set. The source pointer must not be read on this path.
TEST(BlitFrameVertices, WithoutASourceAFlipMirrorsInAUnitFrame) {
  const BlitSurfaceDesc dst = blitFrameSurface(100, 60, 0);
  const BlitTransform out =
      placeBlitVertices(blitFrameVertices(10, 20, 0.25f, 0.75f), nullptr, dst, kFrameFillShader, true, false);
  EXPECT_EQ(out.vertices[0].srcX, 0.25f);
  EXPECT_EQ(out.vertices[0].srcY, 0.25f);
  EXPECT_EQ(out.vertices[0].posY, 20.0f);
}

// The box is origin and size; the record is inclusive corners. Origin 10 with width 30 therefore
// ends at 10 + 30 - 1 = 39.
struct ScissorClampCase {
  const char* name;
  BlitScissorBox box;
  BlitScissorRecord expect;
};

// An axis of zero or negative size gives the pair (1, 0), whose minimum lies above its maximum,
// and leaves the other axis alone. The size decides this before clamping: x -50 with width 10 ends
// at -41, and both ends clamp to 0, giving (0, 0) and not (1, 0).
TEST(BlitFrameScissor, RecordsClampToTheRasterRangeAndEmptyAxesGiveOneZero) {
  // Held as 64-bit values so that 2 * kMax32 + 1 in the last case does not overflow. There the far
  // edge is -2147483648 + 4294967295 - 1 = 2147483646, which clamps to 0x3FFF.
  constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
  const ScissorClampCase cases[] = {
      {"inside", {10, 20, 30, 40}, {10, 20, 39, 59}},
      {"width 0", {10, 20, 0, 40}, {1, 20, 0, 59}},
      {"height 0", {10, 20, 30, 0}, {10, 1, 39, 0}},
      {"negative width", {10, 20, -5, 40}, {1, 20, 0, 59}},
      {"one pixel", {0, 0, 1, 1}, {0, 0, 0, 0}},
      {"past 16383", {16000, 0, 1000, 20000}, {16000, 0, 0x3FFF, 0x3FFF}},
      {"exactly 16384 wide", {0, 0, 16384, 16385}, {0, 0, 0x3FFF, 0x3FFF}},
      {"negative origin", {-50, -1, 60, 11}, {0, 0, 9, 9}},
      {"wholly negative", {-50, -60, 10, 10}, {0, 0, 0, 0}},
      {"extreme high", {kMax32, kMax32, kMax32, kMax32}, {0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF}},
      {"extreme low", {kMin32, kMin32, kMax32, kMax32}, {0, 0, 0, 0}},
      {"extreme span", {kMin32, kMin32, 2 * kMax32 + 1, 2 * kMax32 + 1}, {0, 0, 0x3FFF, 0x3FFF}},
  };
  for (const ScissorClampCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BlitScissorRecord r = clampBlitScissor(c.box);
    EXPECT_EQ(r.x0, c.expect.x0);
    EXPECT_EQ(r.y0, c.expect.y0);
    EXPECT_EQ(r.x1, c.expect.x1);
    EXPECT_EQ(r.y1, c.expect.y1);
  }
}

TEST(BlitFrameScissor, BoxFollowsTheDestinationFrameInSixtyFourBits) {
  const BlitSurfaceDesc plain = blitFrameSurface(100, 60, 0);
  // Rotation 1 sends (x, y) to (y, 100 - x), which reverses the order of the corners on y.
  const BlitSurfaceDesc turned = blitFrameSurface(100, 60, 1);
  // Corners (10, 20) and (40, 25) land at (20, 90) and (25, 60).
  const BlitScissorBox quarter = placeBlitScissor({10, 20, 30, 5}, turned, false);
  EXPECT_EQ(quarter.x, 20);
  // The origin is the lower of the mapped corners, 60 and not 90; taking the first corner as it
  // comes would give a negative height. The 30 x 5 box becomes 5 x 30.
  EXPECT_EQ(quarter.y, 60);
  EXPECT_EQ(quarter.width, 5);
  EXPECT_EQ(quarter.height, 30);
  // Flipped, unrotated: y mirrors in H = 60: corners at y 40 and 35.
  const BlitScissorBox flipped = placeBlitScissor({10, 20, 30, 5}, plain, true);
  EXPECT_EQ(flipped.x, 10);
  EXPECT_EQ(flipped.y, 35);
  EXPECT_EQ(flipped.width, 30);
  EXPECT_EQ(flipped.height, 5);
  // The far corner of the largest box does not fit in 32 bits.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // The far corner lies at 2 * 2147483647 = 4294967294. Had it been formed in 32 bits, the width
  // read back would not be kMax.
  const BlitScissorBox huge = placeBlitScissor({kMax, kMax, kMax, kMax}, plain, false);
  EXPECT_EQ(huge.x, kMax);
  EXPECT_EQ(huge.width, kMax);
  const BlitScissorRecord clamped = clampBlitScissor(huge);
  EXPECT_EQ(clamped.x0, 0x3FFF);
  EXPECT_EQ(clamped.x1, 0x3FFF);
  // Rotated, W - x of the lowest x is past 32 bits too.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const BlitScissorBox low = placeBlitScissor({kMin, kMin, 1, 1}, turned, false);
  EXPECT_EQ(low.x, int64_t(kMin));
  // The mapped y corners are 100 - kMin and 100 - (kMin + 1). The second is lower, at 2147483747,
  // just past the int32_t maximum, hence the cast before the subtraction.
  EXPECT_EQ(low.y, 100 - (int64_t(kMin) + 1));
  EXPECT_EQ(low.height, 1);
}

// Rotations 1 and 3 turn the stored 99 and 59 into 59 and 99 and reset the rotation to 0. Rotation
// 2 keeps both its extents and its rotation value, as a half turn does not exchange the axes.
TEST(BlitFrameOperands, QuarterTurnedOperandsSwapWidthAndHeight) {
  for (uint32_t rotation = 0; rotation < 4; ++rotation) {
    SCOPED_TRACE(rotation);
    BlitSurfaceDesc state = blitFrameSurface(100, 60, rotation);
    unrotateBlitOperand(state);
    const bool quarter = rotation == 1 || rotation == 3;
    EXPECT_EQ(state.widthMinusOne(), quarter ? 59u : 99u);
    EXPECT_EQ(state.get(SurfaceField::HeightMinusOne), quarter ? 99u : 59u);
    EXPECT_EQ(state.get(SurfaceField::Rotation), quarter ? 0u : rotation);
  }
}

/// Figures with room for a blit and then some.
BlitRoomFigures ampleBlitRoom() {
  BlitRoomFigures room{};
  // Capacity 400 less count 100 leaves 300 free, well above the 28 at which the table below stops
  // reporting a shortfall.
  room.relocationCapacity = 400;
  room.relocationCount = 100;
  room.dynamicStateLeft = room.bindingTableLeft = room.surfaceStateLeft = 8192;
  room.batchLeft = 65536;
  room.vertexBufferLeft = 4096;
  room.apertureBytes = 1000;
  room.apertureLimit = 1u << 30;
  // Must be true for the aperture figures to count; the table clears it to show a reached limit
  // being ignored.
  room.gpuWorkStarted = true;
  return room;
}

// The adjustment is a plain function pointer, so the lambdas in the table cannot capture anything.
struct RoomCase {
  const char* name;
  void (*adjust)(BlitRoomFigures&);
  BlitRoomShortfall expect;
};

// The limits differ in kind. The three heaps need more than 1024 bytes, so exactly 1024 falls
// short, while the batch passes at 4096 and the vertex buffer at 72, three vertices of 24 bytes.
// An overrun list, 401 used of 400, must also report: an unsigned 400 - 401 would wrap to a huge
// free count.
TEST(BlitFrameRoom, EachThresholdOneUnitEitherSide) {
  const RoomCase cases[] = {
      {"ample", [](BlitRoomFigures&) {}, BlitRoomShortfall::None},
      {"27 free relocations", [](BlitRoomFigures& r) { r.relocationCount = r.relocationCapacity - 27; },
       BlitRoomShortfall::Relocations},
      {"28 free relocations", [](BlitRoomFigures& r) { r.relocationCount = r.relocationCapacity - 28; },
       BlitRoomShortfall::None},
      {"relocations overrun", [](BlitRoomFigures& r) { r.relocationCount = r.relocationCapacity + 1; },
       BlitRoomShortfall::Relocations},
      {"dynamic 1024", [](BlitRoomFigures& r) { r.dynamicStateLeft = 1024; }, BlitRoomShortfall::DynamicStateHeap},
      {"dynamic 1025", [](BlitRoomFigures& r) { r.dynamicStateLeft = 1025; }, BlitRoomShortfall::None},
      {"binding 1024", [](BlitRoomFigures& r) { r.bindingTableLeft = 1024; }, BlitRoomShortfall::BindingTableHeap},
      {"binding 1025", [](BlitRoomFigures& r) { r.bindingTableLeft = 1025; }, BlitRoomShortfall::None},
      {"surface 1024", [](BlitRoomFigures& r) { r.surfaceStateLeft = 1024; }, BlitRoomShortfall::SurfaceStateHeap},
      {"surface 1025", [](BlitRoomFigures& r) { r.surfaceStateLeft = 1025; }, BlitRoomShortfall::None},
      {"batch 4095", [](BlitRoomFigures& r) { r.batchLeft = 4095; }, BlitRoomShortfall::Batch},
      {"batch 4096", [](BlitRoomFigures& r) { r.batchLeft = 4096; }, BlitRoomShortfall::None},
      {"vertices 71", [](BlitRoomFigures& r) { r.vertexBufferLeft = 71; }, BlitRoomShortfall::VertexBuffer},
      {"vertices 72", [](BlitRoomFigures& r) { r.vertexBufferLeft = 72; }, BlitRoomShortfall::None},
      {"aperture reached", [](BlitRoomFigures& r) { r.apertureBytes = r.apertureLimit; },
       BlitRoomShortfall::Aperture},
      {"aperture one short", [](BlitRoomFigures& r) { r.apertureBytes = r.apertureLimit - 1; },
       BlitRoomShortfall::None},
      {"aperture reached, no GPU work",
       [](BlitRoomFigures& r) {
         r.apertureBytes = r.apertureLimit;
         r.gpuWorkStarted = false;
       },
       BlitRoomShortfall::None},
      {"first reason wins",
       [](BlitRoomFigures& r) {
         // Three figures fall short at once, and the binding table is reported although it is set
         // last here: the order of the tests decides, not the order of the writes.
         r.surfaceStateLeft = 0;
         r.batchLeft = 0;
         r.bindingTableLeft = 1000;
       },
       BlitRoomShortfall::BindingTableHeap},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each case, so one adjustment cannot leak into the next.
    BlitRoomFigures room = ampleBlitRoom();
    c.adjust(room);
    EXPECT_EQ(blitRoomShortfall(room), c.expect);
  }
}

} // namespace
} // namespace qa
