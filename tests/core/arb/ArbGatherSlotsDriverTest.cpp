// The constant slots an assembly vertex program's variants gather from,
// through the loaded driver with the hardware gathering constants
// ("OGL_cb2cr" 4, the resource streamer on). A load compiles the variant
// of the creation key and then, when the draw state's key differs, the
// variant of that key too; the slots either variant gathers from join the
// program's cache, and a draw after the program's constant block moved to
// a new place in a slot the cache gathers from sends the vertex stage's
// gather and push-constant commands again.
#include "platform/backend/Zivido.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>
#include <dlfcn.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

// Compatibility-profile enum the core header does not carry.
constexpr GLenum kGatherSlotsVertexArray = 0x8074;
constexpr uint32_t kGatherSlotsVertexStage = 0;

/// 66 parameter slots, past what push constants hold: the constants go
/// through the program's constant buffer, bound as the vertex stage's
/// buffer slot 0 anew with each upload.
constexpr const char* kGatherSlotsVertexProgram = "!!ARBvp1.0\n"
                                                  "PARAM all[65] = { program.env[0..64] };\n"
                                                  "MOV result.position, vertex.position;\n"
                                                  "MOV result.color, all[64];\n"
                                                  "END\n";

/// What the debug callback does: the first recompile message of the vertex
/// stage makes the stand-in answer later vertex compiles with a variant
/// that gathers one register from slot 0.
struct GatherSwitch {
  StandInBackEnd* backEnd;
  uint32_t recompiles = 0;
};

void switchToGathering(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar* text, const void* user) {
  auto& state = *static_cast<GatherSwitch*>(const_cast<void*>(user));
  if (std::string(text).find("Vertex shader recompiled due to state change.") == std::string::npos)
    return;
  ++state.recompiles;
  // Kernel-description fields: the slot mask and the gathered registers;
  // the entry names slot 0, components x to w, source register 1.
  static const uint16_t slotMask = 1u << 0;
  static const uint32_t gatheredRegisters = 1;
  static const uint16_t gathered[] = {0xF0 | 0 | 1 << 8};
  static const ZividoPatch patches[] = {{44, sizeof slotMask, &slotMask},
                                        {48, sizeof gatheredRegisters, &gatheredRegisters}};
  ZividoStageConfig config = {};
  config.entries16 = gathered;
  config.entries16Count = 1;
  config.patches = patches;
  config.patchCount = 2;
  state.backEnd->setStageConfig(kGatherSlotsVertexStage, &config);
}

class ArbGatherSlotsDriver : public ShaderCompileContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cb2cr", "4"}, {"OGL_disableResourceStreamer", "0"}};
  }

  static void draw() { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }

  /// The vertex stage's constant commands of the batches from \p start on,
  /// grouped by the draw whose state they precede.
  std::vector<std::vector<std::string>> vertexConstantsPerDraw(size_t start) {
    std::vector<std::vector<std::string>> draws(1);
    for (const SubmittedCommand& c : commandsSince(start)) {
      const std::string name = c.command.name();
      if (name == "PRIMITIVE")
        draws.emplace_back();
      else if (name == "GATHER_CONSTANTS_VS" || name == "PUSH_CONSTANTS_VS")
        draws.back().push_back(name);
    }
    return draws;
  }
};

// The draw state's vertex key differs from the creation key when the
// vertex stage bound last (a GLSL one reading gl_VertexID) set the
// program flag the key distinguishes: a load compiles that key's variant
// as a second one, posting the recompile message only while debug output
// is on. Only the variant made after that message gathers from slot 0.
TEST_F(ArbGatherSlotsDriver, TheSlotsOfTheLoadsSecondVariantReachTheGatherChangeTest) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  const GLuint glsl = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", glsl,
     compiled(GL_VERTEX_SHADER, "#version 330\nin vec4 p;\n"
                                "void main() { gl_Position = p + vec4(float(gl_VertexID) * 0.0); }\n"));
  gl("glAttachShader", glsl,
     compiled(GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
  linkExpectingSuccess(glsl);
  gl("glUseProgram", glsl);
  draw();
  gl("glUseProgram", GLuint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  GatherSwitch state{&backEnd};
  gl("glDebugMessageCallback", GLDEBUGPROC(switchToGathering), static_cast<const void*>(&state));
  GLuint name = 0;
  gl("glGenProgramsARB", GLsizei(1), &name);
  gl("glBindProgramARB", GLenum(GL_VERTEX_PROGRAM_ARB), name);
  const std::string text = kGatherSlotsVertexProgram;
  // Each load compiles both variants; only the one made while debug output
  // is on says so (and switches the stand-in).
  for (const bool debugOutput : {false, true}) {
    SCOPED_TRACE(debugOutput ? "debug output on" : "debug output off");
    gl(debugOutput ? "glEnable" : "glDisable", GLenum(GL_DEBUG_OUTPUT));
    const uint32_t before = backEnd.compileRequests();
    gl("glProgramStringARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_FORMAT_ASCII_ARB),
       GLsizei(text.size()), static_cast<const void*>(text.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(backEnd.compileRequests(), before + 2) << "the creation key's variant and the draw state's";
    ASSERT_EQ(state.recompiles, debugOutput ? 1u : 0u);
  }
  gl("glDebugMessageCallback", GLDEBUGPROC(nullptr), static_cast<const void*>(nullptr));
  gl("glDisable", GLenum(GL_DEBUG_OUTPUT));
  gl("glEnable", GLenum(GL_VERTEX_PROGRAM_ARB));

  const float vertices[12] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1};
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof vertices), static_cast<const void*>(vertices),
     GLenum(GL_STATIC_DRAW));
  gl("glEnableClientState", kGatherSlotsVertexArray);
  gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(nullptr));
  draw();
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  draw();
  draw();
  gl("glProgramEnvParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(64), 0.5f, 0.25f, 1.0f, 1.0f);
  draw();
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<std::vector<std::string>> sent = vertexConstantsPerDraw(start);
  ASSERT_EQ(sent.size(), 4u) << "three draws in one batch";
  EXPECT_EQ(sent[1], std::vector<std::string>{}) << "a draw that changes nothing";
  EXPECT_EQ(sent[2], (std::vector<std::string>{"GATHER_CONSTANTS_VS", "PUSH_CONSTANTS_VS"}))
      << "the env change moved the constant block the cache's slot 0 names";
  gl("glDisableClientState", kGatherSlotsVertexArray);
  gl("glDeleteBuffers", GLsizei(1), &buffer);
  gl("glDeleteProgramsARB", GLsizei(1), &name);
  backEnd.reset();
}

} // namespace
} // namespace qa::test
