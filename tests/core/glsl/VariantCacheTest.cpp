// The shader variant caches and the resolution of a key to its variant:
// messages on new keys, keys other contexts compiled, remembered failures,
// ignoreKey, the lock-free fast path, keys that differ in one group only,
// creation failures, collectVariants, serialised IR, constant slot records
// and prebuilt fragment variants.
#include "tests/core/glsl/VariantCacheFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/shader_ir/ShaderDeclInfo.h"

#include <string>
#include <thread>

namespace qa {
namespace {

// The tests build a cache through the fixture from a stage's compile info and its first key, then
// drive it with resolve, select or lookup calls. Results are read from three places: the returned
// kernel pointers, where equal pointers mean the same variant; the static counters and canned
// answers of CountingBackEnd; and the fields of the cache or hardware context. The back end's
// answers and failures must be set before the creation or resolve that is to meet them, and
// compile counts are compared as differences around a call where earlier compiles would blur them.
// A test that points the hardware context at its cache, swaps the cache's lock or registers a
// second context undoes that at its end.
VertexVariantKey clipKey(uint32_t mask) {
  VertexVariantKey key;
  // Set even for mask 0, so two keys made here differ in the mask alone and never in their flags.
  key.flags = VertexKeyFlag::UserClipPlanes;
  key.userClipPlaneMask = mask;
  return key;
}

// The two vectors run in parallel: entry i of both belongs to the same message.
struct Messages {
  std::vector<std::string> texts;
  std::vector<GLuint> ids;
};

// The callback type hands the user pointer back as const, but listen stored the address of a
// non-const Messages, so casting the const away and writing through it is allowed. The text is
// copied into a string because the pointer is only good for the duration of the callback.
void APIENTRY collectMessage(GLenum, GLenum, GLuint id, GLenum, GLsizei, const GLchar *text, const void *user) {
  auto *messages = static_cast<Messages *>(const_cast<void *>(user));
  messages->ids.push_back(id);
  messages->texts.push_back(text);
}

class VariantResolutionTest : public VariantCacheFixture {
protected:
  // Stores the bare address of messages, which therefore has to live as long as ctx may still
  // post. Whether messages are posted at all is left to debugOutputEnabled, which this does not
  // touch.
  void listen(GlContext *ctx, Messages &messages) {
    ctx->debugOutput.callback = collectMessage;
    ctx->debugOutput.userParam = &messages;
  }

