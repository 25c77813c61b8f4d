//===- tests/core/glsl_fe/types/ExtensionStateTest.cpp - Versions and extensions ===//
#include "core/glsl_fe/types/ExtensionState.h"

#include "core/glsl_fe/types/Symbol.h"
#include "tests/core/glsl_fe/PreprocessorTestSupport.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

using test::ContextKind;
using test::PreprocessorHarness;

// Converts the scoped enum to the plain integer index that getBehaviour, isExtensionEnabled and
// getGlslExtensionName are called with, because an enum class has no implicit conversion to
// uint32_t.
constexpr uint32_t idx(GlslExtension extension) { return static_cast<uint32_t>(extension); }

// One #version directive and the state expected after it. The context, stage, number and profile
// token are the inputs; the version index, profile and message are the outcome. Stage 5 is the one
// that the messages call a compute shader.
struct VersionCase {
  const char *name;
  ContextKind context;
  int32_t stage;
  uint32_t number;
  int32_t profileToken;
  int32_t versionIndex;
  uint32_t profile;
  const char *message; ///< null when the directive is accepted silently
};

// A rejected directive still leaves a definite state, and the fallback depends on the context.
// Desktop rows drop to kGlsl110 with kProfileNoVersion, while ES rows drop to kGlslEs100 with
// kProfileEs. For example, 330 without a token in an ES context logs the unsupported number and
// ends at ES 1.00. The last row is different: 120 in a forward-compatible context is applied as
// asked and only adds a warning.
const VersionCase kVersionCases[] = {
    {"150 is core", ContextKind::Desktop, 4, 150, kProfileTokenNone, kGlsl150, kProfileCore, nullptr},
    {"150 compatibility", ContextKind::Desktop, 4, 150, kProfileTokenCompatibility, kGlsl150, kProfileCompatibility,
     nullptr},
    {"440 core", ContextKind::Desktop, 4, 440, kProfileTokenCore, kGlsl440, kProfileCore, nullptr},
    {"130 is compatibility", ContextKind::Desktop, 4, 130, kProfileTokenNone, kGlsl130, kProfileCompatibility,
     nullptr},
    {"130 core", ContextKind::Desktop, 4, 130, kProfileTokenCore, kGlsl130, kProfileCore, nullptr},
    {"100 is ES", ContextKind::Desktop, 4, 100, kProfileTokenNone, kGlslEs100, kProfileEs, nullptr},
    {"300 es", ContextKind::Desktop, 4, 300, kProfileTokenEs, kGlslEs300, kProfileEs, nullptr},
    {"320 es", ContextKind::Es, 4, 320, kProfileTokenEs, kGlslEs320, kProfileEs, nullptr},
    {"300 without es", ContextKind::Desktop, 4, 300, kProfileTokenNone, kGlsl110, kProfileNoVersion,
     "incorrect GLSL version: 300"},
    {"100 core", ContextKind::Desktop, 4, 100, kProfileTokenCore, kGlsl110, kProfileNoVersion,
     "incorrect profile token for GLSL 100"},
    {"330 es", ContextKind::Desktop, 4, 330, kProfileTokenEs, kGlsl110, kProfileNoVersion,
     "incorrect GLSL version for token es: 330"},
    {"ES context refuses 330", ContextKind::Es, 4, 330, kProfileTokenNone, kGlslEs100, kProfileEs,
     "version number '330' not supported by current context"},
    {"compute in 300 es", ContextKind::Es, 5, 300, kProfileTokenEs, kGlslEs100, kProfileEs,
     "Compute Shader cannot be compiled in GLSL version 300"},
    {"compute in 310 es", ContextKind::Es, 5, 310, kProfileTokenEs, kGlslEs310, kProfileEs, nullptr},
    {"120 in a forward-compatible context", ContextKind::ForwardCompatible, 4, 120, kProfileTokenNone, kGlsl120,
     kProfileCompatibility, "WARNING: 0:1: '#version' :  version number deprecated in OGL 3.0 forward-compatible"},
};

