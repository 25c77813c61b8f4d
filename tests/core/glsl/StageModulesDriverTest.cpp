// Every stage module of a corpus of real programs, as the back-end stand-in
// receives it through the loaded driver: linked through glLinkProgram on a
// core context, each program makes one compile request per stage, and each
// request's bitcode reads back into a module the back end can rely on.
#include "platform/backend/Zivido.h"
#include "tests/core/glsl_fe/llvm_codegen/ModuleSoundness.h"
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <llvm/IR/LLVMContext.h>

#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

class StageModulesContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  /// The bitcode of compile request \p index, read back; null when it does
  /// not parse.
  std::unique_ptr<llvm::Module> requestModule(uint32_t index) {
    std::string error;
    std::unique_ptr<llvm::Module> module = parseRequestModule(backEnd, index, context, &error);
    if (!module)
      ADD_FAILURE() << error;
    return module;
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
};

constexpr const char kStageModulesVertex[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char kStageModulesFragment[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

TEST_F(StageModulesContext, EveryStageModuleTheBackEndReceivesIsSound) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char* what;
    std::vector<StageSource> stages;
  };
  const Case cases[] = {
      {"vertex with a helper and a varying, fragment with loops and a switch",
       {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nout vec4 v;\nvec4 twice(vec4 a) { return a * 2.0; }\n"
                           "void main() { v = twice(p); gl_Position = p; }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nin vec4 v;\nout vec4 c;\nuniform int n;\n"
                             "void main() { vec4 a = v;\n"
                             "  for (int i = 0; i < 4; i++) { if (i == n) break; a.x += 1.0; }\n"
                             "  switch (n) { case 1: a.y = 2.0; break; default: a.z = 1.0; }\n"
                             "  c = a; }\n"}}},
      {"tessellation control and evaluation",
       {{GL_VERTEX_SHADER, kStageModulesVertex},
        {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 3) out;\nout vec4 v[];\n"
                                 "void main() { v[gl_InvocationID] = vec4(1.0); gl_TessLevelOuter[0] = 2.0; }\n"},
        {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\nin vec4 v[];\n"
                                    "void main() { gl_Position = v[0] * gl_TessCoord.x; }\n"},
        {GL_FRAGMENT_SHADER, kStageModulesFragment}}},
      {"geometry emitting two vertices",
       {{GL_VERTEX_SHADER, kStageModulesVertex},
        {GL_GEOMETRY_SHADER, "#version 440\nlayout(points) in;\nlayout(line_strip, max_vertices = 2) out;\n"
                             "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex();\n"
                             "  gl_Position = vec4(1.0); EmitVertex(); EndPrimitive(); }\n"},
        {GL_FRAGMENT_SHADER, kStageModulesFragment}}},
      {"fragment reading the sample position",
       {{GL_VERTEX_SHADER, kStageModulesVertex},
        {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nvoid main() { c = vec4(gl_SamplePosition, 0.0, 1.0); }\n"}}},
      {"compute with a barrier",
       {{GL_COMPUTE_SHADER, "#version 440\nlayout(local_size_x = 8) in;\n"
                            "void main() { float x = 1.0; for (int i = 0; i < 3; i++) x *= 2.0; barrier(); }\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    const GLuint program = linkedOf(c.stages);
    ASSERT_EQ(backEnd.compileRequests(), c.stages.size()) << "one request per stage";
    for (uint32_t r = 0; r < c.stages.size(); ++r) {
      SCOPED_TRACE(r);
      uint8_t request[ZIVIDO_REQUEST_SIZE];
      EXPECT_EQ(backEnd.request(r, request), 1) << "the stand-in verified the bitcode";
      std::unique_ptr<llvm::Module> module = requestModule(r);
      ASSERT_NE(module, nullptr);
      EXPECT_EQ(checkModule(*module), "");
    }
    gl("glDeleteProgram", program);
  }
  backEnd.reset();
}

} // namespace
} // namespace qa::test
