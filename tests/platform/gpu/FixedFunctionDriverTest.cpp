// A compatibility context without a program draws with the programs the
// driver generates for fixed-function processing: the pixels follow GL's
// rules for the colour array, the current colour, per-vertex colours of
// glBegin/glEnd and the lighting equation.
#include "tests/platform/gpu/PixelScene.h"

#include <algorithm>

namespace qa::test {
namespace {

// Compatibility-profile enums the core header does not carry.
constexpr GLenum kCurrentColor = 0x0B00, kVertexArray = 0x8074, kNormalArray = 0x8075, kColorArray = 0x8076;
constexpr GLenum kLighting = 0x0B50, kLight0 = 0x4000, kAmbient = 0x1200, kDiffuse = 0x1201, kSpecular = 0x1202,
                 kPosition = 0x1203, kLightModelAmbient = 0x0B53, kFrontAndBack = 0x0408, kEmission = 0x1600;

using Rgba = std::array<float, 4>;

/// A triangle whose edges pass through no pixel centre, at window
/// positions.
constexpr float kFfTriangle[3][2] = {{4, 6}, {60, 10}, {20, 58}};

class FixedFunctionDriverTest : public PixelScene {
protected:
  void SetUp() override {
    PixelScene::SetUp();
    if (HasFatalFailure())
      return;
    // The fill leaves generic arrays 0 and 1 enabled: a fixed-function draw
    // reads the conventional arrays, not these.
    fill(1, 1, 1, 1);
    gl("glUseProgram", GLuint(0));
  }

  /// The triangle through the vertex array of one buffer, with the colour
  /// array when \p WithColours and a normal array of \p Normal at every
  /// vertex when given.
  void triangleArrays(const Rgba (&Colours)[3], bool WithColours, const float *Normal = nullptr) {
    constexpr GLsizei Stride = 44;
    std::vector<float> V;
    for (int I = 0; I < 3; ++I) {
      for (float F : clip(kFfTriangle[I][0], kFfTriangle[I][1]))
        V.push_back(F);
      for (float F : Colours[I])
        V.push_back(F);
      for (int C = 0; C < 3; ++C)
        V.push_back(Normal ? Normal[C] : 0.0f);
    }
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(V.size() * 4), static_cast<const void *>(V.data()),
       GLenum(GL_STATIC_DRAW));
    // The shaded fills leave generic arrays 0 and 1 enabled; an enabled
    // generic array 0 would stand for the position in place of the vertex
    // array.
    gl("glDisableVertexAttribArray", GLuint(0));
    gl("glDisableVertexAttribArray", GLuint(1));
    gl("glEnableClientState", kVertexArray);
    gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), Stride, static_cast<const void *>(nullptr));
    if (WithColours) {
      gl("glEnableClientState", kColorArray);
      gl("glColorPointer", GLint(4), GLenum(GL_FLOAT), Stride, reinterpret_cast<const void *>(uintptr_t(16)));
    }
    if (Normal) {
      gl("glEnableClientState", kNormalArray);
      gl("glNormalPointer", GLenum(GL_FLOAT), Stride, reinterpret_cast<const void *>(uintptr_t(32)));
    }
    draw(GL_TRIANGLES, 3);
    gl("glDisableClientState", kVertexArray);
    gl("glDisableClientState", kColorArray);
    gl("glDisableClientState", kNormalArray);
  }

  /// Checks every pixel: outside the triangle, or where \p Kept (when
  /// given) drops the pixel, the white fill; inside \p Expected at the
  /// centre's barycentric weights (an interpolated colour), within the
  /// 8-bit storage and the interpolation's slack; at least \p MinInside
  /// pixels drawn.
  void expectTriangle(const std::function<Rgba(const double (&L)[3])> &Expected,
                      const std::function<bool(int, int)> &Kept = nullptr, int MinInside = 1000) {
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    const float(&P)[3][2] = kFfTriangle;
    const double Area = (P[1][0] - P[0][0]) * (P[2][1] - P[0][1]) - (P[2][0] - P[0][0]) * (P[1][1] - P[0][1]);
    int Wrong = 0, Inside = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const double Px = X + 0.5, Py = Y + 0.5;
        double L[3];
        for (int I = 0; I < 3; ++I) {
          const float *A = P[(I + 1) % 3], *B = P[(I + 2) % 3];
          L[I] = ((B[0] - A[0]) * (Py - A[1]) - (B[1] - A[1]) * (Px - A[0])) / Area;
        }
        const bool In = L[0] > 0 && L[1] > 0 && L[2] > 0 && (!Kept || Kept(X, Y));
        Inside += In;
        const Rgba E = In ? Expected(L) : Rgba{1, 1, 1, 1};
        for (int Ch = 0; Ch < 4; ++Ch) {
          const float Got = Image.window(X, Y).f(Ch);
          const float Want = std::clamp(E[Ch], 0.0f, 1.0f);
          if (std::fabs(Got - Want) > 1.5f / 255.0f && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Ch << ": " << Got << ", expected "
                          << Want;
        }
      }
    EXPECT_GT(Inside, MinInside);
    EXPECT_EQ(Wrong, 0);
  }
};

Rgba interpolate(const Rgba (&C)[3], const double (&L)[3]) {
  Rgba Out{};
  for (int Ch = 0; Ch < 4; ++Ch)
    Out[Ch] = float(L[0] * C[0][Ch] + L[1] * C[1][Ch] + L[2] * C[2][Ch]);
  return Out;
}

