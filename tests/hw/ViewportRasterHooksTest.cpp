// The viewport, scissor and rasterisation hooks on an attached hardware
// context, as tables: each row sets GL state (and runs the hooks that bring
// the images to its starting point), runs the hook under test, checks the
// fields it wrote and the exact dirty bits raised, then runs the hook again
// and checks that only what it raises unconditionally comes back. Expected
// values are worked out from the formulas the hooks implement, written out
// here as arithmetic, not read from the hooks' tables.
#include "hw/BlendRasterHooks.h"
#include "hw/PipeControl.h"
#include "hw/RasterizationHooks.h"
#include "hw/ViewportScissorHooks.h"
#include "hw/Workarounds.h"

#include "HardwareHalfFixture.h"
#include "tests/support/ShadowStateView.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>

namespace qa {
namespace {

// The cast to a 64-bit type comes before the shift because positions run up to 55 here, and
// shifting a plain int that far is undefined. The letter in a constant's name picks the word it is
// compared with in ViewportDirty and the number is the bit, so A53 with A55 is 0x00A0000000000000
// in the pipeline word.
constexpr uint64_t viewportRasterHooksBit(unsigned n) { return uint64_t(1) << n; }
constexpr uint64_t kViewportRasterHooksA4 = viewportRasterHooksBit(4), kViewportRasterHooksA14 = viewportRasterHooksBit(14), kViewportRasterHooksA31 = viewportRasterHooksBit(31), kA32 = viewportRasterHooksBit(32), kViewportRasterHooksA35 = viewportRasterHooksBit(35), kViewportRasterHooksA53 = viewportRasterHooksBit(53), kA55 = viewportRasterHooksBit(55);
constexpr uint64_t kB1 = viewportRasterHooksBit(1), kB4 = viewportRasterHooksBit(4), kB5 = viewportRasterHooksBit(5), kB6 = viewportRasterHooksBit(6), kViewportRasterHooksB11 = viewportRasterHooksBit(11);

// Equality covers whole words, so a surplus bit fails a row just as a missing one does. The rows
// here expect zero in c, which makes it a guard against a hook raising a stream-output bit by
// mistake.
struct ViewportDirty {
  uint64_t a, b, c;
  bool operator==(const ViewportDirty& o) const { return a == o.a && b == o.b && c == o.c; }
};

// GoogleTest finds this through the argument's namespace and uses it to print a mismatch as
// readable words rather than raw bytes. Hex is sticky on a stream, so decimal is put back for
// whatever the same failure message prints next.
std::ostream& operator<<(std::ostream& out, const ViewportDirty& d) {
  return out << std::hex << "{A 0x" << d.a << ", B 0x" << d.b << ", C 0x" << d.c << "}" << std::dec;
}

// Viewport entry dwords.
enum : unsigned { M00 = 0, M11 = 1, M30 = 3, M31 = 4, GX0 = 8, GX1 = 9, GY0 = 10, GY1 = 11, EX0 = 12, EX1 = 13,
                  EY0 = 14, EY1 = 15 };
// These index both the view's provoking-vertex accessors and the three-element expected arrays in
// the rows below, so their order has to match the order of those arrays.
enum : unsigned { Triangle, Line, Fan };

// Holds the GL-side inputs beside the hardware context so that a row can change either. The hooks
// skip work by comparing with what the context already holds, so a row's dirty bits mean something
// only from a known start: SetUp saves that start and restart() copies it back. The context is
// made public because the rows are lambdas outside the class.
class ViewportRasterHooks : public HardwareHalfFixture {
public:
  using HardwareHalfFixture::gpu;

  // The order matters: attaching comes first, so the saved copies describe an attached context.
  // The workaround pointer lives outside the saved hardware state, which is why it is set once
  // here and restart() clears the table it points to instead of setting the pointer again.
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    gpu.indirectState.waTable = &wa;
    // The shadow block sits behind a pointer, so copying gpu.hardware alone would leave the saved
    // state naming the block the hooks go on to change. The contents therefore get a copy of their
    // own.
    startShadow = std::make_unique<ShadowStateBlock>(*gpu.hardware.shadow);
    startHardware = gpu.hardware;
    // Gives the 32 rows different contents with four different bytes in each: row 0 is 00 10 20 30
    // and row 31 is 1F 2F 3F 4F. A reversed row order and a swapped byte order both show up in the
    // packed dwords.
    for (unsigned row = 0; row < 32; ++row)
      for (unsigned b = 0; b < 4; ++b)
        stipple[4 * row + b] = uint8_t(0x10 * b + row);
  }

  /// Back to the attached context's images and neutral GL state.
  void restart() {
    *gpu.hardware.shadow = *startShadow;
    // Besides the dirty words this brings back the values the hooks remember between calls, such
    // as the cull mode and the shade model. Left over from an earlier row, they could make a hook
    // see no change and raise nothing.
    gpu.hardware = startHardware;
    // Cleared in place because the context keeps the address of this table. A row that needs a
    // workaround has to set it in its arrange step, after this has run.
    wa = WaTable{};
    std::memset(rects, 0, sizeof rects);
    std::memset(boxes, 0, sizeof boxes);
    // The state refers to the two arrays, so later writes through viewport() and scissor() reach
    // the hooks without touching this object. The neutral start is no scissor enabled, a
    // window-system framebuffer, a lower-left origin and 800 x 600 pixels.
    viewports = ViewportGlState{rects, boxes, 0, true, false, 800, 600};
    raster = RasterGlState{};
    // Sizes come in pairs, a plain and an integer one. Rows in the default raster mode set both;
    // the smooth and multisampled rows set the plain one alone and still see it in the result, so
    // those modes do not take the integer copy.
    raster.pointSize = raster.integerPointSize = 1.0f;
    raster.pointSizeMax = 64.0f;
    raster.lineWidth = raster.integerLineWidth = 1.0f;
    raster.maxSmoothLineWidth = 10.0f;
    raster.lineStipplePattern = 0xFFFF;
    raster.lineStippleFactor = 1;
    raster.polygonStipple = stipple;
    raster.frontPolygonMode = raster.backPolygonMode = PolygonModeFill;
    blend = BlendRasterGlState{};
    fb = DrawFramebufferFacts{};
  }

  void withWorkaround(Workaround w) { wa.set(workaroundBit(w)); }

