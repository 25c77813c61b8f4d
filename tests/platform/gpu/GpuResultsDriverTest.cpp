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
  // A draw of more vertices than the simulation runs for one command is
  // recorded as not run; the readback names the command.
  use(kPositionOnly, "out vec4 result;\nvoid main() { result = vec4(1.0); }\n");
  draw(GL_POINTS, GLsizei((1 << 24) + 1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  const ::testing::AssertionResult Read = readBack(Image);
  ASSERT_FALSE(Read);
  EXPECT_NE(std::string(Read.message()).find("PRIMITIVE beyond the simulation's work limit"), std::string::npos)
      << Read.message();
}

QA_ON_EVERY_API(GpuResultsDriverTest);

} // namespace
} // namespace qa::test
