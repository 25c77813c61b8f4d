// The indexed state getters through the loaded driver, in every kind of
// context: each row's index limit and gate, the element conversions of the
// five getters, the viewport broadcast, and the values real GL calls leave
// in draw buffers, viewports, binding points and image units. Expected
// values follow GL's rules, computed here.
#include "tests/core/draw/ContextKindCases.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qa::test;

// Compatibility names the core header lacks.
constexpr GLenum kIndexedCurrentMatrixArb = 0x8641;
constexpr GLenum kIndexedCurrentMatrixStackDepthArb = 0x8640;
constexpr GLenum kIndexedCurrentRasterTextureCoords = 0x0B06;
constexpr GLenum kIndexedCurrentTextureCoords = 0x0B03;
constexpr GLenum kIndexedModelview = 0x1700;
constexpr GLenum kIndexedTextureCoordArray = 0x8078;
constexpr GLenum kIndexedTextureCoordArraySize = 0x8088;
constexpr GLenum kIndexedTextureMatrix = 0x0BA8;
constexpr GLenum kIndexedTextureStackDepth = 0x0BA5;
constexpr GLenum kIndexedTransposeTextureMatrix = 0x84E5;

// The enumerator value is the index into the name and width tables below, so the three lists have
// to keep the same order. Boolean, for example, is 2 and selects glGetBooleani_v with 1-byte
// elements.
enum class IndexedGetter { Int, Int64, Boolean, Float, Double };

constexpr const char* kIndexedGetterNames[] = {"glGetIntegeri_v", "glGetInteger64i_v", "glGetBooleani_v",
                                               "glGetFloati_v", "glGetDoublei_v"};
// Bytes per element, used as the stride when the output buffer is scanned.
constexpr size_t kIndexedGetterWidths[] = {4, 8, 1, 4, 8};
// The longest answer expected is a 4x4 matrix, 16 elements. The buffer holds that many at the
// widest element size, 16 * 8 = 128 bytes.
constexpr size_t kIndexedCapacity = 16;
// Output bytes still holding this value count as not written. A 4-byte element would have to be
// exactly 0x5A5A5A5A to be mistaken for an untouched one, and no expected value here is.
constexpr uint8_t kIndexedPoison = 0x5A;

/// What one call wrote, each element read back as a double, how many
/// leading elements it changed and the error it left.
struct IndexedAnswer {
  // Holds exactly as many entries as `written` says, so it is empty when the call wrote nothing.
  std::vector<double> values;
  size_t written = 0;
  GLenum error = GL_NO_ERROR;
};

// Copies the bytes out with memcpy because `at` points into a plain byte array, where reading
// through a cast pointer would break the aliasing rules. A double holds every int32_t and float
// exactly, so the tests can compare with ==.
double indexedElement(IndexedGetter getter, const uint8_t* at) {
  switch (getter) {
  case IndexedGetter::Int: {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
  }
  case IndexedGetter::Int64: {
    int64_t v;
    std::memcpy(&v, at, 8);
    // Exact up to 2^53, far above the names, offsets and limits compared here.
    return double(v);
  }
  case IndexedGetter::Boolean:
    return *at;
  case IndexedGetter::Float: {
    float v;
    std::memcpy(&v, at, 4);
    return v;
  }
  case IndexedGetter::Double: {
    double v;
    std::memcpy(&v, at, 8);
    return v;
  }
  }
  return 0;
}

// Fills the buffer with the poison byte, calls the getter by name, then counts elements from the
// front until one is wholly unchanged. A viewport read through the integer getter changes 16
// bytes, so elements 0 to 3 are collected and element 4 ends the scan.
IndexedAnswer askIndexed(IndexedGetter getter, GLenum pname, GLuint index) {
  uint8_t out[kIndexedCapacity * 8];
  std::memset(out, kIndexedPoison, sizeof out);
  qa::platform::glapiCall<void>(kIndexedGetterNames[int(getter)], pname, index, static_cast<void*>(out));
  IndexedAnswer answer;
  // Reading the error also clears it, so each answer starts the next query clean. An error left by
  // an earlier setter would be reported here as the getter's own, which is why the tests check
  // glError() after their setup calls.
  answer.error = qa::platform::glapiCall<GLenum>("glGetError");
  const size_t width = kIndexedGetterWidths[int(getter)];
  for (size_t i = 0; i < kIndexedCapacity; ++i) {
    // One changed byte is enough to count the element as written. A stored integer 0 changes all
    // four bytes and is therefore told apart from no write at all.
    bool untouched = true;
    for (size_t b = 0; b < width; ++b)
      untouched = untouched && out[i * width + b] == kIndexedPoison;
    if (untouched)
      break;
    answer.written = i + 1;
    answer.values.push_back(indexedElement(getter, out + i * width));
  }
  return answer;
}

