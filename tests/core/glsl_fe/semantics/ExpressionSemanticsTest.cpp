//===- tests/core/glsl_fe/semantics/ExpressionSemanticsTest.cpp - Expression checks -===//
//
// Small shaders through the whole compile entry (with built-ins), each with
// the expected result and the text its first error line must hold: field
// selection, l-values, operators and variable references.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"
#include "tests/core/glsl_fe/ParserTestFixture.h"

#include "core/glsl_fe/types/Symbol.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// Compiles small GLSL sources and, for the table-driven tests, compares the outcome with a row
// that expects either success or a failure whose first error line contains a given text. Rows run
// through runCases or runStageCases, and both hand the compile flag and the log to expectResult.
// Each row gets a fixture of its own, so no log or declaration passes from one row to the next.
// The last tests go past the tables: one inspects the tree built for a call, and two feed
// hand-built variables to the parse context once a small shader has been parsed.
struct ShaderCase {
  const char *name;
  uint8_t stage;
  const char *source;
  const char *firstError; ///< null: the compile succeeds
};

// Cuts the log from the first "ERROR: " marker up to the next newline, so lines before the marker
// are skipped and later errors are dropped. For "note\nERROR: a\nERROR: b\n" the result is "ERROR:
// a". A log without the marker gives an empty string.
std::string firstErrorLine(const std::string &log) {
  size_t start = log.find("ERROR: ");
  if (start == std::string::npos)
    return "";
  size_t end = log.find('\n', start);
  // substr takes a length, not an end position, hence the subtraction. An error that ends the log
  // without a newline is returned up to the end of the text.
  return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The search resumes one character after each hit rather than after the whole needle, so
// overlapping matches count too: "aa" occurs twice in "aaa".
size_t countOccurrences(const std::string &text, const std::string &needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// Uses EXPECT checks rather than ASSERT so that a wrong row is recorded and the caller's loop goes
// on to the remaining rows. A null firstError ends the check after the success test, since
// warnings in the log do not matter there.
void expectResult(const ShaderCase &c, bool compiled, const std::string &log) {
  if (!c.firstError) {
    EXPECT_TRUE(compiled) << log;
    return;
  }
  EXPECT_FALSE(compiled);
  // The text must be in the first error line, so a row fails if another error is reported ahead of
  // the expected one. A failed compile that logged no error also fails here, because the line is
  // then empty and find returns npos.
  EXPECT_NE(firstErrorLine(log).find(c.firstError), std::string::npos) << log;
}

/// Through the compile entry, with built-ins, at the shader's own version.
void runCases(const ShaderCase *cases, size_t count, uint32_t apiVersion = 22,
              ApiKind kind = ApiKind::CompatibilityDesktop) {
  for (size_t i = 0; i < count; ++i) {
    // All rows share the checks in expectResult, so the source position of a failure does not tell
    // which row broke. The trace adds the row's name to the message.
    SCOPED_TRACE(cases[i].name);
    // Built inside the loop so that the log read below holds the messages of this row alone.
    CompilerContextFixture fixture(apiVersion, kind);
    bool compiled = fixture.compile(cases[i].stage, cases[i].source);
    expectResult(cases[i], compiled, fixture.log);
  }
}

/// Through one stage's parse context at exactly the shader's version,
/// without built-ins.
void runStageCases(const ShaderCase *cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    // Takes just the stage; the version comes from the source's own #version line. Rows that
    // expect different results at 3.30 and 4.00 depend on that.
    StageCompiler compiler(cases[i].stage);
    bool compiled = compiler.parse(cases[i].source);
    expectResult(cases[i], compiled, compiler.text);
  }
}

// Rows that expect an error keep the rest of the shader valid, so the selection under test is the
// first thing reported. In v.xyzw.x on a vec3, w is the fourth component of a three-component
// vector, and the trailing .x makes the initializer scalar so that no type mismatch competes. In
// v.xg, x belongs to xyzw and g to rgba. The mat3 row picks _1, which is in range, and so reaches
// the later refusal of a whole row.
const ShaderCase kFieldSelectionCases[] = {
    {"swizzle out of range", 4, "#version 330\nvoid main() { vec3 v = vec3(1.0); float f = v.xyzw.x; }",
     "'xyzw' : vector field selection out of range"},
    {"mixed component sets", 4, "#version 330\nvoid main() { vec3 v = vec3(1.0); vec2 w = v.xg; }",
     "'xg' : illegal - vector component fields not from the same set"},
    {"five components", 4, "#version 330\nvoid main() { vec4 v = vec4(1.0); float f = v.xyzwx.x; }",
     "'xyzwx' : illegal vector field selection"},
    {"unknown letter", 4, "#version 330\nvoid main() { vec4 v = vec4(1.0); float f = v.k; }",
     "'k' : illegal vector field selection"},
    {"swizzle of a vector", 4, "#version 330\nvoid main() { vec4 v = vec4(1.0); vec2 w = v.wx; float f = v.b; }",
     nullptr},
    {"matrix row out of range", 4, "#version 330\nvoid main() { mat2 m = mat2(1.0); float f = m._3[0][0]; }",
     "'_3' : matrix field selection out of range"},
    {"matrix whole row", 4, "#version 330\nvoid main() { mat3 m = mat3(1.0); float f = m._1[0][0]; }",
     "'.' : non-scalar fields not implemented yet"},
    {"array takes only length", 4, "#version 330\nvoid main() { float a[2]; float f = a.x; }",
     "'.' : dot operator to an array only takes length()"},
    {"array length", 4, "#version 330\nvoid main() { float a[2]; int n = a.length(); }", nullptr},
    {"unknown member", 4, "#version 330\nstruct S { float x; };\nvoid main() { S s; float f = s.y; }",
     "'y' : no such field in structure"},
    {"struct member", 4, "#version 330\nstruct S { float x; vec2 y; };\nvoid main() { S s; float f = s.y.x; }",
     nullptr},
};

TEST(ExpressionSemantics, FieldSelection) {
  // The size division yields the row count because the table is a real array here. Inside runCases
  // it is a pointer and the count could no longer be derived, which is why it is passed along.
  runCases(kFieldSelectionCases, sizeof kFieldSelectionCases / sizeof kFieldSelectionCases[0]);
}

// Several failing rows have an accepted twin that pins the limit of the rule. Repeating a
// component as in v.xx is refused, while the reordered v.zx is fine. gl_FragColor and gl_FragData
// may each be written twice in one shader, but not both in the same one. In the buffer rows the
// first statement, b.w = 1.0, is a permitted write, so the error must come from the second: a
// write to a readonly member, or a read of a writeonly one.
const ShaderCase kLValueCases[] = {
    {"duplicate swizzle components", 4, "#version 330\nvoid main() { vec4 v; v.xx = vec2(1.0); }",
     "'assign' : l-value of swizzle cannot have duplicate components"},
    {"distinct swizzle components", 4, "#version 330\nvoid main() { vec4 v; v.zx = vec2(1.0); }", nullptr},
    {"gl_FragColor after gl_FragData", 4,
     "#version 110\nvoid main() { gl_FragData[0] = vec4(1.0); gl_FragColor = vec4(0.0); }",
     "'assign' : l-value invalid cannot modify gl_FragColor and gl_FragData in the same shader"},
    {"gl_FragColor alone", 4, "#version 110\nvoid main() { gl_FragColor = vec4(0.0); gl_FragColor.x = 1.0; }",
     nullptr},
    {"gl_FragData alone", 4, "#version 110\nvoid main() { gl_FragData[0] = vec4(0.0); gl_FragData[1].x = 1.0; }",
     nullptr},
    {"uniform", 4, "#version 330\nuniform float u;\nvoid main() { u = 1.0; }",
     "'assign' : l-value required \"u\" (cannot modify a uniform)"},
    {"const", 4, "#version 330\nvoid main() { const float c = 1.0; c += 1.0; }", "l-value required"},
    {"gl_FragCoord", 4, "#version 330\nvoid main() { gl_FragCoord = vec4(0.0); }",
     "\"gl_FragCoord\" (cannot modify gl_FragCoord)"},
    {"sampler", 4, "#version 330\nvoid f(sampler2D t, sampler2D s) { t = s; }\nvoid main() {}",
     "\"t\" (cannot modify a sampler)"},
    {"expression result", 4, "#version 330\nvoid main() { float a; float b; (a + b) = 1.0; }",
     "'assign' : l-value required"},
    {"tessellation output with a constant index", 1,
     "#version 400\nlayout(vertices = 3) out;\nout float o[];\nvoid main() { o[gl_InvocationID] = 1.0; o[0] = 2.0; }",
     nullptr},
    {"readonly buffer member", 4,
     "#version 430\nbuffer B { readonly float r; float w; } b;\nvoid main() { b.w = 1.0; b.r = 1.0; }",
     "'r' : readonly buffer member cannot be l-value for assign"},
    {"writeonly buffer member", 4,
     "#version 430\nbuffer B { writeonly float w; float x; } b;\nvoid main() { b.w = 1.0; b.x = b.w; }",
     "'w' : writeonly buffer member cannot be read during assign"},
};

TEST(ExpressionSemantics, LValues) { runCases(kLValueCases, sizeof kLValueCases / sizeof kLValueCases[0]); }

// The draw parameter rows show that the #extension line decides, not the version: gl_BaseVertexARB
// is refused at 4.40 without it and accepted at 3.30 with it.
const ShaderCase kReferenceCases[] = {
    {"flat integer input", 4, "#version 330\nflat in int i;\nout vec4 c;\nvoid main() { c = vec4(float(i)); }",
     nullptr},
    {"block name used as a variable", 4,
     "#version 330\nuniform Blk { float x; } b;\nout vec4 c;\nvoid main() { c = vec4(b.x); }", nullptr},
    {"draw parameters without the extension", 0,
     "#version 440\nvoid main() { gl_Position = vec4(float(gl_BaseVertexARB)); }",
     "extension is disabled or not available"},
    {"draw parameters with the extension", 0,
     "#version 330\n#extension GL_ARB_shader_draw_parameters : enable\n"
     "void main() { gl_Position = vec4(float(gl_BaseVertexARB)); }",
     nullptr},
};

TEST(ExpressionSemantics, VariableReferences) {
  runCases(kReferenceCases, sizeof kReferenceCases / sizeof kReferenceCases[0]);
}

// q is used in two declarations of the same scope, yet one message is expected. The exact count
// matters here, because a plain search for the text would also pass if both uses were reported.
TEST(ExpressionSemantics, UndeclaredIdentifierIsReportedOncePerScope) {
  CompilerContextFixture fixture;
  EXPECT_FALSE(fixture.compile(4, "#version 330\nvoid main() { float a = q; float b = q + 1.0; }"));
  EXPECT_EQ(countOccurrences(fixture.log, "'q' : undeclared identifier"), 1u) << fixture.log;
}

// The same overloads behave differently by version. At 4.00 an int argument converts equally well
// to float and uint, so f(1) is ambiguous, while at 3.30 f(float) is picked. For f(1, 1) with
// (int, float) and (float, int), each candidate is exact in one argument and converts the other,
// so neither wins. An out int parameter accepts a float argument because the value travels from
// int to float; inout also needs float to int, which is not implicit. In the last row n must be a
// constant 3 to size b.
const ShaderCase kCallCases[] = {
    {"ranked: f(float) and f(uint) with an int is ambiguous", 4,
     "#version 400\nfloat f(float x) { return x; }\nfloat f(uint x) { return 1.0; }\nvoid main() { float y = f(1); }",
     "'f' : ambiguous result of function search using implicit conversion"},
    {"ranked: f(float) beats f(double) for an int", 4,
     "#version 400\nfloat f(float x) { return x; }\nfloat f(double x) { return 1.0; }\nvoid main() { float y = f(1); }",
     nullptr},
    {"ranked: crossed conversions are ambiguous", 4,
     "#version 400\nfloat f(int a, float b) { return b; }\nfloat f(float a, int b) { return a; }\n"
     "void main() { float y = f(1, 1); }",
     "ambiguous result of function search using implicit conversion"},
    {"simple: f(float) and f(uint) with an int picks f(float)", 4,
     "#version 330\nfloat f(float x) { return x; }\nfloat f(uint x) { return 1.0; }\nvoid main() { float y = f(1); }",
     nullptr},
    {"simple: two float-receiving candidates are ambiguous", 4,
     "#version 330\nfloat f(float x, int y) { return x; }\nfloat f(int x, float y) { return 1.0; }\n"
     "void main() { float y = f(1, 1); }",
     "ambiguous result of function search using implicit conversion"},
    {"unknown function", 4, "#version 330\nvoid main() { float y = g(1.0); }", "'g' : undeclared identifier"},
    {"no viable overload", 4, "#version 400\nfloat f(float x) { return x; }\nvoid main() { float y = f(true); }",
     "'f' : no matching overloaded function found (using implicit conversion)"},
    {"uniform passed to an out parameter", 4,
     "#version 330\nuniform float u;\nvoid g(out float x) { x = 1.0; }\nvoid main() { g(u); }",
     "l-value required \"u\" (cannot modify a uniform)"},
    {"float passed to an out int parameter", 4,
     "#version 330\nvoid g(out int x) { x = 1; }\nvoid main() { float f; g(f); }", nullptr},
    {"float passed to an inout int parameter", 4,
     "#version 330\nvoid g(inout int x) { x = 1; }\nvoid main() { float f; g(f); }",
     "'g' : no matching overloaded function found (using implicit conversion)"},
    {"constant passed to an out parameter", 4,
     "#version 330\nvoid g(out float x) { x = 1.0; }\nvoid main() { g(1.0); }", "'assign' : l-value required"},
    {"length of a sized array folds", 4,
     "#version 330\nvoid main() { float a[3]; const int n = a.length(); float b[n]; }", nullptr},
};

TEST(ExpressionSemantics, CallsAndOverloads) {
  // These sources use no built-in functions or variables, which fits the stage-only path. A row
  // that needs a name such as gl_Position belongs in a table run by runCases.
  runStageCases(kCallCases, sizeof kCallCases / sizeof kCallCases[0]);
}

// One statement, f.xx on a float, is compiled under three headers. It is accepted at 4.20, refused
// at 3.30, and accepted again at 3.30 once the 420pack extension is enabled.
TEST(ExpressionSemantics, ScalarSwizzlesNeedGlsl420) {
  const ShaderCase cases[] = {
      {"scalar swizzle in 4.20", 4, "#version 420\nvoid main() { float f = 1.0; vec2 w = f.xx; }", nullptr},
      {"scalar swizzle in 3.30", 4, "#version 330\nvoid main() { float f = 1.0; vec2 w = f.xx; }",
       "'xx' : field selection requires structure, vector, or matrix on left hand side"},
      {"scalar swizzle in 3.30 with 420pack", 4,
       "#version 330\n#extension GL_ARB_shading_language_420pack : enable\n"
       "void main() { float f = 1.0; vec2 w = f.xx; }",
       nullptr},
  };
  runStageCases(cases, sizeof cases / sizeof cases[0]);
}

// The call f(1) with a float parameter is accepted on desktop 3.30 but refused here, with a
// message ending that differs from the desktop one. The precision statement is needed because GLSL
// ES gives fragment shaders no default precision for float.
TEST(ExpressionSemantics, EsCallsAllowNoImplicitConversion) {
  const ShaderCase cases[] = {
      {"int argument for a float parameter", 4,
       "#version 300 es\nprecision mediump float;\nfloat f(float x) { return x; }\nvoid main() { float y = f(1); }",
       "'f' : no matching overloaded function found - implicit conversion not allowed"},
      {"scalar swizzle", 4, "#version 300 es\nprecision mediump float;\nvoid main() { float f = 1.0; vec2 w = f.xx; }",
       "'xx' : field selection requires structure, vector, or matrix on left hand side"},
  };
  runCases(cases, sizeof cases / sizeof cases[0], 12, ApiKind::Es);
}

// The quoted token in a message is the part at fault, not necessarily the function: a changed
// return type reports 'int' and a changed qualifier reports 'out'. Conversion on return runs one
// way, so returning 1 from a float function passes while returning 1.0 from an int function fails.
// A plain parameter is a local copy and may be written; a const one may not.
const ShaderCase kFunctionCases[] = {
    {"prototype then definition", 4, "#version 330\nfloat f(float x);\nfloat f(float x) { return x; }\nvoid main() {}",
     nullptr},
    {"second body", 4, "#version 330\nvoid f() {}\nvoid f() {}\nvoid main() {}", "'f' : function already has a body"},
    {"other return type", 4, "#version 330\nfloat f(float x);\nint f(float x) { return 1; }\nvoid main() {}",
     "'int' : overloaded functions must have the same return type"},
    {"other parameter qualifier", 4, "#version 330\nvoid f(in float x);\nvoid f(out float x) { x = 1.0; }\nvoid main() {}",
     "'out' : overloaded functions must have the same parameter qualifiers"},
    {"main with parameters", 4, "#version 330\nvoid main(float x) {}", "'main' : function cannot take any parameter(s)"},
    {"main returning a value", 4, "#version 330\nint main() { return 1; }", "'int' :  main function cannot return a value"},
    {"missing return value", 4, "#version 330\nfloat f() { }\nvoid main() {}", "function does not return a value: f"},
    {"duplicate parameter names", 4, "#version 330\nvoid f(float a, float a) {}\nvoid main() {}", "'a' : redefinition"},
    {"name of a variable", 4, "#version 330\nfloat g;\nvoid g() {}\nvoid main() {}",
     "'g' : function name already used for non function"},
    {"unsized parameter array", 4, "#version 330\nvoid f(float a[]) {}\nvoid main() {}",
     "all array sizes are required for a parameter declaration"},
    {"return converted to the return type", 4, "#version 330\nfloat f() { return 1; }\nvoid main() {}", nullptr},
    {"return of another type", 4, "#version 330\nint f() { return 1.0; }\nvoid main() {}",
     "'return' : function return is not matching type:"},
    {"void function returning a value", 4, "#version 330\nvoid f() { return 1.0; }\nvoid main() {}",
     "'return' : void function cannot return a value"},
    {"written parameter", 4, "#version 330\nvoid f(float a) { a = 2.0; }\nvoid main() { f(1.0); }", nullptr},
    {"const parameter", 4, "#version 330\nvoid f(const float a) { a = 2.0; }\nvoid main() {}",
     "\"a\" (cannot modify a const)"},
};

TEST(ExpressionSemantics, FunctionDefinitions) {
  runStageCases(kFunctionCases, sizeof kFunctionCases / sizeof kFunctionCases[0]);
}

/// The first node with operator \p op under \p node, depth first.
const AggregateNode *findAggregate(const TreeNode *node, uint16_t op) {
  // The recursion passes children and operands on without testing them, so a null link has to end
  // the search here.
  if (!node)
    return nullptr;
  if (const AggregateNode *aggregate = node->getAsAggregate()) {
    // A node is tested before its children, so with nested matches the outer one is returned.
    if (aggregate->op == op)
      return aggregate;
    for (uint32_t i = 0; i < aggregate->children.size(); ++i)
      if (const AggregateNode *found = findAggregate(aggregate->children[i], op))
        return found;
  }
  if (const BinaryNode *binary = node->getAsBinary()) {
    if (const AggregateNode *found = findAggregate(binary->left, op))
      return found;
    // The left side has already been searched without a match, so the result for the right side,
    // null included, is final.
    return findAggregate(binary->right, op);
  }
  if (const UnaryNode *unary = node->getAsUnary())
    return findAggregate(unary->operand, op);
  // Other kinds of node, such as symbols, are treated as leaves.
  return nullptr;
}

// In g(1.0, f, i) the out parameter x is int while f is float, so the call must fill an int
// temporary whose value is then assigned to f. The parameter y is int like i, so i can be passed
// directly. The expected tree is a sequence of two: the call, then the assignment to f.
TEST(ExpressionSemantics, OutArgumentOfAnotherTypeIsWrittenBackAfterTheCall) {
  StageCompiler compiler(4);
  ASSERT_TRUE(compiler.parse("#version 330\nvoid g(in float a, out int x, out int y) { x = 1; y = 2; }\n"
                             "void main() { float f; int i; g(1.0, f, i); }"))
      << compiler.text;
  const AggregateNode *sequence = findAggregate(compiler.root, OpCallSequence);
  // ASSERT is used for pointers and sizes throughout this test because the lines that follow
  // dereference or index them; EXPECT would carry on with a null pointer.
  ASSERT_NE(sequence, nullptr);
  // The call, then the one write-back of f (i needs none).
  ASSERT_EQ(sequence->children.size(), 2u);
  const AggregateNode *call = sequence->children[0]->getAsAggregate();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->op, OpFunctionCall);
  ASSERT_EQ(call->argumentQualifiers.size(), 3u);
  EXPECT_EQ(call->argumentQualifiers[1], uint8_t(StorageQualifier::Out));
  const SymbolNode *temporary = call->children[1]->getAsSymbol();
  ASSERT_NE(temporary, nullptr);
  // f itself is a float, so an int symbol in this position proves that the call received a
  // separate variable.
  EXPECT_EQ(temporary->type->basicType, BasicType::Int);
  EXPECT_NE(call->children[2]->getAsSymbol(), nullptr);
  const BinaryNode *writeBack = sequence->children[1]->getAsBinary();
  ASSERT_NE(writeBack, nullptr);
  EXPECT_EQ(writeBack->op, OpAssign);
  const SymbolNode *target = writeBack->left->getAsSymbol();
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->name->equals("f"));
  EXPECT_EQ(target->type->basicType, BasicType::Float);
  // The value written back is the temporary, converted to the argument's type.
  const TypedNode *value = writeBack->right ? writeBack->right->getAsTyped() : nullptr;
  ASSERT_NE(value, nullptr);
  // The temporary was seen to be int above, so a float value here means that a conversion was
  // placed between it and f.
  EXPECT_EQ(value->type->basicType, BasicType::Float);
}

