// The stream-output write offsets as the GPU sees them, through the loaded
// driver: programs linked with a captured varying, Begin, Pause, Resume and
// End on two objects, and the register commands each batch carries,
// decoded: the four write-offset registers loaded at Begin, stored into an
// object's write-offset buffer when another object takes them (at the
// paused words, or at the slots' end words followed by the completion
// serial), and loaded back from that buffer at Resume. With a geometry
// stage, a draw from the ended object stores its end offsets and either
// reads them back (client arrays), loads the primitive end-offset register,
// or runs the count pass before an indirect draw. The simulated kernel
// executes the register and memory commands, so a stored offset is read
// back from the buffer the store's relocation names; the test sets the
// registers as capture would leave them (the simulation runs no shaders).
#include "platform/backend/Zivido.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/DynamicStateRecords.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kCapturingVertex = "#version 300 es\nin vec4 p;\nout vec4 v;\n"
                                          "void main() { v = p; gl_Position = p; }\n";
constexpr const char* kFragment = "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                  "void main() { c = vec4(1.0); }\n";

constexpr uint32_t kWriteOffset0 = 0x5280;
/// One captured vec4 per vertex.
constexpr uint32_t kStride = 16;

/// One register command of a batch: what it does to which register, and,
/// for the memory forms, the relocation of its address.
struct RegisterCommand {
  std::string kind;
  uint32_t reg;
  /// The immediate of a load; the value written by a post-sync write.
  uint32_t value;
  const sim::SubmittedRelocation* address;
};

bool isWriteOffsetRegister(uint32_t reg) { return reg >= kWriteOffset0 && reg <= kWriteOffset0 + 12; }

class TransformFeedbackOffsetsDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
  }

  void TearDown() override {
    backEnd.reset();
    ShaderCompileContext::TearDown();
  }

  /// A program of \p stages that captures "v", interleaved; \p position,
  /// when given, is the attribute bound to location 0.
  GLuint capturingProgramOf(const std::vector<StageSource>& stages, const GLchar* position = nullptr) {
    GLuint program = gl<GLuint>("glCreateProgram");
    for (const StageSource& stage : stages)
      gl("glAttachShader", program, compiled(stage.type, stage.source.c_str()));
    if (position)
      gl("glBindAttribLocation", program, GLuint(0), position);
    const GLchar* captured = "v";
    gl("glTransformFeedbackVaryings", program, GLsizei(1), &captured, GLenum(GL_INTERLEAVED_ATTRIBS));
    linkExpectingSuccess(program);
    return program;
  }

  GLuint capturingProgram() {
    return capturingProgramOf({{GL_VERTEX_SHADER, kCapturingVertex}, {GL_FRAGMENT_SHADER, kFragment}});
  }

  static GLuint newObject() {
    GLuint id = 0;
    gl("glGenTransformFeedbacks", GLsizei(1), &id);
    gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), id);
    return id;
  }

  static void drawPoints(GLsizei count) { gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), count); }

  /// Submits the batch; the simulated GPU executes it at once.
  void submit() {
    first = kernel().submittedBatches().size();
    gl("glFlush");
    batches = kernel().submittedBatches();
  }

  /// The register commands of the batches submit sent that touch the
  /// write-offset registers, with the post-sync writes of pipe controls.
  std::vector<RegisterCommand> offsetCommands() const {
    std::vector<RegisterCommand> found;
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
        const std::string name = c.name();
        const sim::SubmittedRelocation* address = relocationAt(batches[b], c.byteOffset(2));
        if (name == "LOAD_REGISTER_IMM") {
          for (uint32_t i = 1; i + 1 < c.Dwords.size(); i += 2)
            if (isWriteOffsetRegister(c.dword(i)))
              found.push_back({"imm", c.dword(i), c.dword(i + 1), nullptr});
        } else if ((name == "STORE_REGISTER_MEM" || name == "LOAD_REGISTER_MEM") && isWriteOffsetRegister(c.dword(1))) {
          found.push_back({name == "STORE_REGISTER_MEM" ? "store" : "load", c.dword(1), 0, address});
        } else if (name == "PIPE_CONTROL" && (c.dword(1) & (3u << 14)) == (1u << 14) && address &&
                   address->WriteDomain != 0 && address->Delta == 80) {
          found.push_back({"serial", 0, c.dword(4), address});
        }
      }
    return found;
  }

  uint32_t gpuWord(const sim::SubmittedRelocation* address) const {
    uint32_t value = 0xDEADu;
    EXPECT_TRUE(kernel().readGpuMemory(address->TargetAddress + address->Delta, &value, sizeof value));
    return value;
  }

  StandInBackEnd backEnd;
  size_t first = 0;
  std::vector<sim::SubmittedBatch> batches;
};

