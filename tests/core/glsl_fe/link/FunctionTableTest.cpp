// The preliminary pass's walk through calls (the function table, the
// subroutine bookkeeping, the two recursion checks, the binding of call
// arguments a callee may use in place and the bound on call-path walks) and
// its array extents and range checks, over shaders compiled by the real
// front end.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/LinkTraverser.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint8_t kVertex = 0;
constexpr uint8_t kTessControl = 1;
constexpr uint8_t kGeometry = 3;
constexpr uint8_t kFragment = 4;

/// Counts how often \p text occurs in \p log.
int occurrences(const std::string &log, const std::string &text) {
  int count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
    ++count;
  return count;
}

/// Records every symbol the walk visits, by name.
class SymbolRecordingPass : public PreliminaryTraverser {
public:
  using PreliminaryTraverser::PreliminaryTraverser;
  void visitSymbol(SymbolNode *node, void *context) override {
    seen.push_back(node->name ? node->name->c_str() : "");
    PreliminaryTraverser::visitSymbol(node, context);
  }
  std::vector<std::string> seen;
};

class FunctionTableTest : public LinkFixture {
protected:
  FunctionTableTest() : LinkFixture(40) {}

  /// Compiles \p source for \p stage and runs the preliminary pass (with
  /// the GL mode \p inputPrimitive as the stage's geometry input, as the
  /// link gives it); its result code, or -1 when the compile fails.
  int32_t walk(const std::string &source, uint8_t stage = kFragment, uint32_t inputPrimitive = 0xffffffffu) {
    shader = compileKept(stage, source);
    if (!shader)
      return -1;
    shader->metadata.geometryLayout.inputPrimitive = inputPrimitive;
    log = std::make_unique<ObjectInfoLog>(false, true);
    pass = std::make_unique<SymbolRecordingPass>(log.get(), nullptr, stage, &shader->metadata,
                                                 &shader->result->typeTable);
    return runLinkTraverser(*pass, shader->result->root);
  }

  /// Every aggregate of operator \p op whose mangled name starts with
  /// \p prefix ("f(" for the calls of f), in tree order.
  std::vector<AggregateNode *> aggregates(uint16_t op, const std::string &prefix) {
    struct Collect : TreeTraverser {
      std::vector<AggregateNode *> nodes;
    } collect;
    collect.preVisit = 1;
    collect.visitAggregate = [](int, AggregateNode *node, TreeTraverser *t) {
      static_cast<Collect *>(t)->nodes.push_back(node);
      return true;
    };
    traverseTree(shader->result->root, &collect);
    std::vector<AggregateNode *> named;
    for (AggregateNode *node : collect.nodes)
      if (node->op == op && node->name && std::string(node->name->c_str()).rfind(prefix, 0) == 0)
        named.push_back(node);
    return named;
  }

  /// The mangled name of the function whose calls start with \p prefix.
  std::string calleeName(const std::string &prefix) {
    std::vector<AggregateNode *> calls = aggregates(OpFunctionCall, prefix);
    return calls.empty() ? std::string() : calls[0]->name->c_str();
  }

  std::string text() const { return log ? log->getText() : ""; }

  /// The unique id of the first symbol node named \p name.
  uint32_t idOf(const char *name) {
    for (const auto &use : symbolUses(shader->result->root))
      if (use.first == name)
        return uint32_t(use.second);
    ADD_FAILURE() << "no use of " << name;
    return 0;
  }

  /// The size implicitArraySizes records for \p name; -1 without one.
  int32_t recordedSize(const char *name) {
    auto found = pass->implicitArraySizes.find(idOf(name));
    return found == pass->implicitArraySizes.end() ? -1 : found->second;
  }

  KeptShader *shader = nullptr;
  std::unique_ptr<ObjectInfoLog> log;
  std::unique_ptr<SymbolRecordingPass> pass;
};

