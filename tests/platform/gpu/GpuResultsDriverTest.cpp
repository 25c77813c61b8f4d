// What the simulated GPU says of the work it is given through the loaded
// driver: every pixel-shader command enables the dispatch widths of the
// kernels the back end returned (without one the GPU runs no pixel
// shader), and work it cannot carry out makes reading back fail with the
// name of what is missing instead of comparing pixels never rendered.
#include "tests/platform/gpu/PixelScene.h"

#include "tests/support/BatchDecoder.h"

namespace qa::test {
namespace {

class GpuResultsDriverTest : public PixelScene {};

TEST_P(GpuResultsDriverTest, PixelShaderCommandsEnableTheBackEndsDispatchWidths) {
  const size_t First = kernel().submittedBatches().size();
  fill(1, 0, 0, 1);
  gl("glFlush");
  // The back-end stand-in returns one kernel per fragment variant, its
  // 8-pixel kernel: the command enables 8-pixel dispatch (DW6 bit 0) only.
  int Commands = 0;
  const std::vector<sim::SubmittedBatch> Batches = kernel().submittedBatches();
  for (size_t B = First; B < Batches.size(); ++B)
    for (const DecodedCommand &C : decodeBatch(Batches[B].Dwords).Commands) {
      if (std::string(C.name()) != "PIXEL_SHADER")
        continue;
      ++Commands;
      EXPECT_EQ(C.dword(6) & 7u, 1u) << "DW6 " << std::hex << C.dword(6);
    }
  EXPECT_GT(Commands, 0);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  EXPECT_EQ(Image.window(5, 5).f(0), 1.0f);
}

TEST_P(GpuResultsDriverTest, ReadingBackFailsWithTheNameOfWhatTheGpuCouldNotRun) {
  // The simulated GPU has no definition of the barycentrics an input read
  // at an offset asks for; the readback names the intrinsic.
  if (gles())
    GTEST_SKIP() << "GLES 3.1 has no interpolateAtOffset";
  use(kPositionAndColour, "in vec4 shade;\nout vec4 result;\n"
                          "void main() { result = interpolateAtOffset(shade, vec2(0.25)); }\n");
  std::vector<float> V;
  for (const auto &P : {std::pair<float, float>{0, 0}, {64, 0}, {0, 64}})
    for (const std::vector<float> &Part : {clip(P.first, P.second), std::vector<float>{1, 0, 0, 1}})
      V.insert(V.end(), Part.begin(), Part.end());
  vertices(V, 4, 4);
  draw(GL_TRIANGLES, 3);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  const ::testing::AssertionResult Read = readBack(Image);
  ASSERT_FALSE(Read);
  EXPECT_NE(std::string(Read.message()).find("PullSnappedBarys"), std::string::npos) << Read.message();
}

QA_ON_EVERY_API(GpuResultsDriverTest);

} // namespace
} // namespace qa::test
