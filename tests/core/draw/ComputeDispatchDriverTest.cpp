// Compute dispatch through the loaded driver: the entry points' checks in
// an OpenGL ES 3.1 and a core 4.4 context (errors from glGetError, nothing
// reaching the GPU for a refused call), and dispatches of a linked compute
// program, whose batches are decoded: both pipeline switches around every
// dispatch, the kernel state, the walker's thread table and group counts;
// the variants the back end compiles for a share group and for a second
// key, with the recompile message of a debug context; a failed compile,
// which leaves no walker and the pipeline in 3D; and what a dispatch binds,
// read from GPU memory through its interface descriptor: sampled textures
// with their sampler states and border colours, uniform and storage block
// ranges, image units, the default uniform block and the indirect counts,
// also when a draw of a pipeline's graphics stages comes between a change
// and the dispatch; and the bindless base sent again on the way back to 3D
// once the context has handles.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StageDebugSurfaces.h"
#include "tests/support/StandInBackEnd.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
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

// Inside glBegin/glEnd a dispatch is refused before its argument checks and
// sends nothing; after glEnd the same dispatch runs.
TEST_F(ComputeDriver, InsideBeginEndADispatchIsRefusedBeforeItsArguments) {
  gl("glUseProgram", computeProgram());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<DecodedCommand> inside = commandsOf([&] {
    checkErrorsInsideBeginEnd({
        {"a dispatch", [] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); }, GL_INVALID_OPERATION},
        {"not GL_INVALID_VALUE: the primitive is checked first",
         [] { gl("glDispatchCompute", GLuint(65536), GLuint(1), GLuint(1)); }, GL_INVALID_OPERATION},
    });
  });
  EXPECT_TRUE(ofKey(inside, kWalkerKey).empty());
  const std::vector<DecodedCommand> after =
      commandsOf([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ofKey(after, kWalkerKey).size(), 1u);
}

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

/// A simulated GPU that offers bindless handles.
class ComputeBindlessDriver : public ComputeDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.DeviceId = 0x6F02;
    return gpu;
  }

  /// The base-address commands of a dispatch's way back to 3D: those
  /// after its last 3D selection.
  static size_t baseAddressesAfterTheDispatch() {
    const std::vector<DecodedCommand> commands =
        commandsOf([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
    size_t found = 0;
    for (const DecodedCommand& c : commands) {
      const uint32_t key = c.Header.commandKey();
      if (key == kPipelineSelectKey && c.dword(0) == kSelect3D)
        found = 0;
      else if (key == kBaseAddressKey)
        ++found;
    }
    return found;
  }

  static constexpr uint32_t kBaseAddressKey = 0x61010000;
};

// Draws after a dispatch read bindless handles through the bindless base,
// which the way back to 3D sends again once the context has handles.
TEST_F(ComputeBindlessDriver, TheWayBackTo3DSendsTheBindlessBaseOnceTheContextHasHandles) {
  answerWith({1, 64, 1, 0});
  gl("glUseProgram", computeProgram());
  EXPECT_EQ(baseAddressesAfterTheDispatch(), 1u) << "the state base address alone";

  GLuint texture = 0;
  gl("glGenTextures", 1, &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), 1, GLenum(GL_RGBA8), 4, 4);
  const GLuint64 handle = gl<GLuint64>("glGetTextureHandleARB", texture);
  ASSERT_NE(handle, 0u);
  gl("glMakeTextureHandleResidentARB", handle);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(baseAddressesAfterTheDispatch(), 2u) << "the state base address, then the bindless base";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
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

//===-- What a dispatch binds ---------------------------------------------===//

/// Binding-table entries of a compute table.
constexpr uint32_t kTableEntries = 80;
constexpr uint32_t kTextureEntryBase = 16;
constexpr uint32_t kStorageEntryBase = 56;
constexpr uint32_t kSurfaceBytes = 64;
constexpr uint32_t kSamplerBytes = 16;
/// The surface-state heap's base: dword 4 of a batch's first command.
constexpr uint64_t kSurfaceBaseByte = 16;
/// The dynamic-state heap's base: dword 6 of a later state-base command.
constexpr uint32_t kDynamicStateBaseDword = 6;
constexpr uint32_t kSurface2D = 1;
constexpr uint32_t kSurfaceBuffer = 4;
constexpr uint32_t kWrapRepeatMode = 0;
constexpr uint32_t kWrapBorderMode = 4;

/// What the last dispatch of a call's batches bound, read from GPU memory
/// the way the GPU reads it: the interface descriptor's binding table and
/// sampler table.
struct DispatchTables {
  /// Entry index -> surface state (16 dwords); only entries other than 0.
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> entries;
  /// Where the descriptor's sampler table starts in GPU memory.
  uint64_t samplerTable = 0;
  uint64_t dynamicBase = 0;
  /// The addresses the X dispatch dimension was loaded from.
  std::vector<uint64_t> dimensionLoads;
  bool descriptorSeen = false;
};

class ComputeBindingDriver : public ComputeDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  GLuint use(const char* body) {
    const GLuint program = computeProgram(body);
    gl("glUseProgram", program);
    return program;
  }

  /// A complete RGBA8 2D texture of one level, bound to \p unit.
  static GLuint texture(GLenum unit, GLsizei width, GLsizei height) {
    GLuint t = 0;
    gl("glActiveTexture", unit);
    gl("glGenTextures", GLsizei(1), &t);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), t);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), width, height);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_LINEAR));
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    return t;
  }

  static GLuint bufferOf(GLenum target, GLsizeiptr bytes) {
    GLuint b = 0;
    gl("glGenBuffers", GLsizei(1), &b);
    gl("glBindBuffer", target, b);
    std::vector<uint8_t> zeros(size_t(bytes), 0);
    gl("glBufferData", target, bytes, static_cast<const void*>(zeros.data()), GLenum(GL_STATIC_DRAW));
    return b;
  }

  /// Runs \p call, flushes and reads what its last dispatch bound.
  static DispatchTables dispatchAndRead(const std::function<void()>& call) {
    gl("glFinish");
    const size_t first = kernel().submittedBatches().size();
    call();
    gl("glFinish");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    DispatchTables tables;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      readBatch(batches[b], tables);
    return tables;
  }

  static std::vector<uint32_t> gpuWords(uint64_t address, uint32_t bytes) {
    std::vector<uint32_t> words(bytes / 4);
    EXPECT_TRUE(kernel().readGpuMemory(address, words.data(), bytes));
    return words;
  }

  static void readBatch(const sim::SubmittedBatch& batch, DispatchTables& tables) {
    const sim::SubmittedRelocation* surfaceBase = relocationAt(batch, kSurfaceBaseByte);
    ASSERT_NE(surfaceBase, nullptr) << "the batch points at its surface states";
    const uint64_t surfaces = surfaceBase->TargetAddress;
    for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
      const std::string name = c.name();
      if (name == "STATE_BASE_ADDRESS" && c.At != 0) {
        if (const sim::SubmittedRelocation* base = relocationAt(batch, c.byteOffset(kDynamicStateBaseDword)))
          tables.dynamicBase = (base->TargetAddress + base->Delta) & ~0xFFFull;
      } else if (c.Header.commandKey() == kLoadRegisterMemKey && c.Dwords.size() >= 3 &&
                 c.dword(1) == kDispatchDimensionX) {
        if (const sim::SubmittedRelocation* at = relocationAt(batch, c.byteOffset(2)))
          tables.dimensionLoads.push_back(at->TargetAddress + at->Delta);
      } else if (c.Header.commandKey() == kDescriptorLoadKey) {
        ASSERT_NE(tables.dynamicBase, 0u) << "a descriptor before any heap";
        readDescriptor(surfaces, gpuWords(tables.dynamicBase + c.dword(3), 32), tables);
      }
    }
  }

  static void readDescriptor(uint64_t surfaces, const std::vector<uint32_t>& descriptor, DispatchTables& tables) {
    tables.descriptorSeen = true;
    tables.entries.clear();
    const std::vector<uint32_t> table = gpuWords(surfaces + (descriptor[4] & 0xFFE0), kTableEntries * 4);
    for (uint32_t i = 0; i < kTableEntries; ++i)
      if (table[i] != 0)
        tables.entries.emplace_back(i, gpuWords(surfaces + (table[i] & ~0x3Fu), kSurfaceBytes));
    tables.samplerTable = tables.dynamicBase + (descriptor[3] & ~31u);
  }

  static const std::vector<uint32_t>* entryAt(const DispatchTables& tables, uint32_t index) {
    for (const auto& [at, state] : tables.entries)
      if (at == index)
        return &state;
    return nullptr;
  }

  static uint32_t field(uint32_t word, uint32_t low, uint32_t high) { return word >> low & ((2u << (high - low)) - 1); }

  /// Whether the range of one of the buffer slots below the texture
  /// entries holds the four floats \p value one after another.
  static bool aBufferSlotHolds(const DispatchTables& tables, const float (&value)[4]) {
    for (const auto& [index, words] : tables.entries) {
      const DecodedSurfaceState state = decodeSurfaceState(words.data());
      if (index >= kTextureEntryBase || state.type != kSurfaceBuffer || state.surfaceBase == 0)
        continue;
      // Uniform buffers count 16-byte elements.
      const std::vector<uint32_t> block = gpuWords(state.surfaceBase, bufferElements(state) * 16);
      for (size_t i = 0; i + 4 <= block.size(); i += 4)
        if (std::memcmp(&block[i], value, sizeof value) == 0)
          return true;
    }
    return false;
  }

  /// The element count of a buffer surface (its width, height and depth
  /// fields hold the count minus one).
  static uint32_t bufferElements(const DecodedSurfaceState& state) {
    return ((state.width - 1) | (state.height - 1) << 7 | (state.depth - 1) << 21) + 1;
  }
};

