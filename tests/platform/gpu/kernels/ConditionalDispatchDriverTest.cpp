// A dispatch between glBeginConditionalRender and glEndConditionalRender
// runs on the simulated GPU only when the followed occlusion query counted
// something: its walker carries the predicate bit, and the storage buffer
// it writes keeps its fill pattern when the GPU drops it. The GPU's depth
// count is set by the test between the query's begin and end batches, so
// the query counts exactly the samples the test chose.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kCondDispatchDepthCount = 0x2350;
constexpr GLsizeiptr kCondDispatchBytes = 64;

class ConditionalDispatch : public ShaderCompileContext, public testing::WithParamInterface<ContextRequest> {
protected:
  ContextRequest request() const override { return GetParam(); }

  static void setDepthCount(uint64_t value) {
    kernel().setGpuRegister(kCondDispatchDepthCount, uint32_t(value));
    kernel().setGpuRegister(kCondDispatchDepthCount + 4, uint32_t(value >> 32));
  }

  /// A GL_SAMPLES_PASSED query that counted \p samples.
  static GLuint queryCounting(uint64_t samples) {
    GLuint names[2] = {};
    gl("glGenQueries", GLsizei(2), names);
    setDepthCount(5000);
    gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), names[0]);
    // The counter write makes the begin's batch GPU work of its own.
    gl("glQueryCounter", names[1], GLenum(GL_TIMESTAMP));
    gl("glFinish");
    setDepthCount(5000 + samples);
    gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
    gl("glDeleteQueries", GLsizei(1), &names[1]);
    return names[0];
  }
};

INSTANTIATE_TEST_SUITE_P(Apis, ConditionalDispatch, testing::Values(ContextRequest::compat(), ContextRequest::core()),
                         [](const testing::TestParamInfo<ContextRequest>& info) {
                           return info.param.Api == LoaderApi::Core ? "Core44" : "Compat44";
                         });

TEST_P(ConditionalDispatch, APredicatedDispatchRunsOnlyWhenTheQueryCountedSamples) {
  const GLuint program = linkedOf({{GL_COMPUTE_SHADER, "#version 430\nlayout(local_size_x = 16) in;\n"
                                                       "layout(std430, binding = 1) buffer Out { uint values[]; };\n"
                                                       "void main() { values[gl_GlobalInvocationID.x] = 7u; }\n"}});
  gl("glUseProgram", program);
  const struct {
    const char* what;
    uint64_t samples;
    GLenum mode;
  } cases[] = {
      {"0 samples, wait", 0, GL_QUERY_WAIT},
      {"1 sample, wait", 1, GL_QUERY_WAIT},
      {"0 samples, no wait", 0, GL_QUERY_NO_WAIT},
      {"40 samples, by region no wait", 40, GL_QUERY_BY_REGION_NO_WAIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_SHADER_STORAGE_BUFFER), buffer);
    const std::vector<uint8_t> pattern(size_t(kCondDispatchBytes), 0xEE);
    gl("glBufferData", GLenum(GL_SHADER_STORAGE_BUFFER), kCondDispatchBytes,
       static_cast<const void*>(pattern.data()), GLenum(GL_DYNAMIC_READ));
    gl("glBindBufferBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(1), buffer);
    const GLuint query = queryCounting(c.samples);
    const size_t start = kernel().gpuResults().size();
    gl("glBeginConditionalRender", query, c.mode);
    gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1));
    gl("glEndConditionalRender");
    gl("glMemoryBarrier", GLbitfield(GL_BUFFER_UPDATE_BARRIER_BIT));
    gl("glFinish");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    uint32_t run = 0, skipped = 0;
    const std::vector<sim::GpuBatchResult> results = kernel().gpuResults();
    for (size_t r = start; r < results.size(); ++r) {
      run += results[r].PredicatedRun;
      skipped += results[r].PredicatedSkipped;
    }
    EXPECT_EQ(run, c.samples ? 1u : 0u);
    EXPECT_EQ(skipped, c.samples ? 0u : 1u);
    std::vector<uint32_t> words(size_t(kCondDispatchBytes) / 4, 0);
    const void* mapped = gl<void*>("glMapBufferRange", GLenum(GL_SHADER_STORAGE_BUFFER), GLintptr(0),
                                   kCondDispatchBytes, GLbitfield(GL_MAP_READ_BIT));
    ASSERT_NE(mapped, nullptr);
    std::memcpy(words.data(), mapped, size_t(kCondDispatchBytes));
    gl<GLboolean>("glUnmapBuffer", GLenum(GL_SHADER_STORAGE_BUFFER));
    for (uint32_t w : words)
      EXPECT_EQ(w, c.samples ? 7u : 0xEEEEEEEEu);
    gl("glDeleteQueries", GLsizei(1), &query);
    gl("glDeleteBuffers", GLsizei(1), &buffer);
  }
  gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
