// How vertices reach the pipeline, seen in the pixels of loaded draws: a
// vertex buffer with a stride and attribute offsets, inputs read in any
// order (with the vertex inputs placed by the link or by the first compile
// of the vertex stage, as OGL_shadersIOOptimization chooses), an indexed
// strip cut by primitive restart, draws whose parameters a buffer holds,
// and instances told apart by gl_InstanceID.
#include "tests/platform/gpu/PixelScene.h"

namespace qa::test {
namespace {

class VertexInputDriverTest : public PixelScene {
protected:
  static bool inside(int X, int Y, int X0, int Y0, int X1, int Y1) { return X >= X0 && X < X1 && Y >= Y0 && Y < Y1; }

  /// Every pixel is Expected(X, Y) in red, green and blue.
  void expectPixels(const SurfaceImage &Image, const std::function<std::array<float, 3>(int, int)> &Expected) {
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const std::array<float, 3> E = Expected(X, Y);
        for (int C = 0; C < 3; ++C)
          if (Image.window(X, Y).f(C) != E[C] && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C)
                          << ", expected " << E[C];
      }
    EXPECT_EQ(Wrong, 0);
  }

  /// Draws a rectangle with programs that read three attributes besides
  /// the position in orders other than their locations' and checks that
  /// each input took its own location's data. \p BeforeUse runs between
  /// the link and glUseProgram.
  void drawInputsReadInAnyOrder(const std::function<void(GLuint)> &BeforeUse = {}) {
    // Three attributes besides the position, every component different, so
    // an input fed from another location's data shows in the colour.
    const float A[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float B[4] = {0.5f, 0.75f, 1.0f, 0.25f};
    const float C[4] = {0.75f, 1.0f, 0.25f, 0.5f};
    struct Case {
      const char *Name;
      const char *Body;
      std::array<float, 3> Expected;
    };
    const Case Cases[] = {
        {"a colour read before the position", "shade = a;\n  gl_Position = position;", {A[0], A[1], A[2]}},
        {"the highest location read first", "shade = vec4(c.x, b.y, a.z, 1.0);\n  gl_Position = position;",
         {C[0], B[1], A[2]}},
        {"the position read between the others",
         "float x = b.x;\n  gl_Position = position;\n  shade = vec4(x, c.y, a.w, 1.0);", {B[0], C[1], A[3]}},
        {"an unread location between read ones", "shade = c;\n  gl_Position = position;", {C[0], C[1], C[2]}},
        {"the instance id read before the attributes",
         "shade = vec4(float(gl_InstanceID)) + b;\n  gl_Position = position;", {B[0], B[1], B[2]}},
    };
    const std::pair<float, float> Corners[4] = {{8, 16}, {40, 16}, {8, 48}, {40, 48}};
    std::vector<float> V;
    for (const auto &P : Corners) {
      for (float F : clip(P.first, P.second))
        V.push_back(F);
      for (const float *Attribute : {A, B, C})
        V.insert(V.end(), Attribute, Attribute + 4);
    }
    for (const Case &K : Cases) {
      SCOPED_TRACE(K.Name);
      fill(0, 0, 0, 1);
      use(std::string("layout(location = 0) in vec4 position;\nlayout(location = 1) in vec4 a;\n"
                      "layout(location = 2) in vec4 b;\nlayout(location = 3) in vec4 c;\nout vec4 shade;\n"
                      "void main() {\n  ") +
              K.Body + "\n}\n",
          kShade, BeforeUse);
      // fill() pointed attributes 0 and 1 at its own rectangle.
      gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(V.size() * 4), static_cast<const void *>(V.data()),
         GLenum(GL_STATIC_DRAW));
      for (GLuint Location = 0; Location < 4; ++Location) {
        gl("glVertexAttribPointer", Location, GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(16 * 4),
           reinterpret_cast<const void *>(uintptr_t(Location * 16)));
        gl("glEnableVertexAttribArray", Location);
      }
      draw(GL_TRIANGLE_STRIP, 4);
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      SurfaceImage Image;
      ASSERT_TRUE(readBack(Image));
      const std::array<float, 3> Inside = {unorm8(K.Expected[0]), unorm8(K.Expected[1]), unorm8(K.Expected[2])};
      expectPixels(Image, [&](int X, int Y) {
        return inside(X, Y, 8, 16, 40, 48) ? Inside : std::array<float, 3>{0, 0, 0};
      });
    }
  }
};

TEST_P(VertexInputDriverTest, AttributesAreReadAtTheirOffsetsWithTheBufferStride) {
  fill(0, 0, 0, 1);
  use(kPositionAndColour, kShade);
  // Ten floats a vertex: two of padding, the position, the colour.
  constexpr int Stride = 10;
  std::vector<float> V;
  const float Colour[4][4] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
  const std::pair<float, float> Corners[4] = {{8, 16}, {40, 16}, {8, 48}, {40, 48}};
  for (int I = 0; I < 4; ++I) {
    V.push_back(-7.0f);
    V.push_back(-7.0f);
    for (float F : clip(Corners[I].first, Corners[I].second))
      V.push_back(F);
    for (float F : Colour[I])
      V.push_back(F);
  }
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(V.size() * 4), static_cast<const void *>(V.data()),
     GLenum(GL_STATIC_DRAW));
  gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(Stride * 4),
     reinterpret_cast<const void *>(uintptr_t(2 * 4)));
  gl("glVertexAttribPointer", GLuint(1), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(Stride * 4),
     reinterpret_cast<const void *>(uintptr_t(6 * 4)));
  gl("glEnableVertexAttribArray", GLuint(0));
  gl("glEnableVertexAttribArray", GLuint(1));
  draw(GL_TRIANGLE_STRIP, 4);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  expectPixels(Image, [](int X, int Y) {
    return inside(X, Y, 8, 16, 40, 48) ? std::array<float, 3>{1, 0, 0} : std::array<float, 3>{0, 0, 0};
  });
}

