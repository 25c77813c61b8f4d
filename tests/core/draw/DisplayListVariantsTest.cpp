// Variant forms in display lists: each records its canonical float command
// with the components converted (the worked values written out below),
// every 8- and 16-bit input of the normalising forms against a reference
// computed here, and the compile-and-execute entry executing what it
// records.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/Implementations.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace qa {
namespace {

// The mode given to glNewList is paired with the table the test then calls: saveTable under this
// value, compileExecTable under the next one.
constexpr GLenum kVariantCompile = 0x1300;
constexpr GLenum kVariantCompileAndExecute = 0x1301;
// Both packed types use one layout, three 10-bit fields from the low bit up and a 2-bit field at
// the top; the type decides whether a field is read as two's complement. The bits 0x200 are -512
// under this type and 512 under the unsigned one.
constexpr GLenum kVariantSignedPacked = 0x8D9F;
constexpr GLenum kVariantUnsignedPacked = 0x8368;

uint32_t variantBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Every test starts with a fresh compatibility context and reads back the raw words its list
// writer holds. A failed assertion in SetUp keeps the test body from running, so the tests use ctx
// without checking it for null.
class DisplayListVariantsTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }

  // Copies what has been recorded so far, leaving out the 8 bytes at the start of the storage,
  // which are not node data. The subtraction needs first and cursor to lie in the same block, so
  // this suits only short lists. With no storage yet the result is empty.
  std::vector<uint32_t> nodeWords() const {
    const DisplayListStream& nodes = ctx->listWriter.nodes;
    if (!nodes.first)
      return {};
    std::vector<uint32_t> words(size_t(nodes.cursor - nodes.first - 8) / 4);
    std::memcpy(words.data(), nodes.first + 8, words.size() * 4);
    return words;
  }

  /// The node words one call of record leaves in a new list.
  std::vector<uint32_t> recordOne(const std::function<void(DispatchTable&)>& record) {
    // List name 1 is used again for each call. Beginning it anew starts an empty recording, so
    // words from an earlier case don't show up in the next.
    glNewList(1, kVariantCompile);
    record(*ctx->saveTable);
    // The words must be read before glEndList, while the writer still holds the open list's nodes.
    std::vector<uint32_t> words = nodeWords();
    glEndList();
    return words;
  }

  GlContext* ctx = nullptr;
};

// One conversion to check: the call to make, and the single node it must leave. The low half of
// the header is the node's size in bytes with the header included: 0x002D0010 is opcode 45 and 16
// bytes, one header word and three floats.
struct VariantCase {
  const char* what;
  std::function<void(DispatchTable&)> record;
  /// Header (canonical opcode << 16 | size), then the float components.
  uint32_t header;
  std::vector<float> components;
};

