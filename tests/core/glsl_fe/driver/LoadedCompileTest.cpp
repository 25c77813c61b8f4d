//===- tests/core/glsl_fe/driver/LoadedCompileTest.cpp - Front end behind GL -===//
//
// The front end as an application reaches it: whole shaders through
// glShaderSource and glCompileShader in contexts of the loaded driver, read
// back with glGetShaderiv and glGetShaderInfoLog. The context's extension
// list, as glGetStringi reports it, is what #extension and the predefined
// macros of the shader see.
//
//===----------------------------------------------------------------------===//
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Drives the shader compiler through live GL contexts and checks the outcome by compile status and
// info log. Fixtures derived from this class differ only in the context they request. The desktop
// ones first collect the context's extension names, by the string query or the indexed query, then
// feed that list to a shared check that builds small vertex shaders around each name. Whole-shader
// tests skip that path and hand tables of sources with expected results to checkCases. The
// requested context version has to admit the #version lines used in the sources.
class FrontEndContext : public ShaderCompileContext {
protected:
  /// The context's extension names, as the application reads them from
  /// glGetString(GL_EXTENSIONS).
  std::vector<std::string> contextExtensions() {
    // A null result is read as an empty string below, so the method returns an empty list instead
    // of dereferencing null; the shared check then fails on that emptiness.
    const GLubyte *text = gl<const GLubyte *>("glGetString", GLenum(GL_EXTENSIONS));
    std::vector<std::string> names;
    std::string word;
    // The loop has no end condition because the terminating zero must still pass through the body
    // as a separator. For "GL_A GL_B" the space stores GL_A and the zero stores GL_B before the
    // break; stopping at the zero in the loop header would lose the last name.
    for (const char *c = text ? reinterpret_cast<const char *>(text) : ""; ; ++c) {
      if (*c && *c != ' ') {
        word += *c;
        continue;
      }
      // Leading, doubled or trailing spaces produce no entry. An empty name would later yield a
      // malformed #ifndef line.
      if (!word.empty())
        names.push_back(word);
      word.clear();
      if (!*c)
        break;
    }
    return names;
  }

  /// The context's extension names, one by one through glGetStringi, the
  /// only way a core context reports them.
  std::vector<std::string> indexedExtensions() {
    std::vector<std::string> names;
    // No count is queried: with n extensions, indices 0 to n-1 give names and index n gives null,
    // which ends the loop.
    for (GLuint i = 0;; ++i) {
      const GLubyte *name = gl<const GLubyte *>("glGetStringi", GLenum(GL_EXTENSIONS), i);
      if (!name)
        break;
      names.emplace_back(reinterpret_cast<const char *>(name));
    }
    // The probe past the end is expected to raise this error, and reading it here keeps it from
    // being taken for a later call's error. It is an EXPECT because a fatal assertion cannot be
    // used in a function that returns a value.
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "the index past the last extension";
    return names;
  }

  /// Every name is a predefined macro and can be required without a word in
  /// the log; a name the context lacks is neither.
  void expectExtensionsSeenByShaders(const std::vector<std::string> &extensions, const char *version) {
    // With an empty list the loop below would pass without compiling anything.
    ASSERT_FALSE(extensions.empty());
    std::string header = std::string("#version ") + version + "\n";
    for (const std::string &name : extensions) {
      SCOPED_TRACE(name);
      // The #error is reached only if the macro is undefined, so status 1 proves the definition.
      CompileOutcome macro =
          compile(GL_VERTEX_SHADER, header + "#ifndef " + name + "\n#error not predefined\n#endif\nvoid main() {}\n");
      EXPECT_EQ(macro.status, 1) << macro.log;
      // An unsupported name under require is a compile error, while enable would only warn. The
      // log is compared as well, since a warning leaves the status at 1.
      CompileOutcome required = compile(GL_VERTEX_SHADER, header + "#extension " + name + " : require\nvoid main() {}\n");
      EXPECT_EQ(required.status, 1) << required.log;
      EXPECT_EQ(required.log, "") << "an offered extension is accepted silently";
    }
    // Counterpart to the loop: a front end that accepted any name at all would pass everything
    // above, but not this.
    CompileOutcome missing =
        compile(GL_VERTEX_SHADER, header + "#extension GL_QA_not_an_extension : require\nvoid main() {}\n");
    EXPECT_EQ(missing.status, 0);
    EXPECT_NE(missing.log.find("'GL_QA_not_an_extension' is not supported"), std::string::npos) << missing.log;
    CompileOutcome noMacro =
        compile(GL_VERTEX_SHADER, header + "#ifdef GL_QA_not_an_extension\n#error defined\n#endif\nvoid main() {}\n");
    EXPECT_EQ(noMacro.status, 1) << noMacro.log;
  }
};

class CoreFrontEnd : public FrontEndContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

class CompatFrontEnd : public FrontEndContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(4, 4); }
};

TEST_F(CompatFrontEnd, EveryContextExtensionIsAMacroAndCanBeRequired) {
  // Without a profile word, version 440 means the core profile, so these shaders are core even
  // though the context is a compatibility one.
  expectExtensionsSeenByShaders(contextExtensions(), "440");
}

