// The preliminary pass's walk through calls (the function table, the
// subroutine bookkeeping, the two recursion checks, the binding of call
// arguments a callee may use in place and the bound on call-path walks) and
// its array extents and range checks, the phase rules of multi-rate
// fragment shaders, and the array index flattening after it, over shaders
// compiled by the real front end.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/link/inc/ArrayIndexFlattening.h"
#include "core/glsl_fe/link/inc/LinkTraverser.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

// These numbers go both to compileKept and to the pass's constructor, so a test must hand the same
// one to each; a mismatch would check a shader by another stage's rules.
constexpr uint8_t kFunctionTableVertex = 0;
constexpr uint8_t kTessControl = 1;
constexpr uint8_t kFunctionTableGeometry = 3;
constexpr uint8_t kFunctionTableFragment = 4;

/// Counts how often \p text occurs in \p log.
int occurrences(const std::string &log, const std::string &text) {
  // The search resumes behind the whole match, so overlapping occurrences count once. The text
  // must not be empty: an empty string matches again at the same position and the loop would not
  // end, which is why callers test for an empty message first.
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
    // Recording comes before the base class handles the node, so a symbol the base visit goes on
    // to refuse is still in the list. A node without a name adds an empty string, which keeps one
    // entry per visit.
    seen.push_back(node->name ? node->name->c_str() : "");
    PreliminaryTraverser::visitSymbol(node, context);
  }
  // Names stay in walk order with their repeats. A function body is walked again for each call
  // that reaches it, so the number of repeats of a name tells how many call paths led to it.
  std::vector<std::string> seen;
};

// Holds the results of the latest walk() only: shader, log and pass are all replaced by the next
// one, so anything taken from them must be used before walking again. The ArrayExtentTest,
// PhaseRuleTest and FlatteningTest suites are aliases of this fixture and share its helpers.
class FunctionTableTest : public LinkFixture {
protected:
  FunctionTableTest() : LinkFixture(40) {}

  /// Compiles \p source for \p stage and runs the preliminary pass (with
  /// the GL mode \p inputPrimitive as the stage's geometry input, as the
  /// link gives it); its result code, or -1 when the compile fails.
  int32_t walk(const std::string &source, uint8_t stage = kFunctionTableFragment, uint32_t inputPrimitive = 0xffffffffu) {
    // A failed compile returns -1 before the log and pass are replaced, so after -1 those two
    // still belong to the previous walk, or are null if there was none.
    shader = compileKept(stage, source);
    if (!shader)
      return -1;
    shader->metadata.geometryLayout.inputPrimitive = inputPrimitive;
    // The renumbering has to come before the pass runs, because the pass files array sizes under
    // symbol ids and recordedSize() looks them up by the ids the tree holds afterwards.
    placeGlobalsById();
    // The log is created first because the pass is given its bare pointer. The same goes for the
    // metadata and the type table, which stay in the kept shader.
    log = std::make_unique<ObjectInfoLog>(false, true);
    pass = std::make_unique<SymbolRecordingPass>(log.get(), nullptr, stage, &shader->metadata,
                                                 &shader->result->typeTable);
    return runLinkTraverser(*pass, shader->result->root);
  }

  /// As the link does: the stage's globals, the built-ins it uses among
  /// them, numbered by their position in the list, the tree's symbol nodes
  /// renumbered to match.
  void placeGlobalsById() {
    // placed becomes the new global list, and positions maps a symbol's old id to its index in
    // that list. Two globals with the old ids 70 and 75, say, get the new ids 0 and 1.
    std::vector<const Symbol *> placed;
    std::map<uint32_t, uint32_t> positions;
    // Copies: built-in symbols are shared by every compile.
    auto place = [&](const Symbol *global) {
      // The copy is the one that gets the new id; writing it into the shared symbol would change
      // the built-in for later compiles. A global whose old id already has a position is skipped,
      // so it keeps its first one.
      Symbol *copy = global->clone();
      if (!copy || positions.count(global->uniqueId))
        return;
      // The position is the list's size before the push, so the id stored in the copy equals the
      // index it is about to take.
      positions[global->uniqueId] = uint32_t(placed.size());
      copy->uniqueId = uint32_t(placed.size());
      placed.push_back(copy);
    };
    // Globals from the metadata go in first, so the built-ins found in the tree are numbered after
    // them.
    for (const Symbol *global : shader->metadata.globalSymbols)
      place(global);
    struct Collect : TreeTraverser {
      std::vector<SymbolNode *> nodes;
    } collect;
    collect.preVisit = 1;
    // The callback captures nothing and reaches its own data by casting the traverser it is handed
    // back to Collect. The same pattern serves the other small traversers in these tests.
    collect.visitSymbol = [](SymbolNode *node, TreeTraverser *t) { static_cast<Collect *>(t)->nodes.push_back(node); };
    traverseTree(shader->result->root, &collect);
    for (SymbolNode *node : collect.nodes) {
      // Only nodes whose name starts with "gl_" and whose id has no position yet pass this test.
      // The first use of a built-in places it, and later uses then find its id in positions, so it
      // enters the list once.
      if (positions.count(uint32_t(node->uniqueId)) || !node->name || !node->type ||
          std::string(node->name->c_str()).rfind("gl_", 0) != 0)
        continue;
      // The tree offers only a node for the built-in, so a symbol is made from the node's name,
      // type and id. It must carry the old id when it reaches place(), since that is the key the
      // node is looked up by below.
      VariableSymbol *builtin = poolNew<VariableSymbol>();
      if (!builtin || !builtin->type.copyFrom(*node->type, false))
        continue;
      builtin->name = node->name;
      builtin->uniqueId = uint32_t(node->uniqueId);
      place(builtin);
    }
    // Now that the whole list is known, the nodes take their new ids. A node whose id has no
    // position keeps the one it had.
    for (SymbolNode *node : collect.nodes) {
      auto found = positions.find(uint32_t(node->uniqueId));
      if (found != positions.end())
        node->uniqueId = int32_t(found->second);
    }
    // From here on the symbol at index i of the list has the id i, and the nodes that refer to it
    // say the same.
    shader->metadata.globalSymbols = placed;
  }