TEST_F(FunctionTableTest, RecursionIsReportedOnceAtTheSecondVisitOfTheCall) {
  ASSERT_EQ(walk("#version 400\nuniform float u;\nout vec4 c;\n"
                 "float f(float x) { return x > 0.0 ? f(x - 1.0) : u; }\n"
                 "void main() { c = vec4(f(u)); }\n"),
            kLinkError);
  EXPECT_EQ(occurrences(text(), "Function call recursion detected."), 1) << text();
  // main's call and f's own call were each walked once before the inner
  // call came round again.
  EXPECT_EQ(pass->functionTable.getCallSites(calleeName("f("))->size(), 2u);
}

TEST_F(FunctionTableTest, CallSitesAreRecordedPerWalkAlongEveryCallPath) {
  ASSERT_EQ(walk("#version 400\nuniform float u;\nout vec4 c;\n"
                 "float g(float y) { return y * 2.0; }\n"
                 "float f(float x) { return g(x); }\n"
                 "void main() { c = vec4(f(u) + f(u + 1.0)); }\n"),
            kLinkOk)
      << text();
  const std::vector<CallSite> *sites = pass->functionTable.getCallSites(calleeName("g("));
  ASSERT_NE(sites, nullptr);
  std::vector<AggregateNode *> calls = aggregates(OpFunctionCall, "g(");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(sites->size(), 2u);
  EXPECT_EQ((*sites)[0].call, calls[0]);
  EXPECT_EQ((*sites)[1].call, calls[0]);
  EXPECT_EQ(pass->functionTable.getCallArguments(calls[0]), (*sites)[0].arguments);
  EXPECT_EQ(pass->functionTable.getCallSites(calleeName("f("))->size(), 2u);
  // g's parameter y is visited inside g's body once per call path.
  int yVisits = 0;
  for (const std::string &name : pass->seen)
    yVisits += name == "y" ? 1 : 0;
  EXPECT_EQ(yVisits, 2);
}

TEST_F(FunctionTableTest, OnlyCalledFunctionsAreWalkedAndOnlyEntryFunctionsCollectSymbols) {
  ASSERT_EQ(walk("#version 400\nuniform float u; uniform float v; uniform float w;\nout vec4 c;\n"
                 "float declared(float x);\n"
                 "float unused() { return w; }\n"
                 "float used() { return v; }\n"
                 "void main() { c = vec4(declared(u * 2.0) + used()); }\n"),
            kLinkOk)
      << text();
  EXPECT_FALSE(pass->functionTable.contains(calleeName("declared(")));
  EXPECT_TRUE(pass->functionTable.contains("unused("));
  EXPECT_TRUE(pass->functionTable.getCallSites("unused(")->empty());
  // The declared function's argument is walked as an ordinary child, the
  // called function's body through its call, the uncalled one never.
  EXPECT_EQ(pass->seen, (std::vector<std::string>{"c", "u", "v"}));
  const std::set<uint32_t> *used = pass->functionTable.getUsedSymbols("main(");
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used->size(), 3u);
  EXPECT_TRUE(pass->functionTable.getUsedSymbols("used(")->empty());
}

TEST_F(FunctionTableTest, AQuestionAboutACallNeverWalkedHasNoAnswer) {
  ASSERT_EQ(walk("#version 400\nuniform float u;\nout vec4 c;\n"
                 "float g(float y) { return y; }\n"
                 "float f(float x) { return g(x); }\n"
                 "void main() { c = vec4(u); }\n"),
            kLinkOk);
  std::vector<AggregateNode *> calls = aggregates(OpFunctionCall, "g(");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(pass->functionTable.getCallArguments(calls[0]), nullptr);
  EXPECT_EQ(pass->functionTable.getCallBinding(calls[0]).parameters, nullptr);
}

