//===- tests/core/glsl_fe/semantics/StageRulesTest.cpp - Declaration-time stage rules ===//
//
// The checks the declaration actions run on single declarations, called on
// a stage compiler's parse context after a parse has set the version up:
// transform-feedback offsets, strides and overlaps of variables and block
// members, block offset assignment with doubles, gl_FragCoord
// redeclarations, per-vertex array rules, built-in index limits,
// blend_support words and the interpolant rule of ES.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/ParserTestFixture.h"

#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace qa {
namespace {

/// A stage compiler after an empty shader of \p version, with helpers that
/// build the declarations the checks look at.
class StageRules : public ::testing::Test {
protected:
  // Gives the test a new compiler whose parse has set up the version, then clears what that parse
  // reported. The version text is placed in front of an empty main, so it may also carry
  // extension, precision or layout lines. The ASSERT inside leaves only this function; the calling
  // test goes on after a failed parse.
  void start(int32_t stage, const char *version, uint32_t api = 22, ApiKind kind = ApiKind::CompatibilityDesktop) {
    // The old compiler goes first: each one makes its pool current for its life.
    compiler.reset();
    // Types, symbols and nodes built by the helpers come from the current pool, so none of them
    // may be used after another start.
    compiler.reset(new StageCompiler(stage, api, kind));
    ASSERT_TRUE(compiler->parse(std::string(version) + "\nvoid main() {}\n")) << compiler->text;
    // The log text and the error count are kept apart, so both are reset. Tests later clear the
    // log alone, and errors() then still counts from the last start.
    compiler->log.clear();
    compiler->context->getDiagnostics().resetCounts();
  }
  ParseContext &context() { return *compiler->context; }
  // Returns a copy, which stays valid when the compiler's log is cleared.
  std::string log() const { return compiler->log.c_str(); }
  int32_t errors() { return context().getDiagnostics().getErrorCount(); }

  // Builds a type from the current pool, an output varying unless the test changes
  // storageQualifier afterwards. With one column, rows is the vector size, so a float with 4 rows
  // is a vec4. An arraySize of 0 means no array, and -1 makes an unsized one.
  GlslType *type(BasicType basic, uint8_t rows = 1, uint8_t columns = 1, int32_t arraySize = 0) {
    GlslType *t = poolNew<GlslType>(basic);
    t->rows = rows;
    t->columns = columns;
    t->storageQualifier = uint8_t(StorageQualifier::VaryingOut);
    t->qualifiers.storageKeyword = uint8_t(StorageKeyword::Out);
    if (arraySize) {
      // The size list is created only for arrays, so a plain type carries none.
      t->arraySizes.sizes = PoolVector<int32_t>::create();
      t->arraySizes.sizes->pushBack(arraySize);
    }
    return t;
  }
  /// An output variable with the given xfb layout (-1 = not given).
  VariableSymbol *output(const char *name, GlslType *t, int16_t buffer, int16_t offset, int16_t stride = -1) {
    // The layout is written before the symbol is made, since the symbol is built from this type.
    // The caller's type is changed too, so each variable should get a type of its own.
    t->qualifiers.xfbBuffer = buffer;
    t->qualifiers.xfbOffset = offset;
    t->qualifiers.xfbStride = stride;
    // Set even when buffer, offset and stride are all -1. A variable that should count as having
    // no xfb layout must be made without this helper.
    t->qualifiers.xfbExplicit = 1;
    return context().makeVariableSymbol(name, *t, false);
  }
  // Builds a block type that lists the given member types by pointer. Offsets assigned through the
  // block can therefore be read back from the test's own member variables.
  GlslType *block(StorageQualifier storage, int16_t buffer, int16_t offset, std::initializer_list<GlslType *> members) {
    GlslType *b = type(BasicType::Block);
    b->storageQualifier = uint8_t(storage);
    b->qualifiers.xfbBuffer = buffer;
    b->qualifiers.xfbOffset = offset;
    b->qualifiers.xfbExplicit = 1;
    b->members = TypeList::create();
    for (GlslType *member : members)
      b->members->pushBack(member);
    return b;
  }
  // Only the name is filled in; everything else in the token is zero.
  TokenValue token(const char *name) {
    TokenValue t{};
    t.literal.string = PoolString::create(name);
    return t;
  }