TEST_P(VertexInputDriverTest, InputsReadInAnyOrderFetchTheirOwnLocations) { drawInputsReadInAnyOrder(); }

TEST_P(VertexInputDriverTest, PrimitiveRestartCutsAnIndexedStrip) {
  fill(0, 0, 0, 1);
  use(kPositionAndColour, kShade);
  // Two separate rectangles, [4, 28) and [36, 60) across, as one strip
  // with a restart index between them.
  std::vector<float> V;
  const std::pair<float, float> Corners[8] = {{4, 8}, {28, 8}, {4, 56}, {28, 56},
                                              {36, 8}, {60, 8}, {36, 56}, {60, 56}};
  for (const auto &C : Corners) {
    for (float F : clip(C.first, C.second))
      V.push_back(F);
    for (float F : {0.0f, 1.0f, 0.0f, 1.0f})
      V.push_back(F);
  }
  vertices(V, 4, 4);
  const uint16_t Indices[] = {0, 1, 2, 3, 0xFFFF, 4, 5, 6, 7};
  GLuint Elements = 0;
  gl("glGenBuffers", GLsizei(1), &Elements);
  gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), Elements);
  gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(sizeof Indices), static_cast<const void *>(Indices),
     GLenum(GL_STATIC_DRAW));
  gl("glEnable", GLenum(GL_PRIMITIVE_RESTART_FIXED_INDEX));
  gl("glDrawElements", GLenum(GL_TRIANGLE_STRIP), GLsizei(9), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  // Without the cut, the strip's triangles (2, 3, 4) and (3, 4, 5) would
  // fill the gap [28, 36).
  expectPixels(Image, [](int X, int Y) {
    const bool In = inside(X, Y, 4, 8, 28, 56) || inside(X, Y, 36, 8, 60, 56);
    return In ? std::array<float, 3>{0, 1, 0} : std::array<float, 3>{0, 0, 0};
  });
}

