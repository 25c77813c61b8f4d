//===- tests/core/glsl_fe/semantics/SubroutinesTest.cpp - Subroutine types, bodies, calls ===//
//
// Whole shaders with subroutine types, implementations and calls through
// subroutine uniforms: the signature errors, the callable function and the
// wrapper definition an implementation leaves in the tree, and the call
// node of a subroutine variable with its out-parameter rule.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/tree/TreeTraverser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

// Compiles small GLSL 4.00 shaders and checks either the info log or the tree they leave behind. A
// test hands a shader body to compile(), which puts the shared prelude in front of it and fills
// `result` and `log`. aggregates() walks the tree of that result and aggregatesOf() filters the
// list by operator. Node pointers taken from them must be used before the next compile() call,
// which destroys the result they came from.
constexpr uint8_t kFragment = 4;

// C and D have the same signature, so one implementation can list both. E, F and G each differ
// from C in one respect: the return type, the parameter qualifier and the parameter type. Pairing
// C with one of them therefore provokes one particular list error. Bodies are appended after this
// text and must not carry a "#version" of their own.
const char kTypes[] = "#version 400\n"
                      "out vec4 color;\n"
                      "subroutine vec4 C(vec3 c);\n"
                      "subroutine vec4 D(vec3 c);\n"
                      "subroutine float E(vec3 c);\n"
                      "subroutine vec4 F(out vec3 c);\n"
                      "subroutine vec4 G(vec2 c);\n";

class Subroutines : public ::testing::Test {
protected:
  Subroutines() {
    // The default settings, so that "#version" directives are honoured.
    SettingsSources none{"/nonexistent/qa7m2.conf", nullptr, nullptr};
    loadSettingsInto(settingsBlock(), none);
  }
  // The destructor body runs before the members are destroyed, so the result is released while
  // `compilers` still exists.
  ~Subroutines() override { destroyCompileResult(result); }

  bool compile(const std::string &body) {
    destroyCompileResult(result);
    // Reset so that a compileShader() call that sets no result cannot leave the old pointer
    // behind, which would then be destroyed a second time.
    result = nullptr;
    std::string source = kTypes + body;
    // The record receives a bare pointer into `source`, so the string has to stay alive and
    // unchanged until compileShader() returns.
    const char *strings[] = {source.c_str()};
    ShaderSourceRecord record;
    record.stage = kFragment;
    record.count = 1;
    record.strings = strings;
    bool compiled = compilers.context->compiler.compileShader(record, &result);
    log = result ? result->getInfoLogText() : "";
    return compiled;
  }

  /// Every aggregate of the kept tree, in tree order.
  std::vector<AggregateNode *> aggregates() const {
    struct Collect : TreeTraverser {
      std::vector<AggregateNode *> nodes;
    } walk;
    walk.preVisit = 1;
    walk.visitAggregate = [](int, AggregateNode *node, TreeTraverser *t) {
      // The callback captures nothing and reaches the vector through the traverser it is handed.
      // The downcast holds because `walk`, a Collect, is the traverser passed to traverse().
      static_cast<Collect *>(t)->nodes.push_back(node);
      return true;
    };
    // With no result or no root the walk is skipped and the list is empty, so a size assertion
    // fails instead of a null pointer being followed.
    if (result && result->root)
      result->root->traverse(&walk);
    return walk.nodes;
  }
  std::vector<AggregateNode *> aggregatesOf(uint16_t op) const {
    std::vector<AggregateNode *> found;
    for (AggregateNode *node : aggregates())
      if (node->op == op)
        found.push_back(node);
    return found;
  }

  CompilerContextFixture compilers;
  CompileResult *result = nullptr;
  std::string log;
};

TEST_F(Subroutines, ImplementationGetsCallableFunctionAndWrapper) {
  ASSERT_TRUE(compile("subroutine(C, D) vec4 red(vec3 x) { return vec4(x, 1.0); }\n"
                      "void main() { color = red(vec3(1.0)); }\n"))
      << log;
  std::vector<AggregateNode *> wrappers = aggregatesOf(OpSubroutineWrapper);
  // Two listed types still give a single wrapper; both types hang on its subroutineTypes list. The
  // size is asserted because the next line indexes the vector.
  ASSERT_EQ(wrappers.size(), 1u);
  AggregateNode *wrapper = wrappers[0];
  EXPECT_STREQ(wrapper->name->c_str(), "red");
  ASSERT_TRUE(wrapper->subroutineTypes);
  EXPECT_EQ(wrapper->subroutineTypes->size(), 2u);
  ASSERT_EQ(wrapper->children.size(), 2u);
  // The wrapper's body is "return red(x);", a call of the callable function.
  AggregateNode *body = wrapper->children[1]->getAsAggregate();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->op, OpSequence);
  BranchNode *returned = body->children[0]->getAsBranch();
  ASSERT_TRUE(returned && returned->expression);
  AggregateNode *call = returned->expression->getAsAggregate();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->op, OpFunctionCall);
  // A callable's name carries its parameters: "red", an opening parenthesis, then "vf3;" for the
  // vec3. main has no parameters and is plain "main(". The wrapper itself keeps the bare name
  // "red".
  EXPECT_STREQ(call->name->c_str(), "red(vf3;");

  std::vector<AggregateNode *> functions = aggregatesOf(OpFunction);
  std::vector<std::string> names;
  for (AggregateNode *function : functions)
    names.push_back(function->name->c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"red(vf3;", "main("})) << "the source body belongs to the callable";

  // The wrapper follows the definition that produced it in the translation unit.
  AggregateNode *unit = result->root->getAsAggregate();
  ASSERT_TRUE(unit);
  std::vector<uint16_t> ops;
  // Null children and children that are not aggregates are skipped, so the comparison below covers
  // just the order of the aggregates.
  for (uint32_t i = 0; i < unit->children.size(); ++i)
    if (AggregateNode *child = unit->children[i] ? unit->children[i]->getAsAggregate() : nullptr)
      ops.push_back(child->op);
  EXPECT_EQ(ops, (std::vector<uint16_t>{OpFunction, OpSubroutineWrapper, OpFunction}));
}