  // Null until the first start, so context(), log() and errors() must not be called before it.
  std::unique_ptr<StageCompiler> compiler;
  SourceLocation at{};
};

// checkVariableXfb returns the offset when it succeeds and 0 when it refuses the layout, so a
// valid offset of 0 has to come back as some other value.
TEST_F(StageRules, VariableXfbOffsetsAndStrides) {
  start(0, "#version 440");
  ParseContext &c = context();
  // A vec4 of floats takes 16 bytes, so this one fills bytes 8 to 23 of buffer 0.
  EXPECT_EQ(c.checkVariableXfb(at, *output("a", type(BasicType::Float, 4), 0, 8)), 8);
  EXPECT_NE(c.checkVariableXfb(at, *output("b", type(BasicType::Float), 0, 0)), 0) << "offset 0 is a success";
  EXPECT_EQ(errors(), 0) << log();
  ASSERT_TRUE(c.getXfbLayouts());
  // The size is the furthest end seen, 8 + 16 = 24. The float captured later at offset 0 ends at 4
  // and does not lower it.
  EXPECT_EQ(c.getXfbLayouts()->buffers[0].size, 24u);

  // The rows run in order on shared state: the overlap needs the vec4 captured above, and the last
  // row needs the stride of 16 set by the row before it. Overlaps and stride contradictions are
  // logged but still return non-zero, whereas a misaligned offset or an unsized array returns 0.
  struct Case {
    VariableSymbol *variable;
    int32_t result; ///< -1: any non-zero value
    const char *message;
  } cases[] = {
      {output("c", type(BasicType::Float), 0, 12), -1, "'xfb_offset' : overlapping offsets at offset 12 in buffer 0"},
      {output("d", type(BasicType::Double), 1, 4), 0, "'xfb_offset' : type contains double; xfb_offset must be a multiple of 8"},
      {output("e", type(BasicType::Float), 1, 2), 0, "'xfb_offset' : must be a multiple of size of first component"},
      {output("f", type(BasicType::Float, 1, 1, -1), 2, 0), 0, "'xfb_offset' : cannot apply offset layout to unsized array"},
      {output("g", type(BasicType::Float), 3, -1, 16), -1, ""},
      {output("h", type(BasicType::Float), 3, -1, 32), -1, "'xfb_stride' : stride contradicts previously set stride for buffer 3"},
  };
  for (const Case &k : cases) {
    // Cleared per row, so a message can only come from the row being checked.
    compiler->log.clear();
    int32_t result = c.checkVariableXfb(at, *k.variable);
    if (k.result == -1) {
      EXPECT_NE(result, 0) << k.variable->name->c_str();
    } else {
      EXPECT_EQ(result, k.result) << k.variable->name->c_str();
    }
    if (*k.message) {
      EXPECT_NE(log().find(k.message), std::string::npos) << log();
    } else {
      EXPECT_EQ(log(), "");
    }
  }
  // The contradicting 32 did not replace the first stride.
  EXPECT_EQ(c.getXfbLayouts()->buffers[3].stride, 16u);

  // Without its own xfb_buffer a variable captures into the pending buffer.
  c.pendingXfbBuffer = 2;
  // The pending stream is handed to the variable in the same way as the pending buffer, as
  // outputStream shows below.
  c.pendingStream = 1;
  VariableSymbol *pending = output("p", type(BasicType::Float), -1, 40);
  EXPECT_EQ(c.checkVariableXfb(at, *pending), 40);
  // One float at offset 40 ends at 40 + 4 = 44.
  EXPECT_EQ(c.getXfbLayouts()->buffers[2].size, 44u);
  EXPECT_EQ(pending->outputStream, 1);

  // An unsized array without any xfb layout is no capture.
  GlslType *unsized = type(BasicType::Float, 1, 1, -1);
  // Made directly rather than through output(), which would mark the layout as explicit. Unlike
  // the unsized array with an offset above, this one passes.
  EXPECT_NE(c.checkVariableXfb(at, *c.makeVariableSymbol("u", *unsized, false)), 0);
}

// Follows a block's xfb offset as it is spread over the members, then the checks of a single
// member against its block.
TEST_F(StageRules, BlockXfbOffsetsAndMembers) {
  start(0, "#version 440");
  ParseContext &c = context();
  GlslType *f = type(BasicType::Float), *d = type(BasicType::Double), *v = type(BasicType::Float, 3);
  // Worked through: the float takes 16 to 19, so the next free byte is 20. The double needs a
  // multiple of 8 and moves to 24, ending at 32, where the vec3 follows directly.
  GlslType *b = block(StorageQualifier::VaryingOut, 1, 16, {f, d, v});
  EXPECT_EQ(c.assignBlockXfbOffsets(*b, at), 16);
  EXPECT_EQ(f->qualifiers.xfbOffset, 16);
  EXPECT_EQ(d->qualifiers.xfbOffset, 24) << "20 rounded up for the double";
  EXPECT_EQ(v->qualifiers.xfbOffset, 32);
  EXPECT_EQ(b->qualifiers.xfbOffset, -1) << "the offsets now live on the members";
  EXPECT_EQ(b->qualifiers.xfbExplicit, 0);

  // The vec2 takes bytes 0 to 7, the explicit offset then jumps to 40, and the last float
  // continues at 40 + 4 = 44 rather than at 8.
  GlslType *explicitMember = type(BasicType::Float);
  explicitMember->qualifiers.xfbOffset = 40;
  GlslType *after = type(BasicType::Float);
  GlslType *second = block(StorageQualifier::VaryingOut, 0, 0, {type(BasicType::Float, 2), explicitMember, after});
  // The return value is the block's offset, which here is a valid 0. The error count two lines
  // down is what shows success.
  EXPECT_EQ(c.assignBlockXfbOffsets(*second, at), 0);
  EXPECT_EQ(after->qualifiers.xfbOffset, 44) << "a member follows an explicit one";
  EXPECT_EQ(errors(), 0) << log();

  GlslType *misaligned = block(StorageQualifier::VaryingOut, 0, 4, {type(BasicType::Double)});
  // Offset 4 is no multiple of 8, so the block is refused with 0. That equals the valid result
  // above, which is why the log has to be checked.
  EXPECT_EQ(c.assignBlockXfbOffsets(*misaligned, at), 0);
  EXPECT_NE(log().find("'xfb_offset' : block contains double; xfb_offset must be a multiple of 8"), std::string::npos)
      << log();

  compiler->log.clear();
  GlslType *other = type(BasicType::Float);
  other->qualifiers.xfbBuffer = 2;
  // Assigning offsets cleared only the block's offset and its explicit mark. It still belongs to
  // buffer 1, so a member asking for buffer 2 conflicts.
  c.checkBlockMemberXfb(at, *b, *other);
  EXPECT_NE(log().find("'xfb_buffer' : number must match previously set xfb_buffer (cannot change xfb_buffer within "
                       "a block): block is in buffer 1"),
            std::string::npos)
      << log();

  compiler->log.clear();
  // This member names no buffer of its own, so the stride is recorded for buffer 1, the block's.
  GlslType *strided = type(BasicType::Float);
  strided->qualifiers.xfbStride = 64;
  c.checkBlockMemberXfb(at, *b, *strided);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(c.getXfbLayouts()->buffers[1].stride, 64u) << "recorded on the block's buffer";

  GlslType *inBlock = block(StorageQualifier::VaryingIn, -1, -1, {});
  GlslType *inMember = type(BasicType::Float);
  inMember->qualifiers.xfbOffset = 4;
  inMember->qualifiers.xfbExplicit = 1;
  c.checkBlockMemberXfb(at, *inBlock, *inMember);
  EXPECT_NE(log().find("'xfb' : cannot use xfb_buffer, xfb_stride, or xfb_offset on members of non-\"out\" blocks"),
            std::string::npos)
      << log();
  // Besides reporting the error, the check removes the layout from the member, so later steps no
  // longer see it.
  EXPECT_EQ(inMember->qualifiers.xfbOffset, -1);
  EXPECT_EQ(inMember->qualifiers.xfbExplicit, 0);
}

// checkFragCoordRedeclaration returns true on an error, the opposite sense of checkVariableXfb. It
// compares the pending layout fields with the ones recorded by an earlier redeclaration, so the
// steps below depend on their order.
TEST_F(StageRules, FragCoordRedeclarations) {
  start(4, "#version 150");
  ParseContext &c = context();
  GlslType *vec4In = type(BasicType::Float, 4);
  // The helper makes output types, and gl_FragCoord has to be redeclared as an input.
  vec4In->storageQualifier = uint8_t(StorageQualifier::VaryingIn);
  TokenValue fragCoord = token("gl_FragCoord");
  // gl_FragCoord is a built-in of level 0 here.
  GlslType builtin(BasicType::Float);
  builtin.rows = 4;
  builtin.storageQualifier = uint8_t(StorageQualifier::FragCoord);
  VariableSymbol *symbol = c.makeVariableSymbol("gl_FragCoord", builtin, false);
  // The insertion must be a new one. If the name were already there, the test would go on with a
  // different symbol than the one built above.
  ASSERT_TRUE(compiler->symbols.getLevel(0)->symbols.emplace(symbol->name->c_str(), symbol).second);

  // These fields stand for a layout just read by the parser: the origin word, and the note that
  // such a layout is present at all.
  c.pendingOriginUpperLeft = 1;
  c.pendingFragCoordLayout = 1;
  // The first redeclaration is accepted and recorded, which the next two checks confirm; repeating
  // it unchanged is fine as well.
  EXPECT_FALSE(c.checkFragCoordRedeclaration(*vec4In, fragCoord)) << log();
  EXPECT_EQ(c.fragCoordRedeclared, 1);
  EXPECT_EQ(c.fragCoordOriginUpperLeft, 1);
  EXPECT_FALSE(c.checkFragCoordRedeclaration(*vec4In, fragCoord)) << "same layout again";
  // One changed word makes the pending layout differ from the recorded one.
  c.pendingPixelCenterInteger = 1;
  EXPECT_TRUE(c.checkFragCoordRedeclaration(*vec4In, fragCoord));
  EXPECT_NE(log().find("redeclarations of gl_FragCoord must have the same layout"), std::string::npos) << log();
  EXPECT_EQ(c.fragCoordPixelCenterInteger, 1) << "the new layout is recorded";

  compiler->log.clear();
  GlslType *vec3In = type(BasicType::Float, 3);
  vec3In->storageQualifier = uint8_t(StorageQualifier::VaryingIn);
  EXPECT_TRUE(c.checkFragCoordRedeclaration(*vec3In, fragCoord));
  EXPECT_NE(log().find("'gl_FragCoord' : gl_FragCoord must be in vec4"), std::string::npos) << log();

  compiler->log.clear();
  // The name matters only while a gl_FragCoord layout is pending. With pendingFragCoordLayout at 0
  // below, the same declaration passes.
  EXPECT_TRUE(c.checkFragCoordRedeclaration(*vec4In, token("position")));
  EXPECT_NE(log().find("'position' : only gl_FragCoord can be redeclarated with this layout"), std::string::npos);
  c.pendingFragCoordLayout = 0;
  EXPECT_FALSE(c.checkFragCoordRedeclaration(*vec4In, token("position")));

  compiler->log.clear();
  // Back to the state before any redeclaration, but with the variable already used.
  // pendingFragCoordLayout is still 0 here, so the order rule applies without a layout word too.
  c.fragCoordRedeclared = 0;
  c.usesFragCoord = 1;
  EXPECT_TRUE(c.checkFragCoordRedeclaration(*vec4In, fragCoord));
  EXPECT_NE(log().find("the first redeclarations of gl_FragCoord must appear before any use of gl_FragCoord"),
            std::string::npos)
      << log();
}

// Three separate checks, each with its own compiler: which varyings must be arrays, how output
// arrays match the vertices layout, and how built-in arrays are limited by constants in the symbol
// table.
TEST_F(StageRules, PerVertexArraysAndBuiltinLimits) {
  // Control shaders need arrays on both sides, evaluation and geometry shaders only for their
  // inputs, and vertex outputs not at all.
  struct Case {
    int32_t stage;
    StorageQualifier storage;
    const char *reason; ///< "" when the declaration passes
  } cases[] = {
      {1, StorageQualifier::VaryingIn, "tessellation control shader input"},
      {1, StorageQualifier::VaryingOut, "tessellation control shader output"},
      {2, StorageQualifier::VaryingIn, "tessellation evaluation shader input"},
      {2, StorageQualifier::VaryingOut, ""},
      {3, StorageQualifier::VaryingIn, "geometry shader input"},
      {3, StorageQualifier::VaryingOut, ""},
      {0, StorageQualifier::VaryingOut, ""},
  };
  for (const Case &k : cases) {
    // The new compiler comes before the type, which has to be allocated from its pool.
    start(k.stage, "#version 400");
    GlslType *t = type(BasicType::Float, 4);
    t->storageQualifier = uint8_t(k.storage);
    // True means the declaration was refused, so it is compared with whether the row gives a
    // reason.
    bool failed = context().checkVaryingArrayness(at, token("v"), *t);
    EXPECT_EQ(failed, *k.reason != 0) << k.stage << " " << k.reason;
    if (*k.reason) {
      EXPECT_NE(log().find(std::string("'v' : ") + k.reason + " varying variable must be declared as an array"),
                std::string::npos)
          << log();
    }
  }

  start(1, "#version 400\nlayout(vertices = 3) out;");
  ParseContext &c = context();
  // Here -1 stands for no vertices layout. Without one there is nothing to compare with, and any
  // size is accepted.
  c.tcsOutputVertices = -1;
  EXPECT_TRUE(c.checkOutputArraySize(at, 5)) << "no layout";
  c.tcsOutputVertices = 3;
  // With 3 vertices declared, size 3 passes and 4 fails. This check returns true for success,
  // unlike checkVaryingArrayness.
  EXPECT_TRUE(c.checkOutputArraySize(at, 3));
  EXPECT_FALSE(c.checkOutputArraySize(at, 4));
  EXPECT_NE(log().find("output array sizes have to be same as derived from layout (size=4 != 3 from layout)"),
            std::string::npos)
      << log();

  start(0, "#version 120");
  ParseContext &v = context();
  // The limit is looked up by name as a constant symbol, so the test registers one with the value
  // 8 at the built-in level.
  GlslType limitType(BasicType::Int);
  limitType.storageQualifier = uint8_t(StorageQualifier::Const);
  VariableSymbol *limit = v.makeVariableSymbol("gl_MaxTextureCoords", limitType, false);
  limit->getConstantArray()[0].setInt(8);
  ASSERT_TRUE(compiler->symbols.getLevel(0)->symbols.emplace(limit->name->c_str(), limit).second);
  GlslType *texCoord = type(BasicType::Float, 4, 1, 8);
  texCoord->storageQualifier = uint8_t(StorageQualifier::TexCoordOut);
  SymbolNode *node = poolNew<SymbolNode>(at, texCoord, PoolString::create("gl_TexCoord"), 1);
  // With a limit of 8 the last valid index is 7, and 8 is the first one refused. True again means
  // an error.
  EXPECT_FALSE(v.checkBuiltinArrayIndex(node, 7, at));
  EXPECT_TRUE(v.checkBuiltinArrayIndex(node, 8, at));
  EXPECT_NE(log().find("'[' :  gl_TexCoord can only have a max array size of up to gl_MaxTextureCoords"),
            std::string::npos)
      << log();
  GlslType *clip = type(BasicType::Float, 1, 1, 8);
  clip->storageQualifier = uint8_t(StorageQualifier::ClipDistanceOut);
  compiler->log.clear();
  // No gl_MaxClipDistances was registered, so even index 0 is refused.
  EXPECT_TRUE(v.checkBuiltinArrayIndex(poolNew<SymbolNode>(at, clip, PoolString::create("gl_ClipDistance"), 2), 0, at));
  EXPECT_NE(log().find("gl_MaxClipDistances not defined"), std::string::npos) << "a missing limit is an internal error";
  // The one counted error is the gl_TexCoord index above. Clearing the log did not reset the
  // count.
  EXPECT_EQ(errors(), 1) << "and is not counted";
  // Index 9 lies outside this array of 4 and still passes, because the check concerns built-in
  // arrays alone. Ordinary bounds have to be checked elsewhere.
  EXPECT_FALSE(v.checkBuiltinArrayIndex(poolNew<SymbolNode>(at, type(BasicType::Float, 1, 1, 4),
                                                            PoolString::create("plain"), 3),
                                        9, at));
}

// Moves from the wrong stage, through a fragment shader without the extension, to one where the
// words are accepted.
TEST_F(StageRules, BlendSupportWords) {
  start(0, "#version 440");
  QualifierValue q{};
  context().makeBlendSupportQualifier(q, at, 2);
  EXPECT_NE(log().find("'blend_support_screen' : supported in fragment shaders only"), std::string::npos) << log();

  start(4, "#version 310 es\nprecision mediump float;", 16, ApiKind::Es);
  // 0xFFFF is reported as blend_support_all_equations. In this version the words need the
  // extension that the next start enables.
  context().makeBlendSupportQualifier(q, at, 0xFFFF);
  EXPECT_NE(log().find("'blend_support_all_equations' : advanced blend equation support not enabled"),
            std::string::npos)
      << log();

  start(4, "#version 310 es\n#extension GL_KHR_blend_equation_advanced : enable\nprecision mediump float;", 16,
        ApiKind::Es);
  context().makeBlendSupportQualifier(q, at, 4);
  context().makeBlendSupportQualifier(q, at, 16);
  EXPECT_EQ(log(), "");
  // The qualifier keeps only the latest word, while the context's mask collects both: 4 | 16 = 20.
  EXPECT_EQ(q.qualifiers.layoutFlags, 16);
  EXPECT_EQ(context().blendSupportMask, 4 | 16);
}

// Calls checkBuiltinCall directly on hand-built trees; true means that the argument is acceptable.
TEST_F(StageRules, BuiltinArgumentRules) {
  start(4, "#version 320 es\nprecision mediump float;", 16, ApiKind::Es);
  ParseContext &c = context();
  GlslType *input = type(BasicType::Float, 4);
  input->storageQualifier = uint8_t(StorageQualifier::VaryingIn);
  SymbolNode *v = poolNew<SymbolNode>(at, input, PoolString::create("v"), 1);
  // Stands for a component selection on v. The right operand can stay null because the refusal
  // depends on the operator.
  BinaryNode *swizzle = poolNew<BinaryNode>(at, type(BasicType::Float), uint16_t(OpVectorSwizzle), v, nullptr);
  FunctionSymbol *centroid = c.makeFunctionSymbol("interpolateAtCentroid", *input, OpInterpolateAtCentroid, false);
  EXPECT_TRUE(c.checkBuiltinCall(at, *centroid, v));
  // ES refuses the selection here, whereas desktop GLSL 400 accepts interpolateAtCentroid(v.x).
  EXPECT_FALSE(c.checkBuiltinCall(at, *centroid, swizzle));
  EXPECT_NE(log().find("Component selection operators may not be used on interpolation function argument (i.e. "
                       "interpolant)."),
            std::string::npos)
      << log();

  FunctionSymbol *read = c.makeFunctionSymbol("readAtFragmentSampleZAREL", *input, OpReadAtFragmentSampleZAREL, false);
  GlslType *inout = type(BasicType::Float, 4);
  // This storage qualifier is what makes the argument acceptable to readAtFragmentSampleZAREL.
  inout->storageQualifier = uint8_t(StorageQualifier::FragDataInOut);
  SymbolNode *data = poolNew<SymbolNode>(at, inout, PoolString::create("d"), 2);
  EXPECT_TRUE(c.checkBuiltinCall(at, *read, data));
  compiler->log.clear();
  // The node carries the accepted inout type itself, so only the selection operator can cause the
  // refusal.
  EXPECT_FALSE(c.checkBuiltinCall(at, *read, poolNew<BinaryNode>(at, inout, uint16_t(OpVectorSwizzle), data, nullptr)));
  EXPECT_NE(log().find("Component selection operators may not be used on readAtFragmentSampleZAREL function "
                       "argument."),
            std::string::npos)
      << log();
  compiler->log.clear();
  // The reverse case: no selection, but v is an ordinary input, so its storage is what gets
  // refused.
  EXPECT_FALSE(c.checkBuiltinCall(at, *read, v));
  EXPECT_NE(log().find("readAtFragmentSampleZAREL function argument must be an 'inout' qualified shader parameter, or "
                       "the built-in variable gl_LastFragData."),
            std::string::npos)
      << log();
}

} // namespace
} // namespace qa