// Canonical opcodes: glColor3f 45, glColor4f 62, glNormal3f 325, glIndexf
// 180, glRasterPos3f 431, glWindowPos2f 762, glSecondaryColor3f 473,
// glFogCoordf 167.
TEST_F(DisplayListVariantsTest, VariantsRecordTheirCanonicalCommandWithConvertedComponents) {
  const float inf = std::numeric_limits<float>::infinity();
  // The lambda that uses this array captures it by reference, which works because each record
  // function runs inside this test body.
  const GLshort windowPosition[2] = {-3, 7};
  // x = -512, y = 511, z = 0, w = -2 as signed fields.
  const GLuint signedWord = 0x200u | 0x1FFu << 10 | 0u << 20 | 2u << 30;
  // x = 1023, y = 0, z = 512, w = 3 as unsigned fields.
  const GLuint unsignedWord = 1023u | 0u << 10 | 512u << 20 | 3u << 30;
  // Two signed rules meet in this table. Byte and short components divide by the largest positive
  // value and clamp, so -128 / 127 becomes -1 and 0 stays 0. Signed packed fields follow (2c + 1)
  // / (2^b - 1): -512 gives -1023 / 1023 = -1, 0 gives 1 / 1023, and the 2-bit -2 gives -3 / 3 =
  // -1. 16777217 lies halfway between two floats and rounds to the even one, 16777216, while 1e300
  // overflows to infinity.
  const std::vector<VariantCase> cases = {
      {"glColor3b(-128, 0, 127)", [](DispatchTable& t) { t.Color3b(-128, 0, 127); }, 0x002D0010, {-1.0f, 0.0f, 1.0f}},
      {"glNormal3s(-32768, 0, 32767)", [](DispatchTable& t) { t.Normal3s(-32768, 0, 32767); }, 0x01450010,
       {-1.0f, 0.0f, 1.0f}},
      {"glColor4ub(255, 0, 128, 1)", [](DispatchTable& t) { t.Color4ub(255, 0, 128, 1); }, 0x003E0014,
       {1.0f, 0.0f, float(128.0 * (1.0 / 255.0)), float(1.0 / 255.0)}},
      {"glColor3ui(4294967295, 0, 0) at the full scale", [](DispatchTable& t) { t.Color3ui(4294967295u, 0, 0); },
       0x002D0010, {1.0f, 0.0f, 0.0f}},
      {"glRasterPos3i(16777217, ...) rounds", [](DispatchTable& t) { t.RasterPos3i(16777217, -2, 0); }, 0x01AF0010,
       {16777216.0f, -2.0f, 0.0f}},
      {"glColor3d(1e300, -1e300, 0.5)", [](DispatchTable& t) { t.Color3d(1e300, -1e300, 0.5); }, 0x002D0010,
       {inf, -inf, 0.5f}},
      {"glIndexub(200) unscaled", [](DispatchTable& t) { t.Indexub(200); }, 0x00B40008, {200.0f}},
      {"glWindowPos2sv", [&windowPosition](DispatchTable& t) { t.WindowPos2sv(windowPosition); }, 0x02FA000C,
       {-3.0f, 7.0f}},
      {"glSecondaryColor3usv", [](DispatchTable& t) {
         const GLushort v[3] = {65535, 0, 1};
         t.SecondaryColor3usv(v);
       },
       0x01D90010, {1.0f, 0.0f, float(1.0 / 65535.0)}},
      {"glFogCoordd", [](DispatchTable& t) { t.FogCoordd(0.25); }, 0x00A70008, {0.25f}},
      {"glColorP4ui signed", [signedWord](DispatchTable& t) { t.ColorP4ui(kVariantSignedPacked, signedWord); },
       0x003E0014, {-1.0f, 1.0f, 1.0f / 1023.0f, -1.0f}},
      {"glColorP4uiv unsigned", [unsignedWord](DispatchTable& t) { t.ColorP4uiv(kVariantUnsignedPacked, &unsignedWord); },
       0x003E0014, {1.0f, 0.0f, 512.0f / 1023.0f, 1.0f}},
      {"glNormalP3ui: any other type is unsigned", [unsignedWord](DispatchTable& t) { t.NormalP3ui(GL_FLOAT, unsignedWord); },
       0x01450010, {1.0f, 0.0f, 512.0f / 1023.0f}},
  };
  for (const VariantCase& c : cases) {
    const std::vector<uint32_t> words = recordOne(c.record);
    // A wrong count ends the test here, which keeps the indexing below in range. It also catches a
    // variant that records an extra node or drops a component.
    ASSERT_EQ(words.size(), 1 + c.components.size()) << c.what;
    EXPECT_EQ(words[0], c.header) << c.what;
    for (size_t i = 0; i < c.components.size(); ++i)
      EXPECT_EQ(words[1 + i], variantBits(c.components[i])) << c.what << ", component " << i;
  }
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// Unlike VariantCase, the expected words are given raw, since these nodes can mix an index or
// unit, integers and halves of doubles with floats.
struct VariantWordsCase {
  const char* what;
  std::function<void(DispatchTable&)> record;
  std::vector<uint32_t> words;
};

// Splits a double into its two 32-bit halves in memory order, the order in which a plain copy of
// the double would put them in the node.
std::vector<uint32_t> variantDoubleWords(double d) {
  uint32_t w[2];
  std::memcpy(w, &d, 8);
  return {w[0], w[1]};
}

// The vertex, texture-coordinate and generic-attribute families: the unit
// or index passes unchanged, integer attributes keep their bits, doubles
// of the L forms stay doubles, packed fields are exact floats unless an
// attribute asks for normalising. Canonical opcodes: glVertex2f 629,
// glVertex3f 638, glTexCoord2f 507, glMultiTexCoord1f 250,
// glMultiTexCoord2f 259, glVertexAttrib4f 704, glVertexAttribI4ui 730,
// glVertexAttribL2d 735.
TEST_F(DisplayListVariantsTest, AttributeVariantsRecordTheirCanonicalNodes) {
  // Header for opcode 735 with 24 bytes, then attribute index 9; two doubles add four words,
  // making six in all. 1/3 has no exact float and -1e300 is out of float range, so a detour
  // through float would change the words.
  std::vector<uint32_t> doubles = {0x02DF0018, 9};
  for (double d : {1.0 / 3.0, -1e300})
    for (uint32_t w : variantDoubleWords(d))
      doubles.push_back(w);
  // Inputs sit where a wrong conversion would show. -16777219 is halfway between two floats and
  // goes to the even one, -16777220. Byte -128 widens to 0xFFFFFF80 in the integer form, but
  // clamps to -1 in the normalised form, as -127 also yields. Packed 0x3FF is -1 as a signed
  // field, and a normalised signed 0 becomes 1/1023 in ten bits and 1/3 in two.
  const std::vector<VariantWordsCase> cases = {
      {"glVertex3d narrows", [](DispatchTable& t) { t.Vertex3d(0.1, 1e300, -2.0); }, 
       {0x027E0010, variantBits(0.1f), variantBits(std::numeric_limits<float>::infinity()), variantBits(-2.0f)}},
      {"glMultiTexCoord2sv keeps the unit", [](DispatchTable& t) {
         const GLshort v[2] = {-3, 4};
         t.MultiTexCoord2sv(GL_TEXTURE3, v);
       },
       {0x01030010, GL_TEXTURE3, variantBits(-3.0f), variantBits(4.0f)}},
      {"glVertexAttrib4uiv(4294967295) unscaled", [](DispatchTable& t) {
         const GLuint v[4] = {4294967295u, 0, 1, 2};
         t.VertexAttrib4uiv(5, v);
       },
       {0x02C00018, 5, variantBits(4294967296.0f), 0, variantBits(1.0f), variantBits(2.0f)}},
      {"glVertexAttrib4Nubv normalised", [](DispatchTable& t) {
         const GLubyte v[4] = {255, 0, 51, 1};
         t.VertexAttrib4Nubv(2, v);
       },
       {0x02C00018, 2, variantBits(1.0f), 0, variantBits(float(51.0 * (1.0 / 255.0))), variantBits(float(1.0 / 255.0))}},
      {"glVertexAttribI4bv(-1) sign-extended", [](DispatchTable& t) {
         const GLbyte v[4] = {-1, 2, -128, 0};
         t.VertexAttribI4bv(1, v);
       },
       {0x02DA0018, 1, 0xFFFFFFFFu, 2, 0xFFFFFF80u, 0}},
      {"glVertex2i rounds beyond 2^24", [](DispatchTable& t) { t.Vertex2i(16777217, -16777219); },
       {0x0275000C, variantBits(16777216.0f), variantBits(-16777220.0f)}},
      {"glVertexAttrib4Nbv clamps the most negative", [](DispatchTable& t) {
         const GLbyte v[4] = {-128, -127, 127, 64};
         t.VertexAttrib4Nbv(0, v);
       },
       {0x02C00018, 0, variantBits(-1.0f), variantBits(-1.0f), variantBits(1.0f), variantBits(float(64.0 * (1.0 / 127.0)))}},
      {"glVertexP3ui signed fields as exact floats",
       [](DispatchTable& t) { t.VertexP3ui(kVariantSignedPacked, 0x200u | 0x1FFu << 10 | 0x3FFu << 20); },
       {0x027E0010, variantBits(-512.0f), variantBits(511.0f), variantBits(-1.0f)}},
      {"glTexCoordP2uiv unsigned fields", [](DispatchTable& t) {
         const GLuint word = 1023u | 5u << 10;
         t.TexCoordP2uiv(kVariantUnsignedPacked, &word);
       },
       {0x01FB000C, variantBits(1023.0f), variantBits(5.0f)}},
      {"glMultiTexCoordP1ui keeps the unit",
       [](DispatchTable& t) { t.MultiTexCoordP1ui(GL_TEXTURE2, kVariantUnsignedPacked, 7u); },
       {0x00FA000C, GL_TEXTURE2, variantBits(7.0f)}},
      {"glVertexAttribP4ui normalised, signed", [](DispatchTable& t) {
         t.VertexAttribP4ui(3, kVariantSignedPacked, GL_TRUE, 0u | 0x200u << 10 | 0x1FFu << 20 | 0u << 30);
       },
       {0x02C00018, 3, variantBits(1.0f / 1023.0f), variantBits(-1.0f), variantBits(1.0f), variantBits(1.0f / 3.0f)}},
      {"glVertexAttribP4ui not normalised", [](DispatchTable& t) {
         t.VertexAttribP4ui(4, kVariantUnsignedPacked, GL_FALSE, 1023u | 3u << 30);
       },
       {0x02C00018, 4, variantBits(1023.0f), 0, 0, variantBits(3.0f)}},
      {"glVertexAttribL2dv bit for bit", [](DispatchTable& t) {
         const GLdouble v[2] = {1.0 / 3.0, -1e300};
         t.VertexAttribL2dv(9, v);
       },
       doubles},
  };
  for (const VariantWordsCase& c : cases)
    EXPECT_EQ(recordOne(c.record), c.words) << c.what;
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// The normalising families against value / (2^(b-1) - 1) clamped at -1 and
// value / (2^b - 1), each rounded once from the exact double quotient of a
// product by the nearest double of the fraction.
TEST_F(DisplayListVariantsTest, EveryByteAndShortInputNormalisesAsTheReference) {
  // The product stays in double until the single conversion to float, so it is rounded to float
  // only once. The clamp matters just for the most negative signed input: -32768 / 32767 is
  // slightly below -1. Unsigned values never reach it.
  const auto reference = [](double value, double fraction) {
    return variantBits(float(std::max(-1.0, value * fraction)));
  };
  // The range joins the signed and unsigned 16-bit ranges, and the byte ranges lie within it. An
  // input that doesn't fit a form is replaced by 0 for that call and its result is not checked, so
  // every pass records the same four nodes.
  for (int v = -32768; v <= 65535; ++v) {
    const bool isShort = v <= 32767, isUshort = v >= 0, isByte = v >= -128 && v <= 127, isUbyte = v >= 0 && v <= 255;
    const std::vector<uint32_t> words = recordOne([&](DispatchTable& t) {
      t.Color4s(GLshort(isShort ? v : 0), GLshort(0), GLshort(0), GLshort(0));
      t.Color4us(GLushort(isUshort ? v : 0), 0, 0, 0);
      t.Color4b(GLbyte(isByte ? v : 0), 0, 0, 0);
      t.Color4ub(GLubyte(isUbyte ? v : 0), 0, 0, 0);
    });
    // Four nodes of five words each, a header and four components. The first component of each
    // node is therefore at word 1, 6, 11 and 16, the positions listed in the checks.
    ASSERT_EQ(words.size(), 20u);
    const struct {
      bool applies;
      size_t word;
      double fraction;
      const char* form;
    } checks[] = {{isShort, 1, 1.0 / 32767, "glColor4s"},
                  {isUshort, 6, 1.0 / 65535, "glColor4us"},
                  {isByte, 11, 1.0 / 127, "glColor4b"},
                  {isUbyte, 16, 1.0 / 255, "glColor4ub"}};
    for (const auto& check : checks) {
      // A form is compared only when v fits its type: for v = 200 that is short, unsigned short
      // and unsigned byte, but not signed byte.
      if (check.applies) {
        EXPECT_EQ(words[check.word], reference(v, check.fraction)) << check.form << " " << v;
      }
    }
  }
}

// GL_COMPILE_AND_EXECUTE: glColor3b(127, 0, 0) makes (1, 0, 0, 1) current
// and records the one glColor3f node.
TEST_F(DisplayListVariantsTest, CompileAndExecuteRunsTheCanonicalCommandWithTheRecordedValues) {
  glNewList(1, kVariantCompileAndExecute);
  // The call goes straight to the compile-and-execute table, so the one call must both leave a
  // node and change the current colour.
  ctx->compileExecTable->Color3b(127, 0, 0);
  const std::vector<uint32_t> words = nodeWords();
  glEndList();
  const std::vector<uint32_t> expected = {0x002D0010, variantBits(1.0f), 0, 0};
  EXPECT_EQ(words, expected);
  float color[4] = {};
  // Queried after the list is closed and without calling the list, so the colour can only come
  // from the execution during compiling. The node holds three components; the alpha of 1 is what a
  // three-component colour command sets.
  glGetFloatv(0x0B00, color); // GL_CURRENT_COLOR
  EXPECT_EQ(color[0], 1.0f);
  EXPECT_EQ(color[1], 0.0f);
  EXPECT_EQ(color[2], 0.0f);
  EXPECT_EQ(color[3], 1.0f);
}

} // namespace
} // namespace qa
