// The link's initializer checks, link-time evaluation, cross-shader
// declaration checks and hardware limits, over shaders compiled by the real
// front end and linked by the cross-stage link: the messages a program
// gets, the values the evaluation gives and what the merged trees hold.
#include "tests/core/glsl_fe/link/LinkFixture.h"
#include "tests/core/glsl_fe/link/ProgramLinkFixture.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/GlobalInitializers.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/ProgramResourceLimits.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

/// Compiles shaders, sets the stages up as the link entry does and links
/// them; the merged stage trees stay readable after the link.
class CheckedLink : public StagedLinkFixture {
protected:
  // A derived fixture without a constructor of its own runs with these defaults; EsLinkRows passes
  // other values. GoogleTest constructs fixtures without arguments, so every parameter here needs
  // a default.
  explicit CheckedLink(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : StagedLinkFixture(apiVersion, kind) {}

  using StagedLinkFixture::link;
  // Returns the link's own result, where 0 is success. The using-declaration above is needed
  // because this overload would otherwise hide the base class's link() without arguments, which
  // the body calls once the stages are prepared.
  uint32_t link(const std::vector<StageSource> &sources) {
    // A failed preparation returns 100, a value no row expects, so it shows up as a mismatch
    // instead of passing for a link result of 0 or 9.
    if (!prepare(sources))
      return 100;
    return link();
  }

  /// The assignments to \p name in the merged tree of \p stage.
  std::vector<BinaryNode *> assignmentsTo(uint8_t stage, const char *name) {
    // The visitor lambda captures nothing, so the name searched for and the nodes found travel
    // inside the traverser object itself. The name member has no initializer and must be set
    // before the traversal starts.
    struct Find : TreeTraverser {
      const char *name;
      std::vector<BinaryNode *> found;
    } walk;
    walk.name = name;
    walk.preVisit = 1;
    walk.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
      // The callback gets the base pointer. The downcast holds because this lambda is installed on
      // a Find object and on nothing else.
      auto &w = *static_cast<Find *>(t);
      // An assignment whose left side is not a plain symbol, such as one to an array element,
      // gives null here and is not counted. A search for "d" therefore does not find "d[2] = ...".
      SymbolNode *left = node->left ? node->left->getAsSymbol() : nullptr;
      if (node->op == OpAssign && left && left->name && std::strcmp(left->name->c_str(), w.name) == 0)
        w.found.push_back(node);
      return true;
    };
    // A stage without a merged result is skipped and gives an empty list, so callers have to check
    // the size before they read the first entry.
    if (stages.stageResults[stage])
      traverseTree(stages.stageResults[stage]->root, &walk);
    // The pointers lead into the merged tree itself. Tests can therefore compare them by address
    // with the children of the root, and must not use them after the tree is gone.
    return walk.found;
  }

  /// The constant assigned to \p name, once, in the merged tree of \p stage;
  /// null when the value is not a constant.
  const ConstantNode *assignedConstant(uint8_t stage, const char *name) {
    std::vector<BinaryNode *> found = assignmentsTo(stage, name);
    EXPECT_EQ(found.size(), 1u) << name;
    return found.size() == 1 ? found[0]->right->getAsConstant() : nullptr;
  }
};

// The vertex shader for rows that are about the fragment stage. It declares no globals, so nothing
// in it can match or clash with the globals a row puts into its fragment shaders.
const char kLinkChecksVertexMain[] = "#version 400\nvoid main() { gl_Position = vec4(0.0); }\n";
// These heads are macros rather than constants so that a row can join them to its declarations as
// adjacent string literals. The declarations end up after main, which GLSL allows at global scope.
// Since this head defines main, it can appear in one shader of the stage; the further shaders
// start with LATER, which brings the version line and nothing else.
#define FRAGMENT_HEAD "#version 400\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n"
// For the second and later shaders of a stage. A main here would define the function twice in the
// merged stage.
#define LATER "#version 400\n"
// Arrays of arrays need GLSL 4.30, and the version line has to come first in a shader, so these
// rows need a head of their own instead of an addition to FRAGMENT_HEAD.
#define ARRAYS_OF_ARRAYS_HEAD \
  "#version 430\nout vec4 c;\nvoid main() { c = vec4(0.0); }\nstruct P { float f; int i; };\n"
// Both shaders of a row take the structures from this one text, so the types agree. Flattened, an
// O holds v.x, v.y, i and f: f is member 1 of O but entry 3 of the constant. A comparison that
// advanced one entry for each member would look at entry 1, find 2.0 in both values, and miss that
// f is 4.0 in one and 5.0 in the other.
#define NESTED_STRUCTS "struct N { vec2 v; int i; };\nstruct O { N n; float f; };\n"

// The setters work on an existing object, while a row's braced list needs an expression. Each of
// these builders wraps one setter, and the name chosen in a row also fixes the type of the
// expected entry.
ConstantUnion floatEntry(float v) {
  ConstantUnion c;
  c.setFloat(v);
  return c;
}
ConstantUnion intEntry(int32_t v) {
  ConstantUnion c;
  c.setInt(v);
  return c;
}
ConstantUnion uintEntry(uint32_t v) {
  ConstantUnion c;
  c.setUint(v);
  return c;
}
ConstantUnion doubleEntry(double v) {
  ConstantUnion c;
  c.setDouble(v);
  return c;
}
ConstantUnion boolEntry(bool v) {
  ConstantUnion c;
  c.setBool(v);
  return c;
}

// EXPECT_TRUE on a comparison function reports no more than "false", so the failure message needs
// both entries spelled out. Printing the tag and the raw bits works for every type without a
// switch, and tells apart values that would look the same in rounded decimal form.
std::string describe(const ConstantUnion &entry) {
  return "tag " + std::to_string(entry.tag) + " bits " + std::to_string(entry.value.bits);
}

//===----------------------------------------------------------------------===//
// Link-time evaluation
//===----------------------------------------------------------------------===//

struct EvaluationCase {
  // Names the row in test output through PrintTo; nothing is compared with it.
  const char *what;
  const char *first;  ///< the fragment shader with main, initializing what the second reads
  const char *second; ///< the fragment shader whose initializer needs the first's values
  // The name of the global declared with an initializer in the second shader. The merged fragment
  // tree must hold exactly one assignment to it.
  const char *global;
  /// The entries the global's initializer becomes; empty when it stays
  /// unevaluated.
  std::vector<ConstantUnion> expected;
};

// GoogleTest finds this function through the parameter's namespace, so it has to stay in the same
// namespace as the struct. Without it a failing row would be printed as a dump of the struct's
// bytes.
void PrintTo(const EvaluationCase &c, std::ostream *os) { *os << c.what; }

class EvaluationRows : public CheckedLink, public ::testing::WithParamInterface<EvaluationCase> {};

