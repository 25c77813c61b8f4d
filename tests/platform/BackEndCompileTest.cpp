// The driver's compile entry against the zivido.so stand-in, loaded through
// the driver's back-end loading path: the request the library receives,
// the entry and release slots of each stage and compiler kind, and real
// back-end output through serialisation, reload and release; then the
// stage modules of a program linked by the real front end.
#include "tests/platform/BackendTestSupport.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/program_metadata/BackEndCompile.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "platform/backend/Zivido.h"
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include <cstring>
#include <vector>

namespace qa::test {
namespace {

// Copies the bytes out because an offset into a byte buffer need not suit a uint32_t read through
// a cast pointer. The caller keeps offset + 4 inside the buffer.
uint32_t wordAt(const uint8_t *bytes, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}

uint64_t quadAt(const uint8_t *bytes, uint32_t offset) {
  uint64_t value;
  std::memcpy(&value, bytes + offset, 8);
  return value;
}

/// A blob's pointer and length fields in a stage output record.
struct Blob {
  // Both members are byte offsets into the record, not values: {688, 712} means an 8-byte pointer
  // at 688 and a 32-bit length at 712.
  uint32_t pointer, length;
};

// Returns ~0u when nothing was recorded, so a comparison with a real slot fails. The count is
// tested first because count - 1 would wrap at zero.
uint32_t lastSlot() {
  ZividoCall call = {};
  const uint32_t count = zividoCallCount();
  if (count)
    zividoGetCall(count - 1, &call);
  return count ? call.slot : ~0u;
}

class BackEndCompileTest : public BackendFixture {
protected:
  // The library's record is cleared before the base fixture runs. The kind 11 block is a copy of
  // the fixture's block, so it can be made only once that block exists; just the core family
  // differs, and that is what selects the other compiler kind.
  void SetUp() override {
    zividoReset();
    BackendFixture::SetUp();
    owned.platform = block;
    kind11Block = *block;
    kind11Block.platform.eRenderCoreFamily = CORE_ORV8;
  }
  // The counters are read after the base teardown, so that its releases count, and before the
  // reset that prepares the next test.
  void TearDown() override {
    BackendFixture::TearDown();
    EXPECT_EQ(zividoLiveOutputs(), 0u) << "every back-end output was released";
    EXPECT_EQ(zividoMisuseCount(), 0u);
    zividoReset();
  }

  /// The compiler context of a GPU of \p kind (11 or 12).
  const ShaderCompilerContext *compilerOfKind(int32_t kind) {
    // The one context is shared: a later call with the other kind also changes the platform seen
    // through a pointer returned earlier.
    owned.platform = kind == kVxcFamilyK11 ? &kind11Block : block;
    return &owned.compiler;
  }

