// The hardware program's stage variant assurance and the installation of a
// program binary's further variants, on the counting back end: the first
// resolution of a cache that has no variant yet (every stage, a context new
// to the cache, caches without per-context maps), a failed compile, the
// second call that compiles nothing; installed records with and without
// code, with the default key and with a compile that fails, the messages
// of new variants, the constant-buffer slots installed variants add; and
// the hull inner map's lookup.
#include "core/glsl/HardwareProgram.h"

#include "core/dispatch/GlTypes.h"

#include "tests/core/glsl/VariantCacheFixture.h"

#include <string>

namespace qa {
namespace {

// The flag is set together with the mask, so clipKey(2) and clipKey(3) differ in the mask alone
// and count as two variants of one shader.
VertexVariantKey clipKey(uint32_t mask) {
  VertexVariantKey key;
  key.flags = VertexKeyFlag::UserClipPlanes;
  key.userClipPlaneMask = mask;
  return key;
}

// Equality is derived from operator< alone: two keys are the same when neither sorts before the
// other, which is the equivalence an ordered container applies.
bool sameKey(const VertexVariantKey &a, const VertexVariantKey &b) { return !(a < b) && !(b < a); }

// What collectMessage gathered, in order of arrival. Both vectors grow by one entry per message,
// so texts[i] and ids[i] belong to the same message.
struct Messages {
  std::vector<std::string> texts;
  std::vector<GLuint> ids;
};

// The user pointer must be the address of a live Messages object. It arrives as const, so the
// const is cast away before anything is recorded. The text is copied into a std::string, so it is
// still readable after the callback has returned.
void APIENTRY collectMessage(GLenum, GLenum, GLuint id, GLenum, GLsizei, const GLchar *text, const void *user) {
  auto *messages = static_cast<Messages *>(const_cast<void *>(user));
  messages->ids.push_back(id);
  messages->texts.push_back(text);
}

// Gives back one reference and destroys the code only when the count reaches 0, so code that
// something else still holds survives. Null is accepted and ignored.
void dropReference(ExecutableShader *executable) {
  if (executable && --executable->referenceCount == 0)
    executable->destroyAndFree();
}

// Builds caches and programs by hand so that a test can choose the moment of the first resolution.
// Programs and machine code made through the helpers are recorded here and released in TearDown,
// so a test must not release them itself.
class StageVariantAssuranceTest : public VariantCacheFixture {
protected:
  // The order matters. Programs are released first because that call needs the main context, then
  // the test gives up its own references to the code, and the base fixture is torn down last.
  void TearDown() override {
    for (HardwareProgram *program : programs)
      HardwareProgram::release(program, main->ctx);
    for (ExecutableShader *executable : executables)
      dropReference(executable);
    VariantCacheFixture::TearDown();
  }

  /// A cache of \p info's stage made and initialised as creation makes it,
  /// but whose first key was never resolved.
  static ShaderVariantCache *unresolvedCache(const ShaderStageCompileInfo &info) {
    ShaderVariantCache *cache = nullptr;
    // The stage decides the concrete cache type, and later casts such as the one in vertexCacheOf
    // rely on that pairing. A value without a case of its own yields a compute cache.
    switch (info.stage) {
    case kVariantStageVertex: cache = new VertexShaderVariantCache(); break;
    case kVariantStageHull: cache = new HullShaderVariantCache(); break;
    case kVariantStageDomain: cache = new DomainShaderVariantCache(); break;
    case kVariantStageGeometry: cache = new GeometryShaderVariantCache(); break;
    case kVariantStageFragment: cache = new FragmentShaderVariantCache(); break;
    default: cache = new ComputeShaderVariantCache(); break;
    }
    cache->init(info);
    return cache;
  }

  /// The hardware program of \p cache's stage; it owns the cache.
  HardwareProgram *programOn(ShaderVariantCache *cache) {
    ShaderStageCompileInfo info;
    initStageCompileInfo(info, main->ctx, nullptr, newMetadata(cache->stage()), cache->stage(), nullptr, nullptr, 1,
                         0, nullptr);
    StageCreation creation;
    creation.compileInfo = &info;
    HardwareProgram *program = HardwareProgram::create(main->ctx, creation, cache);
    // A creation that fails is not recorded, so TearDown sees no null program. The caller receives
    // the null and has to check for it.
    if (program)
      programs.push_back(program);
    return program;
  }