// Storage qualifiers that the declaration grammar gives varyings, set on
// variables made by hand so that the per-use checks are seen on their own.
struct VariableUseCase {
  const char *name;
  int32_t stage;
  StorageQualifier storage;
  BasicType basicType;
  uint8_t rows;
  uint8_t columns;
  Interpolation interpolation;
  const char *useError;    ///< reported when the variable is read, or null
  const char *assignError; ///< reported when it is assigned, or null
};

// useError and assignError are independent. A flat input reads without error but cannot be
// assigned, while the double fragment output is reported on use and still passes the l-value
// check. The final row passes both. Shapes come from rows and columns: 4 and 1 make a
// four-component vector, 2 and 2 a matrix. The atomic counter has plain Global storage, so its
// refusal rests on the basic type.
const VariableUseCase kVariableUseCases[] = {
    {"smooth int input", 4, StorageQualifier::VaryingIn, BasicType::Int, 1, 1, Interpolation::Smooth,
     "'v' : int/uint varying in is not flat interpolated", "'assign' : l-value required \"v\" (cannot modify a varying)"},
    {"flat uint input", 4, StorageQualifier::SampleIn, BasicType::Uint, 1, 1, Interpolation::Flat, nullptr,
     "(cannot modify a varying)"},
    {"double fragment output", 4, StorageQualifier::VaryingOut, BasicType::Double, 4, 1, Interpolation::None,
     "'v' : fragment shader output cannot be a 64-bit double", nullptr},
    {"double fragment input", 4, StorageQualifier::CentroidVaryingIn, BasicType::Double, 1, 1, Interpolation::None,
     "'v' : 64-bit double inputs must be labeled \"flat\"", "(cannot modify a varying)"},
    {"flat double fragment input", 4, StorageQualifier::VaryingIn, BasicType::Double, 1, 1, Interpolation::Flat,
     nullptr, "(cannot modify a varying)"},
    {"double vertex input", 0, StorageQualifier::VaryingIn, BasicType::Double, 2, 1, Interpolation::None,
     "'v' : vertex shader input cannot be a 64-bit double", "(cannot modify a varying)"},
    {"matrix fragment output", 4, StorageQualifier::FragUserData, BasicType::Float, 2, 2, Interpolation::None,
     "'v' : fragment shader's output cannot be a matrix nor structure", nullptr},
    {"attribute", 0, StorageQualifier::Attribute, BasicType::Float, 4, 1, Interpolation::None, nullptr,
     "\"v\" (cannot modify an attribute)"},
    {"gl_InstanceID", 0, StorageQualifier::InstanceId, BasicType::Int, 1, 1, Interpolation::None, nullptr,
     "\"v\" (cannot modify gl_InstanceID)"},
    {"atomic counter", 4, StorageQualifier::Global, BasicType::AtomicUint, 1, 1, Interpolation::None, nullptr,
     "\"v\" (cannot modify an atomic counter)"},
    {"output", 4, StorageQualifier::VaryingOut, BasicType::Float, 4, 1, Interpolation::None, nullptr, nullptr},
};

