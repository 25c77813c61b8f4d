// A uniform's value through the loaded driver to the GPU: the link places
// each default-block uniform of the vertex and fragment stages in a
// register of the stage's push constants, glUniform4f writes the value
// there, and the next draw sends the stage's push-constant command, whose
// block in the dynamic-state heap holds the four floats in the uniform's
// register. A
// draw with nothing changed, or after a set to the value a uniform holds,
// sends no block again; a new value goes out with the next draw. With constant gathering on ("OGL_cb2cr" 1), an array
// too large for the register area lives in the default uniform block; the
// element whose register the back end gathers is written to the gathered
// register after the stage's own, and the draw carries it there.
#include "platform/backend/Zivido.h"
#include "tests/hw/PushConstantBlocks.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// The shaders below follow the version line of the fixture's context.
// Two uniforms: first takes the stage's register 0, offset register 1.
constexpr const char* kUniformPushConstantsVertex = "in vec4 p;\nuniform vec4 first;\nuniform vec4 offset;\n"
                                "void main() { gl_Position = p + first + offset; }\n";
// tint takes the fragment stage's register 0.
constexpr const char* kUniformPushConstantsFragment = "precision mediump float;\nuniform vec4 tint;\nout vec4 c;\n"
                                  "void main() { c = tint; }\n";

constexpr uint32_t kVertexStage = 0;
constexpr uint32_t kUniformPushConstantsFragmentStage = 4;

/// A variant's count of 32-byte uniform entries (one entry holds two
/// 16-byte registers), a word of its back-end output (vertex byte 60,
/// fragment 68) that the stand-in fills from the stage's block, which
/// starts 8 bytes into the output.
constexpr uint32_t kUniformEntriesByte[5] = {60, 0, 0, 0, 68};
constexpr uint32_t kOutputBlockStart = 8;
constexpr uint32_t kBlockBytes = 64;
constexpr uint32_t kEntryBytes = 32;

class UniformPushConstantsDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  /// Has the stand-in's variants of \p stage read \p entries entries of
  /// their own uniforms.
  void readUniformEntries(StandInBackEnd& backEnd, uint32_t stage, ZividoStageConfig& config, uint32_t entries) {
    uint8_t* block = outputBlocks[stage];
    const uint32_t at = kUniformEntriesByte[stage] - kOutputBlockStart;
    std::memcpy(block + at, &entries, sizeof entries);
    config.block = block;
    config.blockSize = at + sizeof entries;
    backEnd.setStageConfig(stage, &config);
  }

  /// The first line of every shader of the fixture.
  virtual const char* versionLine() const { return "#version 300 es\n"; }

  GLuint linkedProgram(const char* vertex = kUniformPushConstantsVertex) {
    const GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, (versionLine() + std::string(vertex)).c_str()));
    gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, (versionLine() + std::string(kUniformPushConstantsFragment)).c_str()));
    linkExpectingSuccess(program);
    return program;
  }

  /// The push-constant blocks the commands \p command sent in the batches
  /// from \p start on, each as the bytes of its entries.
  std::vector<std::vector<uint8_t>> sentBlocks(size_t start, const std::string& command = "PUSH_CONSTANTS_VS") {
    return sentPushConstantBlocks(kernel(), start, command);
  }

  /// The vertex blocks that one draw, flushed at once, sends.
  std::vector<std::vector<uint8_t>> blocksOfOneDraw() {
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    return sentBlocks(start);
  }

  static std::vector<float> registerOf(const std::vector<uint8_t>& block, uint32_t index) {
    std::vector<float> values(4);
    if (block.size() >= (index + 1) * 16)
      std::memcpy(values.data(), block.data() + index * 16, 16);
    return values;
  }

  uint8_t outputBlocks[5][kBlockBytes] = {};
};

