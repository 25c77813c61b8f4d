// The attribute routing of a linked program through the loaded driver: a
// draw sends the attribute-routing command, whose entry per fragment input
// names the output slot of the last stage before rasterisation that writes
// it, or, for an input no stage writes, the constant it gets; and the
// attribute-setup command with the attribute count the back end gave the
// fragment variant and the read window into the last stage's outputs.
#include "tests/hw/StageProgramDriver.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <string>

namespace qa::test {
namespace {

constexpr uint32_t kAttributeRoutingFragmentStage = 4;
/// The fragment back-end output's count of the inputs its kernel reads.
constexpr uint32_t kKeptInputsField = 736;

// The vertex program writes two varyings and the position. A link drops
// the outputs the fragment program does not read and packs the rest plain
// varyings first, in the order both stages share: reading only `b` leaves
// `b` at output slot 0 and the position behind it; reading both leaves `a`
// at slot 0, `b` at slot 1 and the position at 2.
constexpr const char* kTwoVaryings = "#version 130\nin vec4 p;\nout vec4 a;\nout vec4 b;\n"
                                     "void main() { a = p; b = 2.0 * p; gl_Position = p; }\n";
constexpr const char* kReadsB = "#version 130\nin vec4 b;\nout vec4 c;\nvoid main() { c = b; }\n";
constexpr const char* kReadsBoth = "#version 130\nin vec4 a;\nin vec4 b;\nout vec4 c;\n"
                                   "void main() { c = b + 2.0 * a; }\n";
// A texture coordinate the vertex program does not write.
constexpr const char* kReadsUnwritten = "#version 130\nout vec4 c;\nvoid main() { c = gl_TexCoord[1]; }\n";

/// A routing entry: source slot in bits 4:0, constant source in 10:9 and
/// the override enables of components 0 to 3 in 15:12.
constexpr uint32_t routedFrom(uint32_t slot) { return slot; }
constexpr uint32_t constant(uint32_t source, uint32_t overrides) { return source << 9 | overrides << 12; }

/// Attribute-setup dword 1: count in 27:22 (bit 21 marks it), read offset
/// in 7:5, read length in 15:11.
constexpr uint32_t setupDword1(uint32_t count, uint32_t offset, uint32_t length) {
  return count << 22 | 1u << 21 | length << 11 | offset << 5;
}
constexpr uint32_t kSetupFields = 0x3Fu << 22 | 1u << 21 | 0x1Fu << 11 | 7u << 8 | 7u << 5;

struct RoutingCase {
  const char* what;
  const char* fragment;
  /// The inputs the back end keeps, and so the attribute count.
  uint32_t inputs;
  uint32_t entries[2];
  /// Outputs the vertex stage keeps: the read length is (outputs + 1) / 2.
  uint32_t vertexOutputs;
};

class AttributeRoutingDriver : public StageProgramDriver {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  /// The fragment variants compiled from now on read \p inputs inputs.
  void fragmentKernelsRead(uint32_t inputs) {
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    keptInputs = inputs;
    patch = ZividoPatch{kKeptInputsField, sizeof keptInputs, &keptInputs};
    ZividoStageConfig config = {};
    config.patches = &patch;
    config.patchCount = 1;
    backEnd.setStageConfig(kAttributeRoutingFragmentStage, &config);
  }

  void TearDown() override {
    const ZividoStageConfig plain = {};
    if (backEnd.ready())
      backEnd.setStageConfig(kAttributeRoutingFragmentStage, &plain);
    StageProgramDriver::TearDown();
  }

  /// The newest command named \p name a draw with \p p sends; no dwords
  /// when it sends none.
  DecodedCommand drawAndFind(GLuint p, const std::string& name) {
    gl("glUseProgram", p);
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    DecodedCommand found{};
    for (const SubmittedCommand& f : commandsSince(start))
      if (name == f.command.name())
        found = f.command;
    return found;
  }

  /// Routing entry \p j of an attribute-routing command (entry 2k in the low
  /// half of dword k + 1).
  static uint32_t entry(const DecodedCommand& routing, uint32_t j) {
    return routing.dword(1 + j / 2) >> (16 * (j % 2)) & 0xFFFF;
  }