TEST_F(TransformFeedbackOffsetsDriver, OffsetsChangeHandsThroughEachObjectsBuffer) {
  gl("glUseProgram", capturingProgram());
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));

  // Begin A at offset 64: the registers take the binding offsets.
  const GLuint a = newObject();
  gl("glBindBufferRange", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), buffer, GLintptr(64), GLsizeiptr(512));
  gl("glBeginTransformFeedback", GLenum(GL_POINTS));
  drawPoints(3);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  submit();
  std::vector<RegisterCommand> commands = offsetCommands();
  ASSERT_EQ(commands.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(commands[i].kind, "imm") << i;
    EXPECT_EQ(commands[i].reg, kWriteOffset0 + 4 * i) << i;
    EXPECT_EQ(commands[i].value, i == 0 ? 64u : 0u) << "the binding offset of point " << i;
  }
  const uint32_t aAfterThree = 64 + 3 * kStride;
  EXPECT_EQ(kernel().gpuRegister(kWriteOffset0), aAfterThree) << "the GPU wrote A's three points from 64";

  // Pause A, Begin B: A's offsets go to its paused words, B's are loaded.
  gl("glPauseTransformFeedback");
  newObject();
  gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), buffer);
  gl("glBeginTransformFeedback", GLenum(GL_POINTS));
  drawPoints(3);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  submit();
  commands = offsetCommands();
  ASSERT_EQ(commands.size(), 8u);
  const uint32_t aBuffer = commands[0].address ? commands[0].address->TargetHandle : 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const RegisterCommand& store = commands[i];
    EXPECT_EQ(store.kind, "store") << i;
    EXPECT_EQ(store.reg, kWriteOffset0 + 4 * i) << i;
    ASSERT_NE(store.address, nullptr) << i;
    EXPECT_EQ(store.address->TargetHandle, aBuffer) << "one write-offset buffer " << i;
    EXPECT_EQ(store.address->Delta, 64 + 4 * i) << "the paused words " << i;
    EXPECT_NE(store.address->WriteDomain, 0u) << "the GPU writes the store " << i;
    EXPECT_EQ(commands[4 + i].kind, "imm") << "then B's offsets " << i;
    EXPECT_EQ(commands[4 + i].value, 0u) << i;
  }
  EXPECT_EQ(gpuWord(commands[0].address), aAfterThree) << "A's offset is in its buffer";
  const uint32_t bAfterThree = 3 * kStride;
  EXPECT_EQ(kernel().gpuRegister(kWriteOffset0), bAfterThree) << "the GPU wrote B's three points from 0";

  // End B, Resume A: B's offsets go to its slots' end words with the
  // serial after them, and A's come back from its paused words.
  gl("glEndTransformFeedback");
  gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), a);
  gl("glResumeTransformFeedback");
  drawPoints(3);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  submit();
  commands = offsetCommands();
  ASSERT_EQ(commands.size(), 9u);
  const uint32_t bBuffer = commands[0].address ? commands[0].address->TargetHandle : 0;
  EXPECT_NE(bBuffer, aBuffer) << "each object has its own buffer";
  for (uint32_t i = 0; i < 4; ++i) {
    const RegisterCommand& store = commands[i];
    EXPECT_EQ(store.kind, "store") << i;
    EXPECT_EQ(store.reg, kWriteOffset0 + 4 * i) << i;
    ASSERT_NE(store.address, nullptr) << i;
    EXPECT_EQ(store.address->TargetHandle, bBuffer) << i;
    EXPECT_EQ(store.address->Delta, 16 * i) << "word 0 of slot " << i;
  }
  const RegisterCommand& serial = commands[4];
  EXPECT_EQ(serial.kind, "serial") << "the serial follows the stores";
  EXPECT_EQ(serial.address->TargetHandle, bBuffer);
  EXPECT_EQ(serial.value, 1u) << "the first save of an ended object";
  for (uint32_t i = 0; i < 4; ++i) {
    const RegisterCommand& load = commands[5 + i];
    EXPECT_EQ(load.kind, "load") << i;
    EXPECT_EQ(load.reg, kWriteOffset0 + 4 * i) << i;
    ASSERT_NE(load.address, nullptr) << i;
    EXPECT_EQ(load.address->TargetHandle, aBuffer) << i;
    EXPECT_EQ(load.address->Delta, 64 + 4 * i) << i;
  }
  EXPECT_EQ(gpuWord(commands[0].address), bAfterThree) << "B's end offset in slot 0";
  EXPECT_EQ(gpuWord(serial.address), 1u) << "the serial reached the buffer";
  EXPECT_EQ(kernel().gpuRegister(kWriteOffset0), aAfterThree + 3 * kStride)
      << "A continues where it paused and writes three more points";

  gl("glEndTransformFeedback");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteBuffers", GLsizei(1), &buffer);
}

