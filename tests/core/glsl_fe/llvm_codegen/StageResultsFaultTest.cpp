// The end of a stage's generation when memory runs out while its results
// are recorded: a uniform list that cannot be built, or typed-image
// mappings that cannot be copied, fail the stage with 5 and the whole
// program link with it, the link log saying memory ran out, and nothing
// allocated on the way is leaked (the sanitizer's leak check at exit).
//
// The program is linked with the uniform-list build and the stage results
// wrapped at link time, so that the non-throwing allocations fail only
// inside them: from a chosen allocation on inside the uniform-list build,
// or the array allocations of the stage results, where only the
// typed-image mappings are allocated that way.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

/// Successful non-throwing allocations left before they fail; -1: none
/// fails.
int gScalarAllocationsLeft = -1;
/// Set while non-throwing array allocations fail.
bool gFailArrayAllocations = false;
/// Whether an allocation was refused since the flag was last cleared.
bool gRefused = false;
/// Set to give the next stage results a typed-image mapping to copy.
bool gAddTypedImageMapping = false;

} // namespace

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  if (gScalarAllocationsLeft == 0) {
    gRefused = true;
    return nullptr;
  }
  if (gScalarAllocationsLeft > 0)
    --gScalarAllocationsLeft;
  return ::operator new(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  if (gFailArrayAllocations) {
    gRefused = true;
    return nullptr;
  }
  return ::operator new[](size);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept { ::operator delete(memory); }
void operator delete[](void *memory, const std::nothrow_t &) noexcept { ::operator delete[](memory); }

// The wrapped operations, by their linkage names.
extern "C" {
uint32_t __real__ZN2qa18ShaderMetadataImpl16buildUniformListERKSt6vectorINS_13LinkedUniformESaIS2_EE(
    qa::ShaderMetadataImpl *metadata, const std::vector<qa::LinkedUniform> &uniforms);
uint32_t __wrap__ZN2qa18ShaderMetadataImpl16buildUniformListERKSt6vectorINS_13LinkedUniformESaIS2_EE(
    qa::ShaderMetadataImpl *metadata, const std::vector<qa::LinkedUniform> &uniforms);
uint32_t __real__ZN2qa13CodeGenerator11finishStageERPNS_14ShaderIrHandleERNS_18ShaderMetadataImplERKNS_16LinkLayoutRecordEhRKNS_15TessControlPairE(
    qa::CodeGenerator *generator, qa::ShaderIrHandle *&slot, qa::ShaderMetadataImpl &metadata,
    const qa::LinkLayoutRecord &layout, uint8_t setByte, const qa::TessControlPair &pair);
uint32_t __wrap__ZN2qa13CodeGenerator11finishStageERPNS_14ShaderIrHandleERNS_18ShaderMetadataImplERKNS_16LinkLayoutRecordEhRKNS_15TessControlPairE(
    qa::CodeGenerator *generator, qa::ShaderIrHandle *&slot, qa::ShaderMetadataImpl &metadata,
    const qa::LinkLayoutRecord &layout, uint8_t setByte, const qa::TessControlPair &pair);
}

namespace {

/// Allocations the uniform-list build may make before they fail; -1: it
/// makes all it needs.
int gUniformListAllocations = -1;

} // namespace

uint32_t __wrap__ZN2qa18ShaderMetadataImpl16buildUniformListERKSt6vectorINS_13LinkedUniformESaIS2_EE(
    qa::ShaderMetadataImpl *metadata, const std::vector<qa::LinkedUniform> &uniforms) {
  gScalarAllocationsLeft = gUniformListAllocations;
  uint32_t result =
      __real__ZN2qa18ShaderMetadataImpl16buildUniformListERKSt6vectorINS_13LinkedUniformESaIS2_EE(metadata, uniforms);
  gScalarAllocationsLeft = -1;
  return result;
}

uint32_t __wrap__ZN2qa13CodeGenerator11finishStageERPNS_14ShaderIrHandleERNS_18ShaderMetadataImplERKNS_16LinkLayoutRecordEhRKNS_15TessControlPairE(
    qa::CodeGenerator *generator, qa::ShaderIrHandle *&slot, qa::ShaderMetadataImpl &metadata,
    const qa::LinkLayoutRecord &layout, uint8_t setByte, const qa::TessControlPair &pair) {
  if (gAddTypedImageMapping)
    generator->mTypedImageReadMappings.push_back({uint64_t(0x1234) << 32 | 1u, 9});
  gFailArrayAllocations = gAddTypedImageMapping;
  uint32_t result =
      __real__ZN2qa13CodeGenerator11finishStageERPNS_14ShaderIrHandleERNS_18ShaderMetadataImplERKNS_16LinkLayoutRecordEhRKNS_15TessControlPairE(
          generator, slot, metadata, layout, setByte, pair);
  gFailArrayAllocations = false;
  return result;
}

namespace qa {
namespace {

class StageResultsFaults : public LinkFixture {
protected:
  ~StageResultsFaults() override { release(); }

  void release() {
    for (IntermediateShader *&shader : outputs)
      if (shader) {
        shader->release();
        shader = nullptr;
      }
    delete program;
    program = nullptr;
  }

  /// Compiles and links the program: the link's answer (1 linked), with
  /// its logs kept in infoLog and internalLog.
  uint8_t link(const std::vector<StageSource> &sources) {
    release();
    std::vector<CompileResult *> compiles;
    for (const StageSource &source : sources) {
      KeptShader *shader = compileKept(source.stage, source.source);
      if (!shader)
        return 0;
      compiles.push_back(shader->result);
    }
    gRefused = false;
    uint8_t linked = linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler,
                                     LinkBindings(), GeometryProgramParameters(), 0, outputs, &stageCount, &program);
    infoLog = program && program->infoLog.getText() ? program->infoLog.getText() : "";
    internalLog = program && program->internalLog.getText() ? program->internalLog.getText() : "";
    return linked;
  }

  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
  std::string infoLog;
  std::string internalLog;
};

const std::vector<StageSource> kProgram = {
    {kVertex, "#version 440\nuniform vec4 offset;\nvoid main() { gl_Position = offset; }\n"},
    {kFragment, "#version 440\nuniform float f[3];\nuniform vec4 tint;\nuniform sampler2D s;\nout vec4 c;\n"
                "void main() { c = tint * (f[0] + f[1] + f[2]) + texture(s, vec2(0.5)); }\n"},
};

// Every allocation of the build failed in turn, from the first on: each
// failure fails the link with the generation's message, until the build
// has all it needs and the program links.
TEST_F(StageResultsFaults, AUniformListThatCannotBeBuiltFailsTheLink) {
  int failures = 0;
  for (int allowed = 0; allowed < 64; ++allowed) {
    SCOPED_TRACE(allowed);
    gUniformListAllocations = allowed;
    uint8_t linked = link(kProgram);
    gUniformListAllocations = -1;
    if (!gRefused) {
      EXPECT_EQ(linked, 1) << infoLog << internalLog;
      break;
    }
    ++failures;
    EXPECT_EQ(linked, 0);
    EXPECT_NE(internalLog.find("Error during BE shader generation"), std::string::npos) << internalLog;
    EXPECT_NE(infoLog.find("Out of memory."), std::string::npos) << infoLog;
  }
  // The vertex stage's one uniform and the fragment stage's three: at
  // least one entry to fail in each.
  EXPECT_GE(failures, 2);
  gUniformListAllocations = -1;
  EXPECT_EQ(link(kProgram), 1) << infoLog << internalLog;
}

TEST_F(StageResultsFaults, TypedImageMappingsThatCannotBeCopiedFailTheLink) {
  gAddTypedImageMapping = true;
  uint8_t linked = link(kProgram);
  gAddTypedImageMapping = false;
  EXPECT_TRUE(gRefused);
  EXPECT_EQ(linked, 0);
  EXPECT_NE(internalLog.find("Error during BE shader generation"), std::string::npos) << internalLog;
  EXPECT_NE(infoLog.find("Out of memory."), std::string::npos) << infoLog;
}

} // namespace
} // namespace qa
