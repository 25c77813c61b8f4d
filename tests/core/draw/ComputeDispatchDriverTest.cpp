// Compute dispatch through the loaded driver: the entry points' checks in
// an OpenGL ES 3.1 and a core 4.4 context (errors from glGetError, nothing
// reaching the GPU for a refused call), and dispatches of a linked compute
// program, whose batches are decoded: both pipeline switches around every
// dispatch, the kernel state, the walker's thread table and group counts;
// the variants the back end compiles for a share group and for a second
// key, with the recompile message of a debug context; and a failed
// compile, which leaves no walker and the pipeline in 3D.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kWalkerKey = 0x71050000;
constexpr uint32_t kDescriptorLoadKey = 0x70020000;
constexpr uint32_t kFrontEndKey = 0x70000000;
constexpr uint32_t kPipelineSelectKey = 0x69040000;
constexpr uint32_t kSelectCompute = 0x69041312;
constexpr uint32_t kSelect3D = 0x69041310;
constexpr uint32_t kComputeStage = 5;
constexpr uint32_t kLoadRegisterMemKey = 0x14800000;
constexpr uint32_t kDispatchDimensionX = 0x2500;
constexpr uint32_t kDispatchDimensionY = 0x2504;
constexpr uint32_t kDispatchDimensionZ = 0x2508;
constexpr uint32_t kWalkerIndirectBit = 1u << 10;
/// Compute kernel information fields the stand-in's answers carry.
constexpr uint32_t kSimdModeField = 704;
constexpr uint32_t kGroupSizeField = 708;
constexpr uint32_t kSwapField = 720;
/// The output's binding-table size: a kernel that binds nothing cannot
/// read gl_NumWorkGroups from a buffer.
constexpr uint32_t kBindingTableSizeField = 744;
constexpr uint32_t kComputeCompileSlots[] = {9, 15};

std::string computeSource(bool es, const char* body) {
  return std::string(es ? "#version 310 es\n" : "#version 430\n") + "layout(local_size_x = 64) in;\n" + body;
}

/// What a test asks of the stand-in's compute answers.
struct KernelAnswer {
  uint32_t simdMode;
  uint32_t groupSize;
  uint32_t swap;
  uint32_t bindingTableSize;
};

class ComputeDriver : public ShaderCompileContext {
protected:
  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
  }
  void TearDown() override {
    if (backEnd.ready())
      backEnd.reset();
    ShaderCompileContext::TearDown();
  }

  bool es() const { return request().Api == LoaderApi::Gles3; }

  void answerWith(const KernelAnswer& answer) {
    answerWords = {answer.simdMode, answer.groupSize, answer.swap, answer.bindingTableSize};
    patches = {{kSimdModeField, 4, &answerWords[0]}, {kGroupSizeField, 4, &answerWords[1]},
               {kSwapField, 4, &answerWords[2]}, {kBindingTableSizeField, 4, &answerWords[3]}};
    ZividoStageConfig config = {};
    config.patches = patches.data();
    config.patchCount = uint32_t(patches.size());
    backEnd.setStageConfig(kComputeStage, &config);
  }

  GLuint computeProgram(const char* body = "void main() {}\n") {
    return linkedOf({{GL_COMPUTE_SHADER, computeSource(es(), body)}});
  }

  /// A 12-byte dispatch-indirect buffer holding \p counts.
  static GLuint indirectBuffer(const uint32_t (&counts)[3]) {
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_DISPATCH_INDIRECT_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_DISPATCH_INDIRECT_BUFFER), GLsizeiptr(12), static_cast<const void*>(counts),
       GLenum(GL_STATIC_DRAW));
    return buffer;
  }

  /// The commands \p call sends, its batch submitted by glFinish.
  static std::vector<DecodedCommand> commandsOf(const std::function<void()>& call) {
    gl("glFinish");
    const size_t start = kernel().submittedBatches().size();
    call();
    gl("glFinish");
    std::vector<DecodedCommand> found;
    for (const SubmittedCommand& c : commandsSince(start))
      found.push_back(c.command);
    return found;
  }

  static std::vector<const DecodedCommand*> ofKey(const std::vector<DecodedCommand>& commands, uint32_t key) {
    std::vector<const DecodedCommand*> found;
    for (const DecodedCommand& c : commands)
      if (c.Header.commandKey() == key)
        found.push_back(&c);
    return found;
  }

  uint32_t computeCompiles() const {
    uint32_t n = 0;
    for (uint32_t slot : kComputeCompileSlots)
      n += backEnd.callsOf(slot);
    return n;
  }

  StandInBackEnd backEnd;
  std::vector<uint32_t> answerWords;
  std::vector<ZividoPatch> patches;
};

