// The colour, normal, texture-coordinate and material entry points through
// the loaded driver: per-vertex values of an immediate-mode triangle that
// the generated program reads reach the vertex buffers the kernel
// receives, converted, and glMaterial is taken inside glBegin/glEnd; a
// GLSL program that reads the colour, the normal and texture unit 0 finds
// all three in the vertex buffers (the generated programs read no texture
// coordinates yet); with colour material on, the last colour
// reaches the material a compatibility program reads; an OpenGL ES 1
// context refuses the parameters it lacks; the values a glPopAttrib gives
// back are those the next primitive's vertices carry.
#include "tests/core/draw/ImmediateDrawReadback.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/VertexDefaultBlock.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kCvdDiffuse = 0x1201;
constexpr GLenum kCvdShininess = 0x1601;
constexpr GLenum kCvdColorIndexes = 0x1603;
constexpr GLenum kCvdColorMaterial = 0x0B57;

class CurrentValueDriver : public LoadedContext {
protected:
  static std::vector<ImmediateDrawSeen> drawsSince(size_t start) {
    gl("glFlush");
    return immediateDrawsIn(kernel().submittedBatches(), start);
  }
};

TEST_F(CurrentValueDriver, PerVertexColoursReachTheVertexBufferOfAnUnlitDraw) {
  const size_t start = kernel().submittedBatches().size();
  gl("glBegin", GLenum(GL_TRIANGLES));
  gl("glColor3ub", GLubyte(255), GLubyte(0), GLubyte(128));
  gl("glNormal3b", GLbyte(-128), GLbyte(0), GLbyte(127));
  gl("glTexCoord2f", 0.5f, 0.25f);
  gl("glVertex3f", -0.5f, -0.5f, 0.0f);
  gl("glColor4b", GLbyte(0), GLbyte(127), GLbyte(-128), GLbyte(64));
  gl("glVertex3f", 0.5f, -0.5f, 0.0f);
  gl("glNormal3s", GLshort(0), GLshort(32767), GLshort(0));
  gl("glMultiTexCoord1s", GLenum(GL_TEXTURE0), GLshort(7));
  const GLfloat red[4] = {1, 0, 0, 1};
  gl("glMaterialfv", GLenum(GL_FRONT), kCvdDiffuse, red);
  gl("glVertex3f", 0.0f, 0.5f, 0.0f);
  gl("glEnd");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "glMaterial is taken inside glBegin/glEnd";
  const std::vector<ImmediateDrawSeen> draws = drawsSince(start);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].count, 3u);
  // The generated fixed-function program reads the position and, unlit,
  // the colour. A vertex an attribute skipped holds the value before it.
  ASSERT_EQ(draws[0].pitches, (std::vector<uint32_t>{16, 16}));
  const float half = float(128.0 / 255.0), b64 = float(64.0 / 127.0);
  EXPECT_EQ(readImmediateDraw(kernel(), draws[0], 1, 0, 12),
            (std::vector<float>{1, 0, half, 1, 0, 1, -1, b64, 0, 1, -1, b64}));
}

// Lit, the generated program reads the normal, three floats a vertex.
TEST_F(CurrentValueDriver, PerVertexNormalsReachTheVertexBufferOfALitDraw) {
  gl("glEnable", GLenum(0x0B50)); // GL_LIGHTING
  const size_t start = kernel().submittedBatches().size();
  gl("glBegin", GLenum(GL_TRIANGLES));
  gl("glNormal3b", GLbyte(-128), GLbyte(0), GLbyte(127));
  gl("glVertex3f", -0.5f, -0.5f, 0.0f);
  gl("glVertex3f", 0.5f, -0.5f, 0.0f);
  gl("glNormal3s", GLshort(0), GLshort(32767), GLshort(0));
  gl("glVertex3f", 0.0f, 0.5f, 0.0f);
  gl("glEnd");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<ImmediateDrawSeen> draws = drawsSince(start);
  ASSERT_EQ(draws.size(), 1u);
  const auto normals = std::find(draws[0].pitches.begin(), draws[0].pitches.end(), 12u);
  ASSERT_NE(normals, draws[0].pitches.end()) << "a stream of three floats";
  const auto k = uint32_t(normals - draws[0].pitches.begin());
  EXPECT_EQ(readImmediateDraw(kernel(), draws[0], k, 0, 9), (std::vector<float>{-1, 0, 1, -1, 0, 1, 0, 1, 0}));
}