TEST_P(FixedFunctionDriverTest, ColoursReachThePixelsAsGlInterpolatesThem) {
  const Rgba C[3] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 1}};
  const Rgba Current = {0.25f, 0.5f, 0.75f, 1.0f};
  struct Case {
    const char *What;
    bool Immediate, PerVertex;
  };
  for (const Case &K : {Case{"colour array", false, true}, Case{"current colour, no colour array", false, false},
                        Case{"glBegin with a colour per vertex", true, true},
                        Case{"glBegin with one glColor before it", true, false}}) {
    SCOPED_TRACE(K.What);
    fill(1, 1, 1, 1);
    gl("glUseProgram", GLuint(0));
    gl("glColor4fv", Current.data());
    if (K.Immediate) {
      gl("glBegin", GLenum(GL_TRIANGLES));
      for (int I = 0; I < 3; ++I) {
        if (K.PerVertex)
          gl("glColor4fv", C[I].data());
        gl("glVertex4fv", clip(kFfTriangle[I][0], kFfTriangle[I][1]).data());
      }
      gl("glEnd");
    } else {
      triangleArrays(C, K.PerVertex);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (K.PerVertex)
      expectTriangle([&](const double(&L)[3]) { return interpolate(C, L); });
    else
      expectTriangle([&](const double(&)[3]) { return Current; });
  }
}

// GL_POLYGON_STIPPLE keeps the pixels whose bit of the pattern is set: bit
// x mod 32 of row y mod 32 in window coordinates, row 0 the bottom one and
// the first byte's high bit the first column.
TEST_P(FixedFunctionDriverTest, APolygonStippleKeepsThePixelsOfItsSetBits) {
  constexpr GLenum kPolygonStipple = 0x0B42;
  uint8_t Pattern[128];
  for (int I = 0; I < 128; ++I)
    Pattern[I] = uint8_t(I * 37 + (I / 4) * 11 + 5);
  gl("glPolygonStipple", static_cast<const GLubyte *>(Pattern));
  gl("glEnable", kPolygonStipple);
  gl("glColor4f", 0.0f, 0.5f, 1.0f, 1.0f);
  gl("glBegin", GLenum(GL_TRIANGLES));
  for (int I = 0; I < 3; ++I)
    gl("glVertex4fv", clip(kFfTriangle[I][0], kFfTriangle[I][1]).data());
  gl("glEnd");
  gl("glDisable", kPolygonStipple);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectTriangle([](const double(&)[3]) { return Rgba{0, 0.5f, 1, 1}; },
                 [&](int X, int Y) {
                   const uint8_t Byte = Pattern[4 * (Y % 32) + (X % 32) / 8];
                   return (Byte >> (7 - X % 8) & 1) != 0;
                 },
                 500);
}

// GL_ALPHA_TEST keeps a fragment when its alpha compares true with the
// reference: the triangle is drawn whole or not at all.
TEST_P(FixedFunctionDriverTest, TheAlphaTestKeepsTheFragmentsWhoseAlphaPasses) {
  constexpr GLenum kAlphaTest = 0x0BC0;
  struct Case {
    GLenum function;
    float reference, alpha;
    bool drawn;
  };
  const Case cases[] = {
      {GL_NEVER, 0.0f, 1.0f, false},  {GL_ALWAYS, 1.0f, 0.0f, true},   {GL_GREATER, 0.5f, 0.25f, false},
      {GL_GREATER, 0.5f, 0.75f, true}, {GL_LESS, 0.5f, 0.25f, true},    {GL_EQUAL, 0.5f, 0.5f, true},
      {GL_NOTEQUAL, 0.5f, 0.5f, false}, {GL_LEQUAL, 0.25f, 0.25f, true}, {GL_GEQUAL, 0.75f, 0.5f, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "function 0x" << std::hex << c.function << " alpha " << c.alpha);
    fill(1, 1, 1, 1);
    gl("glUseProgram", GLuint(0));
    gl("glEnable", kAlphaTest);
    gl("glAlphaFunc", c.function, c.reference);
    gl("glColor4f", 0.0f, 0.0f, 1.0f, c.alpha);
    gl("glBegin", GLenum(GL_TRIANGLES));
    for (int I = 0; I < 3; ++I)
      gl("glVertex4fv", clip(kFfTriangle[I][0], kFfTriangle[I][1]).data());
    gl("glEnd");
    gl("glDisable", kAlphaTest);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (c.drawn)
      expectTriangle([&](const double(&)[3]) { return Rgba{0, 0, 1, c.alpha}; });
    else
      expectTriangle([](const double(&)[3]) { return Rgba{1, 1, 1, 1}; }, [](int, int) { return false; }, -1);
  }
}

