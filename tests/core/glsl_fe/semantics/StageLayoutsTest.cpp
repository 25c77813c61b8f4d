//===- tests/core/glsl_fe/semantics/StageLayoutsTest.cpp - Stage layouts and built-in rules ===//
//
// Whole shaders through the compile entry: the geometry, tessellation and
// compute layouts each stage accepts and the values they leave in the
// compile result, the errors of conflicting and out-of-range layouts,
// gl_WorkGroupSize per compile, and the rules of the interpolation functions
// and the interlock pair.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/tree/TreeTraverser.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

// Compiles complete shaders and checks three things about each: the success flag, the info log and
// the values left in its CompileResult. StageCompiles owns the compiler context and the results,
// compileKept adds one result per call, and runLayoutCases feeds tables of sources and expected
// errors through it. Most tests then compile further shaders one by one to read exact values. The
// compiles of one StageCompiles share a context, so a later result also shows whether state leaked
// from an earlier shader. Results stay valid until their StageCompiles is destroyed, which lets a
// test read an old result after a newer compile.
constexpr uint8_t kVertex = 0, kTessControl = 1, kTessEvaluation = 2, kGeometry = 3, kFragment = 4, kCompute = 5;

/// The default settings (so "#version" directives are honoured) and the
/// device's work-group invocation limit.
void loadStageSettings() {
  // The path is one no machine is expected to have and the other two sources are null, so a local
  // configuration should not change what these tests see.
  SettingsSources none{"/nonexistent/qa7m2.conf", nullptr, nullptr};
  loadSettingsInto(settingsBlock(), none);
  // This must follow the load, which writes the same block. The compute cases depend on the
  // number: 4 * 4 * 64 = 1024 sits exactly on the limit, while 1024 * 2 = 2048 exceeds it.
  settingsBlock().maxComputeWorkGroupInvocations = 1024;
}

/// A compiler context whose compiles keep their results, with the device's
/// work-group invocation limit in the settings block.
class StageCompiles : public CompilerContextFixture {
public:
  // The defaults suit the desktop tests; the ES test passes 16 and ApiKind::Es instead.
  explicit StageCompiles(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : CompilerContextFixture(apiVersion, kind) {
    // The base class is constructed first, so the settings are in place before any compile but not
    // while the fixture's own constructor runs.
    loadStageSettings();
  }
  // This body runs before the base destructor, so the results are destroyed while the compiler
  // context still exists.
  ~StageCompiles() {
    for (CompileResult *result : results)
      destroyCompileResult(result);
  }

  /// Compiles and keeps the result (null when none was made).
  CompileResult *compileKept(uint8_t stage, const std::string &source, bool *compiled = nullptr) {
    // The record only borrows this local array and the text of source, so it is good for the
    // length of this call and no longer.
    const char *strings[] = {source.c_str()};
    ShaderSourceRecord record;
    record.stage = stage;
    record.count = 1;
    record.strings = strings;
    // Starts as null so that a compile which makes no result is seen as such below.
    CompileResult *result = nullptr;
    // The flag and the result are separate outcomes. A failed compile is still expected to leave a
    // result, because its log is where the error cases find their message.
    bool ok = context->compiler.compileShader(record, &result);
    if (compiled)
      *compiled = ok;
    // The log is replaced on every compile, so a test must check it before compiling again.
    // Without a result it becomes empty, and a search for an expected error then fails rather than
    // matching the previous shader's text.
    log = result ? result->getInfoLogText() : "";
    // Failed compiles are kept too. The vector owns the result, so the pointer returned to the
    // caller must not be destroyed there.
    results.push_back(result);
    return result;
  }

  std::vector<CompileResult *> results;
};

// One row of a table for runLayoutCases. Both pointers refer to string literals, and error must
// not be null because its first character is read to choose the branch.
struct LayoutCase {
  uint8_t stage;
  const char *source;
  /// "" when the shader must compile, else a text its log must hold.
  const char *error;
};

// Compiles the rows in order in one shared context and checks each log before the next compile
// overwrites it. The checks are EXPECT ones, so a failing row is reported with its source and the
// remaining rows still run.
void runLayoutCases(StageCompiles &compiles, const LayoutCase *cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const LayoutCase &c = cases[i];
    bool compiled = false;
    compiles.compileKept(c.stage, c.source, &compiled);
    if (!*c.error) {
      EXPECT_TRUE(compiled) << c.source << "\n" << compiles.log;
    } else {
      EXPECT_FALSE(compiled) << c.source;
      // A substring search, so a row may give just the telling part of a message, and other errors
      // in the same log do no harm.
      EXPECT_NE(compiles.log.find(c.error), std::string::npos) << c.source << "\n" << compiles.log;
    }
  }
}

