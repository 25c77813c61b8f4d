// Buffers the kernels read and write through the loaded driver: a uniform
// block and default-block uniforms colour a draw, and a compute dispatch writes a storage buffer
// from gl_GlobalInvocationID through shared memory and a barrier, read
// back on the CPU.
#include "tests/platform/gpu/PixelScene.h"

#include <cstring>

namespace qa::test {
namespace {

class ShaderResourcesDriverTest : public PixelScene {};

TEST_P(ShaderResourcesDriverTest, AUniformBlockColoursADraw) {
  fill(0, 0, 0, 1);
  const GLuint P = use(kPositionOnly, "layout(std140) uniform Paint { vec4 unused; vec4 colour; };\n"
                                      "out vec4 result;\nvoid main() { result = colour; }\n");
  // In std140 each vec4 takes 16 bytes, so `unused` covers Block[0..3] and `colour` starts at byte
  // 16, at Block[4]. The nines would clamp to 1.0 in the target, so a block read from offset 0
  // shows up as wrong red and green.
  const float Block[8] = {9, 9, 9, 9, 0.25f, 0.5f, 1.0f, 1.0f};
  GLuint Ubo = 0;
  gl("glGenBuffers", GLsizei(1), &Ubo);
  gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), Ubo);
  gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(sizeof Block), static_cast<const void *>(Block),
     GLenum(GL_STATIC_DRAW));
  // The block declares no binding in GLSL, so the program's block index is pointed at binding 2
  // here. The number must match the glBindBufferBase index below, or the draw would not read Ubo.
  gl("glUniformBlockBinding", P, gl<GLuint>("glGetUniformBlockIndex", P, "Paint"), GLuint(2));
  gl("glBindBufferBase", GLenum(GL_UNIFORM_BUFFER), GLuint(2), Ubo);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), Buffer);
  // These corners match the half-open range 16 to 47 that `In` tests below, so a rectangle one
  // pixel too large or too small is counted.
  clipVertices({{16, 16}, {48, 16}, {16, 48}, {48, 48}});
  draw(GL_TRIANGLE_STRIP, 4);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const bool In = X >= 16 && X < 48 && Y >= 16 && Y < 48;
      for (int C = 0; C < 3; ++C) {
        const float E = In ? unorm8(Block[4 + C]) : 0.0f;
        // The && evaluates Wrong++ for mismatches alone: the first eight are printed, while the
        // count goes on to the final check.
        if (Image.window(X, Y).f(C) != E && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C);
      }
    }
  EXPECT_EQ(Wrong, 0);
}

TEST_P(ShaderResourcesDriverTest, DefaultBlockUniformsColourADraw) {
  fill(0, 0, 0, 1);
  const GLuint P = use(kPositionOnly, "uniform vec4 colour;\nuniform float scale;\nout vec4 result;\n"
                                      "void main() { result = colour * scale; }\n");
  // glUniform calls write to the program in use, so P must be current here.
  gl("glUniform4f", gl<GLint>("glGetUniformLocation", P, "colour"), 0.5f, 1.0f, 0.25f, 1.0f);
  gl("glUniform1f", gl<GLint>("glGetUniformLocation", P, "scale"), 0.5f);
  clipVertices({{0, 0}, {64, 0}, {0, 64}, {64, 64}});
  draw(GL_TRIANGLE_STRIP, 4);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  // Each channel is colour times scale: 0.5 * 0.5 = 0.25, 1.0 * 0.5 = 0.5 and 0.25 * 0.5 = 0.125.
  const float E[3] = {unorm8(0.25f), unorm8(0.5f), unorm8(0.125f)};
  for (int C = 0; C < 3; ++C)
    EXPECT_EQ(Image.window(10, 20).f(C), E[C]) << "channel " << C;
}