// The current colour a draw reads is the one at the draw: a change between
// two draws of the same arrays reaches the second.
TEST_P(FixedFunctionDriverTest, ACurrentColourChangedBetweenDrawsReachesTheNextDraw) {
  const Rgba Unused[3] = {};
  gl("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
  triangleArrays(Unused, false);
  gl("glEnableClientState", kVertexArray);
  gl("glColor4f", 0.0f, 1.0f, 0.0f, 1.0f);
  draw(GL_TRIANGLES, 3);
  gl("glDisableClientState", kVertexArray);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectTriangle([](const double(&)[3]) { return Rgba{0, 1, 0, 1}; });
}

// A glColor after a primitive's last vertex is the current colour from then
// on: the next draw takes it whether the store was flushed in between or
// not, from arrays and from glBegin/glEnd alike, and a vertex that comes
// before the next glColor of a primitive has it.
TEST_P(FixedFunctionDriverTest, AColourSetAfterTheLastVertexIsTheCurrentColourOfTheNextDraw) {
  const Rgba Red = {1, 0, 0, 1}, Green = {0, 1, 0, 1}, Blue = {0, 0, 1, 1}, Unused[3] = {};
  enum Next { Arrays, Begin, BeginBlueFromTheSecondVertex };
  struct Case {
    const char *What;
    bool FlushBetween;
    Next Draw;
  };
  for (const Case &K : {Case{"flushed, then arrays", true, Arrays}, Case{"flushed, then glBegin", true, Begin},
                        Case{"flushed, then glBegin with blue from the second vertex", true,
                             BeginBlueFromTheSecondVertex},
                        Case{"one batch, then arrays", false, Arrays}, Case{"one batch, then glBegin", false, Begin},
                        Case{"one batch, then glBegin with blue from the second vertex", false,
                             BeginBlueFromTheSecondVertex}}) {
    SCOPED_TRACE(K.What);
    fill(1, 1, 1, 1);
    gl("glUseProgram", GLuint(0));
    // Off the window: only the colour it leaves behind matters.
    gl("glBegin", GLenum(GL_TRIANGLES));
    gl("glColor4fv", Red.data());
    for (int I = 0; I < 3; ++I)
      gl("glVertex4f", 3.0f + float(I), 3.0f, 0.0f, 1.0f);
    gl("glColor4fv", Green.data());
    gl("glEnd");
    if (K.FlushBetween)
      gl("glFlush");
    if (K.Draw == Arrays) {
      triangleArrays(Unused, false);
    } else {
      gl("glBegin", GLenum(GL_TRIANGLES));
      for (int I = 0; I < 3; ++I) {
        if (I == 1 && K.Draw == BeginBlueFromTheSecondVertex)
          gl("glColor4fv", Blue.data());
        gl("glVertex4fv", clip(kFfTriangle[I][0], kFfTriangle[I][1]).data());
      }
      gl("glEnd");
    }
    const Rgba Last = K.Draw == BeginBlueFromTheSecondVertex ? Blue : Green;
    float Current[4] = {};
    gl("glGetFloatv", kCurrentColor, Current);
    EXPECT_EQ(Rgba({Current[0], Current[1], Current[2], Current[3]}), Last);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const Rgba PerVertex[3] = {Green, Last, Last};
    expectTriangle([&](const double(&L)[3]) { return interpolate(PerVertex, L); });
  }
}

// A compatibility program reads every conventional attribute the
// immediate-mode calls set, not only the position and the colour.
TEST_P(FixedFunctionDriverTest, AProgramReadsTheConventionalAttributesGlBeginSets) {
  constexpr GLenum kTexture0 = 0x84C0;
  struct Case {
    const char *What;
    const char *Read;
    std::function<void()> Set;
  };
  const Case Cases[] = {
      {"normal", "vec4(gl_Normal.zxy, 1.0)", [] { gl("glNormal3f", 0.5f, 0.75f, 0.25f); }},
      {"texture coordinates of unit 0", "gl_MultiTexCoord0",
       [] { gl("glMultiTexCoord4f", kTexture0, 0.25f, 0.5f, 0.75f, 1.0f); }},
      {"texture coordinates of unit 5", "gl_MultiTexCoord5.yxwz",
       [] { gl("glMultiTexCoord4f", kTexture0 + 5, 0.5f, 0.25f, 1.0f, 0.75f); }},
      {"secondary colour", "vec4(gl_SecondaryColor.xyz, 1.0)",
       [] { gl("glSecondaryColor3f", 0.25f, 0.5f, 0.75f); }},
      {"fog coordinate", "vec4(gl_FogCoord * 0.5, 0.5, 0.75, 1.0)", [] { gl("glFogCoordf", 0.5f); }},
  };
  VersionLine = "#version 440 compatibility\n";
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    fill(1, 1, 1, 1);
    use(std::string("out vec4 shade;\nvoid main() { gl_Position = gl_Vertex; shade = ") + K.Read + "; }\n", kShade);
    gl("glBegin", GLenum(GL_TRIANGLES));
    for (int I = 0; I < 3; ++I) {
      K.Set();
      gl("glVertex4fv", clip(kFfTriangle[I][0], kFfTriangle[I][1]).data());
    }
    gl("glEnd");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectTriangle([](const double(&)[3]) { return Rgba{0.25f, 0.5f, 0.75f, 1.0f}; });
  }
}

/// GL's lighting equation for one directional light and no specular
/// material, written from its terms: emission + scene ambient × material
/// ambient + light ambient × material ambient + max(N·L, 0) × light
/// diffuse × material diffuse; alpha is the material's diffuse alpha.
Rgba litColour(const Rgba &Emission, const Rgba &SceneAmbient, const Rgba &MaterialAmbient,
               const Rgba &MaterialDiffuse, const Rgba &LightAmbient, const Rgba &LightDiffuse,
               const std::array<float, 3> &Normal, const std::array<float, 3> &ToLight) {
  const double NormalLength = std::sqrt(Normal[0] * Normal[0] + Normal[1] * Normal[1] + Normal[2] * Normal[2]);
  const double LightLength =
      std::sqrt(ToLight[0] * ToLight[0] + ToLight[1] * ToLight[1] + ToLight[2] * ToLight[2]);
  double Dot = 0;
  for (int I = 0; I < 3; ++I)
    Dot += Normal[I] / NormalLength * ToLight[I] / LightLength;
  Dot = std::max(Dot, 0.0);
  Rgba Out{};
  for (int Ch = 0; Ch < 3; ++Ch)
    Out[Ch] = float(Emission[Ch] + SceneAmbient[Ch] * MaterialAmbient[Ch] + LightAmbient[Ch] * MaterialAmbient[Ch] +
                    Dot * LightDiffuse[Ch] * MaterialDiffuse[Ch]);
  Out[3] = MaterialDiffuse[3];
  return Out;
}