// Takes the name of any glGen* entry point with the (count, names) signature. The result stays 0
// if the call stores nothing.
GLuint indexedGeneratedName(const char* gen) {
  GLuint name = 0;
  qa::platform::glapiCall<void>(gen, GLsizei(1), &name);
  return name;
}

// Runs each test once per context kind. Tests whose state or entry points a kind lacks skip
// themselves through the predicates below or a direct comparison of the kind.
class IndexedStateGetterDriverTest : public ContextKindTest {
protected:
  bool holdsIndexedGetters() const { return GetParam().kind != Gles1; }
  // The kinds are bits, so one mask can name several of them; the limit table below uses the same
  // scheme.
  bool desktop() const { return (GetParam().kind & (Compat | Core)) != 0; }

  /// A buffer of 1024 bytes, bound to GL_ARRAY_BUFFER.
  static GLuint makeIndexedBuffer() {
    // glBufferData acts on the bound buffer, so the bind has to come first. The null data pointer
    // leaves the contents undefined, which does not matter because only binding state is read. The
    // 1024 bytes cover the ranges bound later, the furthest of which ends at 512 + 128 = 640.
    const GLuint buffer = indexedGeneratedName("glGenBuffers");
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
    return buffer;
  }
};

/// One query: the kinds that answer it, and what they answer.
struct IndexedLimitCase {
  const char* what;
  // A mask of context kinds; the case runs where it shares a bit with the current one.
  unsigned kinds;
  GLenum pname;
  GLuint index;
  GLenum error;
  /// Elements written: the row's count, 0 for an error that writes nothing.
  size_t written;
};