class ComputeEntryChecks : public ComputeDriver, public testing::WithParamInterface<ContextRequest> {
protected:
  ContextRequest request() const override { return GetParam(); }
};

// The argument checks come first and in their order; the program checks
// follow them. A refused call reaches the GPU with nothing.
TEST_P(ComputeEntryChecks, EveryRowAnswersItsErrorAndRefusedCallsSendNothing) {
  const GLuint vertexFragment = linkedOf(
      {{GL_VERTEX_SHADER, std::string(es() ? "#version 310 es\n" : "#version 430\n") + "void main() { gl_Position = vec4(0.0); }\n"},
       {GL_FRAGMENT_SHADER, std::string(es() ? "#version 310 es\nprecision mediump float;\n" : "#version 430\n") +
                                "out vec4 c;\nvoid main() { c = vec4(1.0); }\n"}});
  const GLuint compute = computeProgram();
  const uint32_t counts[3] = {1, 1, 1};
  const auto dispatch = [](GLuint x, GLuint y, GLuint z) { return [=] { gl("glDispatchCompute", x, y, z); }; };
  const auto indirect = [](int64_t offset) { return [=] { gl("glDispatchComputeIndirect", GLintptr(offset)); }; };
  const auto use = [](GLuint program) { gl("glUseProgram", program); };

  const std::vector<DecodedCommand> refused = commandsOf([&] {
    use(0);
    checkErrors({
        {"a zero count does nothing", dispatch(0, 5, 5), GL_NO_ERROR},
        {"65536 groups", dispatch(65536, 1, 1), GL_INVALID_VALUE},
        {"the zero test before the range", dispatch(0, 70000, 1), GL_NO_ERROR},
        {"no program", dispatch(1, 1, 1), GL_INVALID_OPERATION},
        {"an unaligned offset", indirect(2), GL_INVALID_VALUE},
        {"a negative offset", indirect(-4), GL_INVALID_VALUE},
        {"no dispatch-indirect buffer", indirect(0), GL_INVALID_OPERATION},
    });
    indirectBuffer(counts);
    checkErrors({
        {"the record past the end", indirect(4), GL_INVALID_OPERATION},
        {"an offset near 2^63", indirect(INT64_MAX - 3), GL_INVALID_OPERATION},
        {"no program, indirect", indirect(0), GL_INVALID_OPERATION},
    });
    use(vertexFragment);
    checkErrors({
        {"no compute stage", dispatch(1, 1, 1), GL_INVALID_OPERATION},
        {"no compute stage, indirect", indirect(0), GL_INVALID_OPERATION},
        {"65536 groups before the program check", dispatch(1, 65536, 1), GL_INVALID_VALUE},
    });
  });
  EXPECT_TRUE(ofKey(refused, kWalkerKey).empty());
  EXPECT_TRUE(ofKey(refused, kPipelineSelectKey).empty()) << "no refused call switched pipelines";

  use(compute);
  const std::vector<DecodedCommand> accepted = commandsOf([&] {
    checkErrors({
        {"the largest counts", dispatch(65535, 65535, 65535), GL_NO_ERROR},
        {"a 12-byte buffer at offset 0", indirect(0), GL_NO_ERROR},
    });
  });
  EXPECT_EQ(ofKey(accepted, kWalkerKey).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Contexts, ComputeEntryChecks,
                         testing::Values(ContextRequest::gles(3, 1), ContextRequest::core(4, 4)),
                         [](const testing::TestParamInfo<ContextRequest>& info) {
                           return std::string(info.param.Api == LoaderApi::Gles3 ? "Gles31" : "Core44");
                         });

class ComputeDispatchDriver : public ComputeDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4).debug(); }
};

