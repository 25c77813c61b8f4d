// Programs that sample textures, through the loaded driver: a vertex and
// fragment program whose fragment stage calls texture() on a sampler2D
// links with an empty log, its sampler uniform answers a location, and the
// back-end stand-in receives modules that verify and call the sampling
// intrinsics on the samplers' texture and sampler pointers; rectangle,
// cube-gradient and offset-fetch lookups, and the cube normalisation only
// for a plain cube lookup.
#include "platform/backend/Zivido.h"
#include "tests/support/ShaderCompileContext.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kSamplerProgramVertex = "#version 330\nin vec4 p;\nout vec2 uv;\n"
                                "void main() { uv = p.xy; gl_Position = p; }\n";

/// The stand-in back end the driver loads, opened by the test too so that
/// both see one instance.
class BackEnd {
public:
  BackEnd() : handle(dlopen("zivido.so", RTLD_NOW)) {
    if (!handle)
      return;
    reset = reinterpret_cast<void (*)()>(dlsym(handle, "zividoReset"));
    request = reinterpret_cast<int (*)(uint32_t, uint8_t*)>(dlsym(handle, "zividoGetCompileRequest"));
    bitcode = reinterpret_cast<uint64_t (*)(uint32_t, void*, uint64_t)>(dlsym(handle, "zividoGetCompileBitcode"));
  }
  ~BackEnd() {
    if (handle)
      dlclose(handle);
  }
  BackEnd(const BackEnd&) = delete;
  BackEnd& operator=(const BackEnd&) = delete;

  bool ready() const { return reset && request && bitcode; }

  /// The bitcode of every compile request since the last reset, each with
  /// whether it verified.
  std::vector<std::pair<int, std::string>> received() const {
    std::vector<std::pair<int, std::string>> modules;
    uint8_t bytes[ZIVIDO_REQUEST_SIZE];
    for (uint32_t i = 0;; ++i) {
      int verified = request(i, bytes);
      if (verified == -1)
        return modules;
      std::string code(size_t(bitcode(i, nullptr, 0)), '\0');
      bitcode(i, code.data(), code.size());
      modules.emplace_back(verified, code);
    }
  }

  void* handle;
  void (*reset)() = nullptr;
  int (*request)(uint32_t, uint8_t*) = nullptr;
  uint64_t (*bitcode)(uint32_t, void*, uint64_t) = nullptr;
};

class SamplerPrograms : public ShaderCompileContext {
protected:
  /// Links \p stages; the program, with its info log in \p log.
  GLuint linked(const std::vector<StageSource>& stages, std::string& log) {
    GLuint program = gl<GLuint>("glCreateProgram");
    for (const StageSource& stage : stages) {
      GLuint shader = createWithSource(stage.type, stage.source.c_str());
      gl("glCompileShader", shader);
      CompileOutcome outcome = outcomeOf(shader);
      EXPECT_EQ(outcome.status, 1) << outcome.log;
      gl("glAttachShader", program, shader);
      gl("glDeleteShader", shader);
    }
    gl("glLinkProgram", program);
    std::vector<char> text(4096, '\0');
    GLsizei written = 0;
    gl("glGetProgramInfoLog", program, GLsizei(text.size()), &written, text.data());
    log.assign(text.data(), size_t(written > 0 ? written : 0));
    return program;
  }

  static GLint linkStatus(GLuint program) {
    GLint status = -1;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
    return status;
  }
};

TEST_F(SamplerPrograms, AFragmentStageSamplingASampler2DLinks) {
  BackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  std::string log;
  GLuint program = linked({{GL_VERTEX_SHADER, kSamplerProgramVertex},
                           {GL_FRAGMENT_SHADER, "#version 330\nuniform sampler2D s;\nin vec2 uv;\nout vec4 c;\n"
                                                "void main() { c = texture(s, uv); }\n"}},
                          log);
  EXPECT_EQ(linkStatus(program), 1) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "s"), 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // The sampler of binding 0: its texture in address space 0x30000, its
  // sampler state in 0x80000.
  std::vector<std::pair<int, std::string>> modules = backEnd.received();
  ASSERT_EQ(modules.size(), 2u);
  for (const auto& module : modules)
    EXPECT_EQ(module.first, 1) << "the stand-in verifies every module";
  auto sampling = std::count_if(modules.begin(), modules.end(), [](const std::pair<int, std::string>& module) {
    return module.second.find("orvx.OrvISA.sampleptr.v4f32.f32.p196608v4f32.p524288i32") != std::string::npos;
  });
  EXPECT_EQ(sampling, 1);
}