  // The result is null when the creation fails, so callers assert on it before use. The first key
  // is passed on by address and is compiled as part of the creation.
  VertexShaderVariantCache *vertexCache(const VertexVariantKey &first) {
    return create<VertexShaderVariantCache>(compileInfo(kVariantStageVertex, &first));
  }
};

TEST_F(VariantResolutionTest, OnlyAKeyAfterTheFirstPostsTheMessageAndOnlyWithDebugOutput) {
  struct Case {
    uint8_t debugOutput;
    size_t expected;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case &c : cases) {
    Messages messages;
    listen(main->ctx, messages);
    // Set before the cache is created: with debug output already on, the silence checked after the
    // creation can only come from the rule that a first variant posts nothing.
    main->ctx->debugOutput.debugOutputEnabled = c.debugOutput;
    const VertexVariantKey first = clipKey(0);
    VertexShaderVariantCache *cache = vertexCache(first);
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(messages.texts.empty()) << "the first variant of a cache posts nothing";
    const VertexVariantKey second = clipKey(1);
    EXPECT_NE(resolveVertexVariant(main->ctx, *cache, second), nullptr);
    // Repeats the key on purpose. Two resolves of the same key must still leave one message when
    // debug output is on, since the second finds the variant the first one made.
    EXPECT_NE(resolveVertexVariant(main->ctx, *cache, second), nullptr);
    ASSERT_EQ(messages.texts.size(), c.expected);
    if (c.expected) {
      EXPECT_EQ(messages.ids[0], 1u);
      EXPECT_NE(messages.texts[0].find("Vertex shader recompiled due to state change."), std::string::npos)
          << messages.texts[0];
    }
  }
}

TEST_F(VariantResolutionTest, AKeyAnotherContextCompiledEntersWithoutACompileOrAMessage) {
  CacheContext other(port, hardware);
  ASSERT_TRUE(other.attached);
  Messages messages;
  listen(other.ctx, messages);
  const VertexVariantKey first = clipKey(0);
  VertexShaderVariantCache *cache = vertexCache(first);
  ASSERT_NE(cache, nullptr);
  // The second context is registered before the new key is compiled, so its own map starts with
  // the seed alone. Key 3 can then reach it only through its own resolve, which is what brings
  // that map to two entries.
  registerContextWithCache(*cache, other.ctx);
  const VertexVariantKey second = clipKey(3);
  const uint8_t *compiled = resolveVertexVariant(main->ctx, *cache, second);
  ASSERT_NE(compiled, nullptr);
  // Read after the main context has compiled the key, so that compile is not counted. The equal
  // pointer below shows that both contexts share one output instead of holding one each.
  const int compilesBefore = CountingBackEnd::compiles;
  EXPECT_EQ(resolveVertexVariant(other.ctx, *cache, second), compiled);
  EXPECT_EQ(CountingBackEnd::compiles, compilesBefore);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(cache->perContext.at(other.ctx).variants.size(), 2u) << "the seed and the shared key";
  // perContext is keyed by the context's address, so the entry is removed while the context still
  // exists.
  unregisterContextFromCache(*cache, other.ctx);
}

TEST_F(VariantResolutionTest, AFailedKeyFailsOnEveryLaterDrawWithoutASecondCompile) {
  Messages messages;
  listen(main->ctx, messages);
  const VertexVariantKey first = clipKey(0);
  VertexShaderVariantCache *cache = vertexCache(first);
  ASSERT_NE(cache, nullptr);
  // Armed after the creation, whose own compile has to succeed, so the refusal falls on key 7.
  CountingBackEnd::failures = 1;
  const VertexVariantKey failing = clipKey(7);
  EXPECT_EQ(resolveVertexVariant(main->ctx, *cache, failing), nullptr);
  // Taken after the refused attempt, so the check holds whether or not a refused compile is
  // counted. The three draws that follow must add nothing to it.
  const int compiles = CountingBackEnd::compiles;
  for (int draw = 0; draw < 3; ++draw)
    EXPECT_EQ(resolveVertexVariant(main->ctx, *cache, failing), nullptr);
  EXPECT_EQ(CountingBackEnd::compiles, compiles);
  EXPECT_EQ(messages.texts.size(), 1u) << "posted for the new key only";
  EXPECT_EQ(cache->variantMap.size(), 2u) << "the failed key stays";
  EXPECT_NE(resolveVertexVariant(main->ctx, *cache, first), nullptr) << "other keys still resolve";
}

TEST_F(VariantResolutionTest, IgnoreKeyAnswersTheLastVariantForAnyKey) {
  const VertexVariantKey first = clipKey(0);
  VertexShaderVariantCache *vertex = vertexCache(first);
  const FragmentVariantKey fragmentFirst;
  auto *fragment =
      create<FragmentShaderVariantCache>(compileInfo(kVariantStageFragment, &fragmentFirst));
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(fragment, nullptr);
  // Switched on after the creation, when each cache already holds the variant of its first key and
  // so has a last variant to answer with.
  vertex->ignoreKey = 1;
  fragment->ignoreKey = 1;
  const uint8_t *vertexOutput = resolveVertexVariant(main->ctx, *vertex, first);
  const uint8_t *fragmentOutput = resolveFragmentVariant(main->ctx, *fragment, fragmentFirst);
  const int compiles = CountingBackEnd::compiles;
  FragmentVariantKey otherFragment;
  otherFragment.flags = FragmentKeyFlag::StateValue;
  otherFragment.stateWord = 9;
  // Key 5 was never compiled. Getting the first key's pointer back, with the compile count
  // unchanged, shows that the key was not looked at.
  EXPECT_EQ(resolveVertexVariant(main->ctx, *vertex, clipKey(5)), vertexOutput);
  EXPECT_EQ(resolveFragmentVariant(main->ctx, *fragment, otherFragment), fragmentOutput);
  EXPECT_EQ(CountingBackEnd::compiles, compiles);
}

/// A lock that counts how often it was taken.
struct CountingMutex {
  // Only counts and excludes nobody, so it suits a test that resolves from a single thread. The
  // native argument is the address given as the last member of the mutex below.
  static void lock(void *native) { ++static_cast<CountingMutex *>(native)->locks; }
  static void unlock(void *) {}
  int locks = 0;
  // Holds the address of its own object, so a CountingMutex must stay where it was made: a copy
  // would still count into the original.
  CacheMutex mutex{lock, unlock, this};
};

TEST_F(VariantResolutionTest, TheFastPathTakesNoLock) {
  const VertexVariantKey first = clipKey(0);
  VertexShaderVariantCache *cache = vertexCache(first);
  ASSERT_NE(cache, nullptr);
  CountingMutex counting;
  // Swapped in after the creation, so locks taken while building the cache are not counted and the
  // count starts at 0.
  cache->mutex = &counting.mutex;
  // Drops whatever view the context remembers of this cache, which forces the next resolve to find
  // its entry under the lock. The count then runs 1 for that lookup, still 1 after four more
  // draws, 2 for the new key, and still 2 when both known keys are used in turn.
  forgetRememberedEntry(main->ctx, cache);
  ASSERT_NE(resolveVertexVariant(main->ctx, *cache, first), nullptr);
  EXPECT_EQ(counting.locks, 1) << "the context's entry is found once under the lock";
  for (int draw = 0; draw < 4; ++draw)
    ASSERT_NE(resolveVertexVariant(main->ctx, *cache, first), nullptr);
  EXPECT_EQ(counting.locks, 1) << "an unchanged key is resolved without the lock";
  const VertexVariantKey second = clipKey(2);
  ASSERT_NE(resolveVertexVariant(main->ctx, *cache, second), nullptr);
  EXPECT_EQ(counting.locks, 2) << "a new key takes the lock";
  ASSERT_NE(resolveVertexVariant(main->ctx, *cache, first), nullptr);
  ASSERT_NE(resolveVertexVariant(main->ctx, *cache, second), nullptr);
  EXPECT_EQ(counting.locks, 2) << "keys in the context's own map need no lock";
  // The counting lock is a local of this test, so the cache must stop pointing at it before it
  // goes out of scope.
  cache->mutex = globalShaderCacheMutex();
}

TEST_F(VariantResolutionTest, AViewRememberedForAnEarlierCacheAtTheSameAddressIsNotUsed) {
  const VertexVariantKey first = clipKey(0);
  VertexShaderVariantCache *cache = vertexCache(first);
  ASSERT_NE(cache, nullptr);
  // What a destroyed cache that lived at this address left behind: its
  // views are gone with it.
  RememberedVariantEntry &remembered = main->hw().rememberedVariants[kVariantStageVertex];
  // The address matches but the serial is one too high, and both views are null. A lookup that
  // compared addresses only would accept this entry and work with the null views, so the serial
  // has to be part of the match.
  remembered = RememberedVariantEntry{cache, cache->serial() + 1, nullptr, nullptr};
  // Creation compiled the first key, so the right answer is the output the cache already holds as
  // its current one.
  EXPECT_EQ(resolveVertexVariant(main->ctx, *cache, first), cache->currentBackEndOutput);
  EXPECT_EQ(remembered.cacheSerial, cache->serial()) << "the view is taken afresh";
}

TEST_F(VariantResolutionTest, KeysDifferingInOneGroupOnlyGetTheirOwnVariants) {
  VertexVariantKey vertexA;
  vertexA.flags = VertexKeyFlag::TextureGroup;
  vertexA.texture.conversionFlag = 1;
  VertexVariantKey vertexB = vertexA;
  // The flags are the same in both keys, so a comparison that stopped at the flags, or at the
  // conversion flag, would take them for one key.
  vertexB.texture.swizzleModes[3] = 1;
  VertexShaderVariantCache *vertex = vertexCache(vertexA);
  ASSERT_NE(vertex, nullptr);
  const uint8_t *a = resolveVertexVariant(main->ctx, *vertex, vertexA);
  const uint8_t *b = resolveVertexVariant(main->ctx, *vertex, vertexB);
  EXPECT_NE(a, b) << "swizzle modes alone make a variant";
  // Going back to the first key must give its old pointer: the second variant was added beside it
  // and did not replace it.
  EXPECT_EQ(resolveVertexVariant(main->ctx, *vertex, vertexA), a);

  ComputeVariantKey computeA;
  computeA.flags = ComputeKeyFlag::TextureGroup;
  computeA.texture.planarFlag = 1;
  ComputeVariantKey computeB = computeA;
  computeB.texture.planarFormats[0] = 2;
  auto *compute = create<ComputeShaderVariantCache>(compileInfo(kVariantStageCompute, &computeA));
  ASSERT_NE(compute, nullptr);
  // The creation has already compiled computeA, so from here the two resolves may cost one
  // compile, the one for computeB.
  const int compiles = CountingBackEnd::compiles;
  const uint8_t *ca = resolveComputeVariant(main->ctx, *compute, computeA);
  const uint8_t *cb = resolveComputeVariant(main->ctx, *compute, computeB);
  EXPECT_NE(ca, nullptr);
  EXPECT_NE(ca, cb) << "another planar conversion is another compute variant";
  EXPECT_EQ(CountingBackEnd::compiles, compiles + 1);
}

TEST_F(VariantResolutionTest, TwoThreadsOfOneShareGroupCompileEachKeyOnce) {
  CacheContext other(port, hardware);
  ASSERT_TRUE(other.attached);
  const VertexVariantKey first = clipKey(0);
  VertexShaderVariantCache *cache = vertexCache(first);
  ASSERT_NE(cache, nullptr);
  registerContextWithCache(*cache, other.ctx);
  const int before = CountingBackEnd::compiles;
  // Each thread makes 20 rounds over masks 1 to 8, that is 160 resolves, with its own context and
  // its own result flag, so the threads share nothing but the cache. After a first failure the &&
  // skips that thread's remaining resolves. The flags are read only after both joins.
  auto draw = [cache](GlContext *ctx, bool *ok) {
    for (uint32_t round = 0; round < 20; ++round)
      for (uint32_t mask = 1; mask <= 8; ++mask)
        *ok = *ok && resolveVertexVariant(ctx, *cache, clipKey(mask)) != nullptr;
  };
  bool okA = true, okB = true;
  std::thread a(draw, main->ctx, &okA);
  std::thread b(draw, other.ctx, &okB);
  a.join();
  b.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  // The 320 resolves of both threads name eight different keys. Mask 0 is left out of the rounds
  // because the creation compiled it before the count was taken.
  EXPECT_EQ(CountingBackEnd::compiles - before, 8);
  // Comes after the joins, since the second thread resolves through this context's entry until it
  // ends.
  unregisterContextFromCache(*cache, other.ctx);
}

//===-- Creation -----------------------------------------------------------===//

class VariantCacheCreationTest : public VariantCacheFixture {};

TEST_F(VariantCacheCreationTest, AFragmentStageWithoutCodeIsAValidEmptyCache) {
  ShaderStageCompileInfo info;
  const FragmentVariantKey key;
  // Names the stage and a key but passes null or 0 for the rest, so there is nothing to compile.
  // The cache still counts as valid and its map stays empty; the prebuilt test further down fills
  // such a cache by lookups.
  initStageCompileInfo(info, main->ctx, nullptr, nullptr, kVariantStageFragment, nullptr, &key, 0, 0, nullptr);
  auto *cache = create<FragmentShaderVariantCache>(info);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->valid, 1);
  EXPECT_TRUE(cache->variantMap.empty());
  EXPECT_EQ(main->ctx->errorCode, GLenum(GL_NO_ERROR));
}

TEST_F(VariantCacheCreationTest, AStageAboveFiveGivesNoCacheAndNoError) {
  ShaderStageCompileInfo info = compileInfo(kVariantStageVertex, nullptr);
  // Overwritten after the info was filled for a vertex stage, so the stage number is the one thing
  // that can cause the refusal.
  info.stage = 6;
  EXPECT_EQ(createShaderVariantCache(main->ctx, info), nullptr);
  EXPECT_EQ(CountingBackEnd::compiles, 0);
  EXPECT_EQ(main->ctx->errorCode, GLenum(GL_NO_ERROR));
}

// A refused compile is no lack of memory: the caller (a link, a program
// binary load) reports it, and no GL error is left behind.
TEST_F(VariantCacheCreationTest, AFailingFirstCompileGivesNoCacheAndNoGlError) {
  for (uint8_t stage = 0; stage < kVariantStageCount; ++stage) {
    // Cleared for each stage, so an error left by one stage's creation cannot be mistaken for the
    // next one's.
    main->ctx->errorCode = GL_NO_ERROR;
    CountingBackEnd::failures = 1;
    EXPECT_EQ(createShaderVariantCache(main->ctx, compileInfo(stage, nullptr)), nullptr) << int(stage);
    EXPECT_EQ(main->ctx->errorCode, GLenum(GL_NO_ERROR)) << int(stage);
  }
}

TEST_F(VariantCacheCreationTest, EveryStageCompilesItsFirstVariantOnce) {
  for (uint8_t stage = 0; stage < kVariantStageCount; ++stage) {
    const int before = CountingBackEnd::compiles;
    // Only members of the common base are read here, so one loop can cover the caches of all
    // stages through the base type.
    ShaderVariantCache *cache = create<ShaderVariantCache>(compileInfo(stage, nullptr));
    ASSERT_NE(cache, nullptr) << int(stage);
    EXPECT_EQ(cache->initialised, 1);
    EXPECT_NE(cache->currentBackEndOutput, nullptr);
    EXPECT_EQ(CountingBackEnd::compiles - before, 1) << int(stage);
  }
}

TEST_F(VariantCacheCreationTest, AFailedUploadCountsAsAFailedCompile) {
  // The hull stage's kernel buffer is the first buffer its build makes.
  const HullVariantKey first;
  auto *cache = create<HullShaderVariantCache>(compileInfo(kVariantStageHull, &first));
  ASSERT_NE(cache, nullptr);
  HullVariantKey second;
  second.flags = HullKeyFlag::ColorClamp;
  // Names the next buffer creation by its number: after 12 calls, call 13 is the one to fail. It
  // is set after the cache exists, so the upload that fails is the second key's and not the
  // first's.
  port.failCreateAt = port.createCalls + 1;
  ShaderVariantCache *outCache = nullptr;
  const uint8_t *out = nullptr;
  main->hw().hullProgram = cache;
  // The select functions take no key argument. They read it from the stage's byte image in the
  // hardware context, so the key is copied there and the cache bound before the call.
  std::memcpy(main->hw().stageKeys.hull, &second, kHullKeyBytes);
  selectHullVariant(main->ctx, outCache, out);
  EXPECT_EQ(out, nullptr);
  const int compiles = CountingBackEnd::compiles;
  selectHullVariant(main->ctx, outCache, out);
  EXPECT_EQ(out, nullptr) << "the key stays failed";
  EXPECT_EQ(CountingBackEnd::compiles, compiles) << "and is not compiled again";
  EXPECT_EQ(cache->variantMap.count(second), 1u);
  // This is how a failure is remembered: the key has an entry in the map, but the entry has no
  // executable. Later selections find the entry and answer null from it.
  EXPECT_EQ(cache->variantMap.at(second).executable, nullptr);

  // The first variant's upload failing fails the creation.
  port.failCreateAt = port.createCalls + 1;
  main->ctx->errorCode = GL_NO_ERROR;
  EXPECT_EQ(createShaderVariantCache(main->ctx, compileInfo(kVariantStageHull, &first)), nullptr);
  // Unlike a refused compile, which leaves no GL error, a buffer that could not be made is
  // reported as lack of memory. The error was cleared just before, so it stems from this creation.
  EXPECT_EQ(main->ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
  main->hw().hullProgram = nullptr;
}

TEST_F(VariantCacheCreationTest, CollectVariantsNeverReturnsTheDefaultKeyTwice) {
  const VertexVariantKey first = clipKey(0);
  auto *cache = create<VertexShaderVariantCache>(compileInfo(kVariantStageVertex, &first));
  ASSERT_NE(cache, nullptr);
  for (uint32_t mask = 1; mask <= 3; ++mask)
    ASSERT_NE(resolveVertexVariant(main->ctx, *cache, clipKey(mask)), nullptr);
  // The cache holds four variants: the default key's, which goes to out, and those of masks 1 to
  // 3, which may go to the list. The limit applies to the list's total size and not to the number
  // added: with a limit of 2 and one entry preset, one variant is added and the size ends at 2.
  struct Case {
    uint32_t maxCount;
    size_t preset;
    size_t expected;
  } cases[] = {{0, 0, 0}, {2, 0, 2}, {8, 0, 3}, {2, 1, 2}};
  for (const Case &c : cases) {
    CollectedVariant out;
    std::vector<CollectedVariant> list(c.preset);
    cache->collectVariants(out, list, c.maxCount);
    ASSERT_NE(out.key, nullptr);
    EXPECT_TRUE(fastEqual(*static_cast<const VertexVariantKey *>(out.key), first));
    EXPECT_EQ(out.marker, 255);
    EXPECT_EQ(list.size(), c.expected) << c.maxCount;
    // Starts behind the preset entries, which are default-constructed and were not filled by the
    // call, so their keys must not be read.
    for (size_t i = c.preset; i < list.size(); ++i)
      EXPECT_FALSE(fastEqual(*static_cast<const VertexVariantKey *>(list[i].key), first));
  }
}

TEST_F(VariantCacheCreationTest, SerialisedIrIsRestoredOnlyForAKeyWithoutAStoredVariant) {
  const VertexVariantKey first = clipKey(0);
  ShaderStageCompileInfo info = compileInfo(kVariantStageVertex, &first);
  // Without the parsed shader, the serialised bytes are the only source for a compile, so any key
  // that needs one has to go through a restore.
  info.intermediateShader = nullptr;
  // Bytes no record reader accepts: a restore attempt fails the compile
  // that needed it and keeps them.
  info.serialisedIr = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  info.preloadedExecutable = CountingBackEnd::makeExecutable(kVariantStageVertex);
  auto *cache = create<VertexShaderVariantCache>(info);
  // Gives up the test's own reference, and only after the creation has had the chance to take up
  // the executable, so the count cannot reach zero in between.
  info.preloadedExecutable->referenceCount--;
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->intermediateShader, nullptr);
  EXPECT_NE(cache->serialisedIr, nullptr) << "the loaded variant needed no IR";
  EXPECT_EQ(resolveVertexVariant(main->ctx, *cache, first), cache->currentBackEndOutput);
  EXPECT_NE(cache->serialisedIr, nullptr);
  // Key 4 has no stored variant and needs a compile, so the restore is attempted and fails on the
  // three bytes. The first key resolved above without touching them, as the preloaded executable
  // served it.
  EXPECT_EQ(resolveVertexVariant(main->ctx, *cache, clipKey(4)), nullptr);
  EXPECT_EQ(CountingBackEnd::compiles, 0) << "the compile stopped at the failed restore";
  EXPECT_NE(cache->serialisedIr, nullptr) << "the bytes stay for a later attempt";
}

//===-- Constant slot records ----------------------------------------------===//

/// A push entry: slot in bits 0-3, component mask in bits 4-7, then the
/// source register.
void addPushEntry(uint32_t slot, uint32_t mask, uint32_t sourceRegister) {
  // The shift binds tighter than the or, so slot 2 with mask 0xF and register 5 is stored as the
  // bytes 0xF2 and 0x05. Slot and mask must each stay below 16: a larger slot would run into the
  // mask bits, and a larger mask would lose its upper bits in the cast.
  CountingBackEnd::pushEntries.push_back(uint8_t(slot | mask << 4));
  CountingBackEnd::pushEntries.push_back(uint8_t(sourceRegister));
}

class ConstantSlotRecordTest : public VariantCacheFixture {};

TEST_F(ConstantSlotRecordTest, AnXPlusZMaskIsPartial) {
  addPushEntry(0, 0x1 | 0x4, 0);
  addPushEntry(0, 0xF, 1);
  // Belongs to slot 2, so it gets no record: three entries go in and two records come out. It does
  // count towards the slot mask, whose bits 0 and 2 are set to match.
  addPushEntry(2, 0xF, 5);
  CountingBackEnd::slotMask = 0x5;
  settings().OGL_cb2cr = 1;
  const VertexVariantKey first;
  ShaderStageCompileInfo info = compileInfo(kVariantStageVertex, &first);
  auto *cache = create<VertexShaderVariantCache>(info);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->constantSlotRecordCount, 2u) << "registers of the default slot only";
  const ConstantSlotRecord &xz = cache->constantSlotRecords[0];
  EXPECT_EQ(xz.used, 1);
  EXPECT_EQ(xz.partial, 1);
  EXPECT_EQ(xz.component[0].placed, 1);
  EXPECT_EQ(xz.component[1].placed, 0);
  EXPECT_EQ(xz.component[2].placed, 1);
  EXPECT_EQ(xz.component[2].destinationComponent, 1u) << "packed after x";
  const ConstantSlotRecord &whole = cache->constantSlotRecords[1];
  EXPECT_EQ(whole.used, 1);
  EXPECT_EQ(whole.partial, 1) << "starts mid-register, so ends mid-register";
  // The first register takes two components, x to 0 and z to 1, so this one starts at 2. Its x and
  // y fill components 2 and 3, and its z moves on to the next destination register.
  EXPECT_EQ(whole.component[0].destinationComponent, 2u);
  EXPECT_EQ(whole.component[2].destinationRegister, whole.component[0].destinationRegister + 1);
  EXPECT_EQ(cache->constantBufferMask, 0x5u);
  // Bit 2 of the mask is a slot other than the default one. With mask 0x1, as in the next test,
  // the same field stays 0.
  EXPECT_EQ(cache->usesExtraConstantSlots, 1);
}

