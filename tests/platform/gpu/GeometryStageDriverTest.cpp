// The geometry stage through the loaded driver: what a geometry shader
// emits is assembled into its output primitives (strips cut where it calls
// EndPrimitive and where it ends), each input primitive runs once per
// invocation, and gl_in, gl_PrimitiveIDIn and gl_InvocationID read what GL
// says. Expected pixels follow from the emitted positions by GL's
// rasterisation rules, computed here.
#include "tests/platform/gpu/PixelScene.h"

#include <sstream>

namespace qa::test {
namespace {

class GeometryStageDriverTest : public PixelScene {
protected:
  /// Links and uses a program of the three bodies (GLES through its 3.2
  /// shading language, which has the stage).
  void useGeometry(const std::string &Vertex, const std::string &Geometry, const std::string &Fragment) {
    if (gles())
      VersionLine = "#version 320 es\nprecision highp float;\nprecision highp int;\n";
    const GLuint P = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", P, compile(GL_VERTEX_SHADER, Vertex));
    gl("glAttachShader", P, compile(GL_GEOMETRY_SHADER, Geometry));
    gl("glAttachShader", P, compile(GL_FRAGMENT_SHADER, Fragment));
    gl("glLinkProgram", P);
    GLint Ok = 0;
    gl("glGetProgramiv", P, GLenum(GL_LINK_STATUS), &Ok);
    if (!Ok) {
      char Log[2048] = {};
      gl("glGetProgramInfoLog", P, GLsizei(sizeof Log), static_cast<GLsizei *>(nullptr), Log);
      ADD_FAILURE() << "link failed: " << Log;
    }
    gl("glUseProgram", P);
  }