  /// Every aggregate of operator \p op whose mangled name starts with
  /// \p prefix ("f(" for the calls of f), in tree order.
  std::vector<AggregateNode *> aggregates(uint16_t op, const std::string &prefix) {
    // This goes over the tree itself, not along calls, so a call node turns up once here however
    // many call paths lead to it. That makes it the reference against which the call sites of the
    // pass are compared.
    struct Collect : TreeTraverser {
      std::vector<AggregateNode *> nodes;
    } collect;
    collect.preVisit = 1;
    collect.visitAggregate = [](int, AggregateNode *node, TreeTraverser *t) {
      static_cast<Collect *>(t)->nodes.push_back(node);
      // Returning true lets the traversal go on into the children; without it a call nested in
      // another call's arguments would be missed.
      return true;
    };
    traverseTree(shader->result->root, &collect);
    // The prefix is matched at position 0 only, and the opening parenthesis belongs in it: "f("
    // does not pick up a function named f1.
    std::vector<AggregateNode *> named;
    for (AggregateNode *node : collect.nodes)
      if (node->op == op && node->name && std::string(node->name->c_str()).rfind(prefix, 0) == 0)
        named.push_back(node);
    return named;
  }

  /// The mangled name of the function whose calls start with \p prefix.
  std::string calleeName(const std::string &prefix) {
    // Works only for functions that some call in the tree names; otherwise the result is an empty
    // string. Tests about an uncalled function therefore write out its name themselves.
    std::vector<AggregateNode *> calls = aggregates(OpFunctionCall, prefix);
    return calls.empty() ? std::string() : calls[0]->name->c_str();
  }

  std::string text() const { return log ? log->getText() : ""; }

  /// The unique id of the first symbol node named \p name.
  uint32_t idOf(const char *name) {
    // The id is read from the tree, so it is the renumbered one once walk() has run. A missing
    // name records a test failure and returns 0, which may be a real id, so the value means
    // nothing in that case.
    for (const auto &use : symbolUses(shader->result->root))
      if (use.first == name)
        return uint32_t(use.second);
    ADD_FAILURE() << "no use of " << name;
    return 0;
  }

  /// The size implicitArraySizes records for \p name; -1 without one.
  int32_t recordedSize(const char *name) {
    // Absence is reported as -1 to keep it apart from the recorded sizes, which are one or more in
    // these tests.
    auto found = pass->implicitArraySizes.find(idOf(name));
    return found == pass->implicitArraySizes.end() ? -1 : found->second;
  }

  KeptShader *shader = nullptr;
  // Members are destroyed in reverse order of declaration, so the pass goes before the log it
  // points to. Keep this order.
  std::unique_ptr<ObjectInfoLog> log;
  std::unique_ptr<SymbolRecordingPass> pass;
};

TEST_F(FunctionTableTest, RecursionIsReportedOnceAtTheSecondVisitOfTheCall) {
  // The expected code is kLinkError and not -1, which shows that the front end lets this recursion
  // through and the pass is what refuses it.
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
  // The source has one call of g in its text but two ways to reach it: main calls f twice, and
  // each time f's body is walked down to the same g(x). One node times two paths gives two call
  // sites.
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
  // Both sites name the same node, since the tree is not copied per path. Asked by node, the table
  // answers with the arguments of the first site.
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
  // Three kinds of function side by side: declared() has no body, unused() has a body but no call,
  // and used() has both. Each reads or receives a different uniform, so the symbols seen tell
  // which parts were walked.
  ASSERT_EQ(walk("#version 400\nuniform float u; uniform float v; uniform float w;\nout vec4 c;\n"
                 "float declared(float x);\n"
                 "float unused() { return w; }\n"
                 "float used() { return v; }\n"
                 "void main() { c = vec4(declared(u * 2.0) + used()); }\n"),
            kLinkOk)
      << text();
  // A prototype alone makes no entry in the table, although main calls it. unused() has an entry
  // with an empty list of call sites.
  EXPECT_FALSE(pass->functionTable.contains(calleeName("declared(")));
  // A function without parameters has nothing after the parenthesis in its mangled name, so the
  // literal is the full key.
  EXPECT_TRUE(pass->functionTable.contains("unused("));
  EXPECT_TRUE(pass->functionTable.getCallSites("unused(")->empty());
  // The declared function's argument is walked as an ordinary child, the
  // called function's body through its call, the uncalled one never.
  EXPECT_EQ(pass->seen, (std::vector<std::string>{"c", "u", "v"}));
  // The three symbols are c, u and v. v is read in the body of used(), yet it is filed under main,
  // the entry function being walked at that moment, and the set of used() stays empty.
  const std::set<uint32_t> *used = pass->functionTable.getUsedSymbols("main(");
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used->size(), 3u);
  EXPECT_TRUE(pass->functionTable.getUsedSymbols("used(")->empty());
}

TEST_F(FunctionTableTest, AQuestionAboutACallNeverWalkedHasNoAnswer) {
  // f is never called, so its body is not walked, and the call of g inside it exists in the tree
  // without ever getting a call site.
  ASSERT_EQ(walk("#version 400\nuniform float u;\nout vec4 c;\n"
                 "float g(float y) { return y; }\n"
                 "float f(float x) { return g(x); }\n"
                 "void main() { c = vec4(u); }\n"),
            kLinkOk);
  std::vector<AggregateNode *> calls = aggregates(OpFunctionCall, "g(");
  ASSERT_EQ(calls.size(), 1u);
  // Both questions must cope with a node the table does not know: they give null arguments and a
  // binding without parameters.
  EXPECT_EQ(pass->functionTable.getCallArguments(calls[0]), nullptr);
  EXPECT_EQ(pass->functionTable.getCallBinding(calls[0]).parameters, nullptr);
}