TEST_F(ConstantSlotRecordTest, ThereAreNoneUnlessTheSettingIsOne) {
  // An entry that would get a record if the setting were 1, so the empty result below is due to
  // the setting and not to a lack of entries.
  addPushEntry(0, 0xF, 0);
  CountingBackEnd::slotMask = 0x1;
  for (int32_t value : {-1, 0, 2}) {
    settings().OGL_cb2cr = value;
    const VertexVariantKey first;
    auto *cache = create<VertexShaderVariantCache>(compileInfo(kVariantStageVertex, &first));
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->constantSlotRecordCount, 0u) << value;
    EXPECT_EQ(cache->constantSlotRecords, nullptr);
    EXPECT_EQ(cache->usesExtraConstantSlots, 0) << "only the default slot is read";
  }
}

//===-- Prebuilt fragment variants -----------------------------------------===//

class PrebuiltFragmentTest : public VariantCacheFixture {};

TEST_F(PrebuiltFragmentTest, WritesOfSupportedSizesOnlyReachTheKernelInfo) {
  ShaderStageCompileInfo info;
  const FragmentVariantKey key;
  initStageCompileInfo(info, main->ctx, nullptr, nullptr, kVariantStageFragment, nullptr, &key, 0, 0, nullptr);
  auto *cache = create<FragmentShaderVariantCache>(info);
  ASSERT_NE(cache, nullptr);
  // Static because its address is written into the variant's record, which may be read after this
  // function's locals are gone.
  static const uint8_t kernel[64] = {0x5A};
  // Each write is an offset, a size in bytes and a value. The first two give the kernel's address
  // and its length of 64; the last three probe the sizes. The call below passes the number of
  // writes by hand, so it has to follow any change to this list.
  const PrebuiltFieldWrite writes[] = {
      {688, 8, uint64_t(reinterpret_cast<uintptr_t>(kernel))},
      {712, 4, sizeof kernel},
      {724, 4, 1},
      {100, 3, 0x0A0B0C0Dull},
      {200, 2, 0x11223344ull},
      {300, 8, 0x0102030405060708ull},
  };
  const uint8_t *out = cache->lookupPrebuilt(writes, 6, main->ctx, key);
  ASSERT_NE(out, nullptr);
  const uint8_t *kernelInfo = stageKernelInfoOf(out);
  const uint8_t zeros[4] = {};
  // Compares four bytes, offsets 100 to 103, so that neither a three-byte write nor one rounded up
  // to four would go unnoticed.
  EXPECT_EQ(std::memcmp(kernelInfo + 100, zeros, 4), 0) << "size 3 writes nothing";
  uint16_t two = 0;
  std::memcpy(&two, kernelInfo + 200, 2);
  // The write offers 0x11223344 with size 2, so the low half 0x3344 arrives and the byte behind it
  // keeps its zero.
  EXPECT_EQ(two, 0x3344);
  EXPECT_EQ(kernelInfo[202], 0) << "only the low 2 bytes";
  uint64_t eight = 0;
  std::memcpy(&eight, kernelInfo + 300, 8);
  EXPECT_EQ(eight, 0x0102030405060708ull);
  EXPECT_EQ(cache->lookupPrebuilt(writes, 6, main->ctx, key), out) << "the last variant answers";
}

} // namespace
} // namespace qa

