// The texture driver uniforms on a bare context: the context's built-in
// storage holds a rectangle-size record (unit 3, key 303) and a
// buffer-size record (unit 5, key 1841), bound to fragment registers of
// the hand-laid program; the fragment stage's sampler table points at the
// two units. Expected values are worked out from the textures' sizes and
// ranges, and each register write shows in the stage's dirty bit.
#include "core/glsl/StageResourceBinding.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/VariantSelection.h"
#include "core/resources/BufferObject.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "tests/core/glsl/HandLaidProgramFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace qa {
namespace {

// Checks how texture sizes and buffer ranges turn into built-in uniform values, first through the
// element-count function alone and then through the refresh a draw makes. The fixture links each
// sampler entry to a uniform key, the key to a record in the context's storage and to a register
// slot of the fragment program, and binds a texture at the sampler's unit and target. A test then
// changes a texture, range or flag, calls refresh() and reads the registers, the record's set
// state and the dirty words. Storage and registers keep their contents between refreshes of one
// test, which is how unchanged values are told from new ones.
constexpr uint32_t kRectUnit = 3;
constexpr uint32_t kBufferUnit = 5;
constexpr uint32_t kRectKey = 300 + kRectUnit;
constexpr uint32_t kBufferKey = 1836 + kBufferUnit;
/// Register words of the two records and the fragment stage's dirty bit.
constexpr uint32_t kRectWord = 20;
// The rectangle's record fills four words, 20 to 23, so the buffer's count takes the next one.
constexpr uint32_t kBufferWord = 24;
// Both register slots carry this one mask, so a dirty word tells that something was written but
// not which record.
constexpr uint32_t kTextureDriverUniformsFragmentDirty = 16;
/// Target slots the samplers read (any slot of a unit serves).
constexpr uint32_t kRectTarget = 4;
constexpr uint32_t kBufferTarget = 9;
// Widened before the shift and kept in 64 bits, because the cases use twice this value,
// 2147483648, which a signed 32-bit integer cannot hold.
constexpr int64_t kGiB = int64_t(1) << 30;

// Registers hold raw words, so an expected float is compared by its exact bits. Copying the bytes
// avoids reading a float through an integer pointer.
uint32_t textureDriverUniformsBitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(BufferTextureElements, RangeRulesAndTheClamp) {
  struct Case {
    const char* what;
    bool hasBuffer;
    int64_t bufferSize, offset, size;
    uint32_t texelBytes;
    uint32_t expected;
  };
  // The count is the part of the range inside the buffer, divided by the texel size, rounded down
  // and limited to 134217728 (2 to the 27th). A 1 GiB range of 4-byte texels would hold 268435456
  // and is cut to the limit, while 1 GiB less 16 bytes at 8 bytes each gives 134217726 and passes
  // unchanged. A range of 1000 bytes at offset 200 in a 1000-byte buffer keeps 800 bytes, or 200
  // texels. A texel size of 0 must give 0 and not divide.
  const Case cases[] = {
      {"no buffer", false, 0, 0, 0, 4, 0},
      {"a 1 GiB range of 4-byte texels is clamped", true, 2 * kGiB, 0, kGiB, 4, 134217728},
      {"range size 0 takes the whole buffer", true, 1000, 0, 0, 8, 125},
      {"a whole 1 GiB buffer of 4-byte texels is clamped", true, kGiB, 0, 0, 4, 134217728},
      {"a range just below the clamp", true, kGiB, 0, kGiB - 16, 8, 134217726},
      {"a range inside the buffer", true, 1024, 16, 64, 16, 4},
      {"a range passing the end keeps what lies inside", true, 1000, 200, 1000, 4, 200},
      {"an offset at the end", true, 1000, 1000, 64, 4, 0},
      {"an offset past the end", true, 1000, 4096, 64, 4, 0},
      {"partial texels are not counted", true, 1000, 0, 30, 8, 3},
      {"texels without a size", true, 1000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BufferObject buffer{};
    buffer.size = c.bufferSize;
    TextureBufferRange range;
    range.buffer = c.hasBuffer ? &buffer : nullptr;
    range.offset = c.offset;
    range.size = c.size;
    EXPECT_EQ(bufferTextureElementCount(&range, c.texelBytes), c.expected);
  }
  // Here the range pointer itself is null, unlike the first case, where a range exists but names
  // no buffer.
  EXPECT_EQ(bufferTextureElementCount(nullptr, 4), 0u) << "a texture without a range";
}

// Lays out one rectangle and one buffer texture with their records, registers and samplers. The
// textures, range and buffer are members, so a test edits them in place and the next refresh()
// sees the change through the pointers set up here.
class TextureDriverUniforms : public test::HandLaidProgram {
protected:
  void SetUp() override {
    HandLaidProgram::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so the failure has to
    // be looked for before its objects are used.
    if (HasFatalFailure())
      return;
    stageConstantsInRegion({0, 1, 2, 3, 4, 5});
    builtIns = builtInUniformStorage(ctx);
    ASSERT_NE(builtIns, nullptr);
    // The reciprocal size needs four rows and the element count one. The last argument gives each
    // record its own value slot, 0 and 1.
    addRecord(kRectKey, 4, 0);
    addRecord(kBufferKey, 1, 1);
    // Two slots must exist before the entries are pointed at them, because the records above name
    // slots 0 and 1.
    builtIns->valueSlots.resize(2);
    builtIns->pointEntriesAtValueSlots();
    store->builtInUniformIds = {kRectKey, kBufferKey};
    // The table is indexed by key, so it must reach the larger key, 1841, before placeRegister()
    // writes into it. Keys without a register keep kNoFirstSlot.
    fragment.builtInFirstSlot.assign(kBufferKey + 1, kNoFirstSlot);
    placeRegister(kRectKey, kRectWord);
    placeRegister(kBufferKey, kBufferWord);
    program->stages[4] = &fragment;
    // Comes after the records, the register slots and the stage pointer, since it joins the
    // storage to what the program holds at that moment.
    bindBuiltInUniformsToProgram(*builtIns, ctx, *program);
    makeCurrent(program);
    addSampler(kRectUnit, kRectTarget, kRectKey);
    addSampler(kBufferUnit, kBufferTarget, kBufferKey);

    rectangle.width = 64;
    rectangle.height = 32;
    // Four bytes per texel, the divisor behind the element counts expected below.
    texelFormat.bitsPerPixel = 32;
    bufferTexture.format = &texelFormat;
    bufferTexture.bufferBinding = &range;
    range.buffer = &buffer;
    bind(kRectUnit, kRectTarget, &rectangle);
    bind(kBufferUnit, kBufferTarget, &bufferTexture);
  }

  void TearDown() override {
    // Puts back the textures found before the fixture bound its own. SetUp binds each slot once,
    // so the order does not matter, and a test that writes a slot directly is undone here as well.
    for (const Bound& b : saved)
      ctx->texture.textureUnits[b.unit].boundTexture[b.target] = b.texture;
    // The program must not keep pointing at the fixture's own stage object, or at a test's local
    // one, when the base class takes its things down.
    program->stages[4] = nullptr;
    program->stages[5] = nullptr;
    HardwareContext& hw = gpuStateOf(ctx).hardware;
    // The storage may be null if SetUp stopped early. Clearing the pointer after the release keeps
    // later teardown from reaching the released storage.
    if (hw.builtInUniforms)
      hw.releaseBuiltInUniforms(hw.builtInUniforms);
    hw.builtInUniforms = nullptr;
    HandLaidProgram::TearDown();
  }

  // The key is both the index in the locations table and the entry's first location. The table
  // grows to fit the key and owns the entry; a second call with the same key would replace the
  // first record.
  void addRecord(uint32_t key, uint32_t rows, uint32_t valueSlot) {
    if (builtIns->locations.size() <= key)
      builtIns->locations.resize(key + 1);
    auto entry = std::make_unique<UniformLocationEntry>();
    entry->firstLocation = key;
    entry->rows = rows;
    entry->valueSlotIndex = valueSlot;
    entry->valueSlotCount = 1;
    builtIns->locations[key] = std::move(entry);
  }

  void placeRegister(uint32_t key, uint32_t word) {
    // The position is taken before the slot is appended, so it names the new slot. The key must
    // already lie within builtInFirstSlot.
    fragment.builtInFirstSlot[key] = uint32_t(fragment.builtInSlots.size());
    UniformSlot slot;
    slot.destination = word;
    slot.dirtyMask = kTextureDriverUniformsFragmentDirty;
    fragment.builtInSlots.push_back(slot);
  }

  // Appends one entry: the count before the resize is the new entry's index. The key in
  // correlatedUniformIds is what leads from the sampler to the record to refresh. A failed
  // assertion here leaves only this helper, not SetUp.
  void addSampler(uint32_t unit, uint32_t target, uint32_t key) {
    const uint32_t i = fragment.samplers.count;
    ASSERT_TRUE(fragment.samplers.resize(i + 1));
    auto* entry = new StageSamplerEntry();
    entry->unit = unit;
    entry->targetIndex = target;
    entry->hasCorrelatedUniforms = 1;
    entry->correlatedUniformIds = {key};
    fragment.samplers.entries[i] = entry;
  }

  /// Binds without a reference; the slot's old texture comes back at the
  /// end.
  void bind(uint32_t unit, uint32_t target, TextureObject* texture) {
    TextureObject*& slot = ctx->texture.textureUnits[unit].boundTexture[target];
    // The old pointer has to be saved before the slot is overwritten through the same reference.
    saved.push_back({unit, target, slot});
    slot = texture;
  }

  /// One draw's refresh with the texture bits \p flags.
  void refresh(uint64_t flags) {
    // Replaces the whole flag word, so no bits from an earlier draw remain. Both dirty words are
    // cleared so that afterwards they show this refresh alone; registers and records are left as
    // they were.
    ctx->flags = flags;
    ctx->renderConstantDirtyWord = 0;
    ctx->computeConstantDirtyWord = 0;
    EXPECT_TRUE(fragment.updateTextureUnitUniforms(ctx));
  }

  uint32_t word(uint32_t i) { return registers()[i]; }
  // The key must have a record, since the entry is used without a null check.
  bool recordSet(uint32_t key) { return builtIns->entryAt(key)->setState == UniformSetState::SetByApplication; }

  struct Bound {
    uint32_t unit, target;
    TextureObject* texture;
  };
  std::vector<Bound> saved;
  ProgramUniformStorage* builtIns = nullptr;
  TextureObject rectangle{};
  TextureObject bufferTexture{};
  PixelFormatDescriptor texelFormat{};
  BufferObject buffer{};
  TextureBufferRange range;
};

TEST_F(TextureDriverUniforms, ARectanglesReciprocalSizeReachesItsRegistersOnce) {
  refresh(kFlagWordTextureState);
  // One over the width and height, 1/64 and 1/32, with 1.0 in the two remaining components.
  const float expected[4] = {0.015625f, 0.03125f, 1.0f, 1.0f};
  for (uint32_t c = 0; c < 4; ++c)
    EXPECT_EQ(word(kRectWord + c), textureDriverUniformsBitsOf(expected[c])) << "component " << c;
  EXPECT_TRUE(recordSet(kRectKey));
  EXPECT_EQ(ctx->renderConstantDirtyWord, kTextureDriverUniformsFragmentDirty);

  refresh(kFlagWordTextureState);
  EXPECT_EQ(ctx->renderConstantDirtyWord, 0u) << "an unchanged texture marks nothing";

  // Only the width changes, giving 1/128 while the height's component stays the same. The render
  // word is still the one marked although the compute flag asked, because this program has no
  // compute stage.
  rectangle.width = 128;
  refresh(kFlagWordComputeTextureState);
  EXPECT_EQ(word(kRectWord), textureDriverUniformsBitsOf(0.0078125f)) << "bit 50 asks for the refresh too";
  EXPECT_EQ(word(kRectWord + 1), textureDriverUniformsBitsOf(0.03125f));
  EXPECT_EQ(ctx->renderConstantDirtyWord, kTextureDriverUniformsFragmentDirty);
}

TEST_F(TextureDriverUniforms, ABufferTexturesElementCountFollowsItsRange) {
  struct Case {
    const char* what;
    int64_t bufferSize, offset, size;
    uint32_t expected;
    bool marks;
  };
  // Each case follows the one before, so a repeated count marks nothing.
  const Case cases[] = {
      {"a 1 GiB range of 4-byte texels", 2 * kGiB, 0, kGiB, 134217728, true},
      {"the same count again", 2 * kGiB, 0, kGiB, 134217728, false},
      {"the whole of a 4 KiB buffer", 4096, 0, 0, 1024, true},
      {"an offset past the buffer's end", 4096, 8192, 64, 0, true},
      {"a range that passes the end", 4096, 4000, 1024, 24, true},
  };
  // Nothing is reset between cases, so the mark depends on the previous count. The fourth case
  // drops from 1024 to 0 and must mark; the fifth keeps the 96 bytes between 4000 and 4096, which
  // is 24 texels.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    buffer.size = c.bufferSize;
    range.offset = c.offset;
    range.size = c.size;
    refresh(kFlagWordTextureState);
    EXPECT_EQ(word(kBufferWord), c.expected);
    EXPECT_EQ(ctx->renderConstantDirtyWord, c.marks ? kTextureDriverUniformsFragmentDirty : 0u);
  }
  // The last case left 24 in the register, so the 0 read here must have been written by this
  // refresh.
  range.buffer = nullptr;
  refresh(kFlagWordTextureState);
  EXPECT_EQ(word(kBufferWord), 0u) << "a buffer texture without a buffer";
}

TEST_F(TextureDriverUniforms, NothingIsWrittenWithoutTheBitsAKeyOrATexture) {
  struct Case {
    const char* what;
    uint64_t flags;
    bool listed;
    bool bound;
  };
  // Each case takes away one condition and keeps the other two. The first sets every flag except
  // the two texture bits, so no other flag may start the refresh.
  const Case cases[] = {
      {"neither bit 40 nor bit 50", ~(kFlagWordTextureState | kFlagWordComputeTextureState), true, true},
      {"a key the current program does not list", kFlagWordTextureState, false, true},
      {"no texture at the sampler's unit", kFlagWordTextureState, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record and its first register are put back to an unwritten state, so that neither SetUp
    // nor an earlier case can decide the outcome.
    builtIns->entryAt(kRectKey)->setState = UniformSetState::NeverSet;
    registers()[kRectWord] = 0;
    // The buffer key stays listed and its texture bound, so the dirty word can only stay 0 if that
    // record marks nothing either.
    store->builtInUniformIds = c.listed ? std::set<uint32_t>{kRectKey, kBufferKey} : std::set<uint32_t>{kBufferKey};
    ctx->texture.textureUnits[kRectUnit].boundTexture[kRectTarget] = c.bound ? &rectangle : nullptr;
    refresh(c.flags);
    EXPECT_FALSE(recordSet(kRectKey));
    EXPECT_EQ(word(kRectWord), 0u);
    EXPECT_EQ(ctx->renderConstantDirtyWord, 0u);
  }
}

TEST_F(TextureDriverUniforms, AProgramWithAComputeStageMarksTheComputeWord) {
  HardwareProgram compute;
  // The mere presence of a compute stage moves the mark: the fragment stage is still the one
  // refreshed, with the same bit, but the bit lands in the compute word and the render word stays
  // 0.
  program->stages[5] = &compute;
  refresh(kFlagWordTextureState);
  EXPECT_EQ(ctx->computeConstantDirtyWord, kTextureDriverUniformsFragmentDirty);
  EXPECT_EQ(ctx->renderConstantDirtyWord, 0u);
  // The compute stage is a local object, so the program must let go of it before the test returns.
  program->stages[5] = nullptr;
}

} // namespace
} // namespace qa

namespace qa {

/// Lets a test without the hardware context's header hand it a built-in
/// storage (null: none), which the test then owns.
void useBuiltInStorage(GlContext* ctx, ProgramUniformStorage* storage) {
  // The pointer held before is overwritten, not released, so a caller that still needs that
  // storage must keep it first.
  HardwareContext& hw = gpuStateOf(ctx).hardware;
  hw.builtInUniforms = storage;
}

} // namespace qa