// Every row answers up to its last index and refuses the next with
// GL_INVALID_VALUE, writing nothing; the rows left open to any index stop
// where the per-unit state does.
TEST_P(IndexedStateGetterDriverTest, EveryRowAnswersUpToItsLastIndexAndRefusesTheNext) {
  if (!holdsIndexedGetters())
    GTEST_SKIP() << "the ES 1.1 table holds no indexed getter";
  constexpr unsigned kAll = Compat | Core | Gles31;
  // Most rows come in pairs on either side of a limit: uniform point 83 is the last of 84, so 84
  // is refused. Some pairs use a different name of the same group for the refused index, which
  // checks that the limit is shared. The two capability rows, GL_BLEND and GL_SCISSOR_TEST, expect
  // one element written even though they report an error, and GL_TEXTURE_2D past its last unit is
  // an unknown name rather than a bad index.
  const IndexedLimitCase cases[] = {
      {"uniform point 83", kAll, GL_UNIFORM_BUFFER_BINDING, 83, GL_NO_ERROR, 1},
      {"uniform point 84", kAll, GL_UNIFORM_BUFFER_SIZE, 84, GL_INVALID_VALUE, 0},
      {"atomic-counter point 7", kAll, GL_ATOMIC_COUNTER_BUFFER_BINDING, 7, GL_NO_ERROR, 1},
      {"atomic-counter point 8", kAll, GL_ATOMIC_COUNTER_BUFFER_START, 8, GL_INVALID_VALUE, 0},
      {"storage point 15", kAll, GL_SHADER_STORAGE_BUFFER_BINDING, 15, GL_NO_ERROR, 1},
      {"storage point 16", kAll, GL_SHADER_STORAGE_BUFFER_SIZE, 16, GL_INVALID_VALUE, 0},
      {"transform feedback point 3", kAll, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 3, GL_NO_ERROR, 1},
      {"transform feedback point 4", kAll, GL_TRANSFORM_FEEDBACK_BUFFER_START, 4, GL_INVALID_VALUE, 0},
      {"viewport 15", kAll, GL_VIEWPORT, 15, GL_NO_ERROR, 4},
      {"viewport 16", kAll, GL_VIEWPORT, 16, GL_INVALID_VALUE, 0},
      {"scissor box 16", kAll, GL_SCISSOR_BOX, 16, GL_INVALID_VALUE, 0},
      {"depth range 16", kAll, GL_DEPTH_RANGE, 16, GL_INVALID_VALUE, 0},
      {"blend factor of draw buffer 7", kAll, GL_BLEND_SRC_RGB, 7, GL_NO_ERROR, 1},
      {"blend equation of draw buffer 8", kAll, GL_BLEND_EQUATION_ALPHA, 8, GL_INVALID_VALUE, 0},
      {"colour mask of draw buffer 7", kAll, GL_COLOR_WRITEMASK, 7, GL_NO_ERROR, 4},
      {"colour mask of draw buffer 8", kAll, GL_COLOR_WRITEMASK, 8, GL_INVALID_VALUE, 0},
      {"GL_BLEND of draw buffer 8 writes 0", kAll, GL_BLEND, 8, GL_INVALID_VALUE, 1},
      {"GL_SCISSOR_TEST of viewport 16 writes 0", kAll, GL_SCISSOR_TEST, 16, GL_INVALID_VALUE, 1},
      {"image unit 7", kAll, GL_IMAGE_BINDING_NAME, 7, GL_NO_ERROR, 1},
      {"image unit 8", kAll, GL_IMAGE_BINDING_FORMAT, 8, GL_INVALID_VALUE, 0},
      {"vertex buffer binding 15", kAll, GL_VERTEX_BINDING_STRIDE, 15, GL_NO_ERROR, 1},
      {"vertex buffer binding 16", kAll, GL_VERTEX_BINDING_OFFSET, 16, GL_INVALID_VALUE, 0},
      {"sample mask word 0", kAll, GL_SAMPLE_MASK_VALUE, 0, GL_NO_ERROR, 1},
      {"sample mask word 1", kAll, GL_SAMPLE_MASK_VALUE, 1, GL_INVALID_VALUE, 0},
      {"work-group count 2", kAll, GL_MAX_COMPUTE_WORK_GROUP_COUNT, 2, GL_NO_ERROR, 1},
      {"work-group size 3", kAll, GL_MAX_COMPUTE_WORK_GROUP_SIZE, 3, GL_INVALID_VALUE, 0},
      {"sampler of unit 191", kAll, GL_SAMPLER_BINDING, 191, GL_NO_ERROR, 1},
      {"sampler of unit 192", kAll, GL_SAMPLER_BINDING, 192, GL_INVALID_VALUE, 0},
      {"multisample binding of unit 192", kAll, GL_TEXTURE_BINDING_2D_MULTISAMPLE, 192, GL_INVALID_VALUE, 0},
      {"2D binding of unit 191", Compat, GL_TEXTURE_BINDING_2D, 191, GL_NO_ERROR, 1},
      {"2D binding of unit 192", Compat, GL_TEXTURE_BINDING_2D, 192, GL_INVALID_VALUE, 0},
      {"buffer binding of unit 2^31", Compat, GL_TEXTURE_BINDING_BUFFER, 0x80000000u, GL_INVALID_VALUE, 0},
      {"current texture coordinates of set 7", Compat, kIndexedCurrentTextureCoords, 7, GL_NO_ERROR, 4},
      {"current texture coordinates of set 8", Compat, kIndexedCurrentTextureCoords, 8, GL_INVALID_VALUE, 0},
      {"raster texture coordinates of set 8", Compat, kIndexedCurrentRasterTextureCoords, 8, GL_INVALID_VALUE, 0},
      {"texture stack 7", Compat, kIndexedTextureMatrix, 7, GL_NO_ERROR, 16},
      {"texture stack 8", Compat, kIndexedTextureStackDepth, 8, GL_INVALID_VALUE, 0},
      {"texture-buffer format of unit 8", Compat, GL_TEXTURE_BUFFER_FORMAT_ARB, 8, GL_INVALID_VALUE, 0},
      {"texture-coordinate array of unit 8", Compat, kIndexedTextureCoordArraySize, 8, GL_INVALID_VALUE, 0},
      {"GL_TEXTURE_2D of unit 8", Compat, GL_TEXTURE_2D, 8, GL_INVALID_ENUM, 0},
      {"a name no row has", kAll, 0x1234, 0, GL_INVALID_ENUM, 0},
  };
  for (const IndexedLimitCase& c : cases) {
    if ((c.kinds & GetParam().kind) == 0)
      continue;
    const IndexedAnswer answer = askIndexed(IndexedGetter::Int, c.pname, c.index);
    EXPECT_EQ(answer.error, c.error) << c.what;
    EXPECT_EQ(answer.written, c.written) << c.what;
    // Picks out the capability rows that answer a bad index with both an error and a value; that
    // value has to be 0.
    if (c.error == GL_INVALID_VALUE && c.written == 1) {
      EXPECT_EQ(answer.values[0], 0.0) << c.what;
    }
  }
}