  // Reading also clears, so each call reports what was raised since the last one. Calling it twice
  // without a hook between gives zeros the second time, and a caller that needs the bits twice
  // must keep the returned value.
  ViewportDirty take() {
    ViewportDirty d{gpu.hardware.dirty.pipelineDirty, gpu.hardware.dirty.fixedFunctionDirty,
            gpu.hardware.dirty.streamOutDirty};
    gpu.hardware.dirty = HardwareDirtyBits{};
    return d;
  }

  // Built anew on each call, so a check made after the second run of a hook reads the images
  // through a view made after that run.
  test::ShadowStateView view() const { return test::ShadowStateView(gpu); }
  // k is one of the entry dword names above, counted from the start of that viewport's own entry.
  float vp(unsigned viewport, unsigned k) const { return view().clipViewport(viewport, k); }

  void viewport(unsigned i, float x, float y, float w, float h) { rects[i] = ViewportRect{x, y, w, h}; }
  // Also turns the scissor test on for this index. A row that wants a box present but disabled has
  // to clear the mask afterwards. Negative positions are accepted on purpose, since several rows
  // start left of the framebuffer.
  void scissor(unsigned i, int32_t x, int32_t y, int32_t w, int32_t h) {
    boxes[i] = ScissorBox{x, y, w, h};
    viewports.scissorEnableMask |= 1u << i;
  }
  // Changes the viewport and scissor inputs alone. The raster state has its own framebuffer height
  // and window-system flag, which the stipple rows set separately, and the hardware context learns
  // of the change when a hook runs.
  void framebuffer(bool windowSystem, uint32_t width, uint32_t height) {
    viewports.windowSystemFramebuffer = windowSystem;
    viewports.framebufferWidth = width;
    viewports.framebufferHeight = height;
  }
  /// Whether scissor rectangle \p i is the empty one.
  bool emptyScissor(unsigned i) const {
    // The maxima are inclusive, so 0 to 0 would still cover one pixel. Emptiness needs a minimum
    // above the maximum, and the check asks for exactly 1 and 0 on both axes rather than for just
    // any inverted pair.
    return view().scissorXMin(i) == 1 && view().scissorXMax(i) == 0 && view().scissorYMin(i) == 1 &&
           view().scissorYMax(i) == 0;
  }

  /// Depth-offset stalls appended to the batch since \p from (bytes).
  unsigned stallsSince(uint32_t from) const {
    const BatchSegment& segment = gpu.indirectState.segment;
    unsigned count = 0;
    // Looks at each dword position instead of decoding commands, so the offset passed in must be
    // dword-aligned and belong to the current segment. The bound leaves room for the two words
    // read, and a segment with fewer than eight new bytes gives zero.
    for (uint32_t at = from; at + 8 <= segment.len; at += 4) {
      uint32_t words[2];
      std::memcpy(words, segment.buf + at, sizeof words);
      // Both dwords have to match, so a pipe control sent with other flags is not counted. The
      // comparison adds 0 or 1.
      count += words[0] == kPipeControlHeader && words[1] == 0x01100002;
    }
    return count;
  }