// Checks that primitives fit their direction, that equal redeclarations are accepted and differing
// ones refused, and finally that accepted values arrive in the result.
TEST(StageLayouts, GeometryLayouts) {
  // Direction matters for the primitive names: line_strip is refused as an input and lines as an
  // output, while points works for both. max_vertices may stand in its own declaration and be
  // repeated with the same value, but it is refused on the input side.
  const LayoutCase cases[] = {
      {kGeometry, "#version 150\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n", ""},
      {kGeometry, "#version 150\nlayout(lines_adjacency) in;\nlayout(line_strip, max_vertices = 4) out;\nvoid main() {}\n",
       ""},
      {kGeometry, "#version 150\nlayout(triangles_adjacency) in;\nlayout(triangle_strip) out;\nlayout(max_vertices = 6) out;\n"
                  "layout(max_vertices = 6) out;\nvoid main() {}\n",
       ""},
      {kGeometry, "#version 150\nlayout(triangles) in;\nlayout(lines) in;\nvoid main() {}\n",
       "it is not allowed to set geometry shader input layout primitive type for different value than was previously "
       "set (directly or indirectly by input array size)"},
      {kGeometry, "#version 150\nlayout(line_strip) in;\nvoid main() {}\n",
       "invalid geometry shader input layout primitive type"},
      {kGeometry, "#version 150\nlayout(lines) out;\nvoid main() {}\n",
       "invalid geometry shader output layout primitive type"},
      {kGeometry, "#version 150\nlayout(points) out;\nlayout(line_strip) out;\nvoid main() {}\n",
       "geometry shader output layout primitive type must be the same as previously set"},
      {kGeometry, "#version 150\nlayout(max_vertices = 4) in;\nvoid main() {}\n",
       "invalid geometry shader input layout max_vertices"},
      {kGeometry, "#version 150\nlayout(max_vertices = 4) out;\nlayout(max_vertices = 5) out;\nvoid main() {}\n",
       "geometry shader output layout max_vertices must be the same as previously set"},
      {kGeometry, "#version 400\nlayout(invocations = 4) in;\nlayout(invocations = 2) in;\nvoid main() {}\n",
       "geometry shader input layout invocations must match previous declaration"},
  };
  // The table and the single compile below share this context, so the value checks also run after
  // several failed shaders, among them one that declared 4 invocations where 3 is expected later.
  StageCompiles compiles;
  runLayoutCases(compiles, cases, sizeof cases / sizeof cases[0]);

  CompileResult *result = compiles.compileKept(
      kGeometry, "#version 400\nlayout(triangles, invocations = 3) in;\n"
                 "layout(triangle_strip, max_vertices = 12) out;\nvoid main() {}\n");
  // Has to be an ASSERT because the pointer is dereferenced next.
  ASSERT_TRUE(result);
  const StageLayoutValues &layouts = result->lists.layouts;
  // Slot 0 is the input primitive and slot 1 the output one. The numbers equal GL_TRIANGLES (4)
  // and GL_TRIANGLE_STRIP (5).
  EXPECT_EQ(layouts.geometryPrimitives[0], 4) << compiles.log;
  EXPECT_EQ(layouts.geometryPrimitives[1], 5);
  // Slot 0 is max_vertices and slot 1 invocations. The shader uses different numbers, 12 and 3, so
  // swapped slots would be noticed.
  EXPECT_EQ(layouts.geometryCounts[0], 12);
  EXPECT_EQ(layouts.geometryCounts[1], 3);
}

