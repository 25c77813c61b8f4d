// "OGL_testGlslSerialization" through the loaded driver: each link passes
// its stages and its program metadata through their records, and nothing
// after the link may tell. The driver is loaded without the setting, then
// again with it, within each test: the back-end stand-in must receive the
// same bitcode and draw-state record for each stage, and every program of
// the corpus must link and answer its location queries as it did before.
#include "platform/backend/Zivido.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

/// Where the draw-state record lies in a compile request, and its size.
constexpr size_t kRequestStateOffset = 56;
constexpr size_t kStateRecordSize = 328;

/// What the back end received for one stage compile.
struct Received {
  int verified;
  std::vector<uint8_t> bitcode;
  std::vector<uint8_t> state;
  bool operator==(const Received& other) const {
    return verified == other.verified && bitcode == other.bitcode && state == other.state;
  }
};

/// A program of the corpus and the names its location queries ask for.
struct QueriedProgram {
  const char* what;
  std::vector<StageSource> stages;
  std::vector<const char*> attributes;
  std::vector<const char*> fragData;
};

/// One answer: the location and the error the query left.
struct Answer {
  GLint location;
  GLenum error;
  bool operator==(const Answer& other) const { return location == other.location && error == other.error; }
};

/// The link status and the answers of one program.
struct ProgramAnswers {
  GLint linked;
  std::vector<Answer> answers;
  bool operator==(const ProgramAnswers& other) const {
    return linked == other.linked && answers == other.answers;
  }
};

constexpr const char* kSerialisationVertex = "#version 440\nlayout(location = 2) in vec4 p;\nin vec2 t;\nuniform vec4 offset;\n"
                                "out vec2 w;\nvoid main() { w = t; gl_Position = p + offset; }\n";
constexpr const char* kSerialisationFragment = "#version 440\nin vec2 w;\nuniform vec4 tint;\nlayout(location = 1) out vec4 c;\n"
                                  "layout(location = 3) out vec4 d[2];\n"
                                  "void main() { c = tint * w.x; d[0] = tint; d[1] = vec4(w, 0.0, 1.0); }\n";

const std::vector<QueriedProgram> kCorpus = {
    {"vertex and fragment with explicit and placed locations",
     {{GL_VERTEX_SHADER, kSerialisationVertex}, {GL_FRAGMENT_SHADER, kSerialisationFragment}},
     {"p", "t", "w", "missing"},
     {"c", "d", "d[1]", "d[2]", "w"}},
    {"built-in state",
     {{GL_VERTEX_SHADER, "#version 120\nattribute vec4 position;\n"
                         "void main() { gl_Position = gl_ModelViewProjectionMatrix * position;\n"
                         "  gl_FrontColor = gl_Color; }\n"},
      {GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n"}},
     {"position", "gl_Vertex"},
     {"gl_FragColor", "position"}},
    {"geometry between",
     {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n"},
      {GL_GEOMETRY_SHADER, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nin vec4 v[];\n"
                           "out vec4 g;\nvoid main() { g = v[0]; gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
      {GL_FRAGMENT_SHADER, "#version 440\nin vec4 g;\nlayout(location = 2) out vec4 c;\nvoid main() { c = g; }\n"}},
     {"p", "v"},
     {"c", "g"}},
    {"tessellation",
     {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
      {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 3) out;\npatch out float level;\n"
                               "void main() { level = 2.0; gl_TessLevelOuter[0] = level;\n"
                               "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; }\n"},
      {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\npatch in float level;\n"
                                  "void main() { gl_Position = gl_in[0].gl_Position * level; }\n"},
      {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}},
     {"p"},
     {"c"}},
    {"compute", {{GL_COMPUTE_SHADER, "#version 440\nlayout(local_size_x = 8) in;\nvoid main() {}\n"}}, {"p"}, {"c"}},
};

class SerialisingLinks : public ShaderCompileContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_testGlslSerialization", serialise ? "1" : "0"}};
  }

  /// The driver loaded again, with the setting.
  void reloadSerialising() {
    TearDown();
    serialise = true;
    SetUp();
  }

  GLuint linkedProgram(const std::vector<StageSource>& stages) {
    GLuint program = gl<GLuint>("glCreateProgram");
    for (const StageSource& stage : stages) {
      GLuint shader = compiled(stage.type, stage.source.c_str());
      gl("glAttachShader", program, shader);
      gl("glDeleteShader", shader);
    }
    gl("glLinkProgram", program);
    return program;
  }

  static GLint linkStatus(GLuint program) {
    GLint status = -1;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
    return status;
  }

  /// Each compile request of a vertex and fragment program's link.
  std::vector<Received> requestsOfALink(StandInBackEnd& backEnd) {
    backEnd.reset();
    const GLuint program = linkedProgram({{GL_VERTEX_SHADER, kSerialisationVertex}, {GL_FRAGMENT_SHADER, kSerialisationFragment}});
    EXPECT_EQ(linkStatus(program), 1);
    std::vector<Received> received;
    uint8_t request[ZIVIDO_REQUEST_SIZE];
    for (uint32_t i = 0;; ++i) {
      const int verified = backEnd.request(i, request);
      if (verified == -1)
        break;
      Received r{verified, std::vector<uint8_t>(size_t(backEnd.bitcode(i, nullptr, 0))),
                 std::vector<uint8_t>(request + kRequestStateOffset, request + kRequestStateOffset + kStateRecordSize)};
      backEnd.bitcode(i, r.bitcode.data(), r.bitcode.size());
      received.push_back(std::move(r));
    }
    gl("glDeleteProgram", program);
    return received;
  }

  std::vector<ProgramAnswers> corpusAnswers() {
    std::vector<ProgramAnswers> all;
    for (const QueriedProgram& c : kCorpus) {
      const GLuint program = linkedProgram(c.stages);
      ProgramAnswers answers{linkStatus(program), {}};
      for (const char* name : c.attributes) {
        const GLint location = gl<GLint>("glGetAttribLocation", program, name);
        answers.answers.push_back({location, glError()});
      }
      for (const char* name : c.fragData) {
        const GLint location = gl<GLint>("glGetFragDataLocation", program, name);
        answers.answers.push_back({location, glError()});
      }
      gl("glDeleteProgram", program);
      all.push_back(answers);
    }
    return all;
  }

  bool serialise = false;
};

