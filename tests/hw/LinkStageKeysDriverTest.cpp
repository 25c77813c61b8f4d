// The keys a link compiles its first variants for, through the loaded
// driver: the vertex stage's key is the hardware context's vertex image,
// so the vertex colour clamp glClampColor writes into that image reaches
// the draw-state record of the next link's vertex compile ("OGL_GLSLFElog"
// prints each compiled variant's record, leaving out the fields at their
// default value, which for this one is clamping). A new compatibility
// context clamps from the start, as GL_CLAMP_VERTEX_COLOR starts GL_TRUE;
// core and ES contexts have no vertex colour clamp.
#include "tests/support/ShaderCompileContext.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kKeyedVertex =
    "#version 120\nattribute vec4 p;\nvoid main() { gl_FrontColor = p; gl_Position = p; }\n";
constexpr const char* kKeyedFragment = "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n";
constexpr GLenum kClampVertexColor = 0x891A;

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class LinkStageKeysDriver : public ShaderCompileContext {
protected:
  const char* vertexSource = kKeyedVertex;
  const char* fragmentSource = kKeyedFragment;

  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_debugOutputDirPath", directory}, {"OGL_GLSLFElog", "1"}};
  }

  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "qa_link_keys_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    directory = root + "/";
    ShaderCompileContext::SetUp();
  }
  void TearDown() override {
    ShaderCompileContext::TearDown();
    ::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  /// Links a new program of \p shaders (type, source) and answers the log
  /// lines its compiles added.
  std::string linkAndReadLog(const std::vector<std::pair<GLenum, const char*>>& shaders) {
    const size_t logged = contents(logPath()).size();
    const GLuint program = gl<GLuint>("glCreateProgram");
    for (const auto& shader : shaders)
      gl("glAttachShader", program, compiled(shader.first, shader.second));
    linkExpectingSuccess(program);
    lastProgram = program;
    return contents(logPath()).substr(logged);
  }

  /// The record of the \p stage ("VS", "GS" ...) compile in \p log.
  static std::string recordOf(const std::string& log, const std::string& stage) {
    const size_t begin = log.find("compiling " + stage + " with NOS:\n");
    const size_t end = log.find("------- nos end -------\n", begin);
    EXPECT_NE(begin, std::string::npos) << stage << "\n" << log;
    return begin == std::string::npos ? std::string() : log.substr(begin, end - begin);
  }

  /// Links a new vertex and fragment program and answers the record its
  /// vertex compile logged.
  std::string linkAndReadVertexRecord() {
    return recordOf(linkAndReadLog({{GL_VERTEX_SHADER, vertexSource}, {GL_FRAGMENT_SHADER, fragmentSource}}), "VS");
  }

  std::string logPath() const { return directory + "GLSLFE.log"; }

  std::string root;
  std::string directory;
  GLuint lastProgram = 0;
};

constexpr const char* kClampOff = "VertexColorClampDisable=1\n";

TEST_F(LinkStageKeysDriver, TheVertexKeyOfALinkFollowsTheVertexColourClamp) {
  const struct Step {
    const char* what;
    /// Whether glClampColor is called before the link.
    bool set;
    GLenum clamp;
    bool clamped;
  } steps[] = {
      {"a new context, GL_TRUE by default", false, 0, true},
      {"GL_FALSE", true, GL_FALSE, false},
      {"GL_TRUE", true, GL_TRUE, true},
      {"GL_FALSE again", true, GL_FALSE, false},
      {"GL_FIXED_ONLY on the window's fixed-point buffers", true, GL_FIXED_ONLY, true},
  };
  for (const Step& step : steps) {
    if (step.set)
      gl("glClampColor", kClampVertexColor, step.clamp);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.what;
    const std::string record = linkAndReadVertexRecord();
    ASSERT_NE(record.find("______ nos begin ______\n"), std::string::npos) << step.what;
    EXPECT_EQ(record.find(kClampOff) == std::string::npos, step.clamped) << step.what << "\n" << record;
  }
}