// Each dispatch switches to compute and back inside the batch and sends
// its whole kernel state, then the walker of its thread table and counts.
TEST_F(ComputeDispatchDriver, EachDispatchIsBracketedBySwitchesAndCarriesItsWalker) {
  answerWith({1, 64, 1, 0});
  gl("glUseProgram", computeProgram());
  const std::vector<DecodedCommand> commands = commandsOf([] {
    gl("glDispatchCompute", GLuint(3), GLuint(5), GLuint(1));
    gl("glDispatchCompute", GLuint(3), GLuint(5), GLuint(1));
  });
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // From the first switch to compute: the kernel state's front end and
  // descriptor, the walker, the front-end reset and the way back to 3D.
  std::vector<uint32_t> order;
  for (const DecodedCommand& c : commands) {
    const uint32_t key = c.Header.commandKey();
    if (key == kPipelineSelectKey && (c.dword(0) == kSelectCompute || !order.empty()))
      order.push_back(c.dword(0));
    else if (!order.empty() && (key == kFrontEndKey || key == kDescriptorLoadKey || key == kWalkerKey))
      order.push_back(key);
  }
  const std::vector<uint32_t> oneDispatch = {kSelectCompute, kFrontEndKey, kDescriptorLoadKey, kWalkerKey,
                                             kFrontEndKey,  kSelect3D};
  std::vector<uint32_t> two = oneDispatch;
  two.insert(two.end(), oneDispatch.begin(), oneDispatch.end());
  EXPECT_EQ(order, two);
  const std::vector<const DecodedCommand*> walkers = ofKey(commands, kWalkerKey);
  ASSERT_EQ(walkers.size(), 2u);
  for (const DecodedCommand* w : walkers) {
    EXPECT_EQ(w->dword(4), 3u << 8 | 1u << 30) << "four SIMD16 threads";
    EXPECT_EQ(w->dword(14), 0xFFFFu);
    EXPECT_EQ(w->dword(7), 5u) << "the kernel swaps X and Y";
    EXPECT_EQ(w->dword(10), 3u);
    EXPECT_EQ(w->dword(12), 1u);
    EXPECT_EQ(w->dword(0) & (1u << 8 | 1u << 10), 0u) << "neither predicated nor indirect";
  }
}

// Without chosen answers the back end reports the shader's work-group
// size with SIMD16 (SIMD8 up to 8 invocations); the walker's thread
// fields follow it.
TEST_F(ComputeDispatchDriver, TheWalkerFollowsTheWorkGroupSizeOfTheShader) {
  struct Row {
    const char* layout;
    uint32_t dword4;
    uint32_t lastMask;
  };
  const Row rows[] = {
      {"local_size_x = 64", 3u << 8 | 1u << 30, 0xFFFF},
      {"local_size_x = 70", 4u << 8 | 1u << 30, 0x3F},
      {"local_size_x = 4, local_size_y = 2", 0u << 8 | 0u << 30, 0xFF},
      {"local_size_x = 3", 0u << 8 | 0u << 30, 0x7},
      {"local_size_x = 8, local_size_y = 8, local_size_z = 2", 7u << 8 | 1u << 30, 0xFFFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.layout);
    const std::string source = std::string(es() ? "#version 310 es\n" : "#version 430\n") + "layout(" + row.layout +
                               ") in;\nvoid main() {}\n";
    const GLuint program = linkedOf({{GL_COMPUTE_SHADER, source}});
    ASSERT_NE(program, 0u);
    gl("glUseProgram", program);
    const std::vector<DecodedCommand> commands =
        commandsOf([] { gl("glDispatchCompute", GLuint(2), GLuint(1), GLuint(1)); });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<const DecodedCommand*> walkers = ofKey(commands, kWalkerKey);
    ASSERT_EQ(walkers.size(), 1u);
    EXPECT_EQ(walkers[0]->dword(4), row.dword4);
    EXPECT_EQ(walkers[0]->dword(13), 0xFFFFFFFFu);
    EXPECT_EQ(walkers[0]->dword(14), row.lastMask);
    EXPECT_EQ(walkers[0]->dword(7), 2u);
  }
}

