//===- tests/core/glsl_fe/parser/ParserTest.cpp - Parser driver and statements -===//
//
// Whole compiles through the preprocessor, scanner and parser: the syntax
// error report, the stack limit, the dangling else, the statement actions
// and the tree root they leave, and the declaration actions whose effect
// lands on the parse context at once (layout words, precision statements).
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/ParserTestFixture.h"

#include "core/glsl_fe/types/SymbolTable.h"

#include <string>

namespace qa {
namespace {

// A source for the parser with its expected verdict. For a rejected source a null expected
// fragment is a check of its own, since the log must then be empty. For an accepted source with a
// null fragment the log is not looked at.
struct SyntaxCase {
  const char *name;
  const char *source;
  bool accepted;
  const char *expected; ///< a log fragment, or null for none
};

const SyntaxCase kSyntaxCases[] = {
    {"extra token after main", "#version 330\nvoid main() {} x\n", false, "ERROR: 0:2: 'x' : syntax error syntax error"},
    {"end of file inside a body", "#version 330\nvoid main() { float x = 1.0;", false,
     "'pre-mature EOF' : syntax error syntax error"},
    {"empty source", "", false, nullptr},
    {"lone semicolon", "#version 330\n;", true, nullptr},
    {"two functions", "#version 330\nfloat f(float a) { return a; }\nvoid main() { float y = f(2.0); }", true,
     nullptr},
    {"reserved word ends the input", "#version 330\nvoid main() { float goto = 1.0; }", false,
     "'goto' : reserved word"},
    {"unknown character in a field selection", "#version 330\nvoid main() { vec2 v; float f = v. 0; }", false,
     "FLEX: Unknown char 0"},
};

TEST(ParserTest, SyntaxCases) {
  // One compiler serves the whole table, so an accepted source that follows a rejected one also
  // shows that the failure left nothing behind that spoils the next parse.
  StageCompiler compiler;
  for (const SyntaxCase &c : kSyntaxCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compiler.parse(c.source), c.accepted) << compiler.text;
    if (c.expected) {
      EXPECT_TRUE(compiler.logHas(c.expected)) << compiler.text;
    } else if (!c.accepted) {
      EXPECT_EQ(compiler.text, "");
    }
  }
}

TEST(ParserTest, UnknownCharacterIsACountedError) {
  StageCompiler compiler;
  EXPECT_FALSE(compiler.parse("#version 330\nvoid main() { vec2 v; v. 0 }"));
  // A lower bound is enough, as the number of errors that follow the bad character is not part of
  // the check. The failure must show in the error count and not only in the log.
  EXPECT_GE(compiler.context->getDiagnostics().getErrorCount(), 1);
}

TEST(ParserTest, StackLimit) {
  StageCompiler compiler;
  // Wraps a float initializer in the given number of parenthesis pairs, so depth 2 gives ((1.0)).
  // An open parenthesis waits on the parser stack until its partner arrives, so the depth drives
  // the stack size directly.
  auto nested = [](size_t depth) {
    return "#version 330\nvoid main() { float x = " + std::string(depth, '(') + "1.0" + std::string(depth, ')') +
           "; }";
  };
  EXPECT_TRUE(compiler.parse(nested(2000))) << compiler.text;
  // The limit lies somewhere between the two depths tried. The message names '(' because the stack
  // runs out while the opening parentheses are still being read, before the 1.0 is reached.
  EXPECT_FALSE(compiler.parse(nested(10001)));
  EXPECT_TRUE(compiler.logHas("'(' : syntax error memory exhausted")) << compiler.text;
}

/// The first node of kind \p kind, depth first.
TreeNode *findNode(TreeNode *node, NodeKind kind) {
  // Lets the recursion pass a branch that may be missing, such as the falseBranch of an if without
  // else.
  if (!node)
    return nullptr;
  // The node is tested before its children, so with nested ifs the outer one is returned. The
  // dangling else test relies on this order.
  if (node->getKind() == kind)
    return node;
  // The walk goes down through aggregates and selections only. A match inside a loop body, a
  // binary node or the condition of a selection is not found, so a test that needs one has to
  // extend this function.
  if (AggregateNode *aggregate = node->getAsAggregate()) {
    for (uint32_t i = 0; i < aggregate->children.size(); ++i)
      if (TreeNode *found = findNode(aggregate->children[i], kind))
        return found;
  }
  if (SelectionNode *selection = node->getAsSelection()) {
    if (TreeNode *found = findNode(selection->trueBranch, kind))
      return found;
    return findNode(selection->falseBranch, kind);
  }
  return nullptr;
}

TEST(ParserTest, DanglingElseBelongsToTheInnerIf) {
  StageCompiler compiler;
  ASSERT_TRUE(compiler.parse("#version 330\nvoid main() { bool a = true; bool b = false; float x;\n"
                             "if (a) if (b) x = 1.0; else x = 2.0; }"))
      << compiler.text;
  // The cast needs no check of its own: findNode returns either null, which the next line catches,
  // or a node whose kind is Selection.
  SelectionNode *outer = static_cast<SelectionNode *>(findNode(compiler.root, NodeKind::Selection));
  ASSERT_NE(outer, nullptr);
  // The source has two ifs and one else. Had the else gone to the outer if, this branch would be
  // set and the inner one would be null.
  EXPECT_EQ(outer->falseBranch, nullptr);
  // A nested if without braces is itself the branch, with no sequence around it. The null test
  // keeps a missing branch from being dereferenced and leaves the report to the next assertion.
  SelectionNode *inner = outer->trueBranch ? outer->trueBranch->getAsSelection() : nullptr;
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner->falseBranch, nullptr);
}