/// A token naming \p variable as the scanner hands it over.
TokenValue makeIdentifier(VariableSymbol &variable) {
  // Value initialization clears the fields that are not set below. The token keeps the address of
  // the variable, which must therefore outlive it.
  TokenValue token{};
  token.location.word = 3;
  token.literal.string = variable.name;
  token.symbol = &variable;
  return token;
}

// Creates the symbol and enters it in the compiler's symbol table, bypassing the declaration
// grammar. A failed creation returns null with nothing inserted, so callers test the result before
// use.
VariableSymbol *declareHandMade(StageCompiler &compiler, const char *name, const GlslType &type) {
  VariableSymbol *variable = compiler.context->makeVariableSymbol(name, type, false);
  if (variable)
    compiler.symbols.insert(*variable);
  return variable;
}

TEST(ExpressionSemantics, PerUseAndStorageChecksOfVaryings) {
  for (const VariableUseCase &c : kVariableUseCases) {
    SCOPED_TRACE(c.name);
    StageCompiler compiler(c.stage);
    // The parse puts the context at version 4.00. The variable is added afterwards, so the log
    // gains its messages from the direct calls below.
    ASSERT_TRUE(compiler.parse("#version 400\nvoid main() {}")) << compiler.text;
    GlslType type(c.basicType);
    type.rows = c.rows;
    type.columns = c.columns;
    type.storageQualifier = uint8_t(c.storage);
    type.qualifiers.interpolation = uint8_t(c.interpolation);
    VariableSymbol *variable = declareHandMade(compiler, "v", type);
    ASSERT_NE(variable, nullptr);
    TreeNode *node = compiler.context->handleVariable(makeIdentifier(*variable));
    ASSERT_NE(node, nullptr);
    // A copy is taken because the next check appends to the same log. Its length also marks where
    // the messages on use end.
    std::string useLog = compiler.log.c_str();
    if (c.useError) {
      EXPECT_NE(useLog.find(c.useError), std::string::npos) << useLog;
    } else {
      EXPECT_EQ(useLog.find("ERROR"), std::string::npos) << useLog;
    }
    // checkLValue returns true when the node may not be assigned, hence the name of the flag.
    bool failed = compiler.context->checkLValue(node->location, "assign", node);
    // Skips the part logged before the check, so a message about the use cannot be mistaken for
    // one about the assignment. This relies on the log growing at its end.
    std::string assignLog = std::string(compiler.log.c_str()).substr(useLog.size());
    EXPECT_EQ(failed, c.assignError != nullptr) << assignLog;
    if (c.assignError) {
      EXPECT_NE(assignLog.find(c.assignError), std::string::npos) << assignLog;
    }
  }
}

