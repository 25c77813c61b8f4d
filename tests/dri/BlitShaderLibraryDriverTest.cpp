// The early build of the internal blit shaders through the loaded driver:
// with "OGL_enableEarlyBlitShadersCompilation" set, the first context of a
// screen compiles every blit shader id that has a template, once, as a
// pixel stage, and later contexts of the screen reuse them.
#include "tests/support/LoadedDriverScreen.h"
#include "tests/support/StandInBackEnd.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Ids 0-91 less the two without a template, 62 and 63.
constexpr uint32_t kIdsWithTemplate = 92 - 2;
constexpr uint32_t kFragmentStage = 4;
constexpr uint32_t kCompileSlotFirst = 4;
constexpr uint32_t kStageCount = 6;

// Compile i builds the i-th id with a template, in id order.
uint32_t compileOfId(uint32_t id) { return id < 62 ? id : id - 2; }

class EarlyBlitShaderBuild : public LoadedDriverScreen {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    auto overrides = extraSettings();
    overrides.emplace_back("OGL_enableEarlyBlitShadersCompilation", "1");
    return overrides;
  }
  virtual std::vector<std::pair<std::string, std::string>> extraSettings() const { return {}; }

  void SetUp() override {
    LoadedDriverScreen::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    ASSERT_NE(backEnd.failCompile, nullptr) << dlerror();
    backEnd.reset();
  }

  void TearDown() override {
    for (DriContextHandle* context : contexts)
      core_->destroyContext(context);
    contexts.clear();
    LoadedDriverScreen::TearDown();
  }

  /// A compatibility context of the screen, kept until the test ends; null
  /// when the driver refuses it.
  DriContextHandle* createContext() {
    const uint32_t pairs[] = {0, 3, 1, 0, 2, 0};
    unsigned error = 0;
    DriContextHandle* context = dri2_->createContextAttribs(screen_->handle(), 0, screen_->configs()[0], nullptr, 3,
                                                            pairs, &error, nullptr);
    if (context)
      contexts.push_back(context);
    lastError = error;
    return context;
  }

  /// The bitcode compile request \p index carried.
  std::vector<uint8_t> requestBitcode(uint32_t index) const {
    std::vector<uint8_t> bytes(backEnd.bitcode(index, nullptr, 0));
    backEnd.bitcode(index, bytes.data(), bytes.size());
    return bytes;
  }

  StandInBackEnd backEnd;
  std::vector<DriContextHandle*> contexts;
  unsigned lastError = 0;
};

TEST_F(EarlyBlitShaderBuild, TheFirstContextCompilesEachIdWithATemplateOnceAsAPixelStage) {
  ASSERT_NE(createContext(), nullptr) << "error " << lastError;
  EXPECT_EQ(backEnd.compileRequests(), kIdsWithTemplate);
  uint8_t request[ZIVIDO_REQUEST_SIZE];
  for (uint32_t i = 0; i < backEnd.compileRequests(); ++i)
    EXPECT_EQ(backEnd.request(i, request), 1) << "compile " << i << " carried a module the verifier rejects";
  for (uint32_t slot : backEnd.compileSlots())
    EXPECT_EQ((slot - kCompileSlotFirst) % kStageCount, kFragmentStage) << "slot " << slot;

  backEnd.reset();
  ASSERT_NE(createContext(), nullptr) << "error " << lastError;
  EXPECT_EQ(backEnd.compileRequests(), 0u) << "a second context of the screen reuses the built ids";
}

TEST_F(EarlyBlitShaderBuild, IdsSharingATemplateCompileTheSameModuleInSeparateSlots) {
  ASSERT_NE(createContext(), nullptr) << "error " << lastError;
  ASSERT_EQ(backEnd.compileRequests(), kIdsWithTemplate);
  const std::vector<std::vector<uint32_t>> sameText = {
      {0, 3, 5, 6, 9, 11, 13}, // filtered copies of every surface kind
      {2, 4, 8, 10, 12, 14},   // filtered depth copies
      {19, 22, 25, 28, 31},    // unfiltered copies
      {39, 40, 41, 42},        // resolves by sample 0
      {15, 16},                // RGB from red texels, 1D and 2D
  };
  for (const auto& group : sameText)
    for (uint32_t id : group)
      EXPECT_EQ(requestBitcode(compileOfId(id)), requestBitcode(compileOfId(group[0]))) << id;
  EXPECT_NE(requestBitcode(compileOfId(0)), requestBitcode(compileOfId(2))) << "colour and depth copies differ";
  EXPECT_NE(requestBitcode(compileOfId(15)), requestBitcode(compileOfId(17))) << "RGB and BGR differ";
}

