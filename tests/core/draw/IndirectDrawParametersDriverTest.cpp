// Draw parameters through the loaded driver on the simulated GPU of
// render-core family 12, which does not offer GL_ARB_shader_draw_parameters:
// a vertex shader that asks for the extension is refused, so no program
// reads its draw parameters there, and an indirect draw of a linked program
// leaves the GPU's first- and base-vertex registers where the record put
// them (no store into the vertex constants).
#include "tests/support/ShaderCompileContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedBatch;
using qa::test::DecodedCommand;

constexpr const char* kReadsDrawParameters =
    "#version 440\n"
    "#extension GL_ARB_shader_draw_parameters : require\n"
    "void main() { gl_Position = vec4(float(gl_BaseVertexARB), float(gl_DrawIDARB), 0.0, 1.0); }\n";
constexpr const char* kReadsVertexId = "#version 440\n"
                                       "void main() { gl_Position = vec4(float(gl_VertexID)); }\n";
constexpr const char* kIndirectDrawParametersFragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

/// The registers a draw loaded and stored before its primitive.
struct IndirectDraw {
  std::vector<uint32_t> loaded;
  std::vector<uint32_t> stored;
  bool drawn = false;
};

class IndirectDrawParametersDriverTest : public qa::test::ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void SetUp() override {
    qa::test::ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    gl("glGenVertexArrays", GLsizei(1), &vao);
    gl("glBindVertexArray", vao);
    // Both record layouts: {count 3, instances 1, first 4, base instance 0}
    // and {count 3, instances 1, first index 0, base vertex 7, base
    // instance 0}.
    const uint32_t records[] = {3, 1, 4, 0, 3, 1, 0, 7, 0};
    gl("glGenBuffers", GLsizei(1), &indirect);
    gl("glBindBuffer", GLenum(GL_DRAW_INDIRECT_BUFFER), indirect);
    gl("glBufferData", GLenum(GL_DRAW_INDIRECT_BUFFER), GLsizeiptr(sizeof(records)),
       static_cast<const void*>(records), GLenum(GL_STATIC_DRAW));
    const uint16_t indices[] = {0, 1, 2};
    gl("glGenBuffers", GLsizei(1), &elements);
    gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), elements);
    gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(sizeof(indices)),
       static_cast<const void*>(indices), GLenum(GL_STATIC_DRAW));
  }

  void TearDown() override {
    if (indirect)
      gl("glDeleteBuffers", GLsizei(1), &indirect);
    if (elements)
      gl("glDeleteBuffers", GLsizei(1), &elements);
    if (vao)
      gl("glDeleteVertexArrays", GLsizei(1), &vao);
    qa::test::ShaderCompileContext::TearDown();
  }

  void useProgram(const char* vertex) {
    gl("glUseProgram", linkedOf({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, kIndirectDrawParametersFragment}}));
  }

  /// Makes one indirect draw in a batch of its own and decodes what it sent.
  IndirectDraw drawIndirect(bool indexed) {
    gl("glFlush");
    if (indexed)
      gl("glDrawElementsIndirect", GLenum(GL_TRIANGLES), GLenum(GL_UNSIGNED_SHORT),
         reinterpret_cast<const void*>(uintptr_t(16)));
    else
      gl("glDrawArraysIndirect", GLenum(GL_TRIANGLES), static_cast<const void*>(nullptr));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    qa::sim::SubmittedBatch batch;
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
    IndirectDraw draw;
    for (const DecodedCommand& c : decoded.Commands) {
      const std::string name = c.name();
      if (name == "LOAD_REGISTER_MEM") {
        draw.loaded.push_back(c.dword(1));
      } else if (name == "STORE_REGISTER_MEM" && !draw.loaded.empty()) {
        draw.stored.push_back(c.dword(1));
      } else if (name == "PRIMITIVE") {
        draw.drawn = true;
        break;
      }
    }
    return draw;
  }

  GLuint vao = 0;
  GLuint indirect = 0;
  GLuint elements = 0;
};

TEST_F(IndirectDrawParametersDriverTest, AShaderAskingForDrawParametersIsRefused) {
  const GLuint shader = createWithSource(GL_VERTEX_SHADER, kReadsDrawParameters);
  gl("glCompileShader", shader);
  const qa::test::CompileOutcome outcome = outcomeOf(shader);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.log.find("'GL_ARB_shader_draw_parameters' is not supported"), std::string::npos) << outcome.log;
  gl("glDeleteShader", shader);
}

TEST_F(IndirectDrawParametersDriverTest, AProgramWithoutDrawParametersStoresNoRegister) {
  useProgram(kReadsVertexId);
  for (bool indexed : {false, true}) {
    const IndirectDraw draw = drawIndirect(indexed);
    ASSERT_TRUE(draw.drawn) << (indexed ? "elements" : "arrays");
    EXPECT_TRUE(draw.stored.empty()) << (indexed ? "elements" : "arrays");
    EXPECT_FALSE(draw.loaded.empty()) << "the indirect record is still loaded";
  }
}

} // namespace
