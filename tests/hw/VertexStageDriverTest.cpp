// The vertex stage of a linked program through the loaded driver: a GLES
// draw with the program current selects the vertex variant the link
// compiled (the draw compiles nothing), and the batch holds its
// component-packing and vertex-stage commands, the stage command's kernel
// address relocated to the kernel buffer that holds the variant's code.
// A draw with unchanged state sends neither again. An indexed draw sends
// the index-buffer command over the whole element buffer; a capturing draw
// sends its transform-feedback buffer for the GPU to write. Enabling user
// clip planes sends the vertex-stage command again with their distances.
#include "platform/backend/Zivido.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/hw/StageKernelAddress.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex = "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kCapturingVertex = "#version 300 es\nin vec4 p;\nout vec4 v;\n"
                                          "void main() { v = p; gl_Position = p; }\n";
constexpr const char* kFragment = "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                  "void main() { c = vec4(1.0); }\n";

class VertexStageDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  GLuint linkedProgram(const char* vertex = kVertex, const char* captured = nullptr) {
    GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, vertex));
    if (captured)
      gl("glTransformFeedbackVaryings", program, GLsizei(1), &captured, GLenum(GL_INTERLEAVED_ATTRIBS));
    gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, kFragment));
    linkExpectingSuccess(program);
    return program;
  }
};

/// Where a command of a submitted batch lies.
TEST_F(VertexStageDriver, ADrawSendsTheLinkedVertexVariantWithItsKernelRelocated) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  uint8_t kernelCode[64];
  for (uint32_t i = 0; i < sizeof kernelCode; ++i)
    kernelCode[i] = uint8_t(0xC0 ^ (i * 7));
  ZividoStageConfig config = {};
  config.kernels[0] = kernelCode;
  config.kernelSizes[0] = sizeof kernelCode;
  backEnd.setStageConfig(0, &config);

  const GLuint program = linkedProgram();
  gl("glUseProgram", program);
  const uint32_t compilesBefore = backEnd.compileRequests();
  ASSERT_GE(compilesBefore, 1u) << "the link compiled the first vertex variant";

  const size_t start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  EXPECT_EQ(backEnd.compileRequests(), compilesBefore) << "the draws found the variant the link made";

  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  std::vector<SubmittedCommand> stageCommands;
  std::vector<std::string> order;
  for (size_t b = start; b < batches.size(); ++b)
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
      const std::string name = c.name();
      if (name == "VERTEX_STAGE" || name == "COMPONENT_PACKING" || name == "PRIMITIVE")
        order.push_back(name);
      if (name == "VERTEX_STAGE")
        stageCommands.push_back(SubmittedCommand{b, c});
    }
  EXPECT_EQ(order, (std::vector<std::string>{"COMPONENT_PACKING", "VERTEX_STAGE", "PRIMITIVE", "PRIMITIVE"}))
      << "the second draw changed nothing of the vertex stage";
  ASSERT_EQ(stageCommands.size(), 1u);
  const SubmittedCommand& stage = stageCommands[0];
  EXPECT_EQ(stage.command.dword(7) & 1, 1u) << "the stage runs the variant's kernel";
  EXPECT_TRUE(addressesKernel(batches[stage.batch], stage.command, 1, kernelCode, sizeof kernelCode));
  backEnd.reset();
}

TEST_F(VertexStageDriver, AnIndexedDrawSendsTheWholeElementBuffer) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  const GLuint program = linkedProgram();
  gl("glUseProgram", program);

  // 1,000 bytes of indices at the start of a 4,096-byte buffer.
  std::vector<GLushort> indices(2048);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = GLushort(i % 3);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(4096), static_cast<const void*>(indices.data()),
     GLenum(GL_STATIC_DRAW));

  const size_t start = kernel().submittedBatches().size();
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(500), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(nullptr));
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(500), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");

  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  std::vector<SubmittedCommand> indexCommands;
  for (size_t b = start; b < batches.size(); ++b)
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands)
      if (std::string(c.name()) == "INDEX_BUFFER")
        indexCommands.push_back(SubmittedCommand{b, c});
  ASSERT_EQ(indexCommands.size(), 1u) << "the second draw kept the index buffer";
  const SubmittedCommand& index = indexCommands[0];
  // The store's allocation may be larger than the data; the command covers
  // all of it from its first byte.
  EXPECT_GE(index.command.dword(4), 4096u) << "the command covers the buffer from its allocation's start";
  const sim::SubmittedRelocation* address = relocationAt(batches[index.batch], index.command.byteOffset(2));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->WriteDomain, 0u);
  EXPECT_EQ(address->Delta, 0u);
  GLushort onGpu[6] = {};
  ASSERT_TRUE(kernel().readGpuMemory(address->TargetAddress, onGpu, sizeof onGpu));
  EXPECT_EQ(std::memcmp(onGpu, indices.data(), sizeof onGpu), 0) << "the relocation names the element buffer";
  gl("glDeleteBuffers", GLsizei(1), &buffer);
  backEnd.reset();
}