// Id 6 compiles the 2D filtered copy of id 5 under a key of its own (the
// texture-conversion group) and with bit 1 of its module's third
// stage-flag byte; ids 5 and 9 share key and module.
TEST_F(EarlyBlitShaderBuild, IdSixCompilesUnderAKeyAndStageFlagOfItsOwn) {
  constexpr uint32_t kStageFlagWord = 16, kDrawState = 56;
  ASSERT_NE(createContext(), nullptr) << "error " << lastError;
  ASSERT_EQ(backEnd.compileRequests(), kIdsWithTemplate);
  uint8_t requests[3][ZIVIDO_REQUEST_SIZE];
  const uint32_t ids[3] = {5, 6, 9};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(backEnd.request(compileOfId(ids[i]), requests[i]), 1) << ids[i];
  auto flagWord = [&](int i) {
    uint32_t word;
    std::memcpy(&word, requests[i] + kStageFlagWord, 4);
    return word;
  };
  EXPECT_EQ(flagWord(1), flagWord(0) | (1u << 17));
  EXPECT_EQ(flagWord(0) & (1u << 17), 0u);
  EXPECT_EQ(flagWord(2), flagWord(0));
  auto drawState = [&](int i) {
    return std::vector<uint8_t>(requests[i] + kDrawState, requests[i] + kDrawState + ZIVIDO_STATE_SIZE);
  };
  EXPECT_EQ(drawState(2), drawState(0)) << "one key for every other id";
  EXPECT_NE(drawState(1), drawState(0)) << "id 6's key reaches the compile";
}

// Screen teardown gives back every compiled program.
TEST_F(EarlyBlitShaderBuild, TheScreensTeardownReleasesEveryProgram) {
  auto liveOutputs = reinterpret_cast<uint32_t (*)()>(dlsym(backEnd.handle, "zividoLiveOutputs"));
  ASSERT_NE(liveOutputs, nullptr) << dlerror();
  const uint32_t outputsBefore = liveOutputs();
  ASSERT_NE(createContext(), nullptr) << "error " << lastError;
  EXPECT_EQ(liveOutputs(), outputsBefore + kIdsWithTemplate);
  for (DriContextHandle* context : contexts)
    core_->destroyContext(context);
  contexts.clear();
  EXPECT_EQ(liveOutputs(), outputsBefore + kIdsWithTemplate) << "the programs belong to the screen";
  screen_.reset();
  EXPECT_EQ(liveOutputs(), outputsBefore);
}

TEST_F(EarlyBlitShaderBuild, AFailedCompileFailsCreationAndKeepsTheIdsBuiltBeforeIt) {
  auto liveOutputs = reinterpret_cast<uint32_t (*)()>(dlsym(backEnd.handle, "zividoLiveOutputs"));
  ASSERT_NE(liveOutputs, nullptr) << dlerror();
  const uint32_t outputsBefore = liveOutputs();
  // Nothing else compiles during creation, so compile 5 is id 5's.
  backEnd.failCompile(5);
  EXPECT_EQ(createContext(), nullptr);
  EXPECT_NE(lastError, 0u);
  EXPECT_EQ(backEnd.compileRequests(), 6u) << "the build stops at the first failure";
  EXPECT_EQ(liveOutputs(), outputsBefore + 5) << "ids 0-4 stay built, the failed one leaves nothing";

  backEnd.reset();
  ASSERT_NE(createContext(), nullptr) << "error " << lastError;
  EXPECT_EQ(backEnd.compileRequests(), kIdsWithTemplate - 5) << "the next creation builds from id 5 on";
}

/// The factor the query-result module (the last id built) was compiled
/// with.
class QueryResultFactor : public EarlyBlitShaderBuild, public testing::WithParamInterface<const char*> {
protected:
  std::vector<std::pair<std::string, std::string>> extraSettings() const override {
    return {{"OGL_timestampMultiplier", GetParam()}};
  }

  /// The initializer of the query module's constant \p name; -1 when the
  /// module or the constant is missing.
  int64_t constantOfLastCompile(const char* name) {
    const uint32_t count = backEnd.compileRequests();
    if (count == 0)
      return -1;
    const std::vector<uint8_t> bytes = requestBitcode(count - 1);
    llvm::LLVMContext context;
    llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 "request");
    auto module = llvm::parseBitcodeFile(buffer, context);
    if (!module) {
      llvm::consumeError(module.takeError());
      return -1;
    }
    llvm::GlobalVariable* global = (*module)->getGlobalVariable(name);
    auto* value = global ? llvm::dyn_cast<llvm::ConstantInt>(global->getInitializer()) : nullptr;
    return value ? int64_t(value->getZExtValue()) : -1;
  }
};

TEST_P(QueryResultFactor, IsTheSettingUnlessItIsNegative) {
  ASSERT_NE(createContext(), nullptr) << "error " << lastError;
  const int64_t factor = constantOfLastCompile("TimestampToNanosecondsFactor");
  const int64_t setting = std::stoll(GetParam());
  if (setting >= 0) {
    EXPECT_EQ(factor, setting);
  } else {
    // The device's timestamp tick: 83 ns, or 52 ns on the platforms that
    // count faster.
    EXPECT_TRUE(factor == 83 || factor == 52) << factor;
  }
  EXPECT_EQ(constantOfLastCompile("TimestampBits"), int64_t(0xFFFFFFFFF));
  EXPECT_EQ(constantOfLastCompile("ResultIs32Bit"), 64);
}

INSTANTIATE_TEST_SUITE_P(Multipliers, QueryResultFactor, testing::Values("-1", "0", "5"));

} // namespace
} // namespace qa::test
