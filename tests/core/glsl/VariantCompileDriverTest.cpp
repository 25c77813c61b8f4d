// A program's first variants through the loaded driver: glLinkProgram
// makes one compile request per stage, each through the compile slot of
// the GPU's render-core family (vertex and fragment: 10 and 14 on family
// 12), with the stage's verified bitcode in the request's module
// description and the draw-state record of the link's default keys; a draw
// runs the kernels the back end answered with, read from GPU memory. The
// program's deletion hands both outputs back through the family's release
// slots. A family-11 GPU opens no screen (its memory library refuses it),
// so that family's slots are shown without the loaded driver.
#include "platform/backend/Zivido.h"
#include "tests/hw/StageKernelAddress.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex = "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kFragment = "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                  "void main() { c = vec4(1.0); }\n";

/// The request: the module description (56 bytes), then the state record.
constexpr size_t kDescriptionSize = 56;
constexpr size_t kStateSize = 328;
constexpr uint32_t kVertexStage = 0, kFragmentStage = 4;

/// The family-12 slots of the first stage; the others follow in stage order.
constexpr uint32_t kCompileBase = 10, kReleaseBase = 28;
/// The output record's enable word of the fragment kernel its first blob
/// holds.
constexpr uint32_t kFirstFragmentKernelEnable = 724;

template <typename T> T readAt(const uint8_t* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

class FirstVariants : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  StandInBackEnd backEnd;
};

TEST_F(FirstVariants, EachStageCompilesThroughItsFamilysSlotAndRunsTheKernelItGot) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  uint8_t vertexCode[64], fragmentCode[64];
  for (uint32_t i = 0; i < 64; ++i) {
    vertexCode[i] = uint8_t(0x30 + i);
    fragmentCode[i] = uint8_t(0xA0 ^ (i * 5));
  }
  ZividoStageConfig vertexConfig = {}, fragmentConfig = {};
  vertexConfig.kernels[0] = vertexCode;
  vertexConfig.kernelSizes[0] = sizeof vertexCode;
  fragmentConfig.kernels[0] = fragmentCode;
  fragmentConfig.kernelSizes[0] = sizeof fragmentCode;
  const uint32_t enabled = 1;
  const ZividoPatch enable = {kFirstFragmentKernelEnable, sizeof enabled, &enabled};
  fragmentConfig.patches = &enable;
  fragmentConfig.patchCount = 1;
  backEnd.setStageConfig(kVertexStage, &vertexConfig);
  backEnd.setStageConfig(kFragmentStage, &fragmentConfig);

  const size_t objectsBefore = kernel().liveObjectCount();
  GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kVertex));
  gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, kFragment));
  linkExpectingSuccess(program);

  EXPECT_EQ(backEnd.compileSlots(), (std::vector<uint32_t>{kCompileBase + kVertexStage, kCompileBase + kFragmentStage}))
      << "one compile per stage, in the family's slots";
  ASSERT_EQ(backEnd.compileRequests(), 2u);
  EXPECT_GT(kernel().liveObjectCount(), objectsBefore) << "the kernels were uploaded at the link";

  for (uint32_t r = 0; r < 2; ++r) {
    SCOPED_TRACE(r == 0 ? "vertex" : "fragment");
    uint8_t requestBytes[ZIVIDO_REQUEST_SIZE];
    ASSERT_EQ(backEnd.request(r, requestBytes), 1) << "the bitcode verified";
    const uint64_t bitcodeSize = backEnd.bitcode(r, nullptr, 0);
    EXPECT_GT(bitcodeSize, 0u);
    EXPECT_EQ(readAt<uint64_t>(requestBytes, 8), bitcodeSize) << "the description sizes the bitcode it points to";
    // The link-only fields (location entries, their count, the replaced
    // mark) and the padding stay zero in a compile request.
    for (size_t i = 21; i < 48; ++i) {
      if (i != 24) {
        EXPECT_EQ(requestBytes[i], 0u) << "description byte " << i;
      }
    }

    // The link's default keys: no clamping, no clip planes, no converted
    // attributes or textures; the fragment mode 0 is not "CONSTANT", so
    // its record says bit 13; the blend-state mask is cleared without a
    // render-target array; with the alpha test and alpha-to-coverage off
    // no pixel is killed ("Src0AlphaDisable", byte 5 bit 4, which the
    // module's render-target flag lets through).
    const uint8_t* state = requestBytes + kDescriptionSize;
    std::vector<uint8_t> expected(kStateSize, 0);
    if (r == 1) {
      expected[1] = 0x20;
      expected[5] = uint8_t((state[5] & 0x01) | 0x10); // the y-inversion follows the module's flags
    }
    EXPECT_EQ(std::vector<uint8_t>(state, state + kStateSize), expected);
  }

  gl("glUseProgram", program);
  const size_t start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  EXPECT_EQ(backEnd.compileRequests(), 2u) << "the draw used the link's variants";
  EXPECT_TRUE(drawRunsKernels(commandsSince(start), kernel().submittedBatches(), vertexCode, sizeof vertexCode,
                              fragmentCode, sizeof fragmentCode));

  gl("glUseProgram", GLuint(0));
  gl("glDeleteProgram", program);
  EXPECT_EQ(backEnd.callsOf(kReleaseBase + kVertexStage), 1u);
  EXPECT_EQ(backEnd.callsOf(kReleaseBase + kFragmentStage), 1u);
  backEnd.reset();
}

} // namespace
} // namespace qa::test