// A compute shader sampling a texture finds it at entry 16 + its sampler
// slot (the sampler's explicit binding) with the unit's texture, and its
// sampler state at the same slot with the texture's filters; a border wrap
// mode gives the state a copy of the border colour, a repeating one none.
TEST_F(ComputeBindingDriver, ASampledTextureGetsItsEntryAndItsSamplerState) {
  struct Row {
    const char* what;
    GLint wrap;
    uint32_t mode;
  };
  const Row rows[] = {{"repeat", GL_REPEAT, kWrapRepeatMode}, {"clamp to border", GL_CLAMP_TO_BORDER, kWrapBorderMode}};
  const GLuint program = use("layout(binding = 2) uniform sampler2D s;\nshared vec4 r;\n"
                             "void main() { r = textureLod(s, vec2(0.5), 0.0); }\n");
  ASSERT_NE(program, 0u);
  // Unit 0 holds a texture of another size: the entry shows which unit it
  // describes.
  texture(GL_TEXTURE0, 4, 4);
  constexpr uint32_t kSlot = 2;
  texture(GL_TEXTURE2, 16, 8);
  const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gl("glActiveTexture", GLenum(GL_TEXTURE2));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_S), row.wrap);
    gl("glTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), border);
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    const DispatchTables tables =
        dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
    ASSERT_TRUE(tables.descriptorSeen);
    const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase + kSlot);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entryAt(tables, kTextureEntryBase), nullptr) << "slot 0 samples nothing";
    const DecodedSurfaceState state = decodeSurfaceState(entry->data());
    EXPECT_EQ(state.type, kSurface2D);
    EXPECT_EQ(state.width, 16u) << "the texture of unit 2";
    EXPECT_EQ(state.height, 8u);
    EXPECT_NE(state.surfaceBase, 0u) << "relocated to the texture's storage";
    ASSERT_NE(tables.samplerTable, 0u);
    const std::vector<uint32_t> sampler = gpuWords(tables.samplerTable + kSlot * kSamplerBytes, kSamplerBytes);
    EXPECT_EQ(field(sampler[0], 14, 16), 0u) << "GL_NEAREST minification";
    EXPECT_EQ(field(sampler[0], 17, 19), 1u) << "GL_LINEAR magnification";
    EXPECT_EQ(field(sampler[3], 6, 8), row.mode) << "the s wrap mode";
    const uint32_t borderAt = sampler[2] & 0x00FFFFC0u;
    if (row.mode != kWrapBorderMode) {
      EXPECT_EQ(borderAt, 0u) << "no border colour for a repeating sampler";
      continue;
    }
    ASSERT_NE(borderAt, 0u);
    float copied[4] = {};
    const std::vector<uint32_t> words = gpuWords(tables.dynamicBase + borderAt, 16);
    std::memcpy(copied, words.data(), sizeof copied);
    EXPECT_EQ(std::vector<float>(copied, copied + 4), std::vector<float>(border, border + 4));
  }
}