  OwnedShaderCompilerContext owned;
  ShaderPlatformBlock kind11Block = {};
  uint8_t request[kBackEndRequestSize] = {};
};

TEST_F(BackEndCompileTest, TheRequestHoldsTheModulesWordsAndTheCallersBytes) {
  ShaderIrModule &vertex = makeModule(0);
  vertex.setStageFlagWord(0x04030201u);
  vertex.thirdMaskByte = 0x55;
  vertex.optionByte = 0x66;
  vertex.stageWord = 0x1122334455667788ull;
  // A step of 3 does not repeat within 256 bytes, so a block copied from a shifted position would
  // not compare equal.
  for (uint32_t i = 0; i < kBackEndRequestSize; ++i)
    request[i] = uint8_t(i * 3 + 1);
  CompiledVariant variant;
  ASSERT_TRUE(compileWithBackEnd(compilerOfKind(kVxcFamilyK12), request, vertex, variant));
  EXPECT_EQ(lastSlot(), 10u);

  uint8_t seen[ZIVIDO_REQUEST_SIZE];
  ASSERT_EQ(zividoGetCompileRequest(0, seen), 1) << "the bitcode verified";
  uint8_t none[ZIVIDO_REQUEST_SIZE];
  EXPECT_EQ(zividoGetCompileRequest(1, none), -1) << "one request";
  // The library gets the address of the module's own bitcode, not of a copy, so the module must
  // stay alive and unchanged during the compile.
  EXPECT_EQ(quadAt(seen, 0), uint64_t(reinterpret_cast<uintptr_t>(vertex.bitcode().data())));
  EXPECT_EQ(quadAt(seen, 8), vertex.bitcode().size());
  EXPECT_EQ(wordAt(seen, 16), 0x04030201u);
  EXPECT_EQ(seen[20], 0x55);
  EXPECT_EQ(seen[24], 0x66);
  EXPECT_EQ(quadAt(seen, 48), 0x1122334455667788ull);
  // These bytes fill the gaps after the one-byte fields at 20 and 24. The request must be zeroed
  // before it is filled, or stale bytes would show here.
  for (uint32_t zero : {21u, 22u, 23u, 25u, 26u, 27u, 28u, 29u, 30u, 31u})
    EXPECT_EQ(seen[zero], 0) << zero;
  for (uint32_t i = 32; i < 48; ++i)
    EXPECT_EQ(seen[i], 0) << i;
  EXPECT_EQ(std::memcmp(seen + 56, request, kBackEndRequestSize), 0);

  ExecutableShader *executable = variant.executable;
  ASSERT_NE(executable, nullptr);
  EXPECT_EQ(executable->stage, 0);
  EXPECT_EQ(executable->compilerKind(), kVxcFamilyK12);
  EXPECT_EQ(executable->fragmentValue, 0xFFFFFFFFu);
  ASSERT_NE(executable->record(), nullptr);
  // A vertex record has its kernel length at 696. A fragment record has a pointer at that offset
  // and its first length at 712, so offsets cannot be shared between stages.
  EXPECT_EQ(wordAt(executable->record(), 696), 64u) << "the stand-in's default kernel";
  executable->destroyAndFree();
  EXPECT_EQ(lastSlot(), 28u) << "released through the kind's vertex release slot";
}

TEST_F(BackEndCompileTest, EachStageAndKindReachesItsCompileAndReleaseSlots) {
  struct Case {
    int32_t kind;
    // The slot is base plus stage: kind 12 at stage 4 compiles through 10 + 4 = 14 and releases
    // through 28 + 4 = 32.
    uint32_t compileBase, releaseBase;
  } cases[] = {{kVxcFamilyK11, 4, 22}, {kVxcFamilyK12, 10, 28}};
  for (const Case &c : cases)
    for (uint8_t stage = 0; stage < 6; ++stage) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " stage " << int(stage));
      CompiledVariant variant;
      ASSERT_TRUE(compileWithBackEnd(compilerOfKind(c.kind), request, makeModule(stage), variant));
      EXPECT_EQ(lastSlot(), c.compileBase + stage);
      ASSERT_NE(variant.executable->holder, nullptr);
      variant.executable->destroyAndFree();
      EXPECT_EQ(lastSlot(), c.releaseBase + stage);
    }
}

TEST_F(BackEndCompileTest, OtherKindsAndStagesAndFailedCompiles) {
  ShaderPlatformBlock otherKind = *block;
  otherKind.platform.eRenderCoreFamily = CORE_ORV9_NEXT;
  owned.platform = &otherKind;
  CompiledVariant variant;
  // An unsupported kind still leaves an executable behind although the call returns false, so the
  // caller has to destroy it.
  EXPECT_FALSE(compileWithBackEnd(&owned.compiler, request, makeModule(4), variant));
  ASSERT_NE(variant.executable, nullptr) << "an executable without holder";
  EXPECT_EQ(variant.executable->holder, nullptr);
  EXPECT_EQ(zividoCallCount(), 0u) << "the library is not asked";
  variant.executable->destroyAndFree();

  CompiledVariant untouched;
  ShaderIrModule &noStage = makeModule(0);
  // Stages run from 0 to 5, so 6 is the first invalid one. This is refused before an executable is
  // made, and nothing has to be freed.
  noStage.stage = 6;
  EXPECT_FALSE(compileWithBackEnd(compilerOfKind(kVxcFamilyK12), request, noStage, untouched));
  EXPECT_EQ(untouched.executable, nullptr);

  zividoSetFaults(ZIVIDO_FAIL_COMPILE);
  CompiledVariant failed;
  EXPECT_FALSE(compileWithBackEnd(compilerOfKind(kVxcFamilyK11), request, makeModule(3), failed));
  ASSERT_NE(failed.executable, nullptr);
  EXPECT_EQ(failed.executable->holder, nullptr) << "what the library stored: nothing";
  // With no holder there is no output to hand back. A release of a null output would raise the
  // misuse count that TearDown expects to be zero.
  failed.executable->destroyAndFree();
}