class Gles1CurrentValueDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

TEST_F(Gles1CurrentValueDriver, MaterialsRefuseWhatOpenGlEs1LacksAndTakeFixedPointValues) {
  const GLfloat indexes[3] = {1, 2, 3};
  const GLfixed colour[4] = {0x10000, 0x8000, 0, 0x10000};
  // Shininess 200 is refused after the 16.16 conversion, 16 is taken.
  checkErrors({
      {"colour indexes", [&] { gl("glMaterialfv", GLenum(GL_FRONT_AND_BACK), kCvdColorIndexes, indexes); },
       GL_INVALID_ENUM},
      {"fixed shininess above 128", [] { gl("glMaterialx", GLenum(GL_FRONT), kCvdShininess, GLfixed(200 << 16)); },
       GL_INVALID_VALUE},
      {"fixed shininess 16", [] { gl("glMaterialx", GLenum(GL_FRONT), kCvdShininess, GLfixed(16 << 16)); },
       GL_NO_ERROR},
      {"scalar colour", [] { gl("glMaterialx", GLenum(GL_FRONT), kCvdDiffuse, GLfixed(0)); }, GL_INVALID_ENUM},
      {"fixed colour vector", [&] { gl("glMaterialxv", GLenum(GL_FRONT), kCvdDiffuse, colour); }, GL_NO_ERROR},
  });
}

class ColourMaterialDriver : public VertexDefaultBlockContext {};

