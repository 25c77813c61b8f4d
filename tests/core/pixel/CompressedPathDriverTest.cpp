// The path compressed block transfers take, as the trace names it, with
// the blocks they carry read back: a level in its system copy, or a
// client side in memory, is copied by the CPU; client memory into a level
// in the GPU surface takes the block upload; a pixel buffer and a level in
// the GPU surface take the GPU block copy; with CPU pixel operations
// forced, every block transfer is the CPU copy.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kPathDxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
constexpr uint8_t kPathGuard = 0xA5;

/// 8 x 8 texels of DXT1: four 8-byte blocks, no two bytes alike nearby.
std::vector<uint8_t> pathTestBlocks(uint8_t seed) {
  std::vector<uint8_t> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(seed + 13 * i);
  return bytes;
}

/// Where the level lives when the blocks arrive.
enum class LevelHome { SystemCopy, GpuSurface };
/// Where the client blocks are.
enum class ClientSide { Memory, Buffer };

struct PathCase {
  const char* what;
  LevelHome level;
  ClientSide client;
  const char* uploadLabel;
  const char* readBackLabel;
};

class CompressedPathDriverTest : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}};
  }

  /// A DXT1 texture bound to GL_TEXTURE_2D whose level 0 (8 x 8) lives as
  /// \p home says: a defined image keeps a system copy, storage made with
  /// glTexStorage2D lives in the texture's surface.
  static GLuint levelIn(LevelHome home) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    if (home == LevelHome::GpuSurface) {
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), kPathDxt1, GLsizei(8), GLsizei(8));
    } else {
      const std::vector<uint8_t> zero(32, 0);
      gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), kPathDxt1, GLsizei(8), GLsizei(8), GLint(0),
         GLsizei(32), static_cast<const void*>(zero.data()));
    }
    return texture;
  }

  /// A buffer holding \p bytes bound to \p binding.
  static GLuint bufferWith(GLenum binding, const std::vector<uint8_t>& bytes) {
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", binding, buffer);
    gl("glBufferData", binding, GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
       GLenum(GL_STREAM_COPY));
    return buffer;
  }

  /// Uploads \p blocks over the whole level from the client side given and
  /// returns the trace printed meanwhile.
  static std::string upload(ClientSide client, const std::vector<uint8_t>& blocks) {
    GLuint buffer = client == ClientSide::Buffer ? bufferWith(GL_PIXEL_UNPACK_BUFFER, blocks) : 0;
    testing::internal::CaptureStdout();
    gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(8), GLsizei(8),
       kPathDxt1, GLsizei(32), buffer ? nullptr : static_cast<const void*>(blocks.data()));
    std::string trace = testing::internal::GetCapturedStdout();
    if (buffer) {
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    }
    return trace;
  }

  /// Reads the level back into the client side given; the trace printed
  /// meanwhile goes to \p trace.
  static std::vector<uint8_t> readBack(ClientSide client, std::string& trace) {
    std::vector<uint8_t> read(32, kPathGuard);
    GLuint buffer = client == ClientSide::Buffer ? bufferWith(GL_PIXEL_PACK_BUFFER, read) : 0;
    testing::internal::CaptureStdout();
    gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), buffer ? nullptr : static_cast<void*>(read.data()));
    trace = testing::internal::GetCapturedStdout();
    if (buffer) {
      gl("glGetBufferSubData", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(32),
         static_cast<void*>(read.data()));
      gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    }
    return read;
  }

  void runCases(const std::vector<PathCase>& cases) {
    uint8_t seed = 7;
    for (const PathCase& c : cases) {
      SCOPED_TRACE(c.what);
      GLuint texture = levelIn(c.level);
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const std::vector<uint8_t> blocks = pathTestBlocks(seed += 40);
      const std::string uploadTrace = upload(c.client, blocks);
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_NE(uploadTrace.find(c.uploadLabel), std::string::npos) << uploadTrace;
      std::string readTrace;
      EXPECT_EQ(readBack(c.client, readTrace), blocks);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_NE(readTrace.find(c.readBackLabel), std::string::npos) << readTrace;
      gl("glDeleteTextures", GLsizei(1), &texture);
    }
  }
};

TEST_F(CompressedPathDriverTest, EachResidencyPairTakesItsBlockPath) {
  runCases({
      {"system copy, client memory", LevelHome::SystemCopy, ClientSide::Memory, "CpuMemcpy", "CpuMemcpy"},
      {"system copy, pixel buffers", LevelHome::SystemCopy, ClientSide::Buffer, "CpuMemcpy", "CpuMemcpy"},
      {"GPU surface, client memory", LevelHome::GpuSurface, ClientSide::Memory, "MGpuCp", "CpuMemcpy"},
      {"GPU surface, pixel buffers", LevelHome::GpuSurface, ClientSide::Buffer, "GpuMemcpy", "GpuMemcpy"},
  });
}

class CompressedCpuPathDriverTest : public CompressedPathDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}, {"OGL_cpuPixelOpsEnable", "1"}};
  }
};

TEST_F(CompressedCpuPathDriverTest, ForcedCpuPixelOperationsCopyEveryBlockTransferOnTheCpu) {
  runCases({
      {"GPU surface, client memory", LevelHome::GpuSurface, ClientSide::Memory, "CpuMemcpy", "CpuMemcpy"},
      {"GPU surface, pixel buffers", LevelHome::GpuSurface, ClientSide::Buffer, "CpuMemcpy", "CpuMemcpy"},
  });
}

} // namespace
} // namespace qa::test
