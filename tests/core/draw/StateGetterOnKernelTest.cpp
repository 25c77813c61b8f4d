// The state getter on contexts over the simulated kernel, for what no GL
// call reaches yet: the active stencil face (glActiveStencilFaceEXT is not
// built), a current colour stream of three components, and the order of
// the checks (the indexed getters' loss test among them) where a core
// profile would have to be inside glBegin/glEnd, or a context lost, to
// show it.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Extensions.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

constexpr GLenum kGetterTwoSideStencil = 0x8910;
constexpr GLenum kGetterActiveStencilFace = 0x8911;

class StateGetterCompatOnKernel : public test::CompatibilityContextOnKernel {};

GLint integerState(GLenum pname) {
  GLint value = -12345;
  glGetIntegerv(pname, &value);
  return value;
}

// A colour stream of three components answers its alpha from the default
// (1): the fourth float after them is not the colour's.
TEST_F(StateGetterCompatOnKernel, ACurrentValueWithFewerComponentsTakesTheRestFromTheDefaults) {
  VertexStream& stream = immediateStore(ctx).streams[kSlotColor];
  ASSERT_NE(stream.data, nullptr);
  ASSERT_GE(stream.stride, 16u);
  const uint32_t components = stream.components;
  const float stored[4] = {0.5f, 0.25f, 0.125f, 0.75f};
  std::memcpy(immediateStore(ctx).currentValues[kSlotColor], stored, sizeof stored);
  stream.components = 3;
  GLfloat color[4] = {-1, -1, -1, -1};
  glGetFloatv(0x0B00, color); // GL_CURRENT_COLOR
  stream.components = components;
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(color[0], 0.5f);
  EXPECT_EQ(color[1], 0.25f);
  EXPECT_EQ(color[2], 0.125f);
  EXPECT_EQ(color[3], 1.0f);
}

// With two-sided stencil on, the stencil rows read the two-sided block,
// the front rows its active face; off, the separate block.
TEST_F(StateGetterCompatOnKernel, StencilRowsReadTheBlockInUseAndItsActiveFace) {
  glStencilFunc(GL_EQUAL, 1, 0xFF);
  glStencilFuncSeparate(GL_BACK, GL_GREATER, 2, 0xFF);
  ctx->raster.activeStencilFace = 1;
  glStencilFunc(GL_LESS, 3, 0xFF);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  struct Case {
    bool twoSided;
    uint32_t activeFace;
    GLenum pname;
    GLint expected;
  };
  const Case cases[] = {
      {true, 1, GL_STENCIL_FUNC, GL_LESS},
      {true, 1, GL_STENCIL_REF, 3},
      {true, 1, GL_STENCIL_BACK_FUNC, GL_LESS},
      {true, 1, kGetterActiveStencilFace, GL_BACK},
      {true, 0, GL_STENCIL_FUNC, GL_EQUAL},
      {true, 0, GL_STENCIL_BACK_FUNC, GL_LESS},
      {true, 0, kGetterActiveStencilFace, GL_FRONT},
      {false, 0, GL_STENCIL_FUNC, GL_EQUAL},
      {false, 0, GL_STENCIL_BACK_FUNC, GL_GREATER},
      {false, 0, GL_STENCIL_BACK_REF, 2},
      {false, 1, GL_STENCIL_FUNC, GL_GREATER},
  };
  for (const Case& c : cases) {
    c.twoSided ? glEnable(kGetterTwoSideStencil) : glDisable(kGetterTwoSideStencil);
    ctx->raster.activeStencilFace = c.activeFace;
    EXPECT_EQ(integerState(c.pname), c.expected) << c.twoSided << " " << c.activeFace << " " << c.pname;
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
  ctx->raster.activeStencilFace = 0;
}

class StateGetterCoreOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCore));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
};

// The loss first, then a name the core profile removed, then the
// glBegin/glEnd refusal, then the lookup; whichever refuses writes nothing.
TEST_F(StateGetterCoreOnKernel, TheChecksComeInTheirOrder) {
  struct Case {
    const char* what;
    bool lost;
    bool insideBeginEnd;
    GLenum pname;
    GLenum error;
  };
  const Case cases[] = {
      {"lost, inside, removed", true, true, 0x0D52, GL_CONTEXT_LOST},
      {"lost, a limit", true, false, GL_MAX_TEXTURE_SIZE, GL_CONTEXT_LOST},
      {"inside, removed", false, true, 0x0D52, GL_INVALID_ENUM},
      {"inside, a limit", false, true, GL_MAX_TEXTURE_SIZE, GL_INVALID_OPERATION},
      {"inside, unknown", false, true, 0x1234, GL_INVALID_OPERATION},
      {"unknown", false, false, 0x1234, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    ctx->contextLost = c.lost ? 1 : 0;
    if (c.insideBeginEnd)
      ctx->flags |= kContextFlagInsideBeginEnd;
    GLint64 out[2];
    std::memset(out, 0x5A, sizeof out);
    glGetInteger64v(c.pname, out);
    ctx->contextLost = 0;
    ctx->flags &= ~kContextFlagInsideBeginEnd;
    EXPECT_EQ(takeGlError(ctx), c.error) << c.what;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out);
    for (size_t i = 0; i < sizeof out; ++i)
      EXPECT_EQ(bytes[i], 0x5A) << c.what;
  }
}