TEST_F(UniformPushConstantsDriver, ADrawSendsEachStagesUniformValuesInTheirRegisters) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  ZividoStageConfig vertexConfig = {}, fragmentConfig = {};
  readUniformEntries(backEnd, kVertexStage, vertexConfig, 1);
  readUniformEntries(backEnd, kUniformPushConstantsFragmentStage, fragmentConfig, 1);

  const GLuint program = linkedProgram();
  gl("glUseProgram", program);
  const GLint first = gl<GLint>("glGetUniformLocation", program, "first");
  const GLint offset = gl<GLint>("glGetUniformLocation", program, "offset");
  ASSERT_GE(first, 0);
  ASSERT_GE(offset, 0);
  gl("glUniform4f", first, 0.25f, 0.5f, 0.75f, 1.0f);
  gl("glUniform4f", offset, 1.5f, -2.0f, 3.25f, 8.0f);
  gl("glUniform4f", gl<GLint>("glGetUniformLocation", program, "tint"), 0.0f, 0.5f, -4.0f, 2.0f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const size_t start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  // The value it already holds: nothing changes for the next draw.
  gl("glUniform4f", first, 0.25f, 0.5f, 0.75f, 1.0f);
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glUniform4f", offset, -1.0f, 0.0f, 16.0f, 0.125f);
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");

  const std::vector<std::vector<uint8_t>> blocks = sentBlocks(start);
  ASSERT_EQ(blocks.size(), 2u) << "the second draw, after a set to the same value, sent no block";
  for (const std::vector<uint8_t>& sent : blocks)
    ASSERT_EQ(sent.size(), kEntryBytes);
  EXPECT_EQ(registerOf(blocks[0], 0), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(registerOf(blocks[0], 1), (std::vector<float>{1.5f, -2.0f, 3.25f, 8.0f}));
  EXPECT_EQ(registerOf(blocks[1], 0), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(registerOf(blocks[1], 1), (std::vector<float>{-1.0f, 0.0f, 16.0f, 0.125f}));
  const std::vector<std::vector<uint8_t>> fragment = sentBlocks(start, "PUSH_CONSTANTS_PS");
  ASSERT_EQ(fragment.size(), 1u) << "only the first draw had a fragment value to send";
  EXPECT_EQ(registerOf(fragment[0], 0), (std::vector<float>{0.0f, 0.5f, -4.0f, 2.0f}));
  backEnd.reset();
}

/// The commands the batches from \p start carry between their first and
/// second primitive, by name.
std::vector<std::string> commandsBetweenDraws(const sim::SimulatedKernel& kernel, size_t start) {
  std::vector<std::string> names;
  int primitives = 0;
  const std::vector<sim::SubmittedBatch> batches = kernel.submittedBatches();
  for (size_t b = start; b < batches.size() && primitives < 2; ++b)
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
      const std::string name = c.name();
      if (name == "PRIMITIVE" && ++primitives == 2)
        break;
      if (primitives == 1 && name != "PRIMITIVE")
        names.push_back(name);
    }
  return names;
}

// A uniform change between two draws sends the stage's constants (led by
// its gather command where the platform gathers) and the binding-table
// pointer that must follow them, and no other state; a uniform change
// beside a change of other state still sends that state.
TEST_F(UniformPushConstantsDriver, AUniformChangeAloneSendsOnlyItsStagesConstants) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  ZividoStageConfig vertexConfig = {};
  readUniformEntries(backEnd, kVertexStage, vertexConfig, 1);
  const GLuint program = linkedProgram();
  gl("glUseProgram", program);
  const GLint offset = gl<GLint>("glGetUniformLocation", program, "offset");
  ASSERT_GE(offset, 0);
  struct Case {
    const char* name;
    bool viewport;
    std::vector<std::string> between;
  } cases[] = {
      {"the uniform alone", false, {"GATHER_CONSTANTS_VS", "PUSH_CONSTANTS_VS", "BINDING_TABLE_POINTERS_VS"}},
      {"the uniform and the viewport", true,
       {"GATHER_CONSTANTS_VS", "PUSH_CONSTANTS_VS", "BINDING_TABLE_POINTERS_VS", "CLIP_VIEWPORT_POINTERS"}},
  };
  float value = 1.0f;
  for (const Case& c : cases) {
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    value += 1.0f;
    gl("glUniform4f", offset, value, 0.0f, 0.0f, 0.0f);
    if (c.viewport)
      gl("glViewport", GLint(1), GLint(2), GLsizei(30), GLsizei(40));
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.name;
    gl("glFlush");
    std::vector<std::string> between = commandsBetweenDraws(kernel(), start);
    // The viewport also goes out in its other records; the test asks only
    // for the clip viewport's pointer among them.
    if (c.viewport)
      between.erase(std::remove_if(between.begin(), between.end(),
                                   [](const std::string& n) {
                                     return n != "GATHER_CONSTANTS_VS" && n != "PUSH_CONSTANTS_VS" &&
                                            n != "BINDING_TABLE_POINTERS_VS" && n != "CLIP_VIEWPORT_POINTERS";
                                   }),
                    between.end());
    EXPECT_EQ(between, c.between) << c.name;
    // The batch's first draw sends every stage's constants; the second
    // sends the new value.
    const std::vector<std::vector<uint8_t>> blocks = sentBlocks(start);
    ASSERT_EQ(blocks.size(), 2u) << c.name;
    EXPECT_EQ(registerOf(blocks[1], 1), (std::vector<float>{value, 0.0f, 0.0f, 0.0f})) << c.name;
  }
  backEnd.reset();
}

