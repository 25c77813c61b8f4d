// The link passes through the loaded driver: programs whose every stage
// runs its passes and its IR generation link, and a shader nested deeper
// than a link walk follows fails its link cleanly.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

struct StageSource {
  GLenum type;
  std::string source;
};

class LinkPassesContext : public ShaderCompileContext {
protected:
  /// Links a program of \p stages; its GL_LINK_STATUS, and its info log in
  /// \p log.
  GLint link(const std::vector<StageSource> &stages, std::string &log) {
    GLuint program = gl<GLuint>("glCreateProgram");
    std::vector<GLuint> shaders;
    for (const StageSource &stage : stages) {
      GLuint shader = createWithSource(stage.type, stage.source.c_str());
      gl("glCompileShader", shader);
      gl("glAttachShader", program, shader);
      shaders.push_back(shader);
    }
    gl("glLinkProgram", program);
    GLint status = -1;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
    std::vector<char> text(4096, '\0');
    GLsizei written = 0;
    gl("glGetProgramInfoLog", program, GLsizei(text.size()), &written, text.data());
    log.assign(text.data(), size_t(written > 0 ? written : 0));
    gl("glDeleteProgram", program);
    for (GLuint shader : shaders)
      gl("glDeleteShader", shader);
    return status;
  }
};

TEST_F(LinkPassesContext, EveryStageRunsItsPasses) {
  struct Case {
    const char *what;
    std::vector<StageSource> stages;
  };
  const Case cases[] = {
      {"vertex and fragment",
       {{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}}},
      {"vertex, geometry and fragment",
       {{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {GL_GEOMETRY_SHADER, "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                             "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nuniform float u;\n"
                             "void main() { float x = u; x += 1.0; c = vec4(x); }\n"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    EXPECT_EQ(link(c.stages, log), 1) << log;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(LinkPassesContext, AChainDeeperThanTheWalkBoundFailsItsLink) {
  std::string chain = "#version 330\nout vec4 c;\nuniform float u;\nvoid main() { c = vec4(u";
  for (int i = 0; i < 20000; ++i)
    chain += " + u";
  chain += "); }\n";
  std::string log;
  EXPECT_EQ(link({{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
                  {GL_FRAGMENT_SHADER, chain}},
                 log),
            0);
  EXPECT_EQ(log, "Out of resource error.\n");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The context goes on linking after the failure.
  EXPECT_EQ(link({{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"}}, log), 1) << log;
}

TEST_F(LinkPassesContext, RecursionAndMultiplyingCallPathsFailTheirLinks) {
  const char *vertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
  std::string recursion = "#version 330\nout vec4 c;\nuniform float u;\n"
                          "float f(float x) { return x > 0.0 ? f(x - 1.0) : u; }\n"
                          "void main() { c = vec4(f(u)); }\n";
  std::string log;
  EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, recursion}}, log), 0);
  EXPECT_EQ(log, "Function call recursion detected.\nOut of resource error.\n");

  // Depth 30 and fan-out 2: the link returns long before 2^30 walks.
  std::string tree = "#version 330\nout vec4 c;\nuniform float u;\nfloat f0(float x) { return x; }\n";
  for (int d = 1; d <= 30; ++d)
    tree += "float f" + std::to_string(d) + "(float x) { return f" + std::to_string(d - 1) + "(x) + f" +
            std::to_string(d - 1) + "(x); }\n";
  tree += "void main() { c = vec4(f30(u)); }\n";
  EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, tree}}, log), 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(LinkPassesContext, AllocationFailuresFailTheLinkWithTheirMessage) {
  const char *vertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
  struct Case {
    const char *what;
    std::vector<StageSource> stages;
    const char *log;
  };
  const Case cases[] = {
      {"clip vertex, then clip distance",
       {{GL_VERTEX_SHADER, "#version 130\nvoid main() { gl_ClipVertex = vec4(0.0); gl_ClipDistance[0] = 1.0; "
                           "gl_Position = vec4(0.0); }\n"}},
       "gl_ClipDistance and gl_ClipVertex were used in the same shader.\nOut of resource error.\n"},
      {"clip distance, then clip vertex",
       {{GL_VERTEX_SHADER, "#version 130\nvoid main() { gl_ClipDistance[0] = 1.0; gl_ClipVertex = vec4(0.0); "
                           "gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }\n"}},
       "gl_ClipDistance and gl_ClipVertex were used in the same shader.\nOut of resource error.\n"},
      {"a user varying without a vertex shader",
       {{GL_FRAGMENT_SHADER, "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n"}},
       "Fragment shader contains a user varying, but is linked without a vertex shader.\n"
       "Out of resource error.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    EXPECT_EQ(link(c.stages, log), 0);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  std::string log;
  EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, "void main() { gl_FragColor = gl_FragCoord; }\n"}},
                 log),
            1)
      << log;
}

class LinkPassesEsContext : public LinkPassesContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 0); }
};

TEST_F(LinkPassesEsContext, TheDemosProgramLinks) {
  std::string log;
  EXPECT_EQ(link({{GL_VERTEX_SHADER, "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"},
                  {GL_FRAGMENT_SHADER, "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                       "void main() { c = vec4(1.0); }\n"}},
                 log),
            1)
      << log;
  EXPECT_EQ(log, "");
}

} // namespace
} // namespace qa::test