TEST_F(FunctionTableTest, SubroutineCallsCountReachAndDetectRecursion) {
  const std::string types = "#version 400\nsubroutine float T(float x);\nsubroutine uniform T u;\n"
                            "uniform float k;\nout vec4 c;\n";
  ASSERT_EQ(walk(types + "subroutine(T) float f(float x) { return x * k; }\n"
                         "subroutine(T) float g(float x) { return x; }\n"
                         "void main() { c = vec4(u(1.0) + u(2.0)); }\n"),
            kLinkOk)
      << text();
  const SubroutineTable &table = pass->subroutineTable;
  ASSERT_EQ(table.callCounts.size(), 1u);
  EXPECT_EQ(table.callCounts.begin()->second, 2);
  EXPECT_TRUE(table.activeFunctions.empty());
  ASSERT_EQ(table.subroutineTypes.count("T"), 1u);
  EXPECT_EQ(table.subroutineTypes.at("T").called, 1);
  EXPECT_EQ(table.subroutineTypes.at("T").functions.size(), 2u);
  for (const auto &entry : table.reachableFunctions)
    EXPECT_EQ(entry.second.reachable, 1);
  // Both candidate bodies are walked at each of the two calls.
  int kVisits = 0;
  for (const std::string &name : pass->seen)
    kVisits += name == "k" ? 1 : 0;
  EXPECT_EQ(kVisits, 2);

  ASSERT_EQ(walk(types + "subroutine(T) float f(float x) { return u(x); }\n"
                         "void main() { c = vec4(u(1.0)); }\n"),
            kLinkError);
  EXPECT_EQ(occurrences(text(), "Potential for subroutine call recursion detected."), 1) << text();
}

TEST_F(FunctionTableTest, VariableArgumentsAreBoundByWhatTheCalleeDoesWithThem) {
  struct Row {
    const char *what;
    const char *function;
    const char *call;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {"f writes neither", "float f(float a, float b) { return a + b; }", "c = vec4(f(x, x));", {1, 1}},
      {"f writes only the first", "float f(out float a, float b) { a = b; return b; }", "c = vec4(f(x, x));",
       {1, 0}},
      {"f writes only the second", "float f(float a, inout float b) { b = a; return a; }", "c = vec4(f(x, x));",
       {0, 1}},
      {"a mediump parameter bound to a highp float", "float f(mediump float a) { return a; }",
       "c = vec4(f(h));", {0}},
      {"a mediump sampler parameter bound to a highp sampler",
       "vec4 f(mediump sampler2D a) { return texture(a, vec2(0.0)); }", "c = f(s);", {1}},
      {"a double", "float f(double a) { return float(a); }", "c = vec4(f(d));", {0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(walk(std::string("#version 400\nout vec4 c;\nuniform highp float h;\nuniform highp sampler2D s;\n"
                               "uniform double d;\n") +
                   row.function + "\nvoid main() { float x = h; " + row.call + " }\n"),
              kLinkOk)
        << text();
    std::vector<AggregateNode *> calls = aggregates(OpFunctionCall, "f(");
    ASSERT_EQ(calls.size(), 1u);
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < calls[0]->children.size(); ++i)
      bytes.push_back(calls[0]->children[i]->getAsSymbol()->argumentByReference);
    EXPECT_EQ(bytes, row.bytes);
  }
}

TEST_F(FunctionTableTest, AnExpressionArgumentIsWalkedInItsParametersContextWithoutAByte) {
  ASSERT_EQ(walk("#version 400\nout vec4 c;\nuniform float u;\nfloat a[2];\n"
                 "void f(out float r) { r = 1.0; }\n"
                 "void main() { f(a[int(u)]); c = vec4(a[0]); }\n"),
            kLinkOk)
      << text();
  std::vector<AggregateNode *> calls = aggregates(OpFunctionCall, "f(");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]->children[0]->getAsSymbol(), nullptr);
  EXPECT_TRUE(pass->functionTable.getCallArguments(calls[0]) != nullptr);
}

TEST_F(FunctionTableTest, ACallTreeWhosePathsMultiplyFailsPromptlyAndSmallCallsLink) {
  // Depth 30, fan-out 2: 2^30 walks of the innermost body if nothing
  // bounded them.
  std::string tree = "#version 400\nuniform float u;\nout vec4 c;\nfloat f0(float x) { return x; }\n";
  for (int d = 1; d <= 30; ++d)
    tree += "float f" + std::to_string(d) + "(float x) { return f" + std::to_string(d - 1) + "(x) + f" +
            std::to_string(d - 1) + "(x); }\n";
  tree += "void main() { c = vec4(f30(u)); }\n";
  EXPECT_EQ(walk(tree), kLinkOutOfResources);

  std::string many = "#version 400\nuniform float u;\nout vec4 c;\n";
  std::string sum = "u";
  for (int i = 0; i < 64; ++i) {
    many += "float g" + std::to_string(i) + "(float x) { return x * " + std::to_string(i) + ".0; }\n";
    sum += " + g" + std::to_string(i) + "(u)";
  }
  many += "void main() { c = vec4(" + sum + "); }\n";
  EXPECT_EQ(walk(many), kLinkOk) << text();
}

