// The geometry stage and the fragment stage of linked programs through the
// loaded driver: a draw with a vertex, geometry and fragment program sends
// the geometry-stage command built from the variant's kernel description,
// its kernel address relocated to the buffer that holds the variant's
// code, and the fragment variant's attribute component formats in the
// attribute-setup command; a draw with unchanged state sends neither
// again. Switching to another program and back republishes the fragment
// variant each time without compiling.
#include "platform/backend/Zivido.h"
#include "tests/hw/StageKernelAddress.h"
#include "tests/hw/StageProgramDriver.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

// Links programs whose variants come from a scripted back end, draws with them, and checks the
// decoded commands of the batches that reach the simulated kernel. A stage's script has to be in
// place before the program is linked, because the link already compiles the variants and the draws
// reuse them. Tests that read commands note the number of submitted batches before drawing, flush
// afterwards and look only at what came later. Comparing the filtered command names as one list
// checks presence, order and the absence of repeats together, and makes the indexing that follows
// valid.
constexpr const char* kOptionalStageVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kGeometry = "#version 310 es\n#extension GL_EXT_geometry_shader : require\nlayout(triangles) in;\n"
                                  "layout(triangle_strip, max_vertices = 3) out;\n"
                                  "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
constexpr const char* kControl = "#version 310 es\n#extension GL_EXT_tessellation_shader : require\n"
                                 "layout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }\n";
constexpr const char* kEvaluation = "#version 310 es\n#extension GL_EXT_tessellation_shader : require\n"
                                    "layout(triangles, fractional_odd_spacing) in;\nvoid main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n";
constexpr const char* kOptionalStageFragment = "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr const char* kOtherFragment = "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n";

/// Stage numbers of the stand-in's configuration.
constexpr uint32_t kHullStage = 1;
constexpr uint32_t kDomainStage = 2;
constexpr uint32_t kGeometryStage = 3;
constexpr uint32_t kFragmentStage = 4;

/// Where the geometry kernel description keeps the values the test
/// scripts (32-bit words), and the fragment one its attribute formats.
constexpr uint32_t kGsInputReadLength = 796;
constexpr uint32_t kGsOutputVertexSize = 804;
constexpr uint32_t kGsInvocationCount = 828;
constexpr uint32_t kGsOutputLength = 868;
constexpr uint32_t kFsAttributeFormats = 864;
constexpr uint32_t kFsExtraCommand = 848;

class OptionalStageDriver : public StageProgramDriver {
protected:
  void draw() { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }

  /// The commands named \p names of the batches submitted from \p start on.
  std::vector<SubmittedCommand> commands(size_t start, const std::vector<std::string>& names) {
    // The commands are the outer loop, so the result keeps submission order whatever the order of
    // the wanted names. A name listed twice would return its commands twice.
    std::vector<SubmittedCommand> found;
    for (const SubmittedCommand& f : commandsSince(start))
      for (const std::string& name : names)
        if (name == f.command.name())
          found.push_back(f);
    return found;
  }
};

std::vector<std::string> names(const std::vector<SubmittedCommand>& found) {
  std::vector<std::string> out;
  for (const SubmittedCommand& f : found)
    out.push_back(f.command.name());
  return out;
}