  /// A GLSL vec4 of the clip coordinates of window position (X, Y).
  static std::string clipVec4(float X, float Y) {
    const std::vector<float> C = clip(X, Y);
    std::ostringstream Out;
    Out.precision(9);
    Out << "vec4(" << C[0] << ", " << C[1] << ", " << C[2] << ", " << C[3] << ")";
    return Out.str();
  }
};

/// One emitted vertex, or a cut (EndPrimitive) when Cut is set.
struct EmitStep {
  float X, Y;
  bool Cut;
};

struct OutputCase {
  const char *Name;
  const char *Layout;
  std::vector<EmitStep> Steps;
  bool DesktopOnly;
  /// Whether window pixel (X, Y) is lit.
  std::function<bool(int, int)> Lit;
};

TEST_P(GeometryStageDriverTest, EmittedVerticesFormTheOutputPrimitivesCutWhereTheShaderEndsThem) {
  const std::vector<OutputCase> Cases = {
      // Four one-pixel points at pixel centres.
      {"points",
       "points, max_vertices = 4",
       {{10.5f, 10.5f, false}, {20.5f, 30.5f, false}, {50.5f, 5.5f, false}, {33.5f, 60.5f, false}},
       true,
       [](int X, int Y) {
         return (X == 10 && Y == 10) || (X == 20 && Y == 30) || (X == 50 && Y == 5) || (X == 33 && Y == 60);
       }},
      // Two segments: row 8 from x = 8 to 24 and column 40 from y = 8 to
      // 24; without the cut a third would join them along row 8.
      {"line strips",
       "line_strip, max_vertices = 4",
       {{8, 8.5f, false}, {24, 8.5f, false}, {0, 0, true}, {40.5f, 8, false}, {40.5f, 24, false}},
       false,
       [](int X, int Y) { return (Y == 8 && X >= 8 && X < 24) || (X == 40 && Y >= 8 && Y < 24); }},
      // A square of two triangles, then a triangle whose long edge no pixel
      // centre lies on; without the cut two more triangles would bridge
      // them.
      {"triangle strips",
       "triangle_strip, max_vertices = 7",
       {{8, 8, false},
        {24, 8, false},
        {8, 24, false},
        {24, 24, false},
        {0, 0, true},
        {40, 40, false},
        {56, 40, false},
        {40, 55.5f, false}},
       false,
       [](int X, int Y) {
         const float Cx = X + 0.5f, Cy = Y + 0.5f;
         const bool Square = X >= 8 && X < 24 && Y >= 8 && Y < 24;
         const bool Triangle = Cx > 40 && Cy > 40 && 15.5f * Cx + 16 * Cy < 1508;
         return Square || Triangle;
       }},
  };
  for (const OutputCase &K : Cases) {
    SCOPED_TRACE(K.Name);
    if (K.DesktopOnly && gles())
      continue; // GLES sizes points only through gl_PointSize
    std::string Body;
    for (const EmitStep &Step : K.Steps)
      Body += Step.Cut ? "  EndPrimitive();\n"
                       : "  gl_Position = " + clipVec4(Step.X, Step.Y) + ";\n  EmitVertex();\n";
    fill(0, 0, 0, 1);
    useGeometry(kPositionOnly,
                std::string("layout(points) in;\nlayout(") + K.Layout + ") out;\nvoid main() {\n" + Body + "}\n",
                "out vec4 result;\nvoid main() { result = vec4(1.0, 1.0, 1.0, 1.0); }\n");
    vertices(clip(32, 32));
    draw(GL_POINTS, 1);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const float E = K.Lit(X, Y) ? 1.0f : 0.0f;
        if (Image.window(X, Y).f(1) != E && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << "): " << Image.window(X, Y).f(1) << ", expected " << E;
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_P(GeometryStageDriverTest, EachInvocationReadsItsPrimitiveAndItsInputs) {
  // Two triangles halve the square [4, 28) x [4, 28) along its diagonal;
  // each runs twice, the second invocation 32 pixels to the right. Red
  // tells the primitive, green the invocation, and blue is the vertex
  // stage's ramp of the original x, read through gl_in.
  fill(0, 0, 0, 1);
  useGeometry("layout(location = 0) in vec4 position;\nout vec4 ramp;\n"
              "void main() { gl_Position = position; ramp = vec4((position.x + 1.0) * 0.5); }\n",
              "layout(triangles, invocations = 2) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
              "in vec4 ramp[];\nout vec4 shade;\n"
              "void main() {\n"
              "  for (int i = 0; i < 3; ++i) {\n"
              "    gl_Position = gl_in[i].gl_Position + vec4(float(gl_InvocationID), 0.0, 0.0, 0.0);\n"
              "    shade = vec4(gl_PrimitiveIDIn == 0 ? 0.25 : 0.75, float(gl_InvocationID), ramp[i].x, 1.0);\n"
              "    EmitVertex();\n"
              "  }\n"
              "}\n",
              kShade);
  clipVertices({{4, 4}, {28, 4}, {28, 28}, {4, 4}, {28, 28}, {4, 28}});
  draw(GL_TRIANGLES, 6);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const int Invocation = X >= 32 ? 1 : 0, Sx = X - 32 * Invocation;
      const bool Inside = Sx >= 4 && Sx < 28 && Y >= 4 && Y < 28;
      if (Inside && Sx == Y)
        continue; // the diagonal belongs to one of the two by the fill rule
      const float Expected[3] = {Inside ? (Y < Sx ? 0.25f : 0.75f) : 0.0f, Inside ? float(Invocation) : 0.0f,
                                 Inside ? (Sx + 0.5f) / Size : 0.0f};
      for (int C = 0; C < 3; ++C)
        if (std::fabs(Image.window(X, Y).f(C) - Expected[C]) > 1.0f / 255 && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C)
                        << ", expected " << Expected[C];
    }
  EXPECT_EQ(Wrong, 0);
}

TEST_P(GeometryStageDriverTest, ATriangleStripWithAdjacencyHandsEachTriangleItsNeighbours) {
  // Ten vertices: the strip (4, 8), (4, 40), (20, 8), (20, 40), (36, 8) at
  // the even positions, and at the odd ones, in the strip's order, a
  // vertex beyond each outer edge: left of the first edge, below the
  // first triangle, above the second, below the third and right of its
  // last edge. The geometry stage checks that each adjacent vertex lies
  // across its edge from the triangle's third vertex (green, else red) and
  // draws the triangle.
  fill(0, 0, 0, 1);
  useGeometry(kPositionOnly,
              "layout(triangles_adjacency) in;\nlayout(triangle_strip, max_vertices = 3) out;\nout vec4 shade;\n"
              "float side(vec2 a, vec2 b, vec2 p) { vec2 e = b - a, d = p - a; return e.x * d.y - e.y * d.x; }\n"
              "void main() {\n"
              "  bool ok = true;\n"
              "  for (int k = 0; k < 3; ++k) {\n"
              "    vec2 a = gl_in[2 * k].gl_Position.xy, b = gl_in[(2 * k + 2) % 6].gl_Position.xy;\n"
              "    vec2 across = gl_in[2 * k + 1].gl_Position.xy, third = gl_in[(2 * k + 4) % 6].gl_Position.xy;\n"
              "    ok = ok && side(a, b, across) * side(a, b, third) < 0.0;\n"
              "  }\n"
              "  for (int i = 0; i < 3; ++i) {\n"
              "    gl_Position = gl_in[2 * i].gl_Position;\n"
              "    shade = ok ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n"
              "    EmitVertex();\n"
              "  }\n"
              "}\n",
              kShade);
  clipVertices({{4, 8}, {-12, 8}, {4, 40}, {12, -24}, {20, 8}, {12, 72}, {20, 40},
                {28, -24}, {36, 8}, {44, 40}});
  draw(GL_TRIANGLE_STRIP_ADJACENCY, 10);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      // The strip covers the square [4, 20) x [8, 40) and the triangle
      // (20, 8), (20, 40), (36, 8), whose long edge no centre lies on.
      const float Cx = X + 0.5f, Cy = Y + 0.5f;
      const bool Lit = (X >= 4 && X < 20 && Y >= 8 && Y < 40) || (Cx > 20 && Cy > 8 && 2 * Cx + Cy < 80);
      const float Expected[2] = {0.0f, Lit ? 1.0f : 0.0f};
      for (int C = 0; C < 2; ++C)
        if (Image.window(X, Y).f(C) != Expected[C] && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C)
                        << ", expected " << Expected[C];
    }
  EXPECT_EQ(Wrong, 0);
}

TEST_P(GeometryStageDriverTest, GlLayerSendsEachPrimitiveToItsLayer) {
  // A two-layer array texture is the colour attachment, layered; the
  // window-covering triangles are emitted once to each layer, red to layer
  // 0 and green to layer 1, only over the left half in layer 1.
  constexpr GLsizei Layers = 2;
  GLuint Texture = 0, Framebuffer = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size),
     Layers);
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const float Black[4] = {0, 0, 0, 1};
  gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), Black);
  useGeometry(kPositionOnly,
              "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 6) out;\nout vec4 shade;\n"
              "void main() {\n"
              "  for (int layer = 0; layer < 2; ++layer) {\n"
              "    for (int i = 0; i < 3; ++i) {\n"
              "      gl_Layer = layer;\n"
              "      gl_Position = gl_in[i].gl_Position;\n"
              "      if (layer == 1) gl_Position.x = gl_Position.x * 0.5 - 0.5;\n"
              "      shade = layer == 0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);\n"
              "      EmitVertex();\n"
              "    }\n"
              "    EndPrimitive();\n"
              "  }\n"
              "}\n",
              kShade);
  clipVertices({{0, 0}, {64, 0}, {0, 64}, {64, 0}, {64, 64}, {0, 64}});
  draw(GL_TRIANGLES, 6);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (GLint Layer = 0; Layer < Layers; ++Layer) {
    SCOPED_TRACE(::testing::Message() << "layer " << Layer);
    gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0), Layer);
    std::vector<uint8_t> Pixels(size_t(Size) * Size * 4, 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(Pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const bool Lit = Layer == 0 || X < Size / 2;
        const uint8_t Expected[3] = {uint8_t(Layer == 0 ? 255 : 0), uint8_t(Layer == 1 && Lit ? 255 : 0), 0};
        for (int K = 0; K < 3; ++K)
          if (Pixels[size_t((Y * Size + X) * 4 + K)] != Expected[K] && Wrong++ < 4)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << K << ": "
                          << int(Pixels[size_t((Y * Size + X) * 4 + K)]) << ", expected " << int(Expected[K]);
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_P(GeometryStageDriverTest, GlViewportIndexDrawsEachPrimitiveInItsViewport) {
  // Viewport 0 is the window's left half, viewport 1 its right half; the
  // window-covering triangles go to each, red to 0 and green to 1.
  if (gles())
    GTEST_SKIP() << "GLES 3.1 has no viewport arrays";
  fill(0, 0, 0, 1);
  gl("glViewportIndexedf", GLuint(0), 0.0f, 0.0f, float(Size / 2), float(Size));
  gl("glViewportIndexedf", GLuint(1), float(Size / 2), 0.0f, float(Size / 2), float(Size));
  useGeometry(kPositionOnly,
              "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 6) out;\nout vec4 shade;\n"
              "void main() {\n"
              "  for (int viewport = 0; viewport < 2; ++viewport) {\n"
              "    for (int i = 0; i < 3; ++i) {\n"
              "      gl_ViewportIndex = viewport;\n"
              "      gl_Position = gl_in[i].gl_Position;\n"
              "      shade = viewport == 0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);\n"
              "      EmitVertex();\n"
              "    }\n"
              "    EndPrimitive();\n"
              "  }\n"
              "}\n",
              kShade);
  clipVertices({{0, 0}, {64, 0}, {0, 64}, {64, 0}, {64, 64}, {0, 64}});
  draw(GL_TRIANGLES, 6);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const float Expected[2] = {X < Size / 2 ? 1.0f : 0.0f, X < Size / 2 ? 0.0f : 1.0f};
      for (int C = 0; C < 2; ++C)
        if (Image.window(X, Y).f(C) != Expected[C] && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C)
                        << ", expected " << Expected[C];
    }
  EXPECT_EQ(Wrong, 0);
}

QA_ON_EVERY_API(GeometryStageDriverTest);

} // namespace
} // namespace qa::test
