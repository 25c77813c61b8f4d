// The push-constant phase through the loaded driver: with constants
// gathered on the CPU ("OGL_cb2cr" 2), a program whose stages read no
// constants still has both stages' push-constant commands
// sent by the first draw, naming no block, and a draw with nothing changed
// sends none again. With the hardware gathering constants ("OGL_cb2cr" 4,
// the resource streamer on) each stage's gather command goes out just
// before its push-constant command with a 64-byte aligned gather area that
// the push-constant command names as buffer 1, and the first draw of the
// next batch sends them again in the new gather heap; the fragment
// variant's own gather table and slots reach its gather command.
#include "platform/backend/Zivido.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kPushConstantPhaseVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kPushConstantPhaseFragment =
    "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class PushConstantPhaseDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
  /// Constants gathered on the CPU, so that the commands take the direct
  /// form.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cb2cr", "2"}};
  }

  void useProgram() {
    const GLuint p = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kPushConstantPhaseVertex));
    gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, kPushConstantPhaseFragment));
    linkExpectingSuccess(p);
    gl("glUseProgram", p);
  }

  void draw() { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }

  static bool isConstantCommand(const std::string& name) {
    return name.rfind("PUSH_CONSTANTS_", 0) == 0 || name.rfind("GATHER_CONSTANTS_", 0) == 0;
  }

  /// The constant commands of the batches from \p start on, each with the
  /// number of draws before it in those batches.
  std::vector<std::string> constantCommands(size_t start, std::vector<SubmittedCommand>* found = nullptr) {
    std::vector<std::string> names;
    size_t primitives = 0;
    for (const SubmittedCommand& c : commandsSince(start)) {
      const std::string name = c.command.name();
      if (name == "PRIMITIVE")
        ++primitives;
      if (!isConstantCommand(name))
        continue;
      names.push_back(name + (primitives ? " after a draw" : ""));
      if (found)
        found->push_back(c);
    }
    return names;
  }

  /// Two draws with a linked program in use (the default programs without
  /// \p linked): only the first sends the stages' push-constant commands,
  /// each naming no block (the fragment stage at most its zero entry).
  void expectOnlyTheFirstDrawSendsEmptyConstants(bool linked) {
    StandInBackEnd backEnd;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
    if (linked)
      useProgram();
    const size_t start = kernel().submittedBatches().size();
    draw();
    draw();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");

    std::vector<SubmittedCommand> sent;
    // The first draw of a batch runs the all-stages validator, which sends
    // the absent stages' constants too.
    EXPECT_EQ(constantCommands(start, &sent),
              (std::vector<std::string>{"PUSH_CONSTANTS_VS", "PUSH_CONSTANTS_HS", "PUSH_CONSTANTS_DS",
                                        "PUSH_CONSTANTS_GS", "PUSH_CONSTANTS_PS"}));
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (const SubmittedCommand& c : sent) {
      const DecodedCommand& command = c.command;
      const std::string name = command.name();
      // Only the fragment stage may read one entry: the zero entry of the
      // platforms that want one for a program without constants.
      const uint32_t most = name == "PUSH_CONSTANTS_PS" ? 1 : 0;
      const uint32_t byOffset = command.dword(1) & 0xFFFFu;
      const uint32_t own = command.dword(2) >> 16;
      EXPECT_EQ(command.dword(2) & 0xFFFFu, 0u) << name << ": nothing gathered";
      EXPECT_LE(byOffset + own, most) << name;
      if (byOffset == 0) {
        EXPECT_EQ(command.dword(3) & ~0x1Fu, 0u) << name << ": offset form without entries points nowhere";
      }
      EXPECT_EQ(relocationAt(batches[c.batch], command.byteOffset(7)), nullptr) << name;
      EXPECT_EQ(relocationAt(batches[c.batch], command.byteOffset(9)) != nullptr, own != 0)
          << name << ": the address form registers only a block it names";
    }
    backEnd.reset();
  }
};

TEST_F(PushConstantPhaseDriver, TheFirstDrawSendsBothStagesEmptyConstantsAndTheNextNone) {
  expectOnlyTheFirstDrawSendsEmptyConstants(true);
}

// With no program in use the default programs draw and read no constants
// either.
TEST_F(PushConstantPhaseDriver, TheDefaultProgramsFirstDrawSendsBothStagesEmptyConstantsAndTheNextNone) {
  expectOnlyTheFirstDrawSendsEmptyConstants(false);
}

class HardwareGatherDriver : public PushConstantPhaseDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cb2cr", "4"}, {"OGL_disableResourceStreamer", "0"}};
  }
};