TEST_F(OptionalStageDriver, ADrawSendsTheGeometryVariantBuiltFromItsKernelDescription) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  uint8_t kernelCode[128];
  // Multiplying by the odd number 5 and keeping eight bits gives each of the 128 positions a
  // different byte, for example 0x3C, 0x39 and 0x36 for the first three, so code read at a shifted
  // address does not compare equal.
  for (uint32_t i = 0; i < sizeof kernelCode; ++i)
    kernelCode[i] = uint8_t(0x3C ^ (i * 5));
  // Each value differs from what the command should hold, so a plain copy fails: 0 is raised to 1,
  // 4 and 2 are sent less one as 3 and 1, and 40 is capped at 16, where merely masking it to five
  // bits would give 8.
  const uint32_t inputReadLength = 0, outputVertexSize = 4, invocations = 2, outputLength = 40;
  const ZividoPatch patches[] = {{kGsInputReadLength, 4, &inputReadLength},
                                 {kGsOutputVertexSize, 4, &outputVertexSize},
                                 {kGsInvocationCount, 4, &invocations},
                                 {kGsOutputLength, 4, &outputLength}};
  ZividoStageConfig config = {};
  config.kernels[0] = kernelCode;
  config.kernelSizes[0] = sizeof kernelCode;
  config.patches = patches;
  config.patchCount = 4;
  // Set before the link, which is when the geometry variant is compiled; the draws compile
  // nothing, so a script set after the link would reach no variant here.
  backEnd.setStageConfig(kGeometryStage, &config);

  const GLuint p = program({compiled(GL_VERTEX_SHADER, kOptionalStageVertex), compiled(GL_GEOMETRY_SHADER, kGeometry),
                            compiled(GL_FRAGMENT_SHADER, kOptionalStageFragment)});
  gl("glUseProgram", p);
  bindVertexData();
  // Read after the link, so that the link's own compiles do not count and a later difference can
  // only come from the draws.
  const uint32_t compilesBefore = backEnd.compileRequests();

  const size_t start = kernel().submittedBatches().size();
  draw();
  draw();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  EXPECT_EQ(backEnd.compileRequests(), compilesBefore) << "the draws found the variants the link made";

  const std::vector<SubmittedCommand> found = commands(start, {"GEOMETRY_STAGE", "PRIMITIVE"});
  ASSERT_EQ(names(found), (std::vector<std::string>{"GEOMETRY_STAGE", "PRIMITIVE", "PRIMITIVE"}))
      << "the second draw changed nothing of the geometry stage";
  const DecodedCommand& gs = found[0].command;
  EXPECT_EQ(gs.dword(7) & 1u, 1u) << "the stage runs the variant's kernel";
  EXPECT_EQ(gs.dword(7) >> 10 & 1u, 1u) << "statistics";
  EXPECT_EQ(gs.dword(7) >> 15 & 0x1Fu, 1u) << "two invocations";
  EXPECT_EQ(gs.dword(6) >> 11 & 0x3Fu, 1u) << "an input read length of 0 reads one";
  EXPECT_EQ(gs.dword(6) >> 23 & 0x3Fu, 3u) << "the output vertex size less one";
  EXPECT_EQ(gs.dword(9) >> 16 & 0x1Fu, 16u) << "the output length at most 16";

  // The batch number in a found command indexes the full list of submitted batches, not the part
  // after start, so the whole list is fetched here.
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  EXPECT_TRUE(addressesKernel(batches[found[0].batch], gs, 1, kernelCode, sizeof kernelCode));
  backEnd.reset();
}