// Explicit locations: the link places the uniforms at their final
// locations only after each stage's registers were handed out in
// declaration order (first register 0, offset register 1), so a setter
// of either name must still reach that uniform's own register.
class ExplicitLocationUniformDriver : public UniformPushConstantsDriver {
protected:
  const char* versionLine() const override { return "#version 310 es\n"; }
};

TEST_F(ExplicitLocationUniformDriver, EachSetterReachesItsUniformsRegisterAfterTheLocationsMove) {
  struct Case {
    const char* vertex;
    GLint firstLocation;
    /// -1: any location but first's.
    GLint offsetLocation;
  } cases[] = {
      // first moves to 3; offset goes wherever the link puts it.
      {"in vec4 p;\nlayout(location = 3) uniform vec4 first;\nuniform vec4 offset;\n"
       "void main() { gl_Position = p + first + offset; }\n",
       3, -1},
      // Both explicit, in the reverse order of their registers.
      {"in vec4 p;\nlayout(location = 5) uniform vec4 first;\nlayout(location = 2) uniform vec4 offset;\n"
       "void main() { gl_Position = p + first + offset; }\n",
       5, 2},
  };
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertex);
    backEnd.reset();
    ZividoStageConfig vertexConfig = {}, fragmentConfig = {};
    readUniformEntries(backEnd, kVertexStage, vertexConfig, 1);
    readUniformEntries(backEnd, kUniformPushConstantsFragmentStage, fragmentConfig, 1);
    const GLuint program = linkedProgram(c.vertex);
    gl("glUseProgram", program);
    ASSERT_EQ(gl<GLint>("glGetUniformLocation", program, "first"), c.firstLocation);
    const GLint offset = gl<GLint>("glGetUniformLocation", program, "offset");
    ASSERT_GE(offset, 0);
    ASSERT_NE(offset, c.firstLocation);
    if (c.offsetLocation >= 0) {
      ASSERT_EQ(offset, c.offsetLocation);
    }
    gl("glUniform4f", c.firstLocation, 0.25f, 0.5f, 0.75f, 1.0f);
    gl("glUniform4f", offset, 1.5f, -2.0f, 3.25f, 8.0f);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    const std::vector<std::vector<uint8_t>> blocks = blocksOfOneDraw();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(registerOf(blocks[0], 0), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f})) << "first";
    EXPECT_EQ(registerOf(blocks[0], 1), (std::vector<float>{1.5f, -2.0f, 3.25f, 8.0f})) << "offset";
    gl("glUseProgram", GLuint(0));
    gl("glDeleteProgram", program);
  }
  backEnd.reset();
}