// A query of viewport 3 while one viewport is in use reads viewport 0's
// rectangle, copied into the others; index 0 copies nothing.
TEST_P(IndexedStateGetterDriverTest, AViewportPastTheFirstReadsViewportZero) {
  if (!holdsIndexedGetters())
    GTEST_SKIP() << "the ES 1.1 table holds no indexed getter";
  // This rectangle is read at index 0 and then replaced before viewport 3 is queried. A copy taken
  // too early would show up below as 10, 20, 30, 40 instead of 1, 2, 3, 4.
  gl("glViewport", GLint(10), GLint(20), GLsizei(30), GLsizei(40));
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_VIEWPORT, 0).values, (std::vector<double>{10, 20, 30, 40}));
  gl("glViewport", GLint(1), GLint(2), GLsizei(3), GLsizei(4));
  gl("glScissor", GLint(5), GLint(6), GLsizei(7), GLsizei(8));
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_VIEWPORT, 3).values, (std::vector<double>{1, 2, 3, 4}));
  // The scissor box and the depth range are broadcast in the same way, checked at other indices so
  // that the copy is seen to reach more than viewport 3.
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_SCISSOR_BOX, 9).values, (std::vector<double>{5, 6, 7, 8}));
  // No depth range is set in this test, so these are GL's initial near 0 and far 1.
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_DEPTH_RANGE, 15).values, (std::vector<double>{0, 1}));
}

// Floats round half away from zero to integers and keep their value
// through the floating getters; a depth range of doubles rounds the same
// way, not as a normalised value.
TEST_P(IndexedStateGetterDriverTest, TheFiveGettersConvertEachStoredKindByItsRule) {
  if (!desktop())
    GTEST_SKIP() << "the floating getters and indexed viewports are desktop entry points";
  // -0.5 and 2.5 are ties, the inputs on which rounding rules differ: half away from zero gives -1
  // and 3, while half to even or truncation would give 0 and 2. Both are exact in binary, so the
  // floating getters can be compared for equality.
  gl("glViewportIndexedf", GLuint(2), -0.5f, 2.5f, 30.0f, 40.0f);
  // Rounding gives 0 and 1. Scaling 0.25 as a normalised value would instead give about 536870912
  // through the integer getter.
  gl("glDepthRangeIndexed", GLuint(2), 0.25, 0.75);
  // Stops here if a setter failed, since the first query would otherwise pick up its error.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_VIEWPORT, 2).values, (std::vector<double>{-1, 3, 30, 40}));
  EXPECT_EQ(askIndexed(IndexedGetter::Int64, GL_VIEWPORT, 2).values, (std::vector<double>{-1, 3, 30, 40}));
  EXPECT_EQ(askIndexed(IndexedGetter::Float, GL_VIEWPORT, 2).values, (std::vector<double>{-0.5, 2.5, 30, 40}));
  EXPECT_EQ(askIndexed(IndexedGetter::Double, GL_VIEWPORT, 2).values, (std::vector<double>{-0.5, 2.5, 30, 40}));
  // Any nonzero value becomes 1, the negative and the fractional ones included.
  EXPECT_EQ(askIndexed(IndexedGetter::Boolean, GL_VIEWPORT, 2).values, (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(askIndexed(IndexedGetter::Double, GL_DEPTH_RANGE, 2).values, (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_DEPTH_RANGE, 2).values, (std::vector<double>{0, 1}));
  EXPECT_EQ(askIndexed(IndexedGetter::Float, GL_DEPTH_RANGE, 2).values, (std::vector<double>{0.25, 0.75}));
}

// The binding points read back what glBindBufferRange stored; a uniform
// point without a buffer reads 0 for its range.
TEST_P(IndexedStateGetterDriverTest, BindingPointsReadBackTheirRanges) {
  if (!holdsIndexedGetters())
    GTEST_SKIP() << "the ES 1.1 table holds no indexed getter";
  const GLuint buffer = makeIndexedBuffer();
  // Point 83 and storage point 15 below are the last valid indices of their kinds. The offset has
  // to be a multiple of the context's offset alignment, or glBindBufferRange fails with
  // GL_INVALID_VALUE and stores nothing.
  gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(83), buffer, GLintptr(256), GLsizeiptr(64));
  gl("glBindBufferRange", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(15), buffer, GLintptr(512), GLsizeiptr(128));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const struct {
    GLenum pname;
    GLuint index;
    // A double, because askIndexed returns every element as one.
    double value;
  } expected[] = {
      {GL_UNIFORM_BUFFER_BINDING, 83, double(buffer)},   {GL_UNIFORM_BUFFER_START, 83, 256},
      {GL_UNIFORM_BUFFER_SIZE, 83, 64},                  {GL_SHADER_STORAGE_BUFFER_BINDING, 15, double(buffer)},
      {GL_SHADER_STORAGE_BUFFER_START, 15, 512},         {GL_SHADER_STORAGE_BUFFER_SIZE, 15, 128},
      {GL_UNIFORM_BUFFER_BINDING, 0, 0},                 {GL_UNIFORM_BUFFER_START, 0, 0},
      {GL_UNIFORM_BUFFER_SIZE, 0, 0},
  };
  for (const auto& e : expected) {
    // Offsets and sizes are 64-bit quantities in GL, so the 64-bit getter is the one that reads
    // them without narrowing.
    const IndexedAnswer answer = askIndexed(IndexedGetter::Int64, e.pname, e.index);
    EXPECT_EQ(answer.error, GLenum(GL_NO_ERROR)) << std::hex << e.pname;
    EXPECT_EQ(answer.values, std::vector<double>{e.value}) << std::hex << e.pname;
  }
  // Unbinding has to clear the range along with the name: the start of point 83 goes from 256 back
  // to 0.
  gl("glBindBufferBase", GLenum(GL_UNIFORM_BUFFER), GLuint(83), GLuint(0));
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_UNIFORM_BUFFER_START, 83).values, std::vector<double>{0});
}