TEST_F(HardwareGatherDriver, EachStageSendsItsGatherCommandBeforeItsConstantsOnceABatch) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  useProgram();
  size_t start = kernel().submittedBatches().size();
  draw();
  draw();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  std::vector<SubmittedCommand> sent;
  const std::vector<std::string> pairs = {"GATHER_CONSTANTS_VS", "PUSH_CONSTANTS_VS", "GATHER_CONSTANTS_HS",
                                          "PUSH_CONSTANTS_HS",   "GATHER_CONSTANTS_DS", "PUSH_CONSTANTS_DS",
                                          "GATHER_CONSTANTS_GS", "PUSH_CONSTANTS_GS",   "GATHER_CONSTANTS_PS",
                                          "PUSH_CONSTANTS_PS"};
  EXPECT_EQ(constantCommands(start, &sent), pairs);
  for (size_t i = 0; i + 1 < sent.size(); i += 2) {
    const DecodedCommand& gather = sent[i].command;
    const DecodedCommand& constants = sent[i + 1].command;
    const uint32_t area = (gather.dword(2) >> 6 & 0x1FFFFu) * 64;
    EXPECT_EQ(constants.dword(5) & ~0x1Fu, area) << constants.name() << " names its gather area as buffer 1";
    EXPECT_EQ(constants.dword(6), 0u) << constants.name();
    EXPECT_EQ(gather.dword(2) & 1u << 5, 0u) << gather.name() << ": bit 5 cleared while gathering is on";
  }

  start = kernel().submittedBatches().size();
  draw();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  EXPECT_EQ(constantCommands(start), pairs) << "a new batch sends every stage's gather command again";
  backEnd.reset();
}

// The fragment stage's gather table in hardware-gather mode: the stand-in's
// fragment variant gathers two registers of the uniform block's slot 1
// (the default block keeps slot 0). The first draw sends the full gather
// command with the variant's slot mask and entries; binding a new range
// to the block's binding point sends the stage's short form again, a draw
// with nothing changed sends no fragment gather command.
TEST_F(HardwareGatherDriver, TheFragmentVariantsGatherTableAndSlotsReachItsGatherCommand) {
  constexpr uint32_t kFragmentStage = 4;
  // Kernel-description fields: the slot mask and the gathered entries.
  constexpr uint32_t kSlotMaskField = 44;
  constexpr uint32_t kGatheredEntriesField = 48;
  constexpr uint16_t kBlockSlot = 1;
  const uint16_t gathered[] = {0xF0 | kBlockSlot | 1 << 8, 0xF0 | kBlockSlot | 3 << 8};
  const uint16_t slotMask = 1u << kBlockSlot;
  const uint32_t gatheredEntries = 1;
  const ZividoPatch patches[] = {{kSlotMaskField, sizeof slotMask, &slotMask},
                                 {kGatheredEntriesField, sizeof gatheredEntries, &gatheredEntries}};
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  ZividoStageConfig config = {};
  config.entries16 = gathered;
  config.entries16Count = 2;
  config.patches = patches;
  config.patchCount = 2;
  backEnd.setStageConfig(kFragmentStage, &config);

  const GLuint p = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kPushConstantPhaseVertex));
  gl("glAttachShader", p,
     compiled(GL_FRAGMENT_SHADER, "#version 310 es\nprecision mediump float;\n"
                                  "layout(std140, binding = 3) uniform Shade { vec4 shade[4]; };\nout vec4 c;\n"
                                  "void main() { c = shade[1] + shade[3]; }\n"));
  linkExpectingSuccess(p);
  gl("glUseProgram", p);
  GLuint data = 0;
  gl("glGenBuffers", GLsizei(1), &data);
  gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), data);
  gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), data, GLintptr(0), GLsizeiptr(64));

  auto fragmentGathers = [&](auto calls) {
    const size_t start = kernel().submittedBatches().size();
    calls();
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    std::vector<SubmittedCommand> sent;
    constantCommands(start, &sent);
    std::vector<DecodedCommand> found;
    for (const SubmittedCommand& c : sent)
      if (std::string(c.command.name()) == "GATHER_CONSTANTS_PS")
        found.push_back(c.command);
    return found;
  };
  const std::vector<DecodedCommand> first = fragmentGathers([&] {
    draw();
    draw();
  });
  ASSERT_EQ(first.size(), 1u) << "the second draw changed nothing";
  const DecodedCommand& full = first[0];
  EXPECT_EQ(full.dword(0) & 0xFFu, 2u) << "the full form: two entries in one dword behind three";
  EXPECT_EQ(full.dword(1) >> 16, uint32_t(slotMask));
  EXPECT_EQ(full.dword(2) & 1u << 3, 0u) << "not the short form";
  EXPECT_EQ(full.dword(3), uint32_t(gathered[0]) | uint32_t(gathered[1]) << 16);

  // A draw in the same batch: only the new range at the gathered slot
  // sends the stage's gather command again.
  const std::vector<DecodedCommand> again = fragmentGathers([&] {
    draw();
    gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), data, GLintptr(256), GLsizeiptr(64));
    draw();
  });
  ASSERT_EQ(again.size(), 2u) << "the batch's first draw, then the rebinding";
  EXPECT_EQ(again[1].dword(2) & 1u << 3, 1u << 3) << "the short form";
  EXPECT_EQ(again[1].dword(1) >> 16, uint32_t(slotMask));
  gl("glDeleteBuffers", GLsizei(1), &data);
  backEnd.reset();
}

} // namespace
} // namespace qa::test