  /// A linked vertex stage whose first variant is \p first's, made ready;
  /// the compile count starts from 0 afterwards.
  HardwareProgram *readyVertexStage(const VertexVariantKey &first, uint8_t perContextMaps = 1) {
    ShaderStageCompileInfo info = compileInfo(kVariantStageVertex, &first);
    // Has to be set before the cache is created, because the cache is built from this info.
    info.perContextMaps = perContextMaps;
    ShaderVariantCache *cache = createShaderVariantCache(main->ctx, info);
    HardwareProgram *program = cache ? programOn(cache) : nullptr;
    // Null stands for a failure at any of the three steps: the cache, the program or its first
    // variant. A program that was created but could not be made ready is already recorded and is
    // still released in TearDown.
    if (!program || !program->ensureStageVariants(main->ctx))
      return nullptr;
    // Making the first variant may compile, so the count restarts here and a test sees only the
    // compiles its own steps cause.
    CountingBackEnd::compiles = 0;
    return program;
  }

  /// Machine code of \p stage as a binary brings it; the test holds one
  /// reference until TearDown.
  ExecutableShader *loadedCode(uint8_t stage) {
    executables.push_back(CountingBackEnd::makeExecutable(stage));
    return executables.back();
  }

  // The cast is unchecked, so the program must be one of the vertex stage.
  static VertexShaderVariantCache &vertexCacheOf(HardwareProgram &program) {
    return *static_cast<VertexShaderVariantCache *>(program.cache());
  }

  std::vector<HardwareProgram *> programs;
  std::vector<ExecutableShader *> executables;
};

//===-- ensureStageVariants ------------------------------------------------===//

TEST_F(StageVariantAssuranceTest, EveryStageResolvesItsFirstVariantOnceForTheCallingContext) {
  for (uint8_t stage = 0; stage < kVariantStageCount; ++stage) {
    SCOPED_TRACE(int(stage));
    // The counter is static and shared by all stages. Without the reset the second stage would be
    // compared against a running total instead of its own single compile.
    CountingBackEnd::compiles = 0;
    ShaderVariantCache *cache = unresolvedCache(compileInfo(stage, nullptr));
    HardwareProgram *program = programOn(cache);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->ensureStageVariants(main->ctx));
    EXPECT_EQ(CountingBackEnd::compiles, 1);
    EXPECT_EQ(cache->initialised, 1);
    EXPECT_EQ(cache->valid, 1);
    EXPECT_NE(cache->currentBackEndOutput, nullptr);
    EXPECT_EQ(program->gatheringApplied, 1);
    // The generic lambda receives the cache as its concrete type, so one body checks the
    // differently typed maps of every stage.
    visitStageCache(*cache, [&](auto &c) {
      EXPECT_EQ(c.variantMap.size(), 1u);
      const auto entry = c.perContext.find(main->ctx);
      ASSERT_NE(entry, c.perContext.end()) << "the creating context is entered";
      EXPECT_EQ(entry->second.variants.size(), 1u);
      EXPECT_NE(entry->second.lastUsed, entry->second.variants.end());
    });
    EXPECT_TRUE(program->ensureStageVariants(main->ctx));
    EXPECT_EQ(CountingBackEnd::compiles, 1) << "the second call compiles nothing";
  }
  EXPECT_EQ(main->ctx->errorCode, GLenum(GL_NO_ERROR));
}

TEST_F(StageVariantAssuranceTest, TheFirstKeyIsTheCurrentStateUnlessTheCacheHoldsOne) {
  {
    const VertexVariantKey current = clipKey(5);
    // Writes the key straight into the context's current vertex state. The cache was given no key,
    // so mask 5 can reach its first variant only from here.
    std::memcpy(main->hw().stageKeys.vertex, &current, kVertexKeyBytes);
    ShaderVariantCache *cache = unresolvedCache(compileInfo(kVariantStageVertex, nullptr));
    HardwareProgram *program = programOn(cache);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureStageVariants(main->ctx));
    const auto &vertex = vertexCacheOf(*program);
    // The iterator is dereferenced on the next line, so the test must stop here if no first
    // variant was recorded.
    ASSERT_NE(vertex.firstVariant, vertex.variantMap.end());
    EXPECT_TRUE(sameKey(vertex.firstVariant->first, current));
  }
  {
    // A cache that already holds a variant completes from it, whatever
    // the current state: no compile.
    ShaderVariantCache *cache = unresolvedCache(compileInfo(kVariantStageVertex, nullptr));
    HardwareProgram *program = programOn(cache);
    ASSERT_NE(program, nullptr);
    // Mask 9 differs from the mask 5 that the block above put into the context's current key. If
    // the current state won over the held variant, a compile would be needed and the count below
    // would be 1, not 0.
    const VertexVariantKey held = clipKey(9);
    ExecutableShader *code = loadedCode(kVariantStageVertex);
    program->installLoadedVariants({LoadedVariant{code, &held}});
    CountingBackEnd::compiles = 0;
    ASSERT_TRUE(program->ensureStageVariants(main->ctx));
    EXPECT_EQ(CountingBackEnd::compiles, 0);
    // Comparing addresses proves that the stage runs the installed code itself and not an equal
    // result made elsewhere.
    EXPECT_EQ(cache->currentBackEndOutput, getVertexShaderBackEndOutput(code));
  }
}

