// glBegin, glEnd and the vertex and generic-attribute entry points on a
// whole context: the flush limit each mode leaves, the refusals and what
// they keep, the store under a conditional render that skips draws, the
// stored element of every conversion, the half-float codes and the 64-bit
// forms mixed with the 32-bit ones in one batch.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/ImmediateVertexWrite.h"
#include "core/resources/Framebuffer.h"

#include <GL/glcorearb.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qa {
namespace {

// Primitive modes 7 to 9 lie between GL_TRIANGLE_FAN (6) and GL_LINES_ADJACENCY (10). The
// compatibility contexts made below accept them.
constexpr GLenum kImmQuads = 0x0007;
constexpr GLenum kImmQuadStrip = 0x0008;
constexpr GLenum kImmPolygon = 0x0009;

// Gives each test a current compatibility context. The tests call the GL entry points directly,
// then compare the recorded error and the raw contents of that context's vertex store: its count,
// its current values and its per-attribute streams.
class ImmediateEntryPointsTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }

  // Looked up from ctx on each call and returned by reference, so a test sees what the entry
  // points have just written.
  ImmediateVertexStore& store() { return immediateStore(ctx); }
  int32_t count() { return store().lastWritten[kVertexCountEntry]; }

  /// The four 32-bit words of generic attribute index's current value.
  std::vector<uint32_t> currentBits(uint32_t index) {
    // The value is copied as raw bytes, so integer attributes, signed zeros and NaNs compare
    // exactly. As floats, 0.0 and -0.0 would be equal and a NaN would differ from itself.
    std::vector<uint32_t> bits(4);
    std::memcpy(bits.data(), store().currentValues[index], 16);
    return bits;
  }
  // Reads the first 16 bytes as floats, which has a meaning only after a 32-bit float form wrote
  // the attribute.
  std::vector<float> current(uint32_t index) {
    std::vector<float> value(4);
    std::memcpy(value.data(), store().currentValues[index], 16);
    return value;
  }
  /// Element slot of attribute index's stream, as four floats.
  std::vector<float> elementOf(uint32_t index, uint32_t slot) {
    // The slot offset follows the stream's own stride, but 16 bytes are always read. This suits
    // elements of four 32-bit components; the tests of 64-bit elements read their doubles
    // themselves.
    const VertexStream& s = store().streams[index];
    std::vector<float> value(4);
    std::memcpy(value.data(), s.data + size_t(s.stride) * slot, 16);
    return value;
  }

  GlContext* ctx = nullptr;
};