TEST_P(FixedFunctionDriverTest, ALitTriangleTakesTheColourOfTheLightingEquation) {
  const Rgba SceneAmbient = {0.2f, 0.1f, 0.3f, 1}, MaterialAmbient = {0.5f, 0.4f, 0.3f, 1},
             MaterialDiffuse = {0.6f, 0.4f, 0.8f, 0.75f}, LightAmbient = {0.1f, 0.2f, 0.05f, 1},
             LightDiffuse = {0.9f, 0.7f, 0.5f, 1}, NoSpecular = {0, 0, 0, 1}, Emission = {0.05f, 0, 0.1f, 1};
  struct Case {
    const char *What;
    std::array<float, 3> Normal;
    std::array<float, 3> ToLight;
    bool NormalArray;
  };
  // Without a normal array the draw reads the current normal, set before
  // each draw: a tilted one after draws with (0, 0, 1) must reach the
  // pixels too.
  for (const Case &K : {Case{"light along the normal", {0, 0, 1}, {0, 0, 1}, false},
                        Case{"light at an angle, unnormalised direction", {0, 0, 1}, {3, 0, 4}, false},
                        Case{"light behind the surface: ambient and emission only", {0, 0, 1}, {0, 0.6f, -0.8f},
                             false},
                        Case{"tilted current normal", {0, 0.6f, 0.8f}, {0, 0, 1}, false},
                        Case{"tilted unit normal from the normal array", {0, 0.6f, 0.8f}, {0, 0, 1}, true},
                        Case{"normal array against an angled light", {0.6f, 0, 0.8f}, {-3, 0, 4}, true}}) {
    SCOPED_TRACE(K.What);
    fill(1, 1, 1, 1);
    gl("glUseProgram", GLuint(0));
    gl("glEnable", kLighting);
    gl("glEnable", kLight0);
    gl("glLightModelfv", kLightModelAmbient, SceneAmbient.data());
    gl("glMaterialfv", kFrontAndBack, kAmbient, MaterialAmbient.data());
    gl("glMaterialfv", kFrontAndBack, kDiffuse, MaterialDiffuse.data());
    gl("glMaterialfv", kFrontAndBack, kSpecular, NoSpecular.data());
    gl("glMaterialfv", kFrontAndBack, kEmission, Emission.data());
    gl("glLightfv", kLight0, kAmbient, LightAmbient.data());
    gl("glLightfv", kLight0, kDiffuse, LightDiffuse.data());
    // w = 0: a directional light, towards (x, y, z) in eye space (the
    // modelview is the identity).
    const float Direction[4] = {K.ToLight[0], K.ToLight[1], K.ToLight[2], 0};
    gl("glLightfv", kLight0, kPosition, Direction);
    // The colour is not a lighting input without GL_COLOR_MATERIAL.
    gl("glColor4f", 0.0f, 1.0f, 0.0f, 1.0f);
    if (!K.NormalArray)
      gl("glNormal3fv", K.Normal.data());
    const Rgba Unused[3] = {};
    triangleArrays(Unused, false, K.NormalArray ? K.Normal.data() : nullptr);
    gl("glDisable", kLighting);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const Rgba Expected = litColour(Emission, SceneAmbient, MaterialAmbient, MaterialDiffuse, LightAmbient,
                                    LightDiffuse, K.Normal, K.ToLight);
    expectTriangle([&](const double(&)[3]) { return Expected; });
  }
}

// The texture-environment enums and the 4 x 4 image of the textured
// draws below.
struct TexEnvGl {
  static constexpr GLenum Env = 0x2300, Mode = 0x2200, Colour = 0x2201, Modulate = 0x2100, Decal = 0x2101,
                          Replace = 0x1E01, Add = 0x0104, Blend = 0x0BE2, Combine = 0x8570, CombineRgb = 0x8571,
                          CombineAlpha = 0x8572, RgbScale = 0x8573, AddSigned = 0x8574, Interpolate = 0x8575,
                          Constant = 0x8576, Primary = 0x8577, Previous = 0x8578, Source0Rgb = 0x8580,
                          Source0Alpha = 0x8588, Operand0Rgb = 0x8590, Operand0Alpha = 0x8598,
                          Subtract = 0x84E7, Dot3Rgb = 0x86AE, AlphaScale = 0x0D1C, CoordArray = 0x8078,
                          Texture2D = 0x0DE1, SrcColor = 0x0300, OneMinusSrcColor = 0x0301, SrcAlpha = 0x0302;
};

/// Texel (i, j) of the textured draws' image: every channel distinct from
/// texel to texel, alpha falling with j.
std::array<uint8_t, 4> texEnvTexel(int I, int J) {
  return {uint8_t(40 + 60 * I), uint8_t(30 + 70 * J), uint8_t(220 - 50 * I), uint8_t(255 - 60 * J)};
}