// The failure is the answer; the caller reports it, so no GL error is left
// behind for an unrelated call.
TEST_F(StageVariantAssuranceTest, AStageWhoseCompileFailsAnswersFalseWithoutAGlError) {
  ShaderVariantCache *cache = unresolvedCache(compileInfo(kVariantStageVertex, nullptr));
  HardwareProgram *program = programOn(cache);
  ASSERT_NE(program, nullptr);
  // Set after the program exists and before its first resolution, so the failure falls on the
  // first variant's compile.
  CountingBackEnd::failures = 1;
  main->ctx->errorCode = GL_NO_ERROR;
  EXPECT_FALSE(program->ensureStageVariants(main->ctx));
  EXPECT_EQ(main->ctx->errorCode, GLenum(GL_NO_ERROR));
  EXPECT_EQ(cache->valid, 0);
  EXPECT_EQ(cache->currentBackEndOutput, nullptr);
  EXPECT_EQ(program->gatheringApplied, 0) << "an unusable stage is not gathered";
  // The error is cleared again so that the check after the second call judges that call alone.
  main->ctx->errorCode = GL_NO_ERROR;
  EXPECT_FALSE(program->ensureStageVariants(main->ctx));
  EXPECT_EQ(main->ctx->errorCode, GLenum(GL_NO_ERROR));
  // The count is not reset between the two calls, so 1 covers both: the compile that failed and
  // none for the retry.
  EXPECT_EQ(CountingBackEnd::compiles, 1) << "the failed key is not compiled again";
}

TEST_F(StageVariantAssuranceTest, AContextNewToTheCacheIsEnteredBeforeItsLookup) {
  CacheContext other(port, hardware);
  ASSERT_TRUE(other.attached);
  ShaderVariantCache *cache = unresolvedCache(compileInfo(kVariantStageVertex, nullptr));
  HardwareProgram *program = programOn(cache);
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(program->ensureStageVariants(other.ctx));
  const auto &vertex = vertexCacheOf(*program);
  EXPECT_EQ(vertex.perContext.count(main->ctx), 0u) << "only the calling context";
  const auto entry = vertex.perContext.find(other.ctx);
  ASSERT_NE(entry, vertex.perContext.end());
  ASSERT_NE(entry->second.lastUsed, entry->second.variants.end());
  // The context's inner map refers to the variant stored in the cache's own map. The address has
  // to match, since an equal copy would not be the shared variant.
  EXPECT_EQ(entry->second.lastUsed->second, &vertex.firstVariant->second);
  EXPECT_EQ(other.hw().rememberedVariants[kVariantStageVertex].cache, cache);
  // The other context ends with this scope while the program lives on until TearDown, so what the
  // program keeps for that context is released first.
  program->releaseContextState(other.ctx);
}

// Vertex and fragment caches without per-context maps resolve in their own
// variant map; the other stages keep per-context maps whatever the flag.
TEST_F(StageVariantAssuranceTest, WithoutPerContextMapsOnlyVertexAndFragmentKeepTheirOwnLastVariant) {
  // The field entered says whether the calling context is expected in the cache's per-context map
  // although the flag is off.
  const struct {
    uint8_t stage;
    bool entered;
  } cases[] = {{kVariantStageVertex, false}, {kVariantStageFragment, false}, {kVariantStageGeometry, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.stage));
    ShaderStageCompileInfo info = compileInfo(c.stage, nullptr);
    info.perContextMaps = 0;
    ShaderVariantCache *cache = unresolvedCache(info);
    HardwareProgram *program = programOn(cache);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureStageVariants(main->ctx));
    visitStageCache(*cache, [&](auto &stageCache) {
      EXPECT_EQ(stageCache.perContext.count(main->ctx), c.entered ? 1u : 0u);
      // This is a run-time test inside a generic lambda, so the body is compiled for each cache
      // type it is handed. Those types all need lastUsed and firstVariant, even where the branch
      // is not taken.
      if (!c.entered) {
        EXPECT_EQ(stageCache.lastUsed, stageCache.firstVariant) << "the cache's own last variant";
      }
    });
  }
}

