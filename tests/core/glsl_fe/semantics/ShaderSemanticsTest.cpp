//===- tests/core/glsl_fe/semantics/ShaderSemanticsTest.cpp - Whole-shader semantics -===//
//
// Whole shaders through the compile entry: which are accepted, the first
// error of the others, and the constants that folding leaves in the tree
// (array sizes from folded expressions, constant constructors, folded
// built-in calls and const initializers).
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/tree/TreeTraverser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

/// The default settings, so that #version directives are honoured.
void loadDefaultSettings() {
  // The path is meant to name no existing file and the other two sources are null, so the outcome
  // does not depend on how the machine running the tests is configured.
  SettingsSources none{"/nonexistent/qa7m2.conf", nullptr, nullptr};
  loadSettingsInto(settingsBlock(), none);
}

/// A compiler context with the default settings that keeps the result of
/// its last compile, so that the tree can be inspected.
class KeptCompile : public CompilerContextFixture {
public:
  // The defaults give a compatibility desktop context, and every test here uses them, with sources
  // ranging from #version 110 to 440.
  explicit KeptCompile(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : CompilerContextFixture(apiVersion, kind) {
    // The base class has already built the context at this point. That order is enough, because no
    // compile has run yet and the sources only need the settings from the first compile on.
    loadDefaultSettings();
  }
  // The kept result is released before the base class tears down its context, since a derived
  // destructor body runs first.
  ~KeptCompile() { destroyCompileResult(result); }

  // Compiles one source string for the given stage and keeps the result, replacing the previous
  // one. Node pointers obtained from an earlier result must not be used after this call. The log
  // is refreshed as well, so firstError() and assignedValues() both describe the latest compile.
  bool compileKept(uint8_t stage, const std::string &source) {
    destroyCompileResult(result);
    // Cleared before compiling so that a compile which stores no result leaves null here.
    // Otherwise the old pointer would be read for the log below and destroyed a second time later.
    result = nullptr;
    // The array borrows the buffer of the source string, which stays valid for the whole call
    // because the caller holds the string.
    const char *strings[] = {source.c_str()};
    ShaderSourceRecord record;
    record.stage = stage;
    record.count = 1;
    record.strings = strings;
    bool compiled = context->compiler.compileShader(record, &result);
    // A compile without a result gives an empty log, so callers can search the log without
    // checking the result first.
    log = result ? result->getInfoLogText() : "";
    return compiled;
  }

  /// The first "ERROR: " line of the log, or "".
  std::string firstError() const {
    // The text is found anywhere in the log, so warnings printed ahead of the error are skipped.
    size_t first = log.find("ERROR: ");
    // If the error is the last line and has no newline, find returns npos and the length becomes a
    // huge number. substr cuts it at the end of the log, so the whole rest is returned.
    return first == std::string::npos ? "" : log.substr(first, log.find('\n', first) - first);
  }

  /// The right operands of every assignment in the tree, in tree order.
  std::vector<TreeNode *> assignedValues() const {
    // The visit callbacks are lambdas without captures, so they cannot reach local variables. The
    // traverser is extended with the vector instead, and the callback gets it back through its
    // traverser argument.
    struct Collect : TreeTraverser {
      std::vector<TreeNode *> values;
    } walk;
    // Asks for the callback on the way down, before the operands are walked, so an outer
    // assignment is listed ahead of one nested inside it.
    walk.preVisit = 1;
    walk.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
      // Only plain assignments count. The initializers of const variables do not show up as
      // OpAssign, which is why the first value in the "const variables fold" case is the one given
      // to o, although two initializers come before it.
      if (node->op == OpAssign)
        static_cast<Collect *>(t)->values.push_back(node->right);
      // Returning true lets the walk continue into the operands, where further assignments may
      // sit.
      return true;
    };
    // After a failed compile there may be no result or no tree, and the returned list is then
    // empty.
    if (result && result->root)
      traverseTree(result->root, &walk);
    return walk.values;
  }

  // Owned by this object and replaced by each compileKept(). It is public so that tests can walk
  // the tree themselves, and it is null until the first compile.
  CompileResult *result = nullptr;
};