TEST_F(FunctionTableTest, SubroutineCallsCountReachAndDetectRecursion) {
  const std::string types = "#version 400\nsubroutine float T(float x);\nsubroutine uniform T u;\n"
                            "uniform float k;\nout vec4 c;\n";
  // Two calls go through the one subroutine uniform, and two functions match its type. The counts
  // below follow from that: one entry in callCounts with the value 2, and two functions under the
  // type T.
  ASSERT_EQ(walk(types + "subroutine(T) float f(float x) { return x * k; }\n"
                         "subroutine(T) float g(float x) { return x; }\n"
                         "void main() { c = vec4(u(1.0) + u(2.0)); }\n"),
            kLinkOk)
      << text();
  const SubroutineTable &table = pass->subroutineTable;
  ASSERT_EQ(table.callCounts.size(), 1u);
  EXPECT_EQ(table.callCounts.begin()->second, 2);
  // Once the walk is over nothing may remain active, as each candidate body that was entered has
  // also been left.
  EXPECT_TRUE(table.activeFunctions.empty());
  ASSERT_EQ(table.subroutineTypes.count("T"), 1u);
  EXPECT_EQ(table.subroutineTypes.at("T").called, 1);
  EXPECT_EQ(table.subroutineTypes.at("T").functions.size(), 2u);
  for (const auto &entry : table.reachableFunctions)
    EXPECT_EQ(entry.second.reachable, 1);
  // Both candidate bodies are walked at each of the two calls.
  int kVisits = 0;
  // k is read in f but not in g, so this counts the walks of f alone: one for u(1.0) and one for
  // u(2.0).
  for (const std::string &name : pass->seen)
    kVisits += name == "k" ? 1 : 0;
  EXPECT_EQ(kVisits, 2);

  // Here f calls u, and u may select f again, so one candidate is enough to close the circle.
  // Which function u selects is not known at link time, hence a potential recursion. This walk
  // replaces the pass, so table must not be used any more.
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
    // The expected argumentByReference of each argument, in order: 1 when the callee may use the
    // caller's variable in place, 0 when it may not.
    std::vector<uint8_t> bytes;
  };
  // In the first three rows both parameters are bound to the same x. If f writes one of them, the
  // other must not share the variable, or it would change under the callee: writing a gives {1,
  // 0}, writing b gives {0, 1}, and writing neither leaves {1, 1}. The other rows show that a
  // differing precision rules out sharing for a float but not for a sampler, and that a double is
  // not shared even when its type matches.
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
    // x is a local variable initialised from h, so the rows that pass it twice bind one plain
    // variable to two parameters, while h, s and d are passed as uniforms.
    ASSERT_EQ(walk(std::string("#version 400\nout vec4 c;\nuniform highp float h;\nuniform highp sampler2D s;\n"
                               "uniform double d;\n") +
                   row.function + "\nvoid main() { float x = h; " + row.call + " }\n"),
              kLinkOk)
        << text();
    std::vector<AggregateNode *> calls = aggregates(OpFunctionCall, "f(");
    ASSERT_EQ(calls.size(), 1u);
    std::vector<uint8_t> bytes;
    // The byte sits on the symbol node, so this loop needs arguments that are plain variables; an
    // expression would make getAsSymbol() return null, as the next test shows.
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
  // The argument is an index operation and so has no symbol node of its own to carry the byte. The
  // call is still recorded with its arguments.
  EXPECT_EQ(calls[0]->children[0]->getAsSymbol(), nullptr);
  EXPECT_TRUE(pass->functionTable.getCallArguments(calls[0]) != nullptr);
}

TEST_F(FunctionTableTest, ACallTreeWhosePathsMultiplyFailsPromptlyAndSmallCallsLink) {
  // Depth 30, fan-out 2: 2^30 walks of the innermost body if nothing
  // bounded them.
  std::string tree = "#version 400\nuniform float u;\nout vec4 c;\nfloat f0(float x) { return x; }\n";
  // Each level calls the one below it twice, so the walks of f0 double per level: 2 for f1, 4 for
  // f2 and 1,073,741,824 for f30. The source itself grows by only one line per level.
  for (int d = 1; d <= 30; ++d)
    tree += "float f" + std::to_string(d) + "(float x) { return f" + std::to_string(d - 1) + "(x) + f" +
            std::to_string(d - 1) + "(x); }\n";
  tree += "void main() { c = vec4(f30(u)); }\n";
  // The walk has to stop with an error code of its own instead of running to the end, so a missing
  // bound would show as a test that hardly ever finishes.
  EXPECT_EQ(walk(tree), kLinkOutOfResources);

  // The counterpart: 64 different functions, each called once from main, add up to 64 paths
  // instead of multiplying. The bound must leave room for such a shader.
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
    // The text expected exactly once in the log. Null marks a failure that must leave the log
    // empty; for a successful walk this field is not looked at.
    const char *message;
  };
  // A constant index records itself plus one, and the largest wins whatever the order: 2 and 5
  // give 6 either way round. A computed index records the whole extent, such as 4 for
  // gl_TessLevelOuter and 2 for gl_TessLevelInner. In the last row 2147483647 plus one no longer
  // fits a signed 32-bit size, so the stage fails instead of wrapping to a negative one.
  const Row rows[] = {
      {"gl_TexCoord[7]", kFunctionTableFragment, "#version 130\nvoid main() { gl_FragColor = gl_TexCoord[7]; }\n", "gl_TexCoord",
       kLinkOk, 8, ""},
      {"gl_SampleMask[0]", kFunctionTableFragment, "#version 400\nvoid main() { gl_SampleMask[0] = 1; }\n", "gl_SampleMask",
       kLinkOk, 1, ""},
      {"gl_SampleMask[1]", kFunctionTableFragment, "#version 400\nvoid main() { gl_SampleMask[1] = 1; }\n", "gl_SampleMask",
       kLinkError, 0, "gl_SampleMask's index is out of range."},
      {"gl_SampleMask dynamically", kFunctionTableFragment,
       "#version 400\nuniform int i;\nvoid main() { gl_SampleMask[i] = 1; }\n", "gl_SampleMask", kLinkOk, 1, ""},
      {"gl_ClipDistance at 2 then 5", kFunctionTableVertex,
       "#version 130\nvoid main() { gl_ClipDistance[2] = 1.0; gl_ClipDistance[5] = 1.0; gl_Position = "
       "vec4(0.0); }\n",
       "gl_ClipDistance", kLinkOk, 6, ""},
      {"gl_ClipDistance at 5 then 2", kFunctionTableVertex,
       "#version 130\nvoid main() { gl_ClipDistance[5] = 1.0; gl_ClipDistance[2] = 1.0; gl_Position = "
       "vec4(0.0); }\n",
       "gl_ClipDistance", kLinkOk, 6, ""},
      {"a nine-element gl_ClipDistance indexed dynamically", kFunctionTableVertex,
       "#version 130\nout float gl_ClipDistance[9];\nuniform int i;\n"
       "void main() { gl_ClipDistance[i] = 1.0; gl_Position = vec4(0.0); }\n",
       "gl_ClipDistance", kLinkError, 0, "gl_ClipDistance's array size is out of range."},
      {"gl_TessLevelOuter dynamically", kTessControl,
       "#version 400\nlayout(vertices = 1) out;\nuniform int i;\nvoid main() { gl_TessLevelOuter[i] = 1.0; }\n",
       "gl_TessLevelOuter", kLinkOk, 4, ""},
      {"gl_TessLevelInner dynamically", kTessControl,
       "#version 400\nlayout(vertices = 1) out;\nuniform int i;\nvoid main() { gl_TessLevelInner[i] = 1.0; }\n",
       "gl_TessLevelInner", kLinkOk, 2, ""},
      {"the last index of i32 on an implicitly sized array", kFunctionTableFragment,
       "#version 130\nfloat a[];\nvoid main() { a[2147483647] = 1.0; gl_FragColor = vec4(1.0); }\n", "a",
       kLinkOutOfResources, 0, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // This must be a fatal check: recordedSize() below reads the pass, and after a failed compile
    // there might be no pass or only the previous row's.
    ASSERT_EQ(walk(row.source, row.stage), row.result) << text();
    if (row.result == kLinkOk)
      EXPECT_EQ(recordedSize(row.array), row.size);
    else if (row.message)
      EXPECT_EQ(occurrences(text(), row.message), 1) << text();
    else
      EXPECT_EQ(text(), "");
  }
}