// An empty image unit reads the values glBindImageTexture takes for an
// unbind; a bound one reads every field back, and the values saved from
// units 0 to 2 and draw buffer 0's blend enable, given back to the
// setters, leave the same state.
TEST_P(IndexedStateGetterDriverTest, ImageUnitsAndBlendEnablesReadBackWhatTheSettersTake) {
  if (!holdsIndexedGetters())
    GTEST_SKIP() << "the ES 1.1 table holds no indexed getter";
  // The format of an empty unit depends on the context kind. It has to be one that
  // glBindImageTexture accepts there, because it is handed back to that call further down.
  const double emptyFormat = GetParam().kind == Gles31 ? GL_R32UI : GL_R8;
  // These queries have to run before the bind below, while unit 1 still has its initial state.
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_IMAGE_BINDING_FORMAT, 1).values, std::vector<double>{emptyFormat});
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_IMAGE_BINDING_ACCESS, 1).values,
            std::vector<double>{GL_READ_ONLY});
  // The access is an enum with a nonzero value, so the boolean getter turns it into 1.
  EXPECT_EQ(askIndexed(IndexedGetter::Boolean, GL_IMAGE_BINDING_ACCESS, 1).values, std::vector<double>{1});

  const GLuint texture = indexedGeneratedName("glGenTextures");
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), texture);
  // Two levels and four layers make level 1 and layer 2 valid to bind. The storage is immutable
  // because OpenGL ES 3.1 refuses to bind any other texture to an image unit.
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(2), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8),
     GLsizei(4));
  // Level, layer and access all differ from what an empty unit holds, so a field that was not
  // stored cannot pass. With layered false, the layer argument selects the single layer 2.
  gl("glBindImageTexture", GLuint(1), texture, GLint(1), GLboolean(GL_FALSE), GLint(2), GLenum(GL_WRITE_ONLY),
     GLenum(GL_RGBA8));
  gl("glEnablei", GLenum(GL_BLEND), GLuint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // In the order of glBindImageTexture's arguments after the unit, so that saved[unit][0] to
  // saved[unit][5] can be passed straight back to it. The expected values in `bound` follow the
  // same order.
  constexpr GLenum kFields[] = {GL_IMAGE_BINDING_NAME,  GL_IMAGE_BINDING_LEVEL,  GL_IMAGE_BINDING_LAYERED,
                                GL_IMAGE_BINDING_LAYER, GL_IMAGE_BINDING_ACCESS, GL_IMAGE_BINDING_FORMAT};
  const std::vector<double> bound = {double(texture), 1, 0, 2, GL_WRITE_ONLY, GL_RGBA8};
  // Units 0 and 2 stay empty and unit 1 is bound, so the round trip covers both states.
  std::vector<std::vector<double>> saved(3);
  // at(0) throws when a query wrote nothing, which fails the test instead of reading past the end
  // of an empty vector.
  for (GLuint unit = 0; unit < 3; ++unit)
    for (GLenum field : kFields)
      saved[unit].push_back(askIndexed(IndexedGetter::Int, field, unit).values.at(0));
  EXPECT_EQ(saved[1], bound);
  const double blend = askIndexed(IndexedGetter::Boolean, GL_BLEND, 0).values.at(0);
  EXPECT_EQ(blend, 1.0);

  // Nothing is reset first: the point is that the setters accept the saved values without an error
  // and that the state reads the same afterwards. For an empty unit this passes texture 0 with the
  // format and access read from it.
  for (GLuint unit = 0; unit < 3; ++unit)
    gl("glBindImageTexture", unit, GLuint(saved[unit][0]), GLint(saved[unit][1]), GLboolean(saved[unit][2]),
       GLint(saved[unit][3]), GLenum(saved[unit][4]), GLenum(saved[unit][5]));
  gl(blend != 0.0 ? "glEnablei" : "glDisablei", GLenum(GL_BLEND), GLuint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (GLuint unit = 0; unit < 3; ++unit) {
    std::vector<double> again;
    for (GLenum field : kFields)
      again.push_back(askIndexed(IndexedGetter::Int, field, unit).values.at(0));
    EXPECT_EQ(again, saved[unit]) << "unit " << unit;
  }
  EXPECT_EQ(askIndexed(IndexedGetter::Boolean, GL_BLEND, 0).values, std::vector<double>{1});
}

// The per-draw-buffer blend state and colour masks follow the indexed
// setters; the compute limits are the same through every getter.
TEST_P(IndexedStateGetterDriverTest, DrawBufferStateFollowsTheIndexedSetters) {
  if (!holdsIndexedGetters())
    GTEST_SKIP() << "the ES 1.1 table holds no indexed getter";
  // glBlendFunci sets the colour and alpha factors together, so the alpha destination factor can
  // be checked below without a separate call.
  gl("glBlendFunci", GLuint(3), GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
  // The alternating mask would show channels that were shifted or merged into one flag.
  gl("glColorMaski", GLuint(5), GLboolean(1), GLboolean(0), GLboolean(1), GLboolean(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_BLEND_SRC_RGB, 3).values, std::vector<double>{GL_SRC_ALPHA});
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_BLEND_DST_ALPHA, 3).values,
            std::vector<double>{GL_ONE_MINUS_SRC_ALPHA});
  // Draw buffer 2 was not touched and keeps GL's initial GL_ONE, so the setter is seen to change
  // its own buffer and not this neighbour.
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_BLEND_SRC_RGB, 2).values, std::vector<double>{GL_ONE});
  EXPECT_EQ(askIndexed(IndexedGetter::Boolean, GL_COLOR_WRITEMASK, 5).values, (std::vector<double>{1, 0, 1, 0}));
  // The limit of 64 becomes 1 as a boolean and stays 64 as a 64-bit integer.
  EXPECT_EQ(askIndexed(IndexedGetter::Boolean, GL_MAX_COMPUTE_WORK_GROUP_SIZE, 2).values, std::vector<double>{1});
  EXPECT_EQ(askIndexed(IndexedGetter::Int64, GL_MAX_COMPUTE_WORK_GROUP_SIZE, 2).values, std::vector<double>{64});
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_MAX_COMPUTE_WORK_GROUP_SIZE, 0).values, std::vector<double>{1024});
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_MAX_COMPUTE_WORK_GROUP_COUNT, 1).values, std::vector<double>{65535});
}

