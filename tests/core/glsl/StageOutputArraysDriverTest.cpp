// The entry arrays and the block at 424 of the back end's stage outputs on
// the draw path, through the loaded driver. The 16-bit entries are the
// variant's push entries, which the gather image reads only when the
// variant gathers (a non-zero slot mask at 44); the 12-byte entries and
// the block are the back end's own, carried by the serialised form. None
// of them may cost a variant that gathers nothing its draw, with or
// without the serialisation round trip of "OGL_testGlslSerialization".
#include "platform/backend/Zivido.h"
#include "tests/hw/StageKernelAddress.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>
#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kArraysVertexStage = 0, kArraysFragmentStage = 4;
/// The fragment record's enable word of the kernel its first blob holds.
constexpr uint32_t kFirstFragmentKernelEnable = 724;
constexpr uint32_t kTailBlock = 424, kTailBlockSize = 256;

/// What the stand-in adds to one stage's output in a row.
struct OutputArrays {
  const char* what;
  uint32_t stage;
  uint32_t entries16;
  uint32_t entries12;
  bool tailBlock;
};

class StageOutputArrays : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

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

  /// Links a program whose stage outputs carry \p row's arrays, draws
  /// once and checks that the draw's batch runs both stages' kernels.
  void drawWith(const OutputArrays& row) {
    SCOPED_TRACE(row.what);
    backEnd.reset();
    std::vector<uint16_t> entries16(row.entries16);
    for (uint32_t i = 0; i < row.entries16; ++i)
      entries16[i] = uint16_t(0x0110 + i); // slot 0, component x, register i
    std::vector<uint8_t> entries12(12 * size_t(row.entries12));
    for (size_t i = 0; i < entries12.size(); ++i)
      entries12[i] = uint8_t(i * 5 + 1);
    uint8_t tail[kTailBlockSize];
    for (uint32_t i = 0; i < kTailBlockSize; ++i)
      tail[i] = uint8_t(i ^ 0xA5);
    uint8_t vertexCode[48], fragmentCode[80];
    for (uint32_t i = 0; i < sizeof vertexCode; ++i)
      vertexCode[i] = uint8_t(0x11 * i + 3);
    for (uint32_t i = 0; i < sizeof fragmentCode; ++i)
      fragmentCode[i] = uint8_t(0xC0 ^ (i * 7));
    const uint32_t enabled = 1;

    ZividoStageConfig configs[2] = {};
    std::vector<ZividoPatch> patches[2];
    configs[0].kernels[0] = vertexCode;
    configs[0].kernelSizes[0] = sizeof vertexCode;
    configs[1].kernels[0] = fragmentCode;
    configs[1].kernelSizes[0] = sizeof fragmentCode;
    patches[1].push_back({kFirstFragmentKernelEnable, sizeof enabled, &enabled});
    ZividoStageConfig& config = configs[row.stage == kArraysVertexStage ? 0 : 1];
    config.entries16 = row.entries16 ? entries16.data() : nullptr;
    config.entries16Count = row.entries16;
    config.entries12 = row.entries12 ? entries12.data() : nullptr;
    config.entries12Count = row.entries12;
    if (row.tailBlock)
      patches[row.stage == kArraysVertexStage ? 0 : 1].push_back({kTailBlock, kTailBlockSize, tail});
    for (uint32_t i = 0; i < 2; ++i) {
      configs[i].patches = patches[i].data();
      configs[i].patchCount = uint32_t(patches[i].size());
    }
    backEnd.setStageConfig(kArraysVertexStage, &configs[0]);
    backEnd.setStageConfig(kArraysFragmentStage, &configs[1]);

    const GLuint program =
        linkedOf({{GL_VERTEX_SHADER, "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
                  {GL_FRAGMENT_SHADER, "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                       "void main() { c = vec4(1.0); }\n"}});
    gl("glUseProgram", program);
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    EXPECT_TRUE(drawRunsKernels(commandsSince(start), kernel().submittedBatches(), vertexCode, sizeof vertexCode,
                                fragmentCode, sizeof fragmentCode)) << "the draw ran both stages";
    gl("glUseProgram", GLuint(0));
    gl("glDeleteProgram", program);
  }

  StandInBackEnd backEnd;
};

class SerialisedStageOutputArrays : public StageOutputArrays {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_testGlslSerialization", "1"}};
  }
};

// The gather image holds entries in pairs, 256 at most; a table it could
// not hold is no reason to drop a variant whose gather nothing reads.
const OutputArrays kRows[] = {
    {"one 16-bit entry, vertex", kArraysVertexStage, 1, 0, false},
    {"one 16-bit entry, fragment", kArraysFragmentStage, 1, 0, false},
    {"three 16-bit entries, vertex", kArraysVertexStage, 3, 0, false},
    {"258 16-bit entries, fragment", kArraysFragmentStage, 258, 0, false},
    {"two 16-bit entries, vertex", kArraysVertexStage, 2, 0, false},
    {"one 12-byte entry, vertex", kArraysVertexStage, 0, 1, false},
    {"two 12-byte entries, fragment", kArraysFragmentStage, 0, 2, false},
    {"the block at 424, vertex", kArraysVertexStage, 0, 0, true},
    {"the block at 424, fragment", kArraysFragmentStage, 0, 0, true},
    {"all three, vertex", kArraysVertexStage, 3, 2, true},
    {"all three, fragment", kArraysFragmentStage, 1, 1, true},
};

TEST_F(StageOutputArrays, AVariantThatGathersNothingDrawsWhateverArraysItsOutputCarries) {
  for (const OutputArrays& row : kRows)
    drawWith(row);
}

TEST_F(SerialisedStageOutputArrays, TheReloadedCopiesDrawAsTheBackEndsOutputsDo) {
  for (const OutputArrays& row : kRows)
    drawWith(row);
}

} // namespace
} // namespace qa::test