TEST(ParserTest, TreeRootAndStatementNodes) {
  StageCompiler compiler;
  ASSERT_TRUE(compiler.parse("#version 330\nfloat g = 1.0;")) << compiler.text;
  ASSERT_NE(compiler.root, nullptr);
  // The initializer of g becomes an assignment node with no aggregate around it. Code that walks
  // the tree must not take for granted that the root is a sequence.
  ASSERT_NE(compiler.root->getAsBinary(), nullptr) << "one declaration is the root itself";
  EXPECT_EQ(compiler.root->getAsBinary()->op, OpAssign);

  ASSERT_TRUE(compiler.parse("#version 330\nvoid main() { for (int i = 0; i < 4; ++i) {} }")) << compiler.text;
  AggregateNode *function = compiler.root->getAsAggregate();
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->op, OpFunction);
  // The function node holds its body as the second child, hence index 1.
  AggregateNode *body = function->children[1]->getAsAggregate();
  ASSERT_NE(body, nullptr);
  AggregateNode *forSequence = body->children[0]->getAsAggregate();
  ASSERT_NE(forSequence, nullptr);
  // A for statement with an init declaration becomes two nodes in a sequence, first the assignment
  // to i and then the loop. The size is asserted before the children are indexed.
  EXPECT_EQ(forSequence->op, OpSequence);
  ASSERT_EQ(forSequence->children.size(), 2u);
  EXPECT_NE(forSequence->children[0]->getAsBinary(), nullptr) << "the init declaration";
  EXPECT_NE(forSequence->children[1]->getAsLoop(), nullptr);

  ASSERT_TRUE(compiler.parse("#version 330\nvoid main() { int i = 0;\ndo { i++; }\nwhile (i < 3); }"))
      << compiler.text;
  LoopNode *loop = static_cast<LoopNode *>(findNode(compiler.root, NodeKind::Loop));
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->testFirst, 0);
  EXPECT_EQ(getSourceLine(loop->location), 4u) << "a do-while loop carries the location of its while";
}

struct StatementCase {
  const char *name;
  // Handed to the StageCompiler. The table uses 0 for vertex and 4 for fragment, as the two
  // discard cases show.
  int32_t stage;
  const char *source;
  const char *error; ///< expected error fragment, or null for a clean compile
};