// Every invocation reads a slot that another one in its group wrote, so without barrier() it could
// read staged[15 - i] before it was filled.
TEST_P(ShaderResourcesDriverTest, AComputeDispatchWritesAStorageBufferThroughSharedMemory) {
  // Each group of 16 reverses its invocations' values through shared
  // memory: out[g * 16 + i] = 1000 g + 10 (15 - i) + 7 * global id y.
  const std::string Source = header() +
                             "layout(local_size_x = 16, local_size_y = 1) in;\n"
                             "layout(std430, binding = 3) buffer Out { uint values[]; };\n"
                             "shared uint staged[16];\n"
                             "void main() {\n"
                             "  uint i = gl_LocalInvocationID.x;\n"
                             "  staged[i] = 1000u * gl_WorkGroupID.x + 10u * i;\n"
                             "  barrier();\n"
                             "  uint row = gl_GlobalInvocationID.y * 64u;\n"
                             "  values[row + gl_GlobalInvocationID.x] = staged[15u - i] + 7u * gl_GlobalInvocationID.y;\n"
                             "}\n";
  const char *Text = Source.c_str();
  const GLuint Shader = gl<GLuint>("glCreateShader", GLenum(GL_COMPUTE_SHADER));
  // The null length array tells GL that the string ends at its terminating zero.
  gl("glShaderSource", Shader, GLsizei(1), &Text, static_cast<const GLint *>(nullptr));
  gl("glCompileShader", Shader);
  const GLuint P = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", P, Shader);
  gl("glLinkProgram", P);
  GLint Linked = 0;
  gl("glGetProgramiv", P, GLenum(GL_LINK_STATUS), &Linked);
  ASSERT_EQ(Linked, GL_TRUE);
  gl("glUseProgram", P);
  // One word per invocation, 64 across and 2 rows. The marker lies far above the largest expected
  // value, 3000 + 150 + 7 = 3157, so an unwritten word fails.
  std::vector<uint32_t> Initial(64 * 2, 0xDEADBEEFu);
  GLuint Ssbo = 0;
  gl("glGenBuffers", GLsizei(1), &Ssbo);
  gl("glBindBuffer", GLenum(GL_SHADER_STORAGE_BUFFER), Ssbo);
  gl("glBufferData", GLenum(GL_SHADER_STORAGE_BUFFER), GLsizeiptr(Initial.size() * 4),
     static_cast<const void *>(Initial.data()), GLenum(GL_DYNAMIC_READ));
  // Index 3 matches `binding = 3` in the shader.
  gl("glBindBufferBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(3), Ssbo);
  // 4 x 2 groups of 16 x 1 invocations make 64 x 2, exactly the buffer's words.
  gl("glDispatchCompute", GLuint(4), GLuint(2), GLuint(1));
  // Shader writes are incoherent, so this must stand between the dispatch and the mapping for the
  // CPU to see them.
  gl("glMemoryBarrier", GLbitfield(GL_BUFFER_UPDATE_BARRIER_BIT));
  gl("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_TRUE(unrenderedWork().empty()) << ::testing::PrintToString(unrenderedWork());
  const void *Mapped = gl<void *>("glMapBufferRange", GLenum(GL_SHADER_STORAGE_BUFFER), GLintptr(0),
                                  GLsizeiptr(Initial.size() * 4), GLbitfield(GL_MAP_READ_BIT));
  ASSERT_NE(Mapped, nullptr);
  std::vector<uint32_t> Values(Initial.size());
  // Copied out first, because unmapping invalidates the pointer.
  std::memcpy(Values.data(), Mapped, Values.size() * 4);
  gl("glUnmapBuffer", GLenum(GL_SHADER_STORAGE_BUFFER));
  for (uint32_t Y = 0; Y < 2; ++Y)
    for (uint32_t X = 0; X < 64; ++X) {
      // For X = 18, Y = 1: group 1, I = 2, so word 82 holds 1000 + 10 * 13 + 7 = 1137.
      const uint32_t Group = X / 16, I = X % 16;
      EXPECT_EQ(Values[Y * 64 + X], 1000 * Group + 10 * (15 - I) + 7 * Y) << "value " << X << ", row " << Y;
    }
}

QA_ON_EVERY_API(ShaderResourcesDriverTest);

} // namespace
} // namespace qa::test
