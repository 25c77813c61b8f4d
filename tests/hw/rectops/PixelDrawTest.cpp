// The pixel draws' fixed vertex input, attribute routing and rectangle
// geometry: the command fields decoded at their hardware bit positions,
// the tiles and stipple rows worked out by hand.
#include "hw/rectops/PixelDrawGeometry.h"
#include "hw/rectops/PixelDrawInput.h"
#include "hw/rectops/PixelDrawRouting.h"
#include "hw/rectops/PixelDrawState.h"

#include "hw/CommandTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qa {
namespace {

// The tests call the pixel draws' builders on plain arrays, with no device, and compare the result
// with known values. Where some fields of a command matter, pixelDrawBits cuts them out; where a
// command is fixed, whole dwords are compared. The routing cases start from a declaration without
// inputs and add just what the case is about. The bitmap tests follow a bitmap from its split into
// tiles through the packing of a tile's bits to the stipple offset, and a later test applies all
// of this to one tile. The tests on PixelDrawStateTest have the command templates built first.
uint32_t pixelDrawBits(uint32_t word, uint32_t low, uint32_t high) {
  // A field of all 32 bits is a case of its own, because shifting a 32-bit one by 32 is undefined.
  // Bits 16 to 24 give the nine-bit mask 0x1FF.
  return (word >> low) & (high - low == 31 ? ~0u : (1u << (high - low + 1)) - 1);
}

// Takes the bits as they are, without converting the number: 0x3F800000 gives 1.0. memcpy avoids
// the aliasing rules a pointer cast would break.
float pixelDrawFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

//===-- Vertex input -------------------------------------------------------===//

TEST(PixelDrawInput, VertexElementsReadEachAttributeOfTheRecord) {
  // Element, source format, byte offset, the four component controls
  // (1 store the source, 0 store nothing).
  struct Case {
    uint32_t element;
    uint32_t format;
    uint32_t offset;
    uint32_t controls[4];
  };
  // Attributes of four floats are 16 bytes apart, but element 4 is the single fog float at 48, so
  // element 5 starts at 52. Element 12 starts at 164 and ends at 180, the size of a vertex.
  const Case cases[] = {
      {1, 0x000, 0, {1, 1, 1, 1}},   {2, 0x000, 16, {1, 1, 1, 1}},  {3, 0x000, 32, {1, 1, 1, 1}},
      {4, 0x0D8, 48, {1, 0, 0, 0}},  {5, 0x000, 52, {1, 1, 1, 1}},  {6, 0x000, 68, {1, 1, 1, 1}},
      {9, 0x000, 116, {1, 1, 1, 1}}, {12, 0x000, 164, {1, 1, 1, 1}},
  };
  uint32_t command[kPixelDrawVertexElementsDwords];
  buildPixelDrawVertexElements(command);
  // The length field leaves out two dwords: 27 in all gives 0x19, which is 25.
  EXPECT_EQ(command[0], 0x78090019u);
  // The header element: valid, four zeros stored.
  EXPECT_EQ(pixelDrawBits(command[1], 25, 25), 1u);
  // Each component has a three-bit control, and the value 2 stores a zero.
  for (uint32_t shift : {28u, 24u, 20u, 16u})
    EXPECT_EQ(pixelDrawBits(command[2], shift, shift + 2), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // An element is a pair of dwords behind the header, so element 4 is found in dwords 9 and 10.
    const uint32_t d0 = command[1 + 2 * c.element], d1 = command[2 + 2 * c.element];
    EXPECT_EQ(pixelDrawBits(d0, 25, 25), 1u);
    // The vertex buffer index: all attributes come from buffer 0.
    EXPECT_EQ(pixelDrawBits(d0, 26, 31), 0u);
    EXPECT_EQ(pixelDrawBits(d0, 16, 24), c.format);
    EXPECT_EQ(pixelDrawBits(d0, 0, 11), c.offset);
    EXPECT_EQ(pixelDrawBits(d1, 28, 30), c.controls[0]);
    EXPECT_EQ(pixelDrawBits(d1, 24, 26), c.controls[1]);
    EXPECT_EQ(pixelDrawBits(d1, 20, 22), c.controls[2]);
    EXPECT_EQ(pixelDrawBits(d1, 16, 18), c.controls[3]);
  }
}

TEST(PixelDrawInput, VertexKStartsAt180KBytes) {
  PixelDrawRect rect{};
  // The arguments are x0, x1, y0, y1 and the depth. The corners come out as (x0, y0), (x1, y0),
  // (x0, y1), (x1, y1), the order in which a four-vertex strip fills the rectangle.
  setPixelDrawCorners(rect, 5.0f, 25.0f, 20.0f, 16.0f, 0.25f);
  const float expected[4][4] = {{5, 20, 0.25f, 1}, {25, 20, 0.25f, 1}, {5, 16, 0.25f, 1}, {25, 16, 0.25f, 1}};
  // Read as bytes and not through the members, so the 180-byte stride the hardware is told about
  // is tested too.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&rect);
  for (uint32_t k = 0; k < 4; ++k) {
    float position[4];
    std::memcpy(position, bytes + 180 * k, sizeof position);
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_EQ(position[c], expected[k][c]) << "vertex " << k << " component " << c;
  }
}

TEST(PixelDrawInput, UrbEntriesNotAMultipleOfEightTakeSizeEight) {
  struct Case {
    uint32_t count, size;
    uint32_t sizeField;
  };
  // The field holds the size less one. 31 entries of 5 are raised to size 8, field 7; 32 entries
  // keep 5, field 4; a size of 10 is already above 8 and stays, field 9.
  const Case cases[] = {{31, 5, 7}, {32, 5, 4}, {31, 10, 9}, {64, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries of " << c.size);
    uint32_t commands[kPixelDrawUrbDwords];
    buildPixelDrawUrbCommands(commands, {c.count, c.size, 3, 9});
    const uint32_t headers[4] = {0x78300000, 0x78310000, 0x78320000, 0x78330000};
    // The first stage alone gets entries. The other three are sent with none and with the last
    // argument, 9, as their start, so no earlier allocation stays in force.
    for (uint32_t stage = 0; stage < 4; ++stage) {
      EXPECT_EQ(commands[2 * stage], headers[stage]);
      const uint32_t d1 = commands[2 * stage + 1];
      EXPECT_EQ(pixelDrawBits(d1, 0, 15), stage == 0 ? c.count : 0u);
      EXPECT_EQ(pixelDrawBits(d1, 16, 24), stage == 0 ? c.sizeField : 0u);
      EXPECT_EQ(pixelDrawBits(d1, 25, 31), stage == 0 ? 3u : 9u);
    }
  }
}

TEST(PixelDrawInput, ClipViewportCoversTheFramebufferInWindowCoordinates) {
  uint32_t state[kPixelDrawClipViewportDwords];
  buildPixelDrawClipViewport(state, 640, 480);
  // The last four floats are the extent, with inclusive maxima: 640 by 480 ends at 639 and 479.
  const float expected[16] = {0, 0, 0.5f, 0, 0, 0.5f, 0, 0, -1, 1, -1, 1, 0, 639, 0, 479};
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(pixelDrawFloat(state[i]), expected[i]) << "float " << i;
}

//===-- Attribute routing --------------------------------------------------===//

/// A declaration with no input at any usage.
PixelDrawInputDecl pixelDrawNoInputs() {
  PixelDrawInputDecl decl{};
  // Zero is a valid slot, so a merely zeroed declaration would claim an input at every usage; -1
  // means none.
  for (int8_t& slot : decl.slotAtUsage)
    slot = -1;
  return decl;
}

// One request and what the two commands built from it must hold.
struct RoutingCase {
  const char* what;
  PixelDrawRoutingRequest request;
  /// The routed fragment slots and their sources.
  std::vector<std::pair<uint32_t, uint32_t>> routes;
  // readLength counts pairs of attributes up to the highest source: source 3 needs 2, source 10
  // needs 6, and with no route it is still 1.
  uint32_t attributeCount, readLength, readOffset;
};

std::vector<RoutingCase> pixelDrawRoutingCases() {
  std::vector<RoutingCase> cases;
  // edit runs after the defaults are in place, so a case can override any of them, such as the
  // missing kernel fog slot.
  auto add = [&](const char* what, bool forImage, auto edit, std::vector<std::pair<uint32_t, uint32_t>> routes,
                 uint32_t count, uint32_t length, uint32_t offset) {
    RoutingCase c{what, {}, std::move(routes), count, length, offset};
    c.request.decl = pixelDrawNoInputs();
    c.request.forImage = forImage;
    c.request.kernelFogSlot = -1;
    edit(c.request);
    cases.push_back(std::move(c));
  };
  // Slot 0 is declared for the colour, but the program's flag says it is not read, so just the
  // texture coordinate is routed, from source 3 to slot 1.
  add("a bitmap program that does not read the colour", false,
      [](PixelDrawRoutingRequest& r) {
        r.decl.slotAtUsage[kPixelDrawUsagePrimaryColour] = 0;
        r.decl.slotAtUsage[kPixelDrawUsageTexCoord0] = 1;
        r.decl.texCoordMask = 1;
      },
      {{1, 3}}, 1, 2, 1);
  add("a bitmap program reading the colour", false,
      [](PixelDrawRoutingRequest& r) {
        r.decl.readsPrimaryColour = true;
        r.decl.slotAtUsage[kPixelDrawUsagePrimaryColour] = 2;
      },
      {{2, 0}}, 1, 1, 1);
  // Texture coordinate sets start at source 3, so set 7 is source 10, and the window must reach 10
  // / 2 + 1 = 6 pairs.
  add("texture coordinate 7 alone", false,
      [](PixelDrawRoutingRequest& r) {
        r.decl.slotAtUsage[kPixelDrawUsageTexCoord0 + 7] = 0;
        r.decl.texCoordMask = 0x80;
      },
      {{0, 10}}, 1, 6, 1);
  // A slot alone is not enough: the mask has bit 0 set, not bit 2, so set 2 is skipped.
  add("a set the mask leaves out is not routed", false,
      [](PixelDrawRoutingRequest& r) {
        r.decl.slotAtUsage[kPixelDrawUsageTexCoord0 + 2] = 4;
        r.decl.texCoordMask = 0x1;
      },
      {}, 0, 1, 1);
  // The flag moves the start of the read window from 1 to 2, even with nothing to read.
  add("no input, no workaround, inputs a row further", false,
      [](PixelDrawRoutingRequest& r) { r.decl.inputsOneRowFurther = true; }, {}, 0, 1, 2);
  // The count is raised to 1 although nothing is routed, and the window starts at 0.
  add("no input on a platform that needs one attribute", false,
      [](PixelDrawRoutingRequest& r) { r.zeroAttributeWorkaround = true; }, {}, 1, 1, 0);
  // An image program takes its input from the image usage, slot 5, without any flag, and the
  // primary colour's slot 6 is left alone.
  add("the image colour at usage 1 without the colour-read flag", true,
      [](PixelDrawRoutingRequest& r) {
        r.decl.slotAtUsage[kPixelDrawUsageImageColour] = 5;
        r.decl.slotAtUsage[kPixelDrawUsagePrimaryColour] = 6;
      },
      {{5, 0}}, 1, 1, 1);
  add("secondary colour", false,
      [](PixelDrawRoutingRequest& r) {
        r.decl.readsSecondaryColour = true;
        r.decl.slotAtUsage[kPixelDrawUsageSecondaryColour] = 3;
      },
      {{3, 1}}, 1, 1, 1);
  // Fog is source 2. Without fixed-function fog the declaration's slot 7 wins over the kernel's
  // slot 9; the next case turns this round.
  add("fog from usage 6", false,
      [](PixelDrawRoutingRequest& r) {
        r.fogEnabled = true;
        r.kernelFogSlot = 9;
        r.decl.slotAtUsage[kPixelDrawUsageFogCoordinate] = 7;
      },
      {{7, 2}}, 1, 2, 1);
  add("fog from the kernel's slot under fixed-function fog", false,
      [](PixelDrawRoutingRequest& r) {
        r.fogEnabled = true;
        r.fixedFunctionFog = true;
        r.kernelFogSlot = 9;
        r.decl.slotAtUsage[kPixelDrawUsageFogCoordinate] = 7;
      },
      {{9, 2}}, 1, 2, 1);
  // A declared fog slot is not routed while fog is off.
  add("fog disabled", false,
      [](PixelDrawRoutingRequest& r) { r.decl.slotAtUsage[kPixelDrawUsageFogCoordinate] = 7; }, {}, 0, 1, 1);
  // With 16 inputs counted there is no room for fog, although it is enabled and has a slot.
  add("no fog entry past 15 counted inputs", false,
      [](PixelDrawRoutingRequest& r) {
        r.fogEnabled = true;
        r.decl.countedInputs = 16;
        r.decl.slotAtUsage[kPixelDrawUsageFogCoordinate] = 7;
      },
      {}, 0, 1, 1);
  return cases;
}

TEST(PixelDrawRouting, InputsTakeTheirAttributesAndTheReadWindowCoversThem) {
  for (const RoutingCase& c : pixelDrawRoutingCases()) {
    SCOPED_TRACE(c.what);
    uint32_t swizzle[kPixelDrawSwizzleDwords], setup[kPixelDrawSetupBackendDwords];
    buildPixelDrawAttributeCommands(c.request, swizzle, setup);
    EXPECT_EQ(swizzle[0], 0x78510009u);
    // Slots without a route must read 0. A route from source 0 looks the same here, so for those
    // cases it is the attribute count below that tells them apart.
    uint32_t expectedSource[16] = {};
    for (const auto& route : c.routes)
      expectedSource[route.first] = route.second;
    // Two slots share a dword, the even one in the lower half: slot 5 is the upper half of dword
    // 3.
    for (uint32_t i = 0; i < 16; ++i)
      EXPECT_EQ(pixelDrawBits(swizzle[1 + i / 2], 16 * (i % 2), 16 * (i % 2) + 15), expectedSource[i]) << i;
    EXPECT_EQ(setup[0], 0x781F0004u);
    // These three bits are set whatever the request says; the fields after them vary.
    EXPECT_EQ(pixelDrawBits(setup[1], 29, 29), 1u);
    EXPECT_EQ(pixelDrawBits(setup[1], 28, 28), 1u);
    EXPECT_EQ(pixelDrawBits(setup[1], 21, 21), 1u);
    EXPECT_EQ(pixelDrawBits(setup[1], 22, 27), c.attributeCount);
    EXPECT_EQ(pixelDrawBits(setup[1], 11, 15), c.readLength);
    EXPECT_EQ(pixelDrawBits(setup[1], 5, 10), c.readOffset);
  }
}

// A fogging variant reads the fog coordinate from the program's own input
// at the fog entry's usage when it has one, and otherwise from the input
// after the highest it reads; a variant that does not fog reads none.
TEST(PixelDrawRouting, TheFogCoordinateGoesToTheInputTheVariantFogsBy) {
  // inputs pairs a usage with its slot. entry is the usage of the fog entry, -1 when the variant
  // does not fog, and slot is the expected result.
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, int8_t>> inputs;
    int32_t entry;
    int32_t slot;
  } cases[] = {
      {"no fog", {{kPixelDrawUsageImageColour, 0}}, -1, -1},
      {"the image coordinates alone", {{kPixelDrawUsageImageColour, 0}}, kPixelDrawUsageFogCoordinate, 1},
      {"no input at all", {}, kPixelDrawUsageFogCoordinate, 0},
      {"inputs with a gap", {{kPixelDrawUsagePrimaryColour, 0}, {kPixelDrawUsageTexCoord0 + 1, 4}},
       kPixelDrawUsageFogCoordinate, 5},
      {"the program reads the fog coordinate itself",
       {{kPixelDrawUsageImageColour, 0}, {kPixelDrawUsageFogCoordinate, 2}, {kPixelDrawUsageTexCoord0, 3}},
       kPixelDrawUsageFogCoordinate, 2},
      {"an entry past the usages", {{kPixelDrawUsageImageColour, 3}}, 20, 4},
  };
  // The fallback is the highest slot plus one, not the number of inputs: slots 0 and 4 give 5.
  // Without inputs it is 0. Entry 20 lies past the usages and must not be used as an index, so it
  // falls back to 3 + 1 = 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PixelDrawInputDecl decl = pixelDrawNoInputs();
    for (const auto& input : c.inputs)
      decl.slotAtUsage[input.first] = input.second;
    EXPECT_EQ(pixelDrawKernelFogSlot(decl, c.entry), c.slot);
  }
}