// A viewport query of index 0 leaves one viewport in use; any other index
// moves the context to sixteen, viewport 0 copied into the others.
TEST_F(StateGetterCoreOnKernel, AViewportQueryPastTheFirstPutsSixteenViewportsInUse) {
  glViewport(1, 2, 30, 40);
  ASSERT_EQ(ctx->raster.viewportsInUse, 1u);
  GLint viewport[4] = {};
  glGetIntegeri_v(GL_VIEWPORT, 0, viewport);
  EXPECT_EQ(ctx->raster.viewportsInUse, 1u);
  glGetIntegeri_v(GL_SCISSOR_BOX, 7, viewport);
  EXPECT_EQ(ctx->raster.viewportsInUse, 16u);
  EXPECT_EQ(ctx->raster.viewports[15].width, 30.0f);
  glGetIntegeri_v(GL_VIEWPORT, 15, viewport);
  EXPECT_EQ(viewport[1], 2);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// A lost context: the integer and boolean indexed getters record
// GL_CONTEXT_LOST and write nothing; the floating ones answer as before.
TEST_F(StateGetterCoreOnKernel, OnALostContextOnlyTheFloatingIndexedGettersAnswer) {
  glViewport(1, 2, 30, 40);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ctx->contextLost = 1;
  GLint asInt[4] = {-7, -7, -7, -7};
  GLint64 asInt64[4] = {-7, -7, -7, -7};
  GLboolean asBoolean[4] = {7, 7, 7, 7};
  GLfloat asFloat[4] = {-7, -7, -7, -7};
  GLdouble asDouble[4] = {-7, -7, -7, -7};
  glGetIntegeri_v(GL_VIEWPORT, 0, asInt);
  const GLenum intError = takeGlError(ctx);
  glGetInteger64i_v(GL_VIEWPORT, 0, asInt64);
  const GLenum int64Error = takeGlError(ctx);
  glGetBooleani_v(GL_VIEWPORT, 0, asBoolean);
  const GLenum booleanError = takeGlError(ctx);
  glGetFloati_v(GL_VIEWPORT, 0, asFloat);
  glGetDoublei_v(GL_VIEWPORT, 0, asDouble);
  ctx->contextLost = 0;
  EXPECT_EQ(intError, GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(int64Error, GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(booleanError, GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(asInt[0], -7);
  EXPECT_EQ(asInt64[0], -7);
  EXPECT_EQ(asBoolean[0], 7);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(asFloat[0], 1.0f);
  EXPECT_EQ(asFloat[3], 40.0f);
  EXPECT_EQ(asDouble[2], 30.0);
}

// The vertex and buffer queries where no GL call reaches: a buffer record
// too large for the simulated kernel, a stream element holding exactly
// four floats, the references of the named lookups and a lost context.
// The window system offers no ES 3.2 context yet; the getter must still
// refuse the profile row there as in ES 3.1, not return silently.
class StateGetterEs32OnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(3, 2, ProfileGles2));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
};

TEST_F(StateGetterEs32OnKernel, TheProfileMaskIsRefused) {
  ASSERT_NE(ctx->version.gles32, 0u);
  EXPECT_EQ(integerState(GL_CONTEXT_PROFILE_MASK), -12345);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
}

// The compressed-format list follows the groups the context offers. The
// groups' switches are fixed settings, so the test switches the other
// groups off on the context itself.
class CompressedListOnKernel : public StateGetterCompatOnKernel {
protected:
  void SetUp() override {
    StateGetterCompatOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    for (ExtensionIndex group : {Ext_GL_3DFX_texture_compression_FXT1, Ext_GL_ARB_texture_compression_bptc,
                                 Ext_GL_OES_compressed_paletted_texture, Ext_GL_OES_compressed_ETC1_RGB8_texture,
                                 Ext_GL_ARB_ES3_compatibility, Ext_GL_KHR_texture_compression_astc_hdr,
                                 Ext_GL_OES_texture_compression_astc})
      ctx->info.extensions.enabled[group] = 0;
    ctx->info.extensions.enabled[Ext_GL_EXT_texture_compression_s3tc] = 1;
    ctx->info.extensions.enabled[Ext_GL_KHR_texture_compression_astc_ldr] = 1;
  }
};

TEST_F(CompressedListOnKernel, S3tcAndAstcLdrAloneListTheirThirtyTwoFormats) {
  std::vector<GLint> expected = {0x83F0, 0x83F2, 0x83F3, 0x83F1};
  for (GLint f = 0x93B0; f <= 0x93BD; ++f)
    expected.push_back(f);
  for (GLint f = 0x93D0; f <= 0x93DD; ++f)
    expected.push_back(f);
  EXPECT_EQ(integerState(GL_NUM_COMPRESSED_TEXTURE_FORMATS), 32);
  std::vector<GLint> formats(36, -7);
  glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::vector<GLint>(formats.begin(), formats.begin() + 32), expected);
  EXPECT_EQ(formats[32], -7) << "nothing past the count";
}

class VertexBufferQueriesOnKernel : public StateGetterCompatOnKernel {};

TEST_F(VertexBufferQueriesOnKernel, ABufferPastTheIntegerRangeSaturatesOnlyInTheIntegerForm) {
  GLuint name = 0;
  glGenBuffers(1, &name);
  glBindBuffer(GL_ARRAY_BUFFER, name);
  glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  auto* buffer = static_cast<BufferObject*>(findObject(ctx->bufferTable, name));
  ASSERT_NE(buffer, nullptr);
  const int64_t stored = buffer->size;
  buffer->size = int64_t(5) << 30;
  GLint asInt = 0;
  GLint64 asInt64 = 0;
  GLuint64 asUnsigned64 = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &asInt);
  glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &asInt64);
  glGetBufferParameterui64vZAREL(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &asUnsigned64);
  buffer->size = stored;
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(asInt, 2147483647);
  EXPECT_EQ(asInt64, GLint64(5368709120));
  EXPECT_EQ(asUnsigned64, GLuint64(5368709120));
}

