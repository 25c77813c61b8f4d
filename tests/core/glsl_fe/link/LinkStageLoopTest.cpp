// The cross-stage link over shaders compiled by the real front end: which
// first message a set of stages gives, what a linked stage holds, and that
// a link leaves the compiles untouched and no stage result after a failure.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/ExplicitLocationConflicts.h"
#include "core/glsl_fe/link/inc/StageReferenceChecks.h"
#include "core/glsl_fe/link/inc/StageSymbolTable.h"
#include "core/glsl_fe/link/inc/StageTreeCopy.h"
#include "core/glsl_fe/link/inc/TransformFeedbackLayoutChecks.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

// The fixture for the desktop tests. Its default arguments serve the tests that name no API, while
// the ES fixtures further down pass 16 and ApiKind::Es through the same constructor.
class ProgramLink : public StagedLinkFixture {
protected:
  explicit ProgramLink(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : StagedLinkFixture(apiVersion, kind) {}
};

// The smallest vertex and fragment shaders that link. Rows and tests about another stage use them
// as the healthy partner, so that an expected failure can only come from the shader under test.
const char kVertexMain[] = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
const char kFragmentMain[] = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// One link and its complete outcome. Several sources with the same stage are separate shaders of
// that stage, linked in the order given.
struct ProgramCase {
  const char *what;
  std::vector<StageSource> sources;
  // What link() returns: 0 for success, 9 in the rows that fail.
  uint32_t result;
  // Compared with the whole log text, so line breaks count. An empty string demands that nothing
  // was written, even where the result is 9.
  const char *log;
};

// One test body serves three tables: the general rows, the explicit locations and the
// transform-feedback layouts. A new table needs only another instantiation with a prefix of its
// own.
class ProgramRows : public ProgramLink, public ::testing::WithParamInterface<ProgramCase> {};

// Runs one row and then checks every stage slot, not just the stages the row names, since a
// failure in one stage has to undo the others as well.
TEST_P(ProgramRows, FirstFailureAndItsMessage) {
  const ProgramCase &c = GetParam();
  ASSERT_TRUE(prepare(c.sources));
  // Read before the link so that the comparison after it holds for failing rows too: each way out
  // of the link has to put the caller's pool back, including the early ones.
  PoolAllocator *callerPool = getCurrentPoolAllocator();
  EXPECT_EQ(link(), c.result);
  EXPECT_EQ(getCurrentPoolAllocator(), callerPool) << "the caller's pool is current again";
  EXPECT_STREQ(infoLog.getText(), c.log);
  // No row may write to the internal log, whether it links or fails; the messages under test
  // belong to infoLog.
  EXPECT_STREQ(internalLog.getText(), "");
  for (uint8_t s = 0; s < kLinkStageCount; ++s) {
    // After a failure a stage that had already linked must be gone too. In the row with two
    // fragment mains the vertex stage links first, and its result is still expected to be null.
    if (c.result) {
      EXPECT_EQ(stages.stageResults[s], nullptr) << "stage " << int(s) << " outlives a failed link";
      // A stage may have no metadata, hence the guard. Where there is some, its symbol lists hold
      // plain pointers, so they must be emptied when the stage's pool goes, or they would dangle.
      if (stageMetadata[s]) {
        EXPECT_TRUE(stageMetadata[s]->globalSymbols.empty()) << "stage " << int(s) << " keeps symbols of a freed pool";
        EXPECT_TRUE(stageMetadata[s]->outputSymbols.empty()) << "stage " << int(s);
        EXPECT_TRUE(stageMetadata[s]->inputSymbols.empty()) << "stage " << int(s);
      }
    } else
      EXPECT_EQ(stages.stageResults[s] != nullptr, !stages.shaders[s].empty()) << "stage " << int(s);
  }
}

// Function names carry their parameter types: f(int) is "f(i1;" and f(float) is "f(f1;", and
// messages add the closing parenthesis. Parameter names play no part, so f(int x) and f(int y) are
// duplicates, while a definition of "f(i1;" leaves a call of "f(f1;" undefined. Where a row breaks
// more than one rule, its log shows which check comes first and whether later ones still run: the
// geometry row collects three messages, the row without main in either stage just one.
const ProgramCase kProgramCases[] = {
    {"no shader at all",
     {},
     9,
     "No shaders passed to LinkProgram(). LinkProgram() requires at least one vertex, geometry or fragment "
     "shader.\n"},
    {"a vertex and a fragment shader", {{kVertex, kVertexMain}, {kFragment, kFragmentMain}}, 0, ""},
    {"two vertex shaders defining f(int)",
     {{kVertex, "#version 330\nfloat f(int x) { return 1.0; }\nvoid main() { gl_Position = vec4(f(1)); }\n"},
      {kVertex, "#version 330\nfloat f(int y) { return 2.0; }\n"}},
     9,
     "ERROR: Duplicate function definitions for \"f\"; prototype: \"f(i1;)\" found.\n"},
    // The vertex stage fails first; the fragment stage is never visited.
    {"main missing in both stages",
     {{kVertex, "#version 330\nvoid f() {}\n"}, {kFragment, "#version 330\nvoid g() {}\n"}},
     9,
     "ERROR: Definition for \"void main()\" not found.\n"},
    {"a failing fragment stage after a linked vertex stage",
     {{kVertex, kVertexMain},
      {kFragment, kFragmentMain},
      {kFragment, "#version 330\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n"}},
     9,
     "ERROR: Duplicate function definitions for \"main\"; prototype: \"main()\" found.\n"},
    {"a geometry shader without layouts or program parameters",
     {{kVertex, kVertexMain}, {kGeometry, "#version 330\nvoid main() {}\n"}},
     9,
     "Geometry shader input primitive type not specified.\nGeometry shader output primitive type not specified.\n"
     "Geometry shader max_vertices not specified.\n"},
    {"a uniform against a function of the same name in another stage's shader",
     {{kVertex, "#version 330\nuniform float c;\nvoid main() { gl_Position = vec4(c); }\n"},
      {kVertex, "#version 330\nfloat c() { return 1.0; }\n"}},
     9,
     "ERROR: Global variable and User function defined with same name: \"c\"\n"},
    {"a call of a function declared but defined nowhere",
     {{kVertex, "#version 330\nfloat f(int i);\nvoid main() { gl_Position = vec4(f(1)); }\n"}},
     9,
     "ERROR: Undefined function call: \"f(i1;)\".  Function not found.\n"},
    {"a function declared in one shader and defined in another",
     {{kVertex, "#version 330\nfloat f(int i);\nvoid main() { gl_Position = vec4(f(1)); }\n"},
      {kVertex, "#version 330\nfloat f(int i) { return float(i); }\n"}},
     0,
     ""},
    {"a defined overload does not define another",
     {{kVertex, "#version 330\nfloat f(float x);\nvoid main() { gl_Position = vec4(f(1.0)); }\n"},
      {kVertex, "#version 330\nfloat f(int i) { return float(i); }\n"}},
     9,
     "ERROR: Undefined function call: \"f(f1;)\".  Function not found.\n"},
    {"a call of a built-in function",
     {{kVertex, "#version 330\nuniform float x;\nvoid main() { gl_Position = vec4(sin(x)); }\n"}},
     0,
     ""},
    {"an atomic exchange on a buffer member, an element of one and a shared variable",
     {{kCompute, "#version 430\nlayout(local_size_x = 1) in;\nbuffer B { uint n; uint v[4]; };\nshared uint s;\n"
                 "void main() { atomicExchange(n, 1u); atomicExchange(v[2], 1u); atomicExchange(s, 1u); }\n"}},
     0,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, ProgramRows, ::testing::ValuesIn(kProgramCases));

// The front end already refuses an atomic call on anything but a buffer
// member or a shared variable, so the link's guard is shown on a call built
// by hand.
TEST_F(ProgramLink, TheAtomicWalkRefusesAFirstArgumentOutsideBuffersAndSharedMemory) {
  // Qualifiers and the result the walk must give for a first argument that carries them:
  // temporaries and globals fail, buffer members and shared variables pass.
  const struct {
    StorageQualifier qualifier;
    uint32_t result;
  } cases[] = {
      {StorageQualifier::Temporary, 9}, {StorageQualifier::Global, 9}, {StorageQualifier::BufferBlock, 0},
      {StorageQualifier::Shared, 0}};
  // Each case gets new nodes, a new log and a new walk, so a result of 9 from one case cannot
  // carry over into the next.
  for (const auto &c : cases) {
    GlslType *intType = poolNew<GlslType>();
    ASSERT_NE(intType, nullptr);
    intType->basicType = BasicType::Int;
    intType->storageQualifier = uint8_t(c.qualifier);
    // The symbol shares its type with the call node. The qualifier set on that type is the one
    // thing that changes between the cases.
    auto *argument = poolNew<SymbolNode>(SourceLocation(), intType, PoolString::create("x"), 1);
    auto *call = poolNew<AggregateNode>(makeSourceLocation(7, 0), intType, OpFunctionCall);
    ASSERT_TRUE(argument && call);
    // The walk knows the call by its full name with parameter types, but the message prints just
    // the part before the parenthesis: "atomicAdd(i1;i1;" becomes atomicAdd().
    call->setName(PoolString::create("atomicAdd(i1;i1;"));
    // The name promises two parameters, yet one child is enough here because the guard looks at
    // the first argument.
    ASSERT_TRUE(call->children.pushBack(argument));
    ObjectInfoLog log(true, false);
    LinkWalk walk;
    walk.infoLog = &log;
    // The return value says that the walk itself ran, and it is true for the refused cases too.
    // The verdict on the shader is in walk.result.
    ASSERT_TRUE(runAtomicWalk(walk, call));
    EXPECT_EQ(walk.result, c.result) << int(c.qualifier);
    EXPECT_STREQ(log.getText(),
                 c.result ? "(: 7) ERROR: First parameter of atomicAdd() should be buffer member or shared.\n" : "");
  }
}

/// The operator codes of the stage tree's binary and unary nodes, in tree
/// order, each followed by its left operand's kind.
std::vector<std::string> indexingShapes(TreeNode *root) {
  // The callbacks are lambdas without captures, so they can keep no state of their own. They reach
  // the list by casting the traverser they are given back to Shapes, which holds because the
  // object passed to traverseTree is a Shapes. The other collectors in these tests work the same
  // way.
  struct Shapes : TreeTraverser {
    std::vector<std::string> shapes;
  } walk;
  walk.preVisit = 1;
  walk.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
    // Other binary nodes add no entry. The walk still has to pass through them: in the test below
    // both index nodes sit under a "+", which is a binary node itself.
    if (node->op == OpIndexDirect || node->op == OpIndexIndirect) {
      const BinaryNode *left = node->left->getAsBinary();
      const UnaryNode *unary = node->left->getAsUnary();
      // Classifies the indexed operand. An assignment of a transpose to a symbol reads "temporary
      // = transpose", a bare transpose reads "transpose", and the rest read "other". The getAs
      // calls give null for a node of another kind, so each pointer is tested before it is used.
      static_cast<Shapes *>(t)->shapes.push_back(
          std::string(node->op == OpIndexDirect ? "direct " : "variable ") +
          (left && left->op == OpAssign && left->left->getAsSymbol() && left->right->getAsUnary() &&
                   left->right->getAsUnary()->op == OpTranspose
               ? "temporary = transpose"
               : unary && unary->op == OpTranspose ? "transpose" : "other"));
    }
    return true;
  };
  traverseTree(root, &walk);
  return walk.shapes;
}

// A constant index can stay on the result of transpose, but a variable one needs something
// addressable beneath it, so the link stores the transpose in a temporary first. One expression
// holds both forms to show that just the variable index is rewritten.
TEST_F(ProgramLink, AVariableIndexIntoATransposeIndexesATemporary) {
  ASSERT_TRUE(prepare({{kFragment, "#version 330\nuniform mat3 m;\nuniform int i;\nout vec4 c;\n"
                                   "void main() { c = vec4(transpose(m)[i] + transpose(m)[1], 1.0); }\n"}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  // The order follows the operands of the "+": transpose(m)[i] on the left, then transpose(m)[1]
  // on the right.
  EXPECT_EQ(indexingShapes(stages.stageResults[kFragment]->root),
            (std::vector<std::string>{"variable temporary = transpose", "direct transpose"}));
}

// The messages of the stage walks carry the line of the offending node.
TEST_F(ProgramLink, AnUndefinedCallIsReportedAtItsLine) {
  ASSERT_TRUE(prepare({{kVertex, "#version 330\nfloat f();\n\nvoid main() {\n  gl_Position = vec4(f());\n}\n"}}));
  // Without this the message has no position in front, as the same kind of error in the table of
  // rows shows. It has to be set before the link writes its message.
  infoLog.showIds = true;
  EXPECT_EQ(link(), 9u);
  EXPECT_STREQ(infoLog.getText(), "(: 5) ERROR: Undefined function call: \"f()\".  Function not found.\n");
}

// After the stage's globals are merged, every use of an array declared
// without a size in one shader has the size another shader gives it.
TEST_F(ProgramLink, UsesOfAnUnsizedArrayTakeTheMergedSize) {
  // Both uses are in the shader that gives no size, and the size 4 comes from the other one. The
  // highest index used, 3, just fits it.
  ASSERT_TRUE(prepare({{kFragment, "#version 330\nuniform float a[];\nout vec4 c;\n"
                                   "void main() { c = vec4(a[2] + a[3]); }\n"},
                       {kFragment, "#version 330\nuniform float a[4];\n"}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  struct Uses : TreeTraverser {
    std::vector<std::string> sizes;
  } walk;
  walk.preVisit = 1;
  walk.visitSymbol = [](SymbolNode *node, TreeTraverser *t) {
    // Records the outermost array size at each use of a. "none" stands for a type without sizes,
    // so a use the link failed to update would show up in the comparison instead of reading past
    // an empty list.
    if (node->name && node->name->equals("a"))
      static_cast<Uses *>(t)->sizes.push_back(node->type->arraySizes.count()
                                                  ? std::to_string((*node->type->arraySizes.sizes)[0])
                                                  : "none");
  };
  traverseTree(stages.stageResults[kFragment]->root, &walk);
  // Two entries, one for a[2] and one for a[3]; the declaration in the second shader adds no use
  // to the tree.
  EXPECT_EQ(walk.sizes, (std::vector<std::string>{"4", "4"}));
}

// The same two shaders fail in the table of rows with three "not specified" messages. Here the
// program parameters supply all three values, and the link succeeds.
TEST_F(ProgramLink, AGeometryLayoutIsCompletedFromTheProgramParameters) {
  ASSERT_TRUE(prepare({{kVertex, kVertexMain}, {kGeometry, "#version 330\nvoid main() {}\n"}}));
  // A reference into the stage's own metadata, so the assignments below are what the link reads.
  // They have to come after prepare() and before link().
  GeometryLayoutValues &parameters = stageMetadata[kGeometry]->geometryLayout;
  parameters.inputPrimitive = 0x0004;  // triangles
  parameters.outputPrimitive = 0x0005; // triangle strip
  parameters.verticesOut = 3;
  EXPECT_EQ(link(), 0u);
  // The shader gives no layout of its own, so the value from the parameters must remain in place
  // after the link.
  EXPECT_EQ(stageMetadata[kGeometry]->geometryLayout.verticesOut, 3);
}

// (kind, name, id) of every node of a tree, in walk order.
std::vector<std::string> nodeSignature(TreeNode *root) {
  // Copies names and ids into strings, so a signature taken earlier stays valid after the tree or
  // its pool is gone. The tests below rely on that when they compare a tree before and after a
  // link, or after its compiles are destroyed.
  struct Collect : TreeTraverser {
    std::vector<std::string> nodes;
  } walk;
  walk.preVisit = 1;
  walk.visitSymbol = [](SymbolNode *node, TreeTraverser *t) {
    // Reads the name without a test for null, so the trees passed in must have a name on each
    // symbol. The unique id is part of the entry, so renumbering a symbol in place would show as a
    // change.
    static_cast<Collect *>(t)->nodes.push_back(std::string("symbol ") + node->name->c_str() + " " +
                                               std::to_string(node->uniqueId));
  };
  // Aggregates are recorded by operator code alone. Returning true lets the walk go on into their
  // children, where the symbols are.
  walk.visitAggregate = [](int, AggregateNode *node, TreeTraverser *t) {
    static_cast<Collect *>(t)->nodes.push_back("aggregate " + std::to_string(node->op));
    return true;
  };
  traverseTree(root, &walk);
  return walk.nodes;
}

// The first shader calls f and the second defines it, and each declares u and uses it once. The
// stage is complete only when both are linked, and the two declarations of u must become one
// variable.
const char kSharingVertex[] = "#version 330\nuniform vec4 u;\nvec4 f();\nvoid main() { gl_Position = f() + u; }\n";
const char kSharingHelper[] = "#version 330\nuniform vec4 u;\nvec4 f() { return u * 2.0; }\n";

TEST_F(ProgramLink, ALinkedStageHoldsBothShadersUnderOneRootWithSharedIds) {
  ASSERT_TRUE(prepare({{kVertex, kSharingVertex}, {kVertex, kSharingHelper}}));
  CompileResult *first = stages.shaders[kVertex][0];
  CompileResult *second = stages.shaders[kVertex][1];
  // State of both compiles before the link, kept for the comparison at the end. The byte counts
  // complement the signatures: a link that allocated even one node or name in a compile's pool
  // would raise them, though the tree might look the same.
  std::vector<std::string> firstBefore = nodeSignature(first->root);
  std::vector<std::string> secondBefore = nodeSignature(second->root);
  uint64_t firstBytes = first->pool->getRequestedBytes();
  uint64_t secondBytes = second->pool->getRequestedBytes();
  PoolAllocator *callerPool = getCurrentPoolAllocator();

  ASSERT_EQ(link(), 0u) << infoLog.getText();
  EXPECT_EQ(getCurrentPoolAllocator(), callerPool);

  // The merged root is a sequence of both shaders' statements in order.
  AggregateNode *merged = stages.stageResults[kVertex]->root->getAsAggregate();
  // getAsAggregate() gives null for other node kinds, so this must hold before the operator and
  // the children are read.
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->op, OpSequence);
  // The exact sum is right for this pair because main calls f and so no function is dropped. With
  // a function that nothing calls, the merged root would hold fewer statements than the two
  // shaders together.
  uint32_t expected = first->root->getAsAggregate()->children.size() + second->root->getAsAggregate()->children.size();
  EXPECT_EQ(merged->children.size(), expected);

  // Every use of u, in either shader, carries one index.
  std::vector<int32_t> uIds;
  // symbolUses gives pairs of name and id. With one use of u in each shader there must be two
  // entries, and their ids must agree although the shaders were compiled separately.
  for (const auto &use : symbolUses(merged))
    if (use.first == "u")
      uIds.push_back(use.second);
  ASSERT_EQ(uIds.size(), 2u);
  EXPECT_EQ(uIds[0], uIds[1]);

  // The stage's globals list u once, and the defined f and main.
  const std::vector<const Symbol *> &globals = stageMetadata[kVertex]->globalSymbols;
  uint32_t uCount = 0;
  // Adds 1 for each symbol named u, testing the symbol and its name for null first. Two would mean
  // that the shaders' declarations were listed side by side instead of merged.
  for (const Symbol *symbol : globals)
    uCount += symbol && symbol->name && symbol->name->equals("u");
  EXPECT_EQ(uCount, 1u);
  // Functions are listed under their name with the opening parenthesis, so "main(" and "f(" are
  // the keys; neither takes parameters, so nothing follows it.
  EXPECT_NE(findSymbol(globals, "main("), nullptr);
  EXPECT_NE(findSymbol(globals, "f("), nullptr);

  // The compiles are as they were.
  EXPECT_EQ(nodeSignature(first->root), firstBefore);
  EXPECT_EQ(nodeSignature(second->root), secondBefore);
  EXPECT_EQ(first->pool->getRequestedBytes(), firstBytes);
  EXPECT_EQ(second->pool->getRequestedBytes(), secondBytes);
}

// Two shaders of one stage with different versions and different records. The stage must take the
// larger version and the generator byte from the second shader, and the interface lists from the
// first.
TEST_F(ProgramLink, TheStageKeepsTheLargestVersionAndTheShadersInterfaceLists) {
  ASSERT_TRUE(prepare({{kFragment, "#version 330\nin vec2 t;\nout vec4 c;\nvoid main() { c = vec4(t, 0.0, 1.0); }\n"},
                       {kFragment, "#version 400\nvoid unused() {}\n"}}));
  // The link entry copies each shader's interface lists into its record.
  records[0]->outputSymbols.push_back(findSymbol(records[0]->globalSymbols, "c"));
  records[0]->inputSymbols.push_back(findSymbol(records[0]->globalSymbols, "t"));
  // Set on the second record alone, so the stage's value of 1 cannot have come from the first
  // shader.
  records[1]->codeGeneratorByte = 1;
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  const ShaderMetadataImpl &stage = *stageMetadata[kFragment];
  EXPECT_EQ(stage.versionCode, std::max(records[0]->versionCode, records[1]->versionCode));
  // Shows that the two version codes really differ and that the larger belongs to the second
  // shader. Were they equal, the check against the maximum would prove nothing.
  EXPECT_GT(records[1]->versionCode, records[0]->versionCode);
  EXPECT_EQ(stage.codeGeneratorByte, 1);
  ASSERT_EQ(stage.outputSymbols.size(), 1u);
  EXPECT_STREQ(stage.outputSymbols[0]->name->c_str(), "c");
  // The name is the same but the pointer must differ. A symbol shared with the shader's record
  // would tie the stage to the lifetime of that shader.
  EXPECT_NE(stage.outputSymbols[0], records[0]->outputSymbols[0]) << "the stage keeps copies of its own";
  ASSERT_EQ(stage.inputSymbols.size(), 1u);
  EXPECT_STREQ(stage.inputSymbols[0]->name->c_str(), "t");
}

// Destroys both compiles after the link and then reads the linked stage again. It must depend on
// nothing in their pools: no node, type, name or symbol.
TEST_F(ProgramLink, AStageOutlivesTheCompilesItWasLinkedFrom) {
  ASSERT_TRUE(prepare({{kVertex, kSharingVertex}, {kVertex, kSharingHelper}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  // Taken while the compiles still exist and held in strings, so it is a valid reference once
  // their pools are freed.
  std::vector<std::string> linked = nodeSignature(stages.stageResults[kVertex]->root);
  for (auto &shader : shaders) {
    destroyCompileResult(shader->result);
    // Clearing the pointer keeps the shader from referring to a result that no longer exists.
    shader->result = nullptr;
  }
  // Under AddressSanitizer a node, type or name left in a compile's pool is
  // a use after free here.
  EXPECT_EQ(nodeSignature(stages.stageResults[kVertex]->root), linked);
  // Follows each global to its name, so a symbol or a name that still lay in a compile's pool
  // would be touched here.
  for (const Symbol *symbol : stageMetadata[kVertex]->globalSymbols)
    EXPECT_NE(symbol->name->c_str(), nullptr);
}

// A row always has one vertex and one fragment shader, because the rules it tests compare these
// two stages with each other.
struct EsCase {
  const char *what;
  const char *vertex;
  const char *fragment;
  uint32_t result;
  const char *log;
};

class EsProgramRows : public ProgramLink, public ::testing::WithParamInterface<EsCase> {
protected:
  EsProgramRows() : ProgramLink(16, ApiKind::Es) {}
};

// Each stage of these rows is valid taken alone. The failures come from comparing the stages,
// which is possible only once both have been handled.
TEST_P(EsProgramRows, TheProgramRulesRunAfterTheStages) {
  const EsCase &c = GetParam();
  ASSERT_TRUE(prepare({{kVertex, c.vertex}, {kFragment, c.fragment}}));
  EXPECT_EQ(link(), c.result);
  EXPECT_STREQ(infoLog.getText(), c.log);
}

// A shader without a #version line is GLSL ES 1.00. The second row expects two messages in one
// log, so the check of gl_FrontFacing still runs after the one of gl_FragCoord has failed. The
// last row is the same pair without the invariant lines and shows that these lines alone cause the
// errors.
const EsCase kEsCases[] = {
    {"300 es with 310 es", "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n",
     "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n", 9,
     "Vertex and fragment shaders in GLSL ES3.0 must have both the same version.\n"},
    {"an ES 1.00 pair with invariant gl_FragCoord and gl_FrontFacing", "void main() { gl_Position = vec4(0.0); }\n",
     "precision mediump float;\ninvariant gl_FragCoord;\ninvariant gl_FrontFacing;\n"
     "void main() { gl_FragColor = vec4(0.0); }\n",
     9,
     "\"gl_FragCoord\" can only be declared invariant if and only if \"gl_Position\" is declared invariant.\n"
     "It is an error to declare \"gl_FrontFacing\" as invariant. The invariance of \"gl_FrontFacing\" is the "
     "same as the invariance of \"gl_Position\".\n"},
    {"an ES 1.00 pair without invariance", "void main() { gl_Position = vec4(0.0); }\n",
     "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.0); }\n", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, EsProgramRows, ::testing::ValuesIn(kEsCases));

// Explicit locations: claims accumulate over the shaders of a stage.
#define VERTEX_MAIN "void main() { gl_Position = vec4(0.0); }\n"
// The two mains are macros because they are pasted next to other string literals, which a const
// char array would not allow. In a row with two shaders of a stage only the first has a main; a
// second one would fail as a duplicate definition before the rule under test could show.
#define FRAGMENT_MAIN "void main() {}\n"

// Claims are made per location and component, four components to a location. In the first row a
// takes components 2 and 3 of location 1 and b takes 0 and 1, so both fit; c at component 1 then
// meets b and not a. The array at 30 needs 30, 31 and 32, which fails without a message. A mat2 at
// 4 is two columns, components 0 and 1 of locations 4 and 5. Inputs and outputs are kept apart,
// and the same variable may repeat its claim in another shader.
const ProgramCase kLocationCases[] = {
    {"vec2 a at location 1 component 2 beside vec2 b at location 1",
     {{kVertex, "#version 440\nlayout(location = 1, component = 2) out vec2 a;\nlayout(location = 1) out vec2 b;\n"
                VERTEX_MAIN}},
     0,
     ""},
    {"a float at location 1 component 1 in a second shader conflicts with b",
     {{kVertex, "#version 440\nlayout(location = 1, component = 2) out vec2 a;\nlayout(location = 1) out vec2 b;\n"
                VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(location = 1, component = 1) out float c;\n"}},
     9,
     "ERROR: Explicit location/component of c conflicts with previously defined b\n"},
    {"an array of three vec4 at location 30 leaves the grid",
     {{kVertex, "#version 440\nlayout(location = 30) out vec4 v[3];\n" VERTEX_MAIN}},
     9,
     ""},
    {"a mat2 input at 4 leaves components 2 and 3 of location 5 free",
     {{kFragment, "#version 440\nlayout(location = 4) in mat2 m;\n" FRAGMENT_MAIN},
      {kFragment, "#version 440\nlayout(location = 5, component = 2) in vec2 d;\n"}},
     0,
     ""},
    {"a mat2 input at 4 holds components 0 and 1 of location 5",
     {{kFragment, "#version 440\nlayout(location = 4) in mat2 m;\n" FRAGMENT_MAIN},
      {kFragment, "#version 440\nlayout(location = 5, component = 1) in float e;\n"}},
     9,
     "ERROR: Explicit location/component of e conflicts with previously defined m\n"},
    {"an input and an output at one location",
     {{kFragment, "#version 440\nlayout(location = 0) in vec4 i;\nlayout(location = 0) out vec4 o;\n"
                  FRAGMENT_MAIN}},
     0,
     ""},
    {"attributes and uniforms at one location are not checked",
     {{kVertex, "#version 440\nlayout(location = 0) in vec4 p;\nlayout(location = 0) uniform vec4 u;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(location = 0) in vec4 q;\nlayout(location = 1) uniform vec4 w;\n"}},
     0,
     ""},
    {"one output at one location in two shaders",
     {{kVertex, "#version 440\nlayout(location = 2) out vec4 v;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(location = 2) out vec4 v;\n"}},
     0,
     ""},
    {"a dvec4 output at 0 holds location 1",
     {{kVertex, "#version 440\nlayout(location = 0) out dvec4 d;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(location = 1) out float f;\n"}},
     9,
     "ERROR: Explicit location/component of f conflicts with previously defined d\n"},
    {"the second column of a dmat2 at 0 holds location 1",
     {{kVertex, "#version 440\nlayout(location = 0) out dmat2 m;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(location = 1) out dvec2 e;\n"}},
     9,
     "ERROR: Explicit location/component of e conflicts with previously defined m\n"},
    {"a structure output holds the locations of its members",
     {{kVertex, "#version 440\nstruct S { vec4 p; float q; };\nlayout(location = 6) out S s;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(location = 7) out float t;\n"}},
     9,
     "ERROR: Explicit location/component of t conflicts with previously defined s\n"},
    {"a member of an output block",
     {{kVertex, "#version 440\nout B { layout(location = 3) vec4 x; };\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(location = 3) out float y;\n"}},
     9,
     "ERROR: Explicit location/component of y conflicts with previously defined x\n"},
};

// Doubles take two components each. A dvec4 at 0 therefore fills locations 0 and 1, and a dmat2 at
// 0 fills the same two with one dvec2 column in each. A structure is laid out member by member: S
// at 6 puts p at 6 and q at 7, so t at 7 conflicts with s. For a block, the message names the
// member and not the block.
INSTANTIATE_TEST_SUITE_P(Locations, ProgramRows, ::testing::ValuesIn(kLocationCases));

// Transform-feedback layouts merged over the shaders of a stage; three of
// the messages end in a line break of their own.
const ProgramCase kXfbCases[] = {
    {"strides 32 and 32 for buffer 1",
     {{kVertex, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 32) out;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 32) out;\n"}},
     0,
     ""},
    {"strides 32 and 48 for buffer 1",
     {{kVertex, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 32) out;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 48) out;\n"}},
     9,
     "xfb_stride for buffer 1 has different value in different shaders.\n\n"},
    {"one output captured at one offset by two shaders",
     {{kVertex, "#version 440\nlayout(xfb_offset = 0) out vec4 v;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(xfb_offset = 0) out vec4 v;\n"}},
     0,
     ""},
    {"one output captured at two offsets",
     {{kVertex, "#version 440\nlayout(xfb_offset = 0) out vec4 v;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(xfb_offset = 16) out vec4 v;\n"}},
     9,
     "xfb_offset or xfb_buffer is contradictory across different shaders for \"v\".\n"},
    {"bytes 0 to 15 and 12 to 19",
     {{kVertex, "#version 440\nlayout(xfb_offset = 0) out vec4 a;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(xfb_offset = 12) out vec2 b;\n"}},
     9,
     "xfb_offset for \"b\" overlaps other buffer entries.\n"},
    {"stride 12 for data ending at byte 16",
     {{kVertex, "#version 440\nlayout(xfb_buffer = 0, xfb_stride = 12) out;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(xfb_offset = 0) out vec4 a;\n"}},
     9,
     "xfb_stride 12 for buffer 0 is too small to hold all contents.\n\n"},
    {"stride 20 with a double",
     {{kVertex, "#version 440\nlayout(xfb_buffer = 0, xfb_stride = 20) out;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(xfb_offset = 0) out double d;\n"}},
     9,
     "xfb_stride 20 for buffer 0 must be 4-byte aligned for buffers without doubles and 8-byte aligned for "
     "buffers with doubles.\n\n"},
    {"stride 20 without a double",
     {{kVertex, "#version 440\nlayout(xfb_buffer = 0, xfb_stride = 20) out;\n" VERTEX_MAIN},
      {kVertex, "#version 440\nlayout(xfb_offset = 0) out float f;\n"}},
     0,
     ""},
};

// The sizes behind the rows: vec4 a at offset 0 takes bytes 0 to 15 and vec2 b at 12 takes 12 to
// 19, so they share 12 to 15. A stride of 12 cannot hold data that ends at byte 16. A stride of 20
// is a multiple of 4 but not of 8, so it passes with a float and fails with a double. Stride and
// capture come from different shaders in these last rows, so the stride can be judged only after
// the merge.
INSTANTIATE_TEST_SUITE_P(TransformFeedback, ProgramRows, ::testing::ValuesIn(kXfbCases));

// Checks the merged record itself, where the rows above see only the result and the log. The two
// shaders repeat one capture, and just the second gives a stride.
TEST_F(ProgramLink, AMergedTransformFeedbackLayoutKeepsEachStrideAndCaptureOnce) {
  // The stride declaration comes last: it also makes buffer 2 the default
  // of later captures.
  ASSERT_TRUE(prepare({{kVertex, "#version 440\nlayout(xfb_offset = 0) out vec4 v;\n" VERTEX_MAIN},
                       {kVertex, "#version 440\nlayout(xfb_offset = 0) out vec4 v;\n"
                                 "layout(xfb_buffer = 2, xfb_stride = 32) out;\n"},
                       {kFragment, kFragmentMain}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  const XfbBufferLayouts *merged = stageMetadata[kVertex]->getXfbLayouts();
  // The stage gets a record as soon as one of its shaders has layouts. It must exist before its
  // buffers are read.
  ASSERT_NE(merged, nullptr);
  // The merged record has four buffers even though the shaders name only 0 and 2, so the indices
  // used below are in range.
  ASSERT_EQ(merged->buffers.size(), 4u);
  EXPECT_EQ(merged->buffers[2].stride, 32u) << "a stride given by one shader is taken over";
  // Buffer 0 receives a capture but no shader gives it a stride, so it must keep the marker for
  // "no stride" and not a value computed from its contents.
  EXPECT_EQ(merged->buffers[0].stride, kXfbNoStride);
  // Both shaders capture v at offset 0. The identical capture counts once, and the buffer's size
  // is the end of that one vec4: offset 0 plus 16 bytes.
  ASSERT_EQ(merged->captures.size(), 1u);
  EXPECT_EQ(merged->captures[0].name, "v");
  EXPECT_EQ(merged->buffers[0].size, 16u);
  EXPECT_EQ(stageMetadata[kFragment]->getXfbLayouts(), nullptr) << "a stage without layouts gets none";
}

// Buffer indices from 0 to 3 are valid in the merged record. The layouts are built by hand to go
// past either end, and the check must refuse them before it uses the index.
TEST(TransformFeedbackLayouts, ABufferPastTheMergedFourFailsWithoutAMessage) {
  struct Row {
    const char *what;
    uint32_t bufferCount;
    int32_t captureBuffer;
  };
  // The first row fails by the number of buffers alone, and its capture buffer is never read. In
  // the other two the number is right and the capture's index is one too high or negative.
  const Row rows[] = {{"five buffer records", 5, -1}, {"a capture in buffer 4", 4, 4}, {"in buffer -1", 4, -1}};
  for (const Row &row : rows) {
    ShaderMetadataImpl record;
    ShaderMetadataImpl stage;
    XfbBufferLayouts *layouts = XfbBufferLayouts::create(row.bufferCount);
    ASSERT_NE(layouts, nullptr);
    // Captures are added only to the rows with four buffers, so that each row breaks a single
    // rule.
    if (row.bufferCount == 4) {
      // Bytes 0 to 3, both ends included, the extent of one float. The range itself is in order
      // and only the capture names a bad buffer.
      layouts->buffers[0].ranges.push_back({0, 3});
      layouts->captures.push_back({"x", row.captureBuffer, 0, 0});
    }
    record.setXfbLayouts(layouts);
    ObjectInfoLog log{false, false};
    // The list holds a single shader's record, so the failure cannot come from a contradiction
    // between two shaders.
    EXPECT_EQ(checkTransformFeedbackLayouts({&record}, stage, log), 9u) << row.what;
    EXPECT_STREQ(log.getText(), "") << row.what;
  }
}

// The front end refuses a vec3 at component 2 itself; the link's own guard
// is shown on a type built by hand.
TEST(ExplicitLocations, AComponentRunPastTheFourthFailsWithoutAMessage) {
  // Becomes a vec3 output at location 0 that starts at component 2. It would need components 2, 3
  // and 4, but the last one in a location is 3.
  GlslType vec3(BasicType::Float);
  vec3.rows = 3;
  vec3.storageQualifier = uint8_t(StorageQualifier::VaryingOut);
  vec3.qualifiers.location = 0;
  vec3.qualifiers.component = 2;
  ObjectInfoLog log{false, false};
  LocationTable table(log);
  EXPECT_EQ(checkExplicitLocationConflicts(table, "v", vec3), 9u);
  EXPECT_STREQ(log.getText(), "");
  // The same type with the same overlong run now gives 0, so the storage qualifier is looked at
  // before the components are counted.
  vec3.storageQualifier = uint8_t(StorageQualifier::PatchOut);
  EXPECT_EQ(checkExplicitLocationConflicts(table, "p", vec3), 0u) << "patch outputs are not checked";
}

// The names of the function definitions of a tree, in tree order, each
// with the number of times it occurs.
std::vector<std::string> definitionNames(TreeNode *root) {
  // Collects ordinary definitions and subroutine wrappers. The first are named with their
  // parameter types, as "a(", the second by the plain name "a", so both can be told apart in one
  // list. A name that occurs twice gives two entries, which is how a function copied twice would
  // be noticed.
  struct Collect : TreeTraverser {
    std::vector<std::string> names;
  } walk;
  walk.preVisit = 1;
  walk.visitAggregate = [](int, AggregateNode *node, TreeTraverser *t) {
    if ((node->op == OpFunction || node->op == OpSubroutineWrapper) && node->name)
      static_cast<Collect *>(t)->names.push_back(node->name->c_str());
    return true;
  };
  traverseTree(root, &walk);
  return walk.names;
}

using Names = std::vector<std::string>;

// Definitions is the exact list in tree order: a function that is missing, left over or out of
// place fails the row.
struct ReachabilityCase {
  const char *what;
  std::vector<StageSource> sources;
  uint8_t disableRemoval;
  Names definitions;
};

/// Links with "OGL_disableLinkTimeFunctionDefinitionsRemoval" as the row
/// gives it, restored afterwards.
class ReachabilityRows : public ProgramLink, public ::testing::WithParamInterface<ReachabilityCase> {
protected:
  // The setting is shared with the tests that run later. Restoring it in the destructor works even
  // when an ASSERT leaves the test body early.
  ~ReachabilityRows() override { settings().OGL_disableLinkTimeFunctionDefinitionsRemoval = saved; }
  // Initialized while the fixture is constructed, before the test body changes the setting, so it
  // holds the value to go back to.
  uint8_t saved = settings().OGL_disableLinkTimeFunctionDefinitionsRemoval;
};

TEST_P(ReachabilityRows, TheLinkedStageHoldsWhatCanRunInItsOrder) {
  const ReachabilityCase &c = GetParam();
  // Has to be in place before the link, which decides what to copy by this setting.
  settings().OGL_disableLinkTimeFunctionDefinitionsRemoval = c.disableRemoval;
  ASSERT_TRUE(prepare(c.sources));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  // Looks at the stage of the first source, so the sources of a row must not be empty and should
  // all belong to one stage.
  EXPECT_EQ(definitionNames(stages.stageResults[c.sources.front().stage]->root), c.definitions);
}

// The function h calls g, but main calls neither. Being called is not enough to be kept; the chain
// of calls has to start at something that runs.
const char kUncalledChain[] = "#version 330\nfloat g() { return 1.0; }\nfloat h() { return g(); }\n"
                              "void main() { gl_Position = vec4(0.0); }\n";
// The uniform u can select a or b when the program runs, so b must be kept although no call names
// it. The function a is also called directly, and must still be copied only once.
const char kSubroutines[] = "#version 400\nsubroutine float F();\nsubroutine(F) float a() { return 1.0; }\n"
                            "subroutine(F) float b() { return 2.0; }\nsubroutine uniform F u;\n"
                            "void main() { gl_Position = vec4(u() + a()); }\n";

// A callee is copied after its body and before its first caller, at the end
// of the root of the shader that defines it; a subroutine function is its
// wrapper (the plain name) around its definition.
const ReachabilityCase kReachabilityCases[] = {
    {"a function called only from an uncalled one", {{kVertex, kUncalledChain}}, 0, {"main("}},
    {"the same with the removal off", {{kVertex, kUncalledChain}}, 1, {"g(", "h(", "main("}},
    {"a callee defined after main",
     {{kVertex, "#version 330\nfloat g();\nvoid main() { gl_Position = vec4(g()); }\nfloat g() { return 1.0; }\n"}},
     0,
     {"g(", "main("}},
    {"a callee defined in another shader",
     {{kVertex, "#version 330\nfloat f();\nvoid main() { gl_Position = vec4(f()); }\n"},
      {kVertex, "#version 330\nfloat f() { return 1.0; }\n"}},
     0,
     {"main(", "f("}},
    {"a recursive function",
     {{kVertex, "#version 330\nfloat r(float x);\nfloat r(float x) { if (x > 0.0) return r(x - 1.0); return x; }\n"
                "void main() { gl_Position = vec4(r(1.0)); }\n"}},
     0,
     {"r(f1;", "main("}},
    {"a function called only from a global initializer",
     {{kVertex, "#version 330\nuniform float u;\nfloat k() { return u * 2.0; }\nfloat g = k();\n"
                "void main() { gl_Position = vec4(g); }\n"}},
     0,
     {"k(", "main("}},
    {"subroutine functions, one also called by name", {{kVertex, kSubroutines}}, 0, {"a(", "a", "b(", "b", "main("}},
};

// What the other rows rest on: a recursive function appears once, since its prototype and its call
// of itself add no second copy. A function called from a global initializer is kept, because
// initializers run although main never mentions it. With two shaders f comes after main, as it
// goes to the root of the second shader, while in a single shader a callee defined after main is
// moved in front of it.
INSTANTIATE_TEST_SUITE_P(Reachability, ReachabilityRows, ::testing::ValuesIn(kReachabilityCases));

// The int constants of a tree, in tree order.
std::vector<int32_t> intConstants(TreeNode *root) {
  // Takes the first value of each int constant, in tree order. Constants of other types are passed
  // over, so the floats of a shader do not disturb the lists the tests expect.
  struct Collect : TreeTraverser {
    std::vector<int32_t> values;
  } walk;
  walk.preVisit = 1;
  walk.visitConstant = [](ConstantNode *node, TreeTraverser *t) {
    if (node->type && node->type->basicType == BasicType::Int && node->values)
      static_cast<Collect *>(t)->values.push_back(node->values[0].value.i);
  };
  traverseTree(root, &walk);
  return walk.values;
}

// The number of input vertices is known only from the program parameters, so the built-in name can
// be replaced at link time at the earliest.
TEST_F(ProgramLink, GlVerticesInBecomesTheInputPrimitivesVertexCount) {
  ASSERT_TRUE(prepare({{kVertex, kVertexMain},
                       {kGeometry, "#version 120\n#extension GL_EXT_geometry_shader4 : require\n"
                                   "void main() { gl_Position = vec4(float(gl_VerticesIn + 100));\n"
                                   "EmitVertex(); }\n"}}));
  GeometryLayoutValues &parameters = stageMetadata[kGeometry]->geometryLayout;
  parameters.inputPrimitive = 0x000A; // lines with adjacency
  parameters.outputPrimitive = 0x0000;
  parameters.verticesOut = 1;
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  TreeNode *root = stages.stageResults[kGeometry]->root;
  // Lines with adjacency have 4 vertices. The list is 4 and 100 rather than 104: the name is
  // replaced where it stands, and the sum around it is left as a sum. The 100 also marks the
  // expression, so the 4 cannot be mistaken for another constant.
  EXPECT_EQ(intConstants(root), (std::vector<int32_t>{4, 100}));
  // No use of the name may be left beside the constant.
  for (const auto &use : symbolUses(root))
    EXPECT_NE(use.first, "gl_VerticesIn");
}

TEST(StageTreeCopy, TheGeometryInputVertexCounts) {
  // Primitive codes and their vertex counts, for example 0x4, triangles, with 3 and 0xA, lines
  // with adjacency, with 4. The last row is a code that is no geometry input and gives 255 instead
  // of a count.
  const std::pair<uint32_t, int32_t> rows[] = {{0x0, 1}, {0x1, 2}, {0x4, 3}, {0xA, 4}, {0xC, 6}, {0x3, 255}};
  for (const auto &row : rows)
    EXPECT_EQ(geometryInputVertexCount(row.first), row.second) << row.first;
}

// The front end resolves .length() of every array it can size; an unknown
// name can only come from a placeholder made by hand.
TEST_F(ProgramLink, ALengthOfAnArrayTheStageDoesNotHaveIsAnError) {
  // One result plays the compiled shader and the other the stage it is copied into. Each has a
  // pool and a type table of its own, as in a real link.
  CompileResult *shader = createStageCompileResult();
  CompileResult *stageResult = createStageCompileResult();
  ASSERT_TRUE(shader && stageResult);
  TreeNode *copied = nullptr;
  {
    // The nodes below are allocated from the current pool, so the shader's pool is made current
    // for just this block. It stands for a finished compile, and the copy afterwards must not
    // allocate in it.
    CurrentPoolScope pool(shader->pool);
    GlslType constInt(BasicType::Int);
    constInt.storageQualifier = uint8_t(StorageQualifier::Const);
    GlslType *intType = shader->typeTable.getCanonicalType(constInt);
    GlslType *voidType = shader->typeTable.getCanonicalType(GlslType(BasicType::Void));
    SourceLocation line7;
    line7.word = 7;
    // A placeholder for .length() that holds the array's name; the copy looks the name up in the
    // stage's symbols to replace it with a size.
    auto *length = poolNew<AggregateNode>(line7, intType, uint16_t(OpArrayLength));
    length->setName(PoolString::create("missing"));
    auto *root = poolNew<AggregateNode>(SourceLocation(), voidType, uint16_t(OpSequence));
    root->children.pushBack(length);
    shader->root = root;
  }
  {
    // The copy allocates its nodes in the pool that is current, which must be the stage's.
    CurrentPoolScope pool(stageResult->pool);
    // The table is left empty, so the lookup of "missing" has to fail.
    StageSymbolTable table;
    StageTrees trees;
    EXPECT_EQ(copyStageTrees({shader}, stageResult->typeTable, table, kVertex, 0, trees, infoLog), 9u);
    // Taken out of the block because trees ends with it. An empty list of roots counts as no copy,
    // just like a null root.
    copied = trees.roots.empty() ? nullptr : trees.roots[0];
  }
  EXPECT_EQ(copied, nullptr) << "the shader's copy is not handed on";
  EXPECT_STREQ(infoLog.getText(), "ERROR: Undefined array length: \"missing\".\n");
  // Both results were created by this test and not by prepare(), so the test destroys them itself.
  // The order after the checks matters: a copied tree lies in the stage's pool.
  destroyCompileResult(shader);
  destroyCompileResult(stageResult);
}

// gl_VerticesIn is declared in geometry shaders only; a node of its kind
// in any other stage can only be made by hand.
TEST_F(ProgramLink, GlVerticesInIsReplacedInTheGeometryStageOnly) {
  struct Row {
    uint8_t stage;
    bool replaced;
  };
  // Besides the two named stages the rows cover the indices 1, 2, 4 and 5; only the geometry row
  // expects a replacement.
  const Row rows[] = {{kVertex, false}, {1, false}, {2, false}, {kGeometry, true}, {4, false}, {5, false}};
  for (const Row &row : rows) {
    CompileResult *shader = createStageCompileResult();
    CompileResult *stageResult = createStageCompileResult();
    ASSERT_TRUE(shader && stageResult);
    {
      CurrentPoolScope pool(shader->pool);
      GlslType verticesIn(BasicType::Int);
      // The storage qualifier marks the node as the built-in vertex count, and the type is given
      // it here because no front end runs.
      verticesIn.storageQualifier = uint8_t(StorageQualifier::VerticesIn);
      GlslType *intType = shader->typeTable.getCanonicalType(verticesIn);
      GlslType *voidType = shader->typeTable.getCanonicalType(GlslType(BasicType::Void));
      auto *use = poolNew<SymbolNode>(SourceLocation(), intType, PoolString::create("gl_VerticesIn"), 3);
      auto *root = poolNew<AggregateNode>(SourceLocation(), voidType, uint16_t(OpSequence));
      root->children.pushBack(use);
      shader->root = root;
    }
    {
      CurrentPoolScope pool(stageResult->pool);
      StageSymbolTable table;
      StageTrees trees;
      // The lines-adjacency count for every stage: only the stage decides.
      ASSERT_EQ(copyStageTrees({shader}, stageResult->typeTable, table, row.stage, 4, trees, infoLog), 0u);
      ASSERT_EQ(trees.roots.size(), 1u);
      AggregateNode *copied = trees.roots[0]->getAsAggregate();
      // The root must have one child, so a replacement neither drops the use nor adds a node
      // beside it.
      ASSERT_TRUE(copied && copied->children.size() == 1) << int(row.stage);
      TreeNode *node = copied->children[0];
      if (row.replaced) {
        ConstantNode *constant = node->getAsConstant();
        ASSERT_NE(constant, nullptr);
        EXPECT_EQ(constant->type->basicType, BasicType::Int);
        // The value is the count passed to copyStageTrees, here 4.
        EXPECT_EQ(constant->values[0].value.i, 4);
      } else {
        SymbolNode *symbol = node->getAsSymbol();
        ASSERT_NE(symbol, nullptr) << int(row.stage);
        EXPECT_TRUE(symbol->name->equals("gl_VerticesIn")) << int(row.stage);
        // In the other stages the symbol is copied as it is, with its name and with the qualifier
        // still on the copied type.
        EXPECT_EQ(symbol->type->storageQualifier, uint8_t(StorageQualifier::VerticesIn)) << int(row.stage);
      }
    }
    destroyCompileResult(shader);
    destroyCompileResult(stageResult);
  }
  // The log may give a null text when nothing was written to it, so null is read as the empty
  // string.
  EXPECT_STREQ(infoLog.getText() ? infoLog.getText() : "", "");
}

TEST_F(ProgramLink, AShaderWithoutATreeGetsNoRoot) {
  // Never given a root. It is placed in front of a real shader below, so that skipping it shifts
  // the positions of those after it.
  CompileResult *empty = createStageCompileResult();
  ASSERT_NE(empty, nullptr);
  ASSERT_TRUE(prepare({{kVertex, kVertexMain}}));
  // The copy goes to the pool and the type table of the same stage result. Using another pool
  // would leave the nodes with a different lifetime from their types.
  CurrentPoolScope pool(stages.stageResults[kVertex]->pool);
  StageSymbolTable table;
  StageTrees trees;
  EXPECT_EQ(copyStageTrees({empty, stages.shaders[kVertex][0]}, stages.stageResults[kVertex]->typeTable, table,
                           kVertex, 0, trees, infoLog),
            0u);
  ASSERT_EQ(trees.roots.size(), 1u);
  // Each root is paired with the index of its shader in the input list. The only root is at
  // position 0 but came from shader 1, so the position of a root must not be taken for a shader
  // index.
  EXPECT_EQ(trees.shaders, (std::vector<uint32_t>{1}));
  EXPECT_EQ(definitionNames(trees.roots[0]), (Names{"main("}));
  destroyCompileResult(empty);
}

// In an evaluation stage .length() of gl_in is the control stage's output
// vertex count, or 32 without a control stage.
TEST_F(ProgramLink, ALengthInAnEvaluationStageIsThePatchLength) {
  const char *evaluation = "#version 400\nlayout(triangles) in;\n"
                           "void main() { gl_Position = vec4(float(gl_in.length() + 100)); }\n";
  ASSERT_TRUE(prepare({{kVertex, kVertexMain},
                       {1, "#version 400\nlayout(vertices = 5) out;\nvoid main() {}\n"},
                       {2, evaluation}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  // The 5 comes from "vertices = 5" in the control shader and not from the three corners of the
  // triangles layout. The control stage's count must therefore be known before the evaluation
  // stage is copied.
  EXPECT_EQ(intConstants(stages.stageResults[2]->root), (std::vector<int32_t>{5, 100}));
}

// The same evaluation shader with stage 1 left out, so the first constant falls back to 32 while
// the 100 stays as the marker.
TEST_F(ProgramLink, ALengthInAnEvaluationStageWithoutAControlStageIs32) {
  ASSERT_TRUE(prepare({{kVertex, kVertexMain},
                       {2, "#version 400\nlayout(triangles) in;\n"
                           "void main() { gl_Position = vec4(float(gl_in.length() + 100)); }\n"}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  EXPECT_EQ(intConstants(stages.stageResults[2]->root), (std::vector<int32_t>{32, 100}));
}

// Same API and version as the ES rows above, but without a parameter, so that plain TEST_F cases
// can use it.
class EsReachability : public ProgramLink {
protected:
  EsReachability() : ProgramLink(16, ApiKind::Es) {}
};

// Without "main(" both phases of a multi-rate shader are entry points, in
// their order, each with what it calls.
TEST_F(EsReachability, BothPhasesOfAMultiRateShaderAndTheirCalleesAreKept) {
  ASSERT_TRUE(prepare({{kFragment, "#version 310 es\n#extension GL_ZAREL_multi_rate_fragment_shader : require\n"
                                   "#extension GL_OES_sample_variables : require\n"
                                   "#extension GL_OES_shader_multisample_interpolation : require\n"
                                   "precision highp float;\nout vec4 c;\n__fragmentZAREL __intermediateZAREL vec4 t;\n"
                                   "vec4 h() { return vec4(2.0); }\nvec4 unused() { return vec4(3.0); }\n"
                                   "__fragmentZAREL void main() { t = vec4(1.0); }\n"
                                   "sample void main() { c = t + h(); }\n"}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  // The entry points differ by a prefix, "fr!main(" and "sr!main(". The function h comes between
  // them, in front of the second, its only caller, and unused is gone although there is no "main("
  // to start from.
  EXPECT_EQ(definitionNames(stages.stageResults[kFragment]->root), (Names{"fr!main(", "h(", "sr!main("}));
}

} // namespace
} // namespace qa