class FixedFunctionTextureTest : public FixedFunctionDriverTest {
protected:
  /// A 4 x 4 texture of \p InternalFormat on unit \p Unit holding
  /// texEnvTexel, sampled GL_NEAREST; the texel data is written into the
  /// surface a first (programmable) draw binds, since the texture image
  /// calls do not upload yet.
  void loadTexEnvTexture(GLenum InternalFormat, GLenum Unit = GL_TEXTURE0) {
    gl("glActiveTexture", Unit);
    GLuint Texture = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), InternalFormat, GLsizei(4), GLsizei(4));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const GLuint P = use("layout(location = 0) in vec4 position;\nvoid main() { gl_Position = position; }\n",
                         "uniform sampler2D image;\nout vec4 result;\n"
                         "void main() { result = texture(image, vec2(0.5)); }\n");
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", P, "image"), GLint(Unit - GL_TEXTURE0));
    vertices({-1, -1, 0, 1, -0.9f, -1, 0, 1, -1, -0.9f, 0, 1});
    draw(GL_TRIANGLES, 3);
    gl("glFlush");
    gpu::Surface S;
    // The program's only sampler is its binding-table entry 16, whatever
    // unit it reads.
    ASSERT_TRUE(fragmentTableSurface(16, S));
    SurfaceImage Image;
    Image.Width = Image.Height = 4;
    for (int J = 0; J < 4; ++J)
      for (int I = 0; I < 4; ++I) {
        const std::array<uint8_t, 4> T = texEnvTexel(I, J);
        Image.Texels.push_back(gpu::Texel::ofFloats(T[0] / 255.0f, T[1] / 255.0f, T[2] / 255.0f, T[3] / 255.0f));
      }
    ASSERT_TRUE(writeSurface(S, Image));
    gl("glUseProgram", GLuint(0));
    gl("glDisableVertexAttribArray", GLuint(0));
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
  }

  /// The window covered by a strip whose coordinates run from 0 to 1 on
  /// each unit of \p Units, so that each texel covers 16 x 16 pixels
  /// whose centres all lie inside it.
  void texturedWindow(const std::vector<GLenum> &Units) {
    std::vector<float> V;
    for (const auto &C : {std::pair<float, float>{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
      for (float F : clip(C.first * Size, C.second * Size))
        V.push_back(F);
      V.push_back(C.first);
      V.push_back(C.second);
    }
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(V.size() * 4), static_cast<const void *>(V.data()),
       GLenum(GL_STATIC_DRAW));
    gl("glEnableClientState", kVertexArray);
    gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(24), static_cast<const void *>(nullptr));
    for (GLenum Unit : Units) {
      gl("glClientActiveTexture", Unit);
      gl("glEnableClientState", TexEnvGl::CoordArray);
      gl("glTexCoordPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(24), reinterpret_cast<const void *>(uintptr_t(16)));
    }
    draw(GL_TRIANGLE_STRIP, 4);
    for (GLenum Unit : Units) {
      gl("glClientActiveTexture", Unit);
      gl("glDisableClientState", TexEnvGl::CoordArray);
    }
    gl("glClientActiveTexture", GLenum(GL_TEXTURE0));
    gl("glDisableClientState", kVertexArray);
  }

  /// The texel (i, j) of the image as a unit samples it.
  static Rgba texEnvTexelColour(int I, int J, bool TextureHasAlpha) {
    const std::array<uint8_t, 4> T = texEnvTexel(I, J);
    return {T[0] / 255.0f, T[1] / 255.0f, T[2] / 255.0f, TextureHasAlpha ? T[3] / 255.0f : 1.0f};
  }

  /// Every pixel against \p Expected of the texel its centre samples
  /// (each channel in 0-1, clamped here as the colour buffer stores it).
  void expectTexelwise(const std::function<Rgba(const Rgba &Texel)> &Expected, bool TextureHasAlpha) {
    expectPixelwise([&](int X, int Y) { return Expected(texEnvTexelColour(X / 16, Y / 16, TextureHasAlpha)); });
  }

  /// Every pixel (X, Y) against \p Expected.
  void expectPixelwise(const std::function<Rgba(int X, int Y)> &Expected) {
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const Rgba E = Expected(X, Y);
        for (int Ch = 0; Ch < 4; ++Ch) {
          const float Got = Image.window(X, Y).f(Ch), Want = std::clamp(E[Ch], 0.0f, 1.0f);
          if (std::fabs(Got - Want) > 1.5f / 255.0f && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Ch << ": " << Got << ", expected "
                          << Want;
        }
      }
    EXPECT_EQ(Wrong, 0);
  }

public:
  void texEnvi(GLenum Name, GLenum Value) { gl("glTexEnvi", TexEnvGl::Env, Name, GLint(Value)); }
  void texEnvf(GLenum Name, float Value) { gl("glTexEnvf", TexEnvGl::Env, Name, Value); }

  /// GL's initial environment of the active unit.
  void resetTexEnv() {
    using G = TexEnvGl;
    texEnvi(G::Mode, G::Modulate);
    texEnvi(G::CombineRgb, G::Modulate);
    texEnvi(G::CombineAlpha, G::Modulate);
    const GLenum Sources[3] = {GL_TEXTURE, G::Previous, G::Constant};
    for (GLenum I = 0; I < 3; ++I) {
      texEnvi(G::Source0Rgb + I, Sources[I]);
      texEnvi(G::Source0Alpha + I, Sources[I]);
      texEnvi(G::Operand0Rgb + I, I < 2 ? G::SrcColor : G::SrcAlpha);
      texEnvi(G::Operand0Alpha + I, G::SrcAlpha);
    }
    texEnvf(G::RgbScale, 1.0f);
    texEnvf(G::AlphaScale, 1.0f);
  }
};

/// The fragment's colour (primary, constant over the window) and the
/// environment colour of the textured draws.
constexpr Rgba kTexEnvFragment = {0.8f, 0.6f, 0.3f, 0.7f}, kTexEnvConstant = {0.2f, 0.9f, 0.5f, 0.4f};