TEST_F(VertexBufferQueriesOnKernel, LongCurrentValuesReadOnlyInsideTheElement) {
  glVertexAttrib4f(8, 1.0f, 2.0f, 3.0f, 4.0f);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ImmediateVertexStore& store = immediateStore(ctx);
  VertexStream& stream = store.streams[8];
  ASSERT_EQ(stream.stride, 16u);
  // The bytes after the element are not the attribute's: they must not
  // reach the answer.
  const int32_t last = store.lastWritten[8];
  uint8_t* element = stream.data + size_t(stream.stride) * uint32_t(last > 0 ? last : 0);
  uint8_t saved[16];
  std::memcpy(saved, element + 16, 16);
  std::memset(element + 16, 0x7F, 16);
  GLdouble value[4] = {-1, -1, -1, -1};
  glGetVertexAttribLdv(8, GL_CURRENT_VERTEX_ATTRIB, value);
  std::memcpy(element + 16, saved, 16);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(value[2], 0.0);
  EXPECT_EQ(value[3], 1.0);
}

TEST_F(VertexBufferQueriesOnKernel, NamedQueriesGiveBackTheirReference) {
  GLuint name = 0;
  glGenVertexArrays(1, &name);
  GLint value = 0;
  glGetVertexArrayIntegervEXT(name, 0x807A, &value); // GL_VERTEX_ARRAY_SIZE: makes the object
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  NamedObjectHeader* vao = findObject(ctx->vertexArrayTable, name);
  ASSERT_NE(vao, nullptr);
  const int32_t references = vao->refCount.load();
  void* pointer = nullptr;
  glGetVertexArrayIntegeri_vEXT(name, 3, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
  glGetVertexArrayPointervEXT(name, 0x808E, &pointer); // GL_VERTEX_ARRAY_POINTER
  glGetVertexArrayPointeri_vEXT(name, 16, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  glGetVertexArrayIntegervEXT(name, 0x1234, &value);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(vao->refCount.load(), references);
}

TEST_F(VertexBufferQueriesOnKernel, OnALostContextOnlyTheFormsWithoutALossTestAnswer) {
  GLuint names[2] = {};
  glGenVertexArrays(1, &names[0]);
  glGenBuffers(1, &names[1]);
  glBindBuffer(GL_ARRAY_BUFFER, names[1]);
  glBufferData(GL_ARRAY_BUFFER, 12, nullptr, GL_STATIC_DRAW);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ctx->contextLost = 1;
  GLint attribute = -7, named = -7, coarse = -7;
  GLint64 size64 = -7;
  GLuint64 sizeUnsigned = 7;
  glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, &attribute);
  const GLenum attribError = takeGlError(ctx);
  glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size64);
  const GLenum bufferError = takeGlError(ctx);
  glGetVertexArrayIntegervEXT(names[0], 0x807A, &named);
  glGetBufferParameterui64vZAREL(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &sizeUnsigned);
  glGetCoarseFragmentParameterivZAREL(0x9504, &coarse);
  ctx->contextLost = 0;
  EXPECT_EQ(attribError, GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(bufferError, GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(attribute, -7);
  EXPECT_EQ(size64, -7);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(named, 4);
  EXPECT_EQ(sizeUnsigned, 12u);
  EXPECT_NE(coarse, -7);
}

// The stipple under pack states glPixelStorei cannot set yet: the pack
// record is written here and put back after each case.
class StippleQueryOnKernel : public StateGetterCompatOnKernel {
protected:
  void TearDown() override {
    if (ctx)
      ctx->pixelTransfer.pack = savedPack_;
    StateGetterCompatOnKernel::TearDown();
  }
  void SetUp() override {
    StateGetterCompatOnKernel::SetUp();
    if (ctx)
      savedPack_ = ctx->pixelTransfer.pack;
  }
  /// A pattern whose row r is the bytes 4r + 1 .. 4r + 4.
  void writeCountingPattern() {
    auto* bytes = reinterpret_cast<uint8_t*>(ctx->raster.polygonStipple);
    for (uint32_t i = 0; i < 128; ++i)
      bytes[i] = uint8_t(i + 1);
  }
  PixelStoreState savedPack_{};
};

uint8_t stippleReversed(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

TEST_F(StippleQueryOnKernel, SkippedRowsCountInTheBufferSize) {
  writeCountingPattern();
  ctx->pixelTransfer.pack.skipRows = 2;
  std::vector<GLubyte> out(140, 0);
  glGetnPolygonStippleARB(135, out.data());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  glGetnPolygonStippleARB(136, out.data());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out[7], 0) << "the two skipped rows stay";
  EXPECT_EQ(out[8], 1);
  EXPECT_EQ(out[135], 128);
}

TEST_F(StippleQueryOnKernel, LsbFirstReversesEveryByte) {
  writeCountingPattern();
  ctx->pixelTransfer.pack.lsbFirst = 1;
  std::vector<GLubyte> out(128, 0);
  glGetPolygonStipple(out.data());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (uint32_t i = 0; i < 128; ++i)
    ASSERT_EQ(out[i], stippleReversed(uint8_t(i + 1))) << i;
}

TEST_F(StippleQueryOnKernel, SkipPixelsShiftTheRowsAndKeepTheBitsAround) {
  writeCountingPattern();
  ctx->pixelTransfer.pack.skipPixels = 3;
  // Rows of 32 bits are 4 bytes apart (the alignment of 4); each starts 3
  // bits into its first byte, so a row's last bits share a byte with the
  // next row's first and the last row reaches one byte past 31 strides.
  std::vector<GLubyte> expected(31 * 4 + 5 + 3, 0xFF);
  const auto* pattern = reinterpret_cast<const uint8_t*>(ctx->raster.polygonStipple);
  for (uint32_t row = 0; row < 32; ++row)
    for (uint32_t bit = 0; bit < 32; ++bit) {
      const bool set = (pattern[row * 4 + bit / 8] >> (7 - bit % 8)) & 1;
      const uint32_t at = row * 32 + 3 + bit;
      const uint8_t mask = uint8_t(0x80u >> (at % 8));
      expected[at / 8] = uint8_t(set ? expected[at / 8] | mask : expected[at / 8] & ~mask);
    }
  std::vector<GLubyte> out(expected.size(), 0xFF);
  glGetPolygonStipple(out.data());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], expected[i]) << "byte " << i;
}

TEST_F(StippleQueryOnKernel, ASkipPastAnyAddressIsRefusedAndWritesNothing) {
  ctx->pixelTransfer.pack.skipRows = 1 << 29;
  ctx->pixelTransfer.pack.alignment = 8;
  ctx->pixelTransfer.pack.skipImages = 1 << 30;
  ctx->pixelTransfer.pack.imageHeight = 1 << 30;
  std::vector<GLubyte> out(128, 0);
  glGetPolygonStipple(out.data());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out[0], 0);
  // 2^29 rows of 8 bytes: a skip of 2^32 bytes, which 32 bits would wrap
  // to 0; no client array is that large.
  ctx->pixelTransfer.pack.skipImages = 0;
  glGetPolygonStipple(out.data());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out[0], 0);
}

} // namespace
} // namespace qa
