// glGenerateMipmap through the loaded driver when client memory runs out:
// the level copies and the chain's staging block come from malloc, which
// this program can refuse (HostAllocationFaults). A refused allocation
// records GL_OUT_OF_MEMORY and stops the run before any level is written,
// so every level keeps what it held, and the levels stay marked: the next
// run, with memory, fills them.
#include "tests/core/pixel/HostAllocationFaults.h"
#include "tests/core/pixel/MipTestOracle.h"
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr int kBaseSize = 64;
/// Levels of a 64 x 64 chain: 64 down to 1.
constexpr GLint kChainLevels = 7;

/// A base level of 64 x 64 texels stored as RGBA8 or as DXT1 blocks.
struct StagedBase {
  const char* what;
  GLenum internalFormat;
  /// Bytes per 4 x 4 block; 0 for RGBA8.
  int blockBytes;
};

class MipmapMemoryDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    gl("glGenTextures", GLsizei(1), &texture_);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture_);
  }

  void TearDown() override {
    serveHostAllocations();
    LoadedContext::TearDown();
  }

  static void defineLevel(GLint level, const MipTestImage& image) {
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), level, GLint(GL_RGBA8), GLsizei(image.width), GLsizei(image.height),
       GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(image.bytes.data()));
  }

  static GLint levelWidth(GLint level) {
    GLint width = -1;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), level, GLenum(GL_TEXTURE_WIDTH), &width);
    return width;
  }

  static std::vector<uint8_t> readLevel(GLint level, const MipTestImage& like) {
    std::vector<uint8_t> bytes(like.bytes.size(), 0xA5);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(bytes.data()));
    return bytes;
  }

  /// The chain of \p base: entry l is level l.
  static std::vector<MipTestImage> chainOf(const MipTestImage& base) {
    std::vector<MipTestImage> chain{base};
    while (int(chain.size()) < kChainLevels)
      chain.push_back(nextMipTestLevel(chain.back()));
    return chain;
  }

  /// Every level of \p chain from \p first on reads back as it holds;
  /// each read leaves \p error (a read first runs the levels' pending
  /// generation).
  static void expectLevels(const std::vector<MipTestImage>& chain, GLint first, GLenum error) {
    for (GLint l = first; l < GLint(chain.size()); ++l) {
      SCOPED_TRACE("level " + std::to_string(l));
      ASSERT_EQ(levelWidth(l), chain[size_t(l)].width);
      EXPECT_EQ(readLevel(l, chain[size_t(l)]), chain[size_t(l)].bytes);
      EXPECT_EQ(glError(), error);
    }
  }

  /// The bytes level \p level of the bound texture holds, as stored (blocks
  /// of a compressed format, RGBA8 texels otherwise).
  static std::vector<uint8_t> storedLevel(const StagedBase& base, GLint level) {
    const int size = std::max(1, kBaseSize >> level);
    const int blocks = (size + 3) / 4;
    std::vector<uint8_t> bytes(base.blockBytes ? size_t(blocks * blocks * base.blockBytes) : size_t(size * size * 4),
                               0xA5);
    if (base.blockBytes)
      gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), level, static_cast<void*>(bytes.data()));
    else
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void*>(bytes.data()));
    return bytes;
  }

  /// Writes \p bytes (blocks or texels) over the whole of level 0.
  static void writeBaseLevel(const StagedBase& base, const std::vector<uint8_t>& bytes, bool define) {
    const auto* data = static_cast<const void*>(bytes.data());
    if (base.blockBytes && define)
      gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), base.internalFormat, GLsizei(kBaseSize),
         GLsizei(kBaseSize), GLint(0), GLsizei(bytes.size()), data);
    else if (base.blockBytes)
      gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kBaseSize),
         GLsizei(kBaseSize), base.internalFormat, GLsizei(bytes.size()), data);
    else if (define)
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(kBaseSize), GLsizei(kBaseSize),
         GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
    else
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kBaseSize),
         GLsizei(kBaseSize), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
  }

  GLuint texture_ = 0;
};