// Copying the bytes gives the bit pattern without breaking the aliasing rules, as a pointer cast
// would.
static uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// For the modes that round, the limit is the stored count plus the largest whole multiple that
// fits in what is left. With 1 stray vertex, 1199 places remain and triangles take 1197 of them,
// so the limit is 1198. Triangle and quad strips round to an even count: 5 strays leave 1195
// places, of which 1194 are used. The other modes in the table may fill all 1200.
TEST_F(ImmediateEntryPointsTest, GlBeginLimitsTheStoreToWholePrimitivesOfItsMode) {
  struct Case {
    GLenum mode;
    // The limit counts from the start of the store, so it includes the stray vertices.
    uint32_t stored, limit;
  };
  // 1200 vertices of capacity; stored vertices come before the primitive.
  const Case cases[] = {
      {GL_TRIANGLES, 0, 1200},      {GL_TRIANGLES, 1, 1 + 1197},     {kImmQuads, 7, 7 + 1192},
      {GL_LINES, 3, 3 + 1196},      {GL_TRIANGLE_STRIP, 3, 3 + 1196}, {kImmQuadStrip, 5, 5 + 1194},
      {GL_POINTS, 5, 1200},         {GL_LINE_STRIP, 5, 1200},        {GL_LINE_LOOP, 5, 1200},
      {GL_TRIANGLE_FAN, 5, 1200},   {kImmPolygon, 5, 1200},          {GL_LINES_ADJACENCY, 5, 1200},
      {GL_TRIANGLES_ADJACENCY, 5, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // These vertices are sent before glBegin, so they take up room in the store without belonging
    // to the primitive.
    for (uint32_t v = 0; v < c.stored; ++v)
      glVertex2f(float(v), 0.0f);
    ASSERT_EQ(uint32_t(count()), c.stored) << "a vertex outside glBegin/glEnd is counted";
    glBegin(c.mode);
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(store().openPrimitiveStart, c.stored) << "the primitive starts after the stray vertices";
    EXPECT_EQ(store().flushLimit, c.limit);
    glEnd();
    // The next case relies on an empty store, because its expected limit is computed from its own
    // stray vertices alone.
    flushPendingPrimitives(ctx);
    EXPECT_EQ(count(), 0);
  }
  // Patches round by the patch size: 7 vertices in 1195 leave room for 170.
  EXPECT_EQ(roomForWholePrimitives(GL_PATCHES, 1195, 7), 1190u);
}

// Follows beginError through a refusal, a silent glEnd, a second refusal and an accepted glBegin.
// Vertices sent after a refusal do enter the store, but glEnd drops them without leaving a
// primitive record.
TEST_F(ImmediateEntryPointsTest, ARefusedGlBeginKeepsItsVerticesOutOfEveryRecord) {
  glBegin(15);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(store().beginError, GLenum(GL_INVALID_ENUM));
  for (int v = 0; v < 3; ++v)
    glVertex3f(float(v), 1.0f, 0.0f);
  EXPECT_EQ(count(), 3) << "stored";
  glEnd();
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(count(), 0) << "glEnd rewinds";
  // The cursor standing at the start of the record array means that no primitive has been
  // recorded.
  EXPECT_EQ(store().recordCursor, store().records) << "no record";
  EXPECT_EQ(store().beginError, GLenum(GL_INVALID_ENUM)) << "kept until an accepted glBegin";
  glBegin(GL_PATCHES);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION)) << "no program: modes 0-13 only";
  EXPECT_EQ(store().beginError, GLenum(GL_INVALID_OPERATION));
  // An accepted glBegin clears beginError, so the refusal before it no longer affects the next
  // glEnd.
  glBegin(GL_LINES);
  EXPECT_EQ(store().beginError, 0u);
  glBegin(GL_POINTS);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION)) << "nested";
  // The open mode is kept in the masked bits of the context flags. A refused nested call must not
  // overwrite them, or the primitive would end as points instead of lines.
  EXPECT_EQ(ctx->flags & kContextFlagPrimitiveModeMask, uint64_t(GL_LINES)) << "the open mode stays";
  glEnd();
  glPrimitiveRestartNV();
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION)) << "outside glBegin/glEnd";
  flushPendingPrimitives(ctx);
}

TEST_F(ImmediateEntryPointsTest, AnIncompleteWindowFramebufferRefusesTheFirstGlBeginOnly) {
  // A context without a drawable has none: the test lends it one.
  ASSERT_EQ(ctx->drawFramebuffer, nullptr);
  // The framebuffer lives on this test's stack, so the context may point to it only until the test
  // returns.
  Framebuffer lent{};
  Framebuffer* window = &lent;
  ctx->drawFramebuffer = window;
  // Leaves GL_INVALID_ENUM in beginError as a marker. The refusal for the incomplete framebuffer
  // must not replace it, and a cleared field could not show that.
  glBegin(15);
  // Takes the error of the bad mode, so that the next check sees the framebuffer's error alone.
  takeGlError(ctx);
  window->state.complete = 0;
  glBegin(GL_TRIANGLES);
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(store().beginError, GLenum(GL_INVALID_ENUM)) << "left as it was";
  EXPECT_EQ(ctx->flags & kContextFlagInsideBeginEnd, 0u);
  window->state.complete = 1;
  // This accepted primitive stays pending after its glEnd, which sets up the case where the draw
  // target is not checked again.
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0);
  glEnd();
  // With primitives pending the draw target is not checked again.
  window->state.complete = 0;
  glBegin(GL_TRIANGLES);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  glEnd();
  window->state.complete = 1;
  // The last glBegin was accepted and has already been closed, so this glEnd has nothing to end
  // and reports an error instead of staying silent.
  glEnd();
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION)) << "glEnd alone";
  EXPECT_EQ(count(), 0) << "and rewinds the store";
  flushPendingPrimitives(ctx);
  // Must come before the return, or the context would keep a pointer to a destroyed framebuffer.
  ctx->drawFramebuffer = nullptr;
}