// Covers the output patch size of the control stage and the input layouts of the evaluation stage,
// where each kind of conflict is named in its own message.
TEST(StageLayouts, TessellationLayouts) {
  // The vertices bounds are tested on both sides: 32 passes and 33 fails. Zero is refused as well,
  // and its message also names MAX_PATCH_VERTICES, which is why that row searches for the name
  // alone.
  const LayoutCase cases[] = {
      {kTessControl, "#version 400\nlayout(vertices = 32) out;\nvoid main() {}\n", ""},
      {kTessControl, "#version 400\nlayout(vertices = 3) out;\nlayout(vertices = 3) out;\nvoid main() {}\n", ""},
      {kTessControl, "#version 400\nlayout(vertices = 33) out;\nvoid main() {}\n",
       "it is not allowed to set tessellation control shader output layout vertices to value greater than "
       "MAX_PATCH_VERTICES"},
      {kTessControl, "#version 400\nlayout(vertices = 0) out;\nvoid main() {}\n", "MAX_PATCH_VERTICES"},
      {kTessControl, "#version 400\nlayout(vertices = 3) out;\nlayout(vertices = 4) out;\nvoid main() {}\n",
       "it is not allowed to set tessellation control shader output layout vertices to different value than was "
       "previously set"},
      {kTessEvaluation, "#version 400\nlayout(isolines, fractional_odd_spacing, ccw, point_mode) in;\nvoid main() {}\n", ""},
      {kTessEvaluation, "#version 400\nlayout(quads) in;\nlayout(triangles) in;\nvoid main() {}\n",
       "'primitive mode' : layout qualifier incompatible with previously defined"},
      {kTessEvaluation, "#version 400\nlayout(equal_spacing) in;\nlayout(fractional_even_spacing) in;\nvoid main() {}\n",
       "'vertex spacing' : layout qualifier incompatible with previously defined"},
      {kTessEvaluation, "#version 400\nlayout(cw) in;\nlayout(ccw) in;\nvoid main() {}\n",
       "'ordering' : layout qualifier incompatible with previously defined"},
  };
  StageCompiles compiles;
  runLayoutCases(compiles, cases, sizeof cases / sizeof cases[0]);

  CompileResult *control = compiles.compileKept(kTessControl, "#version 400\nlayout(vertices = 4) out;\nvoid main() {}\n");
  ASSERT_TRUE(control);
  EXPECT_EQ(control->lists.layouts.tessControl[0], 4) << compiles.log;
  CompileResult *evaluation = compiles.compileKept(
      kTessEvaluation, "#version 400\nlayout(triangles, fractional_even_spacing, cw, point_mode) in;\nvoid main() {}\n");
  ASSERT_TRUE(evaluation);
  // Points into the result, which compiles keeps alive to the end of the test.
  const uint8_t *values = evaluation->lists.layouts.tessEvaluation;
  // The four bytes belong to the four qualifiers of the shader above, which sets primitive mode,
  // spacing, ordering and point mode at once.
  EXPECT_EQ(values[0], 0) << compiles.log;
  EXPECT_EQ(values[1], 1);
  EXPECT_EQ(values[2], 0);
  EXPECT_EQ(values[3], 1);
}

