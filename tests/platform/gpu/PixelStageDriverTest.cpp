// What the pixel stage's kernels do, seen in the pixels of loaded draws:
// discard leaves the pixels it drops untouched.
#include "tests/platform/gpu/PixelScene.h"

namespace qa::test {
namespace {

class PixelStageDriverTest : public PixelScene {};

TEST_P(PixelStageDriverTest, DiscardedPixelsKeepWhatTheBufferHeld) {
  fill(0, 0, 1, 1);
  // Drops every pixel whose column is odd.
  use(kPositionOnly, "out vec4 result;\n"
                     "void main() { if (mod(floor(gl_FragCoord.x), 2.0) == 1.0) discard;\n"
                     "  result = vec4(1.0, 1.0, 0.0, 1.0); }\n");
  std::vector<float> V;
  for (const auto &C : {std::pair<float, float>{8, 8}, {56, 8}, {8, 56}, {56, 56}})
    for (float F : clip(C.first, C.second))
      V.push_back(F);
  vertices(V);
  draw(GL_TRIANGLE_STRIP, 4);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const bool Drawn = X >= 8 && X < 56 && Y >= 8 && Y < 56 && X % 2 == 0;
      const float E[3] = {Drawn ? 1.0f : 0.0f, Drawn ? 1.0f : 0.0f, Drawn ? 0.0f : 1.0f};
      for (int C = 0; C < 3; ++C)
        if (Image.window(X, Y).f(C) != E[C] && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C);
    }
  EXPECT_EQ(Wrong, 0);
}

QA_ON_EVERY_API(PixelStageDriverTest);

} // namespace
} // namespace qa::test
