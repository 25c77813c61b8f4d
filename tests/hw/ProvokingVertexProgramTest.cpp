// The internal geometry program of the last-vertex convention over shader
// operations that count what they make and release: one program per output
// count, built once, bound with the vertex, geometry and fragment shape; a
// failed build or compile leaves nothing behind and is retried.
#include "hw/ProvokingVertexProgram.h"

#include "HardwareHalfFixture.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// The live counts rise in buildDefaultShader and fall in the release callbacks, so zero means that
// everything built was released; the other counters only grow.
struct FakeShaderSide {
  int builds = 0, compiles = 0, liveMetadata = 0, liveShaders = 0, shapeCalls = 0;
  bool failBuild = false, failCompile = false, compiledWithMetadata = false;
  uint8_t lastKeyByte0 = 0xFF;
  uint32_t lastStageKind = 0;
  const void* bound = nullptr;
  // Only the addresses matter: a program for n outputs is represented by &variants[n - 1], so 3
  // outputs give &variants[2].
  int variants[kProvokingVertexGsCacheSize] = {};
};

FakeShaderSide* side(void* context) { return static_cast<FakeShaderSide*>(context); }

// The returned shader handle is the interface pointer itself, which lets findOrCompile read the
// output count back through it. The metadata handle is the address of liveMetadata, so
// releaseMetadata can lower the count without a context.
void* buildDefaultShader(void* context, uint32_t stageKind, const void* interface, void** metadata) {
  FakeShaderSide& s = *side(context);
  ++s.builds;
  s.lastStageKind = stageKind;
  // A failing build returns before the live counts rise and leaves *metadata unwritten, so there
  // is nothing for the caller to release.
  if (s.failBuild)
    return nullptr;
  ++s.liveMetadata;
  ++s.liveShaders;
  *metadata = &s.liveMetadata;
  return const_cast<void*>(interface);
}

void releaseMetadata(void* metadata) { --*static_cast<int*>(metadata); }

// Reaches the fake from the callbacks that are given no context: releaseShader, setShape and
// bindGeometry. It must be set before any of them runs.
FakeShaderSide* gSide = nullptr;

void releaseShader(void*) { --gSide->liveShaders; }

const void* findOrCompile(void* context, uint32_t, const uint8_t* key, void* shader, void* metadata) {
  FakeShaderSide& s = *side(context);
  ++s.compiles;
  s.compiledWithMetadata = metadata == &s.liveMetadata;
  s.lastKeyByte0 = key[0];
  if (s.failCompile)
    return nullptr;
  // Zero outputs would index before the array, so this relies on such a count being rejected
  // before compiling.
  const uint32_t outputs = *static_cast<const uint32_t*>(shader);
  return &s.variants[outputs - 1];
}

void setShape(GpuContextState& gpu, int32_t shape) {
  ++gSide->shapeCalls;
  // The shape is really stored, not just counted, so a second insertion finds the geometry stage
  // already present.
  gpu.hardware.pipelineShape = shape;
}

void bindGeometry(GpuContextState&, const void* program) { gSide->bound = program; }

class ProvokingVertexProgram : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    gSide = &fake;
  }
  void TearDown() override {
    gSide = nullptr;
    HardwareHalfFixture::TearDown();
  }

  // The count goes in twice, as the outputs field and through the interface pointer. The latter
  // points at a member, so the shader handle made from it stays readable after the call.
  void insert(uint32_t outputs, bool bound = true, bool withInterface = true) {
    interfaceOutputs = outputs;
    insertProvokingVertexGs(gpu, VertexProgramOutputs{bound, withInterface ? &interfaceOutputs : nullptr, outputs},
                            ops);
  }

  void expectNothingHeld() const {
    EXPECT_EQ(fake.liveMetadata, 0);
    EXPECT_EQ(fake.liveShaders, 0);
  }

  FakeShaderSide fake;
  uint32_t interfaceOutputs = 0;
  const ProvokingVertexGsOps ops = {&fake,         buildDefaultShader, findOrCompile, releaseMetadata,
                                    releaseShader, setShape,           bindGeometry};
};

