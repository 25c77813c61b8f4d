// The link-cache key of a program on a bare context: the flags, the
// compile-options value a program with nothing attached hashes to, the
// distinct (stage, compiled text) pairs, the transform-feedback request,
// the bindings and the geometry values, and the programs that get no key.
#include "core/glsl/LinkCache.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "tests/support/LittleEndianBytes.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace qa {
namespace {

// Computes link-cache keys for programs built on the spot and compares their hashes and flag
// bytes. A helper turns short shader descriptions into attached shader objects, lets the test edit
// the program, asks for the key and detaches the objects again. The context carries a fixed
// options hash, which is the hash of an empty program and the base that a transform-feedback
// request is XORed into. Other inputs are mostly checked by comparing two keys, since what matters
// is which changes alter the hash.
constexpr uint64_t kOptions = 0x5A17C0DE00F1A9B3ull;
constexpr uint64_t kTextA = 0x1111222233334444ull;
constexpr uint64_t kTextB = 0x9999888877776666ull;

// Tests fill this by position, so the member order matters: {type, text, 1, other} is a shader
// compiled from text whose source was then replaced by other.
struct Shader {
  GLenum type;
  uint64_t hash;
  uint8_t status = 1;
  /// glShaderSource after the compile: the compiled text's hash is kept.
  uint64_t replacedBy = 0;
};

class LinkCacheKeys : public ::testing::Test {
protected:
  void SetUp() override {
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    ctx->version.versionHash = kOptions;
  }
  void TearDown() override { freeGlContext(ctx); }

  /// The key of a program with \p shaders attached, with \p edit applied
  /// to the program first; false when it gets none.
  template <class Edit = void (*)(ProgramObject&)>
  bool keyOf(std::initializer_list<Shader> shaders, LinkCacheKey& key, Edit edit = [](ProgramObject&) {}) {
    // The vector gets its full size up front, because members keeps pointers into it and growth
    // would invalidate them.
    std::vector<ShaderObject> objects(shaders.size());
    std::vector<ShaderObject*> members;
    size_t i = 0;
    for (const Shader& s : shaders) {
      ShaderObject& object = objects[i++];
      object.shaderType = s.type;
      object.compileStatus = s.status;
      // sourceHash is the current source, keptCompile the text that was compiled. With hash A and
      // replacedBy B, the object holds B here and A in keptCompile, and the key must use A.
      object.sourceHash = s.replacedBy ? s.replacedBy : s.hash;
      object.keptCompile.held = s.replacedBy != 0;
      object.keptCompile.sourceHash = s.replacedBy ? s.hash : 0;
      members.push_back(&object);
    }
    ProgramObject program;
    program.construct(1, nullptr);
    program.attachedShaders.members = members.data();
    program.attachedShaders.count = uint32_t(members.size());
    // Runs after the shaders are attached, so an edit can also change an attached shader, as the
    // released-compile case does.
    edit(program);
    const bool keyed = computeLinkCacheKey(program, ctx, key);
    // The program only borrows the local array, so it is detached before the program goes out of
    // scope.
    program.attachedShaders.members = nullptr;
    program.attachedShaders.count = 0;
    return keyed;
  }

  GlContext* ctx = nullptr;
};

TEST_F(LinkCacheKeys, NothingAttachedHashesToTheCompileOptionsValue) {
  LinkCacheKey key;
  ASSERT_TRUE(keyOf({}, key));
  EXPECT_EQ(key.hash(), kOptions);
  EXPECT_EQ(key.flags(), 0x01);
  uint64_t stored = 0;
  std::memcpy(&stored, key.bytes, 8);
  EXPECT_EQ(stored, kOptions) << "the hash in memory order";
  // Zero doubles as "no key": with nothing attached, a zero options hash makes the whole hash
  // zero, and the call reports failure.
  ctx->version.versionHash = 0;
  EXPECT_FALSE(keyOf({}, key)) << "a zero hash skips the cache";
}

TEST_F(LinkCacheKeys, FlagsOfTheProgramParameters) {
  // The flag byte has bit 0x01 set in each key checked here. Separable adds 0x10 and the
  // retrievable hint 0x20, so both together give 0x31.
  struct Case {
    const char* what;
    void (*edit)(ProgramObject&);
    uint8_t flags;
  } cases[] = {
      {"separable", [](ProgramObject& p) { p.separable = 1; }, 0x11},
      {"retrievable hint", [](ProgramObject& p) { p.binaryRetrievableHint = 1; }, 0x21},
      {"both", [](ProgramObject& p) { p.separable = p.binaryRetrievableHint = 1; }, 0x31},
  };
  LinkCacheKey plain;
  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA}, {GL_FRAGMENT_SHADER, kTextB}}, plain));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkCacheKey key;
    ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA}, {GL_FRAGMENT_SHADER, kTextB}}, key, c.edit));
    EXPECT_EQ(key.flags(), c.flags);
    EXPECT_EQ(key.hash(), plain.hash()) << "only the flags differ";
  }
}