TEST_P(VertexInputDriverTest, IndirectDrawsTakeTheirParametersFromTheBuffer) {
  // Two rectangles, [4, 28) and [36, 60) across, four vertices each; the
  // element buffer names the first one's vertices twice, so only a base
  // vertex of 4 reaches the second.
  std::vector<float> V;
  const std::pair<float, float> Corners[8] = {{4, 8}, {28, 8}, {4, 56}, {28, 56},
                                              {36, 8}, {60, 8}, {36, 56}, {60, 56}};
  for (const auto &C : Corners) {
    for (float F : clip(C.first, C.second))
      V.push_back(F);
    for (float F : {0.0f, 1.0f, 1.0f, 1.0f})
      V.push_back(F);
  }
  const uint16_t Indices[] = {0, 1, 2, 3, 0, 1, 2, 3};
  struct Case {
    const char *What;
    bool Indexed;
    // After four words of something else: count, instance count, then
    // first (arrays) or first index and base vertex (elements), then base
    // instance.
    std::vector<uint32_t> Command;
    bool Left, Right;
  };
  const Case Cases[] = {
      {"arrays from vertex 4", false, {4, 1, 4, 0}, false, true},
      {"arrays from vertex 0", false, {4, 1, 0, 0}, true, false},
      {"arrays with no instance", false, {4, 0, 0, 0}, false, false},
      {"elements from index 4 with base vertex 4", true, {4, 1, 4, 4, 0}, false, true},
      {"elements from index 0 with base vertex 0", true, {4, 1, 0, 0, 0}, true, false},
  };
  GLuint Elements = 0, Parameters = 0;
  gl("glGenBuffers", GLsizei(1), &Elements);
  gl("glGenBuffers", GLsizei(1), &Parameters);
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    fill(0, 0, 0, 1);
    use(kPositionAndColour, kShade);
    vertices(V, 4, 4);
    gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), Elements);
    gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(sizeof Indices),
       static_cast<const void *>(Indices), GLenum(GL_STATIC_DRAW));
    std::vector<uint32_t> Words = {7, 7, 7, 7};
    Words.insert(Words.end(), K.Command.begin(), K.Command.end());
    gl("glBindBuffer", GLenum(GL_DRAW_INDIRECT_BUFFER), Parameters);
    gl("glBufferData", GLenum(GL_DRAW_INDIRECT_BUFFER), GLsizeiptr(Words.size() * 4),
       static_cast<const void *>(Words.data()), GLenum(GL_STATIC_DRAW));
    const void *Offset = reinterpret_cast<const void *>(uintptr_t(16));
    if (K.Indexed)
      gl("glDrawElementsIndirect", GLenum(GL_TRIANGLE_STRIP), GLenum(GL_UNSIGNED_SHORT), Offset);
    else
      gl("glDrawArraysIndirect", GLenum(GL_TRIANGLE_STRIP), Offset);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    expectPixels(Image, [&](int X, int Y) {
      const bool In = (K.Left && inside(X, Y, 4, 8, 28, 56)) || (K.Right && inside(X, Y, 36, 8, 60, 56));
      return In ? std::array<float, 3>{0, 1, 1} : std::array<float, 3>{0, 0, 0};
    });
  }
}

TEST_P(VertexInputDriverTest, InstancedDrawsReadTheirInstanceId) {
  fill(0, 0, 0, 1);
  use("layout(location = 0) in vec4 position;\nflat out int instance;\n"
      "void main() { gl_Position = position + vec4(float(gl_InstanceID) * 0.5, 0.0, 0.0, 0.0);\n"
      "  instance = gl_InstanceID; }\n",
      "flat in int instance;\nout vec4 result;\n"
      "void main() { result = vec4(float(instance + 1) * 0.25, 1.0, 0.0, 1.0); }\n");
  // A rectangle [0, 12) x [20, 44); instance i moves it 16 i pixels right.
  clipVertices({{0, 20}, {12, 20}, {0, 44}, {12, 44}});
  gl("glDrawArraysInstanced", GLenum(GL_TRIANGLE_STRIP), GLint(0), GLsizei(4), GLsizei(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  expectPixels(Image, [](int X, int Y) {
    for (int I = 0; I < 4; ++I)
      if (inside(X, Y, 16 * I, 20, 16 * I + 12, 44))
        return std::array<float, 3>{unorm8(0.25f * float(I + 1)), 1, 0};
    return std::array<float, 3>{0, 0, 0};
  });
}

QA_ON_EVERY_API(VertexInputDriverTest);

/// The input-output optimisation switched off: the link places the vertex
/// inputs itself.
class InputsPlacedByTheLinkDriverTest : public VertexInputDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_shadersIOOptimization", "0"}};
  }
};

/// The input-output optimisation on: the first compile of the vertex stage
/// places the inputs, and the attribute queries make sure it has run.
class InputsPlacedByTheCompileDriverTest : public VertexInputDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_shadersIOOptimization", "3"}};
  }
};

TEST_P(InputsPlacedByTheLinkDriverTest, InputsReadInAnyOrderFetchTheirOwnLocations) { drawInputsReadInAnyOrder(); }

TEST_P(InputsPlacedByTheCompileDriverTest, InputsReadInAnyOrderFetchTheirOwnLocations) {
  drawInputsReadInAnyOrder();
}

TEST_P(InputsPlacedByTheCompileDriverTest, AnAttributeQueryBeforeTheProgramIsUsedLeavesTheFetchRight) {
  drawInputsReadInAnyOrder([this](GLuint Program) {
    EXPECT_EQ(gl<GLint>("glGetAttribLocation", Program, "position"), 0);
    GLint Active = 0;
    gl("glGetProgramiv", Program, GLenum(GL_ACTIVE_ATTRIBUTES), &Active);
    EXPECT_GE(Active, 2);
  });
}

QA_ON_EVERY_API(InputsPlacedByTheLinkDriverTest);
QA_ON_EVERY_API(InputsPlacedByTheCompileDriverTest);

} // namespace
} // namespace qa::test
