// Compute dispatches through the loaded driver, run by the simulated GPU's
// kernel runtime: a shader that passes values between the invocations of
// a group through shared memory across barrier() and writes them to a
// storage buffer at gl_GlobalInvocationID; the buffer, mapped for reading
// on the CPU, holds what GL's rules give for every invocation, also when
// a buffer holds the group counts (none when one of them is 0), in GLES 3.1,
// core 4.4 and compatibility 4.4 contexts. A kernel that needs an
// intrinsic the runtime does not define leaves the batch not run, named.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

struct Shape {
  uint32_t local[2];
  uint32_t groups[2];
};

/// Each invocation stores 3 x its flattened global index + 1 in the shared
/// slot of its local index, waits for the group, and writes the value of
/// the invocation at the mirrored local index plus 1000 x the group's
/// flattened id at its own flattened global index.
std::string mirrorShader(bool es, const Shape &s) {
  const uint32_t count = s.local[0] * s.local[1];
  const uint32_t width = s.local[0] * s.groups[0];
  return std::string(es ? "#version 310 es\n" : "#version 430\n") + "layout(local_size_x = " +
         std::to_string(s.local[0]) + ", local_size_y = " + std::to_string(s.local[1]) +
         ") in;\n"
         "layout(std430, binding = 1) buffer Out { uint values[]; };\n"
         "shared uint tile[" +
         std::to_string(count) +
         "];\n"
         "void main() {\n"
         "  uint global = gl_GlobalInvocationID.y * " +
         std::to_string(width) +
         "u + gl_GlobalInvocationID.x;\n"
         "  uint group = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;\n"
         "  tile[gl_LocalInvocationIndex] = global * 3u + 1u;\n"
         "  barrier();\n"
         "  values[global] = tile[" +
         std::to_string(count - 1) + "u - gl_LocalInvocationIndex] + group * 1000u;\n}\n";
}

/// GL's ids for the invocation at flattened global index \p global:
/// what mirrorShader leaves there.
uint32_t expectedValue(const Shape &s, uint32_t global) {
  const uint32_t width = s.local[0] * s.groups[0];
  const uint32_t gx = global % width, gy = global / width;
  const uint32_t groupX = gx / s.local[0], groupY = gy / s.local[1];
  const uint32_t lx = gx % s.local[0], ly = gy % s.local[1];
  const uint32_t localIndex = ly * s.local[0] + lx;
  const uint32_t mirror = s.local[0] * s.local[1] - 1 - localIndex;
  const uint32_t mx = groupX * s.local[0] + mirror % s.local[0];
  const uint32_t my = groupY * s.local[1] + mirror / s.local[0];
  return (my * width + mx) * 3 + 1 + (groupY * s.groups[0] + groupX) * 1000;
}

class ComputeStorage : public ShaderCompileContext, public testing::WithParamInterface<ContextRequest> {
protected:
  ContextRequest request() const override { return GetParam(); }
  bool es() const { return GetParam().Api == LoaderApi::Gles3; }

