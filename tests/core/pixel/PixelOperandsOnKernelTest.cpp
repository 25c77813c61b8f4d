// The operands of a pixel transfer mapping their storage on a context over
// the simulated kernel: a texture level stays mapped (its memory locked)
// until the last of its mappings ends, a lock that keeps failing leaves
// nothing held, a split depth-stencil storage's plane hears of each access,
// the read framebuffer's surface is mapped through its acquire hook and
// released by the source's unmap alone, a pixel buffer is mapped at the
// operation's offset and one whose store cannot be mapped records
// GL_OUT_OF_MEMORY.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/PixelOperands.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferAccess.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/aux/SurfResStateMachine.h"
#include "memory/ResourceInfoAccessors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qa {
namespace {

/// A transfer of 4 x 4 texels of level 0 of a texture, or of the read
/// surface, as the operands see their owner.
class OperandOwnerOp final : public PixelOp {
public:
  explicit OperandOwnerOp(GlContext* ctx, uintptr_t clientOffset = 0)
      : PixelOp(KindGetTexImage, ctx, 0, 0, 0, 4, 4, 1, 0, 0, 73, 73, clientOffset, false) {}
  void checkFormatConversion(bool& conversion, bool& covered) override { conversion = covered = false; }
};

/// getTilingMode's value for a linear allocation.
constexpr uint32_t kLinearTilingMode = 3;

class PixelOperandsOnKernel : public test::CompatibilityContextOnKernel {
protected:
  /// A new 2D texture of 4 x 4 texels of \p internalFormat: immutable
  /// storage with \p storage, else one glTexImage2D level of \p format /
  /// \p type.
  TextureObject* newTexture(GLenum internalFormat, bool storage, GLenum format = GL_RGBA,
                            GLenum type = GL_UNSIGNED_BYTE) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (storage) {
      glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, 4, 4);
    } else {
      const std::vector<uint8_t> texels(4 * 4 * 8, 0x3C);
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), 4, 4, 0, format, type, texels.data());
    }
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  }

  /// The operation's owner of level 0 of \p texture.
  static void aimAtLevel(PixelOp& op, TextureObject* texture) {
    op.texture = texture;
    op.level = 0;
    op.face = 0;
  }
};