// Covers compute sizes one by one and as a product, then the qualifiers that are or are not
// allowed as global defaults for uniforms, inputs and outputs.
TEST(StageLayouts, ComputeAndGlobalDefaultLayouts) {
  // Each size has its own limit besides the product: x passes at 1024 and fails at 1025, z passes
  // at 64 and fails at 65. Zero gets the same message as a size that is too large. A second
  // declaration may repeat a size and add another, but not change one. Samplers and images are
  // tracked apart, so bindless_sampler goes together with bound_image, whereas two opposite words
  // for the same kind conflict.
  const LayoutCase cases[] = {
      {kCompute, "#version 430\nlayout(local_size_x = 1024) in;\nvoid main() {}\n", ""},
      {kCompute, "#version 430\nlayout(local_size_x = 4, local_size_y = 4, local_size_z = 64) in;\nvoid main() {}\n", ""},
      {kCompute, "#version 430\nlayout(local_size_x = 8) in;\nlayout(local_size_x = 8, local_size_y = 2) in;\n"
                 "void main() {}\n",
       ""},
      {kCompute, "#version 430\nlayout(local_size_z = 65) in;\nvoid main() {}\n",
       "it is not allowed to set compute shader input layout local_size_z to value greater than MAX_LOCAL_SIZE_Z"},
      {kCompute, "#version 430\nlayout(local_size_x = 1025) in;\nvoid main() {}\n",
       "it is not allowed to set compute shader input layout local_size_x to value greater than MAX_LOCAL_SIZE_X"},
      {kCompute, "#version 430\nlayout(local_size_y = 0) in;\nvoid main() {}\n",
       "it is not allowed to set compute shader input layout local_size_y to value greater than MAX_LOCAL_SIZE_Y"},
      {kCompute, "#version 430\nlayout(local_size_x = 8) in;\nlayout(local_size_x = 16) in;\nvoid main() {}\n",
       "it is not allowed to set compute shader input layout local_size_x to different value than was previously set"},
      {kCompute, "#version 430\nlayout(local_size_x = 1024, local_size_y = 2) in;\nvoid main() {}\n",
       "cannot set compute shader input layout local_size_x, local_size_y and local_size_z whose product is greater "
       "than MAX_COMPUTE_WORK_GROUP_INVOCATIONS"},
      {kCompute, "#version 430\nvoid main() { uvec3 size = gl_WorkGroupSize; }\n",
       "'gl_WorkGroupSize' : input used before local_size_x, local_size_y or local_size_z input layout qualifier "
       "definition"},
      {kCompute, "#version 430\nlayout(binding = 1) uniform;\nvoid main() {}\n",
       "binding identifier is not allowed for the global scope"},
      {kFragment, "#version 440\n#extension GL_ARB_bindless_texture : require\nlayout(bindless_sampler) uniform;\n"
                  "layout(bindless_sampler) uniform;\nlayout(bound_image) uniform;\nvoid main() {}\n",
       ""},
      {kFragment, "#version 440\n#extension GL_ARB_bindless_texture : require\nlayout(bindless_sampler) uniform;\n"
                  "layout(bound_sampler) uniform;\nvoid main() {}\n",
       "it is not allowed to declare both bindless_sampler and bound_sampler at global scope"},
      {kFragment, "#version 440\n#extension GL_ARB_bindless_texture : require\nlayout(bound_image) uniform;\n"
                  "layout(bindless_image) uniform;\nvoid main() {}\n",
       "it is not allowed to declare both bindless_image and bound_image at global scope"},
      {kVertex, "#version 440\nlayout(xfb_buffer = 1) in;\nvoid main() {}\n",
       "'xfb' : can only use xfb_buffer, xfb_stride, or xfb_offset with \"out\" qualification"},
      {kVertex, "#version 440\nlayout(xfb_offset = 4) out;\nvoid main() {}\n",
       "'xfb_offset' : cannot be set on a standalone qualifier (there is no global default)"},
      {kVertex, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 16) out;\nlayout(xfb_buffer = 1, xfb_stride = 32) out;\n"
                "void main() {}\n",
       "'xfb_stride' : stride contradicts previously set stride for buffer 1"},
  };
  StageCompiles compiles;
  runLayoutCases(compiles, cases, sizeof cases / sizeof cases[0]);

  // local_size_y is left out on purpose, to see what the result holds for a size that was not
  // declared.
  CompileResult *result =
      compiles.compileKept(kCompute, "#version 430\nlayout(local_size_x = 8, local_size_z = 2) in;\nvoid main() {}\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->lists.layouts.computeLocalSize[0], 8) << compiles.log;
  // An undeclared size stays -1 in the result, unlike gl_WorkGroupSize, which reads 1 for it. Code
  // that multiplies these values has to treat -1 separately.
  EXPECT_EQ(result->lists.layouts.computeLocalSize[1], -1);
  EXPECT_EQ(result->lists.layouts.computeLocalSize[2], 2);
}