/// The sampled-texture program on a simulated GPU that offers bindless
/// handles.
class ComputeBindlessBindingDriver : public ComputeBindingDriver {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.DeviceId = 0x6F02;
    return gpu;
  }
};

// A texture with a bindless handle keeps its parameters, but the integer
// form still stores the border colour as given (four 32-bit values,
// unconverted): the next dispatch that samples the texture through its
// unit finds the new colour in its sampler state, while the other forms
// of the border colour are refused.
TEST_F(ComputeBindlessBindingDriver, TheIntegerBorderColourOfATextureWithAHandleIsStored) {
  const GLuint program = use("layout(binding = 2) uniform sampler2D s;\nshared vec4 r;\n"
                             "void main() { r = textureLod(s, vec2(0.5), 0.0); }\n");
  ASSERT_NE(program, 0u);
  constexpr uint32_t kSlot = 2;
  const GLuint sampled = texture(GL_TEXTURE2, 16, 8);
  gl("glActiveTexture", GLenum(GL_TEXTURE2));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_S), GLint(GL_CLAMP_TO_BORDER));
  ASSERT_NE(gl<GLuint64>("glGetTextureHandleARB", sampled), 0u);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  // The words of four floats, so that the sampler state's float border
  // colour shows them as they were stored.
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  GLint words[4] = {};
  std::memcpy(words, colour, sizeof words);
  const GLint asInts[4] = {1, 0, 0, 1};
  const float asFloats[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  checkErrors({
      {"glTexParameterIiv", [&] { gl("glTexParameterIiv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), words); },
       GL_NO_ERROR},
      {"glTexParameteriv", [&] { gl("glTexParameteriv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), asInts); },
       GL_INVALID_OPERATION},
      {"glTexParameterfv",
       [&] { gl("glTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), asFloats); },
       GL_INVALID_OPERATION},
  });
  gl("glActiveTexture", GLenum(GL_TEXTURE0));

  const DispatchTables tables = dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
  ASSERT_TRUE(tables.descriptorSeen);
  ASSERT_NE(tables.samplerTable, 0u);
  const std::vector<uint32_t> sampler = gpuWords(tables.samplerTable + kSlot * kSamplerBytes, kSamplerBytes);
  EXPECT_EQ(field(sampler[3], 6, 8), kWrapBorderMode);
  const uint32_t borderAt = sampler[2] & 0x00FFFFC0u;
  ASSERT_NE(borderAt, 0u);
  const std::vector<uint32_t> stored = gpuWords(tables.dynamicBase + borderAt, 16);
  EXPECT_EQ(stored, std::vector<uint32_t>(words, words + 4));
}

// GL_TEXTURE_CUBE_MAP_SEAMLESS gives every sampler state the seamless cube
// edge mode (dword 1 bit 0) whatever its own seamless flag, from the next
// dispatch on, and switching it off takes it back.
TEST_F(ComputeBindingDriver, TheSeamlessSwitchSetsTheCubeEdgeModeOfTheSamplerStates) {
  const GLuint program = use("layout(binding = 2) uniform sampler2D s;\nshared vec4 r;\n"
                             "void main() { r = textureLod(s, vec2(0.5), 0.0); }\n");
  ASSERT_NE(program, 0u);
  constexpr uint32_t kSlot = 2;
  texture(GL_TEXTURE2, 16, 8);
  const struct Step {
    const char* what;
    const char* call;
    uint32_t cubeEdge;
  } steps[] = {
      {"off at first", nullptr, 0},
      {"glEnable", "glEnable", 1},
      {"still on", nullptr, 1},
      {"glDisable", "glDisable", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.call)
      gl(step.call, GLenum(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DispatchTables tables =
        dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
    ASSERT_NE(tables.samplerTable, 0u);
    const std::vector<uint32_t> sampler = gpuWords(tables.samplerTable + kSlot * kSamplerBytes, kSamplerBytes);
    EXPECT_EQ(sampler[1] & 1u, step.cubeEdge);
  }
}

// The ranges bound with glBindBufferRange reach the compute table: the
// uniform block's in its buffer slot below 16 (16-byte elements), the
// storage block's at entry 56, its first storage unit (bytes); each
// surface covers the range and starts at its offset.
TEST_F(ComputeBindingDriver, BufferRangesGetTheirBufferSurfaces) {
  struct Row {
    GLintptr uniformOffset;
    GLintptr storageOffset;
  };
  const Row rows[] = {{0, 0}, {256, 512}};
  constexpr GLsizeiptr kUniformBytes = 64, kStorageBytes = 1024;
  use("layout(std140, binding = 3) uniform U { vec4 u; };\n"
      "layout(std430, binding = 1) buffer B { vec4 v[]; };\n"
      "void main() { v[gl_LocalInvocationIndex] = u; }\n");
  const GLuint uniforms = bufferOf(GL_UNIFORM_BUFFER, 1024);
  const GLuint storage = bufferOf(GL_SHADER_STORAGE_BUFFER, 4096);
  uint64_t firstUniformBase = 0, firstStorageBase = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "offsets " << row.uniformOffset << ", " << row.storageOffset);
    gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), uniforms, row.uniformOffset, kUniformBytes);
    gl("glBindBufferRange", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(1), storage, row.storageOffset, kStorageBytes);
    const DispatchTables tables = dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
    ASSERT_TRUE(tables.descriptorSeen);

    std::vector<DecodedSurfaceState> bufferSlots;
    for (const auto& [index, words] : tables.entries)
      if (index < kTextureEntryBase)
        bufferSlots.push_back(decodeSurfaceState(words.data()));
    ASSERT_EQ(bufferSlots.size(), 1u) << "the uniform block is the one buffer slot the shader reads";
    EXPECT_EQ(bufferSlots[0].type, kSurfaceBuffer);
    EXPECT_EQ(bufferElements(bufferSlots[0]), uint32_t(kUniformBytes / 16));

    const std::vector<uint32_t>* block = entryAt(tables, kStorageEntryBase);
    ASSERT_NE(block, nullptr) << "the storage block is storage unit 0";
    const DecodedSurfaceState state = decodeSurfaceState(block->data());
    EXPECT_EQ(state.type, kSurfaceBuffer);
    EXPECT_EQ(bufferElements(state), uint32_t(kStorageBytes));
    ASSERT_NE(state.surfaceBase, 0u);
    if (row.storageOffset == 0) {
      firstUniformBase = bufferSlots[0].surfaceBase;
      firstStorageBase = state.surfaceBase;
      continue;
    }
    EXPECT_EQ(bufferSlots[0].surfaceBase - firstUniformBase, uint64_t(row.uniformOffset));
    EXPECT_EQ(state.surfaceBase - firstStorageBase, uint64_t(row.storageOffset));
  }
}

// The storage units in the order the link numbers them: the storage block
// at entry 56, the atomic-counter buffer after it at 57, the image at 58,
// naming the texture bound to its image unit.
TEST_F(ComputeBindingDriver, StorageBlocksCountersAndImagesTakeTheStorageEntriesInOrder) {
  use("layout(std430, binding = 0) buffer B { uint v[]; };\n"
      "layout(binding = 0, offset = 0) uniform atomic_uint counter;\n"
      "layout(rgba8, binding = 1) writeonly uniform highp image2D img;\n"
      "void main() { v[0] = atomicCounterIncrement(counter); imageStore(img, ivec2(0), vec4(1.0)); }\n");
  gl("glBindBufferBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(0), bufferOf(GL_SHADER_STORAGE_BUFFER, 256));
  constexpr GLsizeiptr kCounterBytes = 32;
  gl("glBindBufferBase", GLenum(GL_ATOMIC_COUNTER_BUFFER), GLuint(0),
     bufferOf(GL_ATOMIC_COUNTER_BUFFER, kCounterBytes));
  // Unit 0 holds an image of another size: the entry shows which unit it
  // describes.
  gl("glBindImageTexture", GLuint(0), texture(GL_TEXTURE0, 4, 4), GLint(0), GLboolean(GL_FALSE), GLint(0),
     GLenum(GL_WRITE_ONLY), GLenum(GL_RGBA8));
  gl("glBindImageTexture", GLuint(1), texture(GL_TEXTURE1, 16, 8), GLint(0), GLboolean(GL_FALSE), GLint(0),
     GLenum(GL_WRITE_ONLY), GLenum(GL_RGBA8));
  const DispatchTables tables = dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
  ASSERT_TRUE(tables.descriptorSeen);
  const std::vector<uint32_t>* block = entryAt(tables, kStorageEntryBase);
  ASSERT_NE(block, nullptr);
  const DecodedSurfaceState blockState = decodeSurfaceState(block->data());
  EXPECT_EQ(blockState.type, kSurfaceBuffer);
  EXPECT_EQ(bufferElements(blockState), 256u);
  const std::vector<uint32_t>* counters = entryAt(tables, kStorageEntryBase + 1);
  ASSERT_NE(counters, nullptr) << "the counter buffer after the storage block";
  const DecodedSurfaceState counterState = decodeSurfaceState(counters->data());
  EXPECT_EQ(counterState.type, kSurfaceBuffer);
  EXPECT_EQ(bufferElements(counterState), uint32_t(kCounterBytes));
  const std::vector<uint32_t>* image = entryAt(tables, kStorageEntryBase + 2);
  ASSERT_NE(image, nullptr) << "the image after both";
  const DecodedSurfaceState state = decodeSurfaceState(image->data());
  EXPECT_EQ(state.type, kSurface2D);
  EXPECT_EQ(state.width, 16u) << "the texture of image unit 1";
  EXPECT_EQ(state.height, 8u);
  EXPECT_NE(state.surfaceBase, 0u);
}

// A buffer texture on an image unit is addressed in its buffer: the
// image's storage entry is a buffer surface over the texture's range, at
// the buffer's memory.
TEST_F(ComputeBindingDriver, ABufferTextureImageIsABufferSurfaceOverItsRange) {
  use("layout(rgba32f, binding = 0) writeonly uniform highp imageBuffer img;\n"
      "void main() { imageStore(img, 0, vec4(1.0)); }\n");
  constexpr GLsizeiptr kBytes = 1024;
  const GLuint buffer = bufferOf(GL_TEXTURE_BUFFER, kBytes);
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_BUFFER), texture);
  gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_RGBA32F), buffer);
  gl("glBindImageTexture", GLuint(0), texture, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_WRITE_ONLY),
     GLenum(GL_RGBA32F));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DispatchTables whole = dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
  ASSERT_TRUE(whole.descriptorSeen);
  const std::vector<uint32_t>* image = entryAt(whole, kStorageEntryBase);
  ASSERT_NE(image, nullptr);
  const DecodedSurfaceState state = decodeSurfaceState(image->data());
  EXPECT_EQ(state.type, kSurfaceBuffer);
  EXPECT_EQ(bufferElements(state), uint32_t(kBytes / 16)) << "texels of 16 bytes";
  EXPECT_NE(state.surfaceBase, 0u) << "relocated to the buffer";

  // A range of the same buffer starts further in.
  constexpr GLintptr kOffset = 256;
  gl("glTexBufferRange", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_RGBA32F), buffer, kOffset, GLsizeiptr(512));
  gl("glBindImageTexture", GLuint(0), texture, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_WRITE_ONLY),
     GLenum(GL_RGBA32F));
  const DispatchTables range = dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
  const std::vector<uint32_t>* ranged = entryAt(range, kStorageEntryBase);
  ASSERT_NE(ranged, nullptr);
  const DecodedSurfaceState rangedState = decodeSurfaceState(ranged->data());
  EXPECT_EQ(rangedState.type, kSurfaceBuffer);
  EXPECT_EQ(bufferElements(rangedState), 512u / 16);
  EXPECT_EQ(rangedState.surfaceBase, state.surfaceBase + uint64_t(kOffset));
}

