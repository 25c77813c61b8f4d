// Putting a program to use on a context over the simulated kernel puts its
// uniform values back where this context's draws read them: another
// program's setter wrote the same push-constant registers in between, and
// a memory slot's block goes out again.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

constexpr const char* kUniformValueCopyVertex = "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kUniformValueCopyFragment = "#version 330\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n";
constexpr const char* kUniformValueCopyBigArrayFragment = "#version 330\nuniform vec4 fbig[64];\nuniform int k;\nout vec4 c;\n"
                                          "void main() { c = fbig[k]; }\n";
constexpr uint32_t kFragmentPushConstantBit = 16;
constexpr uint64_t kUniformDataFlags = kFlagWordStageConstants | kFlagWordComputeStageConstants;

class UniformValueCopyOnKernel : public test::ProgramContextOnKernel {
protected:
  HardwareProgram* fragment() { return ctx->programManager->boundStages[kFragmentStage]; }

  /// The four words a register slot feeds, read from the context's staging.
  std::vector<uint32_t> registerWords(const UniformSlot& slot) {
    const auto* words = reinterpret_cast<const uint32_t*>(gpu().hardware.constantStaging[kVariantStageVertex]);
    return std::vector<uint32_t>(words + slot.destination, words + slot.destination + 4);
  }
  static std::vector<uint32_t> wordsOf(const float (&values)[4]) {
    std::vector<uint32_t> words(4);
    std::memcpy(words.data(), values, sizeof values);
    return words;
  }
  /// The first user slot of \p stage that a value slot feeds.
  static const UniformSlot* userSlotOf(HardwareProgram& stage) {
    for (const UniformSlot& slot : stage.userSlots)
      if (slot.present && slot.sourceValue)
        return &slot;
    return nullptr;
  }
};

// Two programs of the same shaders give their one uniform the same
// register; each current in turn with its own value, the first one put to
// use again finds its value in the register and the stage marked.
TEST_F(UniformValueCopyOnKernel, ARegisterHoldsTheValueOfTheProgramPutToUse) {
  const GLuint first = test::linkedProgram(kUniformValueCopyVertex, kUniformValueCopyFragment);
  const GLuint second = test::linkedProgram(kUniformValueCopyVertex, kUniformValueCopyFragment);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  const float firstValue[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  const float secondValue[4] = {-5.0f, 6.0f, -7.0f, 8.0f};
  glUseProgram(first);
  glUniform4fv(glGetUniformLocation(first, "tint"), 1, firstValue);
  glUseProgram(second);
  glUniform4fv(glGetUniformLocation(second, "tint"), 1, secondValue);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const UniformSlot* slot = userSlotOf(*fragment());
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->residence, kSlotInRegister);
  ASSERT_EQ(registerWords(*slot), wordsOf(secondValue));

  ctx->renderConstantDirtyWord = 0;
  glUseProgram(first);
  slot = userSlotOf(*fragment());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(registerWords(*slot), wordsOf(firstValue));
  EXPECT_NE(ctx->renderConstantDirtyWord & kFragmentPushConstantBit, 0u);
  glUseProgram(0);
  glDeleteProgram(first);
  glDeleteProgram(second);
}

// A value kept in the default block is written into the shadow again and
// the block marked for the next draw's upload.
TEST_F(UniformValueCopyOnKernel, AMemorySlotMarksItsBlockForUpload) {
  ctx->resolvedSettings.cb2cr = 1;
  const GLuint program = test::linkedProgram(kUniformValueCopyVertex, kUniformValueCopyBigArrayFragment);
  ASSERT_NE(program, 0u);
  glUseProgram(program);
  HardwareProgram* stage = fragment();
  ASSERT_NE(stage, nullptr);
  ASSERT_GT(stage->memorySlotBytes, 0u);
  glUseProgram(0);
  stage->defaultBlockDirty = 0;
  ctx->flags &= ~kUniformDataFlags;
  glUseProgram(program);
  EXPECT_EQ(stage->defaultBlockDirty, 1);
  EXPECT_EQ(ctx->flags & kUniformDataFlags, kUniformDataFlags);
  glUseProgram(0);
  glDeleteProgram(program);
}

// Through a current pipeline, glUniform* reaches only the stages the
// pipeline takes from its active program: a vertex-and-fragment program
// giving the pipeline its vertex stage leaves the register the fragment
// stage of another program holds its own value in.
TEST_F(UniformValueCopyOnKernel, APipelinesActiveProgramWritesOnlyItsOwnStages) {
  const char* both = "#version 410\nout gl_PerVertex { vec4 gl_Position; };\nuniform vec4 tint;\nin vec4 p;\nout vec4 v;\n"
                     "void main() { v = tint; gl_Position = p + tint; }\n";
  const char* bothFragment = "#version 410\nuniform vec4 tint;\nin vec4 v;\nout vec4 c;\n"
                             "void main() { c = v * tint; }\n";
  const char* other = "#version 410\nuniform vec4 shade;\nin vec4 v;\nout vec4 c;\nvoid main() { c = v * shade; }\n";
  const GLuint whole = glCreateProgram();
  glProgramParameteri(whole, GL_PROGRAM_SEPARABLE, GL_TRUE);
  glAttachShader(whole, test::compiledShader(GL_VERTEX_SHADER, both));
  glAttachShader(whole, test::compiledShader(GL_FRAGMENT_SHADER, bothFragment));
  glLinkProgram(whole);
  const GLuint fragmentOnly = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &other);
  for (GLuint name : {whole, fragmentOnly}) {
    GLint linked = 0;
    glGetProgramiv(name, GL_LINK_STATUS, &linked);
    char log[512] = {};
    glGetProgramInfoLog(name, sizeof log, nullptr, log);
    ASSERT_EQ(linked, 1) << log;
  }
  GLuint pipeline = 0;
  glGenProgramPipelines(1, &pipeline);
  glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, whole);
  glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragmentOnly);
  glActiveShaderProgram(pipeline, whole);
  glBindProgramPipeline(pipeline);
  const float shade[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  const float tint[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
  glProgramUniform4fv(fragmentOnly, glGetUniformLocation(fragmentOnly, "shade"), 1, shade);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  HardwareProgram* stage = fragment();
  ASSERT_NE(stage, nullptr);
  const UniformSlot* slot = userSlotOf(*stage);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->residence, kSlotInRegister);
  ASSERT_EQ(registerWords(*slot), wordsOf(shade));
  for (const char* form : {"one element", "vector"}) {
    SCOPED_TRACE(form);
    if (form[0] == 'o')
      glUniform4f(glGetUniformLocation(whole, "tint"), tint[0], tint[1], tint[2], tint[3]);
    else
      glUniform4fv(glGetUniformLocation(whole, "tint"), 1, tint);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(registerWords(*slot), wordsOf(shade));
    GLfloat read[4] = {};
    glGetUniformfv(whole, glGetUniformLocation(whole, "tint"), read);
    EXPECT_EQ(read[3], tint[3]) << "the active program holds the value";
  }
  glBindProgramPipeline(0);
  glDeleteProgramPipelines(1, &pipeline);
  glDeleteProgram(whole);
  glDeleteProgram(fragmentOnly);
}

} // namespace
} // namespace qa
