// The registers a linked program's generated code reads, through the
// loaded driver: each stage's module, as the back-end stand-in receives
// it, reads a uniform block's members from the constant buffer the
// program gave the block in that stage, its samplers from their texture
// units and its storage blocks, atomic counters and images from the
// storage units that follow one another in that order.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

class StageRegisterDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  /// The bitcode of each compile request since the last reset, in stage
  /// order.
  static std::vector<std::string> modules(StandInBackEnd &backEnd) {
    std::vector<std::string> received;
    uint8_t bytes[ZIVIDO_REQUEST_SIZE];
    for (uint32_t i = 0; backEnd.request(i, bytes) != -1; ++i) {
      std::string code(size_t(backEnd.bitcode(i, nullptr, 0)), '\0');
      backEnd.bitcode(i, code.data(), code.size());
      received.push_back(code);
    }
    return received;
  }
};

/// The name of the buffer-pointer intrinsic of buffer \p index of kind
/// \p kind (0 constant buffer, 1 storage unit), whose address space is
/// (kind + 1) << 16 plus the index.
std::string bufferPointer(uint32_t kind, uint32_t index) {
  return "orvx.OrvISA.GetBufferPtr.p" + std::to_string(((kind + 1) << 16) + index);
}

TEST_F(StageRegisterDriver, EachStageReadsItsBlocksFromTheBuffersItGaveThem) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  // Program blocks A (index 0) and B (index 1): the vertex stage's buffers
  // 1 and 2; the fragment stage declares only B, its buffer 1.
  const GLuint program = linkedOf(
      {{GL_VERTEX_SHADER, "#version 440\nlayout(std140) uniform A { vec4 a; };\n"
                          "layout(std140) uniform B { vec4 b; };\nin vec4 p;\n"
                          "void main() { gl_Position = p + a + b; }\n"},
       {GL_FRAGMENT_SHADER, "#version 440\nlayout(std140) uniform B { vec4 b; };\nout vec4 c;\n"
                            "void main() { c = b; }\n"}});
  EXPECT_EQ(gl<GLuint>("glGetUniformBlockIndex", program, "A"), 0u);
  EXPECT_EQ(gl<GLuint>("glGetUniformBlockIndex", program, "B"), 1u);
  const std::vector<std::string> received = modules(backEnd);
  ASSERT_EQ(received.size(), 2u);
  const std::string &vertex = received[0], &fragment = received[1];
  EXPECT_NE(vertex.find(bufferPointer(0, 1)), std::string::npos) << "A in the vertex stage's buffer 1";
  EXPECT_NE(vertex.find(bufferPointer(0, 2)), std::string::npos) << "B in the vertex stage's buffer 2";
  EXPECT_NE(fragment.find(bufferPointer(0, 1)), std::string::npos) << "B in the fragment stage's buffer 1";
  EXPECT_EQ(fragment.find(bufferPointer(0, 2)), std::string::npos);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

TEST_F(StageRegisterDriver, OpaqueUniformsReadTheirUnits) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  const GLuint program = linkedOf(
      {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
       {GL_FRAGMENT_SHADER,
        "#version 440\nlayout(binding = 3) uniform sampler2D s;\n"
        "layout(r32ui, binding = 0) uniform uimage2D img;\nlayout(binding = 1) uniform atomic_uint hits;\n"
        "layout(std430, binding = 0) buffer S { uint total; };\nout vec4 c;\n"
        "void main() { uint n = atomicCounterIncrement(hits); imageStore(img, ivec2(0), uvec4(n));\n"
        "  total = n; c = texture(s, vec2(0.5)); }\n"}});
  for (const char *name : {"s", "img"})
    EXPECT_GE(gl<GLint>("glGetUniformLocation", program, name), 0) << name;
  const std::vector<std::string> received = modules(backEnd);
  ASSERT_EQ(received.size(), 2u);
  const std::string &fragment = received[1];
  // The storage block takes unit 0, the counter binding unit 1, the image
  // unit 2; the sampler reads the texture of its unit, 3.
  for (const std::string &use :
       {bufferPointer(1, 0), std::string("orvx.OrvISA.dwordatomicraw.p131073i32"),
        std::string("orvx.OrvISA.typedwrite.p131074i32"), std::string("orvx.OrvISA.sampleptr.v4f32.f32.p196611v4f32")})
    EXPECT_NE(fragment.find(use), std::string::npos) << use;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

} // namespace
} // namespace qa::test