TEST_F(OptionalStageDriver, APatchDrawSendsTheHullDomainAndTessellatorOfItsVariants) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  uint8_t hullCode[64], domainCode[64];
  // The two patterns share no byte: the hull's run from 0x11 to 0x50 and the domain's stay within
  // 0x80 to 0xBF, so a command that pointed at the other stage's code would be noticed.
  for (uint32_t i = 0; i < 64; ++i) {
    hullCode[i] = uint8_t(0x11 + i);
    domainCode[i] = uint8_t(0x99 ^ i);
  }
  // Neither script has patches, only code. The instance count, domain and spacing checked below
  // therefore come from the shaders' layouts.
  ZividoStageConfig hull = {};
  hull.kernels[0] = hullCode;
  hull.kernelSizes[0] = sizeof hullCode;
  backEnd.setStageConfig(kHullStage, &hull);
  ZividoStageConfig domain = {};
  domain.kernels[0] = domainCode;
  domain.kernelSizes[0] = sizeof domainCode;
  backEnd.setStageConfig(kDomainStage, &domain);

  const GLuint p = program({compiled(GL_VERTEX_SHADER, kOptionalStageVertex), compiled(GL_TESS_CONTROL_SHADER, kControl),
                            compiled(GL_TESS_EVALUATION_SHADER, kEvaluation), compiled(GL_FRAGMENT_SHADER, kOptionalStageFragment)});
  gl("glUseProgram", p);
  bindVertexData();
  const uint32_t compilesBefore = backEnd.compileRequests();
  const size_t start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_PATCHES), GLint(0), GLsizei(3));
  gl("glDrawArrays", GLenum(GL_PATCHES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  EXPECT_EQ(backEnd.compileRequests(), compilesBefore);

  const std::vector<SubmittedCommand> found = commands(start, {"HULL_STAGE", "TESSELLATOR", "DOMAIN_STAGE", "PRIMITIVE"});
  ASSERT_EQ(names(found), (std::vector<std::string>{"HULL_STAGE", "TESSELLATOR", "DOMAIN_STAGE", "PRIMITIVE",
                                                     "PRIMITIVE"}));
  const DecodedCommand& hs = found[0].command;
  const DecodedCommand& te = found[1].command;
  const DecodedCommand& ds = found[2].command;
  EXPECT_EQ(hs.dword(2) >> 31, 1u) << "the hull runs its kernel";
  EXPECT_EQ(hs.dword(2) & 0xFu, 2u) << "one instance per output vertex of layout(vertices = 3)";
  // The evaluation stage's layout gives the domain and the spacing.
  EXPECT_EQ(te.dword(1) & 1u, 1u) << "enabled";
  EXPECT_EQ(te.dword(1) >> 4 & 3u, 1u) << "triangles";
  EXPECT_EQ(te.dword(1) >> 12 & 3u, 1u) << "odd fractional partitioning";
  EXPECT_EQ(ds.dword(7) & 1u, 1u) << "the domain runs its kernel";
  EXPECT_EQ(ds.dword(7) >> 2 & 1u, 1u) << "triangles";

  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  // Pairs a command with the dword that holds its kernel address, 3 for the hull and 1 for the
  // domain, and with the code expected there. The command is a reference into found, which
  // outlives the loop.
  struct Kernel {
    const SubmittedCommand& command;
    uint32_t dword;
    const uint8_t* code;
  };
  for (const Kernel& k : {Kernel{found[0], 3, hullCode}, Kernel{found[2], 1, domainCode}})
    EXPECT_TRUE(addressesKernel(batches[k.command.batch], k.command.command, k.dword, k.code, 64));
  backEnd.reset();
}

// The hull variant is compiled for GL_PATCH_VERTICES: its request's input
// control-point count (bits 3 to 8 of the request's first 16-bit word)
// follows glPatchParameteri, one compile per count; the domain stage,
// whose input is the control stage's declared output patch, compiles
// nothing new.
TEST_F(OptionalStageDriver, TheHullVariantFollowsThePatchVertexCount) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  // A compile is recorded under slot 10 plus the stage number, so hull compiles appear as 11 and
  // domain compiles as 12.
  constexpr uint32_t kHullCompileSlot = 10 + kHullStage;
  constexpr uint32_t kDomainCompileSlot = 10 + kDomainStage;
  // Byte offset in the request of the 16-bit word that holds the count, read low byte first. With
  // the other bits zero, a count of 4 is stored as 4 << 3 = 0x20; shifting right by 3 and masking
  // with 0x3F gives 4 again.
  constexpr uint32_t kCallerRequest = 56;
  // The input control points of each hull compile since \p first, and
  // the number of domain compiles.
  uint32_t domainCompiles = 0;
  // Each call sets domainCompiles afresh as a side effect, so a check of that number has to follow
  // the hullCounts call for the same range.
  const auto hullCounts = [&](size_t first) {
    std::vector<uint32_t> counts;
    domainCompiles = 0;
    const std::vector<uint32_t> slots = backEnd.compileSlots();
    for (size_t i = first; i < slots.size(); ++i) {
      uint8_t request[ZIVIDO_REQUEST_SIZE];
      if (backEnd.request(uint32_t(i), request) == -1)
        continue;
      if (slots[i] == kHullCompileSlot)
        counts.push_back(uint32_t(request[kCallerRequest] | request[kCallerRequest + 1] << 8) >> 3 & 0x3F);
      domainCompiles += slots[i] == kDomainCompileSlot ? 1 : 0;
    }
    return counts;
  };
  const GLuint p = program({compiled(GL_VERTEX_SHADER, kOptionalStageVertex), compiled(GL_TESS_CONTROL_SHADER, kControl),
                            compiled(GL_TESS_EVALUATION_SHADER, kEvaluation), compiled(GL_FRAGMENT_SHADER, kOptionalStageFragment)});
  // Starting at 0 covers everything since the reset, so this also shows that the link makes
  // exactly one hull compile.
  EXPECT_EQ(hullCounts(0), (std::vector<uint32_t>{3})) << "the link compiles for the default of 3";
  gl("glUseProgram", p);
  bindVertexData();
  // Going back to 3 after 4 expects no compile, because the link's variant is kept beside the
  // newer one; a driver that kept only the latest would compile again at the fourth step.
  const struct Step {
    GLint vertices;
    std::vector<uint32_t> compiled;
  } steps[] = {{3, {}}, {4, {4}}, {4, {}}, {3, {}}, {5, {5}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.vertices);
    const size_t first = backEnd.compileSlots().size();
    gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), step.vertices);
    // Drawing as many vertices as the patch size gives exactly one whole patch; GL discards an
    // incomplete one.
    gl("glDrawArrays", GLenum(GL_PATCHES), GLint(0), GLsizei(step.vertices));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(hullCounts(first), step.compiled);
    EXPECT_EQ(domainCompiles, 0u) << "the domain's input is the declared output patch of 3";
  }
  gl("glFlush");
}