// Checks o[gl_InvocationID] against o[i] with a local int i; the two differ in the index variable
// alone.
TEST(ExpressionSemantics, TessellationOutputsAreWrittenAtTheInvocationIndexOnly) {
  StageCompiler compiler(1);
  ASSERT_TRUE(compiler.parse("#version 400\nlayout(vertices = 3) out;\nvoid main() {}")) << compiler.text;
  GlslType outputType(BasicType::Float);
  outputType.storageQualifier = uint8_t(StorageQualifier::VaryingOut);
  outputType.arraySizes.sizes = PoolVector<int32_t>::create(1);
  // Gives the output one dimension of 3, matching the vertices = 3 layout parsed above.
  outputType.arraySizes.sizes->pushBack(3);
  GlslType invocationType(BasicType::Int);
  invocationType.storageQualifier = uint8_t(StorageQualifier::InvocationId);
  GlslType localType(BasicType::Int);
  VariableSymbol *output = declareHandMade(compiler, "o", outputType);
  VariableSymbol *invocation = declareHandMade(compiler, "gl_InvocationID", invocationType);
  VariableSymbol *local = declareHandMade(compiler, "i", localType);
  // The lambda below dereferences these pointers, so the test has to stop here if one is null.
  ASSERT_TRUE(output && invocation && local);
  ParseContext &context = *compiler.context;
  // Builds a fresh o[index] node for each call, through the same handlers for variables and
  // brackets, so the two checks do not share a node.
  auto index = [&](VariableSymbol *indexVariable) {
    return context.handleBracketDereference(context.handleVariable(makeIdentifier(*output)), SourceLocation(),
                                            context.handleVariable(makeIdentifier(*indexVariable)));
  };
  EXPECT_FALSE(context.checkLValue(SourceLocation(), "assign", index(invocation))) << compiler.log.c_str();
  // The false result above and the true one here together show that the index decides, since the
  // output variable is the same. The log is then searched to confirm that the refusal has the
  // expected reason.
  EXPECT_TRUE(context.checkLValue(SourceLocation(), "assign", index(local)));
  EXPECT_NE(std::string(compiler.log.c_str()).find("Varying index can be only gl_InvocationID"), std::string::npos)
      << compiler.log.c_str();
}

} // namespace
} // namespace qa
