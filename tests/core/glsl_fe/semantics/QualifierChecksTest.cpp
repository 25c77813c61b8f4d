//===- tests/core/glsl_fe/semantics/QualifierChecksTest.cpp - Declaration qualifiers -===//
//
// The qualifier checks of declarations per stage and version, the opaque
// type rules (images, atomic counters, samplers) and the binding limits,
// each with one shader that passes and one that fails with its message.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/ParserTestFixture.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "tests/core/glsl_fe/ShaderCaseTable.h"

namespace qa {
namespace {

// Compiles short shaders and compares the result and the log with a table row, then calls the
// parameter, storage and extension checks directly on types made by hand. A ShaderCase row holds a
// name, a stage, the ES flag, the source, whether it should compile and a text expected in the
// log, which is null where no message is named. Stages run from 0 for vertex through 1 control, 2
// evaluation, 3 geometry and 4 fragment to 5 compute. The tables go through expectCases(), while
// tests that change a setting or search one log several times create their own compiler.
const ShaderCase kQualifierCases[] = {
    {"compute input", 5, false, "#version 430\nlayout(local_size_x = 1) in;\nin float x;\nvoid main() {}\n", false,
     "'in' : user defined input is not allowed in compute shader"},
    {"int varying in 1.20", 0, false, "#version 120\nvarying int i;\nvoid main() {}\n", false,
     "'varying' : cannot be int"},
    {"int output in 1.30", 0, false, "#version 130\nflat out int i;\nvoid main() {}\n", true, nullptr},
    {"bool output", 0, false, "#version 440\nout bool b;\nvoid main() {}\n", false, "'varying' : cannot be bool"},
    {"structure varying in 1.40", 0, false, "#version 140\nstruct S { vec4 a; };\nout S s;\nvoid main() {}\n", false,
     "'varying' : cannot be a struct"},
    {"structure output in 1.50", 0, false, "#version 150\nstruct S { vec4 a; };\nout S s;\nvoid main() {}\n", true,
     nullptr},
    {"ES structure input of the vertex stage", 0, true,
     "#version 300 es\nstruct S { vec4 a; };\nin S s;\nvoid main() {}\n", false, "'attribute' : cannot be a struct"},
    {"ES output structure holding an array", 0, true,
     "#version 300 es\nstruct S { float a[2]; };\nout S s;\nvoid main() {}\n", false,
     "'varying' : cannot be a struct containing a struct or array"},
    {"centroid vertex input", 0, false, "#version 440\ncentroid in vec4 a;\nvoid main() {}\n", false,
     "'qualifiers' : centroid is allowed for varyings only"},
    {"centroid fragment output", 4, false, "#version 440\ncentroid out vec4 c;\nvoid main() {}\n", false,
     "'qualifiers' : centroid is allowed for varyings only"},
    {"centroid vertex output", 0, false, "#version 440\ncentroid out vec4 c;\nvoid main() {}\n", true, nullptr},
    {"interpolated attribute", 0, false, "#version 440\nflat in vec4 a;\nvoid main() {}\n", false,
     "'attribute' : cannot be interpolated"},
    {"interpolated fragment output", 4, false, "#version 440\nflat out vec4 c;\nvoid main() {}\n", false,
     "'FragUserData' : cannot be interpolated"},
    {"invariant uniform", 0, false, "#version 440\ninvariant uniform float u;\nvoid main() {}\n", false,
     "inconsistent qualifiers: invariant declared for non varying variable"},
    {"invariant output", 0, false, "#version 440\ninvariant out vec4 v;\nvoid main() {}\n", true, nullptr},
    {"precision on bool", 0, false, "#version 440\nhighp bool b;\nvoid main() {}\n", false,
     "'bool' : Only floating point, integer or opaque type declaration can have the type preceded by a precision "
     "qualifier. Unacceptable type"},
    {"ES 3.10 mediump atomic counter", 4, true,
     "#version 310 es\nlayout(binding = 0) uniform mediump atomic_uint c;\nvoid main() {}\n", false,
     "atomic counters must be highp"},
    {"ES 3.10 highp atomic counter", 4, true,
     "#version 310 es\nlayout(binding = 0) uniform highp atomic_uint c;\nvoid main() {}\n", true, nullptr},
    {"geometry input location in 3.30", 3, false,
     "#version 330\nlayout(triangles) in;\nlayout(location = 0) in vec4 a[3];\nvoid main() {}\n", false,
     "'location layout qualifier' : supported in vertex/fragment shaders only"},
    {"geometry input location with separate shader objects", 3, false,
     "#version 330\n#extension GL_ARB_separate_shader_objects : enable\nlayout(triangles) in;\n"
     "layout(location = 0) in vec4 a[3];\nvoid main() {}\n",
     true, nullptr},
    {"input location with the extension", 0, false,
     "#version 150\n#extension GL_ARB_explicit_attrib_location : enable\nlayout(location = 0) in vec4 a;\n"
     "void main() {}\n",
     true, nullptr},
    {"uniform location in 4.20", 0, false, "#version 420\nlayout(location = 0) uniform float u;\nvoid main() {}\n",
     false, "'location layout qualifier' : not supported"},
    {"uniform location in 4.30", 0, false, "#version 430\nlayout(location = 0) uniform float u;\nvoid main() {}\n",
     true, nullptr},
    {"index in the vertex stage", 0, false, "#version 440\nlayout(index = 1) out vec4 c;\nvoid main() {}\n", false,
     "'index layout qualifier' : supported in fragment shaders only"},
    {"index without location", 4, false, "#version 440\nlayout(index = 1) out vec4 c;\nvoid main() {}\n", false,
     "'index layout qualifier' : location is also required if index is provided"},
    {"index with location", 4, false, "#version 440\nlayout(location = 0, index = 1) out vec4 c;\nvoid main() {}\n",
     true, nullptr},
    {"std430 uniform block", 0, false, "#version 440\nlayout(std430) uniform U { float f; };\nvoid main() {}\n", false,
     "layout std430 is only allowed for buffer"},
    {"std430 buffer block", 0, false, "#version 440\nlayout(std430) buffer U { float f; };\nvoid main() {}\n", true,
     nullptr},
    {"matrix layout on a uniform variable", 0, false,
     "#version 440\nlayout(row_major) uniform mat4 m;\nvoid main() {}\n", false,
     "layout qualifiers cannot be used on uniform variables declared outside uniform block"},
    {"packing on a local", 0, false, "#version 440\nvoid main() { layout(std140) float x; }\n", false,
     "only shared, packed, std140, row_major, and column_major are allowed for uniform layout blocks"},
    {"xfb on an input", 0, false, "#version 440\nlayout(xfb_offset = 0) in vec4 a;\nvoid main() {}\n", false,
     "'xfb' : can only use xfb_buffer, xfb_stride, or xfb_offset on \"out\"-qualified objects"},
    {"align outside a block", 0, false, "#version 440\nlayout(align = 16) uniform float u;\nvoid main() {}\n", false,
     "'align' : cannot apply to non-block"},
    {"offset outside a block", 0, false, "#version 440\nlayout(offset = 4) uniform float u;\nvoid main() {}\n", false,
     "'offset' : cannot apply to non-block member"},
    {"input in a function", 0, false, "#version 440\nvoid main() { in float x; }\n", false,
     "'in' : qualifier cannot be used in the function's scope"},
    {"centroid in a function", 0, false, "#version 440\nvoid main() { centroid float x; }\n", false,
     "'centroid' : qualifier cannot be used in the function's scope"},
    {"patch input of the vertex stage", 0, false, "#version 440\npatch in vec4 p;\nvoid main() {}\n", false,
     "'patch' : supported in tessellation evaluation shader only"},
    {"patch output of the evaluation stage", 2, false,
     "#version 440\nlayout(triangles) in;\npatch out vec4 p;\nvoid main() {}\n", false,
     "'patch' : supported in tessellation control shader only"},
    {"patch output of the control stage", 1, false,
     "#version 440\nlayout(vertices = 3) out;\npatch out vec4 p;\nvoid main() {}\n", true, nullptr},
    {"buffer variable", 0, false, "#version 440\nbuffer float b;\nvoid main() {}\n", false,
     "buffer could be declared only as a block"},
    {"input block of the vertex stage", 0, false, "#version 440\nin B { vec4 a; } b;\nvoid main() {}\n", false,
     "input blocks are not allowed in vertex shader"},
    {"output block of the fragment stage", 4, false, "#version 440\nout B { vec4 a; } b;\nvoid main() {}\n", false,
     "output blocks are not allowed in fragment shader"},
    {"atomic counter in a block", 0, false, "#version 440\nuniform U { atomic_uint a; };\nvoid main() {}\n", false,
     "'atomic_uint' : Atomic Counter types can be declared only as function parameters or uniform-qualified global "
     "variables"},
    {"binding with location", 4, false,
     "#version 440\nlayout(location = 0, binding = 0) uniform sampler2D s;\nvoid main() {}\n", false,
     "'location qualifer' : the \"location\" qualifier cannot be used when a \"binding\" qualifier is also provided. "
     "Use \"offset\" instead"},
    {"ES 3.00 integer fragment input", 4, true, "#version 300 es\nin int i;\nvoid main() {}\n", false,
     "'ES3.0' : integer fragment shader input must be qualified 'flat'"},
    {"ES 3.00 flat integer fragment input", 4, true, "#version 300 es\nflat in int i;\nvoid main() {}\n", true, nullptr},
    {"ES 3.00 integer vertex output", 0, true, "#version 300 es\nout int i;\nvoid main() {}\n", false,
     "'ES3.0' : integer vertex shader output must be qualified 'flat'"},
    {"ES 3.10 integer vertex output", 0, true, "#version 310 es\nout int i;\nvoid main() {}\n", true, nullptr},
    {"component without location", 0, false,
     "#version 440\n#extension GL_ARB_enhanced_layouts : enable\nlayout(component = 1) out float f;\nvoid main() {}\n",
     false, "location must be specified with component"},
    {"component past the fourth", 0, false,
     "#version 440\n#extension GL_ARB_enhanced_layouts : enable\nlayout(location = 0, component = 2) out vec3 v;\n"
     "void main() {}\n",
     false, "component too large for base type"},
    {"component on a matrix", 0, false,
     "#version 440\n#extension GL_ARB_enhanced_layouts : enable\nlayout(location = 0, component = 1) out mat2 m;\n"
     "void main() {}\n",
     false, "component cannot be applied to matrix type"},
    {"component that fits", 0, false,
     "#version 440\n#extension GL_ARB_enhanced_layouts : enable\nlayout(location = 0, component = 2) out vec2 v;\n"
     "void main() {}\n",
     true, nullptr},
    {"bindless sampler layout on a float", 0, false,
     "#version 440\n#extension GL_ARB_bindless_texture : enable\nlayout(bindless_sampler) uniform float f;\n"
     "void main() {}\n",
     false, "layout bindless_sampler is only allowed for sampler uniform"},
    {"gl_ prefix", 0, false, "#version 440\nfloat gl_x;\nvoid main() {}\n", false,
     "'gl_x' : the gl_ identifier prefix is reserved for use by OpenGL ES gl_"},
    {"double underscore", 0, false, "#version 440\nfloat a__b;\nvoid main() {}\n", false,
     "'a__b' : two consecutive underscores are reserved for future use"},
    {"uint precision statement", 4, true, "#version 300 es\nprecision mediump uint;\nvoid main() {}\n", false,
     "'uint' : S0028: Precision statement used with type other than int, float or opaque type. Unacceptable type"},
    {"int precision statement", 4, true, "#version 300 es\nprecision mediump int;\nvoid main() {}\n", true, nullptr},
    {"ES float without a default precision", 4, true, "#version 300 es\nout vec4 c;\nvoid main() {}\n", false,
     "ERROR: 0:2: 'float' : The type is missing precision qualifier"},
    {"ES buffer sampler without a default precision", 4, true,
     "#version 320 es\nprecision mediump float;\nuniform samplerBuffer s;\nvoid main() {}\n", false,
     "'samplerBuffer' : The type is missing precision qualifier"},
    {"ES buffer sampler with a precision", 4, true,
     "#version 320 es\nprecision mediump float;\nuniform highp samplerBuffer s;\nvoid main() {}\n", true, nullptr},
    {"implicitly sized array sized again", 0, false, "#version 440\nfloat a[];\nfloat a[3];\nvoid main() {}\n",
     true, nullptr},
    {"sized array sized again", 0, false, "#version 440\nfloat a[];\nfloat a[3];\nfloat a[4];\nvoid main() {}\n",
     false, "'a' : redeclaration of array with size"},
    {"variable redeclared as an array", 0, false, "#version 440\nfloat b;\nfloat b[2];\nvoid main() {}\n", false,
     "'b' : redeclaring non-array as array"},
    {"ES 1.00 invariant uniform", 0, true, "#version 100\ninvariant uniform float u;\nvoid main() {}\n", false,
     "'ES2.0' : Misuse of the invariant qualifier"},
    {"ES 1.00 invariant varying", 0, true, "#version 100\ninvariant varying vec4 v;\nvoid main() {}\n", true,
     nullptr},
    {"const array in 1.10", 0, false, "#version 110\nvoid main() { const float a[2]; }\n", false,
     "cannot declare arrays of this qualifier"},
    {"attribute array in 1.40", 0, false, "#version 140\nin vec4 a[2];\nvoid main() {}\n", false,
     "cannot declare arrays of this qualifier"},
    {"attribute array in 1.50", 0, false, "#version 150\nin vec4 a[2];\nvoid main() {}\n", true, nullptr},
};

// Many rows come in pairs that differ in one point, so a failure shows which condition moved. A
// uniform location is refused in 4.20 and accepted in 4.30, and an attribute array is refused in
// 1.40 and accepted in 1.50. The component rows turn on a sum that may not pass four: component 2
// with a vec3 needs 2 + 3 = 5 and fails, while a vec2 needs 2 + 2 = 4 and fits. When adding a
// rule, add both sides of its boundary.
TEST(QualifierChecks, DeclarationQualifiers) { expectCases(kQualifierCases); }

// A context with eight combined texture image units.
const ShaderCase kBindingCases[] = {
    {"sampler array reaching the limit", 4, false,
     "#version 440\nlayout(binding = 6) uniform sampler2D s[3];\nvoid main() {}\n", false,
     "sampler binding must be less than GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS (8)"},
    {"sampler array below the limit", 4, false,
     "#version 440\nlayout(binding = 6) uniform sampler2D s[2];\nvoid main() {}\n", true, nullptr},
    {"atomic counter binding 8", 4, false,
     "#version 440\nlayout(binding = 8, offset = 0) uniform atomic_uint a;\nvoid main() {}\n", false,
     "atomic counter binding must be less than \"GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS\" (8)"},
    {"atomic counter array at binding 7", 4, false,
     "#version 440\nlayout(binding = 7, offset = 0) uniform atomic_uint a[100];\nvoid main() {}\n", true, nullptr},
    {"uniform block array ending at 83", 4, false,
     "#version 440\nlayout(binding = 80) uniform U { float f; } u[4];\nvoid main() {}\n", true, nullptr},
    {"uniform block array ending at 84", 4, false,
     "#version 440\nlayout(binding = 80) uniform U { float f; } u[5];\nvoid main() {}\n", false,
     "UBO array binding must be less than \"GL_MAX_UNIFORM_BUFFER_BINDINGS\" (84)"},
    {"storage block at binding 15", 4, false, "#version 440\nlayout(binding = 15) buffer B { float f; };\nvoid main() {}\n",
     true, nullptr},
    {"storage block at binding 16", 4, false, "#version 440\nlayout(binding = 16) buffer B { float f; };\nvoid main() {}\n",
     false, "shader storage buffer binding must be less than \"GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS\" (16)"},
    {"image at binding 7", 4, false, "#version 440\nlayout(binding = 7, r32f) uniform image2D i;\nvoid main() {}\n",
     true, nullptr},
    {"image at binding 8", 4, false, "#version 440\nlayout(binding = 8, r32f) uniform image2D i;\nvoid main() {}\n",
     false, "image binding must be less than \"GL_MAX_IMAGE_UNITS\" (8)"},
};

// The 8 is the number of combined texture image units, and the sampler rows depend on it. An array
// occupies one binding per element, so three samplers from binding 6 reach 8, which is not below
// the limit, while two end at 7. Uniform blocks count the same way: 80 + 4 - 1 = 83 passes and 80
// + 5 - 1 = 84 fails. An atomic counter array is different, because its elements share one
// binding, so a hundred counters at binding 7 still pass.
TEST(QualifierChecks, BindingLimits) { expectCases(kBindingCases, 8); }

// These rows depend on the type being opaque. An array of 33 samplers is too big, yet the same
// array passes with the bindless layout. An image without a format may be writeonly but not
// readonly. A format must also match the class of the image: r32i suits iimage2D and not image2D,
// while a normalised format such as rgba8_snorm counts as float.
const ShaderCase kOpaqueCases[] = {
    {"sampler array of 33", 4, false, "#version 440\nuniform sampler2D s[33];\nvoid main() {}\n", false,
     "array size too big"},
    {"bindless sampler array of 33", 4, false,
     "#version 440\n#extension GL_ARB_bindless_texture : enable\nlayout(bindless_sampler) uniform sampler2D s[33];\n"
     "void main() {}\n",
     true, nullptr},
    {"global sampler without uniform", 4, false, "#version 440\nsampler2D s;\nvoid main() {}\n", false,
     "'sampler2D' : samplers must be uniform"},
    {"structure holding a sampler without uniform", 4, false,
     "#version 440\nstruct S { sampler2D t; };\nS s;\nvoid main() {}\n", false,
     "'structure' : samplers must be uniform"},
    {"sampler in an anonymous uniform block", 4, false, "#version 440\nuniform U { sampler2D t; };\nvoid main() {}\n",
     false, "'block' : samplers cannot be a part of uniform block members"},
    {"structure varying in 1.40", 0, false, "#version 140\nstruct S { vec4 a; };\nout S s;\nvoid main() {}\n", false,
     "'varying' : cannot be used with a block or a structure"},
    {"readonly image without format", 4, false, "#version 440\nreadonly uniform image2D i;\nvoid main() {}\n", false,
     "'readonly' : image without layout format qualifier cannot have readonly qualifier"},
    {"writeonly image without format", 4, false, "#version 440\nwriteonly uniform image2D i;\nvoid main() {}\n", true,
     nullptr},
    {"local image", 4, false, "#version 440\nvoid main() { image2D i; }\n", false,
     "image cannot be declared as a local temporary variable"},
    {"global image without uniform", 4, false, "#version 440\nimage2D i;\nvoid main() {}\n", false,
     "global image variable must have uniform storage qualifier"},
    {"image with an offset", 4, false, "#version 440\nlayout(r32f, offset = 4) uniform image2D i;\nvoid main() {}\n",
     false, "'offset' : layout offset is not applicable on images"},
    {"integer format on a float image", 4, false, "#version 440\nlayout(r32i) uniform image2D i;\nvoid main() {}\n",
     false, "image layout format qualifier does not match image type"},
    {"integer format on an integer image", 4, false,
     "#version 440\nlayout(r32i) uniform iimage2D i;\nvoid main() {}\n", true, nullptr},
    {"normalised format on a float image", 4, false,
     "#version 440\nlayout(rgba8_snorm) uniform image2D i;\nvoid main() {}\n", true, nullptr},
    {"ES 3.10 structure with an atomic counter", 4, true,
     "#version 310 es\nstruct S { highp atomic_uint a; };\nuniform S s;\nvoid main() {}\n", false,
     "'structure' : structures may not have an atomic_uint variable"},
};

// The 1.40 structure output also stands in the first table with the same source but another
// message. That one shader has to log both texts, so a change that stops at the first error would
// break one of the two rows.
TEST(QualifierChecks, OpaqueTypes) { expectCases(kOpaqueCases); }

// The size classes of the image load/store extension follow the image's
// class while the setting is on, and are refused while it is off.
TEST(QualifierChecks, ImageSizeClassesFollowTheSetting) {
  // The settings outlive a single compiler and are changed further down, so the test begins from
  // the defaults instead of from whatever ran before it.
  useDefaultSettings();
  // The source is kept in a variable because it is compiled twice, with the setting on and then
  // off, so the setting is the only difference between the two results.
  const char *source = "#version 440\n#extension GL_EXT_shader_image_load_store : enable\n"
                       "layout(size1x32) uniform iimage2D i;\nvoid main() {}\n";
  {
    // The inner scope destroys this compiler before the setting changes and before the next one is
    // created, so the two never exist together.
    CompilerContextFixture compiler;
    EXPECT_TRUE(compiler.compile(4, source)) << compiler.log;
  }
  // Has to come before the next compiler is constructed, so that the whole of its life, from setup
  // to compile, sees the extension switched off.
  settings().OGL_support_GL_EXT_shader_image_load_store = 0;
  CompilerContextFixture compiler;
  EXPECT_FALSE(compiler.compile(4, source));
  // With the setting off the size class is reported as a format that does not match the image, not
  // as an unknown layout word. The extension line in the source does not change that.
  EXPECT_NE(compiler.log.find("image layout format qualifier does not match image type"), std::string::npos)
      << compiler.log;
  // Switched on again so that the refusal below cannot be blamed on the setting. It has to come
  // from the image being a float image, to which the integer size class does not apply.
  settings().OGL_support_GL_EXT_shader_image_load_store = 1;
  CompilerContextFixture floatImage;
  EXPECT_FALSE(floatImage.compile(4, "#version 440\n#extension GL_EXT_shader_image_load_store : enable\n"
                                     "layout(size1x8) uniform image2D i;\nvoid main() {}\n"));
}

// Parameter types as the function-declaration code hands them over.
struct ParameterCase {
  // Shown in the trace when a row fails, so it should be unique within the table.
  const char *name;
  BasicType basicType;
  // The word as written in the source. It is kept apart from the storage below because the two may
  // disagree: the uniform row has storage In, so only its keyword can reveal the error.
  StorageKeyword keyword;
  // The qualifier already derived when the check runs. Global stands for an opaque parameter whose
  // storage has not been turned into an input yet.
  StorageQualifier storage;
  // 255 means that no binding was given. Zero is a real binding, and the atomic counter row with
  // binding 0 must be reported.
  uint8_t binding;
  // -1 means that no offset was given. Zero is a real offset and is refused on a parameter just as
  // 4 is.
  int32_t offset;
  // Follows the same convention as the offset: -1 is absent, and 0 counts as written in the
  // source.
  int16_t xfbOffset;
  // Either 0 or 1. On an input it gives a warning and on an output nothing, so neither of the two
  // precise rows fails.
  uint8_t precise;
  // The expected return value, where true means that the parameter was refused. It says nothing
  // about warnings, so a row can have false here and still expect a text.
  bool fails;
  // A null text demands an entirely empty log, which is stricter than leaving the log unchecked.
  const char *logText;
};

// Each refused row breaks one rule and leaves the other fields at their absent values of 255, -1,
// -1 and 0, so that its message can be traced to a single field. A new row should do the same,
// since a second broken rule would hide which of them caused the refusal.
const ParameterCase kParameterCases[] = {
    {"image with a binding", BasicType::Image2D, StorageKeyword::In, StorageQualifier::Global, 1, -1, -1, 0, true,
     "'binding' : binding layout qualifier is not applicable for function parameters"},
    {"image as an output", BasicType::Image2D, StorageKeyword::Out, StorageQualifier::Out, 255, -1, -1, 0, true,
     "'out' : invalid storage qualifier"},
    {"image as an input", BasicType::Image2D, StorageKeyword::In, StorageQualifier::Global, 255, -1, -1, 0, false,
     nullptr},
    {"atomic counter with an offset", BasicType::AtomicUint, StorageKeyword::In, StorageQualifier::Global, 255, 4, -1,
     0, true, "'offset' : layout offset qualifier is not applicable for function parameters"},
    {"atomic counter with a binding", BasicType::AtomicUint, StorageKeyword::In, StorageQualifier::In, 0, -1, -1, 0,
     true, "'binding' : layout binding qualifier is not applicable for function parameters"},
    {"uniform parameter", BasicType::Float, StorageKeyword::Uniform, StorageQualifier::In, 255, -1, -1, 0, true,
     "'uniform' : qualifier not allowed on function parameter"},
    {"buffer parameter", BasicType::Float, StorageKeyword::Buffer, StorageQualifier::In, 255, -1, -1, 0, true,
     "'buffer' : buffer not allowed on function parameter"},
    {"output sampler", BasicType::Sampler2D, StorageKeyword::Out, StorageQualifier::Out, 255, -1, -1, 0, true,
     "'sampler2D' : samplers cannot be output parameters"},
    {"xfb_offset on a parameter", BasicType::Float, StorageKeyword::In, StorageQualifier::In, 255, -1, 0, 0, true,
     "'xfb' : cannot use xfb_buffer, xfb_stride, or xfb_offset on function parameters"},
    {"offset on a parameter", BasicType::Float, StorageKeyword::In, StorageQualifier::In, 255, 0, -1, 0, true,
     "'offset' : cannot use on function parameters"},
    {"precise input", BasicType::Float, StorageKeyword::In, StorageQualifier::In, 255, -1, -1, 1, false,
     "'' : precise used on non-output parameter"},
    {"precise output", BasicType::Float, StorageKeyword::Out, StorageQualifier::Out, 255, -1, -1, 1, false, nullptr},
};

// Skips the grammar and passes checkParameterQualifiers() a finished type. That allows
// combinations of keyword and storage to be tested without depending on how the parser would have
// derived them.
TEST(QualifierChecks, ParameterQualifiers) {
  for (const ParameterCase &c : kParameterCases) {
    SCOPED_TRACE(c.name);
    // A new compiler for each row keeps the log and the error count of one row from reaching the
    // next.
    StageCompiler compiler(4);
    // The parse brings the context into a usable state for version 4.40. The shader declares no
    // parameters, so nothing in it touches the rules under test.
    ASSERT_TRUE(compiler.parse("#version 440\nvoid main() {}\n"));
    // Without this, text left by the parse could spoil the rows that expect an empty log.
    compiler.log.clear();
    GlslType type(c.basicType);
    type.qualifiers.storageKeyword = uint8_t(c.keyword);
    // Set by hand instead of being derived from the keyword, because the check reads both and some
    // rows need them to differ.
    type.storageQualifier = uint8_t(c.storage);
    type.qualifiers.binding = c.binding;
    type.qualifiers.offset = c.offset;
    type.qualifiers.xfbOffset = c.xfbOffset;
    type.qualifiers.precise = c.precise;
    // An image receives a format so that a missing one cannot be the reason for a result. The rows
    // are about binding and storage, and the format rule has its own cases in the shader tables.
    if (isImageType(c.basicType))
      type.qualifiers.imageFormat = 6;
    // The type is passed as an object that the call may change, and the expectations at the end of
    // the loop read those changes back.
    EXPECT_EQ(compiler.context->checkParameterQualifiers(SourceLocation(), type), c.fails);
    std::string log = compiler.log.c_str();
    // A row with a text only needs to contain it, so the position prefix and any further messages
    // are ignored. A row without one must leave the log empty.
    if (c.logText) {
      EXPECT_NE(log.find(c.logText), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    // The transform-feedback fields are cleared; a global opaque parameter becomes an input.
    EXPECT_EQ(type.qualifiers.xfbOffset, -1);
    // The change to an input does not depend on success. The image with a binding and the atomic
    // counter with an offset both start as Global, are refused, and still have to end as In.
    if (c.storage == StorageQualifier::Global) {
      EXPECT_EQ(type.storageQualifier, uint8_t(StorageQualifier::In));
    }
  }
}

// Parameters as the grammar declares them: the storage of the keyword,
// then the parameter checks, the image and atomic rules among them.
const ShaderCase kParameterShaderCases[] = {
    {"uniform parameter", 4, false, "#version 440\nvoid f(uniform float x) {}\nvoid main() {}\n", false,
     "'uniform' : qualifier not allowed on function parameter"},
    {"output sampler", 4, false, "#version 440\nvoid f(out sampler2D s) {}\nvoid main() {}\n", false,
     "'sampler2D' : samplers cannot be output parameters"},
    {"readonly image without format", 4, false, "#version 440\nvoid f(readonly image2D i) {}\nvoid main() {}\n",
     false, "'readonly' : image without layout format qualifier cannot have readonly qualifier"},
    {"image with a binding", 4, false,
     "#version 440\nvoid f(layout(r32f, binding = 1) image2D i) {}\nvoid main() {}\n", false,
     "'binding' : binding layout qualifier is not applicable for function parameters"},
    {"output image", 4, false, "#version 440\nvoid f(layout(r32f) out image2D i) {}\nvoid main() {}\n", false,
     "'out' : invalid storage qualifier"},
    {"atomic counter with an offset", 4, false,
     "#version 440\nvoid f(layout(offset = 4) atomic_uint c) {}\nvoid main() {}\n", false,
     "'offset' : layout offset qualifier is not applicable for function parameters"},
    {"image and atomic counter parameters", 4, false,
     "#version 440\nlayout(r32f) readonly uniform image2D img;\nlayout(binding = 0) uniform atomic_uint a;\n"
     "out vec4 o;\nvec4 load(layout(r32f) readonly image2D i) { return imageLoad(i, ivec2(0)); }\n"
     "uint count(atomic_uint c) { return atomicCounter(c); }\n"
     "void main() { o = load(img) + vec4(count(a)); }\n",
     true, nullptr},
    {"xfb_offset on a parameter", 0, false, "#version 440\nvoid f(layout(xfb_offset = 0) float x) {}\nvoid main() {}\n",
     false, "'xfb' : cannot use xfb_buffer, xfb_stride, or xfb_offset on function parameters"},
    {"precise input", 4, false,
     "#version 440\n#extension GL_ARB_gpu_shader5 : enable\nvoid f(precise float x) {}\nvoid main() {}\n", true,
     "WARNING: 0:3: '' : precise used on non-output parameter"},
    {"unsized parameter array", 4, false, "#version 440\nvoid f(float a[]) {}\nvoid main() {}\n", false,
     "all array sizes are required for a parameter declaration"},
    {"void after the first parameter", 4, false, "#version 440\nvoid f(int a, void) {}\nvoid main() {}\n", false,
     "'void' : cannot be an argument type except for '(void)'"},
};

// Several of these messages are also expected from the direct calls above. Here they have to
// appear through a full compile, which shows that the grammar derives the storage and reaches the
// checks. The precise input is the row that compiles and still expects a text, because its message
// is a warning. It reads 0:3 since the extension line pushes the function down to the third line.
TEST(QualifierChecks, ParameterDeclarations) { expectCases(kParameterShaderCases); }

// Before GLSL ES 3.20 the cube-array, buffer and multisample-array opaque
// types need their extensions when a variable of them is declared.
const ShaderCase kEsOpaqueDeclarationCases[] = {
    {"cube-array sampler without its extension", 4, true,
     "#version 310 es\nuniform highp samplerCubeArray s;\nvoid main() {}\n", false,
     "'GL_EXT_texture_cube_map_array' :  extension is disabled or not available"},
    {"buffer sampler with its extension", 4, true,
     "#version 310 es\n#extension GL_EXT_texture_buffer : enable\nuniform highp samplerBuffer s;\nvoid main() {}\n",
     true, nullptr},
    {"cube-array image without its extension", 4, true,
     "#version 310 es\nlayout(rgba32f) readonly uniform highp imageCubeArray i;\nvoid main() {}\n", false,
     "'GL_OES_texture_cube_map_array' :  extension is disabled or not available"},
    {"buffer sampler in GLSL ES 3.20", 4, true, "#version 320 es\nuniform highp samplerBuffer s;\nvoid main() {}\n",
     true, nullptr},
};

// The rows spell out highp, and the image also has a format and readonly, so that the missing
// extension is the only rule they can break. The buffer sampler passes in 3.10 once its extension
// is enabled, and in 3.20 with no extension line at all.
TEST(QualifierChecks, EsOpaqueDeclarationsNeedTheirExtensions) { expectCases(kEsOpaqueDeclarationCases); }

// The declaration names the two extensions of its own list; the keyword's
// gate would also have named the desktop one.
TEST(QualifierChecks, EsOpaqueDeclarationReportsItsOwnList) {
  // Extension support depends on the shared settings, so they are put back to the defaults before
  // this compiler is created.
  useDefaultSettings();
  // A table row can name only one text that must be present. This test needs two that are present
  // and one that is absent from the same log, so it keeps the compiler and searches its log
  // itself.
  CompilerContextFixture compiler(kEsContext, ApiKind::Es);
  EXPECT_FALSE(compiler.compile(4, "#version 310 es\nuniform highp samplerCubeArray s;\nvoid main() {}\n"));
  EXPECT_NE(compiler.log.find("'GL_EXT_texture_cube_map_array' :  extension is disabled or not available"),
            std::string::npos)
      << compiler.log;
  // Both names are required, so a report that stops after the first extension of the list would
  // fail here.
  EXPECT_NE(compiler.log.find("'GL_OES_texture_cube_map_array' :  extension is disabled or not available"),
            std::string::npos)
      << compiler.log;
  // The comparison is the other way round from the two above: npos is the wanted result, meaning
  // that the desktop name does not occur. Finding it would show that the message came from the
  // check on the keyword and not from the one on the declaration.
  EXPECT_EQ(compiler.log.find("GL_ARB_texture_cube_map_array"), std::string::npos) << compiler.log;
}

// A sampler or image takes two rows (a bindless handle's two words) but is
// never a vector: it cannot be indexed or swizzled. Its printed type follows
// the shape alone, so it reads as a 2-component vector of the opaque type.
const ShaderCase kOpaqueShapeCases[] = {
    {"indexing a sampler", 4, false, "#version 440\nuniform sampler2D s;\nvoid main() { float f = s[0]; }\n", false,
     "'s' : left of '[' is not of type array, matrix, or vector"},
    {"swizzling an image", 4, false,
     "#version 440\nlayout(r32f) uniform image2D i;\nvoid main() { image2D j = i.xy; }\n", false, "ERROR"},
    {"sampler type prints as a 2-component vector of sampler", 4, false,
     "#version 440\nuniform sampler2D s;\nvoid main() { int n = s; }\n", false,
     "cannot convert from 'uniform 2-component vector of highp sampler2D' to 'highp int'"},
    {"image type prints as a 2-component vector of image", 4, false,
     "#version 440\nlayout(r32f) uniform image2D i;\nvoid main() { int n = i; }\n", false,
     "cannot convert from 'uniform 2-component vector of highp image2D' to 'highp int'"},
    {"bindless sampler from a handle", 4, false,
     "#version 440\n#extension GL_ARB_bindless_texture : enable\nuniform uvec2 h;\nout vec4 o;\n"
     "void main() { o = texture(sampler2D(h), vec2(0.0)); }\n",
     true, nullptr},
    {"subroutine returning a sampler", 4, false,
     "#version 440\nsubroutine sampler2D S();\nvoid main() {}\n", false,
     "'sampler2D' : subroutine functions cannot return samplers"},
};

// The printed types are matched word for word, including the 2-component vector, so a change to
// the shape of opaque types or to how types are printed shows up here. The swizzle row asks only
// for an error of some kind. The bindless row is the accepted use of the two rows: a uvec2 handle
// supplies the two words of a sampler2D.
TEST(QualifierChecks, OpaqueTypeShape) { expectCases(kOpaqueShapeCases); }

// The storage code of each keyword per stage, with the auxiliary words.
TEST(QualifierChecks, StorageOfKeywordsByStage) {
  // One call of getStorageQualifierFor() with its four inputs and the result. No compiler is
  // needed, since the function works from these values alone.
  struct Case {
    StorageKeyword keyword;
    AuxiliaryQualifier auxiliary;
    int32_t stage;
    // Tells a declaration at global scope from one inside a function. The first two rows differ
    // only in this flag: without any storage word the result is Global outside a function and
    // Temporary inside one.
    bool global;
    StorageQualifier expected;
  };
  using K = StorageKeyword;
  using A = AuxiliaryQualifier;
  using Q = StorageQualifier;
  // The same word gives different codes by stage. In is an Attribute in stage 0 and VaryingIn in
  // stage 3, Out is FragUserData in stage 4 and VaryingOut in stage 0, and InOut is FragDataInOut
  // in stage 4 but plain InOut in stage 2. An auxiliary word then replaces the plain code, as when
  // Out with Centroid in stage 0 gives CentroidVaryingOut. Uniform with Sample gives Sample, so
  // there the auxiliary word wins over the keyword.
  const Case cases[] = {
      {K::None, A::None, 4, true, Q::Global},          {K::None, A::None, 4, false, Q::Temporary},
      {K::Const, A::None, 0, false, Q::Const},         {K::ConstIn, A::None, 1, true, Q::ConstIn},
      {K::In, A::None, 0, true, Q::Attribute},         {K::In, A::None, 3, true, Q::VaryingIn},
      {K::Out, A::None, 4, true, Q::FragUserData},     {K::Out, A::None, 0, true, Q::VaryingOut},
      {K::InOut, A::None, 4, true, Q::FragDataInOut},  {K::InOut, A::None, 2, true, Q::InOut},
      {K::Uniform, A::None, 5, true, Q::Uniform},      {K::Buffer, A::None, 5, true, Q::BufferBlock},
      {K::Shared, A::None, 5, true, Q::Shared},        {K::Intermediate, A::None, 4, true, Q::Intermediate},
      {K::Out, A::Centroid, 0, true, Q::CentroidVaryingOut}, {K::In, A::Centroid, 4, true, Q::CentroidVaryingIn},
      {K::Out, A::Sample, 0, true, Q::SampleOut},      {K::In, A::Sample, 4, true, Q::SampleIn},
      {K::Uniform, A::Sample, 4, true, Q::Sample},     {K::Out, A::Patch, 1, true, Q::PatchOut},
      {K::In, A::Patch, 2, true, Q::PatchIn},          {K::Intermediate, A::Fragment, 4, true, Q::FragmentIntermediate},
      {K::None, A::Fragment, 4, true, Q::Fragment},
  };
  for (const Case &c : cases) {
    // The rows have no names, so the trace prints the inputs. The casts are needed because the
    // scoped enumerations do not convert to a printable number by themselves.
    SCOPED_TRACE(testing::Message() << "keyword " << int(c.keyword) << " auxiliary " << int(c.auxiliary) << " stage "
                                    << c.stage);
    // The function takes and returns plain bytes, so the enumerators are cast on both sides of the
    // comparison.
    EXPECT_EQ(getStorageQualifierFor(uint8_t(c.keyword), uint8_t(c.auxiliary), c.stage, c.global),
              uint8_t(c.expected));
  }
}

// Before GLSL ES 3.20, buffer samplers need one of their extensions.
TEST(QualifierChecks, EsOpaqueTypesNeedTheirExtensions) {
  // One compiler serves the whole test, and each later parse gives its context another version or
  // extension line. The type made by hand stays the same, so only the parsed source can alter the
  // answer.
  StageCompiler compiler(4, 14, ApiKind::Es);
  // The body declares nothing opaque, so the parse itself succeeds and only sets version 3.10 with
  // no extension enabled.
  ASSERT_TRUE(compiler.parse("#version 310 es\nvoid main() {}\n"));
  // The two searches that follow should see only what the direct call writes.
  compiler.log.clear();
  GlslType buffer(BasicType::SamplerBuffer);
  // True means that the type was refused and a message was logged, so the expectations for
  // accepted types below are false.
  EXPECT_TRUE(compiler.context->checkEsOpaqueTypeExtension(buffer, SourceLocation()));
  std::string log = compiler.log.c_str();
  EXPECT_NE(log.find("'GL_EXT_texture_buffer' :  extension is disabled or not available"), std::string::npos) << log;
  // The type can be unlocked by either of two extensions, and the report lists both of them.
  EXPECT_NE(log.find("'GL_OES_texture_buffer' :  extension is disabled or not available"), std::string::npos) << log;
  // The counterpart under the same version and with no extension: an ordinary sampler2D is not on
  // any of the extension lists, so it is accepted.
  GlslType plain(BasicType::Sampler2D);
  EXPECT_FALSE(compiler.context->checkEsOpaqueTypeExtension(plain, SourceLocation()));

  // Enabling one of the two extensions is enough. Only the OES name is switched on here, while the
  // check above reported both names as missing.
  ASSERT_TRUE(compiler.parse("#version 310 es\n#extension GL_OES_texture_buffer : enable\nvoid main() {}\n"));
  EXPECT_FALSE(compiler.context->checkEsOpaqueTypeExtension(buffer, SourceLocation()));
  // This source has no extension line, so acceptance has to come from version 3.20 itself, in
  // which buffer samplers belong to the language.
  ASSERT_TRUE(compiler.parse("#version 320 es\nvoid main() {}\n"));
  EXPECT_FALSE(compiler.context->checkEsOpaqueTypeExtension(buffer, SourceLocation()));
}

} // namespace
} // namespace qa