/// The entries of a constant node as floats (or ints, by tag) in text form.
std::string constantText(const TreeNode *node) {
  // Accepts a null node as well, which is treated like one that was not folded.
  const ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  // The marker text equals none of the expected values, so an expression left unfolded shows up as
  // a readable mismatch instead of a crash.
  if (!constant || !constant->type || !constant->values)
    return "<not constant>";
  std::string text;
  // A structure is counted through its members, other types by their own components. The count
  // bounds the loop below, so it has to match the number of entries stored in the constant.
  uint32_t count = constant->type->hasMembers() ? constant->type->getStructComponentCount()
                                                : constant->type->getComponentCount();
  for (uint32_t i = 0; i < count; ++i) {
    const ConstantUnion &entry = constant->values[i];
    char buffer[64];
    // The suffix makes the type part of the comparison. For 7 / 2 inside a vec4 the text must be
    // "3", which shows that the integer quotient was converted to float; an entry still tagged as
    // int would print "3i".
    switch (ConstantTag(entry.tag)) {
    case ConstantTag::Int:
      std::snprintf(buffer, sizeof buffer, "%di", entry.value.i);
      break;
    case ConstantTag::Uint:
      std::snprintf(buffer, sizeof buffer, "%uu", entry.value.u);
      break;
    case ConstantTag::Bool:
      std::snprintf(buffer, sizeof buffer, "%s", entry.value.b ? "true" : "false");
      break;
    case ConstantTag::Double:
      std::snprintf(buffer, sizeof buffer, "%gd", entry.value.d);
      break;
    default:
      // The %g format drops trailing zeros, so 112.0 prints as "112" and 2.5 as "2.5". It also
      // rounds to six significant digits, so the expected values should be short numbers.
      std::snprintf(buffer, sizeof buffer, "%g", double(entry.value.f));
      break;
    }
    // The space goes in front of every entry but the first, which leaves none at the end to spoil
    // the exact comparison.
    text += (i ? " " : "") + std::string(buffer);
  }
  return text;
}

// The body is placed inside main() of a fixed fragment shader, so it can declare locals but not
// globals.
struct FoldCase {
  const char *name;
  const char *body;     ///< the body of main(), which assigns to o (a vec4 output) first
  const char *expected; ///< the folded value assigned first
};

// Several rows pin down less obvious rules. findMSB(-2) is 0, because for a negative number the
// highest zero bit is sought and -2 has its only zero at bit 0. round(2.5) is 2, the even
// neighbour. bitfieldExtract(240u, 4, 4) takes the upper four bits of 11110000, giving 15, and
// bitfieldInsert(0, 7, 4, 3) shifts 7 up by 4 to 112. Matrices are stored by column, so mat2 of
// the mat3 holding 1 to 9 keeps 1 2 from the first column and 4 5 from the second.
const FoldCase kFoldCases[] = {
    {"binary operators", "o = vec4(1.0 + 2.0 * 3.0, 7 / 2, 7 % 3, -(1 << 3));", "7 3 1 -8"},
    {"unary built-ins", "o = vec4(sqrt(16.0), abs(-2.5), float(findMSB(-2)), round(2.5));", "4 2.5 0 2"},
    {"two-argument built-ins", "o = vec4(max(1.0, 3.0), pow(2.0, 3.0), step(1.0, 0.5), mod(7.0, 4.0));", "3 8 0 3"},
    {"three-argument built-ins", "o = vec4(clamp(5.0, 0.0, 1.0), mix(0.0, 4.0, 0.25), fma(2.0, 3.0, 1.0), "
                                 "float(bitfieldExtract(240u, 4, 4)));",
     "1 1 7 15"},
    {"four-argument built-in", "o = vec4(float(bitfieldInsert(0, 7, 4, 3)));", "112 112 112 112"},
    {"constructor of a matrix", "o = vec4(mat2(2.0));", "2 0 0 2"},
    {"constructor concatenates", "o = vec4(vec2(1.0), 3, 4u);", "1 1 3 4"},
    {"constructor drops extra components", "o = vec4(vec3(vec4(1.0, 2.0, 3.0, 4.0)), 5.0);", "1 2 3 5"},
    {"mat2 of a constant vec4", "o = vec4(mat2(vec4(1.0, 2.0, 3.0, 4.0)));", "1 2 3 4"},
    {"matrix of a larger matrix", "o = vec4(mat2(mat3(1, 2, 3, 4, 5, 6, 7, 8, 9)));", "1 2 4 5"},
    {"const variables fold", "const int n = 2 + 3; const vec2 v = vec2(n, n * 2); o = vec4(v, v.yx);", "5 10 10 5"},
    {"comparisons and selection", "o = vec4(1.0 < 2.0 ? 1.0 : 0.0, float(!(2 == 2)), 0.0, 1.0);", "1 0 0 1"},
    {"folded array size", "float a[2 * 3 + 1]; o = vec4(a.length());", "7 7 7 7"},
};