TEST(PixelDrawRouting, KernelFiguresFillTheSetupBackend) {
  PixelDrawRoutingRequest request{};
  request.decl = pixelDrawNoInputs();
  request.constantInterpolationMask = 0x00F0000Fu;
  // Each format takes two bits, sixteen to a dword. Entries 0, 15, 16 and 31 are the ends of both
  // dwords, where a wrong shift or split would show.
  uint32_t formats[32] = {};
  formats[0] = 3;
  formats[15] = 1;
  formats[16] = 2;
  formats[31] = 3;
  request.activeComponentFormats = formats;
  // Bit 4 lies right below the read offset field, so this also shows that filling the field leaves
  // its neighbour alone.
  request.setupBackendTemplate = 0x00000010u;
  uint32_t swizzle[kPixelDrawSwizzleDwords], setup[kPixelDrawSetupBackendDwords];
  buildPixelDrawAttributeCommands(request, swizzle, setup);
  EXPECT_EQ(pixelDrawBits(setup[1], 4, 4), 1u) << "template bits stay";
  EXPECT_EQ(setup[2], 0u);
  EXPECT_EQ(setup[3], 0x00F0000Fu);
  EXPECT_EQ(setup[4], 3u | 1u << 30);
  EXPECT_EQ(setup[5], 2u | 3u << 30);
}

