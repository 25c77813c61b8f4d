// A fragment variant's pixel-stage command through the loaded driver: the
// fields its words 3 and 6 take from the back end's pixel output record
// (scripted through the stand-in back end) reach the command a draw sends.
// (Word 744, which word 3 bits 18-25 take, is the binding-table size the
// compile path writes into the record itself, so a script cannot set it.)
#include "platform/backend/Zivido.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kFragmentStage = 4;
constexpr uint32_t kPixelStageCommandKey = 0x78200000u;

/// One word of the pixel output record.
struct RecordWord {
  uint32_t offset;
  uint32_t value;
};

class FragmentHwWords : public ShaderCompileContext {
protected:
  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
  }
  void TearDown() override {
    if (backEnd.ready())
      backEnd.reset();
    ShaderCompileContext::TearDown();
  }

  StandInBackEnd backEnd;
};

TEST_F(FragmentHwWords, RecordFieldsReachThePixelStageCommand) {
  const std::vector<RecordWord> words = {
      {724, 1},    // the first kernel is enabled
      {752, 5},    // word 3 bits 27-29
      {760, 1},    // word 3 bit 31
      {768, 2},    // word 6 bits 3-4
      {788, 5},    // 5 threads without scratch: word 6 bits 23-31 hold 4
  };
  std::vector<ZividoPatch> patches;
  for (const RecordWord &w : words)
    patches.push_back({w.offset, sizeof w.value, &w.value});
  uint8_t code[64] = {};
  ZividoStageConfig config = {};
  config.kernels[0] = code;
  config.kernelSizes[0] = sizeof code;
  config.patches = patches.data();
  config.patchCount = uint32_t(patches.size());
  backEnd.setStageConfig(kFragmentStage, &config);

  const GLuint program =
      linkedOf({{GL_VERTEX_SHADER, "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
                {GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}});
  gl("glUseProgram", program);
  const size_t start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const DecodedCommand *pixelStage = nullptr;
  const std::vector<SubmittedCommand> commands = commandsSince(start);
  for (const SubmittedCommand &c : commands)
    if (c.command.Header.commandKey() == kPixelStageCommandKey)
      pixelStage = &c.command;
  ASSERT_NE(pixelStage, nullptr) << "the draw sent no pixel-stage command";
  const uint32_t d3 = pixelStage->dword(3), d6 = pixelStage->dword(6);
  EXPECT_EQ(d3 >> 27 & 0x7u, 5u);
  EXPECT_EQ(d3 >> 31, 1u);
  EXPECT_EQ(d6 >> 3 & 0x3u, 2u);
  EXPECT_EQ(d6 >> 23, 4u);
  gl("glUseProgram", GLuint(0));
  gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
