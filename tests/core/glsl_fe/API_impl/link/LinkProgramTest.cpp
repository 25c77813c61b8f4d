// The program link entry over shaders compiled by the real front end: the
// first message of each set of stages, desktop and ES, separable or not;
// the merge's and the program-wide rules' messages through the whole link;
// the per-stage rules after the merge; and links that leave the compiles
// as they were.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace qa {
namespace {

/// The messages of a tagged log, each checked for the link entry's tag.
std::string untaggedLines(const char *text) {
  // The tag stops right after the source path. Whatever stands between it and the closing
  // parenthesis is skipped and not compared, so the expected texts do not depend on it.
  static const std::string kTag = "[PO Link] (core/glsl_fe/API_impl/link/glsl_fe_link: ";
  std::istringstream lines(text);
  std::string line;
  std::string messages;
  while (std::getline(lines, line)) {
    // compare() clamps its length to the line, so a line shorter than the tag simply counts as
    // different. Returning that line makes the caller's comparison fail with the offending text in
    // view.
    if (line.compare(0, kTag.size(), kTag) != 0)
      return "untagged line: " + line;
    // The search starts behind the tag and takes the first closing parenthesis followed by a
    // space, so a message that contains the same two characters stays whole. getline has removed
    // the line's end, and it is put back to match the expected logs.
    messages += line.substr(line.find(") ", kTag.size()) + 2) + "\n";
  }
  return messages;
}

// Tests compile with compileAll and then call link, as often as they like over the same compiles.
// Only the latest link's outputs and program exist, so pointers taken from program become invalid
// at the next link; a test that compares links has to copy what it needs first.
class ProgramLinkFixture : public LinkFixture {
protected:
  ProgramLinkFixture(uint32_t apiVersion, ApiKind kind) : LinkFixture(apiVersion, kind) {}
  ~ProgramLinkFixture() override {
    releaseOutputs();
    delete program;
  }

  /// The generated stages belong to the caller of the link.
  void releaseOutputs() {
    // Iterating by reference lets each slot be cleared after its release. Both link() and the
    // destructor come through here, and without the clearing a shader could be released twice.
    for (IntermediateShader *&shader : outputs)
      if (shader) {
        shader->release();
        shader = nullptr;
      }
  }

  // Results are appended in the order of the sources, so with an empty vector the index of a
  // result is the index of its source. When a source fails, the results before it remain in the
  // vector, and callers assert on the return value before linking.
  bool compileAll(const std::vector<StageSource> &sources, std::vector<CompileResult *> &compiles) {
    for (const StageSource &source : sources) {
      KeptShader *shader = compileKept(source.stage, source.source);
      if (!shader)
        return false;
      compiles.push_back(shader->result);
    }
    return true;
  }

  // Drops the previous link's results before starting the next one. The program pointer is cleared
  // after the delete so that the destructor cannot delete the old object again should the entry
  // leave the pointer alone. The defaults describe a plain link: not separable, no bindings, and
  // no geometry parameters.
  uint8_t link(const std::vector<CompileResult *> &compiles, uint8_t separable = 0,
               const LinkBindings &bindings = LinkBindings(),
               const GeometryProgramParameters &geometry = GeometryProgramParameters()) {
    releaseOutputs();
    delete program;
    program = nullptr;
    return linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler, bindings, geometry,
                           separable, outputs, &stageCount, &program);
  }

  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
};

// One link and everything expected of it. The value in result must match both the entry's return
// and the program's linked field, and the two logs are compared in full, so an additional message
// fails the row just as a missing one does. The internal log is given without its tags.
struct ProgramCase {
  const char *what;
  bool es;
  uint8_t separable;
  std::vector<StageSource> sources;
  uint32_t xfbVaryingCount;
  uint8_t result;
  const char *infoLog;
  const char *internalLog;
  // Last and defaulted, so that rows without a geometry layout can omit it. The two rows that set
  // it differ only in the third number: 3 completes the layout and the program links, while -1
  // leaves it open and brings the max_vertices message.
  GeometryProgramParameters geometry = {};
};

// The API version and kind have to be known when the base is constructed. GetParam() is static and
// the parameter is set before the fixture is created, so the initialiser can already read the row.
class ProgramRows : public ProgramLinkFixture, public ::testing::WithParamInterface<ProgramCase> {
protected:
  ProgramRows()
      : ProgramLinkFixture(GetParam().es ? 16 : 22, GetParam().es ? ApiKind::Es : ApiKind::CompatibilityDesktop) {}
};