constexpr const char* kDesktopVertex = "#version 410\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kDesktopFragment = "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr const char* kPointGeometry = "#version 410\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                       "out vec4 v;\nvoid main() { v = gl_in[0].gl_Position; gl_Position = v;\n"
                                       "EmitVertex(); }\n";

/// The back end's stage number of the geometry stage.
constexpr uint32_t kGeometryStage = 3;

/// A desktop context (glDrawTransformFeedback is a desktop entry point)
/// with a program whose geometry stage emits the captured points, so that
/// the CPU cannot count them.
class TransformFeedbackCountsDriver : public TransformFeedbackOffsetsDriver {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void SetUp() override {
    TransformFeedbackOffsetsDriver::SetUp();
    if (HasFatalFailure())
      return;
    config.kernels[0] = kernelCode;
    config.kernelSizes[0] = sizeof kernelCode;
    backEnd.setStageConfig(kGeometryStage, &config);
    const GLuint program = capturingProgramOf({{GL_VERTEX_SHADER, kDesktopVertex},
                                               {GL_GEOMETRY_SHADER, kPointGeometry},
                                               {GL_FRAGMENT_SHADER, kDesktopFragment}},
                                              "p");
    gl("glUseProgram", program);
    gl("glGenBuffers", GLsizei(1), &capture);
    gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), capture);
    gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
  }

  void TearDown() override {
    for (GLuint* buffer : {&capture, &vertices})
      if (*buffer)
        gl("glDeleteBuffers", GLsizei(1), static_cast<const GLuint*>(buffer));
    TransformFeedbackOffsetsDriver::TearDown();
  }

  /// A new object that captured into the buffer from \p offset and ended.
  GLuint endedCapture(GLintptr offset) {
    const GLuint id = newObject();
    gl("glBindBufferRange", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), capture, offset, GLsizeiptr(512));
    gl("glBeginTransformFeedback", GLenum(GL_POINTS));
    gl("glEndTransformFeedback");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return id;
  }

  /// Attribute 0 with stride 16, from client memory or from a buffer.
  void vertexSource(bool clientMemory) {
    static const float points[12] = {};
    if (!clientMemory && !vertices) {
      gl("glGenBuffers", GLsizei(1), &vertices);
      gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), vertices);
      gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof points), static_cast<const void*>(points),
         GLenum(GL_STATIC_DRAW));
    }
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), clientMemory ? 0u : vertices);
    gl("glEnableVertexAttribArray", GLuint(0));
    gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(kStride),
       clientMemory ? static_cast<const void*>(points) : nullptr);
  }

  uint8_t kernelCode[64] = {1};
  ZividoStageConfig config = {};
  GLuint capture = 0;
  GLuint vertices = 0;
};