// Several cases form pairs that differ in one thing: the same switch under 1.50 and 1.40, break
// inside and outside a switch, discard in two stages. The accepted half shows that the check does
// not fire too widely, so keep both when a rule changes.
const StatementCase kStatementCases[] = {
    {"statement before the first case in 1.50", 4,
     "#version 150\nvoid main() { int i = 0; float x; switch (i) { x = 1.0; case 0: break; } }",
     "statement in a switch statement before the first case statement"},
    {"statement before the first case in 1.40", 4,
     "#version 140\nvoid main() { int i = 0; float x; switch (i) { x = 1.0; case 0: break; } }", nullptr},
    {"label without statement", 4, "#version 330\nvoid main() { int i = 0; switch (i) { case 0: } }",
     "'switch' : Label with no statements following."},
    {"empty switch", 4, "#version 330\nvoid main() { int i = 0; switch (i) { } }", nullptr},
    {"float switch condition", 4, "#version 330\nvoid main() { float f = 0.0; switch (f) { case 0: break; } }",
     "'switch' : integer expression required"},
    {"break outside loops", 4, "#version 330\nvoid main() { break; }",
     "break statement only allowed in loops and inside switch statements"},
    {"break inside a switch", 4, "#version 330\nvoid main() { int i = 0; switch (i) { case 0: break; } }", nullptr},
    {"continue inside a switch", 4, "#version 330\nvoid main() { int i = 0; switch (i) { case 0: continue; } }",
     "continue statement only allowed in loops"},
    {"duplicate case label", 4, "#version 330\nvoid main() { int i = 0; switch (i) { case 1: break; case 1: break; } }",
     "'case' : duplicated label statement in switch"},
    {"empty return from a non-void function", 4, "#version 330\nfloat f() { return; }\nvoid main() {}",
     "'return' : non-void function must return a value"},
    {"discard in a vertex shader", 0, "#version 330\nvoid main() { discard; }",
     "'discard' :  supported in fragment shaders only "},
    {"discard in a fragment shader", 4, "#version 330\nvoid main() { discard; }", nullptr},
    {"if condition must be bool", 4, "#version 330\nvoid main() { float f = 1.0; if (f) { } }",
     "boolean expression expected"},
    {"while with a declared condition", 4, "#version 330\nvoid main() { while (bool b = false) { } }", nullptr},
    {"scopes end with their block", 4, "#version 330\nvoid main() { { float inner = 1.0; } inner = 2.0; }",
     "'inner' : undeclared identifier"},
};

TEST(ParserTest, StatementChecks) {
  for (const StatementCase &c : kStatementCases) {
    SCOPED_TRACE(c.name);
    // The stage is a constructor argument, so each case builds its own compiler, and no scope or
    // error count carries over from the case before.
    StageCompiler compiler(c.stage);
    bool parsed = compiler.parse(c.source);
    if (c.error) {
      EXPECT_FALSE(parsed);
      EXPECT_TRUE(compiler.logHas(c.error)) << compiler.text;
    } else {
      EXPECT_TRUE(parsed) << compiler.text;
    }
  }
}

/// Layout words whose effect reaches the parse context as soon as the word
/// is parsed, before the declaration that carries it is complete.
struct LayoutEffectCase {
  const char *name;
  const char *source;
  // Reads back the affected fields as one number. A plain function pointer will do, as the lambdas
  // in the table capture nothing.
  uint32_t (*read)(const ParseContext &);
  uint32_t expected;
};