//===-- installLoadedVariants ----------------------------------------------===//

TEST_F(StageVariantAssuranceTest, ThreeFurtherVariantsWithCodeAreInstalledWithoutACompile) {
  HardwareProgram *program = readyVertexStage(clipKey(1));
  ASSERT_NE(program, nullptr);
  Messages messages;
  main->ctx->debugOutput.callback = collectMessage;
  // The callback writes into this local object, so debug output is switched off again at the end
  // of the test, before the object goes out of scope.
  main->ctx->debugOutput.userParam = &messages;
  main->ctx->debugOutput.debugOutputEnabled = 1;
  const VertexVariantKey keys[3] = {clipKey(2), clipKey(3), clipKey(4)};
  std::vector<LoadedVariant> loaded;
  // The loop variable must be a reference. Each record stores the key's address, which then points
  // into the keys array; with a copy it would point at a loop variable that is gone after the
  // iteration.
  for (const VertexVariantKey &key : keys)
    loaded.push_back(LoadedVariant{loadedCode(kVariantStageVertex), &key});
  program->installLoadedVariants(loaded);
  EXPECT_EQ(CountingBackEnd::compiles, 0);
  auto &cache = vertexCacheOf(*program);
  // One variant from readyVertexStage plus the three installed ones makes 4.
  EXPECT_EQ(cache.variantMap.size(), 4u);
  ASSERT_EQ(messages.ids.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(messages.ids[i], 1u);
    EXPECT_NE(messages.texts[i].find("Vertex shader recompiled due to state change."), std::string::npos)
        << messages.texts[i];
  }
  // Each key must lead to the very code it was loaded with, which also shows that the three
  // records were not mixed up.
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(resolveVertexVariant(main->ctx, cache, keys[i]), getVertexShaderBackEndOutput(loaded[i].executable));
  EXPECT_EQ(CountingBackEnd::compiles, 0) << "draws with the installed keys compile nothing";
  main->ctx->debugOutput.debugOutputEnabled = 0;
}

// Runs one record per case against a fresh stage and checks the map, the compile count and a later
// draw. A new key ends with 2 variants, the default and the further one; the default key stays at
// 1 because it is already present.
TEST_F(StageVariantAssuranceTest, EachLoadedRecordIsInstalledSkippedOrCompiled) {
  const VertexVariantKey first = clipKey(1);
  const VertexVariantKey further = clipKey(7);
  const struct Case {
    const char *what;
    bool withCode;
    bool defaultKey;
    // Handed to the back end as the number of failures before the record is installed.
    int failures;
    size_t variants;
    int compiles;
    // Whether a draw with the record's key finds code. In the failing case the key still takes its
    // place in the map, giving 2 variants, but the draw gets null and causes no second compile.
    bool drawable;
  } cases[] = {
      {"code under a new key", true, false, 0, 2, 0, true},
      {"code under the default key", true, true, 0, 1, 0, true},
      {"no code", false, false, 0, 2, 1, true},
      {"no code and a compile that fails", false, false, 1, 2, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HardwareProgram *program = readyVertexStage(first);
    ASSERT_NE(program, nullptr);
    auto &cache = vertexCacheOf(*program);
    // Taken before the installation, to show afterwards that adding variants does not switch the
    // stage's current output.
    const uint8_t *defaultOutput = cache.currentBackEndOutput;
    ExecutableShader *code = c.withCode ? loadedCode(kVariantStageVertex) : nullptr;
    const VertexVariantKey &key = c.defaultKey ? first : further;
    // Set only after readyVertexStage, which would otherwise meet the failure while making the
    // default variant.
    CountingBackEnd::failures = c.failures;
    program->installLoadedVariants({LoadedVariant{code, &key}});
    EXPECT_EQ(cache.variantMap.size(), c.variants);
    EXPECT_EQ(CountingBackEnd::compiles, c.compiles);
    EXPECT_EQ(cache.valid, 1) << "a failed record leaves the stage usable";
    EXPECT_EQ(cache.currentBackEndOutput, defaultOutput) << "no completion";
    if (c.defaultKey) {
      // The 1 is the test's own reference from loadedCode, so the cache has added none.
      EXPECT_EQ(code->referenceCount, 1) << "the skipped record's code is not taken";
    }
    const uint8_t *drawn = resolveVertexVariant(main->ctx, cache, key);
    EXPECT_EQ(drawn != nullptr, c.drawable);
    if (c.withCode) {
      EXPECT_EQ(drawn, c.defaultKey ? defaultOutput : getVertexShaderBackEndOutput(code));
    }
    EXPECT_EQ(CountingBackEnd::compiles, c.compiles) << "a later draw with the key compiles nothing";
  }
}

TEST_F(StageVariantAssuranceTest, InstalledVariantsAddTheirConstantBuffersExceptInTheFragmentStage) {
  for (uint8_t stage : {kVariantStageVertex, kVariantStageFragment}) {
    SCOPED_TRACE(int(stage));
    // The first variant is made with no entries and an empty slot mask, so the constant-buffer
    // mask starts at 0 and any later bit must come from the installed variant.
    CountingBackEnd::pushEntries.clear();
    CountingBackEnd::slotMask = 0;
    ShaderVariantCache *cache = unresolvedCache(compileInfo(stage, nullptr));
    HardwareProgram *program = programOn(cache);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->ensureStageVariants(main->ctx));
    ASSERT_EQ(cache->constantBufferMask, 0u);
    // The further variant reads constant buffer 3.
    CountingBackEnd::pushEntries = {uint8_t(3 | 0xF << 4), 0};
    CountingBackEnd::slotMask = 1u << 3;
    ExecutableShader *code = loadedCode(stage);
    FragmentVariantKey fragmentKey;
    fragmentKey.flags = 1;
    const VertexVariantKey vertexKey = clipKey(3);
    // The record carries its key as an untyped pointer, so the key's type has to match the stage
    // of the program that receives it.
    const void *key = stage == kVariantStageVertex ? static_cast<const void *>(&vertexKey) : &fragmentKey;
    program->installLoadedVariants({LoadedVariant{code, key}});
    // For the vertex stage the mask becomes 1 << 3 = 8; for the fragment stage it remains 0.
    EXPECT_EQ(cache->constantBufferMask, stage == kVariantStageVertex ? 1u << 3 : 0u);
  }
  CountingBackEnd::pushEntries.clear();
}