// A draw from the ended object that reads a client-memory array needs the
// counts on the CPU: the end offsets are stored into the slots' end words
// of the object's write-offset buffer, the serial after them, and the
// batch is submitted so that they arrive before they are read.
TEST_F(TransformFeedbackCountsDriver, ADrawWithClientArraysReadsTheEndOffsetsBack) {
  const GLuint id = endedCapture(32);
  vertexSource(true);
  first = kernel().submittedBatches().size();
  gl("glDrawTransformFeedback", GLenum(GL_POINTS), id);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  batches = kernel().submittedBatches();
  const std::vector<RegisterCommand> commands = offsetCommands();
  ASSERT_GE(commands.size(), 9u) << "Begin's loads, the stores and the serial";
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(commands[i].kind, "imm") << i;
    EXPECT_EQ(commands[i].value, i == 0 ? 32u : 0u) << i;
  }
  const uint32_t offsets = commands[4].address ? commands[4].address->TargetHandle : 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const RegisterCommand& store = commands[4 + i];
    EXPECT_EQ(store.kind, "store") << i;
    EXPECT_EQ(store.reg, kWriteOffset0 + 4 * i) << i;
    ASSERT_NE(store.address, nullptr) << i;
    EXPECT_EQ(store.address->TargetHandle, offsets) << i;
    EXPECT_EQ(store.address->Delta, 16 * i) << "word 0 of slot " << i;
    EXPECT_NE(store.address->WriteDomain, 0u) << i;
  }
  EXPECT_EQ(commands[8].kind, "serial");
  EXPECT_EQ(commands[8].value, 1u);
  EXPECT_EQ(gpuWord(commands[4].address), 32u) << "nothing captured: the end is the start";
  EXPECT_EQ(gpuWord(commands[8].address), 1u) << "the wait saw the serial";
}

// A hang that keeps the end offsets from arriving loses the context: the
// draw records GL_CONTEXT_LOST, and from then on the entry points that
// test for a lost context record it too (the uniform setters, named or
// not, whatever their location), while those that do not go on as before
// (the double setters: location -1 records nothing).
TEST_F(TransformFeedbackCountsDriver, AHangBeforeTheCountsArriveLosesTheContextForTheSettersThatTestIt) {
  const GLuint id = endedCapture(32);
  vertexSource(true);
  GLint program = 0;
  gl("glGetIntegerv", GLenum(GL_CURRENT_PROGRAM), &program);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  kernel().hangNextExecution();
  gl("glDrawTransformFeedback", GLenum(GL_POINTS), id);
  ASSERT_EQ(glError(), GLenum(GL_CONTEXT_LOST));

  const float values[4] = {1, 2, 3, 4};
  const double doubles[2] = {1, 2};
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  const Case cases[] = {
      {"glUniform4f", [&] { gl("glUniform4f", GLint(-1), 1.0f, 2.0f, 3.0f, 4.0f); }, GL_CONTEXT_LOST},
      {"glUniform4fv", [&] { gl("glUniform4fv", GLint(-1), GLsizei(1), values); }, GL_CONTEXT_LOST},
      {"glUniform1i", [&] { gl("glUniform1i", GLint(0), GLint(3)); }, GL_CONTEXT_LOST},
      {"glProgramUniform4f",
       [&] { gl("glProgramUniform4f", GLuint(program), GLint(-1), 1.0f, 2.0f, 3.0f, 4.0f); }, GL_CONTEXT_LOST},
      {"glUniform2d", [&] { gl("glUniform2d", GLint(-1), 1.0, 2.0); }, GL_NO_ERROR},
      {"glUniform2dv", [&] { gl("glUniform2dv", GLint(-1), GLsizei(1), doubles); }, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
  }
}

// Without client arrays the count stays on the GPU: a capture that began
// at offset 0 with the first vertex binding's stride has its end offset
// loaded into the primitive end-offset register; one that began at offset
// 64 gets the count pass, whose count the indirect draw loads from word 3
// of the slot.
TEST_F(TransformFeedbackCountsDriver, ADrawWithoutClientArraysCountsOnTheGpu) {
  struct Case {
    const char* what;
    GLintptr offset;
    std::vector<std::string> commands;
  } cases[] = {
      {"offset 0", 0, {"store 0x5280 at 0", "load 0x2420 from 0", "end-offset draw"}},
      {"offset 64",
       64,
       {"store 0x5280 at 0", "rectangle list", "rectangle", "load 0x2434 from 12", "indirect draw"}},
  };
  vertexSource(false);
  for (const Case& c : cases) {
    const GLuint id = endedCapture(c.offset);
    first = kernel().submittedBatches().size();
    gl("glDrawTransformFeedback", GLenum(GL_POINTS), id);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    gl("glFlush");
    batches = kernel().submittedBatches();
    uint32_t offsets = 0;
    std::vector<std::string> seen;
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedCommand& command : decodeBatch(batches[b].Dwords).Commands) {
        const std::string name = command.name();
        const sim::SubmittedRelocation* address = relocationAt(batches[b], command.byteOffset(2));
        char text[64] = {};
        if (name == "STORE_REGISTER_MEM" && command.dword(1) == kWriteOffset0 && address) {
          offsets = address->TargetHandle;
          std::snprintf(text, sizeof text, "store 0x%X at %u", command.dword(1), address->Delta);
        } else if (name == "LOAD_REGISTER_MEM" && address && address->TargetHandle == offsets) {
          std::snprintf(text, sizeof text, "load 0x%X from %u", command.dword(1), address->Delta);
        } else if (name == "PRIMITIVE_TOPOLOGY" && (command.dword(1) & 0x3F) == 0x0F) {
          std::snprintf(text, sizeof text, "rectangle list");
        } else if (name == "PRIMITIVE" && offsets) {
          const bool indirect = (command.dword(0) & (1u << 10)) != 0;
          const bool endOffset = (command.dword(1) & (1u << 9)) != 0;
          const char* kind = indirect ? "indirect draw" : endOffset ? "end-offset draw" : "rectangle";
          std::snprintf(text, sizeof text, "%s", kind);
        }
        if (text[0])
          seen.push_back(text);
      }
    EXPECT_EQ(seen, c.commands) << c.what;
  }
}

