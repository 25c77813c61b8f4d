//===- tests/core/glsl_fe/semantics/BlockDeclarationTest.cpp - Blocks and structures -===//
//
// Interface blocks and structures: block defaults and member propagation,
// member locations, explicit member offsets and alignments of std140 and
// std430 blocks, duplicate and redefined names, the direction keys of
// block names, anonymous members as names of their own, and the rules of
// member declarators.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/ParserTestFixture.h"
#include "tests/core/glsl_fe/ShaderCaseTable.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <map>
#include <string>

namespace qa {
namespace {

// The offset rows follow the std140 and std430 layout rules. A float aligns to 4, so offset 2
// fails; a vec3 aligns to 16, so 20 fails. A vec3 at 16 takes 12 bytes and ends at 28, so a float
// may sit at 28. With align = 16 the member g moves from 4 to 16 and ends at 20, which makes
// offset 8 an overlap and offset 20 legal. If align were ignored, g would end at 8 and the row
// with offset 8 would wrongly pass.
const ShaderCase kBlockCases[] = {
    {"out member in an in block", 4, false, "#version 440\nin B { out vec4 a; } b;\nvoid main() {}\n", false,
     "inconsistent storage qualifiers in block in vs out"},
    {"locations on some members after one without", 0, false,
     "#version 440\nout B { vec4 a; layout(location = 1) vec4 b; } o;\nvoid main() {}\n", false,
     "'B' : partial specification of locations in block"},
    {"locations on every member", 0, false,
     "#version 440\nout B { layout(location = 0) vec4 a; layout(location = 1) vec4 b; } o;\nvoid main() {}\n", true,
     nullptr},
    {"locations following the first member", 0, false,
     "#version 440\nout B { layout(location = 2) vec4 a; vec4 b; } o;\nvoid main() {}\n", true, nullptr},
    {"block location without enhanced layouts", 0, false,
     "#version 410\nlayout(location = 0) out B { vec4 a; } o;\nvoid main() {}\n", false,
     "'B' : location layout not allowed on block"},
    {"block location with enhanced layouts", 0, false,
     "#version 410\n#extension GL_ARB_enhanced_layouts : enable\nlayout(location = 0) out B { vec4 a; } o;\n"
     "void main() {}\n",
     true, nullptr},
    {"offset not a multiple of the base alignment", 0, false,
     "#version 440\nlayout(std140) uniform B { layout(offset = 2) float f; };\nvoid main() {}\n", false,
     "'offset' : must be multiple of the base alignment"},
    {"vec3 offset not a multiple of 16", 0, false,
     "#version 440\nlayout(std140) uniform B { float f; layout(offset = 20) vec3 v; };\nvoid main() {}\n", false,
     "'offset' : must be multiple of the base alignment"},
    {"aligned offsets", 0, false,
     "#version 440\nlayout(std140) uniform B { float f; layout(offset = 16) vec3 v; layout(offset = 28) float g; };\n"
     "void main() {}\n",
     true, nullptr},
    {"offset in a shared block", 0, false,
     "#version 440\nuniform B { layout(offset = 4) float f; };\nvoid main() {}\n", false,
     "'offset/align' : can only use with blocks qualified with std140 or std430"},
    {"offset in a std430 buffer block", 0, false,
     "#version 440\nlayout(std430) buffer B { float f; layout(offset = 4) float g; };\nvoid main() {}\n", true,
     nullptr},
    {"offset in an output block", 0, false, "#version 440\nout B { layout(offset = 0) vec4 a; } o;\nvoid main() {}\n",
     false, "'offset/align' : can only use with uniform or buffer blocks"},
    {"offset on the block", 0, false,
     "#version 440\nlayout(std140, offset = 0) uniform B { float f; };\nvoid main() {}\n", false,
     "'offset' : cannot apply to block"},
    {"offset behind the previous member", 0, false,
     "#version 440\nlayout(std140) uniform B { vec4 a; layout(offset = 8) float f; };\nvoid main() {}\n", false,
     "'offset' : overlaps previous members of block B, field f, offset 8"},
    {"offset behind an aligned member", 0, false,
     "#version 440\nlayout(std140) uniform B { float f; layout(align = 16) float g; layout(offset = 8) float h; };\n"
     "void main() {}\n",
     false, "'offset' : overlaps previous members of block B, field h, offset 8"},
    {"offset after an aligned member", 0, false,
     "#version 440\nlayout(std140) uniform B { float f; layout(align = 16) float g; layout(offset = 20) float h; };\n"
     "void main() {}\n",
     true, nullptr},
    {"align on a block member of an output block", 0, false,
     "#version 440\nout B { layout(align = 16) vec4 a; } o;\nvoid main() {}\n", false,
     "'offset/align' : can only use with uniform or buffer blocks"},
    {"duplicate block member", 0, false, "#version 440\nuniform B { float a; int a; };\nvoid main() {}\n", false,
     "'block' : duplicate field name in block: a"},
    {"duplicate structure member", 0, false, "#version 440\nstruct S { float a; int a; };\nvoid main() {}\n", false,
     "'struct' : duplicate field name in structure: a"},
    {"structure redefined in one scope", 0, false,
     "#version 440\nstruct S { float x; };\nstruct S { int y; };\nvoid main() { S s; s.y = 1; }\n", true, nullptr},
    {"structure named like a variable", 0, false, "#version 440\nfloat S;\nstruct S { int y; };\nvoid main() {}\n",
     false, "'S' : redefinition struct"},
    {"location inside a structure", 0, false,
     "#version 440\nstruct S { layout(location = 0) float x; };\nvoid main() {}\n", false,
     "'member' : location specified inside structure: x"},
    {"input and output blocks of one name", 3, false,
     "#version 440\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
     "in Data { vec4 c; } a[];\nout Data { vec4 c; } b;\nvoid main() { b.c = a[0].c; }\n",
     true, nullptr},
    {"two uniform blocks of one name", 0, false,
     "#version 440\nuniform Data { vec4 c; } a;\nuniform Data { vec4 d; } b;\nvoid main() {}\n", false,
     "'Data' : redefinition block"},
    {"anonymous member used by name", 4, false,
     "#version 440\nuniform U { float x; };\nout vec4 c;\nvoid main() { c = vec4(x); }\n", true, nullptr},
    {"variable named like an anonymous member", 4, false,
     "#version 440\nuniform U { float x; };\nfloat x;\nvoid main() {}\n", false, "'x' : redefinition"},
    {"instance member used through the instance", 4, false,
     "#version 440\nuniform U { float x; } u;\nout vec4 c;\nvoid main() { c = vec4(u.x); }\n", true, nullptr},
    {"instance name already taken", 4, false, "#version 440\nfloat u;\nuniform U { float x; } u;\nvoid main() {}\n",
     false, "'u' : the instance name was already defined"},
    {"gl_PerVertex redeclared", 0, false,
     "#version 440\nout gl_PerVertex { vec4 gl_Position; };\nvoid main() { gl_Position = vec4(0.0); }\n", true,
     nullptr},
    {"block named with gl_", 0, false, "#version 440\nuniform gl_B { float x; };\nvoid main() {}\n", false,
     "'gl_B' : the gl_ identifier prefix is reserved for use by OpenGL ES gl_"},
    {"unsized member of a vertex-stage structure", 0, false,
     "#version 330\nstruct S { float f[]; };\nvoid main() {}\n", false,
     "'array without size' :  supported in geometry shaders only "},
    {"unsized member of a geometry-stage block", 3, false,
     "#version 330\nlayout(triangles) in;\nin B { float f[]; } b[];\nvoid main() {}\n", true, nullptr},
    {"ES unsized member before the last", 4, true,
     "#version 310 es\nbuffer B { highp float a[]; highp float b; };\nvoid main() {}\n", false,
     "'a' : unsized array can be present only as a last member of a block"},
    {"ES unsized last member", 4, true, "#version 310 es\nbuffer B { highp float b; highp float a[]; };\nvoid main() {}\n",
     true, nullptr},
    {"ES 3.10 output block without extension", 0, true, "#version 310 es\nout B { vec4 a; } o;\nvoid main() {}\n",
     false, "in / out storage qualifier not allowed"},
    {"ES 3.10 output block with io blocks", 0, true,
     "#version 310 es\n#extension GL_EXT_shader_io_blocks : enable\nout B { vec4 a; } o;\nvoid main() {}\n", true,
     nullptr},
    {"ES invariant block", 0, true,
     "#version 320 es\ninvariant out B { vec4 a; } o;\nvoid main() {}\n", false, "'B' : block cannot be declared invariant"},
    {"binding on a simple uniform", 0, false, "#version 440\nlayout(binding = 1) uniform float u;\nvoid main() {}\n",
     false, "binding identifier is not allowed for simple uniforms"},
};

// Several rows only make sense next to each other. A location on the first member alone is
// accepted, while one that first appears on a later member is a partial specification. An input
// and an output block may share the name Data, but two uniform blocks may not. A structure may be
// declared again in one scope, and s.y = 1 compiles only if the later definition wins; a variable
// holding the name still makes the structure an error.
TEST(BlockDeclaration, BlocksAndStructures) { expectCases(kBlockCases); }

// A global "layout(std140) uniform;" changes the packing that later
// uniform blocks take when they give none.
TEST(BlockDeclaration, UniformBlocksTakeTheGlobalPacking) {
  // Both rows declare the same block, with an offset on its member and no packing of its own. An
  // explicit offset needs std140 or std430, so the first row passes only if the block has
  // inherited std140 from the global declaration.
  const ShaderCase cases[] = {
      {"after the global packing", 0, false,
       "#version 440\nlayout(std140) uniform;\nuniform B { layout(offset = 4) float f; };\nvoid main() {}\n", true,
       nullptr},
      {"without it", 0, false, "#version 440\nuniform B { layout(offset = 4) float f; };\nvoid main() {}\n", false,
       "can only use with blocks qualified with std140 or std430"},
  };
  expectCases(cases);
}

// A named block is entered under its block name and its instance name, yet
// the compile's global list holds it once; anonymous members are left out.
TEST(BlockDeclaration, NamedBlockIsOneGlobal) {
  useDefaultSettings();
  // A full compile runs here instead of a plain parse, because the list of globals under test is
  // read from the CompileResult.
  CompilerContextFixture compiler;
  // U has an instance name and V has none, and main() reads from both, so the two kinds of block
  // go through one compile side by side.
  std::string source = "#version 440\nuniform U { float x; } u;\nuniform V { float y; };\nout vec4 o;\n"
                       "void main() { o = vec4(u.x + y); }\n";
  // The array points into source, so that string must stay alive and unchanged until
  // compileShader() has returned.
  const char *strings[] = {source.c_str()};
  ShaderSourceRecord record;
  record.stage = 4;
  record.count = 1;
  record.strings = strings;
  CompileResult *result = nullptr;
  // The result pointer may still be null when the compile fails, so the failure message tests it
  // before asking for the log.
  ASSERT_TRUE(compiler.context->compiler.compileShader(record, &result)) << (result ? result->getInfoLogText() : "");
  ASSERT_NE(result, nullptr);
  // Two counts are needed. Keyed by pointer, a block entered under two names shows up as one
  // symbol listed twice; keyed by name, the second map shows which names reached the list at all.
  std::map<const Symbol *, int> counts;
  std::map<std::string, int> names;
  for (Symbol *symbol : result->lists.globals) {
    ++counts[symbol];
    ++names[symbol->name ? symbol->name->c_str() : ""];
  }
  // A count of 2 here would mean that the block was added once for its block name and again for
  // its instance name.
  for (const auto &entry : counts)
    EXPECT_EQ(entry.second, 1) << entry.first->name->c_str();
  // The named block is listed as u, its instance name. Reading a missing key through operator[]
  // yields 0, which is why the absent member y can be checked in the same way as the names that
  // are present.
  EXPECT_EQ(names["u"], 1);
  EXPECT_EQ(names["y"], 0);
  EXPECT_EQ(names["o"], 1);
  // The symbols are reached through the result's own list, so every read of them comes before this
  // call.
  destroyCompileResult(result);
}

// A member of an anonymous block reads as the block indexed by the
// member's number; a member the block does not have is an internal error.
TEST(BlockDeclaration, AnonymousBlockMemberNode) {
  StageCompiler compiler(4);
  // The member under test is the second one and a vec3, so its index 1 and its 3 rows both differ
  // from what a first, scalar member would give.
  ASSERT_TRUE(compiler.parse("#version 440\nuniform U { float w; vec3 x; };\nvoid main() {}\n")) << compiler.text;
  // An anonymous member is found by its own name at global level, without naming the block. The
  // conversion must give a block member symbol rather than a plain variable.
  const BlockMemberSymbol *member = compiler.symbols.find("x", nullptr, nullptr)->asBlockMember();
  ASSERT_NE(member, nullptr);
  // Clearing the log leaves only the messages of the direct calls below for the final check to
  // find.
  compiler.log.clear();
  TreeNode *node = compiler.context->makeAnonymousBlockMemberNode(*member, makeSourceLocation(7, 0));
  // A null node is passed on as a null index, so the assertion reports the failure instead of the
  // test dereferencing it.
  BinaryNode *index = node ? node->getAsBinary() : nullptr;
  ASSERT_NE(index, nullptr);
  // The expected tree is a structure index with the block's symbol on the left and the member
  // number, as a constant, on the right.
  EXPECT_EQ(index->op, OpIndexStruct);
  ASSERT_NE(index->left->getAsSymbol(), nullptr);
  ConstantNode *position = index->right->getAsConstant();
  ASSERT_NE(position, nullptr);
  // The members count from zero in declaration order: w is 0 and x is 1.
  EXPECT_EQ(position->values[0].value.i, 1);
  // The index node carries the type of the selected member, a vec3, and not the type of the whole
  // block.
  EXPECT_EQ(index->type->rows, 3);

  // This member is built by hand because no source text could produce it: it names a real block,
  // whose valid indices are 0 and 1, but asks for index 2.
  BlockMemberSymbol *missing = poolNew<BlockMemberSymbol>();
  ASSERT_NE(missing, nullptr);
  missing->name = member->name;
  missing->block = member->block;
  missing->memberIndex = 2;
  // An index the block does not have must end in a null node and a logged internal error, not in a
  // read past the member list.
  EXPECT_EQ(compiler.context->makeAnonymousBlockMemberNode(*missing, makeSourceLocation(7, 0)), nullptr);
  EXPECT_TRUE(compiler.log.contains("ERROR: 0:7: 'x' : INTERNAL ERROR : at processing unnamed block field :"))
      << compiler.log.c_str();
}

} // namespace
} // namespace qa
