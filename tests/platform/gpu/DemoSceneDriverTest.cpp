// The demo's picture, drawn through the loaded driver: its texture
// uploads print their paths; its PNG decodes with
// zlib's inflate to the presented buffer's bytes, and the pixels show the
// scene: the background lit from above, the near triangle kept in front of
// the textured quad by the depth test, the quad's checker.
#include "tools/demo/SceneDemo.h"

#include "tests/support/LoadedWindowContext.h"
#include "tests/support/PngImage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

class DemoSceneDriverTest : public LoadedWindowContext {
protected:
  // As the demo runs: the driver prints each pixel transfer's path.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}};
  }
};

TEST_F(DemoSceneDriverTest, ThePngHoldsThePresentedBufferAndShowsTheScene) {
  constexpr int Width = 120, Height = 80;
  const LoaderDrawable W = makeWindow(WindowFormat{}, Width, Height);
  ASSERT_NE(W.Drawable, nullptr);
  DriContextHandle *C = makeContext(W.Config);
  ASSERT_NE(C, nullptr);
  ASSERT_TRUE(bind(C, W));
  RgbaImage Presented;
  std::string Error;
  ::testing::internal::CaptureStdout();
  const bool Drawn = demo::drawScene(*W.Window, Width, Height, Presented, Error);
  const std::string Printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(Drawn) << Error;
  // Each texture transfer is announced and followed by the path the
  // driver took for it.
  for (const char *Upload : {"scene: glTexImage2D of a 64 x 64 GL_RGBA8", "scene: glTexSubImage2D of its 16 x 16"}) {
    const size_t At = Printed.find(Upload);
    ASSERT_NE(At, std::string::npos) << Upload << " is not announced in:\n" << Printed;
    const size_t Next = Printed.find('\n', At);
    ASSERT_NE(Next, std::string::npos);
    const size_t End = Printed.find('\n', Next + 1);
    const std::string Path = Printed.substr(Next + 1, End == std::string::npos ? std::string::npos : End - Next - 1);
    EXPECT_NE(Path.find("=WhichPxFuncToCall(TexImg"), std::string::npos) << Upload << " is followed by " << Path;
  }

  char Dir[] = "/tmp/qa_demo_scene_XXXXXX";
  ASSERT_NE(mkdtemp(Dir), nullptr);
  const std::string Path = std::string(Dir) + "/scene.png";
  const std::vector<uint8_t> File = encodePng(Presented);
  FILE *Out = std::fopen(Path.c_str(), "wb");
  ASSERT_NE(Out, nullptr);
  ASSERT_EQ(std::fwrite(File.data(), 1, File.size(), Out), File.size());
  std::fclose(Out);
  std::vector<uint8_t> Read(File.size() + 16);
  FILE *In = std::fopen(Path.c_str(), "rb");
  ASSERT_NE(In, nullptr);
  Read.resize(std::fread(Read.data(), 1, Read.size(), In));
  std::fclose(In);
  std::remove(Path.c_str());
  rmdir(Dir);
  RgbaImage Decoded;
  ASSERT_TRUE(decodePng(Read, Decoded, Error)) << Error;
  EXPECT_EQ(Decoded.Width, uint32_t(Width));
  EXPECT_EQ(Decoded.Height, uint32_t(Height));
  EXPECT_TRUE(Decoded.Bytes == Presented.Bytes) << "the PNG differs from the presented buffer";

  // Pixels at window positions (y up; rows top first in the image).
  const auto pixel = [&](int X, int Y) { return &Presented.Bytes[(size_t(Height - 1 - Y) * Width + X) * 4]; };
  // The background near its lower left corner: the sky colour lit per
  // vertex (normal normalize(0.6 x, 0.3 y, 1) at clip position (x, y),
  // light towards (-0.4, 0.5, 0.77)), interpolated over the strip's first
  // triangle (corners (0, 0), (W, 0), (0, H)).
  const auto lit = [](double X, double Y) {
    const double N[3] = {0.6 * X, 0.3 * Y, 1.0}, L[3] = {-0.4, 0.5, 0.77};
    const double Nn = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    const double Ln = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
    return 0.25 + 0.75 * std::max((N[0] * L[0] + N[1] * L[1] + N[2] * L[2]) / (Nn * Ln), 0.0);
  };
  const double L1 = 2.5 / Width, L2 = 2.5 / Height, L0 = 1 - L1 - L2;
  const double Shade = L0 * lit(-1, -1) + L1 * lit(1, -1) + L2 * lit(-1, 1);
  const double Sky[3] = {0.55, 0.7, 0.95};
  for (int C = 0; C < 3; ++C)
    EXPECT_NEAR(pixel(2, 2)[C], Sky[C] * Shade * 255, 1.0) << "background channel " << C;
  // Inside both the triangle and the quad: the triangle's red wins.
  const uint8_t *Front = pixel(int(0.65 * Width), int(0.45 * Height));
  EXPECT_GT(Front[0], Front[1] + 40) << "the near triangle is in front";
  // The quad alone: the texture coordinate is the window position, eight
  // checker squares across, so pixels an eighth of the width apart lie on
  // squares of different grey (0.45 and 1.0 times the lit wood).
  const int Y = Height / 2, X0 = Width / 16 * 2 + Width / 32;
  const uint8_t *A = pixel(X0, Y), *B = pixel(X0 + Width / 8, Y);
  EXPECT_GT(std::abs(int(A[1]) - int(B[1])), 40) << "the checker texture shows";
}

} // namespace
} // namespace qa::test