// Each row sets one unit's environment and gives, from GL's texture
// environment equations, the colour of a fragment f = kTexEnvFragment with
// texel t and environment colour c = kTexEnvConstant.
TEST_P(FixedFunctionTextureTest, TheTextureEnvironmentCombinesTheTexelAndTheFragmentAsGlSays) {
  using G = TexEnvGl;
  using Setup = std::function<void(FixedFunctionTextureTest &)>;
  using Equation = std::function<Rgba(const Rgba &F, const Rgba &T, const Rgba &C)>;
  const auto mode = [](GLenum M) { return [M](FixedFunctionTextureTest &Test) { Test.texEnvi(G::Mode, M); }; };
  struct Case {
    const char *What;
    GLenum Format;
    Setup Set;
    Equation Expected;
  };
  const Case Cases[] = {
      {"GL_MODULATE, RGBA", GL_RGBA8, mode(G::Modulate),
       [](const Rgba &F, const Rgba &T, const Rgba &) {
         return Rgba{F[0] * T[0], F[1] * T[1], F[2] * T[2], F[3] * T[3]};
       }},
      {"GL_MODULATE, RGB: the fragment's alpha", GL_RGB8, mode(G::Modulate),
       [](const Rgba &F, const Rgba &T, const Rgba &) {
         return Rgba{F[0] * T[0], F[1] * T[1], F[2] * T[2], F[3]};
       }},
      {"GL_REPLACE, RGBA", GL_RGBA8, mode(G::Replace), [](const Rgba &, const Rgba &T, const Rgba &) { return T; }},
      {"GL_REPLACE, RGB: the fragment's alpha", GL_RGB8, mode(G::Replace),
       [](const Rgba &F, const Rgba &T, const Rgba &) {
         return Rgba{T[0], T[1], T[2], F[3]};
       }},
      {"GL_DECAL, RGBA: mixed by the texel's alpha", GL_RGBA8, mode(G::Decal),
       [](const Rgba &F, const Rgba &T, const Rgba &) {
         Rgba Out{};
         for (int Ch = 0; Ch < 3; ++Ch)
           Out[Ch] = F[Ch] * (1 - T[3]) + T[Ch] * T[3];
         Out[3] = F[3];
         return Out;
       }},
      {"GL_DECAL, RGB", GL_RGB8, mode(G::Decal),
       [](const Rgba &F, const Rgba &T, const Rgba &) {
         return Rgba{T[0], T[1], T[2], F[3]};
       }},
      {"GL_ADD, RGBA", GL_RGBA8, mode(G::Add),
       [](const Rgba &F, const Rgba &T, const Rgba &) {
         return Rgba{F[0] + T[0], F[1] + T[1], F[2] + T[2], F[3] * T[3]};
       }},
      {"GL_BLEND, RGBA", GL_RGBA8, mode(G::Blend),
       [](const Rgba &F, const Rgba &T, const Rgba &C) {
         Rgba Out{};
         for (int Ch = 0; Ch < 3; ++Ch)
           Out[Ch] = F[Ch] * (1 - T[Ch]) + C[Ch] * T[Ch];
         Out[3] = F[3] * T[3];
         return Out;
       }},
      {"GL_COMBINE: interpolate texture and primary by the constant's alpha; modulate alpha", GL_RGBA8,
       [](FixedFunctionTextureTest &Test) {
         Test.texEnvi(G::Mode, G::Combine);
         Test.texEnvi(G::CombineRgb, G::Interpolate);
         Test.texEnvi(G::Source0Rgb, GL_TEXTURE);
         Test.texEnvi(G::Source0Rgb + 1, G::Primary);
         Test.texEnvi(G::Source0Rgb + 2, G::Constant);
         Test.texEnvi(G::Operand0Rgb + 2, G::SrcAlpha);
         Test.texEnvi(G::CombineAlpha, G::Modulate);
         Test.texEnvi(G::Source0Alpha, GL_TEXTURE);
         Test.texEnvi(G::Source0Alpha + 1, G::Primary);
       },
       [](const Rgba &F, const Rgba &T, const Rgba &C) {
         Rgba Out{};
         for (int Ch = 0; Ch < 3; ++Ch)
           Out[Ch] = T[Ch] * C[3] + F[Ch] * (1 - C[3]);
         Out[3] = T[3] * F[3];
         return Out;
       }},
      {"GL_COMBINE: add-signed of the texture and one minus primary, scale 2; alpha the constant's", GL_RGBA8,
       [](FixedFunctionTextureTest &Test) {
         Test.texEnvi(G::Mode, G::Combine);
         Test.texEnvi(G::CombineRgb, G::AddSigned);
         Test.texEnvi(G::Source0Rgb, GL_TEXTURE);
         Test.texEnvi(G::Source0Rgb + 1, G::Primary);
         Test.texEnvi(G::Operand0Rgb + 1, G::OneMinusSrcColor);
         Test.texEnvf(G::RgbScale, 2.0f);
         Test.texEnvi(G::CombineAlpha, G::Replace);
         Test.texEnvi(G::Source0Alpha, G::Constant);
       },
       [](const Rgba &F, const Rgba &T, const Rgba &C) {
         Rgba Out{};
         for (int Ch = 0; Ch < 3; ++Ch)
           Out[Ch] = 2 * (T[Ch] + (1 - F[Ch]) - 0.5f);
         Out[3] = C[3];
         return Out;
       }},
      {"GL_COMBINE: subtract primary from texture; alpha added, scale 2", GL_RGBA8,
       [](FixedFunctionTextureTest &Test) {
         Test.texEnvi(G::Mode, G::Combine);
         Test.texEnvi(G::CombineRgb, G::Subtract);
         Test.texEnvi(G::Source0Rgb, GL_TEXTURE);
         Test.texEnvi(G::Source0Rgb + 1, G::Primary);
         Test.texEnvi(G::CombineAlpha, G::Add);
         Test.texEnvi(G::Source0Alpha, GL_TEXTURE);
         Test.texEnvi(G::Source0Alpha + 1, G::Constant);
         Test.texEnvf(G::AlphaScale, 2.0f);
       },
       [](const Rgba &F, const Rgba &T, const Rgba &C) {
         return Rgba{T[0] - F[0], T[1] - F[1], T[2] - F[2], 2 * (T[3] + C[3])};
       }},
      {"GL_COMBINE: DOT3_RGB of texture and constant", GL_RGBA8,
       [](FixedFunctionTextureTest &Test) {
         Test.texEnvi(G::Mode, G::Combine);
         Test.texEnvi(G::CombineRgb, G::Dot3Rgb);
         Test.texEnvi(G::Source0Rgb, GL_TEXTURE);
         Test.texEnvi(G::Source0Rgb + 1, G::Constant);
         Test.texEnvi(G::CombineAlpha, G::Replace);
         Test.texEnvi(G::Source0Alpha, G::Primary);
       },
       [](const Rgba &F, const Rgba &T, const Rgba &C) {
         float Dot = 0;
         for (int Ch = 0; Ch < 3; ++Ch)
           Dot += (T[Ch] - 0.5f) * (C[Ch] - 0.5f);
         return Rgba{4 * Dot, 4 * Dot, 4 * Dot, F[3]};
       }},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    loadTexEnvTexture(K.Format);
    if (HasFatalFailure())
      return;
    gl("glEnable", TexEnvGl::Texture2D);
    gl("glTexEnvfv", G::Env, G::Colour, kTexEnvConstant.data());
    resetTexEnv();
    K.Set(*this);
    gl("glColor4fv", kTexEnvFragment.data());
    texturedWindow({GL_TEXTURE0});
    gl("glDisable", TexEnvGl::Texture2D);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectTexelwise([&](const Rgba &T) { return K.Expected(kTexEnvFragment, T, kTexEnvConstant); },
                    K.Format == GL_RGBA8);
  }
}

