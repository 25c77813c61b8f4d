// The cross-stage link over shaders compiled by the real front end: which
// first message a set of stages gives, what a linked stage holds, and that
// a link leaves the compiles untouched and no stage result after a failure.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/StageReferenceChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint8_t kVertex = 0;
constexpr uint8_t kGeometry = 3;
constexpr uint8_t kFragment = 4;
constexpr uint8_t kCompute = 5;

struct StageSource {
  uint8_t stage;
  std::string source;
};

class ProgramLink : public LinkFixture {
protected:
  explicit ProgramLink(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : LinkFixture(apiVersion, kind) {}
  ~ProgramLink() override {
    for (CompileResult *&result : stages.stageResults)
      destroyCompileResult(result);
  }

  /// Compiles the shaders and sets the stages up as the link entry does.
  bool prepare(const std::vector<StageSource> &sources) {
    for (const StageSource &source : sources) {
      KeptShader *shader = compileKept(source.stage, source.source);
      if (!shader)
        return false;
      records.push_back(std::make_unique<ShaderMetadataImpl>());
      if (!fillLinkRecord(*shader->result, *records.back()))
        return false;
      stages.shaders[source.stage].push_back(shader->result);
      stages.linkRecords[source.stage].push_back(records.back().get());
    }
    for (uint8_t s = 0; s < kLinkStageCount; ++s) {
      if (stages.shaders[s].empty())
        continue;
      stageMetadata[s] = std::make_unique<ShaderMetadataImpl>();
      stages.stageMetadata[s] = stageMetadata[s].get();
      stages.stageResults[s] = createStageCompileResult();
      if (!stages.stageResults[s])
        return false;
    }
    return true;
  }

  uint32_t link() { return linkShaders(stages, infoLog, internalLog); }

  LinkStageSet stages;
  std::vector<std::unique_ptr<ShaderMetadataImpl>> records;
  std::unique_ptr<ShaderMetadataImpl> stageMetadata[kLinkStageCount];
  ObjectInfoLog infoLog{false, false};
  ObjectInfoLog internalLog{false, false};
};

const char kVertexMain[] = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
const char kFragmentMain[] = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

struct ProgramCase {
  const char *what;
  std::vector<StageSource> sources;
  uint32_t result;
  const char *log;
};

class ProgramRows : public ProgramLink, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramRows, FirstFailureAndItsMessage) {
  const ProgramCase &c = GetParam();
  ASSERT_TRUE(prepare(c.sources));
  PoolAllocator *callerPool = getCurrentPoolAllocator();
  EXPECT_EQ(link(), c.result);
  EXPECT_EQ(getCurrentPoolAllocator(), callerPool) << "the caller's pool is current again";
  EXPECT_STREQ(infoLog.getText(), c.log);
  EXPECT_STREQ(internalLog.getText(), "");
  for (uint8_t s = 0; s < kLinkStageCount; ++s) {
    if (c.result) {
      EXPECT_EQ(stages.stageResults[s], nullptr) << "stage " << int(s) << " outlives a failed link";
      if (stageMetadata[s]) {
        EXPECT_TRUE(stageMetadata[s]->globalSymbols.empty()) << "stage " << int(s) << " keeps symbols of a freed pool";
        EXPECT_TRUE(stageMetadata[s]->outputSymbols.empty()) << "stage " << int(s);
        EXPECT_TRUE(stageMetadata[s]->inputSymbols.empty()) << "stage " << int(s);
      }
    } else
      EXPECT_EQ(stages.stageResults[s] != nullptr, !stages.shaders[s].empty()) << "stage " << int(s);
  }
}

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
     ""},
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
  const struct {
    StorageQualifier qualifier;
    uint32_t result;
  } cases[] = {
      {StorageQualifier::Temporary, 9}, {StorageQualifier::Global, 9}, {StorageQualifier::BufferBlock, 0},
      {StorageQualifier::Shared, 0}};
  for (const auto &c : cases) {
    GlslType *intType = poolNew<GlslType>();
    ASSERT_NE(intType, nullptr);
    intType->basicType = BasicType::Int;
    intType->storageQualifier = uint8_t(c.qualifier);
    auto *argument = poolNew<SymbolNode>(SourceLocation(), intType, PoolString::create("x"), 1);
    auto *call = poolNew<AggregateNode>(makeSourceLocation(7, 0), intType, OpFunctionCall);
    ASSERT_TRUE(argument && call);
    call->setName(PoolString::create("atomicAdd(i1;i1;"));
    ASSERT_TRUE(call->children.pushBack(argument));
    ObjectInfoLog log(true, false);
    LinkWalk walk;
    walk.infoLog = &log;
    ASSERT_TRUE(runAtomicWalk(walk, call));
    EXPECT_EQ(walk.result, c.result) << int(c.qualifier);
    EXPECT_STREQ(log.getText(),
                 c.result ? "(: 7) ERROR: First parameter of atomicAdd() should be buffer member or shared.\n" : "");
  }
}

