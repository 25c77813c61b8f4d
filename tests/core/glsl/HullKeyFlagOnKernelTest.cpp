// The hull key's program flag bit on a context over the simulated kernel:
// on a platform whose hull key takes bit 0 of the hull program's flag byte
// (WaBit41_3, which the hardware context's set-up reads; no simulated GPU
// the driver loads on has it), the link compiles each program's first
// hull variant with that bit in hull key byte 0 bit 3 and the bind writes
// the same bit into the context's hull image, so that draws taking turns
// between a program with the flag and one without compile no further hull
// variant. A control stage has the flag with an evaluation stage of quads
// with equal spacing. Elsewhere neither the link nor the bind writes it.
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/glsl/GeometryStageOps.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "hw/GeometryStageVariants.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>

namespace qa {
namespace {

constexpr const char* kVertex = "#version 400 compatibility\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kControl = "#version 400 compatibility\nlayout(vertices = 4) out;\n"
                                 "void main() { gl_TessLevelOuter[0] = 1.0; }\n";
constexpr const char* kFragment = "#version 400 compatibility\nvoid main() { gl_FragColor = vec4(1.0); }\n";
constexpr uint8_t kHullKeyFlagBit = 0x08;

class HullKeyFlagOnKernel : public test::ProgramContextOnKernel {
protected:
  // The draws select the optional stages' variants through the operations
  // the driver's load installs.
  void SetUp() override {
    installOptionalStageOps();
    test::ProgramContextOnKernel::SetUp();
  }
  void TearDown() override {
    if (ctx)
      glUseProgram(0);
    test::ProgramContextOnKernel::TearDown();
    setOptionalStageOps(OptionalStageOps{});
  }

  /// A vertex, control, evaluation (quads with \p spacing) and fragment
  /// program, linked.
  static GLuint linked(const char* spacing) {
    const std::string evaluation = std::string("#version 400 compatibility\nlayout(quads, ") + spacing +
                                   ") in;\nvoid main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n";
    return test::tessellationProgram(kVertex, kControl, evaluation.c_str(), kFragment);
  }

  HullShaderVariantCache* hullCacheOf(GLuint name) {
    auto* program = static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
    HardwareProgram* stage = program ? program->stages[kTessControlStage] : nullptr;
    return stage ? static_cast<HullShaderVariantCache*>(stage->cache()) : nullptr;
  }
};

TEST_F(HullKeyFlagOnKernel, LinkAndBindWriteTheFlagBitWhereThePlatformsHullKeyTakesIt) {
  const char* const spacings[] = {"equal_spacing", "fractional_odd_spacing"};
  for (bool platformTakesIt : {true, false}) {
    SCOPED_TRACE(platformTakesIt ? "hull key takes the flag" : "hull key without the flag");
    gpu().hardware.stageBinds.hullKeyTakesProgramFlag = platformTakesIt;
    GLuint names[2] = {};
    for (int i = 0; i < 2; ++i) {
      names[i] = linked(spacings[i]);
      const HullShaderVariantCache* hull = hullCacheOf(names[i]);
      ASSERT_NE(hull, nullptr) << spacings[i];
      ASSERT_EQ(hull->variantMap.size(), 1u) << spacings[i];
      EXPECT_EQ((hull->variantMap.begin()->first.flags & HullKeyFlag::Bit3) != 0, platformTakesIt && i == 0)
          << spacings[i];
    }
    for (int turn : {0, 1, 0, 1}) {
      glUseProgram(names[turn]);
      glDrawArrays(GL_PATCHES, 0, 3);
      EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << spacings[turn];
      EXPECT_EQ((gpu().hardware.stageKeys.hull[0] & kHullKeyFlagBit) != 0, platformTakesIt && turn == 0)
          << spacings[turn];
      HullShaderVariantCache& hull = *hullCacheOf(names[turn]);
      EXPECT_EQ(hull.variantMap.size(), 1u) << spacings[turn] << ": the draw compiled again";
      ASSERT_EQ(hull.perContext.count(ctx), 1u);
      EXPECT_NE(hull.perContext.at(ctx).lastUsed, hull.perContext.at(ctx).variants.end())
          << spacings[turn] << ": the draw selected no hull variant";
    }
    glUseProgram(0);
    for (GLuint name : names)
      glDeleteProgram(name);
  }
}

} // namespace
} // namespace qa
