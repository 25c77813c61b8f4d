// What a stage's module updates hand on, as the back end sees them:
// programs linked through glCompileShader and glLinkProgram on the loaded
// driver, read back from the compile requests the back-end stand-in
// recorded, or from the program's binary. Every module carries the
// half-float denormal bit the setting asks for; a geometry module's
// clip-distance mask names the elements the shader writes when their
// indices are constant, and every declared one otherwise; the tessellation
// stages' results carry the program's primitive mode and spacing.
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

enum Stage : uint32_t { kVertex, kTessControl, kTessEvaluation, kGeometry, kFragment, kCompute };

/// Where the compile request keeps the module's option byte.
constexpr uint32_t kOptionByteOffset = 24;
constexpr uint8_t kHalfFloatDenormBit = 0x01;

struct ReceivedRequest {
  uint8_t bytes[ZIVIDO_REQUEST_SIZE] = {};
  std::unique_ptr<llvm::Module> module;
};
using Requests = std::map<uint32_t, ReceivedRequest>;

class StageResultsContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  /// Links \p stages through GL and answers every compile request the
  /// stand-in received for the link, by stage, with its module.
  Requests received(const std::vector<StageSource> &stages) {
    Requests requests;
    backEnd.reset();
    const GLuint program = linkedOf(stages);
    const std::vector<uint32_t> slots = backEnd.compileSlots();
    for (uint32_t r = 0; r < slots.size(); ++r) {
      SCOPED_TRACE(r);
      ReceivedRequest &received = requests[(slots[r] - 4) % 6];
      EXPECT_NE(backEnd.request(r, received.bytes), -1);
      std::string error;
      received.module = parseRequestModule(backEnd, r, context, &error);
      EXPECT_TRUE(received.module) << error;
    }
    gl("glDeleteProgram", program);
    backEnd.reset();
    return requests;
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
};