/// The operator codes of the stage tree's binary and unary nodes, in tree
/// order, each followed by its left operand's kind.
std::vector<std::string> indexingShapes(TreeNode *root) {
  struct Shapes : TreeTraverser {
    std::vector<std::string> shapes;
  } walk;
  walk.preVisit = 1;
  walk.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
    if (node->op == OpIndexDirect || node->op == OpIndexIndirect) {
      const BinaryNode *left = node->left->getAsBinary();
      const UnaryNode *unary = node->left->getAsUnary();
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

TEST_F(ProgramLink, AVariableIndexIntoATransposeIndexesATemporary) {
  ASSERT_TRUE(prepare({{kFragment, "#version 330\nuniform mat3 m;\nuniform int i;\nout vec4 c;\n"
                                   "void main() { c = vec4(transpose(m)[i] + transpose(m)[1], 1.0); }\n"}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  EXPECT_EQ(indexingShapes(stages.stageResults[kFragment]->root),
            (std::vector<std::string>{"variable temporary = transpose", "direct transpose"}));
}

// The messages of the stage walks carry the line of the offending node.
TEST_F(ProgramLink, AnUndefinedCallIsReportedAtItsLine) {
  ASSERT_TRUE(prepare({{kVertex, "#version 330\nfloat f();\n\nvoid main() {\n  gl_Position = vec4(f());\n}\n"}}));
  infoLog.showIds = true;
  EXPECT_EQ(link(), 9u);
  EXPECT_STREQ(infoLog.getText(), "(: 5) ERROR: Undefined function call: \"f()\".  Function not found.\n");
}

// After the stage's globals are merged, every use of an array declared
// without a size in one shader has the size another shader gives it.
TEST_F(ProgramLink, UsesOfAnUnsizedArrayTakeTheMergedSize) {
  ASSERT_TRUE(prepare({{kFragment, "#version 330\nuniform float a[];\nout vec4 c;\n"
                                   "void main() { c = vec4(a[2] + a[3]); }\n"},
                       {kFragment, "#version 330\nuniform float a[4];\n"}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  struct Uses : TreeTraverser {
    std::vector<std::string> sizes;
  } walk;
  walk.preVisit = 1;
  walk.visitSymbol = [](SymbolNode *node, TreeTraverser *t) {
    if (node->name && node->name->equals("a"))
      static_cast<Uses *>(t)->sizes.push_back(node->type->arraySizes.count()
                                                  ? std::to_string((*node->type->arraySizes.sizes)[0])
                                                  : "none");
  };
  traverseTree(stages.stageResults[kFragment]->root, &walk);
  EXPECT_EQ(walk.sizes, (std::vector<std::string>{"4", "4"}));
}

TEST_F(ProgramLink, AGeometryLayoutIsCompletedFromTheProgramParameters) {
  ASSERT_TRUE(prepare({{kVertex, kVertexMain}, {kGeometry, "#version 330\nvoid main() {}\n"}}));
  GeometryLayoutValues &parameters = stageMetadata[kGeometry]->geometryLayout;
  parameters.inputPrimitive = 0x0004;  // triangles
  parameters.outputPrimitive = 0x0005; // triangle strip
  parameters.verticesOut = 3;
  EXPECT_EQ(link(), 0u);
  EXPECT_EQ(stageMetadata[kGeometry]->geometryLayout.verticesOut, 3);
}

// (kind, name, id) of every node of a tree, in walk order.
std::vector<std::string> nodeSignature(TreeNode *root) {
  struct Collect : TreeTraverser {
    std::vector<std::string> nodes;
  } walk;
  walk.preVisit = 1;
  walk.visitSymbol = [](SymbolNode *node, TreeTraverser *t) {
    static_cast<Collect *>(t)->nodes.push_back(std::string("symbol ") + node->name->c_str() + " " +
                                               std::to_string(node->uniqueId));
  };
  walk.visitAggregate = [](int, AggregateNode *node, TreeTraverser *t) {
    static_cast<Collect *>(t)->nodes.push_back("aggregate " + std::to_string(node->op));
    return true;
  };
  traverseTree(root, &walk);
  return walk.nodes;
}

const char kSharingVertex[] = "#version 330\nuniform vec4 u;\nvec4 f();\nvoid main() { gl_Position = f() + u; }\n";
const char kSharingHelper[] = "#version 330\nuniform vec4 u;\nvec4 f() { return u * 2.0; }\n";

TEST_F(ProgramLink, ALinkedStageHoldsBothShadersUnderOneRootWithSharedIds) {
  ASSERT_TRUE(prepare({{kVertex, kSharingVertex}, {kVertex, kSharingHelper}}));
  CompileResult *first = stages.shaders[kVertex][0];
  CompileResult *second = stages.shaders[kVertex][1];
  std::vector<std::string> firstBefore = nodeSignature(first->root);
  std::vector<std::string> secondBefore = nodeSignature(second->root);
  uint64_t firstBytes = first->pool->getRequestedBytes();
  uint64_t secondBytes = second->pool->getRequestedBytes();
  PoolAllocator *callerPool = getCurrentPoolAllocator();

  ASSERT_EQ(link(), 0u) << infoLog.getText();
  EXPECT_EQ(getCurrentPoolAllocator(), callerPool);

  // The merged root is a sequence of both shaders' statements in order.
  AggregateNode *merged = stages.stageResults[kVertex]->root->getAsAggregate();
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->op, OpSequence);
  uint32_t expected = first->root->getAsAggregate()->children.size() + second->root->getAsAggregate()->children.size();
  EXPECT_EQ(merged->children.size(), expected);

  // Every use of u, in either shader, carries one index.
  std::vector<int32_t> uIds;
  for (const auto &use : symbolUses(merged))
    if (use.first == "u")
      uIds.push_back(use.second);
  ASSERT_EQ(uIds.size(), 2u);
  EXPECT_EQ(uIds[0], uIds[1]);

  // The stage's globals list u once, and the defined f and main.
  const std::vector<const Symbol *> &globals = stageMetadata[kVertex]->globalSymbols;
  uint32_t uCount = 0;
  for (const Symbol *symbol : globals)
    uCount += symbol && symbol->name && symbol->name->equals("u");
  EXPECT_EQ(uCount, 1u);
  EXPECT_NE(findSymbol(globals, "main("), nullptr);
  EXPECT_NE(findSymbol(globals, "f("), nullptr);

  // The compiles are as they were.
  EXPECT_EQ(nodeSignature(first->root), firstBefore);
  EXPECT_EQ(nodeSignature(second->root), secondBefore);
  EXPECT_EQ(first->pool->getRequestedBytes(), firstBytes);
  EXPECT_EQ(second->pool->getRequestedBytes(), secondBytes);
}

TEST_F(ProgramLink, TheStageKeepsTheLargestVersionAndTheShadersInterfaceLists) {
  ASSERT_TRUE(prepare({{kFragment, "#version 330\nin vec2 t;\nout vec4 c;\nvoid main() { c = vec4(t, 0.0, 1.0); }\n"},
                       {kFragment, "#version 400\nvoid unused() {}\n"}}));
  // The link entry copies each shader's interface lists into its record.
  records[0]->outputSymbols.push_back(findSymbol(records[0]->globalSymbols, "c"));
  records[0]->inputSymbols.push_back(findSymbol(records[0]->globalSymbols, "t"));
  records[1]->codeGeneratorByte = 1;
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  const ShaderMetadataImpl &stage = *stageMetadata[kFragment];
  EXPECT_EQ(stage.versionCode, std::max(records[0]->versionCode, records[1]->versionCode));
  EXPECT_GT(records[1]->versionCode, records[0]->versionCode);
  EXPECT_EQ(stage.codeGeneratorByte, 1);
  ASSERT_EQ(stage.outputSymbols.size(), 1u);
  EXPECT_STREQ(stage.outputSymbols[0]->name->c_str(), "c");
  EXPECT_NE(stage.outputSymbols[0], records[0]->outputSymbols[0]) << "the stage keeps copies of its own";
  ASSERT_EQ(stage.inputSymbols.size(), 1u);
  EXPECT_STREQ(stage.inputSymbols[0]->name->c_str(), "t");
}

TEST_F(ProgramLink, AStageOutlivesTheCompilesItWasLinkedFrom) {
  ASSERT_TRUE(prepare({{kVertex, kSharingVertex}, {kVertex, kSharingHelper}}));
  ASSERT_EQ(link(), 0u) << infoLog.getText();
  std::vector<std::string> linked = nodeSignature(stages.stageResults[kVertex]->root);
  for (auto &shader : shaders) {
    destroyCompileResult(shader->result);
    shader->result = nullptr;
  }
  // Under AddressSanitizer a node, type or name left in a compile's pool is
  // a use after free here.
  EXPECT_EQ(nodeSignature(stages.stageResults[kVertex]->root), linked);
  for (const Symbol *symbol : stageMetadata[kVertex]->globalSymbols)
    EXPECT_NE(symbol->name->c_str(), nullptr);
}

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

TEST_P(EsProgramRows, TheProgramRulesRunAfterTheStages) {
  const EsCase &c = GetParam();
  ASSERT_TRUE(prepare({{kVertex, c.vertex}, {kFragment, c.fragment}}));
  EXPECT_EQ(link(), c.result);
  EXPECT_STREQ(infoLog.getText(), c.log);
}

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

} // namespace
} // namespace qa