TEST_F(LinkCacheKeys, TheAttachedCodeCountsOncePerStageAndText) {
  LinkCacheKey once, twice, reversed, vertexOnly, fragmentOnly, replaced, compiledB;
  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA}, {GL_FRAGMENT_SHADER, kTextB}}, once));
  // Duplicates have to be dropped before hashing. If the pairs were combined by XOR, as the
  // feedback request is, a second copy would cancel the first.
  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA}, {GL_VERTEX_SHADER, kTextA}, {GL_FRAGMENT_SHADER, kTextB}}, twice));
  ASSERT_TRUE(keyOf({{GL_FRAGMENT_SHADER, kTextB}, {GL_VERTEX_SHADER, kTextA}}, reversed));
  EXPECT_EQ(twice.hash(), once.hash()) << "one text attached twice counts once";
  EXPECT_EQ(reversed.hash(), once.hash()) << "the order of attachment does not matter";

  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA}}, vertexOnly));
  // The same text under another stage must give another key, so the stage is part of what is
  // hashed.
  ASSERT_TRUE(keyOf({{GL_FRAGMENT_SHADER, kTextA}}, fragmentOnly));
  EXPECT_NE(vertexOnly.hash(), fragmentOnly.hash()) << "one text in two stages";
  EXPECT_NE(vertexOnly.hash(), kOptions);

  // glShaderSource without a recompile: the compiled text is what links.
  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA, 1, kTextB}}, replaced));
  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextB}}, compiledB));
  EXPECT_EQ(replaced.hash(), vertexOnly.hash());
  EXPECT_NE(replaced.hash(), compiledB.hash());
}

TEST_F(LinkCacheKeys, ProgramsThatGetNoKey) {
  LinkCacheKey key;
  EXPECT_FALSE(keyOf({{GL_VERTEX_SHADER, kTextA}, {GL_FRAGMENT_SHADER, kTextB, 0}}, key)) << "a failed compile";
  EXPECT_FALSE(keyOf({{GL_VERTEX_SHADER, 0}}, key)) << "a shader without a source hash";
  LinkCacheKey released, compiled;
  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA}}, compiled));
  // Status 0 normally denies a key, but compiledReleased marks a compile that did succeed. Such a
  // shader must give the same hash as when its result was still held.
  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA, 0}}, released, [](ProgramObject& p) {
    p.attachedShaders.members[0]->compiledReleased = 1;
  })) << "a compile whose result a link released";
  EXPECT_EQ(released.hash(), compiled.hash());
}

TEST_F(LinkCacheKeys, TheLinkRequestTakesPart) {
  LinkCacheKey xfb;
  ASSERT_TRUE(keyOf({}, xfb, [](ProgramObject& p) {
    p.xfbVaryings.names = {"v", "gl_Position"};
    p.xfbVaryings.bufferMode = GL_INTERLEAVED_ATTRIBS;
  }));
  EXPECT_EQ(xfb.flags(), 0x41);
  // The expected bytes are the buffer mode as four little-endian bytes (GL_INTERLEAVED_ATTRIBS is
  // 0x8C8C), then each name with its terminator, padded with zeros to a multiple of four: 4 + 2 +
  // 12 = 18, padded to 20.
  std::vector<uint8_t> request = {0x8C, 0x8C, 0, 0, 'v', 0};
  const std::string position = "gl_Position";
  request.insert(request.end(), position.begin(), position.end());
  request.push_back(0);
  while (request.size() % 4)
    request.push_back(0);
  EXPECT_EQ(xfb.hash(), kOptions ^ test::referenceByteHash(request));

  LinkCacheKey bindings;
  ASSERT_TRUE(keyOf({}, bindings, [](ProgramObject& p) { p.attribBindings.bindLocation(3, "p"); }));
  EXPECT_EQ(bindings.flags(), 0x81);
  EXPECT_NE(bindings.hash(), kOptions);

  LinkCacheKey geometry;
  // No geometry shader is attached, yet the value still changes the hash. Unlike the feedback
  // request (0x40) and the bindings (0x80), it sets no flag bit.
  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA}}, geometry, [](ProgramObject& p) { p.gsVerticesOut = 4; }));
  LinkCacheKey vertexOnly;
  ASSERT_TRUE(keyOf({{GL_VERTEX_SHADER, kTextA}}, vertexOnly));
  EXPECT_NE(geometry.hash(), vertexOnly.hash()) << "the geometry values of glProgramParameteri";
  EXPECT_EQ(geometry.flags(), 0x01);
}

} // namespace
} // namespace qa