// The vertex colour clamp travels with the last stage before
// rasterisation. A link made while the context's stages are those of
// another program takes it where the linked program's own stages keep it
// once it is in use: with a geometry stage in the geometry key and not in
// the vertex key, without one in the vertex key; the draw with the program
// then finds the variants the link compiled.
TEST_F(LinkStageKeysDriver, TheLinkPutsTheVertexColourClampInItsLastGeometryStagesKey) {
  constexpr const char* kGeometry =
      "#version 150 compatibility\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
      "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
  constexpr const char* kControl = "#version 400 compatibility\nlayout(vertices = 3) out;\n"
                                   "void main() { gl_TessLevelOuter[0] = 1.0; }\n";
  constexpr const char* kEvaluation = "#version 400 compatibility\nlayout(triangles) in;\n"
                                      "void main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n";
  constexpr const char* kVertex150 = "#version 150 compatibility\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  constexpr const char* kFragment150 = "#version 150 compatibility\nvoid main() { gl_FragColor = vec4(1.0); }\n";
  const struct Step {
    const char* what;
    bool geometry;
    bool tessellation;
    bool vertexClamps;
  } steps[] = {
      {"with a geometry stage, linked while no program is in use", true, false, false},
      {"without one, linked while the geometry program is in use", false, false, true},
      {"with a geometry stage again, while the vertex program is in use", true, false, false},
      {"with tessellation stages, while the geometry program is in use", false, true, false},
      {"with tessellation and geometry stages, while the tessellation program is in use", true, true, false},
      {"with a vertex stage only, while the tessellation and geometry program is in use", false, false, true},
  };
  for (const Step& step : steps) {
    std::vector<std::pair<GLenum, const char*>> shaders = {{GL_VERTEX_SHADER, kVertex150}};
    if (step.tessellation) {
      shaders.push_back({GL_TESS_CONTROL_SHADER, kControl});
      shaders.push_back({GL_TESS_EVALUATION_SHADER, kEvaluation});
    }
    if (step.geometry)
      shaders.push_back({GL_GEOMETRY_SHADER, kGeometry});
    shaders.push_back({GL_FRAGMENT_SHADER, kFragment150});
    const std::string log = linkAndReadLog(shaders);
    EXPECT_EQ(recordOf(log, "VS").find(kClampOff) == std::string::npos, step.vertexClamps) << step.what << "\n" << log;
    if (step.tessellation) {
      EXPECT_EQ(recordOf(log, "TES").find(kClampOff) == std::string::npos, !step.geometry) << step.what << "\n"
                                                                                           << log;
    }
    if (step.geometry) {
      EXPECT_EQ(recordOf(log, "GS").find(kClampOff), std::string::npos) << step.what << "\n" << log;
    }
    const size_t logged = contents(logPath()).size();
    gl("glUseProgram", lastProgram);
    gl("glDrawArrays", GLenum(step.tessellation ? GL_PATCHES : GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.what;
    EXPECT_EQ(contents(logPath()).substr(logged).find("compiling "), std::string::npos)
        << step.what << ": the draw compiled again\n" << contents(logPath()).substr(logged);
  }
}

// A vertex program that reads its vertex id keeps that in its vertex key:
// the bind writes it into the context's vertex image, and the link puts it
// into the first key, so that each program's draws find the variant its
// link compiled, also when programs with and without it take turns.
TEST_F(LinkStageKeysDriver, AProgramsVertexIdFlagIsInItsLinkedKeyAndInItsDrawsKey) {
  constexpr const char* kReadsVertexId =
      "#version 130\nin vec4 p;\nvoid main() { gl_Position = p + vec4(float(gl_VertexID)); }\n";
  constexpr const char* kReadsNoVertexId = "#version 130\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  constexpr const char* kFragment130 = "#version 130\nvoid main() { gl_FragColor = vec4(1.0); }\n";
  const std::pair<const char*, const char*> programs[] = {
      {"reading its vertex id", kReadsVertexId},
      {"reading no vertex id", kReadsNoVertexId},
  };
  GLuint linked[2] = {};
  for (int i = 0; i < 2; ++i) {
    const std::string log =
        linkAndReadLog({{GL_VERTEX_SHADER, programs[i].second}, {GL_FRAGMENT_SHADER, kFragment130}});
    EXPECT_NE(log.find("compiling VS"), std::string::npos) << programs[i].first << "\n" << log;
    linked[i] = lastProgram;
  }
  for (int turn : {0, 1, 0, 1}) {
    const size_t logged = contents(logPath()).size();
    gl("glUseProgram", linked[turn]);
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << programs[turn].first;
    EXPECT_EQ(contents(logPath()).substr(logged).find("compiling "), std::string::npos)
        << programs[turn].first << ": the draw compiled again\n" << contents(logPath()).substr(logged);
  }
}

// The hull key takes the program's tessellation mode, the primitive its
// evaluation stage declares: triangles and isolines ask the hull variant to
// emulate their topology, quads ask for neither. The link compiles the hull
// variant with it, and the draw, whose bind writes the same bits into the
// context's hull image, compiles nothing more.
TEST_F(LinkStageKeysDriver, TheHullKeyTakesTheProgramsTessellationMode) {
  constexpr const char* kVertex400 = "#version 400 compatibility\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  constexpr const char* kControl = "#version 400 compatibility\nlayout(vertices = 3) out;\n"
                                   "void main() { gl_TessLevelOuter[0] = 1.0; }\n";
  constexpr const char* kFragment400 = "#version 400 compatibility\nvoid main() { gl_FragColor = vec4(1.0); }\n";
  const struct Step {
    const char* primitive;
    bool triangles;
    bool isolines;
  } steps[] = {
      {"triangles", true, false},
      {"quads", false, false},
      {"isolines", false, true},
      {"triangles", true, false},
  };
  for (const Step& step : steps) {
    const std::string evaluation = std::string("#version 400 compatibility\nlayout(") + step.primitive +
                                   ") in;\nvoid main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n";
    const std::string log = linkAndReadLog({{GL_VERTEX_SHADER, kVertex400},
                                            {GL_TESS_CONTROL_SHADER, kControl},
                                            {GL_TESS_EVALUATION_SHADER, evaluation.c_str()},
                                            {GL_FRAGMENT_SHADER, kFragment400}});
    const std::string hull = recordOf(log, "TCS");
    EXPECT_EQ(hull.find("TriangleTopologyEmulate=1\n") != std::string::npos, step.triangles) << step.primitive
                                                                                             << "\n" << hull;
    EXPECT_EQ(hull.find("IsolinesTopologyEmulate=1\n") != std::string::npos, step.isolines) << step.primitive
                                                                                             << "\n" << hull;
    const size_t logged = contents(logPath()).size();
    gl("glUseProgram", lastProgram);
    gl("glDrawArrays", GLenum(GL_PATCHES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.primitive;
    EXPECT_EQ(contents(logPath()).substr(logged).find("compiling "), std::string::npos)
        << step.primitive << ": the draw compiled again\n" << contents(logPath()).substr(logged);
  }
}

/// A context without the vertex colour clamp, with shaders of its language.
struct UnclampedContext {
  const char* what;
  ContextRequest request;
  const char* vertex;
  const char* fragment;
};

const UnclampedContext kUnclampedContexts[] = {
    {"core", ContextRequest::core(),
     "#version 330 core\nin vec4 p;\nout vec4 c;\nvoid main() { c = p; gl_Position = p; }\n",
     "#version 330 core\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n"},
    {"ES", ContextRequest::gles(),
     "#version 310 es\nin vec4 p;\nout vec4 c;\nvoid main() { c = p; gl_Position = p; }\n",
     "#version 310 es\nprecision mediump float;\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n"},
};

class UnclampedLinkStageKeysDriver : public LinkStageKeysDriver,
                                     public ::testing::WithParamInterface<UnclampedContext> {
protected:
  ContextRequest request() const override { return GetParam().request; }
  void SetUp() override {
    vertexSource = GetParam().vertex;
    fragmentSource = GetParam().fragment;
    LinkStageKeysDriver::SetUp();
  }
};

TEST_P(UnclampedLinkStageKeysDriver, TheFirstLinkOfANewContextClampsNoVertexColours) {
  const std::string record = linkAndReadVertexRecord();
  ASSERT_NE(record.find("______ nos begin ______\n"), std::string::npos);
  EXPECT_NE(record.find(kClampOff), std::string::npos) << record;
}

INSTANTIATE_TEST_SUITE_P(Contexts, UnclampedLinkStageKeysDriver, ::testing::ValuesIn(kUnclampedContexts),
                         [](const ::testing::TestParamInfo<UnclampedContext>& info) {
                           return std::string(info.param.what);
                         });

} // namespace
} // namespace qa::test