  std::unique_ptr<ShadowStateBlock> startShadow;
  HardwareContext startHardware{};
  ViewportRect rects[kShadowViewportCount];
  ScissorBox boxes[kShadowViewportCount];
  ViewportGlState viewports{};
  RasterGlState raster{};
  BlendRasterGlState blend{};
  DrawFramebufferFacts fb{};
  uint8_t stipple[128];
};

using ViewportFx = ViewportRasterHooks;

// One table entry. The check runs after both calls of the hook, so it must state a result that
// repeating the call does not alter. A hook that skips unchanged state has zeros in the last
// field; one that marks its state dirty on each call, such as the line width, lists the same bits
// twice.
struct ViewportRow {
  const char* what;
  std::function<void(ViewportFx&)> arrange;
  std::function<void(ViewportFx&)> hook;
  std::function<void(ViewportFx&)> check;
  ViewportDirty first;
  ViewportDirty again;
};

// The first take() throws away what the arrange step raised, so the row's expected bits belong to
// the hook alone. Each row restarts from the saved context and its failures are not fatal, so rows
// can be reordered and a broken one does not hide those after it.
void runRows(ViewportFx& f, const std::vector<ViewportRow>& rows) {
  for (const ViewportRow& row : rows) {
    SCOPED_TRACE(row.what);
    f.restart();
    row.arrange(f);
    f.take();
    row.hook(f);
    row.check(f);
    EXPECT_EQ(f.take(), row.first) << "first call";
    row.hook(f);
    row.check(f);
    EXPECT_EQ(f.take(), row.again) << "the same call again";
  }
}

// Named functions rather than lambdas because rows use them in two places: as the hook under test,
// and within an arrange step to bring the images to a known earlier state.
void viewportHook(ViewportFx& f) { updateHwViewport(f.gpu, f.viewports); }
void scissorHook(ViewportFx& f) { updateHwScissor(f.gpu, f.viewports); }

TEST_F(ViewportRasterHooks, ViewportsFollowTheFramebuffersSizeAndOrientation) {
  const std::vector<ViewportRow> rows = {
      {"800 x 600 on the window-system framebuffer",
       [](ViewportFx& f) { f.viewport(0, 0, 0, 800, 600); },
       viewportHook,
       [](ViewportFx& f) {
         // The scale is half the size and the translation is the centre: 800 / 2 = 400 across and
         // 600 / 2 = 300 down. The negative vertical scale turns GL's upward y into the window
         // system's downward rows. The extents are inclusive pixels, hence 799 and 599.
         EXPECT_EQ(f.vp(0, M00), 400.0f);
         EXPECT_EQ(f.vp(0, M11), -300.0f);
         EXPECT_EQ(f.vp(0, M30), 400.0f);
         EXPECT_EQ(f.vp(0, M31), 300.0f);
         EXPECT_EQ(f.vp(0, EX0), 0.0f);
         EXPECT_EQ(f.vp(0, EX1), 799.0f);
         EXPECT_EQ(f.vp(0, EY0), 0.0f);
         EXPECT_EQ(f.vp(0, EY1), 599.0f);
         // The guard band is the coordinate limit of 16385 taken back through the viewport
         // transform, (limit - centre) / scale. Across, that gives about -41.96 and 39.96.
         EXPECT_EQ(f.vp(0, GX0), (-16385.0f - 400.0f) / 400.0f);
         EXPECT_EQ(f.vp(0, GX1), (16385.0f - 400.0f) / 400.0f);
         // The vertical scale is negative here, so the limits trade places to keep the lower bound
         // first: about -53.6 and 55.6. With the limits in their usual order the band would come
         // out inverted.
         EXPECT_EQ(f.vp(0, GY0), (16385.0f - 300.0f) / -300.0f);
         EXPECT_EQ(f.vp(0, GY1), (-16385.0f - 300.0f) / -300.0f);
         EXPECT_EQ(f.gpu.hardware.windowSystemFramebuffer, 1u);
       },
       {kViewportRasterHooksA53 | kA55, 0, 0}, {0, 0, 0}},
      {"the same viewport on a user framebuffer is not flipped",
       [](ViewportFx& f) {
         f.framebuffer(false, 800, 600);
         f.viewport(0, 0, 0, 800, 600);
       },
       viewportHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.vp(0, M11), 300.0f);
         EXPECT_EQ(f.vp(0, M31), 300.0f);
         EXPECT_EQ(f.vp(0, EY0), 0.0f);
         EXPECT_EQ(f.vp(0, EY1), 599.0f);
         EXPECT_EQ(f.vp(0, GY0), (-16385.0f - 300.0f) / 300.0f);
         EXPECT_EQ(f.vp(0, GY1), (16385.0f - 300.0f) / 300.0f);
       },
       {kViewportRasterHooksA53 | kA55, 0, 0}, {0, 0, 0}},
      {"an upper-left origin flips a user framebuffer",
       [](ViewportFx& f) {
         f.framebuffer(false, 800, 600);
         f.viewports.upperLeftOrigin = true;
         f.viewport(0, 100, 50, 200, 100);
       },
       viewportHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.vp(0, M11), -50.0f);
         EXPECT_EQ(f.vp(0, M30), 200.0f);
         // The upper-left origin changes the sign of the scale but not the position: 50 + 100 / 2
         // = 100. Mirroring it as for a window-system framebuffer would give 600 - 100 = 500.
         EXPECT_EQ(f.vp(0, M31), 100.0f) << "y + height / 2, not mirrored";
         EXPECT_EQ(f.vp(0, EY0), 50.0f);
         EXPECT_EQ(f.vp(0, EY1), 149.0f);
         EXPECT_EQ(f.vp(0, GY0), (16385.0f - 100.0f) / -50.0f);
       },
       {kViewportRasterHooksA53 | kA55, 0, 0}, {0, 0, 0}},
      {"a window-system viewport off the origin is mirrored to the top",
       [](ViewportFx& f) { f.viewport(0, 10, 20, 100, 50); },
       viewportHook,
       [](ViewportFx& f) {
         // The centre is 20 + 25 = 45 rows from the bottom, so 555 from the top. The extents
         // become 530 to 579, which is still 50 rows.
         EXPECT_EQ(f.vp(0, M31), 600.0f - (20.0f + 25.0f));
         EXPECT_EQ(f.vp(0, EY0), 600.0f - 70.0f);
         EXPECT_EQ(f.vp(0, EY1), 600.0f - 20.0f - 1.0f);
         EXPECT_EQ(f.vp(0, EX1), 109.0f);
       },
       {kViewportRasterHooksA53 | kA55, 0, 0}, {0, 0, 0}},
      {"a zero-width viewport has a zero guard band",
       [](ViewportFx& f) { f.viewport(0, 0, 0, 0, 600); },
       viewportHook,
       [](ViewportFx& f) {
         // A width of zero makes the horizontal scale zero, and the guard-band formula divides by
         // it. All four bounds are expected to be zero, the vertical pair included, although the
         // height of 600 would have allowed a result.
         for (unsigned k : {GX0, GX1, GY0, GY1})
           EXPECT_EQ(f.vp(0, k), 0.0f) << k;
       },
       {kViewportRasterHooksA53 | kA55, 0, 0}, {0, 0, 0}},
      {"a height change recomputes every viewport",
       [](ViewportFx& f) {
         // The count lives in the shadow block, so restart() undoes this. The last row of this
         // table relies on that: it fills rectangle 1 without raising the count and expects that
         // entry to be untouched.
         f.gpu.hardware.shadow->viewportCount = 2;
         f.viewport(0, 0, 0, 800, 600);
         f.viewport(1, 0, 0, 400, 300);
         // Settles both entries at height 600 first, so the hook under test sees a height change
         // and nothing else. Mirroring uses the height, which is why the second viewport moves too
         // although neither rectangle changed.
         viewportHook(f);
         f.framebuffer(true, 800, 500);
       },
       viewportHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.vp(0, M31), 500.0f - 300.0f);
         EXPECT_EQ(f.vp(1, M31), 500.0f - 150.0f);
       },
       {kViewportRasterHooksA53 | kA55, 0, 0}, {0, 0, 0}},
      {"a width change refreshes the scissors but no viewport",
       [](ViewportFx& f) {
         f.viewport(0, 0, 0, 800, 600);
         viewportHook(f);
         f.framebuffer(true, 1000, 600);
       },
       viewportHook,
       [](ViewportFx& f) {
         // Width plays no part in the viewport transform, so the entry stays and its dirty bit A53
         // is absent below. With the scissor test off the rectangle follows the framebuffer, up to
         // the inclusive column 999.
         EXPECT_EQ(f.vp(0, M00), 400.0f);
         EXPECT_EQ(f.view().scissorXMax(0), 999u);
       },
       {kA55, 0, 0}, {0, 0, 0}},
      {"only the viewports below the count are computed",
       [](ViewportFx& f) { f.viewport(1, 0, 0, 400, 300); },
       viewportHook,
       [](ViewportFx& f) { EXPECT_EQ(f.gpu.hardware.shadow->clipViewport[2 + 16], f.startShadow->clipViewport[2 + 16]); },
       {kViewportRasterHooksA53 | kA55, 0, 0}, {0, 0, 0}},
  };
  runRows(*this, rows);
}