// The second shader redeclares a global without a value, and the first shader initializes it. The
// value can therefore be known only once both are merged, and the test reads the result from the
// right side of the surviving assignment.
TEST_P(EvaluationRows, TheInitializerBecomesItsValueOrStaysAsItWas) {
  const EvaluationCase &c = GetParam();
  // The checks below read the merged tree, so a failed link ends the test here and prints its log.
  ASSERT_EQ(link({{kVertex, kLinkChecksVertexMain}, {kFragment, c.first}, {kFragment, c.second}}), 0u) << infoLog.getText();
  std::vector<BinaryNode *> assignments = assignmentsTo(kFragment, c.global);
  ASSERT_EQ(assignments.size(), 1u);
  // Null unless the link has replaced the initializer expression with a constant node.
  const ConstantNode *constant = assignments[0]->right->getAsConstant();
  // An empty list means the expression has to survive the link. The return matters because the
  // checks below would dereference the null constant.
  if (c.expected.empty()) {
    EXPECT_EQ(constant, nullptr) << "evaluated although it has no defined value";
    return;
  }
  ASSERT_NE(constant, nullptr) << "not evaluated";
  // The loop indexes the node's values by the length of the expected list, so the two lengths must
  // agree first. A matrix counts all its components column by column: mat2(k) with k = 2.0 has the
  // four entries 2, 0, 0, 2, and the mat3 built from a mat2 has nine, with its third column 0, 0,
  // 1.
  ASSERT_EQ(constant->type->getComponentCount(), c.expected.size());
  for (uint32_t i = 0; i < c.expected.size(); ++i)
    EXPECT_TRUE(equalConstantEntries(constant->values[i], c.expected[i]))
        << "entry " << i << ": " << describe(constant->values[i]) << " expected " << describe(c.expected[i]);
}

// The scalar rows pin down edge cases. Dividing by zero gives the largest int, float or double,
// while 7 % 0 stays unevaluated, as does 6u / 2u although its value would be 3. The lowest int
// divided by -1 gives the lowest int again, and so does int(1.0e20). 2147483647 + 1 wraps to it as
// well. A shift by 33 acts as a shift by 33 - 32 = 1, so 1u becomes 2u. Subscript 2 of three
// elements reads 3.0, whereas 3 and -1 leave the initializer alone.
const EvaluationCase kEvaluationCases[] = {
    {"b * 2.0 with b from another shader", FRAGMENT_HEAD "float b = 3.0;\n", LATER "float b;\nfloat a = b * 2.0;\n",
     "a", {floatEntry(6.0f)}},
    {"an int division by zero", FRAGMENT_HEAD "int z = 0;\n", LATER "int z;\nint q = 7 / z;\n", "q",
     {intEntry(INT32_MAX)}},
    {"a float division by zero", FRAGMENT_HEAD "float z = 0.0;\n", LATER "float z;\nfloat q = 1.0 / z;\n", "q",
     {floatEntry(3.4028235e38f)}},
    {"a double division by zero", FRAGMENT_HEAD "double z = 0.0lf;\n", LATER "double z;\ndouble q = 1.0lf / z;\n",
     "q", {doubleEntry(1.7976931348623157e308)}},
    {"a double over 2.0", FRAGMENT_HEAD "double d = 5.0lf;\n", LATER "double d;\ndouble q = d / 2.0lf;\n", "q",
     {doubleEntry(2.5)}},
    {"a uint division", FRAGMENT_HEAD "uint n = 6u;\n", LATER "uint n;\nuint q = n / 2u;\n", "q", {}},
    {"vec3(k)", FRAGMENT_HEAD "float k = 2.0;\n", LATER "float k;\nvec3 v = vec3(k);\n", "v",
     {floatEntry(2.0f), floatEntry(2.0f), floatEntry(2.0f)}},
    {"mat2(k)", FRAGMENT_HEAD "float k = 2.0;\n", LATER "float k;\nmat2 m = mat2(k);\n", "m",
     {floatEntry(2.0f), floatEntry(0.0f), floatEntry(0.0f), floatEntry(2.0f)}},
    {"mat3 from a mat2", FRAGMENT_HEAD "mat2 m = mat2(1.0, 2.0, 3.0, 4.0);\n", LATER "mat2 m;\nmat3 n = mat3(m);\n",
     "n",
     {floatEntry(1.0f), floatEntry(2.0f), floatEntry(0.0f), floatEntry(3.0f), floatEntry(4.0f), floatEntry(0.0f),
      floatEntry(0.0f), floatEntry(0.0f), floatEntry(1.0f)}},
    {"vec4 == vec4", FRAGMENT_HEAD "vec4 p = vec4(1.0, 2.0, 3.0, 4.0);\nvec4 r = vec4(1.0, 2.0, 3.0, 4.0);\n",
     LATER "vec4 p;\nvec4 r;\nbool e = p == r;\n", "e", {boolEntry(true)}},
    {"vec4 != vec4 differing in the last component",
     FRAGMENT_HEAD "vec4 p = vec4(1.0, 2.0, 3.0, 4.0);\nvec4 r = vec4(1.0, 2.0, 3.0, 5.0);\n",
     LATER "vec4 p;\nvec4 r;\nbool e = p != r;\n", "e", {boolEntry(true)}},
    {"equal structures", FRAGMENT_HEAD "struct P { float f; int i; };\nP x = P(1.0, 2);\nP y = P(1.0, 2);\n",
     LATER "struct P { float f; int i; };\nP x;\nP y;\nbool e = x == y;\n", "e", {boolEntry(true)}},
    {"structures differing in the int member",
     FRAGMENT_HEAD "struct P { float f; int i; };\nP x = P(1.0, 2);\nP y = P(1.0, 3);\n",
     LATER "struct P { float f; int i; };\nP x;\nP y;\nbool e = x == y;\n", "e", {boolEntry(false)}},
    {"arrays of structures differing in the last element",
     FRAGMENT_HEAD "struct P { float f; int i; };\nP x[3] = P[3](P(1.0, 1), P(2.0, 2), P(3.0, 3));\n"
                   "P y[3] = P[3](P(1.0, 1), P(2.0, 2), P(3.0, 4));\n",
     LATER "struct P { float f; int i; };\nP x[3];\nP y[3];\nbool e = x == y;\n", "e", {boolEntry(false)}},
    {"equal arrays of structures",
     FRAGMENT_HEAD "struct P { float f; int i; };\nP x[3] = P[3](P(1.0, 1), P(2.0, 2), P(3.0, 3));\n"
                   "P y[3] = P[3](P(1.0, 1), P(2.0, 2), P(3.0, 3));\n",
     LATER "struct P { float f; int i; };\nP x[3];\nP y[3];\nbool e = x == y;\n", "e", {boolEntry(true)}},
    {"two-dimensional arrays of structures differing in the last element",
     ARRAYS_OF_ARRAYS_HEAD "P x[2][2] = P[2][2](P[2](P(1.0, 1), P(2.0, 2)), P[2](P(3.0, 3), P(4.0, 4)));\n"
                           "P y[2][2] = P[2][2](P[2](P(1.0, 1), P(2.0, 2)), P[2](P(3.0, 3), P(4.0, 5)));\n",
     "#version 430\nstruct P { float f; int i; };\nP x[2][2];\nP y[2][2];\nbool e = x == y;\n", "e",
     {boolEntry(false)}},
    {"equal two-dimensional arrays of structures",
     ARRAYS_OF_ARRAYS_HEAD "P x[2][2] = P[2][2](P[2](P(1.0, 1), P(2.0, 2)), P[2](P(3.0, 3), P(4.0, 4)));\n"
                           "P y[2][2] = P[2][2](P[2](P(1.0, 1), P(2.0, 2)), P[2](P(3.0, 3), P(4.0, 4)));\n",
     "#version 430\nstruct P { float f; int i; };\nP x[2][2];\nP y[2][2];\nbool e = x != y;\n", "e",
     {boolEntry(false)}},
    {"a float after a nested member differs",
     FRAGMENT_HEAD NESTED_STRUCTS "O x = O(N(vec2(1.0, 2.0), 3), 4.0);\nO y = O(N(vec2(1.0, 2.0), 3), 5.0);\n",
     LATER NESTED_STRUCTS "O x;\nO y;\nbool e = x == y;\n", "e", {boolEntry(false)}},
    {"a nested member followed by an equal float",
     FRAGMENT_HEAD NESTED_STRUCTS "O x = O(N(vec2(1.0, 2.0), 3), 4.0);\nO y = O(N(vec2(1.0, 2.0), 3), 4.0);\n",
     LATER NESTED_STRUCTS "O x;\nO y;\nbool e = x == y;\n", "e", {boolEntry(true)}},
    {"a selection", FRAGMENT_HEAD "float b = 3.0;\n", LATER "float b;\nfloat s = b > 0.0 ? 1.0 : 2.0;\n", "s", {}},
    {"INT_MIN / -1", FRAGMENT_HEAD "int m = -2147483647 - 1;\n", LATER "int m;\nint q = m / -1;\n", "q",
     {intEntry(INT32_MIN)}},
    {"a remainder by zero", FRAGMENT_HEAD "int z = 0;\n", LATER "int z;\nint q = 7 % z;\n", "q", {}},
    {"int(1.0e20)", FRAGMENT_HEAD "float big = 1.0e20;\n", LATER "float big;\nint t = int(big);\n", "t",
     {intEntry(INT32_MIN)}},
    {"a subscript inside a 3-element global", FRAGMENT_HEAD "float arr[3] = float[3](1.0, 2.0, 3.0);\nint i = 2;\n",
     LATER "float arr[3];\nint i;\nfloat p = arr[i];\n", "p", {floatEntry(3.0f)}},
    {"a subscript past a 3-element global", FRAGMENT_HEAD "float arr[3] = float[3](1.0, 2.0, 3.0);\nint i = 3;\n",
     LATER "float arr[3];\nint i;\nfloat p = arr[i];\n", "p", {}},
    {"a negative subscript", FRAGMENT_HEAD "float arr[3] = float[3](1.0, 2.0, 3.0);\nint i = -1;\n",
     LATER "float arr[3];\nint i;\nfloat p = arr[i];\n", "p", {}},
    {"a right shift of a negative int", FRAGMENT_HEAD "int n = -8;\n", LATER "int n;\nint r = n >> 1;\n", "r",
     {intEntry(-4)}},
    {"a left shift of a negative int", FRAGMENT_HEAD "int n = -8;\n", LATER "int n;\nint r = n << 1;\n", "r",
     {intEntry(-16)}},
    {"int addition wraps", FRAGMENT_HEAD "int n = 2147483647;\n", LATER "int n;\nint r = n + 1;\n", "r",
     {intEntry(INT32_MIN)}},
    {"a uint shift by more than 31", FRAGMENT_HEAD "uint n = 1u;\n", LATER "uint n;\nuint r = n << 33u;\n", "r",
     {uintEntry(2u)}},
    {"a built-in of three arguments", FRAGMENT_HEAD "float b = 3.0;\n", LATER "float b;\nfloat a = clamp(b, 5.0, 6.0);\n",
     "a", {}},
};