TEST_F(ArrayExtentTest, ConstantIndicesTheFrontEndRefusesAreOutOfRangeHere) {
  // The front end refuses these indices itself; a tree may still hold them.
  struct Row {
    uint8_t stage;
    const char *source;
    // The index written into the tree after the compile. -1 lies below the range, and 8 is the
    // first value past an eight-element gl_TexCoord.
    int32_t index;
    const char *message;
  };
  const Row rows[] = {
      {kFunctionTableVertex, "#version 130\nvoid main() { gl_ClipDistance[0] = 1.0; gl_Position = vec4(0.0); }\n", -1,
       "gl_ClipDistance's index is out of range."},
      {kFunctionTableFragment, "#version 130\nvoid main() { gl_FragColor = gl_TexCoord[0]; }\n", 8,
       "gl_TexCoord's index is out of range."},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.message);
    // walk() cannot be used, because the index has to be changed between the compile and the pass.
    // The source is written with the legal index 0 so that the front end accepts it.
    shader = compileKept(row.stage, row.source);
    ASSERT_NE(shader, nullptr);
    struct FindIndex : TreeTraverser {
      BinaryNode *index = nullptr;
    } find;
    find.preVisit = 1;
    find.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
      // Each source holds a single constant array index of interest, so it does not matter that a
      // later match would replace an earlier one.
      if (node->op == OpIndexDirect)
        static_cast<FindIndex *>(t)->index = node;
      return true;
    };
    traverseTree(shader->result->root, &find);
    ASSERT_NE(find.index, nullptr);
    // Only the constant's value changes; the node keeps its type and operator, so the pass meets
    // it as an ordinary constant index.
    find.index->right->getAsConstant()->values[0].setInt(row.index);
    log = std::make_unique<ObjectInfoLog>(false, true);
    pass = std::make_unique<SymbolRecordingPass>(log.get(), nullptr, row.stage, &shader->metadata,
                                                 &shader->result->typeTable);
    EXPECT_EQ(runLinkTraverser(*pass, shader->result->root), kLinkError);
    EXPECT_EQ(occurrences(text(), row.message), 1) << text();
  }
}

TEST_F(ArrayExtentTest, AMemberArrayOfAPerVertexBlockIsRecordedUnderTheBlockAndTheMember) {
  // The block array is indexed at 1 and the member array at 3. Only the latter sets the recorded
  // size, 3 + 1 = 4; the former has to stay within the three vertices of a triangle, given here as
  // mode 4.
  ASSERT_EQ(walk("#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
                 "void main() { gl_Position = vec4(gl_in[1].gl_ClipDistance[3]); EmitVertex(); }\n",
                 kFunctionTableGeometry, 4),
            kLinkOk)
      << text();
  struct FindMember : TreeTraverser {
    // Stays -1 when the tree has no member selection, which the check after the traversal catches
    // before the value is added to an id.
    int32_t member = -1;
  } find;
  find.preVisit = 1;
  find.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
    if (node->op == OpIndexStruct)
      static_cast<FindMember *>(t)->member = node->right->getAsConstant()->values[0].value.i;
    return true;
  };
  traverseTree(shader->result->root, &find);
  ASSERT_GE(find.member, 0);
  // The key is the block's id plus the member's position: with gl_in numbered 2 and the member at
  // 3, the size would be found under 5.
  auto found = pass->implicitArraySizes.find(idOf("gl_in") + uint32_t(find.member));
  ASSERT_NE(found, pass->implicitArraySizes.end());
  EXPECT_EQ(found->second, 4);
}