// The count pass is an internal blit of its own: before the rectangle the
// batch holds the blit's whole pipeline (vertex elements, its clip
// viewport spanning the 4 x 1 slot view, the count shader's pixel stage
// with its kernel relocated, the binding table whose entries 16 and 48
// view the write-offset slots the end offsets were stored to), and the
// indirect draw after it sends its own state again.
TEST_F(TransformFeedbackCountsDriver, TheCountPassSendsItsWholeBlitPipelineBeforeTheDraw) {
  vertexSource(false);
  const GLuint id = endedCapture(64);
  first = kernel().submittedBatches().size();
  gl("glDrawTransformFeedback", GLenum(GL_POINTS), id);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  batches = kernel().submittedBatches();
  struct Seen {
    std::string name;
    uint32_t handle;  // the relocation target of dword 1, 0 without one
  };
  std::vector<Seen> blit, draw;
  std::vector<uint32_t> viewport;
  std::vector<std::vector<uint32_t>> targets;  // entries 16 and 48, as the GPU reads them
  uint64_t slots = 0;
  bool inBlit = false, afterBlit = false;
  for (size_t b = first; b < batches.size(); ++b) {
    const sim::SubmittedBatch& batch = batches[b];
    const sim::SubmittedRelocation* surfaceBase = relocationAt(batch, 16);
    uint64_t heap = 0;
    for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
      const std::string name = c.name();
      const sim::SubmittedRelocation* address = relocationAt(batch, c.byteOffset(1));
      if (name == "STATE_BASE_ADDRESS")
        if (const sim::SubmittedRelocation* base = relocationAt(batch, c.byteOffset(6)))
          heap = (base->TargetAddress + base->Delta) & ~0xFFFull;
      if (name == "STORE_REGISTER_MEM" && c.dword(1) == kWriteOffset0) {
        const sim::SubmittedRelocation* store = relocationAt(batch, c.byteOffset(2));
        ASSERT_NE(store, nullptr);
        slots = store->TargetAddress + store->Delta;
        inBlit = true;
        continue;
      }
      if (!inBlit)
        continue;
      if (name == "PRIMITIVE" && (c.dword(0) & (1u << 10))) {
        inBlit = false;
        continue;
      }
      if (name == "PRIMITIVE" && !afterBlit) {
        afterBlit = true;
        continue;
      }
      (afterBlit ? draw : blit).push_back({name, address ? address->TargetHandle : 0});
      if (afterBlit)
        continue;
      if (name == "CLIP_VIEWPORT_POINTERS")
        viewport = DynamicStateReader::record(heap, c.dword(1) & ~63u, 16);
      if (name == "BINDING_TABLE_EDIT_PS" && surfaceBase)
        for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
          const uint32_t index = c.dword(i) >> 16 & 0xFF;
          if (index != 16 && index != 48)
            continue;
          std::vector<uint32_t> state(16);
          EXPECT_TRUE(kernel().readGpuMemory(surfaceBase->TargetAddress + (c.dword(i) & 0xFFFF) * 64, state.data(), 64));
          targets.push_back(state);
        }
    }
  }
  const auto has = [](const std::vector<Seen>& list, const char* name) {
    for (const Seen& s : list)
      if (s.name == name)
        return &s;
    return static_cast<const Seen*>(nullptr);
  };
  ASSERT_TRUE(afterBlit) << "the rectangle was drawn";
  for (const char* name : {"VERTEX_ELEMENTS", "VERTEX_BUFFERS", "CLIP", "CLIP_VIEWPORT_POINTERS", "PIXEL_SHADER",
                           "SAMPLER_STATE_POINTERS_PS", "BINDING_TABLE_EDIT_PS", "BINDING_TABLE_POINTERS_PS",
                           "BLEND_STATE_POINTERS", "MULTISAMPLE", "PRIMITIVE_TOPOLOGY"})
    EXPECT_TRUE(has(blit, name)) << "the blit sends " << name;
  for (const char* name : {"VERTEX_ELEMENTS", "PIXEL_SHADER", "CLIP_VIEWPORT_POINTERS", "PRIMITIVE_TOPOLOGY"})
    EXPECT_TRUE(has(draw, name)) << "the draw sends its own " << name << " again";
  const Seen* blitShader = has(blit, "PIXEL_SHADER");
  const Seen* drawShader = has(draw, "PIXEL_SHADER");
  ASSERT_TRUE(blitShader && drawShader);
  EXPECT_NE(blitShader->handle, 0u) << "the count shader's kernel is relocated";
  EXPECT_NE(blitShader->handle, drawShader->handle) << "and is not the application's";
  ASSERT_EQ(viewport.size(), 16u);
  float xMax = 0, yMax = 1;
  std::memcpy(&xMax, &viewport[13], 4);
  std::memcpy(&yMax, &viewport[15], 4);
  EXPECT_EQ(xMax, 3.0f) << "four slots wide";
  EXPECT_EQ(yMax, 0.0f) << "one row high";
  ASSERT_EQ(targets.size(), 2u) << "the source and the render target";
  for (const std::vector<uint32_t>& state : targets) {
    EXPECT_EQ(state[2] & 0x3FFFu, 3u) << "a 4 x 1 view";
    EXPECT_EQ((uint64_t(state[9]) << 32 | state[8]), slots) << "of the slots the end offsets went to";
  }
}