// An indirect dispatch of a shader that reads gl_NumWorkGroups binds the
// dispatch-indirect buffer at the first buffer slot the shader leaves
// free, starting at the counts the walker's registers are loaded from;
// another offset moves it with them.
TEST_F(ComputeBindingDriver, TheIndirectCountsAreBoundWhereTheWalkerReadsThem) {
  answerWith({1, 64, 0, 4});
  use("layout(std140, binding = 0) uniform U { uvec4 u; };\nshared uvec3 n;\n"
      "void main() { n = gl_NumWorkGroups + u.xyz; }\n");
  const GLuint uniforms = bufferOf(GL_UNIFORM_BUFFER, 256);
  gl("glBindBufferBase", GLenum(GL_UNIFORM_BUFFER), GLuint(0), uniforms);
  const uint32_t counts[8] = {1, 1, 1, 1, 2, 2, 2, 2};
  bufferOf(GL_DISPATCH_INDIRECT_BUFFER, sizeof counts);
  gl("glBufferSubData", GLenum(GL_DISPATCH_INDIRECT_BUFFER), GLintptr(0), GLsizeiptr(sizeof counts),
     static_cast<const void*>(counts));
  for (GLintptr offset : {GLintptr(0), GLintptr(16)}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    const DispatchTables tables = dispatchAndRead([=] { gl("glDispatchComputeIndirect", offset); });
    ASSERT_TRUE(tables.descriptorSeen);
    ASSERT_EQ(tables.dimensionLoads.size(), 1u);
    std::vector<std::pair<uint32_t, DecodedSurfaceState>> buffers;
    for (const auto& [index, words] : tables.entries)
      if (index < kTextureEntryBase)
        buffers.emplace_back(index, decodeSurfaceState(words.data()));
    ASSERT_EQ(buffers.size(), 2u) << "the uniform block and the counts";
    const auto counted = std::find_if(buffers.begin(), buffers.end(), [&](const auto& b) {
      return b.second.surfaceBase == tables.dimensionLoads[0];
    });
    ASSERT_NE(counted, buffers.end()) << "a buffer entry starts at the counts";
    const uint32_t other = counted == buffers.begin() ? buffers[1].first : buffers[0].first;
    EXPECT_EQ(counted->first, other == 0 ? 1u : 0u) << "the lowest slot the uniform block leaves free";
    EXPECT_EQ(counted->second.type, kSurfaceBuffer);
  }
}