TEST_F(ArrayExtentTest, GeometryInputsAreBoundedByTheInputPrimitive) {
  struct Row {
    const char *what;
    uint32_t primitive; ///< GL primitive mode
    const char *index;
    int32_t result;
  };
  // A triangle has three vertices, so index 2 is the last one allowed and 3 is refused; a line has
  // two, so 2 is already too far. A line strip is not a geometry input primitive, and index 5
  // passes because no vertex count is applied to it.
  const Row rows[] = {
      {"triangles at 2", 4, "2", kLinkOk},
      {"triangles at 3", 4, "3", kLinkError},
      {"lines at 2", 1, "2", kLinkError},
      {"line strip at 5", 3, "5", kLinkOk},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // The source leaves out the input layout, and v has no size, so the compile has nothing to
    // measure the index against. The limit comes solely from the primitive handed to walk().
    ASSERT_EQ(walk(std::string("#version 150\nlayout(points, max_vertices = 1) out;\nin vec4 v[];\n"
                               "void main() { gl_Position = v[") +
                       row.index + "]; EmitVertex(); }\n",
                   kFunctionTableGeometry, row.primitive),
              row.result)
        << text();
    // The refusal is told by the result code alone; no message may appear in the log, even in the
    // rows that fail.
    EXPECT_EQ(text(), "");
  }
}

TEST_F(ArrayExtentTest, SelectedPerVertexMembersListTheirQualifiers) {
  ASSERT_EQ(walk("#version 400\nlayout(vertices = 1) out;\n"
                 "void main() { gl_out[gl_InvocationID].gl_Position = vec4(1.0); }\n",
                 kTessControl),
            kLinkOk)
      << text();
  // The set lists what the shader selects, not what the block offers: gl_PointSize belongs to the
  // same block but is never selected, so its qualifier must be missing.
  EXPECT_EQ(pass->selectedMemberQualifiers.count(uint32_t(StorageQualifier::PositionOut)), 1u);
  EXPECT_EQ(pass->selectedMemberQualifiers.count(uint32_t(StorageQualifier::PointSizeOut)), 0u);
}

/// A product tree as text: symbols by name, products as "(L op R)".
std::string productText(TreeNode *node) {
  // A null node and a node that is neither a symbol nor a binary operation both end as "?", so a
  // tree of unexpected shape gives a readable mismatch instead of a crash.
  if (SymbolNode *symbol = node ? node->getAsSymbol() : nullptr)
    return symbol->name ? symbol->name->c_str() : "?";
  BinaryNode *binary = node ? node->getAsBinary() : nullptr;
  if (!binary)
    return "?";
  // The operator has to be part of the text because regrouping changes it: in v * s1 * s2 the
  // product with s2 turns from vector times scalar into scalar times scalar.
  const char *op = binary->op == OpMul                 ? "*"
                   : binary->op == OpVectorTimesScalar ? "vs"
                   : binary->op == OpMatrixTimesVector ? "mv"
                   : binary->op == OpMatrixTimesScalar ? "ms"
                   : binary->op == OpMatrixTimesMatrix ? "mm"
                                                       : "op";
  // The brackets are written around each product, as the grouping is exactly what the test
  // compares.
  return "(" + productText(binary->left) + " " + op + " " + productText(binary->right) + ")";
}

TEST_F(ArrayExtentTest, ScalarProductsAreReassociatedUnlessTheStageUsesPrecise) {
  struct Row {
    const char *expression;
    const char *rewritten;
  };
  // Regrouping replaces products of vectors and matrices by cheaper ones. (v * s1) * s2 takes 4 +
  // 4 multiplications, v * (s1 * s2) takes 1 + 4; (m * n) * v takes 64 + 16, m * (n * v) takes 16
  // + 16. The last row stays as it is, because there the scalar stands to the left of the vector.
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
    // Each expression is compiled twice. Floating-point products are not associative, so with
    // precise in play the tree must come out exactly as it went in.
    for (bool precise : {false, true}) {
      // p is declared but never written and has no part in the expression. One precise declaration
      // anywhere in the stage is enough to turn the rewriting off.
      std::string source = std::string("#version 400\nuniform vec4 v; uniform mat4 m; uniform mat4 n;\n"
                                       "uniform float s1; uniform float s2; uniform float s3;\nout vec4 c;\n") +
                           (precise ? "precise out float p;\n" : "") + "void main() { c = " + row.expression +
                           "; }\n";
      shader = compileKept(kFunctionTableFragment, source);
      ASSERT_NE(shader, nullptr);
      PreliminaryTraverser walker(nullptr, nullptr, kFunctionTableFragment, &shader->metadata, &shader->result->typeTable);
      // The walker is not told about precise by its constructor, so the flag from the compile has
      // to be copied over before the walk starts.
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
      // The text is taken before the walk because the walk rewrites the tree in place. The
      // assignment node itself stays and only its right side is regrouped, so the pointer found
      // here serves for the comparison afterwards too.
      before = productText(find.assign->right);
      ASSERT_EQ(runLinkTraverser(walker, shader->result->root), kLinkOk);
      EXPECT_EQ(productText(find.assign->right), precise ? before : std::string(row.rewritten)) << before;
    }
  }
}

using PhaseRuleTest = FunctionTableTest;

// Goes in front of the sources of the phase tests, which therefore carry no #version of their own.
// GLSL wants #version first and the #extension lines ahead of any declaration, so nothing may be
// put before this text.
const std::string kMultiRate = "#version 400\n#extension GL_ZAREL_multi_rate_fragment_shader : require\n"
                               "#extension GL_EXT_shader_framebuffer_fetch : require\n";