TEST_F(SamplerPrograms, TheTextureFamiliesLinkInOneFragmentStage) {
  std::string log;
  GLuint program =
      linked({{GL_VERTEX_SHADER, kSamplerProgramVertex},
              {GL_FRAGMENT_SHADER,
               "#version 330\nuniform sampler2DRect r;\nuniform sampler2DShadow d;\nuniform samplerCube q;\n"
               "uniform sampler2D s;\nin vec2 uv;\nout vec4 c;\n"
               "void main() { c = texture(r, uv) + vec4(texture(d, vec3(uv, 0.5))) + texture(q, vec3(uv, 1.0))\n"
               "  + texelFetchOffset(s, ivec2(uv), 0, ivec2(1, 0)) + textureLod(s, uv, 1.0)\n"
               "  + textureProj(s, vec3(uv, 2.0)) + textureOffset(s, uv, ivec2(0, 1)); }\n"}},
             log);
  EXPECT_EQ(linkStatus(program), 1) << log;
  EXPECT_EQ(log, "");
  for (const char* name : {"r", "d", "q", "s"})
    EXPECT_GE(gl<GLint>("glGetUniformLocation", program, name), 0) << name;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(SamplerPrograms, RectangleCubeGradientAndOffsetFetchLookupsReachTheBackEnd) {
  BackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char* what;
    const char* fragment;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } cases[] = {
      {"rectangle, cube gradients and an offset fetch",
       "#version 420\nlayout(binding = 1) uniform sampler2DRect r;\nlayout(binding = 2) uniform samplerCube q;\n"
       "layout(binding = 3) uniform sampler2D s;\nin vec2 uv;\nout vec4 c;\n"
       "void main() { c = texture(r, uv) + textureGrad(q, vec3(uv, 1.0), vec3(0.1), vec3(0.2))\n"
       "  + texelFetchOffset(s, ivec2(uv), 0, ivec2(1, 0)); }\n",
       // Texture pointers in 0x30000 + binding, sampler pointers in
       // 0x80000 + binding.
       {"orvx.OrvISA.sampleptr.v4f32.f32.p196609v4f32.p524289i32",
        "orvx.OrvISA.sampleDptr.v4f32.f32.p196610v4f32.p524290i32", "orvx.OrvISA.ldptr.v4f32.p196611v4f32"},
       {"OGL.cubeCoordsNormalization"}},
      {"a plain cube lookup",
       "#version 420\nlayout(binding = 2) uniform samplerCube q;\nin vec2 uv;\nout vec4 c;\n"
       "void main() { c = texture(q, vec3(uv, 1.0)); }\n",
       {"orvx.OrvISA.sampleptr.v4f32.f32.p196610v4f32.p524290i32", "OGL.cubeCoordsNormalization.float"},
       {"orvx.OrvISA.sampleDptr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    std::string log;
    GLuint program = linked({{GL_VERTEX_SHADER, kSamplerProgramVertex}, {GL_FRAGMENT_SHADER, c.fragment}}, log);
    EXPECT_EQ(linkStatus(program), 1) << log;
    EXPECT_EQ(log, "");
    std::vector<std::pair<int, std::string>> modules = backEnd.received();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].first, 1);
    EXPECT_EQ(modules[1].first, 1);
    std::string both = modules[0].second + modules[1].second;
    for (const char* name : c.present)
      EXPECT_NE(both.find(name), std::string::npos) << name;
    for (const char* name : c.absent)
      EXPECT_EQ(both.find(name), std::string::npos) << name;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