TEST(ShaderSemantics, ConstantExpressionsFoldInTheTree) {
  // One context serves all rows, so each compile also runs after the ones before it and must not
  // be influenced by them.
  KeptCompile compiler;
  for (const FoldCase &c : kFoldCases) {
    SCOPED_TRACE(c.name);
    std::string source = std::string("#version 440\nout vec4 o;\nvoid main() { ") + c.body + " }";
    // A failed compile ends the whole test here, because the checks below need a tree. Later rows
    // are then not run.
    ASSERT_TRUE(compiler.compileKept(4, source)) << compiler.log;
    std::vector<TreeNode *> values = compiler.assignedValues();
    ASSERT_FALSE(values.empty());
    // Only the first assignment is compared, which is why a body has to assign to o before
    // anything else.
    EXPECT_EQ(constantText(values[0]), c.expected);
  }
}

// The stage numbers are 0 for vertex, 1 for tessellation control, 3 for geometry and 4 for
// fragment.
struct SemanticsCase {
  const char *name;
  uint8_t stage;
  const char *source;
  // Matched as a part of the line, so the "ERROR: " prefix and the source position can be left
  // out.
  const char *firstError; ///< null: the shader compiles
};

// Compiles each row and checks either that it succeeds or that it fails with the given text in its
// first error. The checks do not abort, so one wrong row does not hide the others.
void runShaderCases(KeptCompile &compiler, const SemanticsCase *cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const SemanticsCase &c = cases[i];
    SCOPED_TRACE(c.name);
    bool compiled = compiler.compileKept(c.stage, c.source);
    // For a row that must compile only the outcome is checked; warnings in the log do not matter.
    if (!c.firstError) {
      EXPECT_TRUE(compiled) << compiler.log;
      continue;
    }
    EXPECT_FALSE(compiled);
    // Only the first error is searched, not the whole log. A row therefore also fails when the
    // expected message does appear but another error is reported ahead of it, which catches a
    // check that moved behind a different one.
    EXPECT_NE(compiler.firstError().find(c.firstError), std::string::npos) << compiler.log;
  }
}