// A compute shader whose default uniform block lives in memory (an array
// indexed at run time) finds each value set through glUniform in the
// uploaded block that its buffer slot names.
TEST_F(ComputeBindingDriver, TheDefaultBlockIsUploadedAndBoundAtItsBufferSlot) {
  const GLuint program = use("uniform vec4 big[64];\nuniform int k;\n"
                             "layout(std430, binding = 0) buffer O { vec4 o; };\n"
                             "void main() { o = big[k]; }\n");
  const GLuint out = bufferOf(GL_SHADER_STORAGE_BUFFER, 64);
  gl("glBindBufferBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(0), out);
  gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "k"), GLint(7));
  const GLint element = gl<GLint>("glGetUniformLocation", program, "big[7]");
  ASSERT_GE(element, 0);
  const float values[][4] = {{1.5f, 2.5f, 3.5f, 4.5f}, {-8.0f, 16.0f, 0.125f, 3.0f}};
  for (const auto& value : values) {
    SCOPED_TRACE(testing::Message() << "big[7].x = " << value[0]);
    gl("glUniform4f", element, value[0], value[1], value[2], value[3]);
    const DispatchTables tables = dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
    ASSERT_TRUE(tables.descriptorSeen);
    EXPECT_TRUE(aBufferSlotHolds(tables, value)) << "a buffer slot's range holds the value";
  }
}

/// A pipeline whose graphics stages draw a point and whose compute stage
/// reads a sampler, a uniform block, a storage block, an image and its
/// default block, so that draws and dispatches take turns on one context.
class ComputeAfterDrawDriver : public ComputeBindingDriver {
protected:
  static constexpr const char* kVertex = "#version 430\n"
                                         "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n"
                                         "void main() { gl_Position = vec4(0.0); gl_PointSize = 1.0; }\n";
  static constexpr const char* kFragment = "#version 430\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  static constexpr const char* kCompute =
      "#version 430\nlayout(local_size_x = 64) in;\n"
      "layout(binding = 2) uniform sampler2D s;\n"
      "layout(std140, binding = 3) uniform U { vec4 u; };\n"
      "layout(std430, binding = 1) buffer B { vec4 v[]; };\n"
      "layout(rgba8, binding = 1) writeonly uniform image2D img;\n"
      "uniform vec4 big[64];\nuniform int k;\n"
      "void main() {\n"
      "  v[gl_LocalInvocationIndex] = big[k] + u + textureLod(s, vec2(0.5), 0.0);\n"
      "  imageStore(img, ivec2(0), vec4(1.0));\n"
      "}\n";