TEST_F(ImmediateEntryPointsTest, ASkippedConditionalRenderNeverGrowsTheStorePastItsCapacity) {
  ASSERT_NE(ctx->queryManager, nullptr);
  // A local query object stands in as the one being followed. The manager holds its address until
  // the pointer is set back to null below.
  QueryObject followed{};
  ctx->queryManager->conditionalRenderQuery = &followed;
  ctx->queryManager->conditionalRenderState = kConditionalSkip;
  glBegin(GL_TRIANGLES);
  int32_t most = 0;
  // The highest count is sampled after each vertex, because the final count alone would not show
  // an overrun in between. A full store shows 1200, and the next vertex starts it over: 5000
  // vertices fill it four times (4800) and leave 200.
  for (int v = 0; v < 5000; ++v) {
    glVertex3f(float(v), 0.0f, 0.0f);
    most = std::max(most, count());
  }
  EXPECT_EQ(most, 1200);
  EXPECT_EQ(count(), 5000 % 1200) << "rewound, never drawn";
  glEnd();
  // Detaches the local query and restores normal rendering, so that neither outlives the test.
  ctx->queryManager->conditionalRenderQuery = nullptr;
  ctx->queryManager->conditionalRenderState = kConditionalRender;
  flushPendingPrimitives(ctx);
}