// Extra components are fine only in the last argument that is needed: vec3(vec4(1.0)) drops one,
// but in vec2(1.0, 2.0, 3.0) the third argument contributes nothing and is refused. Some rows use
// an array size as a probe for constness. "float a[int(c.w)]" compiles only if c.w is known to be
// 4 at compile time, so acceptance shows that the constructor was folded into c.
const SemanticsCase kConstructorCases[] = {
    {"not enough data", 4, "#version 330\nvoid main() { vec3 v = vec3(1.0, 2.0); }",
     "'constructor' : not enough data provided for construction"},
    {"too many arguments", 4, "#version 330\nvoid main() { vec2 v = vec2(1.0, 2.0, 3.0); }",
     "'constructor' : too many arguments"},
    {"extra components of the last argument", 4, "#version 330\nvoid main() { vec3 v = vec3(vec4(1.0)); }", nullptr},
    {"matrix with other elements", 4, "#version 330\nvoid main() { mat2 m = mat2(mat2(1.0), 1.0); }",
     "'constructor' : matrix constructor from other matrix cannot use any other elements"},
    {"matrix from matrix in 1.10", 4, "#version 110\nvoid main() { mat2 m = mat2(mat3(1.0)); }",
     "'constructor' : constructing matrix from matrix"},
    {"matrix from matrix in 1.20", 4, "#version 120\nvoid main() { mat2 m = mat2(mat3(1.0)); }", nullptr},
    {"array constructor sized", 4, "#version 330\nvoid main() { float a[3] = float[](1.0, 2.0, 3.0); }", nullptr},
    {"array constructor of the wrong size", 4, "#version 330\nvoid main() { float a[2] = float[2](1.0, 2.0, 3.0); }",
     "'constructor' : array constructor needs one argument per array element"},
    {"array element without conversion", 4, "#version 330\nvoid main() { int a[2] = int[2](1, true); }",
     "cannot implicitly convert"},
    {"structure with too few arguments", 4,
     "#version 330\nstruct S { float a; int b; };\nvoid main() { S s = S(1.0); }",
     "'constructor' : number of constructor parameters does not match the number of structure fields"},
    {"structure argument without conversion", 4,
     "#version 330\nstruct T { float x; };\nstruct S { float a; T b; };\nvoid main() { S s = S(1.0, 2.0); }",
     "'constructor' :  cannot convert parameter 2 from 'float' to 'structure'"},
    {"structure", 4, "#version 330\nstruct S { float a; int b; };\nvoid main() { S s = S(1, 2); }", nullptr},
    {"constructor of a sampler argument", 4,
     "#version 330\nuniform sampler2D t;\nvoid main() { vec2 v = vec2(t); }", "'constructor' : cannot convert a sampler"},
    {"constructor of void", 4, "#version 330\nvoid f() {}\nvoid main() { float x = float(f()); }",
     "'constructor' : cannot convert a void"},
    {"constructor without arguments", 4, "#version 330\nvoid main() { vec2 v = vec2(); }",
     "'constructor' : not enough data provided for construction"},
    {"constant constructor initializes a const", 4,
     "#version 330\nvoid main() { const vec4 c = vec4(1.0, 2.0, 3.0, 4.0); float a[int(c.w)]; }", nullptr},
    {"non-constant constructor is not const", 4,
     "#version 330\nuniform float u;\nvoid main() { const vec2 c = vec2(u, 1.0); }",
     "'=' : assigning non-constant to"},
};

TEST(ShaderSemantics, ConstructorCases) {
  KeptCompile compiler;
  // The row count comes from the table itself, so an added row is run without further changes.
  runShaderCases(compiler, kConstructorCases, sizeof kConstructorCases / sizeof kConstructorCases[0]);
}

// Lists convert their elements as an assignment would: {1.0, 2, 3u} fills a vec3, while a bool is
// refused because it has no implicit conversion to float. The number of entries must match
// exactly, and an unsized array takes its size from the list, so a[2] is the last element of
// three. The rows with arrays of arrays use 4.30, where those are part of the language.
const SemanticsCase kInitializerListCases[] = {
    {"vector", 4, "#version 420\nvoid main() { const vec3 v = {1.0, 2, 3u}; float a[int(v.z)]; }", nullptr},
    {"array sized by the list", 4, "#version 420\nvoid main() { float a[] = {1.0, 2.0, 3.0}; a[2] = 0.0; }", nullptr},
    {"matrix of columns", 4, "#version 420\nvoid main() { mat2 m = {vec2(1.0), {2.0, 3.0}}; }", nullptr},
    {"matrix with too few columns", 4, "#version 420\nvoid main() { mat2 m = {vec2(1.0)}; }",
     "'=' :  number of expected columns (2) does not match received (1)"},
    {"structure", 4, "#version 420\nstruct S { float a; vec2 b; };\nvoid main() { S s = {1.0, {2.0, 3.0}}; }",
     nullptr},
    {"structure with too many", 4, "#version 420\nstruct S { float a; };\nvoid main() { S s = {1.0, 2.0}; }",
     "'=' :  number of fields in struct (1) does not match number of initializers (2)"},
    {"scalar", 4, "#version 420\nvoid main() { float f = {1.0}; }", "'=' :  initialized variable is not an aggregate"},
    {"element of another type", 4, "#version 420\nvoid main() { vec2 v = {1.0, true}; }",
     "'=' :  expected type 'float' is different than received 'const bool'"},
    {"nested arrays", 4, "#version 430\nvoid main() { int a[2][2] = {{1, 2}, {3, 4}}; }", nullptr},
    {"nested array of the wrong shape", 4, "#version 430\nvoid main() { int a[2][2] = {{1, 2}, 3}; }",
     "expected type"},
};