// The count pass wrote the command of every stage, the disabled hull and
// domain stages among them, which the validator of this program's shape
// (vertex, geometry, fragment) never sends. With a draw earlier in the
// batch, so that the batch start's own marking is spent, the indirect draw
// after the pass still sends every stage again, and its pixel-dispatch
// setup and clip commands carry its own program's interpolation again.
TEST_F(TransformFeedbackCountsDriver, TheDrawAfterTheCountPassSendsEveryStageAgain) {
  vertexSource(false);
  const GLuint id = endedCapture(64);
  first = kernel().submittedBatches().size();
  drawPoints(1);
  gl("glDrawTransformFeedback", GLenum(GL_POINTS), id);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  batches = kernel().submittedBatches();
  std::vector<std::string> before, after;
  std::vector<uint32_t> dispatchBefore, dispatchAfter;
  int primitives = 0;
  bool inBlit = false, afterBlit = false;
  for (size_t b = first; b < batches.size(); ++b)
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
      const std::string name = c.name();
      if (name == "STORE_REGISTER_MEM" && c.dword(1) == kWriteOffset0) {
        inBlit = true;
        continue;
      }
      if (name == "PRIMITIVE") {
        ++primitives;
        if (inBlit && !afterBlit)
          afterBlit = true;
        else if (afterBlit)
          inBlit = false;
        continue;
      }
      if (!inBlit && !afterBlit && primitives == 0) {
        before.push_back(name);
        if (name == "PIXEL_DISPATCH_SETUP")
          dispatchBefore = c.Dwords;
      } else if (inBlit && afterBlit) {
        after.push_back(name);
        if (name == "PIXEL_DISPATCH_SETUP")
          dispatchAfter = c.Dwords;
      }
    }
  ASSERT_TRUE(afterBlit) << "the rectangle was drawn";
  const auto has = [](const std::vector<std::string>& list, const char* name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (const char* name : {"HULL_STAGE", "DOMAIN_STAGE", "GEOMETRY_STAGE", "PIXEL_DISPATCH_SETUP", "CLIP"}) {
    EXPECT_TRUE(has(before, name)) << "the first draw of the batch sends " << name;
    EXPECT_TRUE(has(after, name)) << "the draw after the pass sends " << name << " again";
  }
  EXPECT_EQ(dispatchAfter, dispatchBefore) << "the draw's own interpolation modes";
}