using ArrayExtentTest = FunctionTableTest;

TEST_F(ArrayExtentTest, BuiltinArraysRecordTheirExtentsAndRefuseIndicesPastTheirLimits) {
  struct Row {
    const char *what;
    uint8_t stage;
    const char *source;
    const char *array;
    int32_t result;
    int32_t size; ///< recorded size, when the walk succeeds
    const char *message;
  };
  const Row rows[] = {
      {"gl_TexCoord[7]", kFragment, "#version 130\nvoid main() { gl_FragColor = gl_TexCoord[7]; }\n", "gl_TexCoord",
       kLinkOk, 8, ""},
      {"gl_SampleMask[0]", kFragment, "#version 400\nvoid main() { gl_SampleMask[0] = 1; }\n", "gl_SampleMask",
       kLinkOk, 1, ""},
      {"gl_SampleMask[1]", kFragment, "#version 400\nvoid main() { gl_SampleMask[1] = 1; }\n", "gl_SampleMask",
       kLinkError, 0, "gl_SampleMask's index is out of range."},
      {"gl_SampleMask dynamically", kFragment,
       "#version 400\nuniform int i;\nvoid main() { gl_SampleMask[i] = 1; }\n", "gl_SampleMask", kLinkOk, 1, ""},
      {"gl_ClipDistance at 2 then 5", kVertex,
       "#version 130\nvoid main() { gl_ClipDistance[2] = 1.0; gl_ClipDistance[5] = 1.0; gl_Position = "
       "vec4(0.0); }\n",
       "gl_ClipDistance", kLinkOk, 6, ""},
      {"gl_ClipDistance at 5 then 2", kVertex,
       "#version 130\nvoid main() { gl_ClipDistance[5] = 1.0; gl_ClipDistance[2] = 1.0; gl_Position = "
       "vec4(0.0); }\n",
       "gl_ClipDistance", kLinkOk, 6, ""},
      {"a nine-element gl_ClipDistance indexed dynamically", kVertex,
       "#version 130\nout float gl_ClipDistance[9];\nuniform int i;\n"
       "void main() { gl_ClipDistance[i] = 1.0; gl_Position = vec4(0.0); }\n",
       "gl_ClipDistance", kLinkError, 0, "gl_ClipDistance's array size is out of range."},
      {"gl_TessLevelOuter dynamically", kTessControl,
       "#version 400\nlayout(vertices = 1) out;\nuniform int i;\nvoid main() { gl_TessLevelOuter[i] = 1.0; }\n",
       "gl_TessLevelOuter", kLinkOk, 4, ""},
      {"gl_TessLevelInner dynamically", kTessControl,
       "#version 400\nlayout(vertices = 1) out;\nuniform int i;\nvoid main() { gl_TessLevelInner[i] = 1.0; }\n",
       "gl_TessLevelInner", kLinkOk, 2, ""},
      {"the last index of i32 on an implicitly sized array", kFragment,
       "#version 130\nfloat a[];\nvoid main() { a[2147483647] = 1.0; gl_FragColor = vec4(1.0); }\n", "a",
       kLinkOutOfResources, 0, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(walk(row.source, row.stage), row.result) << text();
    if (row.result == kLinkOk)
      EXPECT_EQ(recordedSize(row.array), row.size);
    else if (row.message)
      EXPECT_EQ(occurrences(text(), row.message), 1) << text();
    else
      EXPECT_EQ(text(), "");
  }
}

TEST_F(ArrayExtentTest, GeometryInputsAreBoundedByTheInputPrimitive) {
  struct Row {
    const char *what;
    uint32_t primitive; ///< GL primitive mode
    const char *index;
    int32_t result;
  };
  const Row rows[] = {
      {"triangles at 2", 4, "2", kLinkOk},
      {"triangles at 3", 4, "3", kLinkError},
      {"lines at 2", 1, "2", kLinkError},
      {"line strip at 5", 3, "5", kLinkOk},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(walk(std::string("#version 150\nlayout(points, max_vertices = 1) out;\nin vec4 v[];\n"
                               "void main() { gl_Position = v[") +
                       row.index + "]; EmitVertex(); }\n",
                   kGeometry, row.primitive),
              row.result)
        << text();
    EXPECT_EQ(text(), "");
  }
}

TEST_F(ArrayExtentTest, SelectedPerVertexMembersListTheirQualifiers) {
  ASSERT_EQ(walk("#version 400\nlayout(vertices = 1) out;\n"
                 "void main() { gl_out[gl_InvocationID].gl_Position = vec4(1.0); }\n",
                 kTessControl),
            kLinkOk)
      << text();
  EXPECT_EQ(pass->selectedMemberQualifiers.count(uint32_t(StorageQualifier::PositionOut)), 1u);
  EXPECT_EQ(pass->selectedMemberQualifiers.count(uint32_t(StorageQualifier::PointSizeOut)), 0u);
}

/// A product tree as text: symbols by name, products as "(L op R)".
std::string productText(TreeNode *node) {
  if (SymbolNode *symbol = node ? node->getAsSymbol() : nullptr)
    return symbol->name ? symbol->name->c_str() : "?";
  BinaryNode *binary = node ? node->getAsBinary() : nullptr;
  if (!binary)
    return "?";
  const char *op = binary->op == OpMul                 ? "*"
                   : binary->op == OpVectorTimesScalar ? "vs"
                   : binary->op == OpMatrixTimesVector ? "mv"
                   : binary->op == OpMatrixTimesScalar ? "ms"
                   : binary->op == OpMatrixTimesMatrix ? "mm"
                                                       : "op";
  return "(" + productText(binary->left) + " " + op + " " + productText(binary->right) + ")";
}

TEST_F(ArrayExtentTest, ScalarProductsAreReassociatedUnlessTheStageUsesPrecise) {
  struct Row {
    const char *expression;
    const char *rewritten;
  };
  const Row rows[] = {
      {"(v * s1) * s2", "(v vs (s1 * s2))"},
      {"((m * s1) * s2) * v", "((m ms (s1 * s2)) mv v)"},
      {"(m * v) * s1", "(m mv (v vs s1))"},
      {"(m * n) * v", "(m mv (n mv v))"},
      {"((v * s1) * s2) * s3", "(v vs (s1 * (s2 * s3)))"},
      {"(s1 * v) * s2", "((s1 vs v) vs s2)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.expression);
    for (bool precise : {false, true}) {
      std::string source = std::string("#version 400\nuniform vec4 v; uniform mat4 m; uniform mat4 n;\n"
                                       "uniform float s1; uniform float s2; uniform float s3;\nout vec4 c;\n") +
                           (precise ? "precise out float p;\n" : "") + "void main() { c = " + row.expression +
                           "; }\n";
      shader = compileKept(kFragment, source);
      ASSERT_NE(shader, nullptr);
      PreliminaryTraverser walker(nullptr, nullptr, kFragment, &shader->metadata, &shader->result->typeTable);
      walker.preciseUsed = shader->result->lists.usesPrecise;
      std::string before;
      struct FindAssign : TreeTraverser {
        BinaryNode *assign = nullptr;
      } find;
      find.preVisit = 1;
      find.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
        if (node->op == OpAssign)
          static_cast<FindAssign *>(t)->assign = node;
        return true;
      };
      traverseTree(shader->result->root, &find);
      ASSERT_NE(find.assign, nullptr);
      before = productText(find.assign->right);
      ASSERT_EQ(runLinkTraverser(walker, shader->result->root), kLinkOk);
      EXPECT_EQ(productText(find.assign->right), precise ? before : std::string(row.rewritten)) << before;
    }
  }
}

} // namespace
} // namespace qa