constexpr const char kVertex440[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char kFragment440[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr const char kControl[] = "#version 440\nlayout(vertices = 3) out;\nvoid main() {}\n";

class DenormSettingContext : public StageResultsContext,
                             public ::testing::WithParamInterface<std::pair<const char *, bool>> {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    if (!GetParam().first)
      return {};
    return {{"OGL_setHalfFloatDenormMode", GetParam().first}};
  }
};

// Every supported device has a render-core family that keeps half-float
// denormals, so the bit is set unless the setting is 0.
TEST_P(DenormSettingContext, EveryStageModuleCarriesTheDenormalBitTheSettingAsksFor) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  Requests requests =
      received({{GL_VERTEX_SHADER, kVertex440},
                {GL_TESS_CONTROL_SHADER, kControl},
                {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\nvoid main() {}\n"},
                {GL_GEOMETRY_SHADER, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                     "void main() { gl_Position = vec4(0.0); EmitVertex(); }\n"},
                {GL_FRAGMENT_SHADER, kFragment440}});
  ASSERT_EQ(requests.size(), 5u);
  for (auto &[stage, request] : requests) {
    SCOPED_TRACE(stage);
    EXPECT_EQ((request.bytes[kOptionByteOffset] & kHalfFloatDenormBit) != 0, GetParam().second);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, DenormSettingContext,
                         ::testing::Values(std::make_pair(nullptr, true), std::make_pair("-1", true),
                                           std::make_pair("0", false), std::make_pair("1", true)));

int64_t clipDistanceMaskOf(const llvm::Module *module) {
  const llvm::GlobalVariable *global = module ? module->getGlobalVariable("GsOutputClipDistanceMask") : nullptr;
  const auto *value =
      global && global->hasInitializer() ? llvm::dyn_cast<llvm::ConstantInt>(global->getInitializer()) : nullptr;
  return value ? value->getSExtValue() : -1;
}

// Writes with constant indices name the elements written; a write with a
// computed index could be to any of them, so the declared elements count.
TEST_F(StageResultsContext, AGeometryModulesClipMaskNamesTheElementsItWrites) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *what;
    const char *writes;
    int64_t mask;
  };
  const Case cases[] = {
      {"element 2 of 4", "gl_ClipDistance[2] = 1.0;", 0x4},
      {"elements 0 and 3 of 4", "gl_ClipDistance[0] = 1.0; gl_ClipDistance[3] = 0.5;", 0x9},
      {"a computed element of 4", "gl_ClipDistance[which] = 1.0;", 0xF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Requests requests = received(
        {{GL_VERTEX_SHADER, kVertex440},
         {GL_GEOMETRY_SHADER, std::string("#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                          "out float gl_ClipDistance[4];\nuniform int which;\n"
                                          "void main() { gl_Position = vec4(0.0); ") +
                                  c.writes + " EmitVertex(); }\n"},
         {GL_FRAGMENT_SHADER, kFragment440}});
    ASSERT_TRUE(requests.count(kGeometry));
    EXPECT_EQ(clipDistanceMaskOf(requests[kGeometry].module.get()), c.mask);
  }
}

/// The body of program binary \p bytes: after the 4-byte header, inflated
/// when the header says the container is compressed ('2').
std::vector<uint8_t> binaryBody(const std::vector<uint8_t> &bytes) {
  if (bytes.size() < 4)
    return {};
  if (bytes[1] != '2')
    return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
  std::vector<uint8_t> body(size_t(1) << 22);
  uLongf size = uLongf(body.size());
  EXPECT_EQ(uncompress(body.data(), &size, bytes.data() + 4, uLong(bytes.size() - 4)), Z_OK);
  body.resize(size);
  return body;
}

/// The stored stage-property block of a tessellation stage: the flag byte
/// (bit 0 equal-spaced quads, bit 1 point mode), the primitive mode, result
/// bytes 5 and 6, then the vertex count and the patch size as 32-bit words.
std::vector<uint8_t> tessellationProperties(uint8_t flags, uint8_t mode, uint8_t byte5, uint8_t byte6,
                                            uint32_t vertices, uint32_t patchSize) {
  std::vector<uint8_t> block = {flags, mode, byte5, byte6};
  for (uint32_t word : {vertices, patchSize})
    for (uint32_t shift = 0; shift < 32; shift += 8)
      block.push_back(uint8_t(word >> shift));
  return block;
}

bool holds(const std::vector<uint8_t> &body, const std::vector<uint8_t> &block) {
  return std::search(body.begin(), body.end(), block.begin(), block.end()) != body.end();
}

// A linked program's binary keeps each tessellation stage's properties as
// the link found them: byte 5 is the primitive mode (triangles 0, quads 1,
// isolines 2) in both stages, byte 6 of the evaluation stage its spacing
// (equal 0, fractional even 1, fractional odd 2), and the control stage's
// flag says whether the patches are quads with equal spacing. The control
// stage writes 11 vertices, so its patch size is the default 32.
TEST_F(StageResultsContext, TheTessellationStagesKeepTheProgramsPrimitiveModeAndSpacing) {
  struct Case {
    const char *layout;
    uint8_t mode;
    uint8_t spacing;
    uint8_t pointMode;
  };
  const Case cases[] = {
      {"triangles, fractional_odd_spacing", 0, 2, 0},
      {"quads", 1, 0, 0},
      {"quads, fractional_even_spacing", 1, 1, 0},
      {"isolines, fractional_odd_spacing", 2, 2, 0},
      {"triangles, fractional_even_spacing, cw, point_mode", 0, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layout);
    const GLuint program = linkedOf(
        {{GL_VERTEX_SHADER, kVertex440},
         {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 11) out;\nvoid main() {}\n"},
         {GL_TESS_EVALUATION_SHADER, std::string("#version 440\nlayout(") + c.layout +
                                         ") in;\nvoid main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n"},
         {GL_FRAGMENT_SHADER, kFragment440}});
    const GLint length = programParameter(program, GL_PROGRAM_BINARY_LENGTH);
    ASSERT_GT(length, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    GLsizei written = 0;
    GLenum format = 0;
    gl("glGetProgramBinary", program, GLsizei(length), &written, &format, static_cast<void *>(bytes.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> body = binaryBody(bytes);
    const uint8_t equalQuads = c.mode == 1 && c.spacing == 0 ? 1 : 0;
    const uint8_t pointBit = uint8_t(c.pointMode << 1);
    // The control stage records no spacing of its own: its byte 6 stays unset.
    EXPECT_TRUE(holds(body, tessellationProperties(uint8_t(equalQuads | pointBit), c.mode, c.mode, 0xFF, 11, 32)))
        << "control stage";
    EXPECT_TRUE(holds(body, tessellationProperties(pointBit, c.mode, c.mode, c.spacing, 11, 0)))
        << "evaluation stage";
    gl("glDeleteProgram", program);
  }
}

} // namespace
} // namespace qa::test