TEST_F(CoreFrontEnd, EveryIndexedExtensionIsAMacroAndCanBeRequired) {
  std::vector<std::string> extensions = indexedExtensions();
  // Non-fatal, so the remaining names are still checked when this one is absent. WholeShaders
  // requires the same extension.
  EXPECT_NE(std::find(extensions.begin(), extensions.end(), "GL_ARB_uniform_buffer_object"), extensions.end());
  expectExtensionsSeenByShaders(extensions, "440 core");
}

TEST_F(CoreFrontEnd, WholeShaders) {
  // Constant folding is observed through array sizes: a wrong value selects size 0, which is an
  // error. mat2(2.0) * vec2(1.0, 2.0) is (2, 4), so a has length 4 and check has size 1. In
  // clamp(-1, 0u, 5u) the -1 first becomes 4294967295u and clamps to 5u; folding before the
  // conversion would give 0.
  checkCases({
      {"a uniform block under its extension", GL_FRAGMENT_SHADER,
       "#version 440 core\n#extension GL_ARB_uniform_buffer_object : require\n"
       "#ifndef GL_ARB_uniform_buffer_object\n#error no macro\n#endif\n"
       "layout(std140) uniform U { vec4 tint; };\nout vec4 color;\nvoid main() { color = tint; }\n",
       true, nullptr},
      {"a block member in the block's default buffer", GL_VERTEX_SHADER,
       "#version 440 core\nout B { vec4 a; layout(xfb_buffer = 0) vec4 b; };\nvoid main() {}\n", true, nullptr},
      {"a block member in another buffer", GL_VERTEX_SHADER,
       "#version 440 core\nout B { vec4 a; layout(xfb_buffer = 3) vec4 b; };\nvoid main() {}\n", false,
       "block is in buffer 0"},
      {"a sampler return type", GL_FRAGMENT_SHADER,
       "#version 440 core\nuniform sampler2D s;\nsampler2D f() { return s; }\nvoid main() {}\n", false,
       "samplers must be uniform"},
      {"a structure named like a function", GL_FRAGMENT_SHADER,
       "#version 440 core\nvoid f(int x);\nstruct f { int a; };\nvoid main() {}\n", false,
       "'f' : redefinition struct"},
      {"folded comparisons and products stay constant", GL_VERTEX_SHADER,
       "#version 440 core\nconst bool e = 2 == 2;\nconst vec2 v = mat2(2.0) * vec2(1.0, 2.0);\n"
       "float a[int(v.y)];\nfloat check[e && a.length() == 4 ? 1 : 0];\nvoid main() {}\n",
       true, nullptr},
      {"clamp folds after its arguments are converted", GL_VERTEX_SHADER,
       "#version 440 core\nconst float c = clamp(5, 0.0, 1.0);\nconst uint u = clamp(-1, 0u, 5u);\n"
       "float check[c == 1.0 && u == 5u ? 1 : 0];\nvoid main() {}\n",
       true, nullptr},
      {"% of floating-point vectors", GL_FRAGMENT_SHADER,
       "#version 440 core\nout vec4 c;\nvoid main() { c = vec4(vec2(3.0) % vec2(2.0), 0.0, 0.0); }\n", false,
       "wrong operand types"},
      {"a sampler printed by its shape", GL_FRAGMENT_SHADER,
       "#version 440 core\nuniform sampler2D s;\nvoid main() { int n = s; }\n", false,
       "cannot convert from 'uniform 2-component vector of highp sampler2D' to 'highp int'"},
      {"a const initializer of a smaller shape", GL_VERTEX_SHADER,
       "#version 440 core\nconst vec4 v = vec2(1.0);\nvoid main() {}\n", false,
       "non-matching types (using implicit conversion) for const initializer"},
  });
}

class EsFrontEnd : public FrontEndContext {
protected:
  // Version 3.1 admits both the 300 es and the 310 es sources below.
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(EsFrontEnd, WholeShaders) {
  // Both rejected built-in names use parameter lists the language does not define, so the name
  // alone is enough for the error. The two interpolant rows differ in v.x against v, which pins
  // the rejection on the component selection. Their precision statement is needed because ES
  // fragment shaders have no default precision for float.
  checkCases({
      {"a built-in name overloaded in GLSL ES 3.00", GL_FRAGMENT_SHADER,
       "#version 300 es\nint sqrt(int x);\nvoid main() {}\n", false, "built-in redefinition is not allowed"},
      {"a built-in name defined anew in GLSL ES 3.00", GL_FRAGMENT_SHADER,
       "#version 300 es\nprecision mediump float;\nfloat sin(float a, float b) { return a + b; }\nvoid main() {}\n",
       false, "built-in redefinition is not allowed"},
      {"one selected component as interpolant", GL_FRAGMENT_SHADER,
       "#version 310 es\n#extension GL_OES_shader_multisample_interpolation : require\n"
       "precision mediump float;\nin vec4 v;\nout vec4 c;\nvoid main() { c = vec4(interpolateAtCentroid(v.x)); }\n",
       false, "Component selection operators may not be used on interpolation function argument"},
      {"a whole input as interpolant", GL_FRAGMENT_SHADER,
       "#version 310 es\n#extension GL_OES_shader_multisample_interpolation : require\n"
       "precision mediump float;\nin vec4 v;\nout vec4 c;\nvoid main() { c = interpolateAtCentroid(v); }\n",
       true, nullptr},
  });
}

} // namespace
} // namespace qa::test
