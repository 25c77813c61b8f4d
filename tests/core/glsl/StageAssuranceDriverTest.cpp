// A link whose stage gets no usable variant, through the loaded driver:
// the back end refuses the compile, or the variant's kernel finds no GPU
// memory. Either way GL_LINK_STATUS is 0 and the simulated kernel keeps no
// buffer of the link. Only the lack of memory is a GL error: a link that
// fails records none, so glGetError answers GL_OUT_OF_MEMORY for the
// kernel without memory and GL_NO_ERROR for the refused compile.
#include "platform/backend/Zivido.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <vector>

namespace qa::test {
namespace {

constexpr const char* kStageAssuranceVertex = "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kStageAssuranceFragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

/// The code of the vertex kernel and the size of the buffer that holds it
/// (the code and 512 bytes of slack, rounded to pages), a size nothing
/// else here allocates.
constexpr uint32_t kVertexKernelBytes = 0x22000;
constexpr uint64_t kVertexKernelBufferBytes = 0x23000;

class StageAssuranceDriver : public ShaderCompileContext {};

TEST_F(StageAssuranceDriver, ALinkWithoutAUsableStageVariantFails) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  auto setFaults = reinterpret_cast<void (*)(uint32_t)>(dlsym(backEnd.handle, "zividoSetFaults"));
  ASSERT_NE(setFaults, nullptr) << dlerror();
  const std::vector<uint8_t> kernelCode(kVertexKernelBytes, 0x5A);
  const struct {
    const char* what;
    bool refuseCompile;
    GLenum error;
  } cases[] = {{"the back end refuses the compile", true, GL_NO_ERROR},
               {"the kernel finds no GPU memory", false, GL_OUT_OF_MEMORY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    ZividoStageConfig config = {};
    config.kernels[0] = kernelCode.data();
    config.kernelSizes[0] = kVertexKernelBytes;
    backEnd.setStageConfig(0, &config);
    const GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kStageAssuranceVertex));
    gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, kStageAssuranceFragment));
    const unsigned liveBefore = kernel().liveObjectCount();
    if (c.refuseCompile)
      setFaults(ZIVIDO_FAIL_COMPILE);
    else
      kernel().failAllocationsOfSize(kVertexKernelBufferBytes, 0, 1);
    gl("glLinkProgram", program);
    setFaults(0);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
    EXPECT_EQ(glError(), c.error);
    gl("glFinish");
    EXPECT_EQ(kernel().liveObjectCount(), liveBefore) << "nothing of the link is left";
    gl("glDeleteProgram", program);
  }
  backEnd.reset();
}

} // namespace
} // namespace qa::test