// The coverage cases pack two fields into one number, the layout in the low byte and the early
// test flag from bit 8 up. So 11 means the flag is clear, and 12 | 1 << 8 is 12 + 256 = 268, as
// the shift binds tighter than the or. The two blend words gather in one mask as bits 0 and 14,
// which makes 0x4001, so the second word must not overwrite the first.
const LayoutEffectCase kLayoutEffects[] = {
    {"sample_interlock_unordered", "#version 440\n#extension GL_ARB_fragment_shader_interlock : enable\n"
                                   "layout(sample_interlock_unordered) in;\nvoid main() {}",
     [](const ParseContext &c) { return uint32_t(c.interlockMode); }, 4},
    {"inner_coverage", "#version 440\n#extension GL_ZAREL_conservative_rasterization : enable\n"
                       "layout(inner_coverage) in;\nvoid main() {}",
     [](const ParseContext &c) { return uint32_t(c.coverageLayout) | uint32_t(c.earlyFragmentTests) << 8; }, 11},
    {"post_depth_coverage turns on early fragment tests",
     "#version 440\n#extension GL_ZAREL_conservative_rasterization : enable\n"
     "layout(post_depth_coverage) in;\nvoid main() {}",
     [](const ParseContext &c) { return uint32_t(c.coverageLayout) | uint32_t(c.earlyFragmentTests) << 8; },
     12 | 1 << 8},
    {"yuv", "#version 300 es\n#extension GL_EXT_YUV_target : enable\nlayout(yuv) out;\nvoid main() {}",
     [](const ParseContext &c) { return uint32_t(c.yuvOutput); }, 1},
    {"blend_support words", "#version 320 es\n#extension GL_KHR_blend_equation_advanced : enable\n"
                            "layout(blend_support_multiply, blend_support_hsl_luminosity) out;\nvoid main() {}",
     [](const ParseContext &c) { return uint32_t(c.blendSupportMask); }, 0x4001},
    {"blend_support_all_equations", "#version 320 es\n#extension GL_KHR_blend_equation_advanced : enable\n"
                                    "layout(blend_support_all_equations) out;\nvoid main() {}",
     [](const ParseContext &c) { return uint32_t(c.blendSupportMask); }, 0xFFFF},
};

TEST(ParserTest, LayoutWordsSetTheParseContextAtOnce) {
  for (const LayoutEffectCase &c : kLayoutEffects) {
    SCOPED_TRACE(c.name);
    StageCompiler compiler(4);
    EXPECT_TRUE(compiler.parse(c.source)) << compiler.text;
    // The context is read after the parse has ended, so these fields must keep their values until
    // the next one.
    EXPECT_EQ(c.read(*compiler.context), c.expected);
  }
}

TEST(ParserTest, IntPrecisionStatementCoversUint) {
  StageCompiler compiler(4, 12, ApiKind::Es);
  ASSERT_TRUE(compiler.parse("#version 300 es\nprecision highp int;\nvoid main() {}")) << compiler.text;
  const SymbolLevel *level = compiler.symbols.getInnermostLevel();
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->defaultPrecisions[uint8_t(BasicType::Int)], uint8_t(Precision::High));
  // The source names int alone. If the statement stored just the type it names, this entry would
  // not follow.
  EXPECT_EQ(level->defaultPrecisions[uint8_t(BasicType::Uint)], uint8_t(Precision::High));
}

TEST(ParserTest, SecondCompileStartsClean) {
  StageCompiler compiler;
  // The source stops inside an open switch, so this parse is given up halfway through the
  // statement.
  EXPECT_FALSE(compiler.parse("#version 330\nvoid main() { int i = 0; switch (i) {"));
  EXPECT_TRUE(compiler.parse("#version 330\nvoid main() { int i = 0; switch (i) { case 0: break; } }"))
      << compiler.text;
  // The second source closes its own switch, so an entry found here would be a leftover of the
  // aborted one.
  EXPECT_TRUE(compiler.context->getSwitchStack().empty());
}

TEST(ParserTest, NullSourceStrings) {
  StageCompiler compiler;
  // parseShaderStrings is called directly here, so the test does the setup itself and has to pair
  // it with finishPreprocessor at the end.
  ASSERT_TRUE(compiler.context->prepareParse(&compiler.types));
  const char *strings[] = {"void main() {}", nullptr};
  // The count of 2 takes in the null entry. The valid first string does not rescue the compile.
  EXPECT_FALSE(parseShaderStrings(*compiler.context, 2, strings, 1));
  EXPECT_TRUE(compiler.log.contains("null shader source string"));
  // A count of 0 is refused as well, even though the first entry of the array is a valid source.
  EXPECT_FALSE(parseShaderStrings(*compiler.context, 0, strings, 1));
  compiler.context->finishPreprocessor();
}

} // namespace
} // namespace qa