// The default block's slot 0 holds big; the back end gathers its
// registers 63 and 62 (x, y, z, w each; gather entries come in pairs) into
// the registers after the variant's own entry, 2 and 3, and reports no
// read of the block through memory.
constexpr const char* kGatheredVertex = "in vec4 p;\nuniform vec4 big[64];\n"
                                        "void main() { gl_Position = p + big[63] + big[62]; }\n";
constexpr uint16_t kGatheredRegisters[] = {0xF0 | 63 << 8, 0xF0 | 62 << 8};
/// Fields of the variant's kernel description: the slot mask, the
/// gathered entries and the memory-read mask.
constexpr uint32_t kSlotMaskField = 44;
constexpr uint32_t kGatheredEntriesField = 48;
constexpr uint32_t kMemoryReadMaskField = 52;

/// The stand-in's answer for a variant that gathers two registers from the
/// buffer slots of \p slotMask: the kernel description's patches and the
/// gathered-register table, kept together because the config points at both.
struct GatheredEntriesConfig {
  GatheredEntriesConfig(uint16_t slots, const uint16_t (&registers)[2]) : slotMask(slots) {
    config.entries16 = registers;
    config.entries16Count = 2;
    config.patches = patches;
    config.patchCount = 3;
  }
  GatheredEntriesConfig(const GatheredEntriesConfig&) = delete;
  GatheredEntriesConfig& operator=(const GatheredEntriesConfig&) = delete;

  const uint16_t slotMask;
  const uint32_t gatheredEntries = 1;
  const uint32_t memoryReadMask = 0;
  const ZividoPatch patches[3] = {{kSlotMaskField, sizeof slotMask, &slotMask},
                                  {kGatheredEntriesField, sizeof gatheredEntries, &gatheredEntries},
                                  {kMemoryReadMaskField, sizeof memoryReadMask, &memoryReadMask}};
  ZividoStageConfig config = {};
};

class GatheredUniformDriver : public UniformPushConstantsDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cb2cr", "1"}};
  }

  void checkGatheredElement();
};

// The same in a core profile, whose draws need a bound vertex array.
class CoreGatheredUniformDriver : public GatheredUniformDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
  const char* versionLine() const override { return "#version 440 core\n"; }
};

TEST_F(GatheredUniformDriver, AGatheredElementReachesItsGatheredRegister) { checkGatheredElement(); }

TEST_F(CoreGatheredUniformDriver, AGatheredElementReachesItsGatheredRegister) {
  GLuint vertexArray = 0;
  gl("glGenVertexArrays", GLsizei(1), &vertexArray);
  gl("glBindVertexArray", vertexArray);
  checkGatheredElement();
  gl("glDeleteVertexArrays", GLsizei(1), &vertexArray);
}

void GatheredUniformDriver::checkGatheredElement() {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  GatheredEntriesConfig gathered(1, kGatheredRegisters);
  readUniformEntries(backEnd, kVertexStage, gathered.config, 1);

  const GLuint program = linkedProgram(kGatheredVertex);
  gl("glUseProgram", program);
  const GLint last = gl<GLint>("glGetUniformLocation", program, "big[63]");
  const GLint before = gl<GLint>("glGetUniformLocation", program, "big[62]");
  ASSERT_GE(last, 0);
  ASSERT_GE(before, 0);
  gl("glUniform4f", last, 2.5f, -0.5f, 4.0f, 64.0f);
  gl("glUniform4f", before, 7.0f, 6.0f, 5.0f, 4.0f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const std::vector<std::vector<uint8_t>> blocks = blocksOfOneDraw();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].size(), 2 * kEntryBytes) << "the variant's own entry and the gathered one";
  EXPECT_EQ(registerOf(blocks[0], 2), (std::vector<float>{2.5f, -0.5f, 4.0f, 64.0f}));
  EXPECT_EQ(registerOf(blocks[0], 3), (std::vector<float>{7.0f, 6.0f, 5.0f, 4.0f}));
  backEnd.reset();
}