TEST_F(PixelOperandsOnKernel, ALevelStaysMappedUntilItsLastUnmap) {
  const struct {
    const char* what;
    bool storage;
  } cases[] = {
      {"a level in the texture's GPU memory", true},
      {"a level in a system copy of its own", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextureObject* texture = newTexture(GL_RGBA8, c.storage);
    ASSERT_TRUE(texture && texture->storage);
    TextureImage& image = *textureImage(texture, 0, 0);
    const bool systemCopy = image.activeLayout == &image.placement && image.placement.dataBlock;
    if (!c.storage && !systemCopy)
      GTEST_SKIP() << "glTexImage2D placed the level in the texture's memory";
    ASSERT_EQ(systemCopy, !c.storage);
    GpuResource* memory = resources::getTextureLevelResource(texture);
    if (c.storage) {
      ASSERT_NE(memory, nullptr);
    }

    OperandOwnerOp op(ctx);
    aimAtLevel(op, texture);
    PixelTextureOperand operand(texture, image);
    EXPECT_EQ(operand.isSystemMemory(), systemCopy);
    EXPECT_EQ(operand.isSystemMemoryTexture(), systemCopy);
    EXPECT_EQ(operand.isGpuResident(), !systemCopy);
    const bool linear = !c.storage || !memory->kernelBuffer || !memory->kernelBuffer->resourceInfo ||
                        getTilingMode(*memory->kernelBuffer->resourceInfo) == kLinearTilingMode;
    EXPECT_EQ(operand.queryTilingFlag(), !linear);

    void* first = nullptr;
    ASSERT_TRUE(operand.map(op, &first, PixelOpOperand::kMapRead));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(operand.getMappedPointer(), first);
    EXPECT_EQ(image.mapCount, 1);
    if (systemCopy) {
      EXPECT_EQ(first, image.placement.dataBlock);
    } else {
      EXPECT_NE(memory->mappedAddress, nullptr) << "the first map locks the level's memory";
    }

    void* second = nullptr;
    ASSERT_TRUE(operand.map(op, &second, PixelOpOperand::kMapWrite));
    EXPECT_EQ(second, first) << "a second map shares the first one's address";
    EXPECT_EQ(image.mapCount, 2);

    EXPECT_TRUE(operand.unmap(op, true));
    EXPECT_EQ(image.mapCount, 1);
    if (!systemCopy) {
      EXPECT_NE(memory->mappedAddress, nullptr) << "one mapping is left: the memory stays locked";
    }
    EXPECT_EQ(image.mappedBase, first);

    EXPECT_TRUE(operand.unmap(op, false));
    EXPECT_EQ(image.mapCount, 0);
    EXPECT_EQ(image.mappedBase, nullptr);
    EXPECT_EQ(operand.getMappedPointer(), nullptr);
    if (!systemCopy) {
      EXPECT_EQ(memory->mappedAddress, nullptr) << "the last unmap unlocks";
    }
    EXPECT_TRUE(operand.unmap(op, false)) << "an unmapped level has nothing to end";
    EXPECT_EQ(image.mapCount, 0);
  }
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// One lock asks the kernel for the mapping twice (its own retry after a
// refusal that a submit may cure), and the operand locks twice: refusals
// short of both locks still map; refusals of every attempt leave the level
// unmapped and unlocked, and the next map succeeds.
TEST_F(PixelOperandsOnKernel, ALockThatKeepsFailingHoldsNothing) {
  const struct {
    const char* what;
    unsigned refused;
    bool maps;
  } cases[] = {
      {"the first attempt refused", 1, true},
      {"every attempt refused", ~0u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new texture each time: a kernel object keeps its CPU mapping once
    // made.
    TextureObject* texture = newTexture(GL_RGBA8, true);
    ASSERT_TRUE(texture);
    TextureImage& image = *textureImage(texture, 0, 0);
    GpuResource* memory = resources::getTextureLevelResource(texture);
    ASSERT_NE(memory, nullptr);
    OperandOwnerOp op(ctx);
    aimAtLevel(op, texture);
    PixelTextureOperand operand(texture, image);
    kernel().failMappings(c.refused);
    void* out = nullptr;
    EXPECT_EQ(operand.map(op, &out, PixelOpOperand::kMapWrite), c.maps);
    kernel().failMappings(0);
    EXPECT_EQ(out != nullptr, c.maps);
    EXPECT_EQ(image.mapCount, c.maps ? 1 : 0);
    EXPECT_EQ(memory->mappedAddress != nullptr, c.maps);
    if (c.maps) {
      EXPECT_TRUE(operand.unmap(op, false));
    }
    ASSERT_TRUE(operand.map(op, nullptr, PixelOpOperand::kMapRead));
    EXPECT_TRUE(operand.unmap(op, true));
    EXPECT_EQ(image.mapCount, 0);
    EXPECT_EQ(memory->mappedAddress, nullptr);
  }
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// A depth-stencil texture keeps its levels in the first plane of a split
// storage, which has no memory of its own. A transfer's read map gives the
// plane's tracking the read-and-write notice, a write map the read notice,
// the last write unmap the overwrite; a blit that wrote the level tells
// the tracking it was overwritten, one that read it nothing.
TEST_F(PixelOperandsOnKernel, ASplitStoragesPlaneHearsOfEachAccess) {
  TextureObject* texture = newTexture(GL_DEPTH24_STENCIL8, true);
  ASSERT_TRUE(texture && texture->storage);
  if (texture->storage->resource || !texture->storage->planes[0])
    GTEST_SKIP() << "the storage is not split";
  SurfRes& plane = *texture->storage->planes[0];
  TextureImage& image = *textureImage(texture, 0, 0);
  OperandOwnerOp op(ctx);
  aimAtLevel(op, texture);
  PixelTextureOperand operand(texture, image);
  const auto lastEvent = [&plane]() -> uint32_t {
    return plane.logCount && plane.logCount <= kSurfResLogCapacity ? plane.log[plane.logCount - 1].event : ~0u;
  };

  const uint32_t reads = plane.readEvents, readWrites = plane.readWriteEvents;
  ASSERT_TRUE(operand.map(op, nullptr, PixelOpOperand::kMapRead));
  EXPECT_EQ(plane.readWriteEvents, readWrites + 1);
  EXPECT_EQ(plane.readEvents, reads);
  uint32_t logged = plane.logCount;
  EXPECT_TRUE(operand.unmap(op, true));
  EXPECT_EQ(plane.logCount, logged) << "a read unmap tells nothing";

  ASSERT_TRUE(operand.map(op, nullptr, PixelOpOperand::kMapWrite));
  EXPECT_EQ(plane.readEvents, reads + 1);
  EXPECT_EQ(plane.readWriteEvents, readWrites + 1);
  EXPECT_TRUE(operand.unmap(op, false));
  EXPECT_EQ(lastEvent(), uint32_t(kSurfResOverwrite));

  logged = plane.logCount;
  EXPECT_TRUE(operand.prepareForGpuAccess(op, false));
  EXPECT_EQ(plane.logCount, logged) << "a blit's source tells nothing";
  EXPECT_TRUE(operand.prepareForGpuAccess(op, true));
  EXPECT_EQ(plane.logCount, logged + 1);
  EXPECT_EQ(lastEvent(), uint32_t(kSurfResOverwrite));

  OperandOwnerOp noTexture(ctx);
  EXPECT_FALSE(operand.prepareForGpuAccess(noTexture, true)) << "a destination without a texture";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(PixelOperandsOnKernel, TheReadSurfaceIsHeldFromTheSourcesMapToItsUnmap) {
  GLuint renderbuffer = 0, framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, renderbuffer);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  FramebufferState& state = ctx->readFramebuffer->state;
  RenderSurface* surface = state.slots[1];
  ASSERT_NE(surface, nullptr);
  // A framebuffer gets its CPU access hooks from a context with a draw
  // drawable, which a context on the kernel alone lacks.
  if (!state.access.acquire) {
    ASSERT_TRUE(installUserFramebufferAccess(state));
  }

  OperandOwnerOp op(ctx);
  op.surface = surface;
  PixelSurfaceOperand operand(surface);
  EXPECT_TRUE(operand.isFramebufferSurface());
  EXPECT_TRUE(operand.isGpuResident());
  EXPECT_EQ(operand.getRowPitch(), 0);
  const int32_t held = state.access.count;

  void* out = nullptr;
  ASSERT_TRUE(operand.map(op, &out, PixelOpOperand::kMapRead));
  EXPECT_EQ(state.access.count, held + 1) << "the acquire hook holds the framebuffer";
  EXPECT_EQ(state.access.acquiredMask & (1u << 1), 1u << 1) << "the slot the surface is attached at";
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out, surface->mappedPointer);
  EXPECT_EQ(operand.getMappedPointer(), out);
  EXPECT_TRUE(operand.unmap(op, true));
  EXPECT_EQ(state.access.count, held);
  EXPECT_EQ(state.access.acquiredMask, 0u);

  // As a destination nothing is acquired, and its unmap ends nothing.
  ASSERT_TRUE(operand.map(op, nullptr, PixelOpOperand::kMapWrite));
  EXPECT_EQ(state.access.count, held);
  EXPECT_FALSE(operand.unmap(op, false));
  EXPECT_EQ(state.access.count, held);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(PixelOperandsOnKernel, ClientMemoryIsTheOperationsPointer) {
  uint8_t client[16] = {};
  OperandOwnerOp op(ctx, reinterpret_cast<uintptr_t>(client + 3));
  PixelClientMemoryOperand operand;
  EXPECT_TRUE(operand.isSystemMemory());
  EXPECT_FALSE(operand.isGpuResident());
  EXPECT_FALSE(operand.isSystemMemoryTexture());
  EXPECT_FALSE(operand.isFramebufferSurface());
  EXPECT_FALSE(operand.queryTilingFlag());
  EXPECT_EQ(operand.getRowPitch(), 0);
  void* out = nullptr;
  ASSERT_TRUE(operand.map(op, &out, PixelOpOperand::kMapWrite));
  EXPECT_EQ(out, client + 3);
  EXPECT_EQ(operand.getMappedPointer(), client + 3);
  EXPECT_FALSE(operand.getMappingFlag()) << "the pixel-store state still places the image";
  EXPECT_TRUE(operand.unmap(op, false));
}

TEST_F(PixelOperandsOnKernel, APixelBufferIsMappedAtTheOperationsOffset) {
  GLuint name = 0;
  glGenBuffers(1, &name);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
  std::vector<uint8_t> zeros(64, 0);
  glBufferData(GL_PIXEL_PACK_BUFFER, 64, zeros.data(), GL_STREAM_READ);
  uint32_t index = 0;
  ASSERT_TRUE(bufferTargetIndex(ctx, GL_PIXEL_PACK_BUFFER, index));
  BufferObject* buffer = boundBuffer(ctx, index);
  ASSERT_NE(buffer, nullptr);

  OperandOwnerOp op(ctx, 16);
  op.pixelBuffer = buffer;
  PixelBufferObjectOperand operand;
  EXPECT_TRUE(operand.isGpuResident());
  EXPECT_EQ(operand.getRowPitch(), 0);
  void* out = nullptr;
  ASSERT_TRUE(operand.map(op, &out, PixelOpOperand::kMapWrite));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(operand.getMappedPointer(), out);
  const uint8_t written[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  std::memcpy(out, written, sizeof written);
  EXPECT_TRUE(operand.unmap(op, false));
  EXPECT_FALSE(buffer->store.isMapped());
  uint8_t back[20] = {};
  glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 14, sizeof back, back);
  const uint8_t expected[6] = {0, 0, 0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(std::memcmp(back, expected, sizeof expected), 0) << "the bytes land 16 bytes in";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

TEST_F(PixelOperandsOnKernel, APixelBufferThatCannotBeMappedRecordsOutOfMemory) {
  GLuint name = 0;
  glGenBuffers(1, &name);
  // Bound but never given a data store: nothing to map.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
  uint32_t index = 0;
  ASSERT_TRUE(bufferTargetIndex(ctx, GL_PIXEL_UNPACK_BUFFER, index));
  BufferObject* buffer = boundBuffer(ctx, index);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));

  OperandOwnerOp op(ctx);
  op.pixelBuffer = buffer;
  PixelBufferObjectOperand operand;
  void* out = nullptr;
  EXPECT_FALSE(operand.map(op, &out, PixelOpOperand::kMapRead));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(buffer->store.isMapped());
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

} // namespace
} // namespace qa