TEST_F(ViewportRasterHooks, ScissorsAreClippedToTheFramebuffer) {
  // Runs the viewport hook as part of arranging, so the new framebuffer size is already taken in
  // before the scissor hook is tested.
  const auto onWindow = [](ViewportFx& f, uint32_t w, uint32_t h) {
    f.framebuffer(true, w, h);
    viewportHook(f);
  };
  const std::vector<ViewportRow> rows = {
      {"{10, 20, 30, 40} at height 100 is flipped to the top",
       [&](ViewportFx& f) {
         onWindow(f, 200, 100);
         f.scissor(0, 10, 20, 30, 40);
       },
       scissorHook,
       [](ViewportFx& f) {
         // Columns run from 10 to 10 + 30 - 1 = 39. Rows are mirrored: the top edge is 100 - (20 +
         // 40) = 40 and the last row is 100 - 20 - 1 = 79.
         EXPECT_EQ(f.view().scissorXMin(0), 10u);
         EXPECT_EQ(f.view().scissorXMax(0), 39u);
         EXPECT_EQ(f.view().scissorYMin(0), 40u);
         EXPECT_EQ(f.view().scissorYMax(0), 79u);
       },
       {kA55, 0, 0}, {0, 0, 0}},
      {"the same box on a user framebuffer keeps its rows",
       [](ViewportFx& f) {
         f.framebuffer(false, 200, 100);
         viewportHook(f);
         f.scissor(0, 10, 20, 30, 40);
       },
       scissorHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().scissorYMin(0), 20u);
         EXPECT_EQ(f.view().scissorYMax(0), 59u);
       },
       {kA55, 0, 0}, {0, 0, 0}},
      {"scissor off covers the framebuffer",
       [&](ViewportFx& f) {
         onWindow(f, 200, 100);
         f.scissor(0, 10, 20, 30, 40);
         // The box has to be in the image before the test is turned off, otherwise the hook would
         // have nothing to replace. The box itself stays in the array; clearing the mask is what
         // makes the hook ignore it.
         scissorHook(f);
         f.viewports.scissorEnableMask = 0;
       },
       scissorHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().scissorXMin(0), 0u);
         EXPECT_EQ(f.view().scissorYMin(0), 0u);
         EXPECT_EQ(f.view().scissorXMax(0), 199u);
         EXPECT_EQ(f.view().scissorYMax(0), 99u);
       },
       {kA55, 0, 0}, {0, 0, 0}},
      {"a box that ends at x = 0 is empty",
       [&](ViewportFx& f) {
         onWindow(f, 200, 100);
         // The end is -30 + 30 = 0, so the inclusive maximum would be -1. Stored in an unsigned
         // field that would become a huge value and open the scissor instead of closing it.
         f.scissor(0, -30, 0, 30, 10);
       },
       scissorHook, [](ViewportFx& f) { EXPECT_TRUE(f.emptyScissor(0)); }, {kA55, 0, 0}, {0, 0, 0}},
      {"a box that ends left of x = 0 is empty, not a wrapped maximum",
       [&](ViewportFx& f) {
         onWindow(f, 200, 100);
         f.scissor(0, -50, 0, 30, 10);
       },
       scissorHook, [](ViewportFx& f) { EXPECT_TRUE(f.emptyScissor(0)); }, {kA55, 0, 0}, {0, 0, 0}},
      {"a box above a window-system framebuffer's top is empty",
       [&](ViewportFx& f) {
         onWindow(f, 200, 100);
         // Mirrored, this box covers rows 100 - 160 = -60 to 100 - 150 - 1 = -51, so both edges
         // are negative even though the GL coordinates are positive.
         f.scissor(0, 0, 150, 10, 10);
       },
       scissorHook, [](ViewportFx& f) { EXPECT_TRUE(f.emptyScissor(0)); }, {kA55, 0, 0}, {0, 0, 0}},
      {"a minimum past 16 bits is clamped before it is packed, leaving nothing",
       [&](ViewportFx& f) {
         onWindow(f, 200, 100);
         // Cut to 16 bits, 70000 would turn into 4464, a different and plausible-looking column.
         f.scissor(0, 70000, 0, 10, 10);
       },
       scissorHook, [](ViewportFx& f) { EXPECT_TRUE(f.emptyScissor(0)); }, {kA55, 0, 0}, {0, 0, 0}},
      {"x + width past the integer range is computed without overflow",
       [&](ViewportFx& f) {
         onWindow(f, 200, 100);
         // The sum exceeds a 32-bit signed integer by 94, which is undefined in C++ when computed
         // in that type, so the hook has to form the edge in a wider one.
         f.scissor(0, INT_MAX - 5, 0, 100, 10);
       },
       scissorHook, [](ViewportFx& f) { EXPECT_TRUE(f.emptyScissor(0)); }, {kA55, 0, 0}, {0, 0, 0}},
      {"a box wider than the integer range keeps the framebuffer's width",
       [&](ViewportFx& f) {
         onWindow(f, 200, 100);
         f.scissor(0, -10, 0, INT_MAX, 10);
       },
       scissorHook,
       [](ViewportFx& f) {
         // The left edge is raised from -10 to 0 and the right edge lowered to the last column,
         // 199. The ten bottom rows of GL land at 90 to 99 after mirroring.
         EXPECT_EQ(f.view().scissorXMin(0), 0u);
         EXPECT_EQ(f.view().scissorXMax(0), 199u);
         EXPECT_EQ(f.view().scissorYMin(0), 90u);
         EXPECT_EQ(f.view().scissorYMax(0), 99u);
       },
       {kA55, 0, 0}, {0, 0, 0}},
      {"a framebuffer without pixels leaves every scissor empty",
       [&](ViewportFx& f) { onWindow(f, 0, 0); },
       scissorHook, [](ViewportFx& f) { EXPECT_TRUE(f.emptyScissor(0)); }, {kA55, 0, 0}, {0, 0, 0}},
  };
  runRows(*this, rows);
}

void lineStippleHook(ViewportFx& f) { updateHwLineStipple(f.gpu, f.raster); }
void lineWidthHook(ViewportFx& f) { updateHwLineWidth(f.gpu, f.raster); }
void pointSizeHook(ViewportFx& f) { updateHwPointSize(f.gpu, f.raster); }