TEST_F(BackEndCompileTest, RealOutputGoesThroughSerialisationReloadAndRelease) {
  const uint8_t kernels[3][40] = {{1, 2, 3}, {4, 5}, {6}};
  const uint16_t entries16[] = {0x0102, 0x0304, 0x0506, 0x0708};
  uint8_t entries12[24];
  uint8_t tail[256];
  uint8_t holderBlock[64];
  for (uint32_t i = 0; i < 24; ++i)
    entries12[i] = uint8_t(0xC0 + i);
  for (uint32_t i = 0; i < 256; ++i)
    tail[i] = uint8_t(255 - i);
  for (uint32_t i = 0; i < 64; ++i)
    holderBlock[i] = uint8_t(i + 1);
  // The patch covers record bytes 424 to 679 and so ends before the first kernel pointer at 688.
  const ZividoPatch patch = {424, 256, tail};
  ZividoStageConfig config = {};
  for (uint32_t b = 0; b < 3; ++b) {
    config.kernels[b] = kernels[b];
    config.kernelSizes[b] = 40 - 10 * b;
  }
  // The 16 counts bits and the 12 counts bytes: four entries of 2 bytes make 8 bytes, two entries
  // of 12 bytes make 24.
  config.entries16 = entries16;
  config.entries16Count = 4;
  config.entries12 = entries12;
  config.entries12Count = 2;
  config.block = holderBlock;
  config.blockSize = 64;
  config.patches = &patch;
  config.patchCount = 1;
  // The configuration holds pointers to the local arrays, which therefore have to live until the
  // compile below has used them.
  zividoSetStageConfig(4, &config);

  CompiledVariant variant;
  ASSERT_TRUE(compileWithBackEnd(compilerOfKind(kVxcFamilyK11), request, makeModule(4), variant));
  EXPECT_EQ(zividoLiveOutputs(), 1u);
  const uint32_t callsBefore = zividoCallCount();
  // Takes the address of the pointer because the executable is replaced by the reloaded one.
  // Pointers to the old executable or its record must not be used afterwards.
  ASSERT_TRUE(roundTripExecutableShader(&owned.compiler, &variant.executable));
  EXPECT_EQ(zividoLiveOutputs(), 0u) << "the back end's output was released";
  EXPECT_EQ(lastSlot(), 26u);

  ExecutableShader *reloaded = variant.executable;
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->loaded, 1);
  EXPECT_EQ(reloaded->compilerKind(), kVxcFamilyK11);
  const uint8_t *record = reloaded->record();
  const Blob blobs[3] = {{688, 712}, {696, 716}, {704, 720}};
  for (uint32_t b = 0; b < 3; ++b) {
    const uint8_t *bytes;
    // The library's output is already gone here, so these pointers must lead to memory that the
    // reload set up, not to the addresses first recorded.
    std::memcpy(&bytes, record + blobs[b].pointer, sizeof bytes);
    EXPECT_EQ(wordAt(record, blobs[b].length), 40 - 10 * b);
    EXPECT_EQ(std::memcmp(bytes, kernels[b], 40 - 10 * b), 0) << b;
  }
  EXPECT_EQ(wordAt(record, 40), 4u);
  EXPECT_EQ(wordAt(record, 60), 2u);
  const uint8_t *loaded16, *loaded12;
  std::memcpy(&loaded16, record + 32, sizeof loaded16);
  std::memcpy(&loaded12, record + 64, sizeof loaded12);
  EXPECT_EQ(std::memcmp(loaded16, entries16, sizeof entries16), 0);
  EXPECT_EQ(std::memcmp(loaded12, entries12, sizeof entries12), 0);
  EXPECT_EQ(std::memcmp(record + 424, tail, 256), 0);
  EXPECT_EQ(std::memcmp(reloaded->block(), holderBlock, 64), 0);

  const uint32_t callsAfter = zividoCallCount();
  reloaded->destroyAndFree();
  EXPECT_EQ(zividoCallCount(), callsAfter) << "a loaded output is the driver's to free";
  // Shows that the round trip itself did reach the library, so the unchanged count after the
  // destroy means something.
  EXPECT_GT(callsAfter, callsBefore);
}