  static GLuint shaderProgram(GLenum type, const char* source) {
    const GLuint program =
        gl<GLuint>("glCreateShaderProgramv", type, GLsizei(1), static_cast<const GLchar* const*>(&source));
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), GL_TRUE) << programInfoLog(program);
    return program;
  }

  void SetUp() override {
    ComputeBindingDriver::SetUp();
    if (HasFatalFailure())
      return;
    compute = shaderProgram(GL_COMPUTE_SHADER, kCompute);
    GLuint pipeline = 0, vertexArray = 0;
    gl("glGenProgramPipelines", GLsizei(1), &pipeline);
    gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), shaderProgram(GL_VERTEX_SHADER, kVertex));
    gl("glUseProgramStages", pipeline, GLbitfield(GL_FRAGMENT_SHADER_BIT),
       shaderProgram(GL_FRAGMENT_SHADER, kFragment));
    gl("glUseProgramStages", pipeline, GLbitfield(GL_COMPUTE_SHADER_BIT), compute);
    gl("glBindProgramPipeline", pipeline);
    gl("glActiveShaderProgram", pipeline, compute);
    gl("glGenVertexArrays", GLsizei(1), &vertexArray);
    gl("glBindVertexArray", vertexArray);
    uniforms = bufferOf(GL_UNIFORM_BUFFER, 1024);
    storage = bufferOf(GL_SHADER_STORAGE_BUFFER, 4096);
    gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), uniforms, GLintptr(0), GLsizeiptr(64));
    gl("glBindBufferRange", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(1), storage, GLintptr(0), GLsizeiptr(1024));
    texture(GL_TEXTURE2, 16, 8);
    gl("glBindImageTexture", GLuint(1), texture(GL_TEXTURE3, 16, 8), GLint(0), GLboolean(GL_FALSE), GLint(0),
       GLenum(GL_WRITE_ONLY), GLenum(GL_RGBA8));
    gl("glUniform1i", gl<GLint>("glGetProgramResourceLocation", compute, GLenum(GL_UNIFORM), "k"), GLint(7));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// The storage entry that holds a 2D surface: the image's.
  static const std::vector<uint32_t>* imageEntry(const DispatchTables& tables) {
    for (const auto& [index, words] : tables.entries)
      if (index >= kStorageEntryBase && decodeSurfaceState(words.data()).type == kSurface2D)
        return &words;
    return nullptr;
  }

  /// The buffer surface of \p states that starts within the \p bytes from
  /// \p base (a buffer's address as an earlier dispatch found it).
  static const DecodedSurfaceState* surfaceFrom(const std::vector<DecodedSurfaceState>& states, uint64_t base,
                                                uint64_t bytes) {
    for (const DecodedSurfaceState& state : states)
      if (state.surfaceBase >= base && state.surfaceBase < base + bytes)
        return &state;
    return nullptr;
  }

  GLuint compute = 0;
  GLuint uniforms = 0;
  GLuint storage = 0;
};

// A draw between a change and the next dispatch leaves the change to the
// dispatch: a uniform value, a uniform and a storage range, the texture on
// the sampler's unit and the texture of the image unit each reach the
// dispatch after a draw of the pipeline's graphics stages.
TEST_F(ComputeAfterDrawDriver, ADrawLeavesEachChangeToTheNextDispatch) {
  const DispatchTables before = dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
  ASSERT_TRUE(before.descriptorSeen);
  std::vector<DecodedSurfaceState> buffersBefore;
  for (const auto& [index, words] : before.entries)
    if (index < kTextureEntryBase)
      buffersBefore.push_back(decodeSurfaceState(words.data()));
  const std::vector<uint32_t>* storageBefore = entryAt(before, kStorageEntryBase);
  ASSERT_NE(storageBefore, nullptr);
  const uint64_t storageBase = decodeSurfaceState(storageBefore->data()).surfaceBase;
  const DecodedSurfaceState* uniformBefore = nullptr;
  for (const DecodedSurfaceState& state : buffersBefore)
    if (bufferElements(state) == 64 / 16)
      uniformBefore = &state;
  ASSERT_NE(uniformBefore, nullptr) << "the uniform block's 64-byte range";
  const uint64_t uniformBase = uniformBefore->surfaceBase;

  const float value[4] = {-8.0f, 16.0f, 0.125f, 3.0f};
  struct Row {
    const char* what;
    std::function<void()> change;
    std::function<void(const DispatchTables&)> check;
  };
  const Row rows[] = {
      {"a uniform value",
       [&] {
         const GLint element = gl<GLint>("glGetUniformLocation", compute, "big[7]");
         gl("glUniform4f", element, value[0], value[1], value[2], value[3]);
       },
       [&](const DispatchTables& t) { EXPECT_TRUE(aBufferSlotHolds(t, value)); }},
      {"a uniform range",
       [&] {
         gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), uniforms, GLintptr(256), GLsizeiptr(64));
       },
       [&](const DispatchTables& t) {
         std::vector<DecodedSurfaceState> states;
         for (const auto& [index, words] : t.entries)
           if (index < kTextureEntryBase)
             states.push_back(decodeSurfaceState(words.data()));
         const DecodedSurfaceState* state = surfaceFrom(states, uniformBase, 1024);
         ASSERT_NE(state, nullptr);
         EXPECT_EQ(state->surfaceBase - uniformBase, 256u);
       }},
      {"a storage range",
       [&] {
         gl("glBindBufferRange", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(1), storage, GLintptr(512),
            GLsizeiptr(1024));
       },
       [&](const DispatchTables& t) {
         const std::vector<uint32_t>* entry = entryAt(t, kStorageEntryBase);
         ASSERT_NE(entry, nullptr);
         EXPECT_EQ(decodeSurfaceState(entry->data()).surfaceBase - storageBase, 512u);
       }},
      {"the sampler unit's texture", [&] { texture(GL_TEXTURE2, 32, 4); },
       [&](const DispatchTables& t) {
         const std::vector<uint32_t>* entry = entryAt(t, kTextureEntryBase + 2);
         ASSERT_NE(entry, nullptr);
         EXPECT_EQ(decodeSurfaceState(entry->data()).width, 32u);
       }},
      {"the image unit's texture",
       [&] {
         gl("glBindImageTexture", GLuint(1), texture(GL_TEXTURE3, 8, 2), GLint(0), GLboolean(GL_FALSE), GLint(0),
            GLenum(GL_WRITE_ONLY), GLenum(GL_RGBA8));
       },
       [&](const DispatchTables& t) {
         const std::vector<uint32_t>* entry = imageEntry(t);
         ASSERT_NE(entry, nullptr);
         EXPECT_EQ(decodeSurfaceState(entry->data()).width, 8u);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.change();
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the draw runs";
    const DispatchTables tables = dispatchAndRead([] { gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1)); });
    ASSERT_TRUE(tables.descriptorSeen);
    row.check(tables);
  }
}