namespace qa {
namespace {

//===-- Optional-stage selection -------------------------------------------===//

/// What one optional stage's selection reads and writes.
struct OptionalStageCase {
  const char *name;
  uint8_t stage;
  OptionalVariantStage slot;
  uint64_t variantDirty;
  uint64_t bindingDirty;
  void (*select)(GlContext *, ShaderVariantCache *&, const uint8_t *&);
  // A pointer to a member, not to an object: the table names the field, and the tests apply it to
  // the context at hand with the .* operator.
  const void *HardwareContext::*program;
  uint8_t *(*keyImage)(HardwareContext &);
  uint32_t keyBytes;
  uint32_t *(*shadowImage)(HardwareContext &);
  // Counted in 32-bit words, whereas keyBytes is in bytes, so it is multiplied by four before it
  // is used as a memset length.
  uint32_t shadowWords;
};

// The ull suffixes matter: a shift by 48 does not fit a 32-bit operand. For geometry the two masks
// are bit 29 (0x20 shifted by 24) and bit 51 (0x08 shifted by 48) of pipelineDirty. The lambdas
// capture nothing, which lets them convert to the plain function pointers of the struct.
const OptionalStageCase kOptionalStages[] = {
    {"geometry", kVariantStageGeometry, kOptionalGeometry, 0x20ull << 24, 0x08ull << 48, selectGeometryVariant,
     &HardwareContext::geometryProgram, [](HardwareContext &hw) { return hw.stageKeys.geometry; }, kGeometryKeyBytes,
     [](HardwareContext &hw) { return hw.shadow->geometryStage; }, 10},
    {"domain", kVariantStageDomain, kOptionalDomain, 0x10ull << 24, 0x04ull << 48, selectDomainVariant,
     &HardwareContext::domainProgram, [](HardwareContext &hw) { return hw.stageKeys.domain; }, kDomainKeyBytes,
     [](HardwareContext &hw) { return hw.shadow->domainStage; }, 11},
    {"hull", kVariantStageHull, kOptionalHull, 0x04ull << 24, 0x02ull << 48, selectHullVariant,
     &HardwareContext::hullProgram, [](HardwareContext &hw) { return hw.stageKeys.hull; }, kHullKeyBytes,
     [](HardwareContext &hw) { return hw.shadow->hullStage; }, 9},
};

class OptionalSelectionTest : public VariantCacheFixture {
protected:
  /// A cache of \p s compiled for the all-zero key and bound; the key
  /// image then names a second key (colour clamping on).
  ShaderVariantCache *bindStage(const OptionalStageCase &s) {
    // One zero buffer serves all three optional stages, which requires that none of their keys is
    // longer than the vertex key.
    const uint8_t zero[kVertexKeyBytes] = {};
    ShaderVariantCache *cache = create<ShaderVariantCache>(compileInfo(s.stage, zero));
    if (!cache)
      return nullptr;
    main->hw().*s.program = cache;
    uint8_t *image = s.keyImage(main->hw());
    std::memset(image, 0, s.keyBytes);
    // The image no longer equals the all-zero key the cache was compiled for, so the next
    // selection has to make a new variant instead of finding the first.
    image[0] = 1; // every optional key's ColorClamp is bit 0
    return cache;
  }
  void unbind(const OptionalStageCase &s) { main->hw().*s.program = nullptr; }
};

TEST_F(OptionalSelectionTest, ANewVariantInstallsItsBindingWordsAndDirtyBits) {
  // With the setting at 0, the back end's gathered count of 3 is ignored and word B stays 0x22.
  // With -1, the gathered entries are placed behind the others: word B grows to 0x25, the offset
  // is 0x22 * 32 = 1088 and the count is 3.
  struct Gathering {
    int32_t disableResourceStreamer;
    uint32_t wordB, offset, count;
  } gatherings[] = {{0, 0x22, 0, 0}, {-1, 0x22 + 3, 0x22 * 32, 3}};
  for (const OptionalStageCase &s : kOptionalStages) {
    for (const Gathering &g : gatherings) {
      main->ctx->resolvedSettings.disableResourceStreamer = g.disableResourceStreamer;
      CountingBackEnd::bindingWords[0] = 0x11;
      CountingBackEnd::bindingWords[1] = 0x22;
      CountingBackEnd::gatheredCount = 3;
      CountingBackEnd::slotMask = 0x1;
      // One push entry in the encoding of addPushEntry: slot 0 with all four components, from
      // source register 0.
      CountingBackEnd::pushEntries = {0xF0, 0};
      ShaderVariantCache *cache = bindStage(s);
      ASSERT_NE(cache, nullptr) << s.name;
      // Cleared after the binding, because the creation may have marked bits of its own and the
      // check below compares the whole word, not single bits.
      main->hw().dirty = HardwareDirtyBits{};
      // A stage image the variant's words differ from.
      std::memset(s.shadowImage(main->hw()), 0xEE, s.shadowWords * sizeof(uint32_t));
      ShaderVariantCache *outCache = nullptr;
      const uint8_t *out = nullptr;
      s.select(main->ctx, outCache, out);
      ASSERT_NE(out, nullptr) << s.name;
      EXPECT_EQ(outCache, cache);
      const OptionalStageVariantState &state = main->hw().optionalStages[s.slot];
      EXPECT_EQ(state.kernelInfo, stageKernelInfoOf(out)) << s.name;
      EXPECT_EQ(state.bindingWordA, 0x11u) << s.name;
      EXPECT_EQ(state.bindingWordB, g.wordB) << s.name << " " << g.disableResourceStreamer;
      EXPECT_EQ(state.gatherOffset, g.offset) << s.name;
      EXPECT_EQ(state.gatherCount, g.count) << s.name;
      EXPECT_EQ(main->hw().dirty.pipelineDirty, s.variantDirty | s.bindingDirty) << s.name;

      // The same StageKernelInfo again changes nothing.
      main->hw().dirty = HardwareDirtyBits{};
      // The first selection has installed this variant's state, so a repeat must still answer with
      // an output but mark no bit, or an unchanged stage would be emitted again.
      s.select(main->ctx, outCache, out);
      EXPECT_NE(out, nullptr);
      EXPECT_EQ(main->hw().dirty.pipelineDirty, 0u) << s.name;
      unbind(s);
    }
  }
  main->ctx->resolvedSettings.disableResourceStreamer = 0;
}

TEST_F(OptionalSelectionTest, AFailedSelectionLeavesTheStageStateAlone) {
  for (const OptionalStageCase &s : kOptionalStages) {
    ShaderVariantCache *cache = bindStage(s);
    ASSERT_NE(cache, nullptr) << s.name;
    const OptionalStageVariantState before = main->hw().optionalStages[s.slot];
    main->hw().dirty = HardwareDirtyBits{};
    // Armed after bindStage, whose own first compile must succeed; the refusal is meant for the
    // second key that the selection asks for.
    CountingBackEnd::failures = 1;
    ShaderVariantCache *outCache = nullptr;
    // Any non-null address will do and it is never read through: out has to start non-null so that
    // the null found afterwards shows it was written. outCache, by contrast, must name the cache
    // even though the selection failed.
    const uint8_t *out = reinterpret_cast<const uint8_t *>(&before);
    s.select(main->ctx, outCache, out);
    EXPECT_EQ(out, nullptr) << s.name;
    EXPECT_EQ(outCache, cache);
    EXPECT_EQ(std::memcmp(&before, &main->hw().optionalStages[s.slot], sizeof before), 0) << s.name;
    EXPECT_EQ(main->hw().dirty.pipelineDirty, 0u) << s.name;
    unbind(s);
  }
}

TEST_F(OptionalSelectionTest, AnUnboundStageSelectsNothing) {
  for (const OptionalStageCase &s : kOptionalStages) {
    // A non-null starting value that is never dereferenced, so the null checked below must have
    // been stored by the selection.
    ShaderVariantCache *outCache = reinterpret_cast<ShaderVariantCache *>(this);
    const uint8_t *out = nullptr;
    s.select(main->ctx, outCache, out);
    EXPECT_EQ(outCache, nullptr) << s.name;
    EXPECT_EQ(out, nullptr);
  }
}

} // namespace
} // namespace qa