// Fragment-only layouts are read from lists.fragment rather than lists.layouts. Desktop and ES
// need separate contexts because their API kind is fixed at construction.
TEST(StageLayouts, FragmentLayoutsReachTheResult) {
  StageCompiles desktop;
  CompileResult *result = desktop.compileKept(
      kFragment, "#version 440\n#extension GL_ARB_fragment_shader_interlock : require\n"
                 "layout(sample_interlock_unordered) in;\nlayout(early_fragment_tests) in;\n"
                 "layout(depth_greater) out float gl_FragDepth;\nvoid main() { gl_FragDepth = 1.0; }\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->lists.fragment.earlyFragmentTests, 1) << desktop.log;
  // The field holds the LayoutValue enumerator narrowed to a byte, so the expected value gets the
  // same cast.
  EXPECT_EQ(result->lists.fragment.depthLayout, uint8_t(LayoutValue::DepthGreater));
  // Only the fact that a mode was recorded is checked, not which number stands for it.
  EXPECT_NE(result->lists.fragment.interlockMode, 0);

  StageCompiles es(16, ApiKind::Es);
  result = es.compileKept(kFragment, "#version 320 es\nprecision mediump float;\n"
                                     "layout(blend_support_multiply, blend_support_screen) out;\nout vec4 c;\n"
                                     "void main() { c = vec4(1.0); }\n");
  ASSERT_TRUE(result);
  // Each word contributes one bit: multiply is 1 and screen is 2, so together they give 3.
  EXPECT_EQ(result->lists.fragment.blendSupportMask, 3) << es.log;
  // The next compile starts without the previous shader's mask.
  result = es.compileKept(kFragment, "#version 320 es\nprecision mediump float;\nout vec4 c;\n"
                                     "void main() { c = vec4(1.0); }\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->lists.fragment.blendSupportMask, 0);
  // Starts as true so that the check below fails if the compile never writes the flag.
  bool compiled = true;
  es.compileKept(kVertex, "#version 320 es\nlayout(blend_support_multiply) out;\nvoid main() {}\n", &compiled);
  EXPECT_FALSE(compiled);
  EXPECT_NE(es.log.find("'blend_support_multiply' : supported in fragment shaders only"), std::string::npos) << es.log;
}

// Follows the transform-feedback table from the compiler into the result and checks that the next
// compile neither inherits it nor takes it back.
TEST(StageLayouts, XfbLayoutsMoveToTheResult) {
  StageCompiles compiles;
  // The third declaration names no buffer and follows one that set buffer 2, so its stride goes
  // there. It repeats 16, which agrees with the stride already recorded; another number would be a
  // contradiction.
  CompileResult *result = compiles.compileKept(
      kVertex, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 32) out;\nlayout(xfb_buffer = 2, xfb_stride = 16) out;\n"
               "layout(xfb_stride = 16) out;\nvoid main() {}\n");
  ASSERT_TRUE(result);
  const XfbBufferLayouts *layouts = result->lists.getXfbLayouts();
  // A shader without xfb layouts yields null here, as the second compile shows, so the table must
  // be checked before it is indexed.
  ASSERT_TRUE(layouts) << compiles.log;
  EXPECT_EQ(layouts->buffers[1].stride, 32u);
  EXPECT_EQ(layouts->buffers[2].stride, 16u) << "a stride without xfb_buffer goes to the default buffer, 2";
  // A buffer that was given no stride holds the marker kXfbNoStride, not a usable number.
  EXPECT_EQ(layouts->buffers[0].stride, kXfbNoStride);
  EXPECT_TRUE(result->lists.destroyXfbLayouts) << "the result frees what it was handed";

  CompileResult *next = compiles.compileKept(kVertex, "#version 440\nvoid main() {}\n");
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->lists.getXfbLayouts()) << "nothing carries over to the next compile";
  // The first result still returns the same table after another compile, so ownership really moved
  // to it.
  EXPECT_EQ(result->lists.getXfbLayouts(), layouts);
}

/// The uint constants assigned to variables in \p root, in tree order.
std::vector<uint32_t> assignedUintConstants(TreeNode *root) {
  // The visitor captures nothing, so what it gathers has to live in the traverser itself. Deriving
  // from TreeTraverser lets the callback cast its traverser argument back and reach values.
  struct Collect : TreeTraverser {
    std::vector<uint32_t> values;
  } walk;
  walk.preVisit = 1;
  walk.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
    // The operator is not looked at: a binary node counts when its right operand is itself a
    // constant. The shaders passed in should therefore stay as plain as the ones below.
    ConstantNode *constant = node->right ? node->right->getAsConstant() : nullptr;
    // One entry is added per component, so assigning a uvec3 constant yields three numbers in x,
    // y, z order.
    if (constant && constant->type)
      for (uint32_t i = 0; i < constant->type->getComponentCount(); ++i)
        static_cast<Collect *>(t)->values.push_back(constant->values[i].value.u);
    return true;
  };
  // A null root yields an empty list.
  if (root)
    root->traverse(&walk);
  return walk.values;
}