/// A GPU that preempts compute threads mid-thread, with a system kernel of
/// the stand-in's whose kernel information has code, asks for the second
/// buffer and gives a debug-surface size; with the resource streamer (the
/// device's default) or without it.
class ComputeSystemRoutineDriver : public ComputeDriver, public testing::WithParamInterface<bool> {
protected:
  bool streamer() const { return GetParam(); }
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    if (streamer())
      return {};
    return {{"OGL_disableResourceStreamer", "1"}};
  }
  static constexpr uint32_t kCodeBytes = 192;
  static constexpr uint32_t kDebugSurfaceBytes = 12288;
  static constexpr uint32_t kRoutineCodeHeader = 0x61020001;
  static constexpr uint32_t kSecondBufferHeader = 0x61040001;
  static constexpr uint32_t kLoadRegisterImmHeader = 0x11000001;
  static constexpr uint32_t kSurfaceBaseByte = 16;

  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.Param2054 = 1; // the kernel allows mid-thread preemption
    return gpu;
  }
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
  void SetUp() override {
    // The description is in place before the first context asks for it.
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
    backEnd.setSystemKernelInfo(kCodeBytes, 1, kDebugSurfaceBytes);
    ComputeDriver::SetUp();
  }

  /// One dispatch's batch, decoded, with the positions of its switch to
  /// compute and of its walker.
  struct Dispatch {
    sim::SubmittedBatch batch;
    std::vector<DecodedCommand> commands;
    size_t select = 0;
    size_t walker = 0;
  };
  static Dispatch dispatchOnce() {
    gl("glFinish");
    const size_t start = kernel().submittedBatches().size();
    gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1));
    gl("glFinish");
    Dispatch d;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = start; b < batches.size(); ++b) {
      std::vector<DecodedCommand> commands = decodeBatch(batches[b].Dwords).Commands;
      for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i].dword(0) == kSelectCompute) {
          d.select = i;
          d.batch = batches[b];
          d.commands = std::move(commands);
          break;
        }
      if (!d.commands.empty())
        break;
    }
    while (d.walker < d.commands.size() && d.commands[d.walker].Header.commandKey() != kWalkerKey)
      ++d.walker;
    return d;
  }

  /// The commands of \p d from its switch to compute up to its walker
  /// whose header is \p header.
  static std::vector<size_t> inKernelState(const Dispatch& d, uint32_t header) {
    std::vector<size_t> found;
    for (size_t i = d.select; i < d.walker; ++i)
      if (d.commands[i].dword(0) == header)
        found.push_back(i);
    return found;
  }
};

// The first dispatch after the system kernel was made writes the system
// routine's state in its kernel state, as every batch start writes it: no
// system-thread register loads ("OGL_enableSystemThread" is fixed at 0),
// the routine's code address (read), the second buffer's address (written),
// and for each 3D stage a new binding table whose entry 0 is a buffer
// surface of the debug-surface size over the debug-surface buffer, before
// the media front end. The second dispatch writes none of it.
TEST_P(ComputeSystemRoutineDriver, OnlyTheFirstDispatchWritesTheSystemRoutineState) {
  gl("glUseProgram", computeProgram());
  const Dispatch first = dispatchOnce();
  const Dispatch second = dispatchOnce();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_FALSE(first.commands.empty()) << "the first dispatch reached the kernel";
  ASSERT_FALSE(second.commands.empty()) << "the second dispatch reached the kernel";
  ASSERT_LT(first.walker, first.commands.size());
  ASSERT_LT(second.walker, second.commands.size());

  for (size_t i = first.select; i < first.walker; ++i) {
    const DecodedCommand& c = first.commands[i];
    const bool systemThreadLoad = c.dword(0) == kLoadRegisterImmHeader && (c.dword(1) == 0x20EC || c.dword(1) == 0xE400);
    EXPECT_FALSE(systemThreadLoad) << "a system-thread register load";
  }
  const std::vector<size_t> code = inKernelState(first, kRoutineCodeHeader);
  const std::vector<size_t> secondBuffer = inKernelState(first, kSecondBufferHeader);
  ASSERT_EQ(code.size(), 1u) << "the routine's code address";
  ASSERT_EQ(secondBuffer.size(), 1u) << "the second buffer's address";
  const sim::SubmittedRelocation* codeAddress = relocationAt(first.batch, first.commands[code[0]].byteOffset(1));
  const sim::SubmittedRelocation* bufferAddress = relocationAt(first.batch, first.commands[secondBuffer[0]].byteOffset(1));
  ASSERT_NE(codeAddress, nullptr);
  ASSERT_NE(bufferAddress, nullptr);
  EXPECT_EQ(codeAddress->WriteDomain, 0u) << "the GPU only reads the code";
  std::vector<uint8_t> codeBytes(kCodeBytes);
  ASSERT_TRUE(kernel().readGpuMemory(codeAddress->TargetAddress + codeAddress->Delta, codeBytes.data(), kCodeBytes));
  EXPECT_EQ(codeBytes, std::vector<uint8_t>(kCodeBytes, 0x5A)) << "the stand-in's kernel code";
  EXPECT_EQ(bufferAddress->WriteDomain, 2u) << "the GPU writes the second buffer";
  EXPECT_NE(bufferAddress->TargetHandle, codeAddress->TargetHandle);

  const sim::SubmittedRelocation* surfaceBase = relocationAt(first.batch, kSurfaceBaseByte);
  ASSERT_NE(surfaceBase, nullptr);
  const uint64_t heap = surfaceBase->TargetAddress;
  const auto readWord = surfaceHeapReader(heap);
  // The batch start's tables come first in the batch; the dispatch's own
  // follow its switch to compute.
  const std::vector<StageTableEntry> atStart = stageEntryZero(first.commands, 0, readWord);
  const std::vector<StageTableEntry> inDispatch = stageEntryZero(first.commands, first.select, readWord);
  ASSERT_EQ(atStart.size(), 5u);
  ASSERT_LT(atStart.back().pointer, first.select);
  ASSERT_EQ(inDispatch.size(), 5u) << "every 3D stage gets its pointer, in order";
  const std::vector<size_t> frontEnd = [&] {
    std::vector<size_t> found;
    for (size_t i = first.select; i < first.walker; ++i)
      if (first.commands[i].Header.commandKey() == kFrontEndKey)
        found.push_back(i);
    return found;
  }();
  ASSERT_FALSE(frontEnd.empty());
  uint64_t debugBase = 0;
  for (size_t stage = 0; stage < inDispatch.size(); ++stage) {
    SCOPED_TRACE(testing::Message() << "stage " << stage);
    const StageTableEntry& entry = inDispatch[stage];
    EXPECT_GT(entry.pointer, secondBuffer[0]);
    EXPECT_LT(entry.pointer, frontEnd.back()) << "the routine's state comes before the media front end";
    EXPECT_EQ(entry.edited, streamer()) << "an edit of the streamer's table, else a table in the heap";
    EXPECT_NE(entry.tableField, atStart[stage].tableField) << "a new binding table";
    EXPECT_NE(entry.surface, atStart[stage].surface) << "a surface state of its own";
    ASSERT_NE(entry.surface, 0u) << "entry 0 names the debug surface";
    DecodedSurfaceState decoded{};
    ASSERT_TRUE(readHeapSurfaceState(heap, entry.surface, decoded));
    EXPECT_EQ(decoded.type, kBufferSurfaceType);
    EXPECT_EQ(bufferElementsOf(decoded), kDebugSurfaceBytes);
    if (stage == 0)
      debugBase = decoded.surfaceBase;
    EXPECT_EQ(decoded.surfaceBase, debugBase) << "one debug-surface buffer";
  }
  EXPECT_NE(debugBase, 0u);
  EXPECT_NE(debugBase, bufferAddress->TargetAddress) << "not the second buffer";
  EXPECT_NE(debugBase, codeAddress->TargetAddress) << "not the code";

  EXPECT_TRUE(inKernelState(second, kRoutineCodeHeader).empty());
  EXPECT_TRUE(inKernelState(second, kSecondBufferHeader).empty());
  for (size_t i = second.select; i < second.walker; ++i) {
    const DecodedCommand& c = second.commands[i];
    for (size_t stage = 0; stage < 5; ++stage) {
      EXPECT_NE(c.dword(0), kStagePointerHeaders[stage]) << "no stage pointer in the second dispatch";
      EXPECT_NE(c.Header.commandKey(), kStageEditKeys[stage]) << "no stage edit in the second dispatch";
    }
  }
  EXPECT_FALSE(stageEntryZero(second.commands, 0, readWord).empty()) << "its batch start still binds them";
}