// kIndexedCurrentMatrixArb ignores the index unless the matrix mode selects
// the texture stacks; the texture stacks are read column-major, and their
// transposes row-major.
TEST_P(IndexedStateGetterDriverTest, MatrixRowsReadTheSelectedStack) {
  if (GetParam().kind != Compat)
    GTEST_SKIP() << "the matrix stacks are compatibility state";
  // A translation by (1, 2, 3) in column-major order, which puts the offsets in elements 12, 13
  // and 14.
  const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  gl("glMatrixMode", GLenum(kIndexedModelview));
  gl("glLoadMatrixf", translation);
  // Index 12 is past the eight texture stacks, so getting an answer shows that the index is
  // ignored in modelview mode.
  IndexedAnswer answer = askIndexed(IndexedGetter::Int, kIndexedCurrentMatrixArb, 12);
  EXPECT_EQ(answer.error, GLenum(GL_NO_ERROR));
  // The iterator range below is valid only if all 16 elements were written.
  ASSERT_EQ(answer.written, 16u);
  EXPECT_EQ((std::vector<double>(answer.values.begin() + 12, answer.values.begin() + 15)),
            (std::vector<double>{1, 2, 3}));
  // Only the matrix mode changes. The same index 12 now selects a texture stack and is out of
  // range.
  gl("glMatrixMode", GLenum(GL_TEXTURE));
  answer = askIndexed(IndexedGetter::Int, kIndexedCurrentMatrixArb, 12);
  EXPECT_EQ(answer.error, GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(answer.written, 0u);
  // The active unit decides which texture stack the load and push below act on, here the one
  // queried as index 3.
  gl("glActiveTexture", GLenum(GL_TEXTURE3));
  gl("glLoadMatrixf", translation);
  // Pushing copies the top matrix, so the depth of stack 3 goes from 1 to 2 and the translation
  // can still be read from the top.
  gl("glPushMatrix");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<double> matrix = askIndexed(IndexedGetter::Float, kIndexedTextureMatrix, 3).values;
  ASSERT_EQ(matrix.size(), 16u);
  EXPECT_EQ((std::vector<double>{matrix[12], matrix[13], matrix[14]}), (std::vector<double>{1, 2, 3}));
  const std::vector<double> transposed = askIndexed(IndexedGetter::Float, kIndexedTransposeTextureMatrix, 3).values;
  ASSERT_EQ(transposed.size(), 16u);
  // Element column * 4 + row moves to row * 4 + column, so elements 12, 13 and 14 appear at 3, 7
  // and 11.
  EXPECT_EQ((std::vector<double>{transposed[3], transposed[7], transposed[11]}), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(askIndexed(IndexedGetter::Int, kIndexedTextureStackDepth, 3).values, std::vector<double>{2});
  // Stack 2 was never pushed, so its depth of 1 shows that the index selects the stack, not the
  // active unit, which is 3.
  EXPECT_EQ(askIndexed(IndexedGetter::Int, kIndexedTextureStackDepth, 2).values, std::vector<double>{1});
  // The matrix mode is still GL_TEXTURE, so this name also goes by the index.
  EXPECT_EQ(askIndexed(IndexedGetter::Int, kIndexedCurrentMatrixStackDepthArb, 3).values, std::vector<double>{2});
  EXPECT_EQ(askIndexed(IndexedGetter::Boolean, kIndexedTextureStackDepth, 2).values, std::vector<double>{1});

  // Through the double getter every element, of the matrix and of its
  // transpose, of a matrix whose elements all differ.
  float distinct[16];
  for (int i = 0; i < 16; ++i)
    distinct[i] = 0.25f * float(i) - 1.5f;
  gl("glLoadMatrixf", distinct);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const IndexedAnswer asDoubles = askIndexed(IndexedGetter::Double, kIndexedTextureMatrix, 3);
  const IndexedAnswer transposedDoubles = askIndexed(IndexedGetter::Double, kIndexedTransposeTextureMatrix, 3);
  EXPECT_EQ(asDoubles.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(transposedDoubles.error, GLenum(GL_NO_ERROR));
  ASSERT_EQ(asDoubles.written, 16u);
  ASSERT_EQ(transposedDoubles.written, 16u);
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      // Column 1, row 2, for example, is element 6 with the value 0.0; it is expected at index 6
      // of the matrix and at index 9 of its transpose.
      const double element = double(distinct[column * 4 + row]);
      EXPECT_EQ(asDoubles.values[size_t(column * 4 + row)], element) << "column " << column << " row " << row;
      EXPECT_EQ(transposedDoubles.values[size_t(row * 4 + column)], element)
          << "transposed, column " << column << " row " << row;
    }
}

// The extension names of the getters reach the same implementations in a
// compatibility context.
TEST_P(IndexedStateGetterDriverTest, TheExtensionNamesAnswerAsTheGetters) {
  if (GetParam().kind != Compat)
    GTEST_SKIP() << "the extension names are desktop entry points";
  // Four different values, so that each check below, which reads a different component, would
  // notice a shifted answer.
  gl("glViewport", GLint(5), GLint(6), GLsizei(70), GLsizei(80));
  // Starts at zero, as the arrays below do, so a name that wrote nothing fails its check.
  GLint asInt[4] = {};
  gl("glGetIntegerIndexedvEXT", GLenum(GL_VIEWPORT), GLuint(0), asInt);
  EXPECT_EQ(asInt[2], 70);
  GLboolean asBoolean[4] = {};
  gl("glGetBooleanIndexedvEXT", GLenum(GL_VIEWPORT), GLuint(0), asBoolean);
  EXPECT_EQ(asBoolean[0], GLboolean(GL_TRUE));
  for (const char* name : {"glGetFloati_vEXT", "glGetFloatIndexedvEXT"}) {
    GLfloat asFloat[4] = {};
    gl(name, GLenum(GL_VIEWPORT), GLuint(0), asFloat);
    EXPECT_EQ(asFloat[3], 80.0f) << name;
  }
  for (const char* name : {"glGetDoublei_vEXT", "glGetDoubleIndexedvEXT"}) {
    GLdouble asDouble[4] = {};
    gl(name, GLenum(GL_VIEWPORT), GLuint(0), asDouble);
    EXPECT_EQ(asDouble[1], 6.0) << name;
  }
  // One check covers all the calls above, because GL keeps a recorded error until it is read.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Between glBegin and glEnd every indexed getter is refused.
TEST_P(IndexedStateGetterDriverTest, InsideBeginEndTheGettersAreRefused) {
  if (GetParam().kind != Compat)
    GTEST_SKIP() << "glBegin is a compatibility entry point";
  // Both start at a value the viewport query would not store as its first element, so the checks
  // at the end show that the refused calls wrote nothing.
  GLint i = -7;
  GLfloat f = -7;
  checkErrorsInsideBeginEnd({
      {"glGetIntegeri_v", [&] { gl("glGetIntegeri_v", GLenum(GL_VIEWPORT), GLuint(0), &i); }, GL_INVALID_OPERATION},
      {"glGetFloati_v", [&] { gl("glGetFloati_v", GLenum(GL_VIEWPORT), GLuint(0), &f); }, GL_INVALID_OPERATION},
  });
  EXPECT_EQ(i, -7);
  EXPECT_EQ(f, -7.0f);
}

// The texture-unit rows and capabilities need direct state access: where
// the context's extension list lacks it they are unknown names, and the
// rows that do not need it keep answering.
TEST_P(IndexedStateGetterDriverTest, TheTextureUnitRowsNeedDirectStateAccess) {
  if (!holdsIndexedGetters())
    GTEST_SKIP() << "the ES 1.1 table holds no indexed getter";
  bool listed = false;
  // The loop has no count: glGetStringi returns null for the first index past the end. That last
  // call also records GL_INVALID_VALUE, which the assertion after the loop expects and clears
  // before the queries run.
  for (GLuint i = 0;; ++i) {
    const GLubyte* name = gl<const GLubyte*>("glGetStringi", GLenum(GL_EXTENSIONS), i);
    if (!name)
      break;
    listed = listed || std::string(reinterpret_cast<const char*>(name)) == "GL_EXT_direct_state_access";
  }
  ASSERT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "the list ends with the first index past it";
  // The count each row writes when the extension is listed; without it every row is expected to
  // write nothing.
  const struct {
    GLenum pname;
    size_t written;
  } rows[] = {{GL_TEXTURE_2D, 1},        {GL_TEXTURE_BINDING_2D, 1},   {kIndexedTextureMatrix, 16},
              {kIndexedCurrentTextureCoords, 4}, {kIndexedTextureCoordArray, 1}};
  for (const auto& row : rows) {
    const IndexedAnswer answer = askIndexed(IndexedGetter::Int, row.pname, 0);
    // The same rows are checked in both situations, so the test holds whichever way the context
    // lists the extension.
    EXPECT_EQ(answer.error, listed ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM)) << std::hex << row.pname;
    EXPECT_EQ(answer.written, listed ? row.written : 0u) << std::hex << row.pname;
  }
  // The sampler binding is also a per-unit row, but it has to answer with or without the
  // extension.
  EXPECT_EQ(askIndexed(IndexedGetter::Int, GL_SAMPLER_BINDING, 0).error, GLenum(GL_NO_ERROR));
}

// A fixture of its own, with one compatibility context instead of the parameterised kinds, because
// the test below loses its context on purpose.
class IndexedGetterLostDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }
};