// An indirect dispatch loads the three counts from the bound buffer at
// its offset into the dispatch-dimension registers (X and Y from each
// other's words when the kernel swaps them) and the walker takes its
// counts from them.
TEST_F(ComputeDispatchDriver, AnIndirectDispatchLoadsItsCountsFromTheBufferAtTheOffset) {
  struct Row {
    uint32_t swap;
    uint32_t xWord;
    uint32_t yWord;
  };
  const Row rows[] = {{0, 0, 1}, {1, 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "swap " << row.swap);
    answerWith({1, 64, row.swap, 0});
    gl("glUseProgram", computeProgram());
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_DISPATCH_INDIRECT_BUFFER), buffer);
    const uint32_t words[4] = {9, 3, 5, 7};
    gl("glBufferData", GLenum(GL_DISPATCH_INDIRECT_BUFFER), GLsizeiptr(sizeof words), static_cast<const void*>(words),
       GLenum(GL_STATIC_DRAW));
    const std::vector<DecodedCommand> commands = commandsOf([] { gl("glDispatchComputeIndirect", GLintptr(4)); });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The register loads of the dimension registers, in order.
    std::vector<uint32_t> registers;
    std::vector<uint32_t> addresses;
    for (const DecodedCommand& c : commands) {
      if (c.Header.commandKey() != kLoadRegisterMemKey || c.Dwords.size() < 3)
        continue;
      if (c.dword(1) >= kDispatchDimensionX && c.dword(1) <= kDispatchDimensionZ) {
        registers.push_back(c.dword(1));
        addresses.push_back(c.dword(2));
      }
    }
    ASSERT_EQ(registers, (std::vector<uint32_t>{kDispatchDimensionX, kDispatchDimensionY, kDispatchDimensionZ}));
    // Word offsets relative to the buffer's first count (offset 4, word 1).
    const uint32_t base = addresses[0] - 4 * (1 + row.xWord);
    EXPECT_EQ(addresses[1] - base, 4 * (1 + row.yWord));
    EXPECT_EQ(addresses[2] - base, 4u * 3);
    const std::vector<const DecodedCommand*> walkers = ofKey(commands, kWalkerKey);
    ASSERT_EQ(walkers.size(), 1u);
    EXPECT_NE(walkers[0]->dword(0) & kWalkerIndirectBit, 0u) << "the counts come from the registers";
    EXPECT_EQ(walkers[0]->dword(4), 3u << 8 | 1u << 30);
    gl("glDeleteBuffers", GLsizei(1), &buffer);
  }
}