// Texture coordinates reach the unit they belong to from every source: the
// coordinate array of a unit (glClientActiveTexture), glTexCoord and
// glMultiTexCoord between glBegin and glEnd, through the unit's texture
// matrix. Each unit's texel is found from the coordinates the test sends:
// s and t run from 0 to 1 over the window, times the unit's matrix scale.
TEST_P(FixedFunctionTextureTest, TextureCoordinatesReachTheirUnitFromEverySource) {
  using G = TexEnvGl;
  constexpr GLenum kModelview = 0x1700, kTextureMatrix = 0x1702;
  struct UnitUse {
    GLenum Unit;
    GLenum Mode;
    float Scale;
  };
  struct Case {
    const char *What;
    bool Immediate;
    std::vector<UnitUse> Units;
  };
  const Case Cases[] = {
      {"unit 0's coordinate array", false, {{GL_TEXTURE0, G::Replace, 1}}},
      {"glTexCoord per vertex in glBegin", true, {{GL_TEXTURE0, G::Replace, 1}}},
      {"unit 1's coordinate array, unit 0 disabled", false, {{GL_TEXTURE1, G::Replace, 1}}},
      {"glMultiTexCoord of unit 1 in glBegin, unit 0 disabled", true, {{GL_TEXTURE1, G::Replace, 1}}},
      {"unit 0's texture matrix scales by 0.5", false, {{GL_TEXTURE0, G::Replace, 0.5f}}},
      {"two units, the second modulating through a scaling matrix", false,
       {{GL_TEXTURE0, G::Replace, 1}, {GL_TEXTURE1, G::Modulate, 0.5f}}},
      {"two units in glBegin", true, {{GL_TEXTURE0, G::Replace, 0.5f}, {GL_TEXTURE1, G::Modulate, 1}}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    std::vector<GLenum> Units;
    for (const UnitUse &U : K.Units) {
      loadTexEnvTexture(GL_RGBA8, U.Unit);
      if (HasFatalFailure())
        return;
      gl("glActiveTexture", U.Unit);
      gl("glEnable", G::Texture2D);
      resetTexEnv();
      texEnvi(G::Mode, U.Mode);
      gl("glMatrixMode", kTextureMatrix);
      gl("glLoadIdentity");
      gl("glScalef", U.Scale, U.Scale, 1.0f);
      gl("glMatrixMode", kModelview);
      Units.push_back(U.Unit);
    }
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    gl("glColor4fv", kTexEnvFragment.data());
    if (K.Immediate) {
      gl("glBegin", GLenum(GL_TRIANGLE_STRIP));
      for (const auto &C : {std::pair<float, float>{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        for (GLenum Unit : Units) {
          if (Unit == GL_TEXTURE0)
            gl("glTexCoord2f", C.first, C.second);
          else
            gl("glMultiTexCoord2f", Unit, C.first, C.second);
        }
        gl("glVertex4fv", clip(C.first * Size, C.second * Size).data());
      }
      gl("glEnd");
    } else {
      texturedWindow(Units);
    }
    for (const UnitUse &U : K.Units) {
      gl("glActiveTexture", U.Unit);
      gl("glDisable", G::Texture2D);
      gl("glMatrixMode", kTextureMatrix);
      gl("glLoadIdentity");
      gl("glMatrixMode", kModelview);
    }
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectPixelwise([&](int X, int Y) {
      Rgba Colour = kTexEnvFragment;
      for (const UnitUse &U : K.Units) {
        // The coordinate at the pixel's centre, scaled, on a 4 x 4 image.
        const int I = int(std::floor((X + 0.5) / Size * U.Scale * 4));
        const int J = int(std::floor((Y + 0.5) / Size * U.Scale * 4));
        const Rgba T = texEnvTexelColour(I, J, true);
        for (int Ch = 0; Ch < 4; ++Ch)
          Colour[Ch] = U.Mode == G::Replace ? T[Ch] : Colour[Ch] * T[Ch];
      }
      return Colour;
    });
  }
}

// GL_FOG blends the fragment's colour towards the fog colour by GL's fog
// factor of the fog coordinate (GL_FOG_COORD_SRC GL_FOG_COORD) or of the
// eye distance (GL_FRAGMENT_DEPTH): linear (end - c) / (end - start),
// exponential e^-(density c), squared exponential e^-(density c)^2, each
// clamped to [0, 1]; alpha is kept. An assembly fragment program fogs by
// its fog option, whatever GL_FOG says.
TEST_P(FixedFunctionDriverTest, FogBlendsTowardsTheFogColourByGlsFogFactor) {
  constexpr GLenum kFog = 0x0B60, kFogDensity = 0x0B62, kFogStart = 0x0B63, kFogEnd = 0x0B64, kFogMode = 0x0B65,
                   kFogColor = 0x0B66, kExp = 0x0800, kExp2 = 0x0801, kLinear = 0x2601, kFogCoordSrc = 0x8450,
                   kFogCoord = 0x8451, kFragmentDepth = 0x8452, kFragmentProgram = 0x8804,
                   kProgramFormatAscii = 0x8875;
  const Rgba Colour = {0.25f, 0.5f, 0.75f, 0.5f}, FogColour = {1.0f, 0.0f, 0.5f, 1.0f};
  struct Case {
    const char *What;
    bool Fog;
    GLenum Mode, Source;
    float Density, Start, End;
    float Coord[3]; // per vertex: fog coordinate, or the eye z
    const char *Program; // an assembly fragment program, or none; Mode is its fog option's
  };
  const Case Cases[] = {
      {"fog off", false, kLinear, kFogCoord, 1.0f, 2.0f, 10.0f, {4, 4, 4}, nullptr},
      {"linear", true, kLinear, kFogCoord, 1.0f, 2.0f, 10.0f, {4, 4, 4}, nullptr},
      {"linear, a coordinate per vertex", true, kLinear, kFogCoord, 1.0f, 2.0f, 10.0f, {2, 6, 10}, nullptr},
      {"linear past the end", true, kLinear, kFogCoord, 1.0f, 2.0f, 10.0f, {12, 12, 12}, nullptr},
      {"exponential", true, kExp, kFogCoord, 0.25f, 0.0f, 1.0f, {4, 4, 4}, nullptr},
      {"squared exponential", true, kExp2, kFogCoord, 0.125f, 0.0f, 1.0f, {4, 4, 4}, nullptr},
      {"linear by the eye distance", true, kLinear, kFragmentDepth, 1.0f, 0.0f, 1.0f, {-0.5f, -0.5f, -0.5f},
       nullptr},
      {"exponential by the eye distance", true, kExp, kFragmentDepth, 2.0f, 0.0f, 1.0f, {0.25f, 0.25f, 0.25f},
       nullptr},
      {"an assembly program with the linear fog option", false, kLinear, kFogCoord, 1.0f, 2.0f, 10.0f, {6, 6, 6},
       "!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\nEND\n"},
      {"an assembly program with the squared exponential fog option, GL's mode linear", false, kExp2, kFogCoord,
       0.125f, 2.0f, 10.0f, {4, 4, 4}, "!!ARBfp1.0\nOPTION ARB_fog_exp2;\nMOV result.color, fragment.color;\nEND\n"},
      {"an assembly program without a fog option", true, kLinear, kFogCoord, 1.0f, 2.0f, 10.0f, {6, 6, 6},
       "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n"},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    fill(1, 1, 1, 1);
    gl("glUseProgram", GLuint(0));
    GLuint Program = 0;
    if (K.Program) {
      gl("glGenProgramsARB", GLsizei(1), &Program);
      gl("glBindProgramARB", kFragmentProgram, Program);
      const std::string Source = K.Program;
      gl("glProgramStringARB", kFragmentProgram, kProgramFormatAscii, GLsizei(Source.size()),
         static_cast<const void *>(Source.data()));
      gl("glEnable", kFragmentProgram);
    }
    gl(K.Fog ? "glEnable" : "glDisable", kFog);
    // An assembly program fogs in its own option's mode: GL's stays linear.
    gl("glFogi", kFogMode, GLint(K.Program ? kLinear : K.Mode));
    gl("glFogi", kFogCoordSrc, GLint(K.Source));
    gl("glFogf", kFogDensity, K.Density);
    gl("glFogf", kFogStart, K.Start);
    gl("glFogf", kFogEnd, K.End);
    gl("glFogfv", kFogColor, FogColour.data());
    gl("glColor4fv", Colour.data());
    gl("glBegin", GLenum(GL_TRIANGLES));
    for (int I = 0; I < 3; ++I) {
      const bool Depth = K.Source == kFragmentDepth;
      gl("glFogCoordf", Depth ? 0.0f : K.Coord[I]);
      gl("glVertex4fv", clip(kFfTriangle[I][0], kFfTriangle[I][1], Depth ? K.Coord[I] : 0.0f).data());
    }
    gl("glEnd");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const bool Fogs = K.Program ? std::string(K.Program).find("OPTION") != std::string::npos : K.Fog;
    const auto Factor = [&](double C) {
      const double D = K.Source == kFragmentDepth ? std::fabs(C) : C;
      double F = 1.0;
      if (K.Mode == kLinear)
        F = (K.End - D) / (K.End - K.Start);
      else if (K.Mode == kExp)
        F = std::exp(-K.Density * D);
      else
        F = std::exp(-(K.Density * D) * (K.Density * D));
      return std::clamp(F, 0.0, 1.0);
    };
    expectTriangle([&](const double(&L)[3]) {
      // The coordinate is interpolated, the factor taken per fragment.
      const double C = L[0] * K.Coord[0] + L[1] * K.Coord[1] + L[2] * K.Coord[2];
      const double F = Fogs ? Factor(C) : 1.0;
      Rgba Out = Colour;
      for (int Ch = 0; Ch < 3; ++Ch)
        Out[Ch] = float(F * Colour[Ch] + (1.0 - F) * FogColour[Ch]);
      return Out;
    });
    gl("glDisable", kFog);
    if (K.Program) {
      gl("glDisable", kFragmentProgram);
      gl("glDeleteProgramsARB", GLsizei(1), &Program);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Compatibility, FixedFunctionTextureTest, ::testing::Values(ContextRequest::compat()),
                         ::qa::test::apiName);

INSTANTIATE_TEST_SUITE_P(Compatibility, FixedFunctionDriverTest, ::testing::Values(ContextRequest::compat()),
                         ::qa::test::apiName);

} // namespace
} // namespace qa::test