TEST_F(ProvokingVertexProgram, OneProgramPerOutputCountBuiltOnce) {
  // Shape 0: the vertex key's bit 1 says whether the vertex stage is last.
  gpu.hardware.stageKeys.vertex[0] = 0x02;
  // Bit 0 starts clear so that its arrival shows: vertex key 0x02 has bit 1 set, which turns 0xF0
  // into 0xF1.
  gpu.hardware.stageKeys.geometry[0] = 0xF0;
  insert(3);
  EXPECT_EQ(fake.builds, 1);
  EXPECT_EQ(fake.lastStageKind, 3u) << "a geometry program";
  EXPECT_TRUE(fake.compiledWithMetadata) << "the program is made of the built shader's metadata";
  EXPECT_EQ(fake.lastKeyByte0, 0xF1) << "the geometry key with the last-stage bit of the vertex key";
  EXPECT_EQ(fake.bound, &fake.variants[2]);
  EXPECT_EQ(gpu.hardware.pipelineShape, 1);
  EXPECT_EQ(gpu.hardware.provokingVertexGsCache[2], &fake.variants[2]);
  expectNothingHeld();

  // Cleared so that the check below can only pass if the cached program is bound again.
  fake.bound = nullptr;
  insert(3);
  EXPECT_EQ(fake.builds, 1) << "the cached program is used";
  EXPECT_EQ(fake.bound, &fake.variants[2]);
  EXPECT_EQ(fake.shapeCalls, 1) << "the shape already has the geometry stage";

  // The largest accepted count, which uses slot 31.
  insert(32);
  EXPECT_EQ(fake.builds, 2);
  EXPECT_EQ(fake.bound, &fake.variants[31]);
  expectNothingHeld();
}

TEST_F(ProvokingVertexProgram, NoProgramOutsideOneToThirtyTwoOutputs) {
  struct Case {
    const char* what;
    uint32_t outputs;
    bool bound, withInterface;
  } cases[] = {{"33 outputs", 33, true, true},
               {"no outputs", 0, true, true},
               {"no vertex program", 4, false, true},
               {"no interface", 4, true, false}};
  // The cases share one fixture without a reset, which works because each must leave the counters
  // and the shape untouched.
  for (const Case& c : cases) {
    insert(c.outputs, c.bound, c.withInterface);
    EXPECT_EQ(fake.builds, 0) << c.what;
    EXPECT_EQ(fake.bound, nullptr) << c.what;
    EXPECT_EQ(gpu.hardware.pipelineShape, 0) << c.what;
  }
}

TEST_F(ProvokingVertexProgram, AFailedBuildIsRetriedAtTheNextDraw) {
  struct Case {
    const char* what;
    bool failBuild, failCompile;
  } cases[] = {{"the default shader", true, false}, {"the variant", false, true}};
  for (const Case& c : cases) {
    fake.failBuild = c.failBuild;
    fake.failCompile = c.failCompile;
    insert(5);
    EXPECT_EQ(gpu.hardware.provokingVertexGsCache[4], nullptr) << c.what;
    EXPECT_EQ(fake.bound, nullptr) << c.what;
    EXPECT_EQ(gpu.hardware.pipelineShape, 0) << c.what << ": the draw goes on without it";
    // In the variant case the build succeeded and raised both live counts to 1, so zero here shows
    // they were released after the failed compile.
    expectNothingHeld();
  }
  fake.failBuild = fake.failCompile = false;
  // Failed attempts count as builds too, so the retry is measured from here.
  const int builds = fake.builds;
  insert(5);
  EXPECT_EQ(fake.builds, builds + 1);
  EXPECT_EQ(fake.bound, &fake.variants[4]);
  expectNothingHeld();
}

} // namespace
} // namespace qa
