// A stage's variant key on its way to the zivido.so stand-in: the key
// becomes a draw-state record, the record the back end's state record, and
// the request the library receives carries those bytes after the module
// part, for both compiler kinds.
#include "tests/platform/BackendTestSupport.h"

#include "core/glsl/VariantCompile.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/program_metadata/BackEndCompile.h"
#include "platform/backend/Zivido.h"

#include <cstring>

namespace qa::test {
namespace {

class VariantStateBackEnd : public BackendFixture {
protected:
  void SetUp() override {
    zividoReset();
    BackendFixture::SetUp();
    owned.platform = block;
    kind11Block = *block;
    kind11Block.platform.eRenderCoreFamily = CORE_ORV8;
  }
  void TearDown() override {
    BackendFixture::TearDown();
    EXPECT_EQ(zividoLiveOutputs(), 0u);
    EXPECT_EQ(zividoMisuseCount(), 0u);
    zividoReset();
  }

  OwnedShaderCompilerContext owned;
  ShaderPlatformBlock kind11Block = {};
};

TEST_F(VariantStateBackEnd, AFragmentKeyReachesTheBackEndAsItsStateRecord) {
  FragmentVariantKey key;
  key.flags = 0x13 | FragmentKeyFlag::PropagationMask | FragmentKeyFlag::StateValue;
  key.propagationMask = 3;
  key.blendStateMask = 0x0E;
  key.stateWord = 0xCAFEF00D;
  key.stateByte = 0x42;
  NosRecord nos;
  buildFragmentNosRecord(key, nos);

  struct Case {
    ShaderPlatformBlock *platform;
    uint32_t slot;
  } cases[] = {{&kind11Block, 8}, {block, 14}};
  for (const Case &c : cases) {
    zividoReset();
    owned.platform = c.platform;
    ShaderIrModule &fragment = makeModule(4);
    fragment.stageFlags[1] = 0x09; // render-target and state-value steps
    VxcStateRecord state;
    fillVxcStateRecord(fragment, nos, state);
    applyBlendMaskRule(0x04, nos, state); // propagation mask 3 keeps it

    CompiledVariant variant;
    ASSERT_TRUE(compileWithBackEnd(&owned.compiler, state.bytes, fragment, variant)) << c.slot;
    ZividoCall call = {};
    ASSERT_EQ(zividoGetCall(zividoCallCount() - 1, &call), 1);
    EXPECT_EQ(call.slot, c.slot);

    uint8_t seen[ZIVIDO_REQUEST_SIZE];
    ASSERT_EQ(zividoGetCompileRequest(0, seen), 1);
    const uint8_t *received = seen + 56;
    EXPECT_EQ(std::memcmp(received, state.bytes, kVxcStateRecordSize), 0);
    // LINEAR with Src0AlphaDisable, propagation mask 3, blend-state mask
    // 0x0E in bits 5-12 of the u16 at 2, the state word and byte.
    EXPECT_EQ(received[1], 0x20);
    EXPECT_EQ(received[2], 0xC0);
    EXPECT_EQ(received[3], 0x01);
    EXPECT_EQ(received[4], 3);
    EXPECT_EQ(received[5], 0x10);
    uint32_t word;
    std::memcpy(&word, received + 12, sizeof word);
    EXPECT_EQ(word, 0xCAFEF00Du);
    EXPECT_EQ(received[16], 0x42);
    variant.executable->destroyAndFree();
  }
}

} // namespace
} // namespace qa::test