TEST(ShaderSemantics, InitializerListCases) {
  KeptCompile compiler;
  runShaderCases(compiler, kInitializerListCases, sizeof kInitializerListCases / sizeof kInitializerListCases[0]);
}

TEST(ShaderSemantics, ConstInitializerListFoldsIntoTheConstant) {
  KeptCompile compiler;
  // The list mixes an int, a float, a swizzled constructor and a uint, so each element needs its
  // own folding or conversion before it can enter the constant.
  ASSERT_TRUE(compiler.compileKept(4, "#version 420\nout vec4 o;\n"
                                      "void main() { const vec4 c = {1, 2.0, vec2(3.0).x, 4u}; o = c; }"))
      << compiler.log;
  std::vector<TreeNode *> values = compiler.assignedValues();
  ASSERT_FALSE(values.empty());
  // The value is the right side of "o = c", so c itself must have been replaced by its constant.
  // The missing i and u suffixes show that 1 and 4u became floats.
  EXPECT_EQ(constantText(values[0]), "1 2 3 4");
}

// An array may be declared again only to give a size to one that had none, with the same element
// type. The invariant rows separate what may be named: a built-in or user output passes, while a
// uniform, an unknown name and a member of an output block are each refused with a message of
// their own.
const SemanticsCase kRedeclarationCases[] = {
    {"unsized array redeclared with a size", 4, "#version 330\nfloat a[];\nfloat a[3];\nvoid main() { a[2] = 1.0; }",
     nullptr},
    {"sized array redeclared", 4, "#version 330\nfloat a[2];\nfloat a[3];\nvoid main() {}",
     "'a' : redeclaration of array with size"},
    {"array redeclared with another type", 4, "#version 330\nfloat a[];\nint a[3];\nvoid main() {}",
     "'a' : redeclaration of with a different type"},
    {"non-array redeclared as an array", 4, "#version 330\nfloat a;\nfloat a[3];\nvoid main() {}",
     "'a' : redeclaring non-array as array"},
    {"variable redefined", 4, "#version 330\nfloat a;\nfloat a;\nvoid main() {}", "'a' : redefinition"},
    {"variable named like a function", 4, "#version 330\nvoid f() {}\nfloat f;\nvoid main() {}", ""},
    {"invariant built-in output", 0, "#version 330\ninvariant gl_Position;\nvoid main() { gl_Position = vec4(0.0); }",
     nullptr},
    {"invariant user output", 0, "#version 330\nout vec4 c;\ninvariant c;\nvoid main() { c = vec4(0.0); }", nullptr},
    {"invariant uniform", 0, "#version 330\nuniform vec4 u;\ninvariant u;\nvoid main() {}",
     "'u' : redeclaration allowed only for built-in or user-defined output"},
    {"invariant of an unknown name", 0, "#version 330\ninvariant nothing;\nvoid main() {}",
     "'nothing' : undeclared identifier specified for redeclaration"},
    {"invariant of a block member", 0, "#version 330\nout B { vec4 x; };\ninvariant x;\nvoid main() {}",
     "'x' : redeclaration allowed only for variable invariant"},
};

TEST(ShaderSemantics, RedeclarationCases) {
  KeptCompile compiler;
  runShaderCases(compiler, kRedeclarationCases, sizeof kRedeclarationCases / sizeof kRedeclarationCases[0]);
}

// Acceptance of the redeclaration is covered by the table; here the effect is checked, first on
// the symbol in the tree and then on the flag of the result.
TEST(ShaderSemantics, InvariantRedeclarationMarksTheVariable) {
  KeptCompile compiler;
  ASSERT_TRUE(compiler.compileKept(0, "#version 330\nout vec4 c;\ninvariant c;\nvoid main() { c = vec4(1.0); }"))
      << compiler.log;
  // The redeclared output is written with the invariant type.
  struct FindSymbol : TreeTraverser {
    // Set by the first matching symbol and never cleared, so one invariant use of c is enough.
    bool invariant = false;
  } walk;
  // A symbol has no children, so its callback takes no visit phase and returns nothing, and no
  // preVisit flag is set for this walk.
  walk.visitSymbol = [](SymbolNode *node, TreeTraverser *t) {
    // The name and type are tested for null before use, because the callback sees every symbol in
    // the tree and not just c.
    if (node->name && std::strcmp(node->name->c_str(), "c") == 0 && node->type && node->type->qualifiers.invariant)
      static_cast<FindSymbol *>(t)->invariant = true;
  };
  traverseTree(compiler.result->root, &walk);
  EXPECT_TRUE(walk.invariant);
  // The shader calls no derivative function, so the flag can only come from the invariant
  // redeclaration.
  EXPECT_EQ(compiler.result->derivativeOrInvariantSeen, 1);
}