// Each row becomes one test whose index is its position in the table, so inserting a row in the
// middle renumbers the tests after it.
INSTANTIATE_TEST_SUITE_P(Evaluation, EvaluationRows, ::testing::ValuesIn(kEvaluationCases));

/// The same programs through the program link entry: whatever the
/// evaluation made of an initializer, the passes after it and the stages'
/// generation take it, and the program links.
class ProgramEvaluationRows : public ProgramLinkFixture, public ::testing::WithParamInterface<EvaluationCase> {};

// The rows that stay unevaluated matter most here, because their expressions go on into the later
// passes as code, for example 7 % z with z equal to 0.
TEST_P(ProgramEvaluationRows, TheProgramLinks) {
  const EvaluationCase &c = GetParam();
  // This fixture's link reports a status, with 1 for success, the reverse of the 0 that
  // CheckedLink returns.
  EXPECT_EQ(link({{kVertex, kLinkChecksVertexMain}, {kFragment, c.first}, {kFragment, c.second}}), 1) << log();
  // Checked apart from the status, so a program that links but leaves text in its log fails the
  // test too.
  EXPECT_EQ(log(), "");
}

// Uses the same table as EvaluationRows, so a row has the same index in both suites and a failure
// in one can be looked up in the other.
INSTANTIATE_TEST_SUITE_P(Evaluation, ProgramEvaluationRows, ::testing::ValuesIn(kEvaluationCases));

//===----------------------------------------------------------------------===//
// Initializers across the shaders of a stage
//===----------------------------------------------------------------------===//

struct LinkCase {
  // Names the row in test output through PrintTo.
  const char *what;
  // Compiled in this order. Several entries with the same stage are merged into one stage, and the
  // order decides which shader's declaration comes first.
  std::vector<StageSource> sources;
  // The value the link function returns: 0 for success, and 9 in every failing row of the tables
  // below. The program link rows turn it into a status.
  uint32_t result;
  // The complete log, compared exactly, trailing newlines included. A row without a message gives
  // an empty string and not null, because EXPECT_STREQ treats the two as different.
  const char *log;
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.what; }

class LinkRows : public CheckedLink, public ::testing::WithParamInterface<LinkCase> {};

// Both checks are EXPECTs, so when the result is wrong the message is still compared and printed,
// which usually shows which check fired.
TEST_P(LinkRows, ResultAndMessage) {
  const LinkCase &c = GetParam();
  EXPECT_EQ(link(c.sources), c.result);
  EXPECT_STREQ(infoLog.getText(), c.log);
}