// Each case writes attribute 3 through one entry point and gives the expected bits of all four
// components, including the ones the call leaves to their defaults. For integer forms the default
// w is the integer 1, not the bits of 1.0f.
TEST_F(ImmediateEntryPointsTest, GenericFormsStoreTheirConvertedComponents) {
  struct Case {
    const char* what;
    void (*call)();
    std::vector<uint32_t> bits;
  };
  const uint32_t one = bitsOf(1.0f), zero = 0;
  const Case cases[] = {
      {"2f", [] { glVertexAttrib2f(3, 1.0f, 2.0f); }, {one, bitsOf(2.0f), zero, one}},
      {"I2i", [] { glVertexAttribI2i(3, 1, 2); }, {1, 2, 0, 1}},
      {"I1ui", [] { glVertexAttribI1ui(3, 0xFFFFFFFFu); }, {0xFFFFFFFFu, 0, 0, 1}},
      {"I4bv sign-extends",
       [] {
         // -128 is the byte 0x80 and widens to 0xFFFFFF80; without sign extension it would be
         // stored as 128.
         const GLbyte v[4] = {-1, 2, -128, 127};
         glVertexAttribI4bv(3, v);
       },
       {0xFFFFFFFFu, 2, 0xFFFFFF80u, 127}},
      {"I4ubv zero-extends",
       [] {
         const GLubyte v[4] = {255, 0, 1, 128};
         glVertexAttribI4ubv(3, v);
       },
       {255, 0, 1, 128}},
      {"4Nbv",
       [] {
         // Signed bytes are scaled by 127, so -127 gives exactly -1. -128 would fall just below
         // that and is held at -1 as well.
         const GLbyte v[4] = {-128, 127, -127, 0};
         glVertexAttrib4Nbv(3, v);
       },
       {bitsOf(-1.0f), one, bitsOf(-1.0f), zero}},
      {"4Nsv",
       [] {
         // The scale is 32767: the value 1 becomes 1/32767, and -32768 is held at -1.
         const GLshort v[4] = {-32768, 32767, 1, 0};
         glVertexAttrib4Nsv(3, v);
       },
       {bitsOf(-1.0f), one, bitsOf(float(1.0 / 32767.0)), zero}},
      {"4Nuiv, the 32-bit full scale 4294965000",
       [] {
         // The divisor is slightly below the largest 32-bit value, and the result is not held at
         // 1. 4294967295 / 4294965000 is about 1 + 5.3e-7, stored as the float four steps above 1.
         const GLuint v[4] = {4294965000u, 4294967295u, 0, 0};
         glVertexAttrib4Nuiv(3, v);
       },
       {one, bitsOf(1.0000004768371582f), zero, zero}},
      {"4Nub",
       [] { glVertexAttrib4Nub(3, 255, 0, 51, 255); },
       {one, zero, bitsOf(0.2f), one}},
      {"4Nusv",
       [] {
         const GLushort v[4] = {65535, 0, 0, 65535};
         glVertexAttrib4Nusv(3, v);
       },
       {one, zero, zero, one}},
      {"4uiv unscaled",
       [] {
         // 4000000000 is a multiple of 256, the spacing of floats of that size, so the float holds
         // it exactly.
         const GLuint v[4] = {7, 0, 0, 4000000000u};
         glVertexAttrib4uiv(3, v);
       },
       {bitsOf(7.0f), zero, zero, bitsOf(4000000000.0f)}},
      {"1d rounds to nearest", [] { glVertexAttrib1d(3, 0.1); }, {bitsOf(0.1f), zero, zero, one}},
      {"3s", [] { glVertexAttrib3s(3, -2, 5, 9); }, {bitsOf(-2.0f), bitsOf(5.0f), bitsOf(9.0f), one}},
      // Only bits 9 and 31 set: x = -512, y = z = 0, w = -2.
      {"P4ui signed, normalised",
       [] { glVertexAttribP4ui(3, GL_INT_2_10_10_10_REV, GL_TRUE, (1u << 9) | (1u << 31)); },
       {bitsOf(-1.0f), bitsOf(float(1.0 / 1023.0)), bitsOf(float(1.0 / 1023.0)), bitsOf(-1.0f)}},
      {"P4ui signed",
       [] { glVertexAttribP4ui(3, GL_INT_2_10_10_10_REV, GL_FALSE, (1u << 9) | (1u << 31)); },
       {bitsOf(-512.0f), zero, zero, bitsOf(-2.0f)}},
      {"P4ui unsigned, normalised",
       [] { glVertexAttribP4ui(3, GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, 0xFFFFFFFFu); },
       {one, one, one, one}},
      {"P2ui unsigned",
       [] { glVertexAttribP2ui(3, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 5u | (6u << 10) | (7u << 20)); },
       {bitsOf(5.0f), bitsOf(6.0f), zero, one}},
      // 11-bit 1.0 is exponent 15, mantissa 0; 10-bit 2.0 exponent 16. The
      // denormal y (exponent 0, mantissa 1) becomes 0.
      {"P3ui 10F_11F_11F",
       [] { glVertexAttribP3ui(3, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_TRUE, (15u << 6) | (1u << 11) | (16u << 27)); },
       {one, zero, bitsOf(2.0f), one}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fills all four components with 9 first, so a component that the call fails to write shows up
    // as 9 instead of passing as a leftover default.
    glVertexAttrib4f(3, 9.0f, 9.0f, 9.0f, 9.0f);
    c.call();
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(currentBits(3), c.bits);
    std::vector<uint32_t> element(4);
    // The attribute calls append no vertex, so count() is the slot of the vertex still to come.
    // Elements of the 32-bit forms are 16 bytes wide.
    std::memcpy(element.data(), store().streams[3].data + 16 * uint32_t(count()), 16);
    EXPECT_EQ(element, c.bits) << "the element of the next vertex";
  }
}

// Each refusal must leave the current value and the vertex count alone. The count matters for the
// glVertexP cases, which would append a vertex if accepted.
TEST_F(ImmediateEntryPointsTest, RefusedCallsStoreNothing) {
  struct Case {
    const char* what;
    void (*call)();
    GLenum error;
  };
  const Case cases[] = {
      {"index 16", [] { glVertexAttrib4f(16, 1, 2, 3, 4); }, GL_INVALID_VALUE},
      {"index 16, 64-bit", [] { glVertexAttribL4d(16, 1, 2, 3, 4); }, GL_INVALID_VALUE},
      {"index 16, integer", [] { glVertexAttribI4i(16, 1, 2, 3, 4); }, GL_INVALID_VALUE},
      // The type is checked before the index.
      {"a bad packed type, bad index", [] { glVertexAttribP4ui(99, GL_FLOAT, GL_FALSE, 1); }, GL_INVALID_ENUM},
      {"10F_11F_11F on P4",
       [] { glVertexAttribP4ui(3, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_FALSE, 1); },
       GL_INVALID_ENUM},
      {"glVertexP2ui, another type", [] { glVertexP2ui(GL_UNSIGNED_INT_10F_11F_11F_REV, 1); }, GL_INVALID_ENUM},
      {"glVertexP3ui, GL_FLOAT", [] { glVertexP3ui(GL_FLOAT, 1); }, GL_INVALID_ENUM},
  };
  // A value other than the default (0, 0, 0, 1), so a refused call that reset the attribute would
  // be noticed.
  glVertexAttrib4f(3, 5.0f, 6.0f, 7.0f, 8.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> before = current(3);
    const int32_t vertices = count();
    c.call();
    EXPECT_EQ(error(ctx), c.error);
    EXPECT_EQ(current(3), before);
    EXPECT_EQ(count(), vertices);
  }
  // Index 15 is the highest one accepted, the other side of the limit that index 16 crosses above.
  glVertexAttrib4f(15, 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(current(15), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(ImmediateEntryPointsTest, OnlyTheGlesSharedFormsRefuseALostContext) {
  ctx->contextLost = 1;
  glVertexAttrib4f(2, 1, 2, 3, 4);
  EXPECT_EQ(error(ctx), GLenum(GL_CONTEXT_LOST));
  glVertexAttribI4ui(2, 1, 2, 3, 4);
  EXPECT_EQ(error(ctx), GLenum(GL_CONTEXT_LOST));
  // Still the initial value, which shows that both refused calls returned before storing.
  EXPECT_EQ(current(2), (std::vector<float>{0, 0, 0, 1})) << "nothing stored";
  // The form taking doubles is not shared with GLES. It records no error on the lost context and
  // stores its arguments as floats.
  glVertexAttrib4d(2, 1, 2, 3, 4);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(current(2), (std::vector<float>{1, 2, 3, 4}));
  glVertex2f(1, 2);
  EXPECT_EQ(count(), 1) << "a vertex is still appended";
  ctx->contextLost = 0;
  resetVertexStoreWritePointers(ctx);
}

// Inside a primitive, writing attribute 0 both sets the current value and appends a vertex, just
// as glVertex does. Outside, it sets the current value alone.
TEST_F(ImmediateEntryPointsTest, AttributeZeroIsAVertexOnlyInsideGlBeginGlEnd) {
  glVertexAttrib4f(0, 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(count(), 0) << "outside: only the current value";
  EXPECT_EQ(current(0), (std::vector<float>{1, 2, 3, 4}));
  glBegin(GL_POINTS);
  glVertexAttrib4f(0, 5.0f, 6.0f, 7.0f, 8.0f);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(elementOf(0, 0), (std::vector<float>{5, 6, 7, 8}));
  EXPECT_EQ(current(0), (std::vector<float>{5, 6, 7, 8}));
  glVertex2f(9.0f, 10.0f);
  // glVertex2f takes the slot after the one attribute 0 filled, so both routes share one vertex
  // count. The missing z and w become 0 and 1.
  EXPECT_EQ(elementOf(0, 1), (std::vector<float>{9, 10, 0, 1}));
  glEnd();
  flushPendingPrimitives(ctx);
}

// Vertices 1 and 2 are sent without a new write of attribute 4, yet their slots must hold the
// value in force when they were sent. The later write of 2 must not reach back to them.
TEST_F(ImmediateEntryPointsTest, AnAttributeFillsTheVerticesSinceItsLastWrite) {
  glBegin(GL_POINTS);
  glVertexAttrib1f(4, 1.0f);
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  glVertex2f(2, 0);
  glVertexAttrib1f(4, 2.0f);
  glVertexAttrib1f(4, 3.0f); // twice before one vertex: only the second
  glVertex2f(3, 0);
  // The value 2 appears nowhere, because 3 replaced it before vertex 3 was sent.
  const float expected[4] = {1, 1, 1, 3};
  for (uint32_t v = 0; v < 4; ++v)
    EXPECT_EQ(elementOf(4, v)[0], expected[v]) << v;
  glEnd();
  flushPendingPrimitives(ctx);
}

// Runs through all 65536 codes, so both zeros, the denormals, the infinities and each NaN payload
// are checked by their bits.
TEST_F(ImmediateEntryPointsTest, HalfFloatsConvertExactly) {
  // The reference: (-1)^s x 2^(e - 15) x (1 + m / 1024), denormals
  // m x 2^-24, exponent 31 infinity or a NaN whose payload is m.
  for (uint32_t code = 0; code < 0x10000; ++code) {
    const uint16_t half = uint16_t(code);
    glVertexAttrib1hv(1, &half);
    const uint32_t got = currentBits(1)[0];
    const uint32_t e = (code >> 10) & 0x1F, m = code & 0x3FF;
    const bool negative = code & 0x8000;
    if (e == 31) {
      // Shifting by 13 moves the 10-bit payload to the top of the float's 23-bit mantissa. A
      // payload of 0 gives infinity. The bits are compared because a NaN never equals itself.
      ASSERT_EQ(got, (negative ? 0x80000000u : 0u) | 0x7F800000u | (m << 13)) << std::hex << code;
      continue;
    }
    // The double holds each value exactly, and so does the float it is narrowed to, so no rounding
    // can hide a wrong conversion. For 0x3C00, e is 15 and m is 0, which gives 1.0; 0x0001 gives
    // 2^-24.
    const double magnitude = e == 0 ? std::ldexp(double(m), -24) : std::ldexp(1.0 + m / 1024.0, int(e) - 15);
    const float reference = float(negative ? -magnitude : magnitude);
    ASSERT_EQ(got, bitsOf(reference)) << std::hex << code;
  }
  const GLhalfNV pair[2] = {0x3C00, 0x0001};
  glVertex2hv(pair);
  EXPECT_EQ(elementOf(0, 0), (std::vector<float>{1.0f, std::ldexp(1.0f, -24), 0.0f, 1.0f}));
  // 0x7C00 is positive infinity. 0xFE00 has the sign bit, exponent 31 and payload 0x200, which
  // shifts to 0x400000 and gives 0xFFC00000.
  const GLhalfNV special[2] = {0x7C00, 0xFE00};
  glVertex2hv(special);
  const std::vector<float> second = elementOf(0, 1);
  EXPECT_TRUE(std::isinf(second[0]) && second[0] > 0);
  EXPECT_EQ(bitsOf(second[1]), 0xFFC00000u) << "a negative NaN keeping its payload";
  resetVertexStoreWritePointers(ctx);
}

TEST_F(ImmediateEntryPointsTest, SixtyFourBitFormsKeepEveryVertexInsideItsStream) {
  // 1300 four-double positions in one primitive: the store flushes at its
  // capacity and every element stays inside the 32-byte-per-vertex block.
  glBegin(GL_POINTS);
  for (int v = 0; v < 1300; ++v)
    glVertexAttribL4d(0, double(v), 1.0, 2.0, 3.0);
  // The first 1200 vertices were flushed when the 1201st arrived, leaving 1300 - 1200 = 100.
  EXPECT_EQ(count(), 100);
  EXPECT_EQ(store().streams[0].stride, 32u);
  double last[4];
  // Slot 99 is the last of the 100 remaining vertices, so it holds the final value of the loop,
  // 1299.
  std::memcpy(last, store().streams[0].data + 32 * 99, sizeof last);
  EXPECT_EQ(last[0], 1299.0);
  // A 32-bit position needs 16-byte elements where the stream has 32-byte ones. The store is
  // flushed before the stride changes, so this vertex is the first of a new batch.
  glVertex2f(1.0f, 2.0f);
  EXPECT_EQ(store().streams[0].stride, 16u) << "a position replaces the 64-bit elements";
  EXPECT_EQ(count(), 1) << "after a flush: nothing is read at the other size";
  glEnd();
  // One attribute alternating between 32-bit and 64-bit forms: each
  // vertex reads its own value at its own element size.
  glBegin(GL_POINTS);
  // Odd vertices use the 64-bit form and even ones the 32-bit form, so the element size of
  // attribute 1 changes at each vertex after the first.
  for (int v = 0; v < 1300; ++v) {
    if (v % 2)
      glVertexAttribL4d(1, double(v), 0.0, 0.0, 0.0);
    else
      glVertexAttrib4f(1, float(v), 0.0f, 0.0f, 0.0f);
    glVertex2f(float(v), 0.0f);
    const VertexStream& s = store().streams[1];
    // Points to the vertex just appended, which is the last one in the store. The stride is read
    // afresh each time because the write above may have changed it.
    const uint8_t* at = s.data + size_t(s.stride) * uint32_t(count() - 1);
    if (v % 2) {
      double value;
      std::memcpy(&value, at, sizeof value);
      ASSERT_EQ(s.stride, 32u);
      ASSERT_EQ(value, double(v)) << v;
    } else {
      float value;
      std::memcpy(&value, at, sizeof value);
      ASSERT_EQ(s.stride, 16u);
      ASSERT_EQ(value, float(v)) << v;
    }
  }
  glEnd();
  double currentL[4];
  glVertexAttribL4d(1, 1.0, 2.0, 3.0, 4.0);
  // The one-double form narrows the stream's element to 8 bytes, but the current value keeps the
  // second double from the four-double call before it.
  glVertexAttribL1d(1, 7.0);
  std::memcpy(currentL, store().currentValues[1], sizeof currentL);
  EXPECT_EQ(currentL[0], 7.0);
  EXPECT_EQ(currentL[1], 2.0) << "L1d writes only the first double";
  EXPECT_EQ(store().streams[1].stride, 8u);
  flushPendingPrimitives(ctx);
}

TEST_F(ImmediateEntryPointsTest, ReplayFormsActOnTheContextTheyAreGiven) {
  // Passing false leaves the fixture's context current, so the replay calls can reach this one
  // only through their argument.
  GlContext* other = make({4, 4, ProfileCompatibility}, false);
  ASSERT_NE(other, nullptr);
  const GLfloat v[3] = {1.0f, 2.0f, 3.0f};
  replayVertex3f(other, v);
  replayVertexAttrib2f(other, 5, v);
  // An index out of range must record its error on the context passed in, not on the current one.
  replayVertexAttrib2f(other, 16, v);
  const GLuint u[4] = {1, 2, 3, 4};
  replayVertexAttribI4ui(other, 6, u);
  const GLdouble d[2] = {0.5, 0.25};
  replayVertexAttribL2d(other, 7, d);
  EXPECT_EQ(count(), 0) << "the current context is untouched";
  ImmediateVertexStore& s = immediateStore(other);
  // Only the position replay adds a vertex; the attribute replays change current values.
  EXPECT_EQ(s.lastWritten[kVertexCountEntry], 1);
  float position[4];
  std::memcpy(position, s.streams[0].data, sizeof position);
  EXPECT_EQ(std::vector<float>(position, position + 4), (std::vector<float>{1, 2, 3, 1}));
  EXPECT_EQ(std::vector<float>(s.currentValues[5], s.currentValues[5] + 4), (std::vector<float>{1, 2, 0, 1}));
  EXPECT_EQ(takeGlError(other), GLenum(GL_INVALID_VALUE)) << "index 16 on the given context";
  uint32_t integers[4];
  std::memcpy(integers, s.currentValues[6], sizeof integers);
  EXPECT_EQ(std::vector<uint32_t>(integers, integers + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
  double doubles[2];
  std::memcpy(doubles, s.currentValues[7], sizeof doubles);
  EXPECT_EQ(doubles[1], 0.25);
  resetVertexStoreWritePointers(other);
}

constexpr GLenum kImmMap1Vertex3 = 0x0D97, kImmMap2Vertex3 = 0x0DB7;
constexpr GLenum kImmCoeff = 0x0A00, kImmOrder = 0x0A01, kImmDomain = 0x0A02;

/// A map's order, domain and control points, read back with glGetMapfv.
std::vector<float> immMapState(GLenum target, size_t orderValues, size_t domainValues, size_t points) {
  // The caller gives the sizes because glGetMapfv writes as many values as the map has. A
  // one-dimensional map has 1 order and 2 domain values, a two-dimensional one 2 and 4. Vectors
  // that are too small would be written past their end.
  std::vector<float> order(orderValues), domain(domainValues), coeff(points);
  glGetMapfv(target, kImmOrder, order.data());
  glGetMapfv(target, kImmDomain, domain.data());
  glGetMapfv(target, kImmCoeff, coeff.data());
  std::vector<float> state = order;
  state.insert(state.end(), domain.begin(), domain.end());
  state.insert(state.end(), coeff.begin(), coeff.end());
  return state;
}

// The new control points are allocated before anything is replaced: when
// that fails, GL_OUT_OF_MEMORY, and the old map keeps its order, domain
// and points, so no map is ever left without points.
TEST_F(ImmediateEntryPointsTest, AMapThatCannotBeAllocatedKeepsTheOldOne) {
  const GLfloat line[6] = {0, 0, 0, 2, 4, 6};
  const GLfloat patch[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  GLfloat larger[48];
  // The values differ from both old maps, so a partial replacement would show in the read-back.
  for (int k = 0; k < 48; ++k)
    larger[k] = GLfloat(k);
  glMap1f(kImmMap1Vertex3, 0.0f, 1.0f, 3, 2, line);
  // In u the points lie 3 floats apart and in v 6, so the 2 by 2 points of 3 floats use exactly
  // the 12 values of patch.
  glMap2f(kImmMap2Vertex3, 0.0f, 1.0f, 3, 2, 0.0f, 1.0f, 6, 2, patch);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  // The expected state in the order immMapState joins it: the order 2, the domain 0 to 1, then the
  // two control points.
  const std::vector<float> line1 = {2, 0, 1, 0, 0, 0, 2, 4, 6};
  const std::vector<float> patch2 = {2, 2, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  {
    // The faults last until the end of this block, so the read-back after it runs without them.
    ScopedAllocationFaults faults;
    glMap1f(kImmMap1Vertex3, -1.0f, 5.0f, 3, 4, larger);
    EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
    // A 4 by 4 map of 3 floats per point needs 48 values, the full size of larger. The first error
    // was read before this call, so this one is seen separately.
    glMap2f(kImmMap2Vertex3, -1.0f, 5.0f, 3, 4, 2.0f, 3.0f, 12, 4, larger);
    EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
    // Confirms that the errors came with a refused allocation, and not from some other check of
    // the arguments.
    EXPECT_TRUE(allocationWasRefused());
  }
  EXPECT_EQ(immMapState(kImmMap1Vertex3, 1, 2, 6), line1);
  EXPECT_EQ(immMapState(kImmMap2Vertex3, 2, 4, 12), patch2);
}

} // namespace
} // namespace qa