TEST_F(VertexStageDriver, ACapturingDrawSendsItsTransformFeedbackBufferForWriting) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  const GLuint program = linkedProgram(kCapturingVertex, "v");
  gl("glUseProgram", program);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), buffer);

  const size_t start = kernel().submittedBatches().size();
  gl("glBeginTransformFeedback", GLenum(GL_POINTS));
  gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(3));
  gl("glEndTransformFeedback");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");

  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  std::vector<SubmittedCommand> buffers;
  std::vector<std::string> order;
  for (size_t b = start; b < batches.size(); ++b)
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
      const std::string name = c.name();
      if (name.rfind("STREAM_OUTPUT", 0) == 0 || name == "PRIMITIVE")
        order.push_back(name);
      if (name == "STREAM_OUTPUT_BUFFER")
        buffers.push_back(SubmittedCommand{b, c});
    }
  ASSERT_EQ(buffers.size(), 1u) << "capture sends the one bound buffer";
  EXPECT_EQ(order, (std::vector<std::string>{"STREAM_OUTPUT_DECLARATIONS", "STREAM_OUTPUT_BUFFER", "STREAM_OUTPUT",
                                             "PRIMITIVE"}));
  const SubmittedCommand& target = buffers[0];
  EXPECT_EQ((target.command.dword(1) >> 29) & 3, 0u) << "buffer index 0";
  EXPECT_EQ(target.command.dword(4), 1024u / 4 - 1) << "the binding's size in dwords, less one";
  const sim::SubmittedRelocation* address = relocationAt(batches[target.batch], target.command.byteOffset(2));
  ASSERT_NE(address, nullptr);
  EXPECT_NE(address->WriteDomain, 0u) << "the GPU writes the captured vertices";
  gl("glDeleteBuffers", GLsizei(1), &buffer);
  backEnd.reset();
}

/// A desktop context whose vertex shader writes clip distances 0 to 2: the
/// vertex-stage command's clip-distance byte carries those of them whose
/// user clip plane is enabled.
class ClipPlaneVertexStageDriver : public VertexStageDriver {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  /// The clip-distance byte (dword 8 bits 8-15) of each vertex-stage
  /// command \p draw sent.
  template <typename Draw> std::vector<uint32_t> clipBytesOf(Draw draw) {
    const size_t start = kernel().submittedBatches().size();
    draw();
    gl("glFlush");
    std::vector<uint32_t> bytes;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = start; b < batches.size(); ++b)
      for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands)
        if (std::string(c.name()) == "VERTEX_STAGE")
          bytes.push_back(c.dword(8) >> 8 & 0xFFu);
    return bytes;
  }
};

constexpr const char* kClippingVertex = "#version 130\nin vec4 p;\n"
                                        "void main() { gl_Position = p; gl_ClipDistance[0] = p.x;\n"
                                        "  gl_ClipDistance[1] = p.y; gl_ClipDistance[2] = p.z; }\n";
constexpr const char* kDesktopFragment = "#version 130\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