TEST_F(OptionalStageDriver, TheFragmentVariantsFormatsReachTheAttributeSetupOnEveryNewVariant) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  // Format i in bits 2i+1:2i of dword 4 + i / 16: formats 1 (attribute 0),
  // 2 (attribute 5), 3 (attribute 17); a wider value keeps its low bits.
  uint32_t formats[32] = {};
  formats[0] = 1;
  formats[5] = 2;
  formats[17] = 7;
  // One patch covers the whole table: 32 words, or 128 bytes, from offset 864 on.
  const ZividoPatch patch = {kFsAttributeFormats, sizeof formats, formats};
  ZividoStageConfig config = {};
  config.patches = &patch;
  config.patchCount = 1;
  backEnd.setStageConfig(kFragmentStage, &config);

  const GLuint vertex = compiled(GL_VERTEX_SHADER, kOptionalStageVertex);
  const GLuint first = program({vertex, compiled(GL_FRAGMENT_SHADER, kOptionalStageFragment)});
  const ZividoStageConfig plain = {};
  // The script is replaced between the two links, so the formats belong to the first program's
  // variant alone. The vertex shader is shared, which leaves the fragment shader as the difference
  // between the programs.
  backEnd.setStageConfig(kFragmentStage, &plain);
  const GLuint second = program({vertex, compiled(GL_FRAGMENT_SHADER, kOtherFragment)});
  bindVertexData();
  gl("glUseProgram", first);
  const uint32_t compilesBefore = backEnd.compileRequests();

  const size_t start = kernel().submittedBatches().size();
  draw();
  draw();
  gl("glUseProgram", second);
  draw();
  gl("glUseProgram", first);
  draw();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  EXPECT_EQ(backEnd.compileRequests(), compilesBefore) << "each program's variant was chosen, none compiled";

  const std::vector<SubmittedCommand> found = commands(start, {"ATTRIBUTE_SETUP", "PRIMITIVE"});
  ASSERT_EQ(names(found), (std::vector<std::string>{"ATTRIBUTE_SETUP", "PRIMITIVE", "PRIMITIVE", "ATTRIBUTE_SETUP",
                                                     "PRIMITIVE", "ATTRIBUTE_SETUP", "PRIMITIVE"}));
  // Attribute 0 puts 1 in bits 1:0 and attribute 5 puts 2 in bits 11:10, which makes 0x801.
  // Attribute 17 is the second field of dword 5, so 7 & 3 = 3 lands in bits 3:2 and makes 0xC.
  const uint32_t expected4 = 1u << 0 | 2u << 10, expected5 = 3u << 2;
  EXPECT_EQ(found[0].command.dword(4), expected4);
  EXPECT_EQ(found[0].command.dword(5), expected5);
  // Zero in both dwords shows that the previous variant's formats are overwritten and not left
  // behind.
  EXPECT_EQ(found[3].command.dword(4), 0u) << "the other program's variant has no formats";
  EXPECT_EQ(found[3].command.dword(5), 0u);
  EXPECT_EQ(found[5].command.dword(4), expected4) << "the first program's variant again";
  EXPECT_EQ(found[5].command.dword(5), expected5);
  backEnd.reset();
}

TEST_F(OptionalStageDriver, TheFragmentVariantsExtraCommandValueReachesThePixelShaderExtraCommand) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  // The value 2 sets only the upper bit of the two-bit field, so within the tested bits the
  // expected dword is 0x80000000 | 2 << 26 = 0x88000000.
  const uint32_t value = 2;
  const ZividoPatch patch = {kFsExtraCommand, sizeof value, &value};
  ZividoStageConfig config = {};
  config.patches = &patch;
  config.patchCount = 1;
  backEnd.setStageConfig(kFragmentStage, &config);
  const GLuint vertex = compiled(GL_VERTEX_SHADER, kOptionalStageVertex);
  const GLuint scripted = program({vertex, compiled(GL_FRAGMENT_SHADER, kOptionalStageFragment)});
  const ZividoStageConfig plain = {};
  backEnd.setStageConfig(kFragmentStage, &plain);
  const GLuint other = program({vertex, compiled(GL_FRAGMENT_SHADER, kOtherFragment)});
  bindVertexData();

  const size_t start = kernel().submittedBatches().size();
  gl("glUseProgram", scripted);
  draw();
  gl("glUseProgram", other);
  draw();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");

  const std::vector<SubmittedCommand> found = commands(start, {"PIXEL_SHADER_EXTRA"});
  // One command per draw, as each draw follows a change of the fragment variant.
  ASSERT_EQ(found.size(), 2u);
  // Dword 1: the valid bit 31 and the value in bits 27:26.
  EXPECT_EQ(found[0].command.dword(1) & (1u << 31 | 3u << 26), 1u << 31 | value << 26);
  EXPECT_EQ(found[1].command.dword(1) & (1u << 31 | 3u << 26), 1u << 31) << "the other variant's value is 0";
  backEnd.reset();
}

} // namespace
} // namespace qa::test