TEST_F(ViewportRasterHooks, PointsLinesAndStipples) {
  const std::vector<ViewportRow> rows = {
      {"glLineStipple(3, 0xAAAA) with its restarting copy",
       [](ViewportFx& f) {
         f.raster.lineStippleFactor = 3;
         f.raster.lineStipplePattern = 0xAAAA;
       },
       lineStippleHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().lineStipplePattern(), 0xAAAAu);
         EXPECT_EQ(f.view().lineStippleRepeat(), 3u);
         // The inverse is a fixed-point number with 65536 as one, truncated: a factor of 3 gives
         // 21845.
         EXPECT_EQ(f.view().lineStippleInverseRepeat(), 65536u / 3u);
         EXPECT_EQ(f.view().lineStippleReset(0), 0x79080001u);
         EXPECT_EQ(f.view().lineStippleReset(1), 0xAAAAu | 1u << 31 | 1u << 21) << "modify, repeat counter 1, index 0";
         // The third dword of the restarting copy equals that of the ordinary command, so pattern
         // and counter differ between them but the repeat values must not.
         EXPECT_EQ(f.view().lineStippleReset(2), f.gpu.hardware.shadow->lineStipple[2]);
       },
       {0, kB4, 0}, {0, kB4, 0}},
      {"factor 256 repeats 256 times",
       [](ViewportFx& f) { f.raster.lineStippleFactor = 256; },
       lineStippleHook,
       [](ViewportFx& f) {
         // 256 is the largest factor GL accepts and needs nine bits; kept in eight it would read
         // as zero.
         EXPECT_EQ(f.view().lineStippleRepeat(), 256u);
         EXPECT_EQ(f.view().lineStippleInverseRepeat(), 256u);
       },
       {0, kB4, 0}, {0, kB4, 0}},
      {"factor 1 has the whole inverse 1.0",
       [](ViewportFx& f) { f.raster.lineStippleFactor = 1; },
       lineStippleHook, [](ViewportFx& f) { EXPECT_EQ(f.view().lineStippleInverseRepeat(), 65536u); }, {0, kB4, 0},
       {0, kB4, 0}},
      {"a one-pixel line is width 0",
       [](ViewportFx&) {},
       lineWidthHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().lineWidth(), 0u);
         EXPECT_EQ(f.view().lineAntialias(), 0u);
       },
       {kA32, kViewportRasterHooksB11, 0}, {kA32, kViewportRasterHooksB11, 0}},
      {"a two-pixel line is 256",
       [](ViewportFx& f) { f.raster.lineWidth = f.raster.integerLineWidth = 2.0f; },
       lineWidthHook, [](ViewportFx& f) { EXPECT_EQ(f.view().lineWidth(), 256u); }, {kA32, kViewportRasterHooksB11, 0}, {kA32, kViewportRasterHooksB11, 0}},
      {"a smooth two-pixel line is 384 with antialiasing",
       [](ViewportFx& f) {
         f.raster.lineRasterMode = 2;
         // Widths are stored in units of 1/128 pixel, and smooth lines get one extra pixel: (2 +
         // 1) x 128 = 384, against 2 x 128 = 256 for the plain two-pixel line.
         f.raster.lineWidth = 2.0f;
       },
       lineWidthHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().lineWidth(), 3u * 128u);
         EXPECT_EQ(f.view().lineAntialias(), 1u);
       },
       {kA32, kViewportRasterHooksB11, 0}, {kA32, kViewportRasterHooksB11, 0}},
      {"a smooth line towards integer targets keeps its width without antialiasing",
       [](ViewportFx& f) {
         f.raster.lineRasterMode = 2;
         f.raster.lineWidth = 2.0f;
         f.raster.lineAntialiasingOff = true;
       },
       lineWidthHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().lineWidth(), 3u * 128u);
         EXPECT_EQ(f.view().lineAntialias(), 0u);
       },
       {kA32, kViewportRasterHooksB11, 0}, {kA32, kViewportRasterHooksB11, 0}},
      {"a multisampled line is held to the smooth maximum",
       [](ViewportFx& f) {
         f.raster.lineRasterMode = 1;
         // Held to 10, the smooth maximum set by restart(), and stored as 10 x 128 = 1280. No
         // extra pixel is added in this mode.
         f.raster.lineWidth = 20.0f;
       },
       lineWidthHook, [](ViewportFx& f) { EXPECT_EQ(f.view().lineWidth(), 10u * 128u); }, {kA32, kViewportRasterHooksB11, 0}, {kA32, kViewportRasterHooksB11, 0}},
      {"a line width of 5000 fills its field and leaves the neighbouring bits",
       [](ViewportFx& f) {
         f.raster.lineWidth = f.raster.integerLineWidth = 5000.0f;
         // Sets the bits on either side of the 18-bit field beforehand, so a hook that rewrote the
         // whole dword would be caught clearing them. The width itself would be 640000, well past
         // the field's maximum of 262143.
         f.gpu.hardware.shadow->setupState[1] |= 0xC0000FFFu;
       },
       lineWidthHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().lineWidth(), (1u << 18) - 1);
         EXPECT_EQ(f.gpu.hardware.shadow->setupState[1] & 0xC0000FFFu, 0xC0000FFFu);
       },
       {kA32, kViewportRasterHooksB11, 0}, {kA32, kViewportRasterHooksB11, 0}},
      {"an unknown line mode writes nothing",
       [](ViewportFx& f) { f.raster.lineRasterMode = 3; },
       lineWidthHook, [](ViewportFx&) {}, {0, 0, 0}, {0, 0, 0}},
      {"glPointSize(4.3) smooth is 40 with smooth points on",
       [](ViewportFx& f) {
         f.raster.pointRasterMode = 2;
         f.raster.pointSize = 4.3f;
       },
       pointSizeHook,
       [](ViewportFx& f) {
         // Point widths are stored in eighths: 5.05 x 8 = 40.4, cut to 40. The maximum of 160 is
         // 20 x 8, below the 512 that the neutral maximum of 64 would give.
         EXPECT_EQ(f.view().pointWidth(), 40u) << "(4.3 + 0.75) x 8, truncated";
         EXPECT_EQ(f.view().setupSmoothPoint(), 1u);
         EXPECT_EQ(f.view().rasterSmoothPoint(), 1u);
         EXPECT_EQ(f.view().minPointWidth(), 8u);
         EXPECT_EQ(f.view().maxPointWidth(), 160u) << "smooth points stop at 20";
         EXPECT_EQ(f.view().pointWidthSource(), 1u) << "no program: the state gives the width";
       },
       {kViewportRasterHooksA31 | kA32, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"a maximum of 1000 is 255 without smoothing",
       [](ViewportFx& f) { f.raster.pointSizeMax = 1000.0f; },
       pointSizeHook,
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().maxPointWidth(), 2040u);
         EXPECT_EQ(f.view().pointWidth(), 8u);
         EXPECT_EQ(f.view().setupSmoothPoint(), 0u);
       },
       {kViewportRasterHooksA31, 0, 0}, {0, 0, 0}},
      {"a maximum of 1000 is 20 multisampled",
       [](ViewportFx& f) {
         f.raster.pointRasterMode = 1;
         f.raster.pointSizeMax = 1000.0f;
       },
       pointSizeHook, [](ViewportFx& f) { EXPECT_EQ(f.view().maxPointWidth(), 160u); }, {kViewportRasterHooksA31 | kA32, kViewportRasterHooksB11, 0},
       {0, 0, 0}},
      {"a point size of 1000 is held to 255 and leaves the neighbouring bits",
       [](ViewportFx& f) {
         f.raster.pointSize = f.raster.integerPointSize = 1000.0f;
         f.raster.pointSizeMin = 1000.0f;
       },
       pointSizeHook,
       [](ViewportFx& f) {
         // Unclamped, 1000 x 8 = 8000 needs 13 bits, while 255 x 8 = 2040 fits in 11. The zero
         // flags and top bits checked below would show such a value spilling over.
         EXPECT_EQ(f.view().pointWidth(), 2040u);
         EXPECT_EQ(f.view().minPointWidth(), 2040u);
         EXPECT_EQ(f.view().pointWidthSource(), 1u);
         EXPECT_EQ(f.view().setupSmoothPoint(), 0u);
         EXPECT_EQ(f.gpu.hardware.shadow->clipState[3] >> 28, 0u);
       },
       {kViewportRasterHooksA31 | kA32, 0, 0}, {0, 0, 0}},
      {"a desktop program without GL_PROGRAM_POINT_SIZE leaves the width to the state",
       [](ViewportFx& f) {
         f.raster.lastStageBound = f.raster.lastStageWritesPointSize = f.raster.glslProgram = true;
         // Runs the hook while arranging, so the row proves that a settled width source raises
         // nothing even on the first measured call.
         updatePointWidthSource(f.gpu, f.raster);
       },
       [](ViewportFx& f) { updatePointWidthSource(f.gpu, f.raster); },
       [](ViewportFx& f) { EXPECT_EQ(f.view().pointWidthSource(), 1u); }, {0, 0, 0}, {0, 0, 0}},
      {"a program that writes the point size gives the width",
       [](ViewportFx& f) {
         f.raster.lastStageBound = f.raster.lastStageWritesPointSize = f.raster.glslProgram = true;
         f.raster.programPointSize = true;
       },
       [](ViewportFx& f) { updatePointWidthSource(f.gpu, f.raster); },
       [](ViewportFx& f) { EXPECT_EQ(f.view().pointWidthSource(), 0u); }, {kA32, 0, 0}, {0, 0, 0}},
      {"an OpenGL ES program always gives the width",
       [](ViewportFx& f) {
         f.raster.lastStageBound = f.raster.lastStageWritesPointSize = f.raster.glslProgram = true;
         f.raster.gles = true;
       },
       [](ViewportFx& f) { updatePointWidthSource(f.gpu, f.raster); },
       [](ViewportFx& f) { EXPECT_EQ(f.view().pointWidthSource(), 0u); }, {kA32, 0, 0}, {0, 0, 0}},
      {"the window-system stipple at height 100 is offset 28 with its rows reversed",
       [](ViewportFx& f) {
         f.raster.windowSystemFramebuffer = true;
         f.raster.framebufferHeight = 100;
       },
       [](ViewportFx& f) { updateHwPolygonStipple(f.gpu, f.raster); },
       [](ViewportFx& f) {
         // The offset is the distance from the height up to the next multiple of 32: 128 - 100 =
         // 28. It lines the pattern up with the bottom of the window, where GL starts it.
         EXPECT_EQ(f.view().polygonStippleYOffset(), 28u) << "(-100) & 31";
         EXPECT_EQ(f.view().polygonStippleXOffset(), 0u);
         EXPECT_EQ(f.view().polygonStippleDword(32), 0x00102030u) << "row 0, most significant byte first";
         EXPECT_EQ(f.view().polygonStippleDword(1), 0x1F2F3F4Fu) << "row 31";
       },
       {0, kB5 | kB6, 0}, {0, kB5 | kB6, 0}},
      {"a user framebuffer's stipple keeps its rows",
       [](ViewportFx& f) { f.raster.framebufferHeight = 100; },
       [](ViewportFx& f) { updateHwPolygonStipple(f.gpu, f.raster); },
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().polygonStippleYOffset(), 0u);
         EXPECT_EQ(f.view().polygonStippleDword(1), 0x00102030u);
         EXPECT_EQ(f.view().polygonStippleDword(32), 0x1F2F3F4Fu);
       },
       {0, kB5 | kB6, 0}, {0, kB5 | kB6, 0}},
      {"the line stipple enable",
       [](ViewportFx&) {},
       [](ViewportFx& f) { updateHwLineStippleEnable(f.gpu, true); },
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().lineStippleEnable(), 1u);
         EXPECT_EQ(f.view().polygonStippleEnable(), 0u);
       },
       {kViewportRasterHooksA35, 0, 0}, {0, 0, 0}},
      {"the polygon stipple enable",
       [](ViewportFx&) {},
       [](ViewportFx& f) { updateHwPolygonStippleEnable(f.gpu, true); },
       [](ViewportFx& f) { EXPECT_EQ(f.view().polygonStippleEnable(), 1u); }, {kViewportRasterHooksA35, 0, 0}, {0, 0, 0}},
      {"the last-vertex convention selects 2, 1, 2 in both images",
       [](ViewportFx&) {},
       [](ViewportFx& f) { EXPECT_TRUE(updateHwProvokingVertex(f.gpu, LastVertexConvention)); },
       [](ViewportFx& f) {
         // The entries are for triangle, line and fan in that order. Clip and setup images are
         // checked together because disagreement between them would take flat attributes from
         // different vertices.
         const unsigned expected[3] = {2, 1, 2};
         for (unsigned which : {Triangle, Line, Fan}) {
           EXPECT_EQ(f.view().clipProvoking(which), expected[which]) << which;
           EXPECT_EQ(f.view().setupProvoking(which), expected[which]) << which;
         }
       },
       {kViewportRasterHooksA31 | kA32, 0, 0}, {kViewportRasterHooksA31 | kA32, 0, 0}},
      {"the first-vertex convention selects 0, 0, 1",
       [](ViewportFx& f) { updateHwProvokingVertex(f.gpu, LastVertexConvention); },
       [](ViewportFx& f) { EXPECT_TRUE(updateHwProvokingVertex(f.gpu, FirstVertexConvention)); },
       [](ViewportFx& f) {
         // A fan uses 1 because its vertex 0 is the centre shared by all its triangles. The
         // arrange step selects the other convention first, so the zeros must have been written by
         // the hook.
         const unsigned expected[3] = {0, 0, 1};
         for (unsigned which : {Triangle, Line, Fan}) {
           EXPECT_EQ(f.view().clipProvoking(which), expected[which]) << which;
           EXPECT_EQ(f.view().setupProvoking(which), expected[which]) << which;
         }
       },
       {kViewportRasterHooksA31 | kA32, 0, 0}, {kViewportRasterHooksA31 | kA32, 0, 0}},
      {"GL_FLAT shades flat from the second interpolation table",
       [](ViewportFx&) {},
       [](ViewportFx& f) { EXPECT_EQ(updateHwShadeModel(f.gpu, false), 16u); },
       [](ViewportFx& f) { EXPECT_EQ(f.gpu.hardware.fragmentShadeModel, 2u); }, {kViewportRasterHooksA14 | kViewportRasterHooksA4, 0, 0}, {0, 0, 0}},
      {"GL_SMOOTH after GL_FLAT",
       [](ViewportFx& f) { updateHwShadeModel(f.gpu, false); },
       [](ViewportFx& f) { EXPECT_EQ(updateHwShadeModel(f.gpu, true), 8u); },
       [](ViewportFx& f) { EXPECT_EQ(f.gpu.hardware.fragmentShadeModel, 3u); }, {kViewportRasterHooksA14 | kViewportRasterHooksA4, 0, 0}, {0, 0, 0}},
      {"GL_FLAT again rewrites a key whose mode the context's reset set linear",
       [](ViewportFx& f) {
         updateHwShadeModel(f.gpu, false);
         // Changes the low four bits of the key behind the hook's back and keeps the upper four.
         // The remembered shade model still says flat, so a hook that compared only that would
         // skip the write and leave the key wrong.
         uint8_t& mode = f.gpu.hardware.stageKeys.fragment[0];
         mode = uint8_t((mode & 0xF0u) | 3u);
       },
       [](ViewportFx& f) { EXPECT_EQ(updateHwShadeModel(f.gpu, false), 16u); },
       [](ViewportFx& f) { EXPECT_EQ(f.gpu.hardware.stageKeys.fragment[0] & 0xFu, 2u) << "CONSTANT"; },
       {kViewportRasterHooksA14 | kViewportRasterHooksA4, 0, 0}, {0, 0, 0}},
      {"no other convention is taken",
       [](ViewportFx&) {},
       [](ViewportFx& f) { EXPECT_FALSE(updateHwProvokingVertex(f.gpu, 2)); },
       [](ViewportFx&) {}, {0, 0, 0}, {0, 0, 0}},
  };
  runRows(*this, rows);
}