// The checks here look at how an argument was declared, not only at its type. atomicAdd on a uint
// passes in a buffer block and fails for a local. An atomic image operation both reads and writes,
// so a writeonly image is refused even in r32ui, the format that is accepted without that word.
// Gather offsets must come from a const array: the refused row fills its array with constants too,
// but the variable lacks the const word.
const SemanticsCase kBuiltinCallCases[] = {
    {"atomic function on a local", 4, "#version 430\nvoid main() { uint x = 0u; atomicAdd(x, 1u); }",
     "'atomicAdd' : first argument should be shared or buffer"},
    {"atomic function on buffer memory", 4,
     "#version 430\nlayout(binding = 0) buffer B { uint x; };\nvoid main() { atomicAdd(x, 1u); }", nullptr},
    {"imageLoad without a format", 4,
     "#version 430\nlayout(binding = 0) uniform image2D img;\nout vec4 o;\nvoid main() { o = imageLoad(img, ivec2(0)); }",
     "imageLoad function cannot access the image defined without layout format qualifier or with writeonly memory "
     "qualifier"},
    {"imageLoad with a format", 4,
     "#version 430\nlayout(binding = 0, rgba8) readonly uniform image2D img;\nout vec4 o;\n"
     "void main() { o = imageLoad(img, ivec2(0)); }",
     nullptr},
    {"imageStore on a readonly image", 4,
     "#version 430\nlayout(binding = 0, rgba8) readonly uniform image2D img;\n"
     "void main() { imageStore(img, ivec2(0), vec4(0.0)); }",
     "imageStore function cannot access the image with readonly memory qualifier"},
    {"imageAtomicAdd on rgba8", 4,
     "#version 430\nlayout(binding = 0, rgba8ui) uniform uimage2D img;\n"
     "void main() { imageAtomicAdd(img, ivec2(0), 1u); }",
     "imageAtomic* functions can only operate on r32u or r32ui image formats."},
    {"imageAtomicAdd on r32ui", 4,
     "#version 430\nlayout(binding = 0, r32ui) uniform uimage2D img;\n"
     "void main() { imageAtomicAdd(img, ivec2(0), 1u); }",
     nullptr},
    {"imageAtomicExchange on r32f", 4,
     "#version 430\nlayout(binding = 0, r32f) uniform image2D img;\n"
     "void main() { imageAtomicExchange(img, ivec2(0), 1.0); }",
     nullptr},
    {"imageAtomicAdd on a writeonly image", 4,
     "#version 430\nlayout(binding = 0, r32ui) writeonly uniform uimage2D img;\n"
     "void main() { imageAtomicAdd(img, ivec2(0), 1u); }",
     "imageAtomic* functions cannot only operate on readonly nor writeonly images."},
    {"gather offsets from a variable", 4,
     "#version 430\nuniform sampler2D s;\nout vec4 o;\n"
     "void main() { ivec2 v[4] = ivec2[4](ivec2(0), ivec2(0), ivec2(0), ivec2(0)); "
     "o = textureGatherOffsets(s, vec2(0.0), v); }",
     "the specified values in offsets must be constant"},
    {"gather offsets of a shadow sampler", 4,
     "#version 430\nuniform sampler2DShadow s;\nout vec4 o;\n"
     "void main() { const ivec2 v[4] = ivec2[4](ivec2(0), ivec2(1), ivec2(0), ivec2(1)); "
     "o = textureGatherOffsets(s, vec2(0.0), 0.5, v); }",
     nullptr},
};

TEST(ShaderSemantics, BuiltinCallCases) {
  KeptCompile compiler;
  runShaderCases(compiler, kBuiltinCallCases, sizeof kBuiltinCallCases / sizeof kBuiltinCallCases[0]);
}