TEST_F(ClipPlaneVertexStageDriver, EnablingClipPlanesChangesTheVertexStageClipDistances) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  // Enabled planes make a vertex variant that clips against them, whose
  // clip distances the back end reports (the output description's word at
  // 780): distances 0 to 2, as the shader writes them.
  const uint32_t writtenDistances = 0x7;
  const ZividoPatch distances = {780, sizeof writtenDistances, &writtenDistances};
  ZividoStageConfig vertex = {};
  vertex.patches = &distances;
  vertex.patchCount = 1;
  backEnd.setStageConfig(0, &vertex);
  GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kClippingVertex));
  gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, kDesktopFragment));
  linkExpectingSuccess(program);
  gl("glUseProgram", program);
  const auto drawOnce = [&] { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); };

  EXPECT_EQ(clipBytesOf(drawOnce), std::vector<uint32_t>{0u}) << "no plane enabled clips nothing";

  // Each step draws, changes the planes and draws twice within one batch:
  // the change alone sends the command again, once.
  struct Step {
    const char* what;
    std::vector<std::pair<GLenum, bool>> changes;
    std::vector<uint32_t> sent;
  };
  constexpr GLenum kClipPlane1 = 0x3001; // GL_CLIP_PLANE1, the same capability as GL_CLIP_DISTANCE1
  const Step steps[] = {
      {"planes 0, 2 and 5 (the shader writes no distance 5)",
       {{GL_CLIP_DISTANCE0, true}, {GL_CLIP_DISTANCE0 + 2, true}, {GL_CLIP_DISTANCE0 + 5, true}},
       {0x00u, 0x05u}},
      {"plane 0 off, plane 1 on through its older name",
       {{GL_CLIP_DISTANCE0, false}, {kClipPlane1, true}},
       {0x05u, 0x06u}},
      {"plane 5 off: the command's distances are unchanged", {{GL_CLIP_DISTANCE0 + 5, false}}, {0x06u, 0x06u}},
      {"every plane off",
       {{GL_CLIP_DISTANCE0 + 1, false}, {GL_CLIP_DISTANCE0 + 2, false}},
       {0x06u, 0x00u}},
  };
  for (const Step& step : steps) {
    const auto run = [&] {
      drawOnce();
      for (const std::pair<GLenum, bool>& change : step.changes)
        gl(change.second ? "glEnable" : "glDisable", change.first);
      drawOnce();
      drawOnce();
    };
    EXPECT_EQ(clipBytesOf(run), step.sent) << step.what;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

/// A debug context with GL_DEBUG_OUTPUT on, whose vertex attribute 0 can
/// be pointed at a buffer with another type: a type the fetch cannot
/// convert itself (10-10-10-2) changes the vertex key.
class DebugVertexStageDriver : public VertexStageDriver {
protected:
  ContextRequest request() const override { return ContextRequest::gles().debug(); }

  struct Message {
    GLuint id;
    std::string text;
  };

  /// Every message of the debug log, oldest first; the log is emptied.
  static std::vector<Message> takeMessages() {
    std::vector<Message> messages;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id, &severity, &length,
                     text.data()) == 0)
        return messages;
      messages.push_back(Message{id, text.data()});
    }
  }

  /// Links the default program, makes it current, turns debug output on
  /// and gives attribute "p" a 64-byte buffer.
  void drawWithAttributeBuffer() {
    const GLuint program = linkedProgram();
    gl("glUseProgram", program);
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    takeMessages();
    attribute = GLuint(gl<GLint>("glGetAttribLocation", program, "p"));
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    std::vector<uint8_t> data(64, 0);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(data.size()), static_cast<const void*>(data.data()),
       GLenum(GL_STATIC_DRAW));
    gl("glEnableVertexAttribArray", attribute);
  }

  void drawWith(GLenum type) {
    gl("glVertexAttribPointer", attribute, GLint(4), type, GLboolean(GL_TRUE), GLsizei(0),
       static_cast<const void*>(nullptr));
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  }

  void TearDown() override {
    if (buffer)
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    VertexStageDriver::TearDown();
  }

  GLuint attribute = 0;
  GLuint buffer = 0;
};

constexpr GLenum kUnsignedInt1010102 = 0x8DF6; // GL_UNSIGNED_INT_10_10_10_2_OES

TEST_F(DebugVertexStageDriver, AConvertedAttributeCompilesASecondVariantAndSaysSoOnce) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  drawWithAttributeBuffer();
  drawWith(GL_FLOAT);
  const uint32_t compiles = backEnd.compileRequests();
  EXPECT_TRUE(takeMessages().empty()) << "the linked variant serves float data";

  drawWith(kUnsignedInt1010102);
  EXPECT_EQ(backEnd.compileRequests(), compiles + 1) << "the converting variant";
  const std::vector<Message> messages = takeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, 1u);
  // The log puts the message's id name and kind before its text.
  const std::string text = "Vertex shader recompiled due to state change.";
  ASSERT_GE(messages[0].text.size(), text.size());
  EXPECT_EQ(messages[0].text.substr(messages[0].text.size() - text.size()), text) << messages[0].text;

  // Both variants are known now: switching back and forth compiles and
  // says nothing.
  drawWith(GL_FLOAT);
  drawWith(kUnsignedInt1010102);
  EXPECT_EQ(backEnd.compileRequests(), compiles + 1);
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

TEST_F(DebugVertexStageDriver, AVariantWhoseKernelFindsNoMemoryDrawsNothingAndReportsOutOfMemory) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  // A kernel whose buffer has a size nothing else here allocates: the
  // code, 512 bytes of slack, rounded to pages.
  std::vector<uint8_t> kernelCode(0x22000, 0x5A);
  ZividoStageConfig config = {};
  config.kernels[0] = kernelCode.data();
  config.kernelSizes[0] = uint32_t(kernelCode.size());
  backEnd.setStageConfig(0, &config);
  constexpr uint64_t kKernelBufferBytes = 0x23000;

  drawWithAttributeBuffer();
  drawWith(GL_FLOAT);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  takeMessages();

  kernel().failAllocationsOfSize(kKernelBufferBytes, 0, 1);
  const uint32_t compiles = backEnd.compileRequests();
  const size_t start = kernel().submittedBatches().size();
  drawWith(kUnsignedInt1010102);
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  drawWith(kUnsignedInt1010102);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the failed key is reported once";
  EXPECT_EQ(backEnd.compileRequests(), compiles + 1) << "and never compiled again";
  gl("glFlush");
  for (size_t b = start; b < kernel().submittedBatches().size(); ++b)
    for (const DecodedCommand& c : decodeBatch(kernel().submittedBatches()[b].Dwords).Commands) {
      EXPECT_STRNE(c.name(), "VERTEX_STAGE") << "no vertex stage without its kernel";
      EXPECT_STRNE(c.name(), "PRIMITIVE") << "the draws were dropped";
    }

  // The variant uploaded before still draws.
  drawWith(GL_FLOAT);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

} // namespace
} // namespace qa::test
