// A compatibility context without a program draws with the programs the
// driver generates for fixed-function processing: the pixels follow GL's
// rules for the colour array, the current colour, per-vertex colours of
// glBegin/glEnd and the lighting equation.
#include "tests/platform/gpu/PixelScene.h"

#include <algorithm>

namespace qa::test {
namespace {

// Compatibility-profile enums the core header does not carry.
constexpr GLenum kVertexArray = 0x8074, kNormalArray = 0x8075, kColorArray = 0x8076;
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

  /// Checks every pixel: outside the triangle the white fill, inside
  /// \p Expected at the centre's barycentric weights (an interpolated
  /// colour), within the 8-bit storage and the interpolation's slack.
  void expectTriangle(const std::function<Rgba(const double (&L)[3])> &Expected) {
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
        const bool In = L[0] > 0 && L[1] > 0 && L[2] > 0;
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
    EXPECT_GT(Inside, 1000);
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

INSTANTIATE_TEST_SUITE_P(Compatibility, FixedFunctionDriverTest, ::testing::Values(ContextRequest::compat()),
                         ::qa::test::apiName);

} // namespace
} // namespace qa::test