// Labels are compared by value after folding, so "case 1 + 1" repeats "case 2". A label must stand
// directly in the switch body, so one inside a nested block is refused even though a switch
// surrounds it. The last row shows that a uint label is accepted with an int selector.
const SemanticsCase kCaseLabelCases[] = {
    {"duplicate default", 4, "#version 330\nvoid main() { int i = 0; switch (i) { default: break; default: break; } }",
     "'default' : duplicated label statement"},
    {"duplicate value", 4, "#version 330\nvoid main() { int i = 0; switch (i) { case 2: break; case 1 + 1: break; } }",
     "'case' : duplicated label statement in switch"},
    {"label in a nested block", 4, "#version 330\nvoid main() { int i = 0; switch (i) { case 0: { case 1: break; } } }",
     "'case' : label not inside switch scope"},
    {"float label", 4, "#version 330\nvoid main() { int i = 0; switch (i) { case 1.0: break; } }",
     "'case' : case label is not signed or unsigned integer"},
    {"label outside a switch", 4, "#version 330\nvoid main() { case 1: ; }", "'case' : label statement outside of 'switch'."},
    {"distinct labels", 4, "#version 330\nvoid main() { int i = 0; switch (i) { case 0: break; case 1u: break; default: break; } }",
     nullptr},
};

TEST(ShaderSemantics, CaseLabelCases) {
  KeptCompile compiler;
  runShaderCases(compiler, kCaseLabelCases, sizeof kCaseLabelCases / sizeof kCaseLabelCases[0]);
}

// The expected size has a different source for each interface. Geometry inputs take it from the
// input primitive, so triangles demand 3 and c[2] fails. Tessellation control outputs take it from
// layout(vertices = 3). Tessellation control inputs ignore that layout and use
// gl_MaxPatchVertices: an unsized input must accept the constant index 31, so it holds at least 32
// elements, and an explicit size of 4 is refused.
const SemanticsCase kPerVertexArrayCases[] = {
    {"geometry input of the layout's size", 3,
     "#version 330\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\nin vec4 c[3];\nvoid main() {}", nullptr},
    {"geometry input of another size", 3,
     "#version 330\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\nin vec4 c[2];\nvoid main() {}",
     "input array sizes have to be same as derived from layout (size=2 != 3 from layout)"},
    {"unsized tessellation input holds the patch", 1,
     "#version 400\nlayout(vertices = 3) out;\nin vec4 c[];\nout vec4 d[];\n"
     "void main() { d[gl_InvocationID] = c[31]; }",
     nullptr},
    {"small tessellation input", 1, "#version 400\nlayout(vertices = 3) out;\nin vec4 c[4];\nvoid main() {}",
     "explicitly-declared array size of tessellation input variable must be equal to value of gl_MaxPatchVertices"},
    {"tessellation output of another size", 1,
     "#version 400\nlayout(vertices = 3) out;\nout vec4 d[2];\nvoid main() {}",
     "output array sizes have to be same as derived from layout (size=2 != 3 from layout)"},
};

TEST(ShaderSemantics, PerVertexArrayCases) {
  KeptCompile compiler;
  runShaderCases(compiler, kPerVertexArrayCases, sizeof kPerVertexArrayCases / sizeof kPerVertexArrayCases[0]);
}

TEST(ShaderSemantics, FoldingMessagesAreUncountedLogLines) {
  KeptCompile compiler;
  // The division is done on constants while compiling, and the compile must still succeed.
  ASSERT_TRUE(compiler.compileKept(4, "#version 440\nout ivec4 o;\nvoid main() { o = ivec4(7 / 0); }")) << compiler.log;
  // The position 0:3 is the third line of the source, where the division stands, so the message
  // has to carry the place of the expression.
  EXPECT_NE(compiler.log.find("WARNING: 0:3: Divide by zero error during constant folding"), std::string::npos)
      << compiler.log;
  // Folding still leaves a constant, a fixed int value. It appears four times because ivec4 of one
  // scalar repeats it, and the i suffix shows that the entries stayed ints.
  EXPECT_EQ(constantText(compiler.assignedValues()[0]), "-559038737i -559038737i -559038737i -559038737i");
}