constexpr const char* kPlainCapturingVertex = "#version 410\nin vec4 p;\nout vec4 v;\n"
                                              "void main() { v = p; gl_Position = p; }\n";
/// A control stage whose barrier asks for the tessellation rendezvous.
constexpr const char* kBarrierControl = "#version 410\nlayout(vertices = 3) out;\nvoid main() {\n"
                                        "gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
                                        "barrier(); gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 1.0;\n"
                                        "gl_TessLevelOuter[2] = 1.0; gl_TessLevelInner[0] = 1.0; }\n";
constexpr const char* kTriangleEvaluation = "#version 410\nlayout(triangles) in;\n"
                                            "void main() { gl_Position = gl_in[0].gl_Position; }\n";

/// The rendezvous register: 0x100 while a rendezvous is open.
constexpr uint32_t kRendezvousRegister = 0x2248;
/// A pipe control's pixel-scoreboard and command-streamer stalls.
constexpr uint32_t kScoreboardAndStreamerStall = (1u << 1) | (1u << 20);

/// The counts' fixture on a device whose platform uses the tessellation
/// rendezvous, with a second program of a control stage that needs it.
class TessellationRendezvousDriver : public TransformFeedbackCountsDriver {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.Workarounds = {{0xB4, 2}};
    // The simulation runs a dispatch's groups one after another, so the
    // rendezvous kernel's first group would wait for ever for the others:
    // a work limit below its group count leaves the walker unrun, while
    // the primitives here, of at most three vertices, still run.
    gpu.WorkLimit = 16;
    return gpu;
  }

  void SetUp() override {
    TransformFeedbackCountsDriver::SetUp();
    if (HasFatalFailure())
      return;
    gl("glGetIntegerv", GLenum(GL_CURRENT_PROGRAM), &geometryProgram);
    tessellation = linkedOf({{GL_VERTEX_SHADER, kDesktopVertex},
                             {GL_TESS_CONTROL_SHADER, kBarrierControl},
                             {GL_TESS_EVALUATION_SHADER, kTriangleEvaluation},
                             {GL_FRAGMENT_SHADER, kDesktopFragment}});
    gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(3));
  }

  GLuint plainCapturingProgram() {
    return capturingProgramOf({{GL_VERTEX_SHADER, kPlainCapturingVertex}, {GL_FRAGMENT_SHADER, kDesktopFragment}},
                              "p");
  }

  /// What the batches of \p call hold of the rendezvous and the primitives
  /// around it, in order: the rendezvous register's writes ("open", or
  /// "close" when a pipe control with both stalls precedes the write of
  /// 0), the compute walker, and each primitive: "rectangle" (a blit's),
  /// "indirect draw", "end-offset draw" or "draw".
  std::vector<std::string> rendezvousOrder(const std::function<void()>& call) {
    gl("glFlush");
    first = kernel().submittedBatches().size();
    call();
    gl("glFlush");
    batches = kernel().submittedBatches();
    std::vector<std::string> order;
    for (size_t b = first; b < batches.size(); ++b) {
      bool rectangles = false;
      bool stalled = false;
      for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
        const std::string name = c.name();
        if (name == "LOAD_REGISTER_IMM") {
          for (uint32_t i = 1; i + 1 < c.Dwords.size(); i += 2)
            if (c.dword(i) == kRendezvousRegister)
              order.push_back(c.dword(i + 1) == 0x100 ? "open"
                              : c.dword(i + 1) == 0 && stalled ? "close"
                                                               : "0x2248 = " + std::to_string(c.dword(i + 1)));
        } else if (name == "COMPUTE_WALKER") {
          order.push_back("walker");
        } else if (name == "PRIMITIVE_TOPOLOGY") {
          rectangles = (c.dword(1) & 0x3F) == 0x0F;
        } else if (name == "PRIMITIVE") {
          const bool indirect = (c.dword(0) & (1u << 10)) != 0;
          const bool endOffset = (c.dword(1) & (1u << 9)) != 0;
          order.push_back(indirect    ? "indirect draw"
                          : endOffset ? "end-offset draw"
                          : rectangles ? "rectangle"
                                       : "draw");
        }
        stalled = name == "PIPE_CONTROL" && (c.dword(1) & kScoreboardAndStreamerStall) == kScoreboardAndStreamerStall;
      }
    }
    return order;
  }

  GLint geometryProgram = 0;
  GLuint tessellation = 0;
};