TEST_F(ColourMaterialDriver, TheLastColourGivenBecomesTheTrackedMaterialColour) {
  // A colour given after the primitive's last vertex is the last one given
  // too, though no vertex was drawn with it.
  struct Case {
    const char* what;
    bool afterTheVertex;
    GLubyte colour[4];
  };
  const Case cases[] = {{"before the vertex", false, {128, 64, 32, 192}},
                        {"after the last vertex", true, {32, 160, 96, 64}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glDisable", kCvdColorMaterial);
    usePositionProgram("p * gl_FrontMaterial.diffuse");
    gl("glBegin", GLenum(GL_POINTS));
    if (!c.afterTheVertex)
      gl("glColor4ubv", c.colour);
    gl("glVertex2f", 0.0f, 0.0f);
    if (c.afterTheVertex)
      gl("glColor4ubv", c.colour);
    gl("glEnd");
    // The points go with this batch, and the store is rewound before the
    // colour is tracked: the draw below is the only one of its batch.
    gl("glFlush");
    gl("glEnable", kCvdColorMaterial);
    gl("glColorMaterial", GLenum(GL_FRONT), kCvdDiffuse);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    const uint64_t block = drawAndFindVertexDefaultBlock();
    ASSERT_NE(block, 0u);
    std::vector<float> expected;
    for (GLubyte channel : c.colour)
      expected.push_back(float(channel / 255.0));
    EXPECT_GE(findVec4Aligned(gpuFloatsAt(block, 128), expected), 0) << "the last colour given";
  }
}

class AttributeProgramDriver : public VertexDefaultBlockContext {
protected:
  /// The vertex values of entry k of a draw, as many floats a vertex as
  /// its pitch holds (at most four), for the draw's three vertices.
  static std::vector<float> entryValues(const ImmediateDrawSeen& draw, uint32_t k) {
    const uint32_t n = std::min(draw.pitches[k] / 4, 4u);
    std::vector<float> values;
    for (uint32_t v = 0; v < 3; ++v)
      for (float f : readImmediateDraw(kernel(), draw, k, v, n))
        values.push_back(f);
    return values;
  }
};

// A program that reads the colour, the normal and texture unit 0 makes
// the draw fetch all three: each reaches its own vertex buffer, per
// vertex and converted, a vertex the call skipped holding the value
// before it.
TEST_F(AttributeProgramDriver, ColoursNormalsAndTextureCoordinatesReachTheirVertexBuffers) {
  usePositionProgram("p + gl_Vertex + gl_Color + vec4(gl_Normal, 0.0) + gl_MultiTexCoord0");
  const size_t start = kernel().submittedBatches().size();
  gl("glBegin", GLenum(GL_TRIANGLES));
  gl("glColor3ub", GLubyte(255), GLubyte(0), GLubyte(128));
  gl("glNormal3b", GLbyte(-128), GLbyte(0), GLbyte(127));
  gl("glTexCoord2f", 0.5f, 0.25f);
  gl("glVertex3f", -0.5f, -0.5f, 0.0f);
  gl("glColor4f", 0.0f, 1.0f, 0.0f, 0.5f);
  gl("glMultiTexCoord2s", GLenum(GL_TEXTURE0), GLshort(7), GLshort(-2));
  gl("glVertex3f", 0.5f, -0.5f, 0.0f);
  gl("glNormal3s", GLshort(0), GLshort(32767), GLshort(0));
  gl("glTexCoord4f", 1.0f, 2.0f, 3.0f, 4.0f);
  gl("glVertex3f", 0.0f, 0.5f, 0.0f);
  gl("glEnd");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const std::vector<ImmediateDrawSeen> draws = immediateDrawsIn(kernel().submittedBatches(), start);
  ASSERT_EQ(draws.size(), 1u);
  const float half = float(128.0 / 255.0);
  struct Stream {
    const char* what;
    std::vector<float> perVertex[3];
  } const streams[] = {
      {"colours", {{1, 0, half, 1}, {0, 1, 0, 0.5f}, {0, 1, 0, 0.5f}}},
      {"normals", {{-1, 0, 1}, {-1, 0, 1}, {0, 1, 0}}},
      {"texture coordinates", {{0.5f, 0.25f, 0, 1}, {7, -2, 0, 1}, {1, 2, 3, 4}}},
  };
  for (const Stream& stream : streams) {
    SCOPED_TRACE(stream.what);
    bool found = false;
    for (uint32_t k = 0; k < draws[0].pitches.size() && !found; ++k) {
      const uint32_t n = std::min(draws[0].pitches[k] / 4, 4u);
      if (n == 0 || n > stream.perVertex[0].size())
        continue;
      std::vector<float> expected;
      for (const std::vector<float>& vertex : stream.perVertex)
        expected.insert(expected.end(), vertex.begin(), vertex.begin() + n);
      // A stream narrower than its values keeps components the vertices
      // never differ in; it must still tell them apart from the others.
      found = n >= 2 && entryValues(draws[0], k) == expected;
    }
    EXPECT_TRUE(found) << "no vertex buffer holds them";
  }
}

// A pop of the current group gives the values of the push back through
// the current-value calls, the texture coordinate by its saved component
// count: the next primitive's vertices, which give none of their own,
// carry them.
TEST_F(AttributeProgramDriver, APoppedCurrentGroupGivesTheNextPrimitiveItsValues) {
  constexpr GLbitfield kGlCurrentBit = 0x1, kGlLightingBit = 0x40;
  usePositionProgram("p + gl_Vertex + gl_Color + gl_MultiTexCoord0");
  const struct {
    const char* what;
    GLbitfield mask;
    std::vector<float> colour, texCoord;
  } cases[] = {
      {"current group", kGlCurrentBit, {1, 0, 0.5f, 1}, {0.5f, 0.25f, 0, 1}},
      {"lighting group", kGlLightingBit, {0, 1, 0, 0.5f}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glColor4f", 1.0f, 0.0f, 0.5f, 1.0f);
    gl("glTexCoord2f", 0.5f, 0.25f);
    gl("glPushAttrib", c.mask);
    gl("glColor4f", 0.0f, 1.0f, 0.0f, 0.5f);
    gl("glTexCoord4f", 1.0f, 2.0f, 3.0f, 4.0f);
    gl("glPopAttrib");
    const size_t start = kernel().submittedBatches().size();
    gl("glBegin", GLenum(GL_TRIANGLES));
    gl("glVertex3f", -0.5f, -0.5f, 0.0f);
    gl("glVertex3f", 0.5f, -0.5f, 0.0f);
    gl("glVertex3f", 0.0f, 0.5f, 0.0f);
    gl("glEnd");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    const std::vector<ImmediateDrawSeen> draws = immediateDrawsIn(kernel().submittedBatches(), start);
    ASSERT_EQ(draws.size(), 1u);
    for (const std::vector<float>* value : {&c.colour, &c.texCoord}) {
      // A value no vertex of the primitive gives is one element that every
      // vertex reads.
      bool found = false;
      for (uint32_t k = 0; k < draws[0].pitches.size() && !found; ++k)
        found = readImmediateDraw(kernel(), draws[0], k, 0, 4) == *value;
      EXPECT_TRUE(found) << "no vertex buffer holds " << (*value)[0] << ", " << (*value)[1] << ", " << (*value)[2]
                         << ", " << (*value)[3];
    }
  }
}

} // namespace
} // namespace qa::test