// Two clamps of the same uniform differ only in the upper bound. The one to 0.0 and 1.0 must
// become a unary OpSaturate node, and the one to 2.0 must stay an OpClamp aggregate.
TEST(ShaderSemantics, ClampOfAVariableToTheUnitRangeSaturates) {
  KeptCompile compiler;
  ASSERT_TRUE(compiler.compileKept(4, "#version 440\nuniform vec2 u;\nout vec4 o;\n"
                                      "void main() { o = vec4(clamp(u, 0.0, 1.0), clamp(u, 0.0, 2.0)); }"))
      << compiler.log;
  struct CountOps : TreeTraverser {
    int saturate = 0, clamp = 0;
  } walk;
  // The callbacks run only on the way down, so each node is counted once.
  walk.preVisit = 1;
  walk.visitUnary = [](int, UnaryNode *node, TreeTraverser *t) {
    // The comparison adds 1 or 0, so nodes with other operators leave the count as it is.
    static_cast<CountOps *>(t)->saturate += node->op == OpSaturate;
    // The walk must go on, because the clamps sit below the constructor, which itself sits below
    // the assignment.
    return true;
  };
  walk.visitAggregate = [](int, AggregateNode *node, TreeTraverser *t) {
    static_cast<CountOps *>(t)->clamp += node->op == OpClamp;
    return true;
  };
  traverseTree(compiler.result->root, &walk);
  // Exact counts catch both mistakes: rewriting the second clamp would give 2 here and 0 below,
  // and rewriting neither would give 0 and 2.
  EXPECT_EQ(walk.saturate, 1);
  EXPECT_EQ(walk.clamp, 1);
}

// A counter takes 4 bytes. In the first row a gets offset 0 and b, without an offset of its own,
// follows at 4, so c at 8 is free. In the last row a occupies bytes 4 to 7 and the array b[2]
// starts at 0 and covers bytes 0 to 7, so its second element meets a.
const SemanticsCase kAtomicCounterCases[] = {
    {"counters follow each other on a binding", 4,
     "#version 420\nlayout(binding = 0) uniform atomic_uint a;\nlayout(binding = 0) uniform atomic_uint b;\n"
     "layout(binding = 0, offset = 8) uniform atomic_uint c;\nvoid main() {}",
     nullptr},
    {"offset not a multiple of 4", 4, "#version 420\nlayout(binding = 0, offset = 2) uniform atomic_uint c;\nvoid main() {}",
     "atomic counter layout offset must be multiple of 4, offset = 2"},
    {"implicit offset after an explicit one collides", 4,
     "#version 420\nlayout(binding = 1, offset = 4) uniform atomic_uint a;\n"
     "layout(binding = 1, offset = 0) uniform atomic_uint b[2];\nvoid main() {}",
     "layout offset not unique for the specified binding"},
};

TEST(ShaderSemantics, AtomicCounterCases) {
  KeptCompile compiler;
  runShaderCases(compiler, kAtomicCounterCases, sizeof kAtomicCounterCases / sizeof kAtomicCounterCases[0]);
}

// The word void is accepted only as the whole parameter list, neither after another parameter nor
// with a name. The last row calls f(1.0, x, y) with a literal for the const parameter and
// variables for the out and inout ones, which need something that can be written to.
const SemanticsCase kParameterCases[] = {
    {"lone void", 4, "#version 330\nfloat f(void) { return 1.0; }\nvoid main() { float x = f(); }", nullptr},
    {"void after a parameter", 4, "#version 330\nvoid f(int a, void) {}\nvoid main() {}",
     "'void' : cannot be an argument type except for '(void)'"},
    {"named void parameter", 4, "#version 330\nvoid f(void a) {}\nvoid main() {}", "illegal use of type 'void'"},
    {"qualifiers of the parameters", 4,
     "#version 330\nvoid f(const float a, out float b, inout float c) { b = a; c += a; }\n"
     "void main() { float x, y; f(1.0, x, y); }",
     nullptr},
};

TEST(ShaderSemantics, ParameterCases) {
  KeptCompile compiler;
  runShaderCases(compiler, kParameterCases, sizeof kParameterCases / sizeof kParameterCases[0]);
}

} // namespace
} // namespace qa