// A draw from an ended object with a program that needs the rendezvous
// opens it right before its own primitive and closes it after: after the
// count pass, whose rectangle would otherwise close it first and leave the
// primitive that needs it without; not at all when the CPU's count is 0
// and nothing is drawn. Each way of having the count draws inside it.
TEST_F(TessellationRendezvousDriver, ADrawFromAnObjectOpensTheRendezvousAfterItsCountIsHad) {
  struct Case {
    const char* what;
    bool geometryCapture;  // else the plain capture, whose count the CPU keeps
    GLintptr offset;
    GLsizei captured;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"count pass", true, 64, 0, {"rectangle", "open", "walker", "indirect draw", "close"}},
      {"end-offset register", true, 0, 0, {"open", "walker", "end-offset draw", "close"}},
      {"CPU count of 3", false, 0, 3, {"open", "walker", "draw", "close"}},
      {"CPU count of 0", false, 0, 0, {}},
  };
  vertexSource(false);
  const GLuint plain = plainCapturingProgram();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glUseProgram", c.geometryCapture ? GLuint(geometryProgram) : plain);
    const GLuint id = newObject();
    gl("glBindBufferRange", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), capture, c.offset, GLsizeiptr(512));
    gl("glBeginTransformFeedback", GLenum(GL_POINTS));
    if (c.captured)
      drawPoints(c.captured);
    gl("glEndTransformFeedback");
    gl("glUseProgram", tessellation);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<std::string> order =
        rendezvousOrder([&] { gl("glDrawTransformFeedback", GLenum(GL_PATCHES), id); });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(order, c.order);
  }
}

// A draw that opens the rendezvous and then draws nothing (no elements)
// leaves its closing to the next primitive. When that is a blit's
// rectangle, the close follows the rectangle, once: the blit after it,
// and the draw after a count pass, close nothing. (An object's second
// draw finds its counts already on the GPU and runs no pass.)
TEST_F(TessellationRendezvousDriver, ABlitAfterAnEmptyDrawClosesTheRendezvousOnce) {
  vertexSource(false);
  const GLuint id = endedCapture(64);
  bindBlitFramebufferPair(32);
  struct Case {
    const char* what;
    std::function<void()> call;
    std::vector<std::string> order;
  };
  const auto blit = [] {
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(32), GLint(32), GLint(0), GLint(0), GLint(32), GLint(32),
       GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  };
  const auto countPassDraw = [&] {
    gl("glUseProgram", GLuint(geometryProgram));
    gl("glDrawTransformFeedback", GLenum(GL_POINTS), id);
  };
  const Case cases[] = {
      {"glBlitFramebuffer", blit, {"open", "walker", "rectangle", "close", "rectangle"}},
      {"a count pass",
       countPassDraw,
       {"open", "walker", "rectangle", "close", "indirect draw", "indirect draw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> order = rendezvousOrder([&] {
      gl("glUseProgram", tessellation);
      gl("glDrawElements", GLenum(GL_PATCHES), GLsizei(0), GLenum(GL_UNSIGNED_SHORT),
         static_cast<const void*>(nullptr));
      c.call();
      c.call();
    });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(order, c.order);
  }
}

} // namespace
} // namespace qa::test
