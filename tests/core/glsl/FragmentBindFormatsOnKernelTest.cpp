// The fragment bind's attribute component formats, on a context over the
// simulated kernel: binding a fragment program of which the context has a
// variant (the one it chose last) writes that variant's 32 two-bit
// formats into dwords 4 and 5 of the attribute-setup image, format i at
// bits 2(i mod 16) + 1 : 2(i mod 16) of dword 4 + i / 16; a context
// without a variant of the program leaves the image as it is.
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

constexpr const char* kFragmentBindFormatsVertex = "#version 330\nin vec4 p;\nout vec4 v;\nflat out int k;\n"
                                "void main() { v = p; k = 1; gl_Position = p; }\n";
constexpr const char* kReadsBoth = "#version 330\nin vec4 v;\nflat in int k;\nout vec4 c;\n"
                                   "void main() { c = v * float(k); }\n";
constexpr const char* kReadsNone = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr uint32_t kSentinel = 0xFFFFFFFFu;

class FragmentBindFormatsOnKernel : public test::ProgramContextOnKernel {
protected:
  void TearDown() override {
    if (ctx)
      glUseProgram(0);
    test::ProgramContextOnKernel::TearDown();
  }

  FragmentShaderVariantCache& fragmentCacheOf(GLuint name) {
    auto* program = static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
    return *static_cast<FragmentShaderVariantCache*>(program->stages[kFragmentStage]->cache());
  }

  /// Dwords 4 and 5 packed from the formats of the variant \p context
  /// chose last in \p cache.
  static void packedFormatsOf(FragmentShaderVariantCache& cache, GlContext* context, uint32_t (&dwords)[2]) {
    const auto& entry = cache.perContext.at(context);
    ASSERT_NE(entry.lastUsed, entry.variants.end());
    const uint8_t* info = stageKernelInfoOf(getFragmentShaderBackEndOutput(entry.lastUsed->second->executable));
    ASSERT_NE(info, nullptr);
    dwords[0] = dwords[1] = 0;
    for (uint32_t i = 0; i < 32; ++i) {
      uint32_t format = 0;
      std::memcpy(&format, info + FragmentInfo::AttributeFormats + 4 * i, sizeof format);
      dwords[i / 16] |= (format & 3u) << (2 * (i % 16));
    }
  }

  uint32_t* attributeSetup() { return gpu().hardware.shadow->attributeSetup; }
  void fillFormatDwords() { attributeSetup()[4] = attributeSetup()[5] = kSentinel; }
};

TEST_F(FragmentBindFormatsOnKernel, TheBindWritesTheFormatsOfTheContextsVariantOfTheProgram) {
  const GLuint both = test::linkedProgram(kFragmentBindFormatsVertex, kReadsBoth);
  const GLuint none = test::linkedProgram(kFragmentBindFormatsVertex, kReadsNone);
  for (GLuint name : {both, none}) {
    glUseProgram(name);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (GLuint name : {both, none, both}) {
    uint32_t expected[2] = {};
    ASSERT_NO_FATAL_FAILURE(packedFormatsOf(fragmentCacheOf(name), ctx, expected));
    fillFormatDwords();
    glUseProgram(name);
    EXPECT_EQ(attributeSetup()[4], expected[0]) << name;
    EXPECT_EQ(attributeSetup()[5], expected[1]) << name;
    fillFormatDwords();
    glUseProgram(name);
    EXPECT_EQ(attributeSetup()[4], kSentinel) << name << ": binding the bound program writes nothing";
  }
  glUseProgram(0);

  // A context of the share group that never drew with the program has no
  // variant of it.
  ASSERT_NO_FATAL_FAILURE(inSharingContext(4, 4, ProfileCompatibility, [&] {
    fillFormatDwords();
    glUseProgram(both);
    const auto& entry = fragmentCacheOf(both).perContext.at(ctx);
    EXPECT_EQ(entry.lastUsed, entry.variants.end()) << "the second context chose no variant at its first use";
    EXPECT_EQ(attributeSetup()[4], kSentinel);
    EXPECT_EQ(attributeSetup()[5], kSentinel);
    glUseProgram(0);
  }));
}

} // namespace
} // namespace qa
