// The compile cache's record: the 9-byte key and the value a successful
// compile stores, and the values a later compile accepts. The shaders here
// have no compiler context, so only an answer from the cache can succeed.
#include "core/context/ObjectKinds.h"
#include "core/glsl/ShaderObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

// The map copies keys and values as bytes, so nothing stored depends on the caller's buffers. The
// load count covers misses as well as hits, which lets a test prove that the cache was not asked
// at all.
struct FakeBlobCache {
  std::map<Bytes, Bytes> blobs;
  int loads = 0;
};
// The callbacks have no parameter for user data, so they find the current test's cache through
// this pointer. SetUp sets it and TearDown clears it.
FakeBlobCache* gCache;

// The return value is the full stored size, or 0 for a missing key, whether or not anything was
// copied. With a null buffer or too little room the call only reports the size: a 7-byte value and
// a capacity of 4 return 7 and leave the buffer untouched.
int64_t fakeLoad(const void* key, int64_t keyLength, void* value, int64_t capacity) {
  ++gCache->loads;
  const auto* k = static_cast<const uint8_t*>(key);
  auto found = gCache->blobs.find(Bytes(k, k + keyLength));
  if (found == gCache->blobs.end())
    return 0;
  if (value && capacity >= int64_t(found->second.size()))
    std::copy(found->second.begin(), found->second.end(), static_cast<uint8_t*>(value));
  return int64_t(found->second.size());
}

void fakeStore(const void* key, int64_t keyLength, const void* value, int64_t valueLength) {
  const auto* k = static_cast<const uint8_t*>(key);
  const auto* v = static_cast<const uint8_t*>(value);
  gCache->blobs[Bytes(k, k + keyLength)] = Bytes(v, v + valueLength);
}

class CompileCache : public ::testing::Test {
protected:
  void SetUp() override {
    gCache = &cache;
    options.cacheEnabled = true;
    options.compileOptionsValue = 0x0F;
    options.load = fakeLoad;
    options.store = fakeStore;
    shader.kind = 0x8B48;
    shader.shaderType = 0x8B30; // fragment: stage code 4
    shader.sourceHash = 0x1122334455667788ull;
  }
  void TearDown() override { gCache = nullptr; }

  // The key is formed anew from the shader and options at each call, so it follows a test that
  // changes the source hash.
  Bytes keyOfShader() const {
    uint8_t key[kCompileCacheKeySize];
    formCompileCacheKey(shader, options.compileOptionsValue, key);
    return Bytes(key, key + kCompileCacheKeySize);
  }

  FakeBlobCache cache;
  ShaderCompileOptions options;
  ShaderObject shader;
};

TEST_F(CompileCache, TheKeyIsTheHashXorTheOptionsThenTheStage) {
  // 0x1122334455667788 ^ 0x0F, little-endian, then 4 << 1.
  EXPECT_EQ(keyOfShader(), (Bytes{0x87, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x08}));
}

// A value starts with 1 when there is a log, followed by the text, a NUL and the two switches for
// ids and categories. The log abcd thus takes 1 + 4 + 1 + 2 = 8 bytes. Without a log the value is
// a single 0 and the switches are not stored.
TEST_F(CompileCache, StoredValues) {
  struct Case {
    const char* log;
    bool showIds;
    bool showCategory;
    Bytes value;
  };
  const Case cases[] = {
      {"", false, false, {0}},
      {"abcd", false, false, {1, 'a', 'b', 'c', 'd', 0, 0, 0}},
      {"ab", true, false, {1, 'a', 'b', 0, 1, 0}},
      {"ab", false, true, {1, 'a', 'b', 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    // The shader's key is the same in every case, so the cache is emptied to make the single entry
    // found below the one this case stored.
    cache.blobs.clear();
    shader.infoLog.reset();
    shader.infoLog.showIds = c.showIds;
    shader.infoLog.showCategory = c.showCategory;
    if (c.log[0])
      shader.infoLog.appendText(c.log);
    uint8_t key[kCompileCacheKeySize];
    formCompileCacheKey(shader, options.compileOptionsValue, key);
    EXPECT_TRUE(storeCompileCacheEntry(shader, options, key));
    ASSERT_EQ(cache.blobs.size(), 1u);
    EXPECT_EQ(cache.blobs.begin()->first, keyOfShader());
    EXPECT_EQ(cache.blobs.begin()->second, c.value);
  }
  options.store = nullptr;
  uint8_t key[kCompileCacheKeySize] = {};
  EXPECT_FALSE(storeCompileCacheEntry(shader, options, key));
}

TEST_F(CompileCache, AStoredValueAnswersTheCompile) {
  cache.blobs[keyOfShader()] = {1, 'o', 'k', '\n', 0, 1, 1};
  // The compiler context is null, so status 1 can come only from the stored value, which also
  // restores the log and both switches.
  compileShaderWithCache(shader, nullptr, options, true);
  EXPECT_EQ(shader.compileStatus, 1);
  EXPECT_EQ(shader.fromCompileCache, 1);
  EXPECT_STREQ(shader.infoLog.getText(), "ok\n");
  EXPECT_TRUE(shader.infoLog.showIds);
  EXPECT_TRUE(shader.infoLog.showCategory);
}

// A value that does not parse completely counts as a miss. The real compile then fails for lack of
// a compiler, and the empty log shows that no part of the damaged value was kept.
TEST_F(CompileCache, UnreadableValuesCompileForReal) {
  const Bytes values[] = {
      {1, 'a', 'b'},       // truncated: no NUL
      {1, 'a', 'b', 'c'},  // NUL-less
      {1, 'a', 0, 1},      // one switch byte missing
      {2, 0},              // unknown has-log value
  };
  for (const Bytes& value : values) {
    cache.blobs[keyOfShader()] = value;
    compileShaderWithCache(shader, nullptr, options, true);
    EXPECT_EQ(shader.compileStatus, 0);
    EXPECT_EQ(shader.fromCompileCache, 0);
    EXPECT_STREQ(shader.infoLog.getText(), "");
  }
}

// Each step leaves a usable entry under the shader's key, so a status of 0 means that the cache
// was passed over and not that it lacked an answer.
TEST_F(CompileCache, IsNotConsultedWhenItMustNotBe) {
  cache.blobs[keyOfShader()] = {0};
  compileShaderWithCache(shader, nullptr, options, false);
  EXPECT_EQ(shader.compileStatus, 0) << "a link's recompile";
  options.cacheEnabled = false;
  compileShaderWithCache(shader, nullptr, options, true);
  EXPECT_EQ(shader.compileStatus, 0) << "the cache switched off";
  // The cache is switched on again so that the zero hash is the only reason left to skip it.
  options.cacheEnabled = true;
  // The key hash is the source hash XOR the options value, so equal values give 0x0F ^ 0x0F = 0.
  shader.sourceHash = options.compileOptionsValue;
  cache.blobs[keyOfShader()] = {0};
  compileShaderWithCache(shader, nullptr, options, true);
  EXPECT_EQ(shader.compileStatus, 0) << "a key hash of 0";
  // The count covers all three compiles: a lookup whose answer was then ignored would fail here
  // too.
  EXPECT_EQ(cache.loads, 0);
}

} // namespace
} // namespace qa
