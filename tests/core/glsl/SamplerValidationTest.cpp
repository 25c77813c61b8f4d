// The fixed-function half of sampler validation on a bare context: which
// contexts it applies to (a GL 2.1 context cannot be made through the
// loaded driver, which promotes it), the units it examines and its bound.
#include "core/context/ContextVersion.h"
#include "core/context/GlConstants.h"
#include "core/glsl/SamplerValidation.h"
#include "tests/core/glsl/BareGlslContextFixture.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace qa::test {
namespace {

constexpr int32_t k2D = 1;
constexpr int32_t kCube = 4;

constexpr const char* kIncompatible =
    "Validation Error: A sampler points to a texture unit used by fixed function with an incompatible target.\n";

class FixedFunctionUnits : public BareGlslContext {
protected:
  void SetUp() override {
    BareGlslContext::SetUp();
    if (HasFatalFailure())
      return;
    program = objectOf(createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb));
    ASSERT_NE(program, nullptr);
    program->validateRequested = 1;
    ASSERT_EQ(resolveContextVersion(ctx->version, 2, 1, ProfileCompatibility, false, false), VersionResolved);
    // No unit has a fixed-function target, as at context creation.
    std::fill(std::begin(ctx->raster.unitEffectiveTarget), std::end(ctx->raster.unitEffectiveTarget), int8_t(-1));
  }

  /// Records \p targetClass on \p unit as the unit-conflict check does.
  void recordSampler(uint32_t unit, int32_t targetClass) {
    units.unitClass[unit] = targetClass;
    units.unitType[unit] = GL_SAMPLER_2D;
    ++units.count;
  }

  /// Fixed-function texturing samples \p targetClass on \p unit.
  void enable(uint32_t unit, int32_t targetClass) {
    ctx->raster.unitEffectiveTarget[unit] = int8_t(targetClass);
    ctx->raster.anyUnitEnabled = 1;
  }

  std::string log() const { return program->infoLog.getText(); }

  ProgramObject* program = nullptr;
  SamplerUnitRecord units;
};

TEST_F(FixedFunctionUnits, OnlyContextsWithFixedFunctionTexturingAreChecked) {
  struct Case {
    const char* what;
    int32_t major, minor, profile;
    bool checked;
  };
  const Case cases[] = {
      {"GL 2.1", 2, 1, ProfileCompatibility, true},
      {"GL 2.0", 2, 0, ProfileCompatibility, true},
      {"GL 3.0", 3, 0, ProfileCompatibility, false},
      {"GL 4.4 core", 4, 4, ProfileCore, false},
      {"ES 1.1", 1, 1, ProfileGles1, true},
      {"ES 3.1", 3, 1, ProfileGles2, false},
  };
  for (const Case& c : cases) {
    ContextVersion& version = ctx->version;
    ASSERT_EQ(resolveContextVersion(version, c.major, c.minor, c.profile, false, false), VersionResolved) << c.what;
    EXPECT_EQ(usesFixedFunctionTexturing(ctx), c.checked) << c.what;
  }
}

TEST_F(FixedFunctionUnits, ASamplerOnAUnitFixedFunctionSamplesWithAnotherTargetIsAnError) {
  struct Case {
    const char* what;
    int32_t fixedClass;
    const char* log;
    uint8_t status;
  };
  const Case cases[] = {
      {"cube enabled under a 2D sampler", kCube, kIncompatible, 0},
      {"2D enabled under a 2D sampler", k2D, "", 1},
  };
  for (const Case& c : cases) {
    program->infoLog.reset();
    program->validateRequested = 1;
    units = SamplerUnitRecord();
    ctx->raster.unitEffectiveTarget[0] = -1;
    enable(0, c.fixedClass);
    recordSampler(0, k2D);
    checkFixedFunctionUnits(*program, ctx, units);
    EXPECT_EQ(log(), c.log) << c.what;
    EXPECT_EQ(program->validateRequested, c.status) << c.what;
    EXPECT_EQ(units.unitClass[0], c.fixedClass) << c.what << ": the unit takes the fixed-function class";
  }
}

TEST_F(FixedFunctionUnits, WithTexturingOffEveryUnitIsExaminedUpToTheCount) {
  // No target is enabled anywhere: units 0 and 1 are examined (two
  // recorded entries), unit 2's sampler is beyond them.
  recordSampler(1, k2D);
  recordSampler(2, k2D);
  checkFixedFunctionUnits(*program, ctx, units);
  EXPECT_EQ(log(), kIncompatible);
  EXPECT_EQ(units.unitClass[1], -1);
  EXPECT_EQ(units.unitClass[2], k2D);
}

TEST_F(FixedFunctionUnits, WithTexturingOnAndFewerEnabledUnitsThanEntriesTheCheckEnds) {
  // Two entries recorded, one unit with a target enabled: the units run
  // out before the count is reached (clean under ASan).
  enable(0, k2D);
  recordSampler(0, k2D);
  recordSampler(5, kCube);
  checkFixedFunctionUnits(*program, ctx, units);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(units.unitClass[5], kCube) << "unit 5 has no target enabled and is not examined";
}

} // namespace
} // namespace qa::test