// A uniform block bound with glBindBufferRange whose registers the back
// end gathers: with the CPU gathering them ("OGL_cb2cr" 2 from the variant's
// own table, 1 from the expanded table the stage keeps), the draw's vertex
// push constants carry the bound range's shade[1] and shade[3] in the
// registers after the variant's own entry, a new range reaches the next
// draw, and each variant of the stage gathers by its own table.
constexpr const char* kBlockVertex = "layout(std140, binding = 3) uniform Shade { vec4 shade[4]; };\nin vec4 p;\n"
                                     "void main() { gl_Position = p + shade[1] + shade[3]; }\n";
/// Every stage's default block keeps buffer slot 0; the first uniform
/// block takes slot 1, whose registers 1 and 3 the back end gathers.
constexpr uint16_t kBlockSlot = 1;
constexpr uint16_t kGatheredBlockRegisters[] = {0xF0 | kBlockSlot | 1 << 8, 0xF0 | kBlockSlot | 3 << 8};

class GatheredBlockDriver : public UniformPushConstantsDriver {
protected:
  const char* versionLine() const override { return "#version 310 es\n"; }
  void checkGatheredBlock();
};

class CpuGatheredBlockDriver : public GatheredBlockDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cb2cr", "2"}};
  }
};

class ExpandedGatheredBlockDriver : public GatheredBlockDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cb2cr", "1"}};
  }
};

TEST_F(CpuGatheredBlockDriver, TheBoundRangesRegistersReachTheGatheredRegisters) { checkGatheredBlock(); }
TEST_F(ExpandedGatheredBlockDriver, TheBoundRangesRegistersReachTheGatheredRegisters) { checkGatheredBlock(); }

void GatheredBlockDriver::checkGatheredBlock() {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  GatheredEntriesConfig gathered(1u << kBlockSlot, kGatheredBlockRegisters);
  readUniformEntries(backEnd, kVertexStage, gathered.config, 1);

  const GLuint program = linkedProgram(kBlockVertex);
  gl("glUseProgram", program);
  // Float i of the buffer holds i, so a register's values name the bytes
  // they were read from.
  std::vector<float> contents(256);
  for (size_t i = 0; i < contents.size(); ++i)
    contents[i] = float(i);
  GLuint data = 0;
  gl("glGenBuffers", GLsizei(1), &data);
  gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), data);
  gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(contents.size() * 4),
     static_cast<const void*>(contents.data()), GLenum(GL_STATIC_DRAW));
  auto floatsAt = [](uint32_t byte) {
    const float first = float(byte / 4);
    return std::vector<float>{first, first + 1, first + 2, first + 3};
  };
  for (const GLintptr offset : {GLintptr(256), GLintptr(512)}) {
    SCOPED_TRACE(offset);
    gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), data, offset, GLsizeiptr(64));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<std::vector<uint8_t>> blocks = blocksOfOneDraw();
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 2 * kEntryBytes) << "the variant's own entry and the gathered one";
    EXPECT_EQ(registerOf(blocks[0], 2), floatsAt(uint32_t(offset) + 16)) << "shade[1]";
    EXPECT_EQ(registerOf(blocks[0], 3), floatsAt(uint32_t(offset) + 48)) << "shade[3]";
  }

  // A second variant of the stage (attribute data the fetch cannot convert
  // changes the vertex key) gathers registers 0 and 2; each draw gathers by
  // the table of the variant it draws with.
  const uint16_t otherRegisters[] = {0xF0 | kBlockSlot, 0xF0 | kBlockSlot | 2 << 8};
  gathered.config.entries16 = otherRegisters;
  readUniformEntries(backEnd, kVertexStage, gathered.config, 1);
  const GLuint attribute = GLuint(gl<GLint>("glGetAttribLocation", program, "p"));
  GLuint vertices = 0;
  gl("glGenBuffers", GLsizei(1), &vertices);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), vertices);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(64), static_cast<const void*>(contents.data()),
     GLenum(GL_STATIC_DRAW));
  gl("glEnableVertexAttribArray", attribute);
  constexpr GLenum kUnsignedInt1010102 = 0x8DF6; // GL_UNSIGNED_INT_10_10_10_2_OES
  struct VariantCase {
    const char* what;
    GLenum type;
    uint32_t firstElement, secondElement;
  };
  const VariantCase variants[] = {
      {"the converting variant", kUnsignedInt1010102, 0, 2},
      {"the first variant again", GL_FLOAT, 1, 3},
  };
  constexpr uint32_t kOffset = 512;
  for (const VariantCase& v : variants) {
    SCOPED_TRACE(v.what);
    gl("glVertexAttribPointer", attribute, GLint(4), v.type, GLboolean(GL_TRUE), GLsizei(0),
       static_cast<const void*>(nullptr));
    const std::vector<std::vector<uint8_t>> blocks = blocksOfOneDraw();
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 2 * kEntryBytes);
    EXPECT_EQ(registerOf(blocks[0], 2), floatsAt(kOffset + 16 * v.firstElement));
    EXPECT_EQ(registerOf(blocks[0], 3), floatsAt(kOffset + 16 * v.secondElement));
  }
  gl("glDeleteBuffers", GLsizei(1), &vertices);
  gl("glDeleteBuffers", GLsizei(1), &data);
  backEnd.reset();
}