//===-- Bitmap tiles and stipple -------------------------------------------===//

std::vector<BitmapTile> pixelDrawTilesOf(const PixelDrawTarget& target, float x, float y, int32_t w, int32_t h) {
  std::vector<BitmapTile> tiles;
  // The tile function takes a plain callback and a user pointer, so the lambda captures nothing
  // and gets the vector through that pointer.
  forEachBitmapTile(target, x, y, w, h,
                    [](const BitmapTile& t, void* out) { static_cast<std::vector<BitmapTile>*>(out)->push_back(t); },
                    &tiles);
  return tiles;
}

TEST(PixelDrawBitmap, TilesCoverTheBitmapIn32PixelSteps) {
  struct Case {
    const char* what;
    PixelDrawTarget target;
    float x, y;
    int32_t w, h;
    // A tile lists x0, x1, y0, y1, width, height, rows skipped and pixels skipped.
    std::vector<BitmapTile> tiles;
  };
  // A width of 40 gives tiles of 32 and 8, the second skipping 32 pixels. In a window of height
  // 100, raster y 10 becomes edge 90 and the rows run towards smaller values, so 40 rows give 90
  // to 58 and 58 to 50. A zero width or height gives no tile at all.
  const Case cases[] = {
      {"40 x 10 on a framebuffer object",
       {64, false},
       0,
       0,
       40,
       10,
       {{0, 32, 0, 10, 32, 10, 0, 0}, {32, 40, 0, 10, 8, 10, 0, 32}}},
      {"window of height 100 at raster y 10", {100, true}, 3, 10, 8, 10, {{3, 11, 90, 80, 8, 10, 0, 0}}},
      {"40 rows down a window",
       {100, true},
       0,
       10,
       8,
       40,
       {{0, 8, 90, 58, 8, 32, 0, 0}, {0, 8, 58, 50, 8, 8, 32, 0}}},
      {"40 rows on a framebuffer object at y -5",
       {100, false},
       0,
       -5,
       1,
       40,
       {{0, 1, -5, 27, 1, 32, 0, 0}, {0, 1, 27, 35, 1, 8, 32, 0}}},
      {"width 0", {100, false}, 0, 0, 0, 10, {}},
      {"height 0", {100, true}, 0, 0, 10, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BitmapTile> tiles = pixelDrawTilesOf(c.target, c.x, c.y, c.w, c.h);
    // An assertion, since the loop below indexes both lists by the same number.
    ASSERT_EQ(tiles.size(), c.tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
      const BitmapTile &t = tiles[i], &e = c.tiles[i];
      EXPECT_EQ(t.x0, e.x0);
      EXPECT_EQ(t.x1, e.x1);
      EXPECT_EQ(t.y0, e.y0);
      EXPECT_EQ(t.y1, e.y1);
      EXPECT_EQ(t.width, e.width);
      EXPECT_EQ(t.height, e.height);
      EXPECT_EQ(t.rowsSkipped, e.rowsSkipped);
      EXPECT_EQ(t.pixelsSkipped, e.pixelsSkipped);
    }
  }
}

TEST(PixelDrawBitmap, ARasterPositionFarOutsideTheIntRangeSaturates) {
  // The bitmap still splits into two tiles. The y edge is 100 minus a position saturated at
  // INT64_MIN, which would overflow in signed 64-bit arithmetic; it must come out as a huge
  // positive edge and not wrap round.
  const std::vector<BitmapTile> tiles = pixelDrawTilesOf({100, true}, 1e20f, -1e30f, 40, 1);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_GT(tiles[0].x0, 1e18f);
  EXPECT_GT(tiles[0].y0, 1e18f);
  // Converting a float outside the integer's range is undefined in C++, so the limits are returned
  // instead. Not a number gives 0, and -5.75 is cut towards zero to -5, not down to -6.
  EXPECT_EQ(saturatedRasterInteger(1e30f), INT64_MAX);
  EXPECT_EQ(saturatedRasterInteger(-1e30f), INT64_MIN);
  EXPECT_EQ(saturatedRasterInteger(std::nanf("")), 0);
  EXPECT_EQ(saturatedRasterInteger(-5.75f), -5);
}

TEST(PixelDrawBitmap, StippleRowsAreTheTileRowsLeftAligned) {
  // A 40 x 3 bitmap, 5 bytes a row, rows padded to 8 bytes (alignment 4).
  std::vector<uint8_t> bitmap(24, 0);
  // Each byte names its place: byte 2 of row 1 is 0x13. The three padding bytes of a row stay 0,
  // so reading them by mistake shows.
  for (uint32_t row = 0; row < 3; ++row)
    for (uint32_t b = 0; b < 5; ++b)
      bitmap[8 * row + b] = uint8_t(0x10 * row + b + 1);
  struct Case {
    const char* what;
    PixelDrawTarget target;
    // The layout is row length in pixels, rows skipped, pixels skipped and row alignment.
    BitmapLayout layout;
    uint32_t tileWidth, tileHeight;
    // Pairs of a pattern row and the dword expected there; the first pixel is the top bit.
    std::vector<std::pair<uint32_t, uint32_t>> rows;
  };
  const Case cases[] = {
      {"first tile", {64, false}, {40, 0, 0, 4}, 32, 2, {{0, 0x01020304}, {1, 0x11121314}}},
      {"second tile starts 32 bits on", {64, false}, {40, 0, 32, 4}, 8, 3, {{0, 0x05000000}, {1, 0x15000000}, {2, 0x25000000}}},
      {"a skipped row, mirrored on the window", {64, true}, {40, 1, 32, 4}, 8, 2, {{31, 0x15000000}, {30, 0x25000000}}},
      {"a 12-pixel tile takes two bytes", {64, false}, {40, 2, 0, 4}, 12, 1, {{0, 0x21220000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t rows[32];
    // Filled with recognisable values, because rows the tile does not cover must be left as they
    // were.
    for (uint32_t i = 0; i < 32; ++i)
      rows[i] = 0xA5A50000u + i;
    packBitmapStipple(c.target, c.layout, c.tileWidth, c.tileHeight, bitmap.data(), rows);
    uint32_t expected[32];
    for (uint32_t i = 0; i < 32; ++i)
      expected[i] = 0xA5A50000u + i;
    // On a window the first bitmap row goes to pattern row 31 and the next to 30. With one row and
    // 32 pixels skipped, row 31 gets byte 4 of bitmap row 1, 0x15.
    for (const auto& row : c.rows)
      expected[row.first] = row.second;
    for (uint32_t i = 0; i < 32; ++i)
      EXPECT_EQ(rows[i], expected[i]) << "pattern row " << i;
  }
}

TEST(PixelDrawBitmap, OnePixelBitmapSetsTheTopBitOfOneRow) {
  // The bitmap is one byte long, so packing a one-pixel tile must not read beyond the first byte.
  const uint8_t bit = 0x80;
  for (const bool window : {false, true}) {
    uint32_t rows[32] = {};
    packBitmapStipple({10, window}, {1, 0, 0, 4}, 1, 1, &bit, rows);
    // The window's height of 10 plays no part: the first row is pattern row 31 on any window.
    for (uint32_t i = 0; i < 32; ++i)
      EXPECT_EQ(rows[i], i == (window ? 31u : 0u) ? 0x80000000u : 0u) << window << " row " << i;
  }
}

TEST(PixelDrawBitmap, StippleOffsetAlignsThePatternWithTheRasterPosition) {
  struct Case {
    PixelDrawTarget target;
    int64_t x, y;
    uint32_t offsetX, offsetY;
  };
  // The x offset is -x modulo 32: -5 gives 5, 31 gives 1. The y offset is -y modulo 32, or on a
  // window y less the height: 10 - 100 = -90 gives 6. INT64_MIN has no negative in 64 bits, so the
  // last case checks that the low bits still come out right.
  const Case cases[] = {
      {{100, false}, -5, 0, 5, 0},  {{100, false}, 64, 3, 0, 29},   {{100, true}, 0, 10, 0, 6},
      {{100, true}, 31, 100, 1, 0}, {{100, false}, INT64_MIN, INT64_MAX, 0, 1},
  };
  for (const Case& c : cases) {
    const uint32_t dword = bitmapStippleOffset(c.target, c.x, c.y);
    EXPECT_EQ(pixelDrawBits(dword, 8, 12), c.offsetX) << c.x;
    EXPECT_EQ(pixelDrawBits(dword, 0, 4), c.offsetY) << c.y;
    // No bit outside the two five-bit fields may be set.
    EXPECT_EQ(dword & ~0x1F1Fu, 0u);
  }
}

//===-- Fixed state ----------------------------------------------------------===//


// Image rectangles: the edges under the zoom, moved to the boundaries of
// the pixels whose centres the image covers (a half-open span from the
// smaller edge), with the coordinates there; window rows run down from H.
TEST(PixelDrawImage, EdgesFollowTheZoomTheCoveredPixelsAndTheRowOrder) {
  struct Case {
    const char* name;
    PixelDrawTarget target;
    // The placement is the raster position, the two zooms, the image's width and height, and the
    // framebuffer width that x is clamped to. With zoom (2, -1), x runs from 5 to 5 + 10 * 2 = 25
    // and y from 20 to 20 - 4 = 16.
    PixelImagePlacement placement;
    float x0, x1, y0, y1;
    PixelSourceCoordinates source;
    bool empty;
  } cases[] = {
      {"framebuffer object, zoom (2, -1) at (5, 20)", {64, false}, {5, 20, 2, -1, 10, 4, 64},
       5, 25, 20, 16, {0, 1, 0, 1}, false},
      {"window of height 100, zoom (2, -1) at (5, 20)", {100, true}, {5, 20, 2, -1, 10, 4, 64},
       5, 25, 80, 84, {0, 1, 0, 1}, false},
      // x 10.5 to 12.5 covers the centres 10.5 and 11.5 (pixels 10, 11):
      // edges 10 and 12, s from -0.25 to 0.75; y 10 to 11.5 covers row 10
      // only (11.5 is the open end): edges 10 and 11, t 0 to 2/3.
      {"half-pixel minification", {64, true}, {10.5f, 10, 0.5f, 0.5f, 4, 3, 64},
       10, 12, 54, 53, {-0.25f, 0.75f, 0, 2.0f / 3.0f}, false},
      // A huge zoom stops at the framebuffer: x 10 to 64 of 4 x 1e30.
      {"clamped to the framebuffer", {64, false}, {10, 20, 1e30f, 1, 4, 3, 64},
       10, 64, 20, 23, {0, float(54.0 / 4e30), 0, 1}, false},
      {"far outside", {64, false}, {1e20f, 20, 1, 1, 4, 3, 64}, 0, 0, 0, 0, {0, 0, 0, 0}, true},
      {"not a number", {64, false}, {std::nanf(""), 20, 1, 1, 4, 3, 64}, 0, 0, 0, 0, {0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    // The whole image is passed as the source, so the coordinates returned are fractions of it. A
    // negative one means that the edge lies outside the image.
    const PixelImageRect got = pixelImageRect(c.target, c.placement, {0, 1, 0, 1});
    EXPECT_EQ(got.empty, c.empty) << c.name;
    // An empty rectangle's edges and coordinates are not compared; the flag is all that counts.
    if (c.empty || got.empty)
      continue;
    EXPECT_EQ(got.x0, c.x0) << c.name;
    EXPECT_EQ(got.x1, c.x1) << c.name;
    EXPECT_EQ(got.y0, c.y0) << c.name;
    EXPECT_EQ(got.y1, c.y1) << c.name;
    // Coordinates such as 2/3 have no exact float, so a small rounding difference is allowed here,
    // while the edges above must match exactly.
    EXPECT_FLOAT_EQ(got.source.s0, c.source.s0) << c.name;
    EXPECT_FLOAT_EQ(got.source.s1, c.source.s1) << c.name;
    EXPECT_FLOAT_EQ(got.source.t0, c.source.t0) << c.name;
    EXPECT_FLOAT_EQ(got.source.t1, c.source.t1) << c.name;
  }
}


// The templates are built before each test, since the state built here starts out from them, such
// as the provoking vertices in the clip command.
class PixelDrawStateTest : public testing::Test {
protected:
  void SetUp() override { buildCommandTemplates(); }
};

TEST_F(PixelDrawStateTest, ClipIsOffWithThePerspectiveDivide) {
  struct Case {
    bool nonPerspective, cullWithoutVertexStage;
    // Put together from the bits: 0x26 and bit 9 give 0x226, bit 8 makes it 0x326, and the setting
    // adds bit 31 and a 3 at bits 13 and 14, which is 0x80006000.
    uint32_t dword2;
  };
  // The template's provoking vertices (0x26), then bit 9; bit 8 for
  // non-perspective barycentrics; clip mode 3 and bit 31 for the setting.
  const Case cases[] = {
      {false, false, 0x00000226},
      {true, false, 0x00000326},
      {false, true, 0x80006226},
      {true, true, 0x80006326},
  };
  for (const Case& c : cases) {
    uint32_t clip[4];
    buildPixelDrawClip(clip, c.nonPerspective, c.cullWithoutVertexStage);
    EXPECT_EQ(clip[0], 0x78120002u);
    EXPECT_EQ(clip[1], 0x00040000u);
    EXPECT_EQ(clip[2], c.dword2) << c.nonPerspective << c.cullWithoutVertexStage;
    EXPECT_EQ(clip[3], 0x0003FFE0u);
  }
}

TEST_F(PixelDrawStateTest, SetupAndRasterAreFixed) {
  // The arrays start uninitialised and are compared whole, so the builders must write every dword,
  // zeros included.
  uint32_t setup[4], raster[5];
  buildPixelDrawStripsAndFans(setup);
  buildPixelDrawRaster(raster);
  const uint32_t expectedSetup[4] = {0x78130002, 0, 0x00010000, 0x4C004808};
  const uint32_t expectedRaster[5] = {0x78500003, 0x00210002, 0, 0, 0x7F7FFFFF};
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(setup[i], expectedSetup[i]) << "strips and fans " << i;
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(raster[i], expectedRaster[i]) << "raster " << i;
}

TEST_F(PixelDrawStateTest, BitmapTileEditsOnlyTheStipple) {
  // A 40-pixel row of five bytes, 8-byte rows; the second tile of a
  // 40 x 2 bitmap at raster (-5, 10) on a window of height 100.
  const uint8_t bitmap[16] = {1, 2, 3, 4, 0xC5, 0, 0, 0, 5, 6, 7, 8, 0x3A, 0, 0, 0};
  // The bits set beforehand are there to survive: the upper half of the offset dword and bit 8 of
  // the windower dword. The pattern holds a header and 32 rows.
  uint32_t pattern[33], offset[2] = {0x79060000, 0xFFFF0000}, windower[2] = {0x78140000, 0x00000100};
  pattern[0] = 0x7907001F;
  for (uint32_t i = 1; i < 33; ++i)
    pattern[i] = 0x11110000u + i;
  const PixelDrawTarget window{100, true};
  // The tile begins 32 pixels after raster x -5, at 27, and at row 100 - 10 = 90.
  const BitmapTile tile{27, 35, 90, 88, 8, 2, 0, 32};
  // The position passed is the whole bitmap's, not the tile's. Tiles are 32 pixels apart, so they
  // share one offset: -27 modulo 32 is 5 as well. The 32 skipped pixels come from the tile, as the
  // layout skips none.
  applyBitmapStipple({pattern, offset, windower}, window, {40, 0, 0, 4}, tile, bitmap, -5, 10);
  for (uint32_t i = 1; i < 33; ++i) {
    const uint32_t row = i - 1;
    // On a window the tile's two rows land in pattern rows 31 and 30. Their values are byte 4 of
    // each 8-byte bitmap row, moved to the top of the dword.
    const uint32_t expected = row == 31 ? 0xC5000000u : row == 30 ? 0x3A000000u : 0x11110000u + i;
    EXPECT_EQ(pattern[i], expected) << "pattern row " << row;
  }
  EXPECT_EQ(pattern[0], 0x7907001Fu);
  // x offset 5 (bits 12:8), y offset (10 - 100) & 31 = 6 (bits 4:0).
  EXPECT_EQ(offset[1], 0xFFFF0000u | 5u << 8 | 6u);
  // Bit 4 is added and the bit already there stays.
  EXPECT_EQ(windower[1], 0x00000110u);
}

TEST_F(PixelDrawStateTest, TheRectangleIsAFourVertexStrip) {
  uint32_t topology[2], primitive[7];
  // The last argument is the instance count, found again in dword 4; the vertex count of 4 is in
  // dword 2. Topology 5 is a triangle strip, which relies on the corner order set by
  // setPixelDrawCorners.
  buildPixelDrawPrimitive(topology, primitive, 1);
  EXPECT_EQ(topology[0], 0x784B0000u);
  EXPECT_EQ(topology[1], 5u);
  const uint32_t expected[7] = {0x7B000005, 0, 4, 0, 1, 0, 0};
  for (uint32_t i = 0; i < 7; ++i)
    EXPECT_EQ(primitive[i], expected[i]) << i;
}

} // namespace
} // namespace qa