void offsetHook(ViewportFx& f) { updateHwPolygonOffset(f.gpu, f.raster); }

TEST_F(ViewportRasterHooks, PolygonModesOffsetsAndSamples) {
  // Sets GL inputs without running a hook, so rows can add a workaround or a cull mode before the
  // offset is first computed.
  const auto offsetOn = [](ViewportFx& f) {
    f.raster.offsetFactor = 1.0f;
    f.raster.offsetUnits = 2.0f;
    f.raster.polygonOffsetFill = true;
  };
  const std::vector<ViewportRow> rows = {
      {"front GL_LINE and back GL_POINT fill modes",
       [](ViewportFx& f) {
         f.raster.frontPolygonMode = PolygonModeLine;
         f.raster.backPolygonMode = PolygonModePoint;
       },
       [](ViewportFx& f) { updateHwPolygonFillModes(f.gpu, f.raster); },
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().frontFillMode(), 1u);
         EXPECT_EQ(f.view().backFillMode(), 2u);
       },
       {0, kViewportRasterHooksB11, 0}, {0, kViewportRasterHooksB11, 0}},
      {"glPolygonOffset(1, 2)",
       offsetOn, offsetHook,
       [](ViewportFx& f) {
         // Units become the constant term and the factor becomes the slope scale, so the two
         // arguments of glPolygonOffset arrive in swapped order.
         EXPECT_EQ(f.view().depthOffsetConstant(), 2.0f);
         EXPECT_EQ(f.view().depthOffsetScale(), 1.0f);
         EXPECT_EQ(f.view().depthOffsetClamp(), 0.0f);
       },
       {0, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"a platform that scales the constant compares the scaled value",
       [&](ViewportFx& f) {
         // The stored constant is 3.0 for an input of 2.0. Comparing the raw input with the stored
         // value would find a difference on each call, so the absence of dirty bits on the second
         // call is what proves the right comparison.
         offsetOn(f);
         f.withWorkaround(Workaround::ScaleDepthOffsetConstant);
       },
       offsetHook, [](ViewportFx& f) { EXPECT_EQ(f.view().depthOffsetConstant(), 3.0f); }, {0, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"a zero clamp reads as none where the platform needs it",
       [&](ViewportFx& f) {
         offsetOn(f);
         f.withWorkaround(Workaround::DepthOffsetClampZeroAsMax);
       },
       offsetHook, [](ViewportFx& f) { EXPECT_EQ(f.view().depthOffsetClamp(), FLT_MAX); }, {0, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"back faces drawn as points keep the zero clamp",
       [&](ViewportFx& f) {
         offsetOn(f);
         f.withWorkaround(Workaround::DepthOffsetClampZeroAsMax);
         f.raster.backPolygonMode = PolygonModePoint;
       },
       offsetHook, [](ViewportFx& f) { EXPECT_EQ(f.view().depthOffsetClamp(), 0.0f); }, {0, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"culled back faces keep the zero clamp",
       [&](ViewportFx& f) {
         offsetOn(f);
         f.withWorkaround(Workaround::DepthOffsetClampZeroAsMax);
         // Written straight to the context because the offset hook reads the cull mode last
         // derived for the hardware, not the GL cull state. Here 3 means back faces are culled.
         f.gpu.hardware.hwCullMode = 3;
       },
       offsetHook, [](ViewportFx& f) { EXPECT_EQ(f.view().depthOffsetClamp(), 0.0f); }, {0, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"a cull change re-derives the clamp where a zero clamp reads as none",
       [&](ViewportFx& f) {
         offsetOn(f);
         f.withWorkaround(Workaround::DepthOffsetClampZeroAsMax);
         f.blend.cullFaceEnabled = true;
         f.blend.cullFace = CullBack;
         // Order matters: culling is applied before the offset is computed, so the clamp starts as
         // plain zero. Turning culling off then makes the clamp depend on back faces again, and
         // the cull hook has to update it without the offset hook being called.
         updateHwCullMode(f.gpu, f.blend, f.fb, f.raster);
         offsetHook(f);
         f.blend.cullFaceEnabled = false;
       },
       [](ViewportFx& f) { updateHwCullMode(f.gpu, f.blend, f.fb, f.raster); },
       [](ViewportFx& f) {
         EXPECT_EQ(f.view().cullMode(), 1u);
         EXPECT_EQ(f.view().depthOffsetClamp(), FLT_MAX);
       },
       {0, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"a cull change leaves the clamp elsewhere",
       [&](ViewportFx& f) {
         offsetOn(f);
         offsetHook(f);
         f.blend.cullFaceEnabled = true;
       },
       [](ViewportFx& f) { updateHwCullMode(f.gpu, f.blend, f.fb, f.raster); },
       [](ViewportFx& f) { EXPECT_EQ(f.view().depthOffsetClamp(), 0.0f); }, {0, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"GL_POLYGON_OFFSET_FILL enables all three offsets",
       offsetOn, [](ViewportFx& f) { updateHwPolygonOffsetEnables(f.gpu, f.raster); },
       [](ViewportFx& f) { EXPECT_EQ(f.view().depthOffsetEnables(), 7u); }, {0, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"an assembly program that offsets depth itself keeps them off",
       [&](ViewportFx& f) {
         // Both flags are set: one says an assembly program is in use, the other that it rules out
         // the fixed-function offset. The enables stay at their starting zero, so no bit is
         // raised.
         offsetOn(f);
         f.raster.arbFragmentProgram = f.raster.arbProgramExcludesDepthOffset = true;
       },
       [](ViewportFx& f) { updateHwPolygonOffsetEnables(f.gpu, f.raster); },
       [](ViewportFx& f) { EXPECT_EQ(f.view().depthOffsetEnables(), 0u); }, {0, 0, 0}, {0, 0, 0}},
      {"multisample rasterisation on a multisampled framebuffer",
       [](ViewportFx& f) { f.raster.multisample = f.raster.multisampledFramebuffer = true; },
       [](ViewportFx& f) { updateHwMultisampleRaster(f.gpu, f.raster); },
       [](ViewportFx& f) { EXPECT_EQ(f.view().multisampleRaster(), 1u); }, {0, kViewportRasterHooksB11, 0}, {0, 0, 0}},
      {"GL_MULTISAMPLE on a single-sampled framebuffer",
       [](ViewportFx& f) { f.raster.multisample = true; },
       [](ViewportFx& f) { updateHwMultisampleRaster(f.gpu, f.raster); },
       [](ViewportFx& f) { EXPECT_EQ(f.view().multisampleRaster(), 0u); }, {0, 0, 0}, {0, 0, 0}},
  };
  runRows(*this, rows);
}

TEST_F(ViewportRasterHooks, SampleCoverageMasks) {
  // The two results differ in scope: coverageMask is what the hook returns from the value and
  // inversion alone, while sampleMask is what reaches the hardware after the enables, the GL mask
  // and the framebuffer's sample count. For 0.5 the mask is 0x0F35, eight of sixteen bits;
  // inverted it is 0xF0CA, and with the GL mask 0xF0 it leaves 0x30.
  struct Case {
    const char* what;
    float value;
    bool invert, coverage, mask, multisampled;
    uint32_t maskValue;
    uint32_t sampleMask, coverageMask;
  } cases[] = {
      {"coverage 0.5", 0.5f, false, true, false, true, 0, 3893, 3893},
      {"coverage 0.5 inverted", 0.5f, true, true, false, true, 0, 0xF0CA, 0xF0CA},
      {"coverage 1.0 covers every sample", 1.0f, false, true, false, true, 0, 0xFFFF, 0xFFFF},
      {"coverage 0 covers none", 0.0f, false, true, false, true, 0, 0, 0},
      {"GL_SAMPLE_COVERAGE off", 0.5f, false, false, false, true, 0, 0xFFFF, 3893},
      {"the sample mask meets the coverage", 0.5f, false, true, true, true, 0xF0, 3893 & 0xF0, 3893},
      {"a single-sampled framebuffer takes every sample", 0.5f, false, true, true, false, 0xF0, 0xFFFF, 3893},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    raster.multisample = true;
    raster.multisampledFramebuffer = c.multisampled;
    raster.sampleCoverageValue = c.value;
    raster.sampleCoverageInvert = c.invert;
    raster.sampleCoverage = c.coverage;
    raster.sampleMask = c.mask;
    raster.sampleMaskValue = c.maskValue;
    take();
    EXPECT_EQ(updateHwSampleCoverage(gpu, raster), c.coverageMask);
    EXPECT_EQ(view().sampleMask(), c.sampleMask);
    // None of the cases expects a mask of 1, so each first call has to raise the bit, including
    // the one that covers no sample. The repeated call must return the same coverage while raising
    // nothing.
    EXPECT_EQ(take(), (ViewportDirty{0, c.sampleMask != 1 ? kB1 : 0, 0})) << "the mask starts at 1";
    EXPECT_EQ(updateHwSampleCoverage(gpu, raster), c.coverageMask);
    EXPECT_EQ(take(), (ViewportDirty{0, 0, 0}));
  }
}

// The stall before a depth-offset change: once for two identical calls, and
// again for other values; nothing without the workaround.
TEST_F(ViewportRasterHooks, ADepthOffsetChangeIsPrecededByOneStall) {
  for (bool stall : {true, false}) {
    SCOPED_TRACE(stall ? "with the stall" : "without");
    restart();
    if (stall)
      withWorkaround(Workaround::StallBeforeDepthOffset);
    // restart() leaves the batch alone, so stalls from the previous pass may still be in it.
    // Counting from this offset keeps them out.
    const uint32_t start = gpu.indirectState.segment.len;
    raster.offsetFactor = 1.0f;
    raster.offsetUnits = 2.0f;
    updateHwPolygonOffset(gpu, raster);
    updateHwPolygonOffset(gpu, raster);
    EXPECT_EQ(stallsSince(start), stall ? 1u : 0u);
    raster.offsetUnits = 3.0f;
    updateHwPolygonOffset(gpu, raster);
    // The count is cumulative, so 2 means one more stall for the changed units. The depth offset
    // itself must be updated in both passes, with or without the stall.
    EXPECT_EQ(stallsSince(start), stall ? 2u : 0u);
    EXPECT_EQ(view().depthOffsetConstant(), 3.0f);
  }
}

} // namespace
} // namespace qa