/// A program linked by the real front end in a compiler context of the
/// family-12 GPU.
class LinkedProgramCompile : public BackEndCompileTest {
protected:
  // Used as a plain member, not as a running test. The using lines open inherited members to the
  // test, and the empty TestBody makes the class concrete.
  struct Link : LinkFixture {
    using LinkFixture::compileKept;
    using LinkFixture::compilers;
    void TestBody() override {}
  };

  // The entries may be null when the link failed or the test stopped early. The base teardown
  // comes last because it checks the library's counters.
  void TearDown() override {
    for (IntermediateShader *&shader : outputs)
      if (shader)
        shader->release();
    delete program;
    BackEndCompileTest::TearDown();
  }

  Link link;
  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
};

TEST_F(LinkedProgramCompile, EachStageMakesOneVerifiedRequestWithItsModulesWords) {
  KeptShader *vertex = link.compileKept(0, "#version 330\nin vec4 p;\nout vec4 c;\n"
                                           "void main() { c = p * 0.5; gl_Position = p; }\n");
  KeptShader *fragment = link.compileKept(4, "#version 330\nin vec4 c;\nout vec4 colour;\n"
                                             "void main() { colour = c + vec4(0.25); }\n");
  ASSERT_TRUE(vertex && fragment);
  CompileResult *compiles[] = {vertex->result, fragment->result};
  ASSERT_EQ(linkProgramGlsl(compiles, 2, &link.compilers.context->compiler, LinkBindings(),
                            GeometryProgramParameters(), 0, outputs, &stageCount, &program),
            1);
  ASSERT_EQ(stageCount, 2u);
  // The compiler kind is taken from the context's platform, so the block must be in place before
  // the first compile. It gives kind 12.
  link.compilers.context->platform = block;

  for (uint32_t s = 0; s < stageCount; ++s) {
    ShaderIrModule &module = *outputs[s]->getHandle()->module;
    SCOPED_TRACE(int(module.stage));
    // The pattern starts at s, so a request left over from the previous stage would not match.
    for (uint32_t i = 0; i < kBackEndRequestSize; ++i)
      request[i] = uint8_t(s + i);
    CompiledVariant variant;
    ASSERT_TRUE(compileWithBackEnd(&link.compilers.context->compiler, request, module, variant));
    uint8_t seen[ZIVIDO_REQUEST_SIZE];
    ASSERT_EQ(zividoGetCompileRequest(s, seen), 1) << "the stage's bitcode verified in the library";
    EXPECT_EQ(quadAt(seen, 8), module.bitcode().size());
    // Reads through the recorded address, which is still valid because the linked outputs keep
    // their modules until TearDown.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(uintptr_t(quadAt(seen, 0))), module.bitcode().data(),
                          module.bitcode().size()),
              0);
    // Index n stands for request byte 16 + n: 4 is byte 20, 8 is byte 24 and 32 is byte 48. The
    // bytes not filled in must be zero in the request too.
    uint8_t words[40] = {};
    const uint32_t flags = module.stageFlagWord();
    std::memcpy(words, &flags, 4);
    words[4] = module.thirdMaskByte;
    words[8] = module.optionByte;
    std::memcpy(words + 32, &module.stageWord, 8);
    EXPECT_EQ(std::memcmp(seen + 16, words, 40), 0) << "bytes 16-55";
    EXPECT_EQ(lastSlot(), 10u + module.stage);
    variant.executable->destroyAndFree();
  }
  uint8_t none[ZIVIDO_REQUEST_SIZE];
  EXPECT_EQ(zividoGetCompileRequest(stageCount, none), -1) << "one request per stage";
}

} // namespace
} // namespace qa::test