// gl_WorkGroupSize has to become a constant of the shader being compiled, not a value shared by
// all compiles of the context.
TEST(StageLayouts, WorkGroupSizeBelongsToEachCompile) {
  StageCompiles compiles;
  const char *first = "#version 430\nlayout(local_size_x = 8, local_size_y = 4) in;\n"
                      "uvec3 size;\nvoid main() { size = gl_WorkGroupSize; }\n";
  const char *second = "#version 430\nlayout(local_size_x = 16, local_size_z = 2) in;\n"
                       "uvec3 size;\nvoid main() { size = gl_WorkGroupSize; }\n";
  CompileResult *a = compiles.compileKept(kCompute, first);
  ASSERT_TRUE(a && a->root) << compiles.log;
  // The second compile runs before the first tree is inspected. If both trees shared one constant,
  // the first would now read 16, 1, 2.
  CompileResult *b = compiles.compileKept(kCompute, second);
  ASSERT_TRUE(b && b->root) << compiles.log;
  // Sizes that were not declared read as 1: z in the first shader and y in the second.
  EXPECT_EQ(assignedUintConstants(a->root), (std::vector<uint32_t>{8, 4, 1}));
  EXPECT_EQ(assignedUintConstants(b->root), (std::vector<uint32_t>{16, 1, 2}));
  EXPECT_EQ(a->lists.layouts.computeLocalSize[0], 8);
  EXPECT_EQ(b->lists.layouts.computeLocalSize[0], 16);
}

// The interlock pair must be called once each, in order, directly in main and outside flow
// control. The interpolation functions need a shader input as their argument.
TEST(StageLayouts, InterlockAndInterpolationRules) {
  const std::string interlock = "#version 440\n#extension GL_ARB_fragment_shader_interlock : require\n";
  // Holds a std::string because each source is joined at run time. A LayoutCase would keep only a
  // pointer into a temporary that is gone after the initializer.
  struct InterlockCase {
    std::string source;
    const char *error;
  } cases[] = {
      {interlock + "void main() { beginInvocationInterlockARB(); endInvocationInterlockARB(); }\n", ""},
      {interlock + "void main() { endInvocationInterlockARB(); }\n",
       "'endInvocationInterlockARB' : ARB Interlock may be called only once: begin - end"},
      {interlock + "void main() { beginInvocationInterlockARB(); beginInvocationInterlockARB(); "
                   "endInvocationInterlockARB(); }\n",
       "'beginInvocationInterlockARB' : ARB Interlock may be called only once: begin - end"},
      {interlock + "uniform bool b;\nvoid main() { if (b) { beginInvocationInterlockARB(); } "
                   "endInvocationInterlockARB(); }\n",
       "'beginInvocationInterlockARB' : ARB Interlock may not be called within any flow control"},
      {interlock + "void f() { beginInvocationInterlockARB(); }\nvoid main() { f(); }\n",
       "'beginInvocationInterlockARB' : ARB Interlock may only be placed inside the function main"},
  };
  StageCompiles compiles;
  // The same checks as runLayoutCases, repeated here for the different row type and with the stage
  // fixed to fragment.
  for (const InterlockCase &c : cases) {
    bool compiled = false;
    compiles.compileKept(kFragment, c.source, &compiled);
    if (!*c.error) {
      EXPECT_TRUE(compiled) << c.source << "\n" << compiles.log;
    } else {
      EXPECT_FALSE(compiled) << c.source;
      EXPECT_NE(compiles.log.find(c.error), std::string::npos) << c.source << "\n" << compiles.log;
    }
  }

  // In desktop GLSL 400 a whole input, one component of it and one element of an input array are
  // all accepted, while a local variable is not, even though its type fits.
  const LayoutCase desktop[] = {
      {kFragment, "#version 400\nin vec4 v;\nout vec4 c;\nvoid main() { c = interpolateAtCentroid(v); }\n", ""},
      {kFragment, "#version 400\nin vec4 v;\nout vec4 c;\nvoid main() { c.x = interpolateAtCentroid(v.x); }\n", ""},
      {kFragment, "#version 400\nin vec4 v[2];\nout vec4 c;\nvoid main() { c = interpolateAtSample(v[1], 0); }\n", ""},
      {kFragment, "#version 400\nout vec4 c;\nvoid main() { vec4 t = vec4(1.0); c = interpolateAtCentroid(t); }\n",
       "Interpolation function argument must be an input variable or an element of an input variable declared as an "
       "array."},
  };
  StageCompiles desktopCompiles;
  runLayoutCases(desktopCompiles, desktop, sizeof desktop / sizeof desktop[0]);
}

} // namespace
} // namespace qa