TEST_F(MipmapMemoryDriverTest, ALevelWithoutStorageStopsTheRunBeforeAnyLevelIsWritten) {
  // Levels 0 to 2 are the application's, each a pattern of its own; level
  // 3 is the first the run must define, and its system-memory copy (8 rows
  // of 32 bytes, the block's address and the 63 bytes that put the data on
  // a cache line) is refused.
  std::vector<MipTestImage> own;
  for (GLint l = 0; l <= 2; ++l) {
    own.push_back(mipTestPattern(kBaseSize >> l, kBaseSize >> l, 10 * (l + 1)));
    defineLevel(l, own.back());
  }
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  constexpr size_t kLevel3Copy = 8 * 32 + sizeof(void*) + 63;
  {
    const HostAllocationRefusal refusal(kLevel3Copy, kLevel3Copy);
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
    ASSERT_GE(refusedHostAllocations(), 1u) << "level 3 was never allocated";
    EXPECT_EQ(levelWidth(3), 0) << "the level that got no storage is empty again";
    EXPECT_EQ(levelWidth(4), 0) << "no level past it is defined";
    // Still without memory: every read retries the run, which fails alike.
    expectLevels(own, 0, GL_OUT_OF_MEMORY);
  }
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectLevels(chainOf(own[0]), 1, GL_NO_ERROR);
}

TEST_F(MipmapMemoryDriverTest, AStagingBlockThatCannotBeHadLeavesEveryLevelAsItWas) {
  // A generated chain, then a new level 0. The levels exist with their
  // sizes, so the second run needs no level storage, only its staging of
  // the whole chain (decoded, for the blocks): every allocation larger
  // than level 0's own copy is refused. Each level then reads back as the
  // first run left it.
  const StagedBase bases[] = {
      {"RGBA8", GL_RGBA8, 0},
      {"DXT1, staged decoded", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8},
  };
  constexpr size_t kLargerThanAnyLevel = size_t(kBaseSize) * kBaseSize * 4 + sizeof(void*) + 64;
  const std::string expected = "GL_OUT_OF_MEMORY - Client memory allocation error when generating uncompressed texture";
  for (const StagedBase& base : bases) {
    SCOPED_TRACE(base.what);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
    gl("glDeleteTextures", GLsizei(1), &texture_);
    gl("glGenTextures", GLsizei(1), &texture_);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture_);
    const MipTestImage first = mipTestPattern(kBaseSize, kBaseSize, 3);
    const MipTestImage second = mipTestPattern(kBaseSize, kBaseSize, 77);
    // Any bytes are blocks of DXT1; the patterns' first bytes serve.
    const size_t baseBytes = base.blockBytes ? size_t(kBaseSize / 4) * (kBaseSize / 4) * 8 : first.bytes.size();
    writeBaseLevel(base, std::vector<uint8_t>(first.bytes.begin(), first.bytes.begin() + std::ptrdiff_t(baseBytes)),
                   true);
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<std::vector<uint8_t>> kept;
    for (GLint l = 0; l < kChainLevels; ++l)
      kept.push_back(storedLevel(base, l));
    kept[0].assign(second.bytes.begin(), second.bytes.begin() + std::ptrdiff_t(baseBytes));
    writeBaseLevel(base, kept[0], false);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    drainLog();
    {
      const HostAllocationRefusal refusal(kLargerThanAnyLevel, ~size_t(0));
      gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
      EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
      ASSERT_GE(refusedHostAllocations(), 1u) << "no staging block was asked for";
      const std::string message = drainLog();
      ASSERT_GE(message.size(), expected.size());
      EXPECT_EQ(message.substr(message.size() - expected.size()), expected) << message;
      // Still without memory: every read retries the run, which fails alike.
      for (GLint l = 0; l < kChainLevels; ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        EXPECT_EQ(storedLevel(base, l), kept[size_t(l)]);
        EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
      }
    }
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (!base.blockBytes)
      expectLevels(chainOf(second), 1, GL_NO_ERROR);
    else
      EXPECT_NE(storedLevel(base, 1), kept[1]) << "the pending run fills the levels once memory is there";
  }
}

} // namespace
} // namespace qa::test
