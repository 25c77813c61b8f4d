//===- tests/core/glsl_fe/driver/ParseEntryTest.cpp - The parse behind the compile driver ===//
//
// The compile driver's road through a ParseContextStage: a shader object's
// source becomes a tree in the compile result, and a failing parse hands
// its messages to the result's info log.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/driver/ParseContextStage.h"
#include "tests/core/glsl_fe/ParserTestFixture.h"

namespace qa {
namespace {

/// A stage set of one fragment stage over the fixture's parse context.
class OneStageSet final : public StageSet {
public:
  explicit OneStageSet(StageCompiler &compiler) : stage(compiler.context, &compiler.symbols) {}
  bool isInitialised() const override { return true; }
  void initBuiltinsOnce() override {}
  ParseStage *getStage(uint8_t code) override { return code == 4 ? &stage : nullptr; }
  void destroy() override {}

  ParseContextStage stage;
};

struct Compiled {
  bool accepted;
  std::string log;
  bool hasRoot;
};

Compiled compile(StageCompiler &compiler, const char *text) {
  OneStageSet stages(compiler);
  ShaderCompilerContext compilerContext;
  compilerContext.stages = &stages;
  const char *strings[] = {text};
  ShaderSourceRecord source;
  source.stage = 4;
  source.count = 1;
  source.strings = strings;
  CompileResult *result = nullptr;
  Compiled compiled;
  compiled.accepted = compilerContext.compileShader(source, &result);
  compiled.log = result ? result->getInfoLogText() : "";
  compiled.hasRoot = result && result->root;
  destroyCompileResult(result);
  return compiled;
}

TEST(ParseEntryTest, CompileDriverParsesThroughTheStage) {
  StageCompiler compiler;
  Compiled good = compile(compiler, "#version 330\nvoid main() { float x = 1.0; x *= 2.0; }");
  EXPECT_TRUE(good.accepted) << good.log;
  EXPECT_TRUE(good.hasRoot);

  Compiled bad = compile(compiler, "#version 330\nvoid main() { vec3 v; vec2 w; v + w; }");
  EXPECT_FALSE(bad.accepted);
  EXPECT_NE(bad.log.find("wrong operand types"), std::string::npos) << bad.log;

  // The failed compile leaves nothing behind for the next one.
  Compiled again = compile(compiler, "#version 330\nvoid main() { float y = 2.0; }");
  EXPECT_TRUE(again.accepted) << again.log;
}

TEST(ParseEntryTest, OverflowingIntegerFailsAnAcceptedParse) {
  StageCompiler compiler;
  // 2147483648 in a directive is recorded by the preprocessor as an
  // overflowing constant; the grammar accepts the shader itself.
  EXPECT_FALSE(compiler.parse("#version 330\n#if 2147483648\n#endif\nvoid main() { }"));
  EXPECT_TRUE(compiler.logHas("'' : syntax error: ERROR___INTEGER_CONST_OVERFLOW")) << compiler.text;
}

TEST(ParseEntryTest, ServicesOfTheParseContext) {
  StageCompiler compiler;
  ParseContext &context = *compiler.context;
  const uint8_t twoExtensions[] = {uint8_t(GlslExtension::Ext_GL_ARB_bindless_texture),
                                   uint8_t(GlslExtension::Ext_GL_EXT_YUV_target), kExtensionListEnd};
  context.getExtensionState().setDefaultVersion(2);
  EXPECT_TRUE(context.requireAnyExtension(SourceLocation(), twoExtensions));
  std::string text = compiler.log.c_str();
  EXPECT_NE(text.find("'GL_ARB_bindless_texture' :  extension is disabled or not available"), std::string::npos);
  EXPECT_NE(text.find("'GL_EXT_YUV_target' :  extension is disabled or not available"), std::string::npos);

  compiler.log.clear();
  ASSERT_TRUE(compiler.parse("#version 330\n#extension GL_ANDROID_extension_pack_es31a : enable\nvoid main() {}"))
      << compiler.text;
  // The directive enabled the implied extensions too (the state stays until
  // the next compile sets its version).
  EXPECT_TRUE(context.getExtensionState().isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_EXT_tessellation_shader)));
  EXPECT_TRUE(context.getExtensionState().isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_KHR_blend_equation_advanced)));

  VariableSymbol *variable = context.makeVariableSymbol("v", GlslType(BasicType::Float), true);
  ASSERT_NE(variable, nullptr);
  EXPECT_STREQ(variable->name->c_str(), "v");
  EXPECT_EQ(variable->isTypeName, 1);
  EXPECT_EQ(variable->isUserDeclared, 1);
  EXPECT_EQ(ParseContext::compareName(variable->name, "v"), 0);
  EXPECT_LT(ParseContext::compareName(variable->name, "vv"), 0);
}

TEST(ParseEntryTest, SecondCompileSeesNoEarlierLayoutsOrFlags) {
  StageCompiler compiler;
  ParseContext &context = *compiler.context;
  ASSERT_TRUE(compiler.parse("#version 330\nvoid main() {}"));
  context.geometryMaxVertices = 4;
  context.localSizeX = 8;
  context.usesFragCoord = 1;
  context.earlyFragmentTests = 1;
  context.pendingStream = 2;
  ASSERT_TRUE(compiler.parse("#version 330\nvoid main() {}"));
  EXPECT_EQ(context.geometryMaxVertices, -1);
  EXPECT_EQ(context.localSizeX, -1);
  EXPECT_EQ(context.usesFragCoord, 0);
  EXPECT_EQ(context.earlyFragmentTests, 0);
  EXPECT_EQ(context.pendingStream, 0);
}

} // namespace
} // namespace qa