// After a loss the integer and boolean getters record GL_CONTEXT_LOST and
// write nothing, while the floating ones answer as before.
TEST_F(IndexedGetterLostDriverTest, OnlyTheFloatingGettersAnswerALostContext) {
  // Has to be set before the loss. The fractional 1.5 shows that the floating getters still return
  // the stored value unrounded.
  gl("glViewportIndexedf", GLuint(1), 1.5f, 2.0f, 30.0f, 40.0f);
  GLuint query = 0;
  gl("glGenQueries", GLsizei(1), &query);
  gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), query);
  gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
  // Armed after the query commands were issued and before their result is requested, so the wait
  // for that result is what meets the hang.
  kernel().hangNextExecution();
  GLuint64 result = 0;
  gl("glGetQueryObjectui64v", query, GLenum(GL_QUERY_RESULT), &result);
  // Clears the error of the loss itself, so each GL_CONTEXT_LOST seen below was recorded by the
  // getter under test.
  ASSERT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  const struct {
    IndexedGetter getter;
    GLenum error;
    // Empty where the getter must leave the buffer untouched.
    std::vector<double> values;
  } cases[] = {
      {IndexedGetter::Int, GL_CONTEXT_LOST, {}},
      {IndexedGetter::Int64, GL_CONTEXT_LOST, {}},
      {IndexedGetter::Boolean, GL_CONTEXT_LOST, {}},
      {IndexedGetter::Float, GL_NO_ERROR, {1.5, 2, 30, 40}},
      {IndexedGetter::Double, GL_NO_ERROR, {1.5, 2, 30, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kIndexedGetterNames[int(c.getter)]);
    const IndexedAnswer answer = askIndexed(c.getter, GL_VIEWPORT, 1);
    EXPECT_EQ(answer.error, c.error);
    EXPECT_EQ(answer.values, c.values);
  }
}

// Applies to the TEST_P cases only; the lost-context test has its own fixture and runs once.
INSTANTIATE_TEST_SUITE_P(Kinds, IndexedStateGetterDriverTest, ::testing::ValuesIn(kContextCases), contextCaseName);

} // namespace