TEST_F(SerialisingLinks, TheBackEndReceivesTheSameBitcodeAndStateRecords) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const std::vector<Received> plain = requestsOfALink(backEnd);
  ASSERT_EQ(plain.size(), 2u) << "one compile per stage";
  for (const Received& r : plain) {
    EXPECT_EQ(r.verified, 1);
    EXPECT_GT(r.bitcode.size(), 32u);
  }
  EXPECT_NE(plain[0].bitcode, plain[1].bitcode);
  reloadSerialising();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<Received> serialised = requestsOfALink(backEnd);
  ASSERT_EQ(serialised.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(serialised[i].bitcode, plain[i].bitcode);
    EXPECT_EQ(serialised[i].state, plain[i].state);
    EXPECT_EQ(serialised[i].verified, plain[i].verified);
  }
}

// The explicit locations are the shaders' own, with an array's elements
// after its first; the other answers only have to be the ones the program
// gives without the setting.
TEST_F(SerialisingLinks, CorpusProgramsLinkAndAnswerTheirLocationQueriesAsWithoutTheSetting) {
  const std::vector<ProgramAnswers> plain = corpusAnswers();
  ASSERT_EQ(plain.size(), kCorpus.size());
  for (size_t i = 0; i < plain.size(); ++i)
    EXPECT_EQ(plain[i].linked, 1) << kCorpus[i].what;
  const std::vector<Answer>& first = plain[0].answers;
  EXPECT_EQ(first[0], (Answer{2, GL_NO_ERROR})) << "p";
  EXPECT_EQ(first[3], (Answer{-1, GL_NO_ERROR})) << "missing";
  EXPECT_EQ(first[4], (Answer{1, GL_NO_ERROR})) << "c";
  EXPECT_EQ(first[5], (Answer{3, GL_NO_ERROR})) << "d";
  EXPECT_EQ(first[6], (Answer{4, GL_NO_ERROR})) << "d[1]";
  EXPECT_EQ(first[7], (Answer{-1, GL_NO_ERROR})) << "d[2]";
  EXPECT_EQ(plain.back().answers[0], (Answer{-1, GL_INVALID_OPERATION})) << "no vertex stage";
  EXPECT_EQ(plain.back().answers[1], (Answer{-1, GL_INVALID_OPERATION})) << "no fragment stage";

  reloadSerialising();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<ProgramAnswers> serialised = corpusAnswers();
  ASSERT_EQ(serialised.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i)
    EXPECT_EQ(serialised[i], plain[i]) << kCorpus[i].what;
}

} // namespace
} // namespace qa::test