// The dispatch that gave the 3D stages their debug-surface tables leaves
// the draws' tables to be published again: the draw after it, of a
// pipeline whose state did not change, points the vertex stage (which
// reads a uniform block) and the fragment stage at tables of their own
// once more, which the draw after that no longer needs.
TEST_P(ComputeSystemRoutineDriver, TheDrawAfterTheFirstDispatchPointsTheStagesAtTheirOwnTables) {
  const auto stageProgram = [](GLenum type, const char* source) {
    return gl<GLuint>("glCreateShaderProgramv", type, GLsizei(1), static_cast<const GLchar* const*>(&source));
  };
  GLuint pipeline = 0, vertexArray = 0, block = 0;
  gl("glGenProgramPipelines", GLsizei(1), &pipeline);
  gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT),
     stageProgram(GL_VERTEX_SHADER, "#version 430\n"
                                    "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n"
                                    "layout(std140, binding = 0) uniform V { vec4 p; };\n"
                                    "void main() { gl_Position = p; gl_PointSize = 1.0; }\n"));
  gl("glUseProgramStages", pipeline, GLbitfield(GL_FRAGMENT_SHADER_BIT),
     stageProgram(GL_FRAGMENT_SHADER, "#version 430\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
  gl("glUseProgramStages", pipeline, GLbitfield(GL_COMPUTE_SHADER_BIT),
     stageProgram(GL_COMPUTE_SHADER, "#version 430\nlayout(local_size_x = 64) in;\nvoid main() {}\n"));
  gl("glBindProgramPipeline", pipeline);
  gl("glGenVertexArrays", GLsizei(1), &vertexArray);
  gl("glBindVertexArray", vertexArray);
  gl("glGenBuffers", GLsizei(1), &block);
  gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), block);
  gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(256), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(0), block, GLintptr(0), GLsizeiptr(16));
  const auto draw = [] { gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1)); };
  commandsOf([&] {
    draw();
    draw();
  });
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  // One batch: the dispatch writes the debug tables, the draws follow.
  gl("glFinish");
  const size_t start = kernel().submittedBatches().size();
  gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1));
  draw();
  draw();
  gl("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<DecodedCommand> commands;
  for (const SubmittedCommand& c : commandsSince(start))
    commands.push_back(c.command);
  constexpr uint32_t kPrimitiveKey = 0x7B000000;
  size_t select = 0, walker = 0;
  std::vector<size_t> drawsAt;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].dword(0) == kSelectCompute && !walker)
      select = i;
    else if (commands[i].Header.commandKey() == kWalkerKey && !walker)
      walker = i;
    else if (commands[i].Header.commandKey() == kPrimitiveKey && walker)
      drawsAt.push_back(i);
  }
  ASSERT_GT(walker, select);
  ASSERT_EQ(drawsAt.size(), 2u);
  const auto pointers = [&](size_t stage, size_t from, size_t to) {
    std::vector<uint32_t> fields;
    for (size_t i = from; i < to; ++i)
      if (commands[i].dword(0) == kStagePointerHeaders[stage])
        fields.push_back(commands[i].dword(1));
    return fields;
  };
  for (size_t stage : {size_t(0), size_t(2)}) {
    SCOPED_TRACE(stage == 0 ? "the vertex stage" : "the fragment stage");
    const std::vector<uint32_t> dispatch = pointers(stage, select, walker);
    const std::vector<uint32_t> firstDraw = pointers(stage, walker, drawsAt[0]);
    ASSERT_EQ(dispatch.size(), 1u) << "the dispatch's debug table";
    ASSERT_FALSE(firstDraw.empty()) << "the draw after it points the stage again";
    EXPECT_NE(firstDraw.back(), dispatch[0]) << "at a table of the draw's own";
    EXPECT_TRUE(pointers(stage, drawsAt[0], drawsAt[1]).empty()) << "the next draw keeps it";
  }
}

INSTANTIATE_TEST_SUITE_P(Streamer, ComputeSystemRoutineDriver, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithTheResourceStreamer" : "WithoutIt");
                         });

} // namespace
} // namespace qa::test
