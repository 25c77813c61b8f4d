// A compatibility context without a program draws with the driver's
// default programs: a pass-through vertex program (input 0, the vertex
// array or the immediate-mode position, is the clip-space position) and a
// fragment program that writes opaque black, whatever colour array,
// current colour or per-vertex colour is set.
#include "tests/platform/gpu/PixelScene.h"

namespace qa::test {
namespace {

// Compatibility-profile enums the core header does not carry.
constexpr GLenum kVertexArray = 0x8074, kColorArray = 0x8076;

class FixedFunctionDriverTest : public PixelScene {
protected:
  /// Three vertices at window positions with colours, through the
  /// fixed-function vertex and colour arrays of one buffer.
  void arrays(const float (&P)[3][2], const float (&C)[3][4], bool WithColours) {
    gl("glUseProgram", GLuint(0));
    std::vector<float> V;
    for (int I = 0; I < 3; ++I) {
      for (float F : clip(P[I][0], P[I][1]))
        V.push_back(F);
      for (float F : C[I])
        V.push_back(F);
    }
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(V.size() * 4), static_cast<const void *>(V.data()),
       GLenum(GL_STATIC_DRAW));
    gl("glEnableClientState", kVertexArray);
    gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(32), static_cast<const void *>(nullptr));
    if (WithColours) {
      gl("glEnableClientState", kColorArray);
      gl("glColorPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(32), reinterpret_cast<const void *>(uintptr_t(16)));
    } else {
      gl("glDisableClientState", kColorArray);
    }
  }
};

TEST_P(FixedFunctionDriverTest, DefaultProgramsPassPositionsThroughAndWriteOpaqueBlack) {
  const float P[3][2] = {{4, 6}, {60, 10}, {20, 58}};
  const float C[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  struct Case {
    const char *What;
    bool Colours, Immediate;
  };
  for (const Case &K : {Case{"colour array", true, false}, Case{"current colour", false, false},
                        Case{"glBegin with a colour per vertex", true, true}}) {
    SCOPED_TRACE(K.What);
    fill(1, 1, 1, 1);
    gl("glColor4f", 0.25f, 0.5f, 0.75f, 1.0f);
    if (K.Immediate) {
      gl("glUseProgram", GLuint(0));
      gl("glBegin", GLenum(GL_TRIANGLES));
      for (int I = 0; I < 3; ++I) {
        gl("glColor4fv", C[I]);
        gl("glVertex4fv", clip(P[I][0], P[I][1]).data());
      }
      gl("glEnd");
    } else {
      arrays(P, C, K.Colours);
      draw(GL_TRIANGLES, 3);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    gl("glDisableClientState", kVertexArray);
    gl("glDisableClientState", kColorArray);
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
        // No edge of this triangle passes through a pixel centre, so a
        // centre is covered exactly when it is strictly inside.
        const bool In = L[0] > 0 && L[1] > 0 && L[2] > 0;
        Inside += In;
        const float E = In ? 0.0f : 1.0f;
        for (int Ch = 0; Ch < 4; ++Ch) {
          const float Expected = Ch == 3 ? 1.0f : E;
          if (Image.window(X, Y).f(Ch) != Expected && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Ch << ": " << Image.window(X, Y).f(Ch)
                          << ", expected " << Expected;
        }
      }
    EXPECT_GT(Inside, 1000);
    EXPECT_EQ(Wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Compatibility, FixedFunctionDriverTest, ::testing::Values(ContextRequest::compat()),
                         ::qa::test::apiName);

} // namespace
} // namespace qa::test