class VersionTableTest : public ::testing::TestWithParam<VersionCase> {};

// Calls handleVersionDirective directly with a number and token, so no source text is preprocessed
// and a failing row points at the version rules, not at directive parsing.
TEST_P(VersionTableTest, DirectiveSetsVersionAndProfile) {
  const VersionCase &c = GetParam();
  PreprocessorHarness harness(c.context, c.stage);
  harness.extensions.handleVersionDirective(c.number, c.profileToken);
  EXPECT_EQ(c.versionIndex, harness.extensions.getVersionIndex());
  EXPECT_EQ(c.profile, harness.extensions.getProfile());
  // The symbol table holds its own copy of the version index. It has to follow the extension state
  // on rejected directives too, so this is checked in every row.
  EXPECT_EQ(c.versionIndex, harness.symbols.versionIndex);
  // A null message demands an entirely empty log, so an accepted directive that starts to emit a
  // stray warning fails here as well.
  if (c.message)
    EXPECT_TRUE(harness.log.contains(c.message)) << harness.log.c_str();
  else
    EXPECT_TRUE(harness.log.empty()) << harness.log.c_str();
}

INSTANTIATE_TEST_SUITE_P(ExtensionState, VersionTableTest, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase> &info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameterised test name, so every other character becomes an
                           // underscore: "150 is core" turns into "150_is_core". The results must
                           // also be unique, so two rows may not have names that differ merely in
                           // spaces or punctuation.
                           std::string name;
                           for (const char *p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// The third harness argument is the check level. The same token, available from 1.30 and queried
// at the default version 1.10, yields 1 at level 1 and 2 at level 2; the default profile changes
// with the level as well.
TEST(ExtensionStateTest, DefaultVersionFollowsTheCheckLevel) {
  PreprocessorHarness tolerant(ContextKind::Desktop, 4, 1);
  EXPECT_EQ(kProfileNoVersion, tolerant.extensions.getProfile());
  EXPECT_EQ(1, tolerant.extensions.checkTokenAvailability(kGlsl130, kGlslNever, kGlslNever, kGlslEs300, kGlslNever,
                                                          kEmptyExtensionList));
  // Although getProfile reports kProfileNoVersion at this level, the compatibility macro is
  // defined, so a shader without #version sees 110 and 1.
  EXPECT_EQ("110 1", tolerant.run("__VERSION__ GL_compatibility_profile"));

  PreprocessorHarness strict(ContextKind::Desktop, 4, 2);
  EXPECT_EQ(kProfileCompatibility, strict.extensions.getProfile());
  EXPECT_EQ(2, strict.extensions.checkTokenAvailability(kGlsl130, kGlslNever, kGlslNever, kGlslEs300, kGlslNever,
                                                        kEmptyExtensionList));

  // Level 0 ignores #version and compiles at the context's version.
  PreprocessorHarness ignoring(ContextKind::Desktop, 4, 0);
  // The directive asks for 100 but __VERSION__ expands to 440, which shows that level 0 leaves
  // both the macro and the version index untouched.
  EXPECT_EQ("440", ignoring.run("#version 100\n__VERSION__"));
  EXPECT_EQ(kGlsl440, ignoring.extensions.getVersionIndex());
  EXPECT_EQ(kProfileCompatibility, ignoring.extensions.getProfile());

  // An ES context ignoring #version keeps its own ES version, not ES 1.00.
  PreprocessorHarness esIgnoring(ContextKind::Es, 4, 0);
  EXPECT_EQ("320", esIgnoring.run("#version 300 es\n__VERSION__"));
  EXPECT_EQ(kProfileEs, esIgnoring.extensions.getProfile());
  // The counterpart at level 1: the same kind of context now obeys the directive, so __VERSION__
  // is 310 and not the context's 320.
  PreprocessorHarness esApplying(ContextKind::Es, 4, 1);
  EXPECT_EQ("310", esApplying.run("#version 310 es\n__VERSION__"));
}

// Applying a version also rewrites extension behaviours. An extension whose features are part of
// the chosen version moves to kBehaviourRequire without any #extension line, and the others keep a
// weaker state.
TEST(ExtensionStateTest, VersionRulesEnableExtensions) {
  PreprocessorHarness harness;
  ExtensionState &state = harness.extensions;
  EXPECT_EQ(kBehaviourVersionWarn, state.getBehaviour(idx(GlslExtension::Ext_GL_ARB_explicit_attrib_location)));
  state.handleVersionDirective(330, kProfileTokenNone);
  EXPECT_EQ(kBehaviourRequire, state.getBehaviour(idx(GlslExtension::Ext_GL_ARB_explicit_attrib_location)));
  EXPECT_EQ(kBehaviourRequire, state.getBehaviour(idx(GlslExtension::Ext_GL_ARB_texture_multisample)));
  EXPECT_EQ(kBehaviourRequire, state.getBehaviour(idx(GlslExtension::Ext_GL_3DL_array_objects)));
  EXPECT_EQ(kBehaviourDisable, state.getBehaviour(idx(GlslExtension::Ext_GL_ARB_gpu_shader5)));
  // Reuses the state already set to 330, so the rules must also work when a second version is
  // applied. GL_ARB_gpu_shader5 shows the change: disabled at 330, required at 440.
  state.handleVersionDirective(440, kProfileTokenCore);
  for (GlslExtension e : {GlslExtension::Ext_GL_ARB_enhanced_layouts, GlslExtension::Ext_GL_ARB_compute_shader,
                          GlslExtension::Ext_GL_ARB_shader_atomic_counters, GlslExtension::Ext_GL_ARB_viewport_array,
                          GlslExtension::Ext_GL_ARB_gpu_shader5})
    EXPECT_EQ(kBehaviourRequire, state.getBehaviour(idx(e))) << getGlslExtensionName(idx(e));
}

// An extension can be enabled and still be reported as unavailable. Under 300 es the query for
// GL_EXT_YUV_target answers true, and exactly one warning is on record afterwards, with no need
// for an #extension directive.
TEST(ExtensionStateTest, YuvTargetWarnsUnder300Es) {
  PreprocessorHarness harness(ContextKind::Es);
  harness.extensions.handleVersionDirective(300, kProfileTokenEs);
  EXPECT_TRUE(harness.extensions.isExtensionEnabled(idx(GlslExtension::Ext_GL_EXT_YUV_target)));
  EXPECT_TRUE(harness.log.contains("'GL_EXT_YUV_target' :  extension is not available in current GLSL version"))
      << harness.log.c_str();
  EXPECT_EQ(1, harness.diagnostics.getWarningCount());
}

// Enabling the pack has to set each extension it implies to the same behaviour, and the pack's own
// entry too, which is why it closes the list. GL_OES_texture_3D is the negative control: it stays
// disabled, so the directive does not simply enable everything.
TEST(ExtensionStateTest, AndroidPackEnablesItsImpliedExtensions) {
  PreprocessorHarness harness(ContextKind::Es);
  harness.run("#version 310 es\n#extension GL_ANDROID_extension_pack_es31a : enable\n");
  EXPECT_EQ(0, harness.diagnostics.getErrorCount()) << harness.log.c_str();
  const GlslExtension implied[] = {
      GlslExtension::Ext_GL_KHR_blend_equation_advanced, GlslExtension::Ext_GL_OES_sample_variables,
      GlslExtension::Ext_GL_OES_shader_image_atomic, GlslExtension::Ext_GL_OES_shader_multisample_interpolation,
      GlslExtension::Ext_GL_OES_texture_storage_multisample_2d_array, GlslExtension::Ext_GL_EXT_geometry_shader,
      GlslExtension::Ext_GL_EXT_gpu_shader5, GlslExtension::Ext_GL_EXT_primitive_bounding_box,
      GlslExtension::Ext_GL_EXT_shader_io_blocks, GlslExtension::Ext_GL_EXT_tessellation_shader,
      GlslExtension::Ext_GL_EXT_texture_buffer, GlslExtension::Ext_GL_EXT_texture_cube_map_array,
      GlslExtension::Ext_GL_ANDROID_extension_pack_es31a};
  for (GlslExtension e : implied)
    EXPECT_EQ(kBehaviourEnable, harness.extensions.getBehaviour(idx(e))) << getGlslExtensionName(idx(e));
  EXPECT_EQ(kBehaviourDisable, harness.extensions.getBehaviour(idx(GlslExtension::Ext_GL_OES_texture_3D)));
}

// Under 330 the version rules had set GL_ARB_explicit_attrib_location to require, and "all : warn"
// must override that. The two warnings also show that isAnyExtensionEnabled visits the whole list
// instead of returning at the first enabled entry.
TEST(ExtensionStateTest, ExtensionAllWarnMakesEveryUseWarn) {
  PreprocessorHarness harness;
  harness.run("#version 330\n#extension all : warn\n");
  // Extension lists are byte arrays of indices closed by kExtensionListEnd. The terminator is
  // required, since no length is passed along with the list.
  const uint8_t list[] = {static_cast<uint8_t>(GlslExtension::Ext_GL_ARB_explicit_attrib_location),
                          static_cast<uint8_t>(GlslExtension::Ext_GL_ARB_gpu_shader5), kExtensionListEnd};
  EXPECT_TRUE(harness.extensions.isAnyExtensionEnabled(list));
  EXPECT_EQ(2, harness.diagnostics.getWarningCount()) << harness.log.c_str();
  EXPECT_TRUE(harness.log.contains("'GL_ARB_explicit_attrib_location' :  extension used"));
  EXPECT_TRUE(harness.log.contains("'GL_ARB_gpu_shader5' :  extension used"));
}

// handleExtensionDirective returns the index of the extension it changed. GL_KHR_debug, which has
// none, returns 0 without an error.
TEST(ExtensionStateTest, ExtensionDirectiveResults) {
  PreprocessorHarness harness;
  harness.extensions.handleVersionDirective(330, kProfileTokenNone);
  EXPECT_EQ(idx(GlslExtension::Ext_GL_ARB_gpu_shader5),
            harness.extensions.handleExtensionDirective("GL_ARB_gpu_shader5", kBehaviourEnable));
  EXPECT_EQ(kBehaviourEnable, harness.extensions.getBehaviour(idx(GlslExtension::Ext_GL_ARB_gpu_shader5)));
  // Advertised without a GLSL index: accepted, nothing set.
  EXPECT_EQ(0u, harness.extensions.handleExtensionDirective("GL_KHR_debug", kBehaviourRequire));
  // An unknown name is harmless with disable, and nothing is logged. With require the same name is
  // an error.
  EXPECT_EQ(28u, harness.extensions.handleExtensionDirective("GL_foo", kBehaviourDisable));
  EXPECT_TRUE(harness.log.empty()) << harness.log.c_str();
  // The result is 0, the same as for the accepted GL_KHR_debug above, so the return value alone
  // cannot tell success from failure; the error count does.
  EXPECT_EQ(0u, harness.extensions.handleExtensionDirective("GL_foo", kBehaviourRequire));
  EXPECT_EQ(1, harness.diagnostics.getErrorCount());
}

// An undefined macro passes through run as its own name, so a name left in the output means "not
// defined" and a 1 means "defined". Version 330 without a token selects the core profile, hence
// GL_core_profile becomes 1 and GL_compatibility_profile is left as written.
TEST(ExtensionStateTest, PredefinedMacros) {
  PreprocessorHarness harness;
  // Only the profile in force has its macro: the default's is withdrawn.
  EXPECT_EQ("1 1 1 1 GL_compatibility_profile",
            harness.run("#version 330\nGL_KHR_debug GL_ARB_gpu_shader5 GL_FRAGMENT_PRECISION_HIGH GL_core_profile "
                        "GL_compatibility_profile"));
  PreprocessorHarness es(ContextKind::Es);
  EXPECT_EQ("310 1 GL_core_profile", es.run("#version 310 es\n__VERSION__ GL_ES GL_core_profile"));
}

// The default precisions live in the innermost symbol table level and are indexed by BasicType. In
// an ES context they depend on the stage: float has none at stage 4, so such a shader must declare
// one, but is high at stage 0.
TEST(ExtensionStateTest, DefaultPrecisions) {
  PreprocessorHarness fragment(ContextKind::Es, 4);
  ASSERT_EQ(2u, fragment.symbols.getLevelCount());
  const uint8_t *p = fragment.symbols.getInnermostLevel()->defaultPrecisions;
  EXPECT_EQ(uint8_t(Precision::None), p[uint8_t(BasicType::Float)]);
  EXPECT_EQ(uint8_t(Precision::Medium), p[uint8_t(BasicType::Int)]);
  EXPECT_EQ(uint8_t(Precision::Low), p[uint8_t(BasicType::Sampler2D)]);
  EXPECT_EQ(uint8_t(Precision::High), p[uint8_t(BasicType::AtomicUint)]);

  PreprocessorHarness vertex(ContextKind::Es, 0);
  vertex.extensions.handleVersionDirective(300, kProfileTokenEs);
  // The level count is still 2 after the directive, so applying a version must refresh the table
  // in place and not push another level.
  ASSERT_EQ(2u, vertex.symbols.getLevelCount());
  EXPECT_EQ(uint8_t(Precision::High), vertex.symbols.getInnermostLevel()->defaultPrecisions[uint8_t(BasicType::Float)]);

  PreprocessorHarness desktop(ContextKind::Desktop, 4);
  for (uint32_t i = 0; i < kPrecisionTableSize; ++i)
    EXPECT_EQ(uint8_t(Precision::High), desktop.symbols.getInnermostLevel()->defaultPrecisions[i]);
}

// Each row pairs a version with a token's availability limits and the expected result, 0 for
// available and 2 for unavailable. The first version is inclusive and the removal version
// exclusive: at 300 es a token starting at ES 3.00 gives 0, and one removed at ES 3.00 gives 2.
TEST(ExtensionStateTest, TokenAvailability) {
  struct Row {
    ContextKind context;
    uint32_t number;
    int32_t profileToken;
    int32_t desktopFirst, desktopDeprecated, desktopRemoved, esFirst, esRemoved;
    int32_t expected;
  };
  // The desktop rows separate deprecation from removal. At 150 core a token deprecated at 1.30 and
  // removed at 3.30 is still available, but a forward-compatible context treats the deprecation as
  // removal and gives 2. The compatibility profile ignores removal, so a limit of 1.50 that gives
  // 2 in core gives 0 there.
  const Row rows[] = {
      {ContextKind::Desktop, 150, kProfileTokenNone, kGlsl330, kGlslNever, kGlslNever, kGlslEs300, kGlslNever, 2},
      {ContextKind::Desktop, 150, kProfileTokenNone, kGlsl140, kGlslNever, kGlslNever, kGlslEs300, kGlslNever, 0},
      {ContextKind::Desktop, 150, kProfileTokenNone, kGlsl110, kGlsl130, kGlsl150, kGlslEs100, kGlslNever, 2},
      {ContextKind::Desktop, 150, kProfileTokenNone, kGlsl110, kGlsl130, kGlsl330, kGlslEs100, kGlslNever, 0},
      {ContextKind::Desktop, 150, kProfileTokenCompatibility, kGlsl110, kGlsl130, kGlsl150, kGlslEs100, kGlslNever, 0},
      {ContextKind::ForwardCompatible, 150, kProfileTokenNone, kGlsl110, kGlsl130, kGlsl330, kGlslEs100, kGlslNever, 2},
      {ContextKind::Es, 300, kProfileTokenEs, kGlsl110, kGlslNever, kGlslNever, kGlslEs300, kGlslNever, 0},
      {ContextKind::Es, 300, kProfileTokenEs, kGlsl110, kGlslNever, kGlslNever, kGlslEs310, kGlslNever, 2},
      {ContextKind::Es, 300, kProfileTokenEs, kGlsl110, kGlslNever, kGlslNever, kGlslEs100, kGlslEs300, 2},
  };
  for (const Row &row : rows) {
    // A new harness for each row keeps one row's version and context from leaking into the next.
    PreprocessorHarness harness(row.context);
    harness.extensions.handleVersionDirective(row.number, row.profileToken);
    EXPECT_EQ(row.expected, harness.extensions.checkTokenAvailability(row.desktopFirst, row.desktopDeprecated,
                                                                      row.desktopRemoved, row.esFirst, row.esRemoved,
                                                                      kEmptyExtensionList))
        << row.number << " " << row.desktopFirst << " " << row.esFirst;
  }
}

// Checks the windows used for built-in symbols, where the answer is a bool plus a logged message.
// The tests pass a default-constructed window as the last argument, so their outcome comes from
// the first one.
TEST(ExtensionStateTest, SymbolAvailabilityWindows) {
  SymbolAvailability from130;
  from130.firstVersion = kGlsl130;
  SymbolAvailability deprecated;
  deprecated.firstVersion = kGlsl110;
  deprecated.deprecatedFrom = kGlsl130;
  deprecated.removedFrom = kGlsl140;
  SymbolAvailability never;
  SourceLocation at = makeSourceLocation(7, 0);

  PreprocessorHarness tolerant(ContextKind::Desktop, 4, 1);
  // At check level 1 a symbol that is too new remains usable with a warning; at level 2 the same
  // call returns false and logs an error.
  EXPECT_TRUE(tolerant.extensions.checkAvailabilityWindows(at, "x", false, from130, never));
  EXPECT_TRUE(tolerant.log.contains("WARNING: 0:7: 'variable' : is not available in current GLSL version x"));

  PreprocessorHarness strict(ContextKind::Desktop, 4, 2);
  EXPECT_FALSE(strict.extensions.checkAvailabilityWindows(at, "x", false, from130, never));
  EXPECT_TRUE(strict.log.contains("ERROR: 0:7: 'variable' : is not available in current GLSL version x"));
  // With the flag set to true the call is refused too but adds no error, so the count stays at 1
  // from the variable before it.
  EXPECT_FALSE(strict.extensions.checkAvailabilityWindows(at, "f", true, from130, never));
  EXPECT_EQ(1, strict.diagnostics.getErrorCount());

  PreprocessorHarness forward(ContextKind::ForwardCompatible);
  forward.extensions.handleVersionDirective(150, kProfileTokenNone);
  EXPECT_FALSE(forward.extensions.checkAvailabilityWindows(at, "gl_FragColor", false, deprecated, never));
  EXPECT_TRUE(forward.log.contains("'variable' : is removed in Forward Compatible context gl_FragColor"));

  PreprocessorHarness core;
  core.extensions.handleVersionDirective(150, kProfileTokenNone);
  EXPECT_FALSE(core.extensions.checkAvailabilityWindows(at, "gl_FragColor", false, deprecated, never));
  // The same state switches from refusing to accepting: 150 lies past the removal at 1.40, which
  // counts in the core profile and not in the compatibility profile.
  core.extensions.handleVersionDirective(150, kProfileTokenCompatibility);
  EXPECT_TRUE(core.extensions.checkAvailabilityWindows(at, "gl_FragColor", false, deprecated, never));
}

} // namespace
} // namespace qa