// A variant compiled once serves every context of the share group; a
// second key compiles once more and says so on a debug context.
TEST_F(ComputeDispatchDriver, OneCompilePerKeyServesTheShareGroupAndASecondKeyIsAnnounced) {
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  answerWith({0, 64, 0, 4});
  const GLuint program = computeProgram("shared uint s;\nvoid main() { s = gl_NumWorkGroups.x; }\n");
  gl("glUseProgram", program);
  ASSERT_EQ(computeCompiles(), 1u) << "the link compiled the first variant";
  drainLog();
  gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1));
  EXPECT_EQ(computeCompiles(), 1u) << "the link's key";
  EXPECT_EQ(drainLog(), "");

  DriContextHandle* second = createContext(request(), Context);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(core_->bindContext(second, Drawable, Drawable), 1);
  gl("glUseProgram", program);
  gl("glDispatchCompute", GLuint(2), GLuint(1), GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  core_->unbindContext(second);
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyContext(second);
  EXPECT_EQ(computeCompiles(), 1u) << "the other context found the variant in the shared map";

  const uint32_t counts[3] = {2, 2, 2};
  indirectBuffer(counts);
  gl("glDispatchComputeIndirect", GLintptr(0));
  gl("glDispatchComputeIndirect", GLintptr(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(computeCompiles(), 2u) << "the indirect key with gl_NumWorkGroups is a variant of its own";
  uint8_t request[ZIVIDO_REQUEST_SIZE];
  ASSERT_NE(backEnd.request(1, request), -1);
  EXPECT_EQ(request[56] & 1u, 1u) << "the record's thread-groups-indirect bit reached the back end";
  GLenum source = 0, type = 0, severity = 0;
  GLuint id = 0;
  GLsizei length = 0;
  std::vector<GLchar> text(256);
  ASSERT_EQ(gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id, &severity,
                       &length, text.data()),
            1u);
  const std::string message = text.data();
  const std::string expected = "Compute shader recompiled due to state change.";
  ASSERT_GE(message.size(), expected.size()) << message;
  EXPECT_EQ(message.substr(message.size() - expected.size()), expected);
  EXPECT_EQ(id, 6u);
  EXPECT_EQ(type, GLenum(GL_DEBUG_TYPE_PERFORMANCE));
  EXPECT_EQ(drainLog(), "") << "once";
}

class ComputeDispatchPlainDriver : public ComputeDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

TEST_F(ComputeDispatchPlainDriver, ASecondKeyIsSilentWithoutADebugContext) {
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  answerWith({0, 64, 0, 4});
  gl("glUseProgram", computeProgram("shared uint s;\nvoid main() { s = gl_NumWorkGroups.x; }\n"));
  drainLog();
  const uint32_t counts[3] = {2, 2, 2};
  indirectBuffer(counts);
  gl("glDispatchComputeIndirect", GLintptr(0));
  EXPECT_EQ(computeCompiles(), 2u);
  EXPECT_EQ(drainLog(), "");
}

// A key whose compile fails leaves the dispatch without a kernel: no
// kernel state, no walker, and the pipeline back in 3D.
TEST_F(ComputeDispatchDriver, AFailedCompileLeavesNoWalkerAndThePipelineIn3D) {
  answerWith({0, 64, 0, 4});
  gl("glUseProgram", computeProgram("shared uint s;\nvoid main() { s = gl_NumWorkGroups.x; }\n"));
  const uint32_t counts[3] = {1, 1, 1};
  indirectBuffer(counts);
  const auto setFaults = reinterpret_cast<void (*)(uint32_t)>(dlsym(backEnd.handle, "zividoSetFaults"));
  ASSERT_NE(setFaults, nullptr);
  setFaults(ZIVIDO_FAIL_COMPILE);
  // The failed dispatch, then one of the link's key, which has its kernel.
  const std::vector<DecodedCommand> commands = commandsOf([&] {
    gl("glDispatchComputeIndirect", GLintptr(0));
    setFaults(0);
    gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1));
  });
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> order;
  for (const DecodedCommand& c : commands) {
    const uint32_t key = c.Header.commandKey();
    if (key == kPipelineSelectKey && (c.dword(0) == kSelectCompute || !order.empty()))
      order.push_back(c.dword(0));
    else if (!order.empty() && (key == kDescriptorLoadKey || key == kWalkerKey))
      order.push_back(key);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{kSelectCompute, kSelect3D, kSelectCompute, kDescriptorLoadKey, kWalkerKey,
                                          kSelect3D}));
  EXPECT_NE(drainLog().find("Compute dispatch skipped"), std::string::npos);
}

} // namespace
} // namespace qa::test