TEST_F(PhaseRuleTest, ThePhaseEntriesPresentSetTheMaskAndTheFirstAndLastPhases) {
  struct Row {
    const char *what;
    const char *entries;
    // Bit 0 stands for the fragment-rate phase and bit 1 for the sample-rate phase, so both
    // together give 3.
    uint32_t mask;
    int32_t last;
    int32_t first;
  };
  // Phases are numbered 0 for fragment rate and 1 for sample rate. With both entries the first is
  // 0 and the last is 1; with a single one the two are equal. Without phase functions the first is
  // 1 and the last is -1, so first above last marks the empty case.
  const Row rows[] = {
      {"no phase functions", "void main() { c = vec4(1.0); }\n", 0, -1, 1},
      {"fragment-rate only", "__fragmentZAREL void main() { c = vec4(1.0); }\n", 1, 0, 0},
      {"sample-rate only", "sample void main() { c = vec4(1.0); }\n", 2, 1, 1},
      {"both", "__fragmentZAREL void main() { }\nsample void main() { c = vec4(1.0); }\n", 3, 1, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(walk(kMultiRate + "out vec4 c;\n" + row.entries), kLinkOk) << text();
    EXPECT_EQ(pass->phaseMask, row.mask);
    EXPECT_EQ(pass->lastPhase, row.last);
    EXPECT_EQ(pass->firstPhase, row.first);
  }
}

TEST_F(PhaseRuleTest, ReadsAndWritesAreRefusedOutsideTheirPhase) {
  struct Row {
    const char *what;
    const char *source;
    const char *message; ///< the one line reported; empty when accepted
  };
  // Most rows come in pairs, one access in the phase that allows it and one in the phase that does
  // not. An access through a call argument is judged by the parameter's direction: in and inout
  // count as reads, out as a write. Its messages put 'fragment intermediate' in quotes, which
  // tells them apart from those for a direct access.
  const Row rows[] = {
      {"an inout output read and written in the only, sample-rate, phase",
       "inout vec4 c;\nsample void main() { c += vec4(1.0); }\n", ""},
      {"an inout output written in the only, fragment-rate, phase",
       "inout vec4 c;\n__fragmentZAREL void main() { c = vec4(1.0); }\n", ""},
      {"an inout output read in the only, fragment-rate, phase",
       "inout vec4 c;\nout vec4 d;\n__fragmentZAREL void main() { d = c; }\n",
       "Reads from FragDataInOut variable is allowed only in sample-rate phase."},
      {"an inout output written in the fragment-rate phase of two",
       "inout vec4 c;\n__fragmentZAREL void main() { c = vec4(1.0); }\nsample void main() { }\n",
       "FragDataInOut is allowed to be written only in last shading phase."},
      {"gl_LastFragData read in the fragment-rate phase of two",
       "out vec4 c;\n__fragmentZAREL __intermediateZAREL vec4 t;\n__fragmentZAREL void main() { t = gl_LastFragData[0]; }\n"
       "sample void main() { c = t; }\n",
       "Reads from LastFragData variable is allowed only in sample-rate phase."},
      {"an intermediate written per fragment and read per sample",
       "out vec4 c;\n__fragmentZAREL __intermediateZAREL vec4 t;\n__fragmentZAREL void main() { t = vec4(1.0); }\n"
       "sample void main() { c = t; }\n",
       ""},
      {"an intermediate read per fragment",
       "out vec4 c;\n__fragmentZAREL __intermediateZAREL vec4 t;\n__fragmentZAREL void main() { t = vec4(1.0); vec4 x = t; }\n"
       "sample void main() { c = t; }\n",
       "Reads from fragment intermediate variables are allowed only in sample-rate phase."},
      {"an intermediate written per sample",
       "out vec4 c;\n__fragmentZAREL __intermediateZAREL vec4 t;\n__fragmentZAREL void main() { }\n"
       "sample void main() { t = vec4(1.0); c = vec4(1.0); }\n",
       "Writes to fragment intermediate variables are allowed only in fragment - rate phase."},
      {"an intermediate bound to an inout parameter per fragment",
       "out vec4 c;\n__fragmentZAREL __intermediateZAREL vec4 t;\nvoid f(inout vec4 p) { p += vec4(1.0); }\n"
       "__fragmentZAREL void main() { f(t); }\nsample void main() { c = t; }\n",
       "Reads from 'fragment intermediate' variables are allowed only in sample-rate phase."},
      {"an intermediate bound to an in parameter per fragment",
       "out vec4 c;\n__fragmentZAREL __intermediateZAREL vec4 t;\nvec4 f(vec4 p) { return p; }\n"
       "__fragmentZAREL void main() { vec4 x = f(t); }\nsample void main() { c = t; }\n",
       "Reads from 'fragment intermediate' variables are allowed only in sample-rate phase."},
      {"an intermediate bound to an out parameter per sample",
       "out vec4 c;\n__fragmentZAREL __intermediateZAREL vec4 t;\nvoid f(out vec4 p) { p = vec4(1.0); }\n"
       "__fragmentZAREL void main() { }\nsample void main() { f(t); c = vec4(1.0); }\n",
       "Writes to 'fragment intermediate' variables are allowed only in fragment-rate phase."},
      {"an intermediate bound to an in parameter per sample",
       "out vec4 c;\n__fragmentZAREL __intermediateZAREL vec4 t;\nvec4 f(vec4 p) { return p; }\n"
       "__fragmentZAREL void main() { t = vec4(1.0); }\nsample void main() { c = f(t); }\n",
       ""},
      {"interpolateAtSample per sample",
       "in vec4 v;\nout vec4 c;\nsample void main() { c = interpolateAtSample(v, 0); }\n",
       "Functions interpolateAtSample() and interpolateAtOffset() are not allowed in sample-rate phase."},
      {"interpolateAtOffset per sample",
       "in vec4 v;\nout vec4 c;\nsample void main() { c = interpolateAtOffset(v, vec2(0.0)); }\n",
       "Functions interpolateAtSample() and interpolateAtOffset() are not allowed in sample-rate phase."},
      {"interpolateAtSample per fragment",
       "in vec4 v;\nout vec4 c;\n__fragmentZAREL void main() { c = interpolateAtSample(v, 0); }\n", ""},
      {"readAtFragmentSampleZAREL per sample",
       "inout vec4 c;\nsample void main() { c = readAtFragmentSampleZAREL(c, 0); }\n",
       "Function readAtFragmentSampleZAREL() is allowed only in fragment-rate phase."},
      {"readAtFragmentSampleZAREL per fragment",
       "inout vec4 c;\nout vec4 d;\n__fragmentZAREL void main() { d = readAtFragmentSampleZAREL(c, 0); }\n", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    int32_t result = walk(kMultiRate + row.source);
    // The empty message has to be sorted out first, since occurrences() must not be called with an
    // empty text.
    if (*row.message) {
      EXPECT_EQ(result, kLinkError);
      EXPECT_EQ(occurrences(text(), row.message), 1) << text();
      // Counting line ends makes sure nothing else was reported. The inout argument, for example,
      // is both read and written, and the function body is walked as well, yet one line must be
      // all that appears.
      EXPECT_EQ(occurrences(text(), "\n"), 1) << text();
    } else {
      EXPECT_EQ(result, kLinkOk);
      EXPECT_EQ(text(), "");
    }
  }
}

TEST_F(PhaseRuleTest, TheSymbolsEachPhaseUsedAreCheckedAtTheEnd) {
  struct Row {
    const char *what;
    const char *source;
    const char *message; ///< empty when accepted
  };
  // These rules depend on which symbols a phase used and which phases exist, so they can be judged
  // only once the whole tree has been walked. A use inside a called function counts for the entry
  // that called it, as the row with f() shows. A variable that is merely passed as a plain
  // argument does not count, so that row is accepted.
  const Row rows[] = {
      {"gl_SampleID per fragment, with a sample-rate phase",
       "out vec4 c;\n__fragmentZAREL __intermediateZAREL int t;\n__fragmentZAREL void main() { t = gl_SampleID; }\n"
       "sample void main() { c = vec4(t); }\n",
       "gl_SampleID qualified as SampleID can not be used within per-fragment context."},
      {"gl_SampleID per fragment, alone",
       "out vec4 c;\n__fragmentZAREL void main() { c = vec4(gl_SampleID); }\n",
       "gl_SampleID qualified as SampleID can not be used within per-fragment context."},
      {"a sample input per fragment", "sample in vec4 v;\nout vec4 c;\n__fragmentZAREL void main() { c = v; }\n",
       "v qualified as sample in can not be used within per-fragment context."},
      {"gl_SampleID through a function the fragment-rate entry calls",
       "out vec4 c;\nint f() { return gl_SampleID; }\n__fragmentZAREL void main() { c = vec4(f()); }\n",
       "gl_SampleID qualified as SampleID can not be used within per-fragment context."},
      {"gl_SampleID only as a plain argument per fragment",
       "out vec4 c;\nvec4 f(int s) { return vec4(1.0); }\n__fragmentZAREL void main() { c = f(gl_SampleID); }\n", ""},
      {"an output per fragment beside a sample-rate phase",
       "out vec4 c;\n__fragmentZAREL void main() { c = vec4(1.0); }\nsample void main() { }\n",
       "c may be used only in the last phase present."},
      {"gl_FragColor per fragment beside a sample-rate phase",
       "__fragmentZAREL void main() { gl_FragColor = vec4(1.0); }\nsample void main() { }\n",
       "gl_FragColor may be used only in the last phase present."},
      {"gl_SampleMask in both phases",
       "out vec4 c;\n__fragmentZAREL void main() { gl_SampleMask[0] = 1; }\n"
       "sample void main() { gl_SampleMask[0] = 3; c = vec4(1.0); }\n",
       "gl_SampleMask can not be used within both per-fragment and per-sample context at the same time."},
      {"gl_SampleMask per sample only",
       "out vec4 c;\n__fragmentZAREL void main() { }\nsample void main() { gl_SampleMask[0] = 3; c = vec4(1.0); }\n", ""},
      {"an output of index 1 per sample",
       "layout(location = 0, index = 1) out vec4 c;\nsample void main() { c = vec4(1.0); }\n",
       "c : fragment color with an index greater than zero can not be used in fragment shader with an explicit "
       "per-sample phase."},
      {"an output of index 0 per sample",
       "layout(location = 0, index = 0) out vec4 c;\nsample void main() { c = vec4(1.0); }\n", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    int32_t result = walk(kMultiRate + row.source);
    if (*row.message) {
      EXPECT_EQ(result, kLinkError);
      EXPECT_EQ(occurrences(text(), row.message), 1) << text();
      // A symbol is reported once per stage, not once per use: the gl_SampleMask row writes it in
      // both phases and still gives a single line.
      EXPECT_EQ(occurrences(text(), "\n"), 1) << text();
    } else {
      EXPECT_EQ(result, kLinkOk);
      EXPECT_EQ(text(), "");
    }
  }
}

using FlatteningTest = FunctionTableTest;

/// An index tree as text: symbols by name, constants by value, index
/// operations as name[...] (71) or name{...} (72), sums and products.
std::string indexText(TreeNode *node) {
  if (SymbolNode *symbol = node ? node->getAsSymbol() : nullptr)
    return symbol->name ? symbol->name->c_str() : "?";
  if (ConstantNode *constant = node ? node->getAsConstant() : nullptr)
    return std::to_string(constant->values[0].value.i);
  // Unary nodes leave no trace in the text, so a conversion wrapped around an index does not get
  // in the way of the comparison.
  UnaryNode *unary = node ? node->getAsUnary() : nullptr;
  if (unary)
    return indexText(unary->operand);
  BinaryNode *binary = node ? node->getAsBinary() : nullptr;
  if (!binary)
    return "?";
  // Square brackets mean the index is a constant node, braces that it is computed at run time. The
  // text thus also shows whether the flattening picked the right operator for the new index.
  if (binary->op == OpIndexDirect)
    return indexText(binary->left) + "[" + indexText(binary->right) + "]";
  if (binary->op == OpIndexIndirect)
    return indexText(binary->left) + "{" + indexText(binary->right) + "}";
  const char *op = binary->op == OpAdd ? " + " : binary->op == OpMul ? " * " : " op ";
  return "(" + indexText(binary->left) + op + indexText(binary->right) + ")";
}

TEST_F(FlatteningTest, IndexChainsOnArraysOfArraysBecomeOneIndex) {
  struct Row {
    const char *what;
    const char *declaration;
    const char *use;
    const char *flattened; ///< the right side of the assignment afterwards
    const char *array;
    std::vector<uint8_t> rows; ///< the used rows of the array; empty for none
  };
  // Dimensions are weighted by the elements behind them: a[1][2] in a[2][3] is 1 * 3 + 2 = 5, and
  // e[1][2][3] in e[2][3][4] is 1 * 12 + 2 * 4 + 3 = 23. The sum starts with the innermost index.
  // The rows list has one byte per element and marks the first element of a used row: 3 for
  // a[1][2], and 23 - 3 = 20 for e. A computed outer index marks all rows, 0 and 3 in a.
  const Row rows[] = {
      {"constant indices", "float a[2][3];", "a[1][2]", "a[5]", "a", {0, 0, 0, 1, 0, 0}},
      {"computed indices", "float a[2][3];", "a[i][j]", "a{((0 + j) + (i * 3))}", "a", {1, 0, 0, 1, 0, 0}},
      {"a constant and a computed index", "float a[2][3];", "a[i][1]", "a{(1 + (i * 3))}", "a", {1, 0, 0, 1, 0, 0}},
      {"a one-dimensional array", "float b[4];", "b[i]", "b{i}", "b", {}},
      {"three dimensions", "float e[2][3][4];", "e[1][2][3]", "e[23]", "e",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // r is declared and assigned in two statements so that the index chain sits on the right of
    // the first plain assignment in main.
    ASSERT_EQ(walk(std::string("#version 430\nuniform int i; uniform int j;\nout vec4 c;\n") + row.declaration +
                   "\nvoid main() { float r; r = " + row.use + "; c = vec4(r); }\n"),
              kLinkOk)
        << text();
    // Flattening comes after the walk and takes the same pass object, from which it gets what the
    // walk recorded and in which the used rows are found below.
    ASSERT_EQ(flattenArrayIndexChains(shader->result->root, *pass), kLinkOk);
    struct FindAssign : TreeTraverser {
      BinaryNode *assign = nullptr;
    } find;
    find.preVisit = 1;
    find.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
      // Only the first assignment is kept; the later one to c would otherwise replace it.
      if (node->op == OpAssign && !static_cast<FindAssign *>(t)->assign)
        static_cast<FindAssign *>(t)->assign = node;
      return true;
    };
    traverseTree(shader->result->root, &find);
    ASSERT_NE(find.assign, nullptr);
    EXPECT_EQ(indexText(find.assign->right), row.flattened);
    auto found = pass->usedArrayRows.find(row.array);
    // A one-dimensional array has no rows to speak of and must have no entry at all, which is not
    // the same as an entry full of zeros.
    if (row.rows.empty())
      EXPECT_EQ(found, pass->usedArrayRows.end());
    else if (found != pass->usedArrayRows.end())
      EXPECT_EQ(found->second, row.rows);
    else
      ADD_FAILURE() << "no rows for " << row.array;
  }
}

TEST_F(FlatteningTest, AChainWhoseElementsDoNotFitThirtyTwoBitsFailsTheStage) {
  // 65536 * 65536 is 2^32 elements, one more than 32 bits can count. The constant chain a[1][2]
  // would give the small index 65538, yet it must fail too: the size of the array decides, not the
  // index.
  for (const char *use : {"a[1][2]", "a[i][j]"}) {
    SCOPED_TRACE(use);
    ASSERT_EQ(walk(std::string("#version 430\nuniform int i; uniform int j;\nout vec4 c;\n"
                               "void main() { float a[65536][65536]; float r; r = ") +
                   use + "; c = vec4(r); }\n"),
              kLinkOk)
        << text();
    EXPECT_EQ(flattenArrayIndexChains(shader->result->root, *pass), kLinkOutOfResources);
    // The failure has to come before any row is noted, so that no list of 2^32 bytes is ever asked
    // for.
    EXPECT_TRUE(pass->usedArrayRows.empty());
  }
}

TEST_F(FlatteningTest, ASubArrayIndexKeepsItsTypeAndUnsizedArraysTakeTheirRecordedSize) {
  // a[i] stops one dimension short and stands for a whole row of three floats. u has no size of
  // its own, and its highest index, 4, makes the recorded size 5.
  ASSERT_EQ(walk("#version 430\nuniform int i;\nout vec4 c;\nfloat a[2][3];\nfloat u[];\n"
                 "void main() { float s[3] = a[i]; u[4] = 1.0; c = vec4(s[0] + u[4]); }\n"),
            kLinkOk)
      << text();
  ASSERT_EQ(flattenArrayIndexChains(shader->result->root, *pass), kLinkOk);
  struct Find : TreeTraverser {
    BinaryNode *subArray = nullptr;
    std::vector<SymbolNode *> unsized;
  } find;
  find.preVisit = 1;
  find.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
    SymbolNode *base = node->left ? node->left->getAsSymbol() : nullptr;
    // Only an index operation applied directly to the symbol a matches. After flattening that is
    // the single index left on the array.
    if (base && base->name && base->name->equals("a"))
      static_cast<Find *>(t)->subArray = node;
    return true;
  };
  find.visitSymbol = [](SymbolNode *node, TreeTraverser *t) {
    if (node->name && node->name->equals("u"))
      static_cast<Find *>(t)->unsized.push_back(node);
  };
  traverseTree(shader->result->root, &find);
  ASSERT_NE(find.subArray, nullptr);
  // The flat index points at the first element of row i, with 0 in place of the missing inner
  // index.
  EXPECT_EQ(indexText(find.subArray), "a{(0 + (i * 3))}");
  ASSERT_TRUE(find.subArray->type->arraySizes.exists());
  // The result is still an array of 3, not a float. Losing that type would turn the copy into s
  // into one of a single element.
  ASSERT_EQ(find.subArray->type->arraySizes.count(), 1u);
  EXPECT_EQ(find.subArray->type->arraySizes[0], 3);
  // u occurs twice, once written and once read. The size has to reach the type of both nodes, so
  // each is checked and not just the first.
  ASSERT_EQ(find.unsized.size(), 2u);
  for (SymbolNode *use : find.unsized) {
    ASSERT_TRUE(use->type->arraySizes.exists());
    EXPECT_EQ(use->type->arraySizes[0], 5);
  }
}

} // namespace
} // namespace qa