  static GLuint storageBuffer(GLsizeiptr bytes) {
    GLuint b = 0;
    gl("glGenBuffers", GLsizei(1), &b);
    gl("glBindBuffer", GLenum(GL_SHADER_STORAGE_BUFFER), b);
    const std::vector<uint8_t> pattern(size_t(bytes), 0xEE);
    gl("glBufferData", GLenum(GL_SHADER_STORAGE_BUFFER), bytes, static_cast<const void *>(pattern.data()),
       GLenum(GL_DYNAMIC_READ));
    gl("glBindBufferBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(1), b);
    return b;
  }

  /// The buffer's words, mapped for reading.
  static std::vector<uint32_t> readBack(GLsizeiptr bytes) {
    std::vector<uint32_t> words(size_t(bytes) / 4, 0);
    const void *mapped = gl<void *>("glMapBufferRange", GLenum(GL_SHADER_STORAGE_BUFFER), GLintptr(0), bytes,
                                    GLbitfield(GL_MAP_READ_BIT));
    EXPECT_NE(mapped, nullptr);
    if (mapped)
      std::memcpy(words.data(), mapped, size_t(bytes));
    gl<GLboolean>("glUnmapBuffer", GLenum(GL_SHADER_STORAGE_BUFFER));
    return words;
  }

  /// What the GPU did with the batches completed since \p start.
  static std::vector<sim::GpuBatchResult> resultsSince(size_t start) {
    const std::vector<sim::GpuBatchResult> all = kernel().gpuResults();
    return std::vector<sim::GpuBatchResult>(all.begin() + std::min(start, all.size()), all.end());
  }
};

TEST_P(ComputeStorage, InvocationsMeetThroughSharedMemoryAndWriteTheStorageBuffer) {
  const Shape shapes[] = {
      {{16, 1}, {4, 1}},
      {{4, 2}, {2, 3}},
      {{64, 1}, {1, 1}},
  };
  for (const Shape &s : shapes) {
    SCOPED_TRACE(testing::Message() << "local " << s.local[0] << " x " << s.local[1] << ", groups " << s.groups[0]
                                    << " x " << s.groups[1]);
    const uint32_t invocations = s.local[0] * s.local[1] * s.groups[0] * s.groups[1];
    const GLsizeiptr bytes = GLsizeiptr(invocations + 4) * 4;
    const GLuint buffer = storageBuffer(bytes);
    const GLuint program = linkedOf({{GL_COMPUTE_SHADER, mirrorShader(es(), s)}});
    gl("glUseProgram", program);
    gl("glFinish");
    const size_t start = kernel().gpuResults().size();
    gl("glDispatchCompute", GLuint(s.groups[0]), GLuint(s.groups[1]), GLuint(1));
    gl("glMemoryBarrier", GLbitfield(GL_BUFFER_UPDATE_BARRIER_BIT));
    gl("glFinish");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    uint32_t dispatches = 0;
    for (const sim::GpuBatchResult &r : resultsSince(start)) {
      dispatches += r.Dispatches;
      EXPECT_TRUE(r.Missing.empty()) << r.Missing.front();
    }
    EXPECT_EQ(dispatches, 1u);
    const std::vector<uint32_t> words = readBack(bytes);
    for (uint32_t i = 0; i < invocations; ++i)
      ASSERT_EQ(words[i], expectedValue(s, i)) << "invocation at " << i;
    for (uint32_t i = invocations; i < words.size(); ++i)
      EXPECT_EQ(words[i], 0xEEEEEEEEu) << "past the invocations, word " << i << " is untouched";
    gl("glDeleteProgram", program);
    gl("glDeleteBuffers", GLsizei(1), &buffer);
  }
}

TEST_P(ComputeStorage, AnIndirectDispatchTakesItsGroupCountsFromTheBuffer) {
  // Group counts at byte 8 of the buffer, after two other words; a zero
  // count runs no group at all.
  const Shape s = {{4, 2}, {2, 3}};
  struct Case {
    const char *what;
    uint32_t counts[3];
    bool runs;
  };
  const Case cases[] = {{"2 x 3 x 1 groups", {2, 3, 1}, true},
                        {"no groups across", {0, 3, 1}, false},
                        {"no groups in depth", {2, 3, 0}, false}};
  const uint32_t invocations = s.local[0] * s.local[1] * s.groups[0] * s.groups[1];
  const GLsizeiptr bytes = GLsizeiptr(invocations + 4) * 4;
  const GLuint program = linkedOf({{GL_COMPUTE_SHADER, mirrorShader(es(), s)}});
  GLuint parameters = 0;
  gl("glGenBuffers", GLsizei(1), &parameters);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint buffer = storageBuffer(bytes);
    const uint32_t words[] = {9, 9, c.counts[0], c.counts[1], c.counts[2]};
    gl("glBindBuffer", GLenum(GL_DISPATCH_INDIRECT_BUFFER), parameters);
    gl("glBufferData", GLenum(GL_DISPATCH_INDIRECT_BUFFER), GLsizeiptr(sizeof words),
       static_cast<const void *>(words), GLenum(GL_STATIC_DRAW));
    gl("glUseProgram", program);
    gl("glFinish");
    const size_t start = kernel().gpuResults().size();
    gl("glDispatchComputeIndirect", GLintptr(8));
    gl("glMemoryBarrier", GLbitfield(GL_BUFFER_UPDATE_BARRIER_BIT));
    gl("glFinish");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (const sim::GpuBatchResult &r : resultsSince(start))
      EXPECT_TRUE(r.Missing.empty()) << r.Missing.front();
    const std::vector<uint32_t> values = readBack(bytes);
    for (uint32_t i = 0; i < values.size(); ++i)
      ASSERT_EQ(values[i], c.runs && i < invocations ? expectedValue(s, i) : 0xEEEEEEEEu) << "word " << i;
    gl("glDeleteBuffers", GLsizei(1), &buffer);
  }
  gl("glDeleteProgram", program);
  gl("glDeleteBuffers", GLsizei(1), &parameters);
}

TEST_P(ComputeStorage, AnIntrinsicWithoutADefinitionLeavesTheDispatchNotRunNamingIt) {
  // A gather with four offsets goes through an intrinsic the runtime does
  // not define.
  const std::string source =
      std::string(es() ? "#version 310 es\n#extension GL_EXT_gpu_shader5 : require\nprecision highp float;\n"
                       : "#version 430\n") +
      "layout(local_size_x = 1) in;\n"
      "layout(std430, binding = 1) buffer Out { vec4 value; };\n"
      "uniform highp sampler2D image;\n"
      "void main() {\n"
      "  value = textureGatherOffsets(image, vec2(0.5), ivec2[4](ivec2(0), ivec2(1, 0), ivec2(0, 1), ivec2(1)));\n"
      "}\n";
  const GLsizeiptr bytes = 16;
  const GLuint buffer = storageBuffer(bytes);
  const GLuint program = linkedOf({{GL_COMPUTE_SHADER, source}});
  gl("glUseProgram", program);
  gl("glFinish");
  const size_t start = kernel().gpuResults().size();
  gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1));
  gl("glFinish");
  std::vector<std::string> missing;
  for (const sim::GpuBatchResult &r : resultsSince(start))
    missing.insert(missing.end(), r.Missing.begin(), r.Missing.end());
  ASSERT_FALSE(missing.empty());
  EXPECT_NE(missing.front().find("unimplemented intrinsic orvx.OrvISA.gather4POptr"), std::string::npos)
      << missing.front();
  const std::vector<uint32_t> words = readBack(bytes);
  EXPECT_EQ(words[0], 0xEEEEEEEEu) << "nothing ran";
  gl("glDeleteProgram", program);
  gl("glDeleteBuffers", GLsizei(1), &buffer);
}

INSTANTIATE_TEST_SUITE_P(Contexts, ComputeStorage,
                         testing::Values(ContextRequest::gles(3, 1), ContextRequest::core(4, 4),
                                         ContextRequest::compat(4, 4)),
                         [](const testing::TestParamInfo<ContextRequest> &info) {
                           return std::string(info.param.Api == LoaderApi::Gles3  ? "Gles31"
                                              : info.param.Api == LoaderApi::Core ? "Core44"
                                                                                  : "Compat44");
                         });

} // namespace
} // namespace qa::test