  StandInBackEnd backEnd;
  uint32_t keptInputs = 0;
  ZividoPatch patch = {};
};

// Each routed input's entry names the slot of the output that writes it; an
// input no stage writes gets constant source 1 in all four components. The
// attribute setup counts the inputs; no clip distances, so the window starts
// at offset 1 and covers the vertex outputs two slots a unit.
TEST_F(AttributeRoutingDriver, EachFragmentInputIsRoutedFromTheOutputThatWritesIt) {
  bindVertexData();
  const RoutingCase cases[] = {
      {"only the second varying is read", kReadsB, 1, {routedFrom(0), 0}, 2},
      {"both varyings are read", kReadsBoth, 2, {routedFrom(0), routedFrom(1)}, 3},
      {"a varying the vertex program does not write", kReadsUnwritten, 1, {constant(1, 0xF), 0}, 1},
  };
  for (const RoutingCase& c : cases) {
    SCOPED_TRACE(c.what);
    fragmentKernelsRead(c.inputs);
    const GLuint p = program({compiled(GL_VERTEX_SHADER, kTwoVaryings), compiled(GL_FRAGMENT_SHADER, c.fragment)});
    const DecodedCommand routing = drawAndFind(p, "ATTRIBUTE_ROUTING");
    ASSERT_EQ(routing.Dwords.size(), 11u) << "the draw sends the routing";
    for (uint32_t j = 0; j < 16; ++j)
      EXPECT_EQ(entry(routing, j), j < 2 ? c.entries[j] : 0u) << "entry " << j;
    // The setup goes out when the count differs from the one sent last:
    // drawn again after another program, it is sent once more.
    gl("glUseProgram", GLuint(0));
    drawAndFind(0, "ATTRIBUTE_SETUP");
    const DecodedCommand setup = drawAndFind(p, "ATTRIBUTE_SETUP");
    ASSERT_EQ(setup.Dwords.size(), 6u) << "the draw sends the setup";
    EXPECT_EQ(setup.dword(1) & kSetupFields, setupDword1(c.inputs, 1, (c.vertexOutputs + 1) / 2));
    gl("glUseProgram", GLuint(0));
    gl("glDeleteProgram", p);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A point sprite replaces the texture coordinates of the units with
// GL_COORD_REPLACE: the attribute setup's dword 2 has the bit of each
// fragment input that reads such a coordinate set, and its routing entry
// takes no constant override (the hardware supplies the coordinate). The
// fragment program reads gl_TexCoord[1], which the vertex program does not
// write: its inputs are the sets 0 and 1 of the coordinate array. The state
// is set once before the program is bound and then changed while it stays
// bound.
TEST_F(AttributeRoutingDriver, PointSpritesReplaceTheTextureCoordinatesOfTheirUnits) {
  constexpr GLenum kPointSprite = 0x8861;
  constexpr GLenum kCoordReplace = 0x8862;
  constexpr uint32_t kUnwritten = constant(1, 0xF);
  struct SpriteCase {
    const char* what;
    bool sprites;
    /// GL_COORD_REPLACE of units 0 and 1.
    GLint replace[2];
    uint32_t spriteInputs;
    uint32_t entries[2];
  };
  const SpriteCase cases[] = {
      {"sprites replace unit 1", true, {GL_FALSE, GL_TRUE}, 0x2, {kUnwritten, 0}},
      {"sprites replace unit 0 alone", true, {GL_TRUE, GL_FALSE}, 0x1, {0, kUnwritten}},
      {"sprites off", false, {GL_TRUE, GL_TRUE}, 0, {kUnwritten, kUnwritten}},
      {"sprites replace both units", true, {GL_TRUE, GL_TRUE}, 0x3, {0, 0}},
      {"no unit replaces", true, {GL_FALSE, GL_FALSE}, 0, {kUnwritten, kUnwritten}},
  };
  bindVertexData();
  fragmentKernelsRead(2);
  const GLuint p = program({compiled(GL_VERTEX_SHADER, kTwoVaryings), compiled(GL_FRAGMENT_SHADER, kReadsUnwritten)});
  for (const SpriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (GLenum unit : {GLenum(0), GLenum(1)}) {
      gl("glActiveTexture", GLenum(GL_TEXTURE0 + unit));
      gl("glTexEnvi", kPointSprite, kCoordReplace, c.replace[unit]);
    }
    gl(c.sprites ? "glEnable" : "glDisable", kPointSprite);
    gl("glUseProgram", p);
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(3));
    gl("glFlush");
    DecodedCommand setup{}, routing{};
    for (const SubmittedCommand& f : commandsSince(start)) {
      if (std::string("ATTRIBUTE_SETUP") == f.command.name())
        setup = f.command;
      if (std::string("ATTRIBUTE_ROUTING") == f.command.name())
        routing = f.command;
    }
    ASSERT_EQ(setup.Dwords.size(), 6u) << "the draw sends the setup";
    ASSERT_EQ(routing.Dwords.size(), 11u) << "the draw sends the routing";
    EXPECT_EQ(setup.dword(2), c.spriteInputs);
    for (uint32_t j = 0; j < 2; ++j)
      EXPECT_EQ(entry(routing, j), c.entries[j]) << "entry " << j;
  }
  gl("glUseProgram", GLuint(0));
  gl("glDeleteProgram", p);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