TEST_F(StageVariantAssuranceTest, WithoutPerContextMapsInstallationMovesTheCachesLastVariant) {
  HardwareProgram *program = readyVertexStage(clipKey(1), 0);
  ASSERT_NE(program, nullptr);
  auto &cache = vertexCacheOf(*program);
  const VertexVariantKey further = clipKey(2);
  ExecutableShader *code = loadedCode(kVariantStageVertex);
  // Both records carry the same key with different code. The first is installed and the second
  // finds the key taken, so the map grows from 1 to 2 and not to 3.
  program->installLoadedVariants({LoadedVariant{code, &further}, LoadedVariant{loadedCode(kVariantStageVertex), &further}});
  EXPECT_EQ(cache.variantMap.size(), 2u);
  ASSERT_NE(cache.lastUsed, cache.variantMap.end());
  EXPECT_TRUE(sameKey(cache.lastUsed->first, further));
  EXPECT_EQ(cache.lastUsed->second.executable, code) << "the repeated key is skipped";
  // Creation entered the creating context; its inner map does not take
  // the installed key.
  for (const auto &entry : cache.perContext)
    EXPECT_EQ(entry.second.variants.count(further), 0u);
  EXPECT_EQ(CountingBackEnd::compiles, 0);
}

//===-- HullVariantMap::find -----------------------------------------------===//

TEST(HullVariantMapTest, FindAnswersOnlyTheNodeOfAnEqualKey) {
  auto hullKey = [](uint32_t flags) {
    HullVariantKey key;
    key.flags = flags;
    return key;
  };
  // The map stores pointers into this array, so a lookup is judged by which element's address it
  // returns.
  HullCompiledVariant variants[3];
  HullVariantMap::Map map;
  const uint32_t present[3] = {0x2, 0x10, 0x40};
  for (uint32_t i = 0; i < 3; ++i)
    map.emplace(hullKey(present[i]), &variants[i]);
  // The absent flags cover each position: 0x0 below the smallest present value, 0x4 between 0x2
  // and 0x10, and 0x80 above 0x40. A search that returned the nearest neighbour of a missing key
  // would fail here.
  const struct {
    uint32_t flags;
    const HullCompiledVariant *expected;
  } cases[] = {{0x2, &variants[0]}, {0x10, &variants[1]}, {0x40, &variants[2]},
               {0x0, nullptr},      {0x4, nullptr},       {0x80, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    const auto found = HullVariantMap::find(map, hullKey(c.flags));
    if (!c.expected) {
      EXPECT_EQ(found, map.end());
      continue;
    }
    ASSERT_NE(found, map.end());
    EXPECT_EQ(found->second, c.expected);
  }
}

} // namespace
} // namespace qa