/// A core debug context with debug output on, whose dropped draws say why.
class VariantLimitsDriver : public UniformPushConstantsDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core().debug(); }
  const char* versionLine() const override { return "#version 440 core\n"; }

  /// Has the stand-in's variants of \p stage read \p uniformEntries
  /// entries of their own uniforms and \p driverEntries of the driver's.
  void setFigures(StandInBackEnd& backEnd, uint32_t stage, uint32_t uniformEntries, uint32_t driverEntries) {
    uint8_t* block = outputBlocks[stage];
    const uint32_t at = kUniformEntriesByte[stage] - kOutputBlockStart;
    std::memcpy(block + at - 4, &driverEntries, sizeof driverEntries);
    std::memcpy(block + at, &uniformEntries, sizeof uniformEntries);
    configs[stage].block = block;
    configs[stage].blockSize = at + sizeof uniformEntries;
    backEnd.setStageConfig(stage, &configs[stage]);
  }

  ZividoStageConfig configs[5] = {};
};

// A stage variant outside a limit drops the draw: no primitive, no GL
// error, and an error of the debug output naming the stage and the limit.
// Every stage keeps the same limits: at most 32 staging registers, and
// its staging and driver entries within its push-constant space.
TEST_F(VariantLimitsDriver, ADrawDroppedForAVariantsLimitsSaysWhich) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  GLuint vao = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  struct Case {
    const char* what;
    uint32_t stage;
    uint32_t uniformEntries, driverEntries;
    /// Empty: the draw goes out.
    std::string message;
  } const cases[] = {
      {"vertex, 32 staging registers", kVertexStage, 32, 0, ""},
      {"vertex, 33 staging registers", kVertexStage, 33, 0,
       "Draw skipped: the vertex shader variant exceeds the 32 constant registers of the staging area."},
      {"fragment, 33 staging registers", kUniformPushConstantsFragmentStage, 33, 0,
       "Draw skipped: the fragment shader variant exceeds the 32 constant registers of the staging area."},
      {"vertex, driver entries past the space", kVertexStage, 32, 100000,
       "Draw skipped: the vertex shader variant exceeds the stage's push-constant space."},
      {"fragment, driver entries past the space", kUniformPushConstantsFragmentStage, 0, 100000,
       "Draw skipped: the fragment shader variant exceeds the stage's push-constant space."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    std::memset(outputBlocks, 0, sizeof outputBlocks);
    setFigures(backEnd, c.stage, c.uniformEntries, c.driverEntries);
    gl("glUseProgram", linkedProgram());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    drainLog();
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(primitivesFlushedSince(start), c.message.empty() ? 1u : 0u);
    const std::string logged = drainLog();
    if (c.message.empty())
      EXPECT_EQ(logged.find("Draw skipped"), std::string::npos) << logged;
    else
      EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
  }
  backEnd.reset();
}

} // namespace
} // namespace qa::test