namespace qa {
namespace {

//===-- Fragment stage properties ------------------------------------------===//

class FragmentPropertiesTest : public VariantCacheFixture {};

TEST_F(FragmentPropertiesTest, PackedByteFiveGivesTheSampleAndLayoutModes) {
  // Bits 3 to 5 carry the depth layout, and its values 1, 2, 3 and 4 become the modes 0, 2, 3 and
  // 1. Value 1 gives mode 0, the same as no layout at all, so layoutPresent is needed to tell the
  // two apart. Setting both of bits 6 and 7 gives the same sample mode as setting neither.
  struct Case {
    uint8_t byte5;
    uint32_t sampleMode;
    uint8_t layoutPresent;
    uint32_t layoutMode;
  } cases[] = {
      {0x40, 0, 0, 0},          // bits 6-7 count only with bit 1
      {0x02, 1, 0, 0},          // neither
      {0x02 | 0x40, 2, 0, 0},   // bit 6 alone
      {0x02 | 0x80, 3, 0, 0},   // bit 7 alone
      {0x02 | 0xC0, 1, 0, 0},   // both
      {1 << 3, 0, 1, 0},        // depth layout value 1
      {2 << 3, 0, 1, 2},
      {3 << 3, 0, 1, 3},
      {4 << 3, 0, 1, 1},
  };
  for (const Case &c : cases) {
    ShaderStageCompileInfo info = compileInfo(kVariantStageFragment, nullptr);
    // The byte array starts at packed byte 4, so index 1 is byte 5.
    info.shaderMetadata->mStageProperties.bytes[1] = c.byte5;
    FragmentShaderVariantCache cache;
    cache.init(info);
    EXPECT_EQ(cache.sampleMode, c.sampleMode) << int(c.byte5);
    EXPECT_EQ(cache.layoutPresent, c.layoutPresent) << int(c.byte5);
    EXPECT_EQ(cache.layoutMode, c.layoutMode) << int(c.byte5);
  }
}

TEST_F(FragmentPropertiesTest, TheKernelInfoTakesTheLayoutAndCoverageModes) {
  struct Case {
    uint8_t byte4, byte5;
    uint32_t layoutWordBefore;
    uint32_t layoutWord, coverageWord;
  } cases[] = {
      {0x80, 3 << 3, 7, 3, 2}, // coverage from bit 7; layout replaced
      {0x20, 3 << 3, 0, 0, 2}, // coverage from bit 5; a zero layout word stays
      {0x00, 0, 7, 7, 0},      // no layout value: the word stays
  };
  for (const Case &c : cases) {
    ShaderStageCompileInfo info = compileInfo(kVariantStageFragment, nullptr);
    info.shaderMetadata->mStageProperties.bytes[0] = c.byte4;
    info.shaderMetadata->mStageProperties.bytes[1] = c.byte5;
    FragmentShaderVariantCache cache;
    cache.init(info);
    uint8_t kernelInfo[1160] = {};
    // Preloads the layout word at offset 848, because the outcome depends on it: layout value 3
    // turns a 7 into 3 but leaves a 0 alone. The words are moved with memcpy since the buffer is a
    // plain byte array.
    std::memcpy(kernelInfo + 848, &c.layoutWordBefore, 4);
    // Filled with ones so that the third case, which expects 0, proves that the coverage word is
    // written even when neither bit asks for coverage.
    std::memset(kernelInfo + 844, 0xFF, 4);
    cache.applyStageProperties(kernelInfo);
    uint32_t layout = 0, coverage = 0;
    std::memcpy(&layout, kernelInfo + 848, 4);
    std::memcpy(&coverage, kernelInfo + 844, 4);
    EXPECT_EQ(layout, c.layoutWord) << int(c.byte4);
    EXPECT_EQ(coverage, c.coverageWord) << int(c.byte4);
  }
}

TEST_F(FragmentPropertiesTest, ANewFragmentBitIsCopiedIntoTheHardwareContext) {
  // With a context that starts at 0, the order 1 then 0 makes both passes a change of the stored
  // bit, as the dirty check requires. The second creation in each pass repeats the same value.
  for (uint8_t bit : {1, 0}) {
    ShaderStageCompileInfo info = compileInfo(kVariantStageFragment, nullptr);
    info.shaderMetadata->mStageProperties.bytes[0] = uint8_t(bit << 5);
    main->hw().dirty = HardwareDirtyBits{};
    ASSERT_NE(create<FragmentShaderVariantCache>(info), nullptr);
    EXPECT_EQ(main->hw().fragmentMetadataBit5, bit);
    // Masked to bit 14, since other bits may be set by the creation as well. The unchanged case
    // below is stricter and wants the whole word to be 0.
    EXPECT_EQ(main->hw().dirty.pipelineDirty & (0x40ull << 8), 0x40ull << 8) << "the fragment key is dirty";
    main->hw().dirty = HardwareDirtyBits{};
    ASSERT_NE(create<FragmentShaderVariantCache>(info), nullptr);
    EXPECT_EQ(main->hw().dirty.pipelineDirty, 0u) << "an unchanged bit marks nothing";
  }
}

// The new cache's request lands in the hardware context's fragment key
// (word bit 18) and, through it, in the bound fragment stage's inputs.
TEST_F(FragmentPropertiesTest, ANewFragmentCachesYuvRequestReachesTheKeyAndTheBoundStage) {
  ShaderStageCompileInfo boundInfo = compileInfo(kVariantStageFragment, nullptr);
  auto *bound = create<FragmentShaderVariantCache>(boundInfo);
  ASSERT_NE(bound, nullptr);
  // Points into the bound cache's metadata and is fetched once, so the checks in the loop see what
  // later creations write there.
  ShaderDeclInfo *boundInputs = ShaderMetadata::getInputDeclInfo(bound->shaderMetadata);
  ASSERT_NE(boundInputs, nullptr);
  main->hw().fragmentProgram = bound;
  constexpr uint64_t kYuvKeyBit = 1ull << 18;
  constexpr uint8_t kYuvDeclBit = 1u << 1;
  for (uint8_t bit : {1, 0}) {
    ShaderStageCompileInfo info = compileInfo(kVariantStageFragment, nullptr);
    info.shaderMetadata->mStageProperties.bytes[0] = uint8_t(bit << 5);
    ASSERT_NE(create<FragmentShaderVariantCache>(info), nullptr);
    // No draw or selection runs in between: creating the cache is enough to move the bit into the
    // key and into the bound stage's inputs, and a creation with the bit at 0 clears both again.
    EXPECT_EQ(currentFragmentKey(main->hw()).flags & kYuvKeyBit, bit ? kYuvKeyBit : 0u);
    EXPECT_EQ(boundInputs->flags0 & kYuvDeclBit, bit ? kYuvDeclBit : 0u);
  }
  // The key bit alone out of step: its change alone marks the key.
  HardwareContext &hw = main->hw();
  // The loop ended with bit 0, so the key's bit 18 is clear. Setting the stored copy to 1 by hand
  // makes it agree with the next cache, whose byte 0x20 has bit 5 set, and leaves the key bit as
  // the only difference.
  hw.fragmentMetadataBit5 = 1;
  hw.dirty = HardwareDirtyBits{};
  ShaderStageCompileInfo info = compileInfo(kVariantStageFragment, nullptr);
  info.shaderMetadata->mStageProperties.bytes[0] = 0x20;
  ASSERT_NE(create<FragmentShaderVariantCache>(info), nullptr);
  EXPECT_EQ(currentFragmentKey(hw).flags & kYuvKeyBit, kYuvKeyBit);
  EXPECT_EQ(hw.dirty.pipelineDirty, 0x40ull << 8) << "the fragment key alone is dirty";
  hw.fragmentProgram = nullptr;
}

} // namespace
} // namespace qa