TEST_F(Subroutines, SignatureErrors) {
  // The error is looked up as a substring of the whole log, so a case passes even if other
  // messages come with it. The expected text should be specific enough to identify one rule.
  struct Case {
    const char *body;
    const char *error;
  } cases[] = {
      {"subroutine(C) vec4 g(vec2 x) { return vec4(x, 0.0, 1.0); }\nvoid main() {}\n",
       "subroutine definitions must match the signature of the types they are declared with"},
      {"subroutine(C) vec3 g(vec3 x) { return x; }\nvoid main() {}\n",
       "function return type must match subroutine type's return type"},
      {"subroutine(C, E) vec4 g(vec3 x) { return vec4(x, 1.0); }\nvoid main() {}\n",
       "all types in subroutine type list must have the same return type"},
      {"subroutine(C, G) vec4 g(vec3 x) { return vec4(x, 1.0); }\nvoid main() {}\n",
       "all types in subroutine type list must have the same signature"},
      {"subroutine(C, F) vec4 g(vec3 x) { return vec4(x, 1.0); }\nvoid main() {}\n",
       "'out' : all types in subroutine type list must have the same parameter qualifiers"},
      {"subroutine(F) vec4 g(inout vec3 x) { return vec4(x, 1.0); }\nvoid main() {}\n",
       "'inout' : subroutine definitions must have the same parameter qualifiers as the types they are declared with"},
      {"subroutine(C) float g(vec3 x) { return 1.0; }\nvoid main() {}\n",
       "function return type must match subroutine type's return type"},
      {"struct T { float f; };\nsubroutine(T) float h() { return 1.0; }\nvoid main() {}\n",
       "subroutine type expected in subroutine type list"},
      {"subroutine sampler2D S();\nvoid main() {}\n", "subroutine functions cannot return samplers"},
      {"subroutine vec4 H(vec3 c) { return vec4(c, 1.0); }\nvoid main() {}\n", "no body allowed in declaration"},
      {"subroutine(C) vec4 g(vec3 x);\nvoid main() {}\n", "function body required"},
      {"subroutine vec4 C(vec3 c);\nvoid main() {}\n", "'C' : redefinition subroutine"},
      {"subroutine uniform C u;\nvoid main() { color = u(1.0); }\n",
       "variable function call requires signature to match variable type"},
      {"subroutine uniform C u[2];\nvoid main() { color = u(vec3(1.0)); }\n", "'u' : array requires index to make call"},
      {"subroutine uniform F u;\nvoid main() { color = u(vec3(1.0)); }\n", "l-value required for 'out' parameter"},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(compile(c.body)) << c.body;
    EXPECT_NE(log.find(c.error), std::string::npos) << c.body << "\n" << log;
  }
}

TEST_F(Subroutines, CallsThroughSubroutineVariables) {
  ASSERT_TRUE(compile("subroutine(F) vec4 g(out vec3 x) { x = vec3(0.0); return vec4(1.0); }\n"
                      "subroutine uniform C u;\n"
                      "subroutine uniform F w[2];\n"
                      "uniform int k;\n"
                      "void main() { vec3 o; color = u(vec3(1.0)) + w[k](o) + w[1](o); }\n"))
      << log;
  std::vector<AggregateNode *> calls = aggregatesOf(OpSubroutineCall);
  // Addition groups from the left, so the calls are met in source order: u(...), then w[k](o),
  // then w[1](o). The last one is counted but not examined further.
  ASSERT_EQ(calls.size(), 3u);
  AggregateNode *plain = calls[0];
  EXPECT_STREQ(plain->name->c_str(), "nameless(vf3;");
  ASSERT_EQ(plain->children.size(), 2u) << "the callee, then the argument";
  ASSERT_TRUE(plain->children[0]->getAsSymbol());
  EXPECT_STREQ(plain->children[0]->getAsSymbol()->name->c_str(), "u");
  // Qualifiers are stored for the arguments alone, not for the callee. With the callee at
  // children[0], argument i is children[i + 1] but argumentQualifiers[i].
  ASSERT_EQ(plain->argumentQualifiers.size(), 1u);
  EXPECT_EQ(plain->argumentQualifiers[0], uint8_t(StorageQualifier::In));
  ASSERT_TRUE(plain->type);
  EXPECT_EQ(plain->type->rows, 4);

  AggregateNode *indexed = calls[1];
  // The callee of an array element call is the index expression itself. Since k is a uniform, its
  // value is unknown at compile time and the index must be the indirect operator.
  ASSERT_TRUE(indexed->children[0]->getAsBinary());
  EXPECT_EQ(indexed->children[0]->getAsBinary()->op, OpIndexIndirect);
  ASSERT_EQ(indexed->argumentQualifiers.size(), 1u);
  EXPECT_EQ(indexed->argumentQualifiers[0], uint8_t(StorageQualifier::Out));
}

} // namespace
} // namespace qa