/// The same rows through the program link entry: its status and the
/// program's info log.
class ProgramLinkRows : public ProgramLinkFixture, public ::testing::WithParamInterface<LinkCase> {
protected:
  // Takes the version and the API kind so that EsProgramLinkRows can pass its own; the defaults
  // serve the desktop rows.
  explicit ProgramLinkRows(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : ProgramLinkFixture(apiVersion, kind) {}

  // Kept in the fixture rather than in a test body, because GoogleTest does not pass tests on to
  // derived fixtures. The desktop suite and the ES suite each declare a test that calls this.
  void check(const LinkCase &c) {
    // The program fixture's link takes pairs of stage and text, so the row is copied over in
    // order, which keeps the first shader of a stage first.
    std::vector<std::pair<uint8_t, std::string>> sources;
    for (const StageSource &source : c.sources)
      sources.emplace_back(source.stage, source.source);
    // The two conventions are opposite: a row's 9 has to appear as status 0, and a row's 0 as
    // status 1.
    EXPECT_EQ(link(sources), c.result ? 0 : 1) << log();
    EXPECT_EQ(log(), c.log);
  }
};

TEST_P(ProgramLinkRows, StatusAndInfoLog) { check(GetParam()); }

const LinkCase kInitializerCases[] = {
    {"k = 2.0 against k = 3.0",
     {{kVertex, kLinkChecksVertexMain}, {kFragment, FRAGMENT_HEAD "float k = 2.0;\n"}, {kFragment, LATER "float k = 3.0;\n"}},
     9,
     "ERROR: Multiple global initialization of \"k\" are not identical.\n\n"},
    {"a plain global initialized by a call",
     {{kVertex, kLinkChecksVertexMain}, {kFragment, FRAGMENT_HEAD "float f() { return 1.0; }\nfloat g = f();\n"}},
     0,
     ""},
    {"two later initializations that need evaluation and differ",
     {{kVertex, kLinkChecksVertexMain},
      {kFragment, FRAGMENT_HEAD "float b = 3.0;\n"},
      {kFragment, LATER "float b;\nfloat a = b * 2.0;\n"},
      {kFragment, LATER "float b;\nfloat a = b * 3.0;\n"}},
     9,
     "ERROR: Multiple global initialization of \"a\" are not identical.\n\n"},
    {"two later initializations that need evaluation and agree",
     {{kVertex, kLinkChecksVertexMain},
      {kFragment, FRAGMENT_HEAD "float b = 3.0;\n"},
      {kFragment, LATER "float b;\nfloat a = b * 2.0;\n"},
      {kFragment, LATER "float b;\nfloat a = 6.0;\n"}},
     0,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Initializers, LinkRows, ::testing::ValuesIn(kInitializerCases));
INSTANTIATE_TEST_SUITE_P(Initializers, ProgramLinkRows, ::testing::ValuesIn(kInitializerCases));

// The front end refuses a uniform initializer that is not constant, so the
// link's rule is shown on a global made a uniform after its compile.
TEST_F(CheckedLink, AUniformInitializedByACallFails) {
  // Compiles without linking, because the qualifier has to change between the two steps.
  ASSERT_TRUE(prepare({{kVertex, kLinkChecksVertexMain}, {kFragment, FRAGMENT_HEAD "float f() { return 1.0; }\nfloat u = f();\n"}}));
  // The records follow the order of the sources, so the last one belongs to the fragment shader
  // that declares u.
  auto *u = asVariableSymbol(findSymbol(records.back()->globalSymbols, "u"));
  ASSERT_NE(u, nullptr);
  // The change is made in the symbol table entry. The initializer is the same call that links
  // without error in the table above, so the storage qualifier alone brings the failure.
  u->type.storageQualifier = uint8_t(StorageQualifier::Uniform);
  // Called directly on the stages already prepared. The overload taking sources would compile them
  // again and lose the changed qualifier.
  EXPECT_EQ(linkShaders(stages, infoLog, internalLog), 9u);
  EXPECT_STREQ(infoLog.getText(), "ERROR: Uniform \"u\" is not initialized by constant expression.\n");
}

TEST_F(CheckedLink, ARepeatedInitializationSurvivesOnceUnderTheMergedRoot) {
  // The two values are equal constants, so the link succeeds and one of the two assignments has to
  // go. Different values would fail, as the row with 2.0 against 3.0 shows.
  ASSERT_EQ(link({{kVertex, kLinkChecksVertexMain},
                  {kFragment, FRAGMENT_HEAD "float k = 2.0;\n"},
                  {kFragment, LATER "float k = 2.0;\n"}}),
            0u)
      << infoLog.getText();
  std::vector<BinaryNode *> assignments = assignmentsTo(kFragment, "k");
  ASSERT_EQ(assignments.size(), 1u);
  const ConstantNode *constant = assignments[0]->right->getAsConstant();
  ASSERT_NE(constant, nullptr);
  EXPECT_TRUE(equalConstantEntries(constant->values[0], floatEntry(2.0f)));
  // The global of the stage's table, the first shader's, holds the value.
  auto *k = asVariableSymbol(findSymbol(records[1]->globalSymbols, "k"));
  // Index 0 of the records is the vertex shader and index 1 the first fragment shader, so adding a
  // shader ahead of them in this test would shift the lookup.
  ASSERT_NE(k, nullptr);
  ASSERT_NE(k->getConstantArray(), nullptr);
  EXPECT_TRUE(equalConstantEntries(k->getConstantArray()[0], floatEntry(2.0f)));
  // Directly under the merged root, ahead of the shaders' functions.
  const NodeList &statements = stages.stageResults[kFragment]->root->getAsAggregate()->children;
  // Guards the access to the first statement below.
  ASSERT_FALSE(statements.size() == 0);
  // Compares addresses: the first statement has to be the very node the search found, not just an
  // equal assignment.
  EXPECT_EQ(statements[0], assignments[0]);
}

TEST_F(CheckedLink, AnInitializerByACallMovesUnderTheMergedRootUnevaluated) {
  // No second fragment shader is involved, so the move under the root happens even when there is
  // nothing to compare the initializer with.
  ASSERT_EQ(link({{kVertex, kLinkChecksVertexMain}, {kFragment, FRAGMENT_HEAD "float f() { return 1.0; }\nfloat g = f();\n"}}),
            0u);
  std::vector<BinaryNode *> assignments = assignmentsTo(kFragment, "g");
  ASSERT_EQ(assignments.size(), 1u);
  // The call is still there. A constant here would mean that f had been evaluated at link time.
  EXPECT_EQ(assignments[0]->right->getAsConstant(), nullptr);
  // In the source, main and f both stand ahead of g, yet the assignment has to come first under
  // the root so that g has its value before main runs.
  EXPECT_EQ(stages.stageResults[kFragment]->root->getAsAggregate()->children[0], assignments[0]);
}

// Two calls cannot be compared; the evaluation walk keeps the first,
// moved under the merged root, so the global is initialized once.
TEST_F(CheckedLink, ARepeatedInitializationByACallIsKeptOnce) {
  // The later shader gives a prototype of f and no body, since a second body would define the
  // function twice within the stage. Both initializers therefore call the one f of the first
  // shader.
  ASSERT_EQ(link({{kVertex, kLinkChecksVertexMain},
                  {kFragment, FRAGMENT_HEAD "float f() { return 1.0; }\nfloat g = f();\n"},
                  {kFragment, LATER "float f();\nfloat g = f();\n"}}),
            0u)
      << infoLog.getText();
  std::vector<BinaryNode *> assignments = assignmentsTo(kFragment, "g");
  ASSERT_EQ(assignments.size(), 1u);
  EXPECT_EQ(stages.stageResults[kFragment]->root->getAsAggregate()->children[0], assignments[0]);
}

// The classification of one initialization, on the statement the front end
// gives a declaration.
TEST_F(CheckedLink, InitializersAreClassifiedByWhatTheyRead) {
  // The state depends on what the initializer reads. A literal is captured at once. An input, a
  // uniform or a function call makes it non-constant. A plain global such as b, whose value may
  // come from another shader, needs evaluation. Two initialized names in one declaration also need
  // evaluation, even though both values are literals.
  const struct {
    const char *declarations;
    const char *global;
    uint8_t state;
  } cases[] = {
      {"float k = 2.0;\n", "k", InitializerState::Captured},
      {"in vec4 p;\nvec4 w = p * 2.0;\n", "w", InitializerState::NonConstant},
      {"uniform float u;\nfloat w = u * 2.0;\n", "w", InitializerState::NonConstant},
      {"float f() { return 1.0; }\nfloat w = f() * 2.0;\n", "w", InitializerState::NonConstant},
      {"float b;\nfloat w = b * 2.0;\n", "w", InitializerState::NeedsEvaluation},
      {"float a = 1.0, b = 2.0;\n", "a", InitializerState::NeedsEvaluation},
  };
  for (const auto &c : cases) {
    // The states are kept by name outside the fixture, and four rows use the name w. Without this,
    // the NonConstant recorded by the first three would still be found in the row that reads b,
    // where 0 is expected.
    clearInitializerStates();
    // Compiled as a vertex shader, where "in vec4 p" is a valid attribute. The empty main
    // completes the shader and adds no assignment that the search below could pick up.
    KeptShader *shader = compileKept(kVertex, std::string("#version 400\n") + c.declarations + "void main() {}\n");
    ASSERT_NE(shader, nullptr) << c.declarations;
    TreeNode *statement = nullptr;
    // Looks among the root's direct children for the statement made from the declaration.
    // Functions are children too and have to be passed over. If more than one child matches, the
    // last one wins.
    for (TreeNode *child : shader->result->root->getAsAggregate()->children) {
      BinaryNode *assignment = child->getAsBinary();
      AggregateNode *sequence = child->getAsAggregate();
      SymbolNode *left = assignment ? assignment->left->getAsSymbol() : nullptr;
      // A declaration with one initializer is a bare assignment and is matched by name. "float a =
      // 1.0, b = 2.0;" becomes a sequence holding both assignments, so it is not a binary node,
      // left stays null, and the operator has to identify it.
      if ((left && std::strcmp(left->name->c_str(), c.global) == 0) || (sequence && sequence->op == OpSequence))
        statement = child;
    }
    ASSERT_NE(statement, nullptr) << c.declarations;
    EXPECT_EQ(classifyInitializer(*statement), c.state) << c.declarations;
    // Classification records a state under the global's name for NonConstant alone. For the other
    // two outcomes the lookup has to return 0, even though the classification itself returned a
    // different value.
    EXPECT_EQ(getInitializerState(c.global), c.state == InitializerState::NonConstant ? c.state : 0)
        << c.declarations;
  }
  // Keeps the states of the last row from reaching whichever test runs next in the same process.
  clearInitializerStates();
}

//===----------------------------------------------------------------------===//
// Declarations shared across the program
//===----------------------------------------------------------------------===//

#define V330 "#version 330\n"
#define VERTEX_BODY "void main() { gl_Position = vec4(0.0); }\n"

// With locations, a and b pair up despite their names, and the component counts as part of the
// qualifier: component 1 against the default 0 fails. At location 3, p fills components 0 and 1
// and q fills 2 and 3, so the input at component 2 belongs to q. A vec3 w from the vertex stage
// does not clash with the fragment's vec4 w when a geometry shader between them writes a vec4 w.
// Two anonymous blocks share one scope for their members, so m in both A and B fails, and the
// message names the later block.
const LinkCase kDeclarationCases[] = {
    {"vec4 out against vec3 in",
     {{kVertex, V330 "out vec4 v;\nvoid main() { v = vec4(0.0); gl_Position = vec4(0.0); }\n"},
      {kFragment, V330 "in vec3 v;\nout vec4 c;\nvoid main() { c = vec4(v, 1.0); }\n"}},
     9,
     "Varying \"v\" has different type width across different shaders.\n"},
    {"float out against int in",
     {{kVertex, V330 "flat out float f;\nvoid main() { f = 0.0; gl_Position = vec4(0.0); }\n"},
      {kFragment, V330 "flat in int f;\nout vec4 c;\nvoid main() { c = vec4(f); }\n"}},
     9,
     "Varying \"f\" has different basic type across different shaders.\n"},
    {"matched by location despite the names",
     {{kVertex, "#version 440\nlayout(location = 2) out vec4 a;\n"
                "void main() { a = vec4(0.0); gl_Position = vec4(0.0); }\n"},
      {kFragment, "#version 440\nlayout(location = 2) in vec4 b;\nout vec4 c;\nvoid main() { c = b; }\n"}},
     0,
     ""},
    {"matched by location, a different component",
     {{kVertex, "#version 440\nlayout(location = 2, component = 1) out vec2 a;\n"
                "void main() { a = vec2(0.0); gl_Position = vec4(0.0); }\n"},
      {kFragment, "#version 440\nlayout(location = 2) in vec2 b;\nout vec4 c;\nvoid main() { c = vec4(b, 0.0, 0.0); }\n"}},
     9,
     "Varying \"b\" has different type qualifier across different shaders.\n"},
    {"two outputs sharing a location through their components",
     {{kVertex, "#version 440\nlayout(location = 3, component = 0) out vec2 p;\n"
                "layout(location = 3, component = 2) out vec2 q;\n"
                "void main() { p = vec2(1.0); q = vec2(2.0); gl_Position = vec4(0.0); }\n"},
      {kFragment, "#version 440\nlayout(location = 3, component = 2) in vec2 q;\nout vec4 c;\n"
                  "void main() { c = vec4(q, 0.0, 0.0); }\n"}},
     0,
     ""},
    {"fragment inputs against the geometry outputs only",
     {{kVertex, V330 "out vec3 w;\nvoid main() { w = vec3(0.0); gl_Position = vec4(0.0); }\n"},
      {kGeometry, V330 "layout(points) in;\nlayout(points, max_vertices = 1) out;\nout vec4 w;\n"
                  "void main() { w = vec4(0.0); gl_Position = vec4(0.0); EmitVertex(); }\n"},
      {kFragment, V330 "in vec4 w;\nout vec4 c;\nvoid main() { c = w; }\n"}},
     0,
     ""},
    {"desktop uniforms of different precisions",
     {{kVertex, V330 "uniform highp float u;\nvoid main() { gl_Position = vec4(u); }\n"},
      {kFragment, V330 "uniform mediump float u;\nout vec4 c;\nvoid main() { c = vec4(u); }\n"}},
     0,
     ""},
    {"sampler bindings 1 and 2",
     {{kVertex, "#version 420\nlayout(binding = 1) uniform sampler2D s;\n"
                "void main() { gl_Position = textureLod(s, vec2(0.0), 0.0); }\n"},
      {kFragment, "#version 420\nlayout(binding = 2) uniform sampler2D s;\nout vec4 c;\n"
                  "void main() { c = texture(s, vec2(0.0)); }\n"}},
     9,
     "Uniform \"s\" has different bindings across different shaders.\n"},
    {"a uniform initialized with 1.0 and with 2.0",
     {{kVertex, V330 "uniform float u = 1.0;\nvoid main() { gl_Position = vec4(u); }\n"},
      {kFragment, V330 "uniform float u = 2.0;\nout vec4 c;\nvoid main() { c = vec4(u); }\n"}},
     9,
     "Uniform \"u\" has different initialization across different shaders.\n"},
    {"a uniform initialized with 1.0 in both",
     {{kVertex, V330 "uniform float u = 1.0;\nvoid main() { gl_Position = vec4(u); }\n"},
      {kFragment, V330 "uniform float u = 1.0;\nout vec4 c;\nvoid main() { c = vec4(u); }\n"}},
     0,
     ""},
    {"two anonymous blocks declaring m",
     {{kVertex, V330 "uniform A { float m; };\nvoid main() { gl_Position = vec4(m); }\n"},
      {kFragment, V330 "uniform B { float m; };\nout vec4 c;\nvoid main() { c = vec4(m); }\n"}},
     9,
     "Block \"B\" has different redefinition across different shaders.\n"},
    {"one anonymous block in both stages",
     {{kVertex, V330 "uniform A { float m; };\nvoid main() { gl_Position = vec4(m); }\n"},
      {kFragment, V330 "uniform A { float m; };\nout vec4 c;\nvoid main() { c = vec4(m); }\n"}},
     0,
     ""},
};

// The prefix tells this table apart from the others instantiated on the same suite; two
// instantiations of one suite must not share a prefix.
INSTANTIATE_TEST_SUITE_P(Declarations, LinkRows, ::testing::ValuesIn(kDeclarationCases));
INSTANTIATE_TEST_SUITE_P(Declarations, ProgramLinkRows, ::testing::ValuesIn(kDeclarationCases));

// The API kind is fixed when the fixture is constructed, and a LinkCase has no field for it, so
// the ES rows need their own fixture and their own table.
class EsLinkRows : public CheckedLink, public ::testing::WithParamInterface<LinkCase> {
protected:
  EsLinkRows() : CheckedLink(16, ApiKind::Es) {}
};

// The body repeats the one of LinkRows because a parameterized test belongs to the single fixture
// it names.
TEST_P(EsLinkRows, ResultAndMessage) {
  const LinkCase &c = GetParam();
  EXPECT_EQ(link(c.sources), c.result);
  EXPECT_STREQ(infoLog.getText(), c.log);
}

// The first row has no version line, which makes its shaders ES 1.00, where a varying's invariance
// has to agree between the stages; the same mismatch links in ES 3.00. The highp and mediump pair
// fails here, although the matching desktop row links.
const LinkCase kEsDeclarationCases[] = {
    {"ES 1.00 with the invariant qualifier on the vertex output only",
     {{kVertex, "invariant varying vec4 v;\nvoid main() { v = vec4(0.0); gl_Position = vec4(0.0); }\n"},
      {kFragment, "precision mediump float;\nvarying vec4 v;\nvoid main() { gl_FragColor = v; }\n"}},
     9,
     "Varying \"v\" has different invariance across different shaders.\n"},
    {"ES 3.00 with the invariant qualifier on the vertex output only",
     {{kVertex, "#version 300 es\ninvariant out vec4 v;\nvoid main() { v = vec4(0.0); gl_Position = vec4(0.0); }\n"},
      {kFragment, "#version 300 es\nprecision mediump float;\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"}},
     0,
     ""},
    {"ES 3.00 uniforms of different precisions",
     {{kVertex, "#version 300 es\nuniform highp float u;\nvoid main() { gl_Position = vec4(u); }\n"},
      {kFragment, "#version 300 es\nprecision mediump float;\nuniform mediump float u;\nout vec4 c;\n"
                  "void main() { c = vec4(u); }\n"}},
     9,
     "Uniform \"u\" has different precision qualifier across different shaders.\n"},
};

INSTANTIATE_TEST_SUITE_P(Declarations, EsLinkRows, ::testing::ValuesIn(kEsDeclarationCases));

// Derives from ProgramLinkRows for its check() alone. The desktop tests and their tables are not
// inherited, so nothing desktop runs under ES.
class EsProgramLinkRows : public ProgramLinkRows {
protected:
  EsProgramLinkRows() : ProgramLinkRows(16, ApiKind::Es) {}
};

TEST_P(EsProgramLinkRows, StatusAndInfoLog) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Declarations, EsProgramLinkRows, ::testing::ValuesIn(kEsDeclarationCases));

//===----------------------------------------------------------------------===//
// Hardware limits
//===----------------------------------------------------------------------===//

/// Declarations of the samplers s0 .. s<count - 1>, and a main that sums a
/// read of each and ends in \p sink.
std::string samplerReads(uint32_t count, const char *sink) {
  // Two strings grow in one loop because the declarations belong ahead of main and the reads
  // inside it. Every sampler is read, since the usage walk lists samplers by their accesses. The
  // reads use textureLod because it works in all stages, whereas texture() takes its implicit
  // derivatives in the fragment stage. With a count of 0 what remains is a main that sets t to
  // zero and runs the sink.
  std::string declarations, reads;
  for (uint32_t i = 0; i < count; ++i) {
    declarations += "uniform sampler2D s" + std::to_string(i) + ";\n";
    reads += "  t += textureLod(s" + std::to_string(i) + ", vec2(0.0), 0.0);\n";
  }
  return declarations + "void main() { vec4 t = vec4(0.0);\n" + reads + "  " + sink + "\n}\n";
}

// The version line goes in front here because samplerReads leaves it out, so that other stages can
// put their own version and layout lines ahead of the same text.
std::string vertexSamplers(uint32_t count) { return V330 + samplerReads(count, "gl_Position = t;"); }

/// \p count attributes a0 .. and \p samplers samplers read by one vertex
/// shader.
std::string vertexAttributes(uint32_t count, uint32_t samplers = 0) {
  // The attributes are declared in one string and added up in another, which becomes the sink, so
  // each of them is used. For a count of 2 the sink is "gl_Position = t + a0 + a1;", and for 0 it
  // is "gl_Position = t;".
  std::string text = V330;
  std::string sum = "gl_Position = t";
  for (uint32_t i = 0; i < count; ++i) {
    text += "in vec4 a" + std::to_string(i) + ";\n";
    sum += " + a" + std::to_string(i);
  }
  sum += ";";
  // The text with the version line has to come first. The sink's characters are copied into the
  // result during the call, so passing the pointer of a local string is fine.
  return text + samplerReads(samplers, sum.c_str());
}

/// An array of \p count atomic counters, all used.
std::string atomicCounters(const char *head, uint32_t count) {
  // The index i is a uniform, so its value is unknown while compiling and a single access may
  // reach any counter of the array. That saves writing out thousands of accesses. The conversion
  // of head is needed because two character pointers cannot be joined with +.
  return std::string(head) + "layout(binding = 0) uniform atomic_uint a[" + std::to_string(count) +
         "];\nuniform int i;\nvoid main() { atomicCounterIncrement(a[i]); }\n";
}

// Each limit message ends in one newline, and the log closes with one more after the last message.
// A row with this message alone therefore adds "\n", while a row with two messages has the extra
// newline after the second one.
#define TEXTURE_UNITS(stage) "Number of " stage " Texture Image Units exceeds HW limits.\n"
// Already contains the closing empty line, so it stands for a whole log and cannot be followed by
// another message. It is expected when one colour variable is flat and its counterpart is smooth
// or unqualified, and also when a fragment shader is linked alone with gl_Color flat. Leaving both
// unqualified passes.
const char kColourMessage[] =
    "Interpolation of primary color varyings (gl_FrontColor, gl_BackColor, gl_Color)\n"
    "or secondary color varyings (gl_FrontSecondaryColor, gl_BackSecondaryColor, gl_SecondaryColor)\n"
    "does not match the other built-in color varyings.\n\n";

// Most limits are shown from both sides: 32 samplers pass and 33 fail, 16 attributes pass and 17
// fail. The sampler limit here applies to each stage, since five stages with 32 each, 160 in all,
// still link. 4097 counters pass in a compute shader but break both the stage limit and the
// combined limit in a fragment shader. Output arrays count by element: a, b and d[3] make 1 + 1 +
// 3 = 5 and pass, while d[9] fails. The last row shows that one broken limit does not stop the
// later checks.
const LinkCase kLimitCases[] = {
    {"33 vertex samplers", {{kVertex, vertexSamplers(33)}}, 9, TEXTURE_UNITS("Vertex") "\n"},
    {"32 vertex samplers", {{kVertex, vertexSamplers(32)}}, 0, ""},
    {"32 samplers in each of five graphics stages",
     {{kVertex, vertexSamplers(32)},
      {kTessControl, "#version 400\nlayout(vertices = 1) out;\n" +
                         samplerReads(32, "gl_out[gl_InvocationID].gl_Position = t;")},
      {kTessEvaluation, "#version 400\nlayout(triangles) in;\n" + samplerReads(32, "gl_Position = t;")},
      {kGeometry, "#version 400\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n" +
                      samplerReads(32, "gl_Position = t; EmitVertex();")},
      {kFragment, "#version 400\nout vec4 c;\n" + samplerReads(32, "c = t;")}},
     0,
     ""},
    {"4097 atomic counters in a compute shader",
     {{kCompute, atomicCounters("#version 430\nlayout(local_size_x = 1) in;\n", 4097)}},
     0,
     ""},
    {"4097 atomic counters in a fragment shader",
     {{kVertex, kLinkChecksVertexMain}, {kFragment, atomicCounters("#version 430\n", 4097)}},
     9,
     "Number of atomic counters in fragment shader exceeds HW limits.\n"
     "Number of combined atomic counters exceeds HW limits.\n\n"},
    {"nine fragment image elements",
     {{kVertex, kLinkChecksVertexMain},
      {kFragment, "#version 420\nlayout(rgba8) uniform image2D im[9];\nout vec4 c;\n"
                  "void main() { c = imageLoad(im[0], ivec2(0)); }\n"}},
     9,
     "Number of images used in the fragment shader exceeds the limit of 8.\n\n"},
    {"17 attributes", {{kVertex, vertexAttributes(17)}}, 9, "Number of Vertex Attributes exceeds HW limits.\n\n"},
    {"16 attributes", {{kVertex, vertexAttributes(16)}}, 0, ""},
    {"two fragment outputs and an output array of three",
     {{kVertex, kLinkChecksVertexMain},
      {kFragment, V330 "out vec4 a;\nout vec4 b;\nout vec4 d[3];\n"
                  "void main() { a = vec4(0.0); b = vec4(0.0); d[2] = vec4(0.0); }\n"}},
     0,
     ""},
    {"an output array of nine",
     {{kVertex, kLinkChecksVertexMain}, {kFragment, V330 "out vec4 d[9];\nvoid main() { d[8] = vec4(0.0); }\n"}},
     9,
     "Number of Fragment Outputs exceeds HW limits.\n\n"},
    {"gl_FrontColor flat, gl_Color smooth",
     {{kVertex, "#version 130\nflat out vec4 gl_FrontColor;\n"
                "void main() { gl_FrontColor = vec4(1.0); gl_Position = vec4(0.0); }\n"},
      {kFragment, "#version 130\nsmooth in vec4 gl_Color;\nvoid main() { gl_FragColor = gl_Color; }\n"}},
     9,
     kColourMessage},
    {"gl_FrontColor and gl_Color unqualified",
     {{kVertex, "#version 130\nvoid main() { gl_FrontColor = vec4(1.0); gl_Position = vec4(0.0); }\n"},
      {kFragment, "#version 130\nvoid main() { gl_FragColor = gl_Color; }\n"}},
     0,
     ""},
    {"gl_FrontColor flat, gl_Color unqualified",
     {{kVertex, "#version 130\nflat out vec4 gl_FrontColor;\n"
                "void main() { gl_FrontColor = vec4(1.0); gl_Position = vec4(0.0); }\n"},
      {kFragment, "#version 130\nvoid main() { gl_FragColor = gl_Color; }\n"}},
     9,
     kColourMessage},
    {"a fragment shader alone with gl_Color flat",
     {{kFragment, "#version 130\nflat in vec4 gl_Color;\nvoid main() { gl_FragColor = gl_Color; }\n"}},
     9,
     kColourMessage},
    {"a fragment shader alone with gl_Color unqualified",
     {{kFragment, "#version 130\nvoid main() { gl_FragColor = gl_Color; }\n"}},
     0,
     ""},
    {"samplers and attributes over their limits",
     {{kVertex, vertexAttributes(17, 33)}},
     9,
     TEXTURE_UNITS("Vertex") "Number of Vertex Attributes exceeds HW limits.\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Limits, LinkRows, ::testing::ValuesIn(kLimitCases));
INSTANTIATE_TEST_SUITE_P(Limits, ProgramLinkRows, ::testing::ValuesIn(kLimitCases));

// The front end takes counter bindings below 8 only, so the ninth binding
// is made after the compile: the counter a8 at binding 7 moves to 8 in the
// compiled tree. The buffer count is limited up to the fragment stage.
class NineCounterBindingRows : public CheckedLink, public ::testing::WithParamInterface<LinkCase> {};

// The order matters: the binding is valid while the front end checks it, is changed in the
// compiled tree, and is then seen by the link.
TEST_P(NineCounterBindingRows, ResultAndMessage) {
  const LinkCase &c = GetParam();
  ASSERT_TRUE(prepare(c.sources));
  // Needs no members of its own, because both the name and the new binding are literals in the
  // callback.
  struct MoveBinding : TreeTraverser {
  } walk;
  walk.preVisit = 1;
  walk.visitSymbol = [](SymbolNode *node, TreeTraverser *) {
    // The binding is changed through the type each reference in the tree points to, which the node
    // exposes as const. Any node sharing that type object sees the new binding as well.
    if (node->name && std::strcmp(node->name->c_str(), "a8") == 0)
      const_cast<GlslType *>(node->type)->qualifiers.binding = 8;
  };
  // Each row lists the shader with the counters last, which is why the last compiled shader is the
  // one to change. A row in another order would link with binding 7 untouched.
  traverseTree(shaders.back()->result->root, &walk);
  // The form without arguments links the trees as they now stand; the one taking sources would
  // compile again and undo the move.
  EXPECT_EQ(link(), c.result);
  EXPECT_STREQ(infoLog.getText(), c.log);
}

/// Nine counters, a8 at binding 7 (moved to 8 by the test), the others at
/// the bindings 0 to 7, all used.
std::string nineCounterBindings(const char *head) {
  // a8 shares binding 7 with a7 as long as the front end looks at it. Its offset of 4 leaves a7,
  // declared later without an offset, to continue at 8, so the two do not overlap. Before the move
  // there are eight distinct bindings, 0 to 7, and afterwards nine.
  std::string counters = "layout(binding = 7, offset = 4) uniform atomic_uint a8;\n";
  std::string uses = "atomicCounterIncrement(a8);";
  for (int b = 0; b < 8; ++b) {
    counters += "layout(binding = " + std::to_string(b) + ") uniform atomic_uint a" + std::to_string(b) + ";\n";
    uses += " atomicCounterIncrement(a" + std::to_string(b) + ");";
  }
  return head + counters + "void main() { " + uses + " }\n";
}

// Both rows use the same counters, so the stage alone decides the outcome.
const LinkCase kNineCounterBindingCases[] = {
    {"in a compute shader",
     {{kCompute, nineCounterBindings("#version 430\nlayout(local_size_x = 1) in;\n")}},
     0,
     ""},
    {"in a fragment shader",
     {{kVertex, kLinkChecksVertexMain}, {kFragment, nineCounterBindings("#version 430\n")}},
     9,
     "Number of atomic counter buffers in fragment shader exceeds HW limits.\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Limits, NineCounterBindingRows, ::testing::ValuesIn(kNineCounterBindingCases));

// What the usage walk counts over one linked vertex stage.
TEST_F(CheckedLink, TheUsageWalkCountsEachResourceOnce) {
  // The second vertex shader also reads t, so t is reached twice in the merged stage and still has
  // to be listed once. The sampler array is read through the constants 1 and 2 and through i.
  ASSERT_EQ(link({{kVertex, V330 "uniform sampler2D s[4];\nuniform sampler2D t;\nuniform int i;\n"
                                 "struct S { vec4 a; mat2 m; };\nuniform S st;\nuniform vec4 v;\nin vec4 p[2];\n"
                                 "void main() { gl_Position = textureLod(s[1], vec2(0.0), 0.0) + "
                                 "textureLod(s[2], vec2(0.0), 0.0) + textureLod(s[i], vec2(0.0), 0.0) + "
                                 "textureLod(t, vec2(0.0), 0.0) + st.a + v + p[0] + p[1]; }\n"},
                  {kVertex, V330 "uniform sampler2D t;\nvec4 g() { return textureLod(t, vec2(0.0), 0.0); }\n"}}),
            0u)
      << infoLog.getText();
  // The walk writes its counts into this object, so it is declared first and outlives the walk.
  program_limits::ResourceUsage usage;
  program_limits::ResourceUsageWalk walk(usage, infoLog);
  // Runs on the merged root after the link, which is what brings the reads of both vertex shaders
  // into one count.
  ASSERT_TRUE(program_limits::walkStageResourceUsage(walk, kVertex, stages.stageResults[kVertex]->root));
  const program_limits::StageResourceUsage &vertex = usage.stages[kVertex];
  // Constant indices name their element; the variable index the array.
  EXPECT_EQ(vertex.samplerNames, (std::vector<std::string>{"s[1]", "s[2]", "s", "t"}));
  // One unit for each of the four names above: the access through i counts as one, not as the
  // array's four elements.
  EXPECT_EQ(usage.getTextureUnitCount(kVertex), 4u);
  // i (1), the structure st (8) and v (4); only i and v are default-block
  // components.
  EXPECT_EQ(vertex.uniformComponents, 13u);
  // 1 for i plus 4 for v. The 8 of st are its vec4 and its mat2 together, counted in full above
  // although the shader reads st.a and never st.m.
  EXPECT_EQ(vertex.defaultUniformComponents, 5u);
  // Both elements of p are read, yet the array appears as a single entry under its first element.
  EXPECT_EQ(usage.vertexAttributeNames, std::vector<std::string>{"p[0]"});
}

TEST_F(CheckedLink, ASamplerInsideAnArrayOfStructuresIsRecordedUnderItsPath) {
  // The sampler is reached through a structure, an array and another structure, so the recorded
  // name has to be put together from nested member and index accesses.
  ASSERT_EQ(link({{kVertex, V330 "struct T { sampler2D tex; };\nstruct S { T arr[3]; };\nuniform S s;\n"
                                 "void main() { gl_Position = textureLod(s.arr[2].tex, vec2(0.0), 0.0); }\n"}}),
            0u)
      << infoLog.getText();
  program_limits::ResourceUsage usage;
  program_limits::ResourceUsageWalk walk(usage, infoLog);
  ASSERT_TRUE(program_limits::walkStageResourceUsage(walk, kVertex, stages.stageResults[kVertex]->root));
  // The constant index stays in the name, and the elements arr[0] and arr[1], which are not read,
  // leave no entry.
  EXPECT_EQ(usage.stages[kVertex].samplerNames, std::vector<std::string>{"s.arr[2].tex"});
}

} // namespace
} // namespace qa
