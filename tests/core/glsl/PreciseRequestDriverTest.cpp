// The module's second flag byte in the back end's compile requests of a
// link, through the loaded driver: bits 3 and 4 are set together for a
// stage none of whose shaders uses `precise`, and clear for a stage where
// one does, in whichever form (a precise output, a precise local, a
// precise redeclaration), and whichever of the stage's shaders uses it.
#include "platform/backend/Zivido.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>
#include <dlfcn.h>

#include <vector>

namespace qa::test {
namespace {

/// The request's copy of the module's second flag byte, and its two bits
/// that say no shader of the stage uses `precise`.
constexpr size_t kSecondFlagByte = 24;
constexpr uint8_t kImpreciseBits = 0x18;

constexpr const char* kPlainVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kPlainFragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class PreciseRequests : public ShaderCompileContext {
protected:
  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
  }

  StandInBackEnd backEnd;
};

TEST_F(PreciseRequests, AStageUsingPreciseClearsTheImpreciseBitsOfItsRequestOnly) {
  struct Case {
    const char* what;
    std::vector<StageSource> stages;
    /// Bits 3-4 of the second flag byte of the vertex and the fragment
    /// request.
    uint8_t vertexBits;
    uint8_t fragmentBits;
  };
  const Case cases[] = {
      {"no precise", {{GL_VERTEX_SHADER, kPlainVertex}, {GL_FRAGMENT_SHADER, kPlainFragment}}, 0x18, 0x18},
      {"a precise output",
       {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nprecise out vec4 v;\n"
                           "void main() { v = p * 2.0; gl_Position = p; }\n"},
        {GL_FRAGMENT_SHADER, kPlainFragment}},
       0, 0x18},
      {"a precise local",
       {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nvoid main() { precise vec4 q = p * 2.0; gl_Position = q; }\n"},
        {GL_FRAGMENT_SHADER, kPlainFragment}},
       0, 0x18},
      {"a precise redeclaration",
       {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nprecise gl_Position;\nvoid main() { gl_Position = p; }\n"},
        {GL_FRAGMENT_SHADER, kPlainFragment}},
       0, 0x18},
      {"precise in the second of two vertex shaders",
       {{GL_VERTEX_SHADER, "#version 440\nvec4 scaled(vec4 x);\nin vec4 p;\n"
                           "void main() { gl_Position = scaled(p); }\n"},
        {GL_VERTEX_SHADER, "#version 440\nvec4 scaled(vec4 x) { precise vec4 y = x * 0.5; return y; }\n"},
        {GL_FRAGMENT_SHADER, kPlainFragment}},
       0, 0x18},
      {"precise in the fragment stage",
       {{GL_VERTEX_SHADER, kPlainVertex},
        {GL_FRAGMENT_SHADER, "#version 440\nprecise out vec4 c;\nvoid main() { c = vec4(0.5) * 2.0; }\n"}},
       0x18, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    const GLuint program = linkedOf(c.stages);
    ASSERT_EQ(backEnd.compileRequests(), 2u) << "one request per stage, vertex first";
    uint8_t vertex[ZIVIDO_REQUEST_SIZE], fragment[ZIVIDO_REQUEST_SIZE];
    ASSERT_EQ(backEnd.request(0, vertex), 1);
    ASSERT_EQ(backEnd.request(1, fragment), 1);
    EXPECT_EQ(vertex[kSecondFlagByte] & kImpreciseBits, c.vertexBits);
    EXPECT_EQ(fragment[kSecondFlagByte] & kImpreciseBits, c.fragmentBits);
    gl("glDeleteProgram", program);
  }
}

} // namespace
} // namespace qa::test