TEST_P(ProgramRows, FirstMessage) {
  const ProgramCase &c = GetParam();
  std::vector<CompileResult *> compiles;
  ASSERT_TRUE(compileAll(c.sources, compiles));
  // There is one name here, so a row's xfbVaryingCount may be only 0 or 1; a larger count would
  // announce names beyond the end of this array. A row that needs more names has to extend it.
  const char *names[] = {"v"};
  LinkBindings bindings;
  bindings.xfbVaryingCount = c.xfbVaryingCount;
  bindings.xfbVaryings = names;
  EXPECT_EQ(link(compiles, c.separable, bindings, c.geometry), c.result);
  // A refused link must still deliver a program, since its logs are the only place where the
  // reason can be read.
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->linked, c.result);
  EXPECT_STREQ(program->infoLog.getText(), c.infoLog);
  EXPECT_EQ(untaggedLines(program->internalLog.getText()), c.internalLog);
}

// The shared sources pass nothing from stage to stage beyond the built-in position. Rows that
// combine them therefore meet no mismatch between stages, and the rule the row is about decides
// the result.
const char kDesktopVertex[] = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
const char kDesktopFragment[] = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
const char kDesktopGeometry[] = "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                "void main() { EmitVertex(); }\n";
const char kDesktopEvaluation[] = "#version 400\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(0.0); }\n";
const char kDesktopCompute[] = "#version 430\nlayout(local_size_x = 1) in;\nvoid main() {}\n";
const char kEsVertex[] = "#version 300 es\nout vec4 v;\nvoid main() { v = vec4(0.0); gl_Position = v; }\n";
const char kEsFragment[] = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// Some rows show the order of the checks: with nothing attached the info log gets a message, but
// one xfb name on top of that ends the link earlier, with only the internal message. The missing
// gl_PerVertex refuses a desktop program, while in ES it is an internal warning and the link
// succeeds. Two rows expect a refusal with both logs empty, the 3 against 4 output vertices and
// the spacing of the second evaluation shader; there the result alone shows it.
const ProgramCase kProgramCases[] = {
    {"desktop, nothing attached", false, 0, {}, 0, 0, "Link called without any attached shader objects.\n", ""},
    {"ES, nothing attached", true, 0, {}, 0, 0, "Link called without any attached shader objects.\n", ""},
    {"ES fragment only", true, 0, {{kFragment, kEsFragment}}, 0, 0, "Vertex shader object not attached.\n", ""},
    {"ES vertex only", true, 0, {{kVertex, kEsVertex}}, 0, 0, "Fragment shader object not attached.\n", ""},
    {"ES separable fragment only skips the stage checks", true, 1, {{kFragment, kEsFragment}}, 0, 1, "", ""},
    {"ES vertex and fragment", true, 0, {{kVertex, kEsVertex}, {kFragment, kEsFragment}}, 0, 1, "", ""},
    {"desktop fragment only links", false, 0, {{kFragment, kDesktopFragment}}, 0, 1, "", ""},
    {"desktop vertex and fragment", false, 0, {{kVertex, kDesktopVertex}, {kFragment, kDesktopFragment}}, 0, 1, "", ""},
    {"geometry without vertex",
     false,
     0,
     {{kGeometry, kDesktopGeometry}, {kFragment, kDesktopFragment}},
     0,
     0,
     "Geometry shader object: no attached vertex shader object.\n",
     ""},
    {"tessellation without vertex",
     false,
     0,
     {{kTessEvaluation, kDesktopEvaluation}},
     0,
     0,
     "Tessellation shader object: no attached vertex shader object.\n",
     ""},
    {"compute with graphics",
     false,
     0,
     {{kVertex, kDesktopVertex}, {kCompute, kDesktopCompute}},
     0,
     0,
     "Program contains combination of compute and non-compute shaders.\n",
     ""},
    {"compute alone", false, 0, {{kCompute, kDesktopCompute}}, 0, 1, "", ""},
    {"separable geometry only passes the stage checks",
     false,
     1,
     {{kGeometry, "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                  "out gl_PerVertex { vec4 gl_Position; };\nvoid main() { gl_Position = vec4(0.0); EmitVertex(); }\n"}},
     0,
     1,
     "",
     ""},
    {"ES xfb names with only a fragment shader",
     true,
     0,
     {{kFragment, kEsFragment}},
     1,
     0,
     "",
     "Missing shader object for xfb varyings!\n"},
    {"ES xfb names without any shader", true, 0, {}, 1, 0, "", "Missing shader object for xfb varyings!\n"},
    {"the merge's message ends the link",
     false,
     0,
     {{kVertex, kDesktopVertex}, {kVertex, "#version 330\nuniform float main;\n"}},
     0,
     0,
     "ERROR: Global variable and User function defined with same name: \"main\"\n",
     ""},
    {"separable desktop program without a redeclared gl_PerVertex",
     false,
     1,
     {{kVertex, "#version 410\nvoid main() { gl_Position = vec4(0.0); }\n"}},
     0,
     0,
     "gl_PerVertex block must be explicitly declared by user in separable program\n",
     ""},
    {"separable ES program without a redeclared gl_PerVertex",
     true,
     1,
     {{kVertex, "#version 310 es\nvoid main() { gl_Position = vec4(0.0); }\n"}},
     0,
     1,
     "",
     "Warning: gl_PerVertex is not explicitly declared by user in separable program, this may lead to in/out "
     "inconsistency\n"},
    {"gl_ClipVertex with gl_ClipDistance and gl_CullDistance",
     false,
     0,
     {{kVertex, "#version 440 compatibility\nout gl_PerVertex { vec4 gl_Position; vec4 gl_ClipVertex; "
                "float gl_ClipDistance[1]; float gl_CullDistance[1]; };\n"
                "void main() { gl_Position = vec4(0.0); gl_ClipVertex = vec4(0.0); }\n"}},
     0,
     0,
     "Both gl_ClipDistance and gl_ClipVertex are declared in gl_PerVertex block\n"
     "Both gl_CullDistance and gl_ClipVertex are declared in gl_PerVertex block\n",
     ""},
    {"control shaders declaring 3 and 4 output vertices",
     false,
     0,
     {{kVertex, kDesktopVertex},
      {1, "#version 400\nlayout(vertices = 3) out;\nvoid main() {}\n"},
      {1, "#version 400\nlayout(vertices = 4) out;\n"},
      {kTessEvaluation, kDesktopEvaluation}},
     0,
     0,
     "",
     ""},
    {"an unsized array of three-element arrays",
     false,
     0,
     {{kVertex, "#version 430\nuniform float a[][3];\nvoid main() { gl_Position = vec4(a[1][0]); }\n"}},
     0,
     1,
     "",
     ""},
    // Below the explicit location 2047 and above it there are 2047 and
    // 2048 free locations: a run of 2100 has no room.
    {"uniform locations past the maximum",
     false,
     0,
     {{kVertex, "#version 430\nlayout(location = 2047) uniform float e;\nuniform float a[2100];\n"
                "uniform int i;\nvoid main() { gl_Position = vec4(e + a[i]); }\n"}},
     0,
     0,
     "Required uniform locations exceed MAX_UNIFORM_LOCATIONS\n",
     ""},
    // The merge of one stage's shaders ends the whole link with its message.
    {"two definitions of f(int)",
     false,
     0,
     {{kVertex, "#version 330\nfloat f(int x) { return 1.0; }\nvoid main() { gl_Position = vec4(f(1)); }\n"},
      {kVertex, "#version 330\nfloat f(int y) { return 2.0; }\n"}},
     0,
     0,
     "ERROR: Duplicate function definitions for \"f\"; prototype: \"f(i1;)\" found.\n",
     ""},
    {"f(int) and f(float) overload",
     false,
     0,
     {{kVertex, "#version 330\nfloat f(int x) { return 1.0; }\nvoid main() { gl_Position = vec4(f(1)); }\n"},
      {kVertex, "#version 330\nfloat f(float y) { return 2.0; }\n"}},
     0,
     1,
     "",
     ""},
    {"uniform c against function c",
     false,
     0,
     {{kVertex, "#version 330\nuniform float c;\nvoid main() { gl_Position = vec4(c); }\n"},
      {kVertex, "#version 330\nfloat c(int x) { return 1.0; }\n"}},
     0,
     0,
     "ERROR: Global variable and User function defined with same name: \"c\"\n",
     ""},
    {"unsized against 4 elements",
     false,
     0,
     {{kVertex, "#version 330\nuniform float a[];\nvoid main() { gl_Position = vec4(a[1]); }\n"},
      {kVertex, "#version 330\nuniform float a[4];\n"}},
     0,
     1,
     "",
     ""},
    {"3 against 4 elements",
     false,
     0,
     {{kVertex, "#version 330\nuniform float a[3];\nvoid main() { gl_Position = vec4(a[0]); }\n"},
      {kVertex, "#version 330\nuniform float a[4];\n"}},
     0,
     0,
     "ERROR: Global array size for \"a\" do not match.\n",
     ""},
    {"location 1 against location 2",
     false,
     0,
     {{kFragment, "#version 330\nlayout(location = 1) out vec4 color;\nvoid main() { color = vec4(0.0); }\n"},
      {kFragment, "#version 330\nlayout(location = 2) out vec4 color;\n"}},
     0,
     0,
     "ERROR: Explicitly set locations of \"color\" do not match.\n",
     ""},
    {"one location with differing indices",
     false,
     0,
     {{kFragment, "#version 330\nlayout(location = 0, index = 0) out vec4 color;\n"
                  "void main() { color = vec4(0.0); }\n"},
      {kFragment, "#version 330\nlayout(location = 0, index = 1) out vec4 color;\n"}},
     0,
     0,
     "ERROR: Explicitly set indices of \"color\" do not match.\n",
     ""},
    {"structures with members of other types",
     false,
     0,
     {{kVertex, "#version 330\nstruct S { float a; };\nuniform S s;\nvoid main() { gl_Position = vec4(s.a); }\n"},
      {kVertex, "#version 330\nstruct S { int a; };\nuniform S s;\n"}},
     0,
     0,
     "ERROR: Global structure definitions for \"S\" do not match.\n",
     ""},
    {"a spacing declared only by the second evaluation shader",
     false,
     0,
     {{kVertex, kDesktopVertex},
      {kTessEvaluation, kDesktopEvaluation},
      {kTessEvaluation, "#version 400\nlayout(fractional_odd_spacing) in;\n"}},
     0,
     0,
     "",
     ""},
    {"a geometry layout completed from the program's parameters",
     false,
     0,
     {{kVertex, kDesktopVertex},
      {kGeometry, "#version 330\nvoid main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
      {kFragment, kDesktopFragment}},
     0,
     1,
     "",
     "",
     {0x0004 /* GL_TRIANGLES */, 0x0005 /* GL_TRIANGLE_STRIP */, 3, -1}},
    {"a geometry layout the program's parameters leave incomplete",
     false,
     0,
     {{kVertex, kDesktopVertex},
      {kGeometry, "#version 330\nvoid main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
      {kFragment, kDesktopFragment}},
     0,
     0,
     "Geometry shader max_vertices not specified.\n",
     "",
     {0x0004 /* GL_TRIANGLES */, 0x0005 /* GL_TRIANGLE_STRIP */, -1, -1}},
    {"300 es with 310 es",
     true,
     0,
     {{kVertex, "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"},
      {kFragment, "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n"}},
     0,
     0,
     "Vertex and fragment shaders in GLSL ES3.0 must have both the same version.\n",
     ""},
    {"an ES 1.00 pair with invariant gl_FragCoord and gl_FrontFacing",
     true,
     0,
     {{kVertex, "void main() { gl_Position = vec4(0.0); }\n"},
      {kFragment, "precision mediump float;\ninvariant gl_FragCoord;\ninvariant gl_FrontFacing;\n"
                  "void main() { gl_FragColor = vec4(0.0); }\n"}},
     0,
     0,
     "\"gl_FragCoord\" can only be declared invariant if and only if \"gl_Position\" is declared invariant.\n"
     "It is an error to declare \"gl_FrontFacing\" as invariant. The invariance of \"gl_FrontFacing\" is the "
     "same as the invariance of \"gl_Position\".\n",
     ""},
};

// The generated test names carry the row's position in the table, so a row inserted in the middle
// renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(Rows, ProgramRows, ::testing::ValuesIn(kProgramCases));

// Uses the same API version and kind as the desktop rows above, for checks that look into the
// program's metadata and not just at its messages.
class DesktopProgram : public ProgramLinkFixture {
protected:
  DesktopProgram() : ProgramLinkFixture(22, ApiKind::CompatibilityDesktop) {}
};

// A single vertex shader has nothing to conflict with in the merge, so the link gets as far as the
// program-wide rules and fails there, because the separable flag is set and the block is not
// redeclared. By then the stage already had metadata, which makes the empty mask below meaningful.
TEST_F(DesktopProgram, AFailureAfterTheMergeLeavesOnlyTheLogs) {
  std::vector<CompileResult *> compiles;
  ASSERT_TRUE(compileAll({{kVertex, "#version 410\nvoid main() { gl_Position = vec4(0.0); }\n"}}, compiles));
  EXPECT_EQ(link(compiles, 1), 0);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->getStageMask(), 0u) << "the stages of a failed link are dropped";
  EXPECT_EQ(program->linked, 0);
  EXPECT_STREQ(program->infoLog.getText(),
               "gl_PerVertex block must be explicitly declared by user in separable program\n");
  // The caller must not be told of generated stages when the link failed.
  EXPECT_EQ(stageCount, 0u);
}

TEST_F(DesktopProgram, ALinkedProgramKeepsItsStages) {
  std::vector<CompileResult *> compiles;
  ASSERT_TRUE(compileAll({{kVertex, kDesktopVertex}, {kFragment, kDesktopFragment}}, compiles));
  EXPECT_EQ(link(compiles), 1);
  // The mask has one bit per stage number: vertex is 0 and fragment is 4, so 1 + 16 gives 0x11.
  EXPECT_EQ(program->getStageMask(), 0x11u);
  // Functions are listed under their name followed by a parenthesis and the parameter types, so
  // main is searched for with the parenthesis, while the variable c is found by its plain name.
  EXPECT_NE(findSymbol(program->mShadersMetadata[kVertex]->globalSymbols, "main("), nullptr);
  EXPECT_NE(findSymbol(program->mShadersMetadata[kFragment]->globalSymbols, "c"), nullptr);
}

// The front end refuses an unsized inner dimension, so the compile of an
// array of three two-element arrays is given one by hand: the link must
// still refuse what a compile let through. An unsized outer dimension
// stays allowed.
TEST_F(DesktopProgram, OnlyTheOutermostDimensionOfAUniformMayBeUnsized) {
  const struct {
    const char *what;
    // Index into the array's dimensions, where 0 is the outermost. For a[3][2], clearing index 1
    // leaves three unsized arrays, and clearing index 0 leaves an unsized array of pairs.
    uint32_t dimension;
    uint8_t result;
    const char *log;
  } cases[] = {
      {"an array of three unsized arrays", 1, 0, "Only the outermost array dimension can be unsized\n"},
      {"an unsized array of two-element arrays", 0, 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case compiles the shader afresh, because the edit below changes the compile itself and
    // would otherwise carry over into the next case.
    std::vector<CompileResult *> compiles;
    ASSERT_TRUE(compileAll({{kVertex, "#version 430\nuniform float a[3][2];\n"
                                      "void main() { gl_Position = vec4(a[1][0]); }\n"}},
                           compiles));
    std::vector<const Symbol *> globals(compiles[0]->lists.globals.begin(), compiles[0]->lists.globals.end());
    auto *a = asVariableSymbol(findSymbol(globals, "a"));
    // Both dimensions must be present before the next statement writes to one by index. The value
    // -1 is what marks a dimension as unsized.
    ASSERT_TRUE(a && a->type.arraySizes.count() == 2);
    (*a->type.arraySizes.sizes)[c.dimension] = -1;
    EXPECT_EQ(link(compiles), c.result);
    EXPECT_STREQ(program->infoLog.getText(), c.log);
  }
}

// A location declared by one shader of a stage and left out by the other
// is the stage's, whichever shader comes first.
TEST_F(DesktopProgram, ALocationOneShaderLeavesOutIsTheOthers) {
  // Only this source defines main, and the other one only declares the output. Together they form
  // one complete fragment stage in either order, so the order is all that changes between the two
  // rounds.
  const char *located = "#version 330\nlayout(location = 1) out vec4 color;\nvoid main() { color = vec4(0.0); }\n";
  const char *plain = "#version 330\nout vec4 color;\n";
  for (bool locatedFirst : {true, false}) {
    SCOPED_TRACE(locatedFirst ? "located first" : "located second");
    std::vector<CompileResult *> compiles;
    ASSERT_TRUE(compileAll({{kFragment, locatedFirst ? located : plain}, {kFragment, locatedFirst ? plain : located}},
                           compiles));
    ASSERT_EQ(link(compiles), 1) << program->infoLog.getText();
    const auto *color = asVariableSymbol(findSymbol(program->mShadersMetadata[kFragment]->globalSymbols, "color"));
    ASSERT_NE(color, nullptr);
    // If the merge simply kept the first declaration, the round with the plain shader in front
    // would lose the location.
    EXPECT_EQ(color->type.qualifiers.location, 1);
  }
}

// Writes each entry as name@location with a space behind it, so the expected strings end in a
// space and a stage without entries gives an empty string.
std::string builtinAttributes(const ShaderMetadataImpl &metadata) {
  std::string text;
  for (const BuiltinAttributeEntry &entry : metadata.builtinAttributes)
    text += std::string(entry.name) + "@" + std::to_string(entry.location) + " ";
  return text;
}

// The entries follow the fixed order of the built-ins, not the order the
// shader uses them in, and come after the stage's input attributes.
TEST_F(DesktopProgram, VertexBuiltinsAreListedInTheirOrder) {
  // The two shaders differ only in which built-in is read first. The inputs p, q and r occupy
  // locations 0 to 2, so in both cases gl_VertexID must follow at 3 and gl_InstanceID at 4.
  const char *sources[] = {
      "#version 330\nin vec4 p;\nin vec4 q;\nin vec4 r;\n"
      "void main() { gl_Position = p + q + r + vec4(float(gl_InstanceID), float(gl_VertexID), 0.0, 1.0); }\n",
      "#version 330\nin vec4 p;\nin vec4 q;\nin vec4 r;\n"
      "void main() { gl_Position = p + q + r + vec4(float(gl_VertexID), float(gl_InstanceID), 0.0, 1.0); }\n",
  };
  for (const char *source : sources) {
    SCOPED_TRACE(source);
    std::vector<CompileResult *> compiles;
    ASSERT_TRUE(compileAll({{kVertex, source}}, compiles));
    ASSERT_EQ(link(compiles), 1) << program->infoLog.getText() << program->internalLog.getText();
    const ShaderMetadataImpl &vertex = *program->mShadersMetadata[kVertex];
    EXPECT_EQ(builtinAttributes(vertex), "gl_VertexID@3 gl_InstanceID@4 ");
    EXPECT_EQ(vertex.readsInstanceId, 1);
  }
  // Without any user input the numbering starts at 0, and gl_InstanceID, which this shader does
  // not read, must neither be listed nor set its flag.
  std::vector<CompileResult *> compiles;
  ASSERT_TRUE(compileAll({{kVertex, "#version 330\nvoid main() { gl_Position = vec4(float(gl_VertexID)); }\n"}},
                         compiles));
  ASSERT_EQ(link(compiles), 1);
  EXPECT_EQ(builtinAttributes(*program->mShadersMetadata[kVertex]), "gl_VertexID@0 ");
  EXPECT_EQ(program->mShadersMetadata[kVertex]->readsInstanceId, 0);
}

// As with the vertex built-ins, the listed order is fixed: depth comes before gl_FragData although
// the shader writes it second, and gl_FragColor comes before the sample mask although the mask is
// written first.
TEST_F(DesktopProgram, FragmentBuiltinOutputsFollowTheUserOutputs) {
  struct Case {
    const char *source;
    // Each entry reads as name@location, GL type and array size; 0x1406 is GL_FLOAT and 0x1404 is
    // GL_INT. Writing only gl_FragData[1] still lists the whole array, from element 0 with size 8.
    // In the last case c and d take locations 0 and 1, which puts the depth at 2.
    const char *entries;
  } cases[] = {
      {"#version 330\nvoid main() { gl_FragData[1] = vec4(1.0); }\n", "gl_FragData[0]@0 0x1406 x8 "},
      {"#version 330\nvoid main() { gl_FragData[0] = vec4(1.0); gl_FragDepth = 0.5; }\n",
       "gl_FragDepth@0 0x1406 x1 gl_FragData[0]@1 0x1406 x8 "},
      {"#version 400\nvoid main() { gl_SampleMask[0] = 1; gl_FragColor = vec4(1.0); }\n",
       "gl_FragColor@0 0x1406 x1 gl_SampleMask[0]@1 0x1404 x1 "},
      {"#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", ""},
      {"#version 330\nout vec4 c;\nout vec4 d;\nvoid main() { c = vec4(1.0); d = c; gl_FragDepth = 0.5; }\n",
       "gl_FragDepth@2 0x1406 x1 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<CompileResult *> compiles;
    ASSERT_TRUE(compileAll({{kFragment, c.source}}, compiles));
    ASSERT_EQ(link(compiles), 1) << program->infoLog.getText();
    std::string entries;
    for (const BuiltinFragmentOutput &entry : program->mShadersMetadata[kFragment]->builtinFragmentOutputs) {
      // Two characters of prefix, at most eight hexadecimal digits of a 32-bit value and the
      // terminator fit into the 16 bytes.
      char type[16];
      std::snprintf(type, sizeof type, "0x%x", entry.glType);
      entries += std::string(entry.name) + "@" + std::to_string(entry.location) + " " + type + " x" +
                 std::to_string(entry.arraySize) + " ";
    }
    EXPECT_EQ(entries, c.entries);
  }
}

// A fragment stage fed by the fixed-function vertex path lists the built-in
// varyings it reads; the fog coordinate, the secondary colour and each
// texture coordinate set it reads become its flags. Fed by a vertex stage,
// its own list holds only its outputs and no flag is set.
TEST_F(DesktopProgram, FixedFunctionInputsSetTheFragmentFlags) {
  // This one source serves the first and the last case, so the difference in the expected flags
  // comes from the presence of a vertex stage and not from what the fragment shader reads.
  const char *reads =
      "#version 120\nvoid main() { gl_FragColor = gl_SecondaryColor * gl_FogFragCoord + gl_TexCoord[2]; }\n";
  const struct {
    const char *what;
    std::vector<StageSource> sources;
    bool fog;
    uint8_t secondaryColour;
    // One digit per coordinate set, with set 0 on the left. The shader names only gl_TexCoord[2],
    // yet sets 0, 1 and 2 are all expected, because the flags cover the array up to the highest
    // index used.
    const char *texCoordSets;
  } cases[] = {
      {"fog, secondary colour and three coordinate sets", {{kFragment, reads}}, true, 1, "11100000"},
      {"the primary colour only",
       {{kFragment, "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n"}},
       false,
       0,
       "00000000"},
      {"fed by a vertex stage",
       {{kVertex, "#version 120\nvoid main() { gl_Position = gl_Vertex; gl_FogFragCoord = 1.0; "
                  "gl_FrontSecondaryColor = vec4(1.0); gl_TexCoord[2] = vec4(1.0); }\n"},
        {kFragment, reads}},
       false,
       0,
       "00000000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CompileResult *> compiles;
    ASSERT_TRUE(compileAll(c.sources, compiles));
    ASSERT_EQ(link(compiles), 1) << program->infoLog.getText();
    const ShaderMetadataImpl &fragment = *program->mShadersMetadata[kFragment];
    // The fog flag is a single bit of a shared byte, so it is masked out here; the secondary
    // colour has a byte of its own, which is compared whole.
    EXPECT_EQ((fragment.mStageProperties.bytes[1] & 0x04) != 0, c.fog);
    EXPECT_EQ(fragment.mFragmentModeByte, c.secondaryColour);
    std::string sets;
    for (uint8_t used : fragment.mTexUnitUsage)
      sets += used ? '1' : '0';
    EXPECT_EQ(sets, c.texCoordSets);
  }
}

TEST_F(DesktopProgram, AComputeStageRecordsItsUseOfTheWorkGroupCount) {
  // The first shader stores the count in a buffer, so the built-in is really read. The second has
  // an empty main and shows that the flag is not simply set for every compute stage.
  const struct {
    const char *source;
    uint8_t declares;
  } cases[] = {
      {"#version 430\nlayout(local_size_x = 1) in;\nbuffer B { uvec3 n; };\nvoid main() { n = gl_NumWorkGroups; }\n",
       1},
      {kDesktopCompute, 0},
  };
  for (const auto &c : cases) {
    std::vector<CompileResult *> compiles;
    ASSERT_TRUE(compileAll({{kCompute, c.source}}, compiles));
    ASSERT_EQ(link(compiles), 1) << program->infoLog.getText();
    EXPECT_EQ(program->mShadersMetadata[kCompute]->declaresNumWorkGroups, c.declares) << c.source;
  }
}

/// What a link leaves that another link of the same shaders must repeat.
std::string linkOutcome(const ProgramMetadataImpl &program) {
  // The text is the info log, the linked value and then one group per present stage, with each
  // symbol written as name#id and, for variables, @location[outer size]. The unique ids are
  // included on purpose: a link that continued the numbering of an earlier one would give a
  // different text even if names and sizes agreed.
  std::string outcome = std::string(program.infoLog.getText()) + "|" + std::to_string(program.linked) + "|";
  for (uint32_t s = 0; s < kProgramStageCount; ++s) {
    if (!program.mShadersMetadata[s])
      continue;
    outcome += "stage " + std::to_string(s) + ":";
    for (const Symbol *symbol : program.mShadersMetadata[s]->globalSymbols) {
      outcome += " " + std::string(symbol->getName()->c_str()) + "#" + std::to_string(symbol->uniqueId);
      // A variable that is not an array is written with size 0, since its list of dimensions must
      // not be indexed when it is empty.
      if (const VariableSymbol *variable = asVariableSymbol(symbol))
        outcome += "@" + std::to_string(variable->type.qualifiers.location) + "[" +
                   std::to_string(variable->type.arraySizes.count() ? (*variable->type.arraySizes.sizes)[0] : 0) + "]";
    }
    outcome += ";";
  }
  return outcome;
}

/// The compile's globals as the compile left them.
std::string compileGlobals(const CompileResult &compile) {
  // Location and outer array size are what a link partner can complete, so a link that wrote its
  // result back would show in this text. The trailing c marks a variable that has constant values,
  // which would reveal values attached later.
  std::string text;
  for (const Symbol *symbol : compile.lists.globals) {
    text += std::string(symbol->getName()->c_str()) + "#" + std::to_string(symbol->uniqueId);
    if (const VariableSymbol *variable = asVariableSymbol(symbol))
      text += "@" + std::to_string(variable->type.qualifiers.location) + "[" +
              std::to_string(variable->type.arraySizes.count() ? (*variable->type.arraySizes.sizes)[0] : 0) + "]" +
              (variable->constantValues ? "c" : "");
    text += " ";
  }
  return text;
}

// One vertex shader in two programs: its unsized array and its location
// are completed by whichever partner it is linked with, so a link that
// wrote into the compile would make the second program depend on the first.
TEST_F(DesktopProgram, OneShaderInTwoProgramsLinksTheSameWhateverTheOrder) {
  // The array is read at index 1, so it fits either partner's size, and the size that ends up in
  // the program comes from the partner alone.
  std::vector<CompileResult *> shared;
  ASSERT_TRUE(compileAll({{kVertex, "#version 330\nuniform float a[];\nout vec4 v;\n"
                                    "void main() { v = vec4(a[1]); gl_Position = v; }\n"}},
                         shared));
  // The partners hold no main. The first gives the array 4 elements and the second 6, while the
  // fragment shader is common to both programs.
  std::vector<CompileResult *> partners;
  ASSERT_TRUE(compileAll({{kVertex, "#version 330\nuniform float a[4];\n"},
                          {kVertex, "#version 330\nuniform float a[6];\n"},
                          {kFragment, kDesktopFragment}},
                         partners));
  const CompileResult &compile = *shared[0];
  // The snapshot must be taken before the first link. The byte counts of the two pools complement
  // the text: they would also reveal memory that a link takes from the compile without changing
  // any listed symbol.
  std::string globalsBefore = compileGlobals(compile);
  uint64_t poolBefore = compile.pool->getRequestedBytes();
  uint64_t listsPoolBefore = compile.lists.pool->getRequestedBytes();

  std::vector<CompileResult *> first = {shared[0], partners[0], partners[2]};
  std::vector<CompileResult *> second = {shared[0], partners[1], partners[2]};
  ASSERT_EQ(link(first), 1) << program->infoLog.getText();
  // The outcome is copied into a string because the next link deletes the program it was read
  // from.
  std::string firstOutcome = linkOutcome(*program);
  ASSERT_EQ(link(second), 1) << program->infoLog.getText();
  std::string secondOutcome = linkOutcome(*program);
  // The rounds below prove something only if the two programs can be told apart; with equal
  // outcomes a mix-up would go unnoticed. The check after this one makes sure the array is in the
  // text at all.
  EXPECT_NE(firstOutcome, secondOutcome) << "the partners give the array different sizes";
  EXPECT_NE(firstOutcome.find("a#"), std::string::npos);

  // Even rounds link the first program and then the second, odd rounds the other way round. The
  // sequence is first, second, second, first, first, second and so on, so each program is linked
  // both after the other one and directly after itself.
  for (int round = 0; round < 8; ++round) {
    const bool firstFirst = round % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      bool useFirst = (turn == 0) == firstFirst;
      ASSERT_EQ(link(useFirst ? first : second), 1);
      EXPECT_EQ(linkOutcome(*program), useFirst ? firstOutcome : secondOutcome) << "round " << round;
    }
  }
  // By now the shared compile has taken part in 18 links, two before the loop and sixteen in it,
  // and must look exactly as it did before them.
  EXPECT_EQ(compileGlobals(compile), globalsBefore);
  EXPECT_EQ(compile.pool->getRequestedBytes(), poolBefore);
  EXPECT_EQ(compile.lists.pool->getRequestedBytes(), listsPoolBefore);
}

constexpr const char kPassVertex[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char kPassFragment[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr const char kPassGeometry[] = "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                       "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
constexpr const char kPassControl[] = "#version 440\nlayout(vertices = 3) out;\nvoid main() {}\n";
constexpr const char kPassEvaluation[] = "#version 440\nlayout(triangles) in;\n"
                                         "void main() { gl_Position = gl_in[0].gl_Position * gl_TessCoord.x; }\n";
// Geometry counts as 1 and tessellation as 2, so a program with both gives 3. The tessellation
// cases bring their own control shader, so the kind is checked on supplied stages.
TEST_F(DesktopProgram, TheGeometryPipelineKindNamesTheStagesBetweenVertexAndFragment) {
  struct Case {
    const char *what;
    std::vector<StageSource> sources;
    uint32_t kind;
  } cases[] = {
      {"neither", {{kVertex, kPassVertex}, {kFragment, kPassFragment}}, 0},
      {"geometry", {{kVertex, kPassVertex}, {kGeometry, kPassGeometry}, {kFragment, kPassFragment}}, 1},
      {"tessellation",
       {{kVertex, kPassVertex}, {kTessControl, kPassControl}, {kTessEvaluation, kPassEvaluation},
        {kFragment, kPassFragment}},
       2},
      {"both",
       {{kVertex, kPassVertex}, {kTessControl, kPassControl}, {kTessEvaluation, kPassEvaluation},
        {kGeometry, kPassGeometry}, {kFragment, kPassFragment}},
       3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CompileResult *> compiles;
    ASSERT_TRUE(compileAll(c.sources, compiles));
    ASSERT_EQ(link(compiles), 1) << program->infoLog.getText() << program->internalLog.getText();
    EXPECT_EQ(program->geometryPipelineKind, c.kind);
  }
}

// The layout of the last vertex-processing stage's shaders, merged over
// them, moves to the program: the stage keeps none.
TEST_F(DesktopProgram, TheLastVertexProcessingStagesXfbLayoutMovesToTheProgram) {
  // The capture and the stride come from different shaders of the same stage: the first puts v at
  // offset 0, the second only sets the stride of buffer 1. Finding both in one layout shows that
  // the merge took them together. The fragment shader does not process vertices, so the vertex
  // stage is the last one that does.
  std::vector<CompileResult *> compiles;
  ASSERT_TRUE(compileAll({{kVertex, "#version 440\nlayout(xfb_offset = 0) out vec4 v;\n"
                                    "void main() { v = vec4(1.0); gl_Position = v; }\n"},
                          {kVertex, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 16) out;\n"},
                          {kFragment, kPassFragment}},
                         compiles));
  ASSERT_EQ(link(compiles), 1) << program->infoLog.getText() << program->internalLog.getText();
  // The assertions on the pointer and on the number of captures have to come first, because the
  // checks after them read through both.
  ASSERT_NE(program->xfbLayout, nullptr);
  ASSERT_EQ(program->xfbLayout->captures.size(), 1u);
  EXPECT_EQ(program->xfbLayout->captures[0].name, "v");
  EXPECT_EQ(program->xfbLayout->buffers[1].stride, 16u);
  // The layout must have exactly one holder after the link; a copy left on the stage would
  // contradict the move.
  EXPECT_EQ(program->mShadersMetadata[kVertex]->getXfbLayouts(), nullptr);
}

} // namespace
} // namespace qa
