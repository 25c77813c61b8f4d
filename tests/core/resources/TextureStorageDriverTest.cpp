// Immutable texture storage as an application reaches it: the driver loaded
// through the platform loader, a debug context current on a window, calls
// by name through the platform table, errors and their texts read back, and
// the storage seen as buffer objects of the simulated kernel.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

constexpr GLenum kEtc2Rgb8 = 0x9274;

struct StorageContext {
  const char* name;
  ContextRequest request;
};

class TextureStorageDriverTest : public LoadedContext,
                                 public ::testing::WithParamInterface<StorageContext> {
protected:
  ContextRequest request() const override { return GetParam().request.debug(); }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    drainLog();
  }

  bool gles() const { return GetParam().request.Api == qa::test::LoaderApi::Gles3; }

  /// A new texture name bound to target.
  static GLuint boundTexture(GLenum target) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
    return name;
  }

  static void deleteTexture(GLuint name) { gl("glDeleteTextures", GLsizei(1), &name); }

  static void storage2D(GLenum target, GLsizei levels, GLenum format, GLsizei w, GLsizei h) {
    gl("glTexStorage2D", target, levels, format, w, h);
  }

  static void storage3D(GLenum target, GLsizei levels, GLenum format, GLsizei w, GLsizei h,
                        GLsizei d) {
    gl("glTexStorage3D", target, levels, format, w, h, d);
  }

  /// The end of the newest debug message, or why it does not end so.
  static ::testing::AssertionResult logEndsWith(const std::string& expected) {
    std::string text = drainLog();
    if (text.size() >= expected.size() &&
        text.compare(text.size() - expected.size(), expected.size(), expected) == 0)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "log: \"" << text << "\"";
  }
};

struct StorageCase {
  const char* what;
  GLenum bindTarget;
  /// 2 for glTexStorage2D, 3 for glTexStorage3D.
  int dims;
  GLsizei levels;
  GLenum format;
  GLsizei width, height, depth;
  GLenum desktopError;
  GLenum esError;
};

// Every case on a fresh texture of its target. Expected codes follow the
// order of the checks: counts, size limits, shapes, the level count
// against floor(log2(largest)) + 1, then the format.
constexpr StorageCase kStorageCases[] = {
    {"no levels", GL_TEXTURE_2D, 2, 0, GL_RGBA8, 4, 4, 1, GL_INVALID_VALUE, GL_INVALID_VALUE},
    {"four levels on 4 x 4", GL_TEXTURE_2D, 2, 4, GL_RGBA8, 4, 4, 1, GL_INVALID_OPERATION,
     GL_INVALID_OPERATION},
    {"three levels on 4 x 4", GL_TEXTURE_2D, 2, 3, GL_RGBA8, 4, 4, 1, GL_NO_ERROR, GL_NO_ERROR},
    {"unsized RGBA", GL_TEXTURE_2D, 2, 1, GL_RGBA, 4, 4, 1, GL_INVALID_ENUM, GL_INVALID_ENUM},
    {"stencil only on 2D", GL_TEXTURE_2D, 2, 1, GL_STENCIL_INDEX8, 4, 4, 1, GL_NO_ERROR,
     GL_NO_ERROR},
    {"stencil only on 3D", GL_TEXTURE_3D, 3, 1, GL_STENCIL_INDEX8, 4, 4, 4, GL_INVALID_OPERATION,
     GL_INVALID_OPERATION},
    {"width above the limit", GL_TEXTURE_2D, 2, 1, GL_RGBA8, 16385, 4, 1, GL_INVALID_VALUE,
     GL_INVALID_VALUE},
    {"cube 64 x 32", GL_TEXTURE_CUBE_MAP, 2, 1, GL_RGBA8, 64, 32, 1, GL_INVALID_VALUE,
     GL_INVALID_VALUE},
    {"cube 64 x 64", GL_TEXTURE_CUBE_MAP, 2, 7, GL_RGBA8, 64, 64, 1, GL_NO_ERROR, GL_NO_ERROR},
    {"cube array of 8 layers", GL_TEXTURE_CUBE_MAP_ARRAY, 3, 1, GL_RGBA8, 16, 16, 8,
     GL_INVALID_VALUE, GL_INVALID_VALUE},
    {"cube array of 12 layers", GL_TEXTURE_CUBE_MAP_ARRAY, 3, 1, GL_RGBA8, 16, 16, 12, GL_NO_ERROR,
     GL_NO_ERROR},
    {"3D 16 x 16 x 64, seven levels", GL_TEXTURE_3D, 3, 7, GL_RGBA8, 16, 16, 64, GL_NO_ERROR,
     GL_NO_ERROR},
    {"3D 16 x 16 x 64, eight levels", GL_TEXTURE_3D, 3, 8, GL_RGBA8, 16, 16, 64,
     GL_INVALID_OPERATION, GL_INVALID_OPERATION},
    {"2D array: layers do not count", GL_TEXTURE_2D_ARRAY, 3, 7, GL_RGBA8, 16, 16, 64,
     GL_INVALID_OPERATION, GL_INVALID_OPERATION},
    {"3D ETC2", GL_TEXTURE_3D, 3, 1, kEtc2Rgb8, 16, 16, 4, GL_INVALID_OPERATION,
     GL_INVALID_OPERATION},
    {"2D array ETC2", GL_TEXTURE_2D_ARRAY, 3, 1, kEtc2Rgb8, 16, 16, 4, GL_NO_ERROR, GL_NO_ERROR},
    {"2D array above the layer limit", GL_TEXTURE_2D_ARRAY, 3, 1, GL_RGBA8, 16, 16, 4096,
     GL_INVALID_VALUE, GL_INVALID_VALUE},
};

TEST_P(TextureStorageDriverTest, StorageChecksInOrder) {
  for (const StorageCase& c : kStorageCases) {
    SCOPED_TRACE(c.what);
    GLuint name = boundTexture(c.bindTarget);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (c.dims == 2)
      storage2D(c.bindTarget, c.levels, c.format, c.width, c.height);
    else
      storage3D(c.bindTarget, c.levels, c.format, c.width, c.height, c.depth);
    EXPECT_EQ(glError(), gles() ? c.esError : c.desktopError);
    deleteTexture(name);
  }
}

TEST_P(TextureStorageDriverTest, TheDefaultTextureAndASecondStorageAreRefused) {
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
  storage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  GLuint name = boundTexture(GL_TEXTURE_2D);
  storage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  storage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  deleteTexture(name);
}

// A failing real call leaves the texture mutable: the next call may still
// give it storage.
TEST_P(TextureStorageDriverTest, AFailedStorageLeavesTheTextureMutable) {
  GLuint name = boundTexture(GL_TEXTURE_2D_ARRAY);
  storage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 16, 16, 4096);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  storage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 16, 16, 4);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  deleteTexture(name);
}

TEST_P(TextureStorageDriverTest, MultisampleStorage) {
  GLuint name = boundTexture(GL_TEXTURE_2D_MULTISAMPLE);
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8),
     GLsizei(32), GLsizei(32), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8),
     GLsizei(32), GLsizei(32), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "already immutable";
  deleteTexture(name);

  name = boundTexture(GL_TEXTURE_2D_MULTISAMPLE);
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(0), GLenum(GL_RGBA8),
     GLsizei(32), GLsizei(32), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "no samples";
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(64), GLenum(GL_RGBA8),
     GLsizei(32), GLsizei(32), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "more samples than the format takes";
  deleteTexture(name);

  name = boundTexture(GL_TEXTURE_2D_MULTISAMPLE_ARRAY);
  gl("glTexStorage3DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE_ARRAY), GLsizei(2),
     GLenum(GL_RGBA8), GLsizei(16), GLsizei(16), GLsizei(3), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  deleteTexture(name);

  drainLog();
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_CUBE_MAP), GLsizei(4), GLenum(GL_RGBA8),
     GLsizei(32), GLsizei(32), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(logEndsWith("Wrong <func> 23 provided for <target> 34067."));
}

TEST_P(TextureStorageDriverTest, TargetsOfTheContextKind) {
  GLuint name = boundTexture(GL_TEXTURE_1D_ARRAY);
  drainLog();
  // A 1D array is a target of every context, but OpenGL ES has no 1D
  // storage: refused there without a message of its own (the log has only
  // the generic line every error gets).
  storage2D(GL_TEXTURE_1D_ARRAY, 1, GL_RGBA8, 64, 10);
  EXPECT_EQ(glError(), gles() ? GLenum(GL_INVALID_ENUM) : GLenum(GL_NO_ERROR));
  EXPECT_EQ(drainLog().find("<target>"), std::string::npos);
  storage3D(GL_PROXY_TEXTURE_3D, 1, GL_RGBA8, 4, 4, 4);
  if (gles()) {
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "no proxies in OpenGL ES";
  } else {
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  storage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 1, GL_RGBA8, 4, 4);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(logEndsWith("Wrong <func> 21 provided for <target> 34069."));
  deleteTexture(name);
}

// One-dimensional storage, a desktop call (OpenGL ES tables have none):
// the same checks in the same order on the 1D target and its proxy, every
// other target refused by the target check.
TEST_P(TextureStorageDriverTest, OneDimensionalStorage) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES has no one-dimensional textures";
  struct Case {
    const char* what;
    GLenum target;
    GLsizei levels;
    GLenum format;
    GLsizei width;
    GLenum error;
  };
  const Case cases[] = {
      {"four levels on 8", GL_TEXTURE_1D, 4, GL_RGBA8, 8, GL_NO_ERROR},
      {"no levels", GL_TEXTURE_1D, 0, GL_RGBA8, 8, GL_INVALID_VALUE},
      {"no width", GL_TEXTURE_1D, 1, GL_RGBA8, 0, GL_INVALID_VALUE},
      {"five levels on 8", GL_TEXTURE_1D, 5, GL_RGBA8, 8, GL_INVALID_OPERATION},
      {"width above the limit", GL_TEXTURE_1D, 1, GL_RGBA8, 16385, GL_INVALID_VALUE},
      {"unsized RGBA", GL_TEXTURE_1D, 1, GL_RGBA, 8, GL_INVALID_ENUM},
      {"the proxy", GL_PROXY_TEXTURE_1D, 4, GL_RGBA8, 8, GL_NO_ERROR},
      {"a 2D target", GL_TEXTURE_2D, 1, GL_RGBA8, 8, GL_INVALID_ENUM},
      {"a 1D array", GL_TEXTURE_1D_ARRAY, 1, GL_RGBA8, 8, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool proxy = c.target == GL_PROXY_TEXTURE_1D;
    GLuint name = proxy ? 0 : boundTexture(c.target);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glTexStorage1D", c.target, c.levels, c.format, c.width);
    EXPECT_EQ(glError(), c.error);
    if (!proxy)
      deleteTexture(name);
  }
  drainLog();
  gl("glTexStorage1D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(logEndsWith("<internalTarget> 1 is not allowed for given function type."));

  GLuint name = boundTexture(GL_TEXTURE_1D);
  gl("glTexStorage1D", GLenum(GL_TEXTURE_1D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glTexStorage1D", GLenum(GL_TEXTURE_1D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "already immutable";
  deleteTexture(name);
}

// A proxy never keeps storage: a second call on it is accepted, and one
// that fails the size test records nothing.
TEST_P(TextureStorageDriverTest, ProxiesKeepNoStorage) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES has no proxy targets";
  unsigned before = kernel().liveObjectCount();
  storage2D(GL_PROXY_TEXTURE_2D, 3, GL_RGBA8, 64, 64);
  storage2D(GL_PROXY_TEXTURE_2D, 3, GL_RGBA8, 64, 64);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  storage3D(GL_PROXY_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 16, 16, 4096);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kernel().liveObjectCount(), before);
}

const StorageContext kStorageContexts[] = {
    {"compat", ContextRequest::compat()},
    {"core", ContextRequest::core()},
    {"gles31", ContextRequest::gles(3, 1)},
};

INSTANTIATE_TEST_SUITE_P(Contexts, TextureStorageDriverTest, ::testing::ValuesIn(kStorageContexts),
                         [](const auto& info) { return std::string(info.param.name); });

// The storage in the simulated kernel, in a core 4.4 context.
class TextureStorageKernelTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
  // Freed buffers go back to the kernel at once instead of a reuse cache,
  // so that the kernel's object count shows every release.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_osklBoReuseStrategy", "15"}};
  }
};

TEST_F(TextureStorageKernelTest, OneKernelBufferPerStorageFreedWithTheTexture) {
  unsigned before = kernel().liveObjectCount();
  GLuint name = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(64),
     GLsizei(64));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(kernel().liveObjectCount(), before + 1);
  // At least the three levels' texels, 64 x 64, 32 x 32 and 16 x 16 of four
  // bytes.
  EXPECT_GE(kernel().liveObjectSizes().back(), uint64_t(4 * (64 * 64 + 32 * 32 + 16 * 16)));
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(64),
     GLsizei(64));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(kernel().liveObjectCount(), before + 1) << "the refused call allocated nothing";
  gl("glDeleteTextures", GLsizei(1), &name);
  EXPECT_EQ(kernel().liveObjectCount(), before);
}

// With the buffer manager's default reuse, a deleted texture's storage
// object goes back to its cache of idle objects instead of the kernel: it
// stays live, and the next storage of that size takes it, so storages made
// and deleted one after another never hold more than that one object.
class TextureStorageReuseKernelTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
};

TEST_F(TextureStorageReuseKernelTest, ADeletedStorageIsKeptForReuseAndTakenByTheNextOfItsSize) {
  const unsigned before = kernel().liveObjectCount();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(::testing::Message() << "storage " << round);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(64), GLsizei(64));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(kernel().liveObjectCount(), before + 1);
    gl("glDeleteTextures", GLsizei(1), &name);
    EXPECT_EQ(kernel().liveObjectCount(), before + 1) << "the idle object is cached";
  }
}

// Allocations the kernel refuses for lack of memory: the first refusal is
// tried again after the context's batch went to the kernel; a second one
// gives GL_OUT_OF_MEMORY and leaves the texture mutable, so that the next
// call gives it storage.
TEST_F(TextureStorageKernelTest, AnAllocationOutOfMemoryIsRetriedOnceAfterASubmit) {
  // The kernel refuses only objects of the texture's size: the batch
  // buffers the submission moves to are not refused.
  auto storage = [] {
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(160), GLsizei(96));
  };
  GLuint probe = 0;
  gl("glGenTextures", GLsizei(1), &probe);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), probe);
  storage();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint64_t size = kernel().liveObjectSizes().back();
  gl("glDeleteTextures", GLsizei(1), &probe);
  auto objectsOfSize = [size] {
    const std::vector<uint64_t> sizes = kernel().liveObjectSizes();
    return std::count(sizes.begin(), sizes.end(), size);
  };
  struct Case {
    const char* what;
    unsigned refusals;
    GLenum error;
    size_t submits;
  } cases[] = {
      {"refused once", 1, GL_NO_ERROR, 1},
      {"refused twice", 2, GL_OUT_OF_MEMORY, 1},
      {"not refused", 0, GL_NO_ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = objectsOfSize();
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    // Work in the open batch (a barrier is work of its own), which a
    // retry sends to the kernel first.
    gl("glMemoryBarrier", GLbitfield(GL_TEXTURE_FETCH_BARRIER_BIT));
    const size_t batches = kernel().submittedBatches().size();
    if (c.refusals)
      kernel().failAllocationsOfSize(size, 0, c.refusals);
    storage();
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(kernel().submittedBatches().size(), batches + c.submits);
    kernel().clearFaults();
    GLint immutable = -1;
    gl("glGetTexParameteriv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_IMMUTABLE_FORMAT), &immutable);
    if (c.error != GL_NO_ERROR) {
      EXPECT_EQ(immutable, 0) << "the texture is unchanged";
      EXPECT_EQ(objectsOfSize(), before);
      storage();
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    } else {
      EXPECT_EQ(immutable, 1);
    }
    EXPECT_EQ(objectsOfSize(), before + 1);
    gl("glDeleteTextures", GLsizei(1), &name);
    EXPECT_EQ(objectsOfSize(), before);
  }
}

// A single-sampled depth-stencil storage has its depth and its stencil in
// kernel objects of their own, a float depth with stencil also its float
// depth plane; a multisampled one keeps both in one.
TEST_F(TextureStorageKernelTest, SingleSampledDepthStencilStorageHasTwoPlanes) {
  struct Case {
    const char* what;
    GLenum target;
    GLsizei samples;
    GLenum internalFormat;
    unsigned objects;
  } cases[] = {
      {"DEPTH24_STENCIL8", GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, 2},
      {"DEPTH32F_STENCIL8", GL_TEXTURE_2D, 0, GL_DEPTH32F_STENCIL8, 3},
      {"DEPTH_COMPONENT24", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1},
      {"4-sample DEPTH24_STENCIL8", GL_TEXTURE_2D_MULTISAMPLE, 4, GL_DEPTH24_STENCIL8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned before = kernel().liveObjectCount();
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", c.target, name);
    if (c.samples)
      gl("glTexStorage2DMultisample", c.target, c.samples, c.internalFormat, GLsizei(64), GLsizei(64),
         GLboolean(GL_TRUE));
    else
      gl("glTexStorage2D", c.target, GLsizei(1), c.internalFormat, GLsizei(64), GLsizei(64));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(kernel().liveObjectCount(), before + c.objects);
    if (c.objects == 2) {
      // The depth plane holds 4 bytes and the stencil plane 1 byte a texel.
      const std::vector<uint64_t> sizes = kernel().liveObjectSizes();
      EXPECT_GE(sizes[sizes.size() - 2], uint64_t(64 * 64 * 4));
      EXPECT_GE(sizes.back(), uint64_t(64 * 64));
      EXPECT_LT(sizes.back(), sizes[sizes.size() - 2]) << "the stencil plane is the smaller";
    }
    if (c.objects == 3) {
      // The texels' plane holds 8 bytes a texel, the stencil plane 1, the
      // float depth plane 4.
      const std::vector<uint64_t> sizes = kernel().liveObjectSizes();
      EXPECT_GE(sizes[sizes.size() - 3], uint64_t(64 * 64 * 8));
      EXPECT_GE(sizes[sizes.size() - 2], uint64_t(64 * 64));
      EXPECT_GE(sizes.back(), uint64_t(64 * 64 * 4));
      EXPECT_LT(sizes.back(), sizes[sizes.size() - 3]) << "the float depth plane is narrower than the texels";
    }
    gl("glDeleteTextures", GLsizei(1), &name);
    EXPECT_EQ(kernel().liveObjectCount(), before) << "every plane goes with the texture";
  }
}

// A 1D array whose level 0 is larger than 1 MiB (512 texels x 520 layers
// of 4 bytes) keeps that level alone in its storage while it is the only
// level defined and used: attached to a framebuffer it is one kernel
// object of about the level's size (the chain would double it). Level 1,
// once defined and attached, regrows the storage once to the whole chain,
// and level 0's texels, the uploaded ones and a region written into the
// old storage, move with it.
TEST_F(TextureStorageKernelTest, A1DArrayOfLargeLayersKeepsLevelZeroAloneUntilALevelAboveIsUsed) {
  constexpr GLsizei kWidth = 512, kLayers = 520;
  constexpr uint64_t kLevel0Bytes = uint64_t(kWidth) * kLayers * 4, kLevel1Bytes = kLevel0Bytes / 2;
  const auto texel = [](uint32_t level, uint32_t x, uint32_t layer) {
    return uint32_t(level + 1) << 28 | (layer & 0x3FF) << 12 | (x & 0xFFF);
  };
  std::vector<uint32_t> level0(size_t(kWidth) * kLayers), level1(size_t(kWidth / 2) * kLayers);
  for (uint32_t layer = 0; layer < uint32_t(kLayers); ++layer) {
    for (uint32_t x = 0; x < uint32_t(kWidth); ++x)
      level0[layer * kWidth + x] = texel(0, x, layer);
    for (uint32_t x = 0; x < uint32_t(kWidth / 2); ++x)
      level1[layer * (kWidth / 2) + x] = texel(1, x, layer);
  }
  GLuint name = 0, framebuffer = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_1D_ARRAY), name);
  gl("glTexImage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLint(0), GLint(GL_RGBA8), kWidth, kLayers, GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(level0.data()));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  const unsigned before = kernel().liveObjectCount();
  const auto attach = [&](GLint level) {
    gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), name, level, GLint(7));
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  };
  attach(0);
  ASSERT_EQ(kernel().liveObjectCount(), before + 1) << "one storage";
  const uint64_t single = kernel().liveObjectSizes().back();
  EXPECT_GE(single, kLevel0Bytes);
  EXPECT_LT(single, kLevel0Bytes + kLevel1Bytes / 2) << "level 0 alone";
  // Written into the storage level 0 lives in: texels 100-103 of layer 9.
  const uint32_t region[4] = {0xCAFE0001u, 0xCAFE0002u, 0xCAFE0003u, 0xCAFE0004u};
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLint(0), GLint(100), GLint(9), GLsizei(4), GLsizei(1),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(region));
  for (uint32_t i = 0; i < 4; ++i)
    level0[9 * kWidth + 100 + i] = region[i];
  gl("glTexImage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLint(1), GLint(GL_RGBA8), kWidth / 2, kLayers, GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(level1.data()));
  EXPECT_EQ(kernel().liveObjectCount(), before + 1) << "level 1 waits in system memory";
  attach(1);
  ASSERT_EQ(kernel().liveObjectCount(), before + 1) << "the old storage gave way to the new";
  const uint64_t whole = kernel().liveObjectSizes().back();
  EXPECT_GE(whole, kLevel0Bytes + kLevel1Bytes) << "the whole chain";
  attach(0);
  attach(1);
  EXPECT_EQ(kernel().liveObjectCount(), before + 1);
  EXPECT_EQ(kernel().liveObjectSizes().back(), whole) << "regrown once";
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  std::vector<uint32_t> back0(level0.size()), back1(level1.size());
  gl("glGetTexImage", GLenum(GL_TEXTURE_1D_ARRAY), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(back0.data()));
  gl("glGetTexImage", GLenum(GL_TEXTURE_1D_ARRAY), GLint(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(back1.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(back0 == level0) << "level 0 moved whole";
  EXPECT_TRUE(back1 == level1);
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteTextures", GLsizei(1), &name);
  EXPECT_EQ(kernel().liveObjectCount(), before) << "the storage goes with the texture";
}

// Levels of a mutable texture that live in its GPU storage, one of them
// written there by a clear, keep their texels when level 0 is defined in
// another size (the storage laid out for the old chain goes, the levels
// move into copies of their own); the new level 0 holds its own texels,
// and a level-0 image of the same size keeps the storage.
TEST_F(TextureStorageKernelTest, OtherLevelsKeepTheirTexelsWhenLevelZeroTakesAnotherSize) {
  const auto pattern = [](GLsizei side, uint32_t seed) {
    std::vector<uint32_t> texels(size_t(side) * size_t(side));
    for (size_t i = 0; i < texels.size(); ++i)
      texels[i] = uint32_t(i) * 2654435761u + seed;
    return texels;
  };
  const std::vector<uint32_t> level0 = pattern(16, 1), level1 = pattern(8, 2), level2 = pattern(4, 3);
  GLuint name = 0, framebuffer = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  const std::vector<uint32_t>* levels[] = {&level0, &level1, &level2};
  for (GLint n = 0; n < 3; ++n)
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), n, GLint(GL_RGBA8), GLsizei(16 >> n), GLsizei(16 >> n), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(levels[n]->data()));
  // Level 1 cleared through a framebuffer: its texels now exist only in
  // the GPU storage; level 2 is placed there by its own attachment.
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), name,
     GLint(2));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), name,
     GLint(1));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glClearColor", 1.0f, 0.0f, 0.2f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint32_t cleared = 0xFF3300FFu; // (255, 0, 51, 255) as a little-endian word
  const auto read = [&](GLint level, GLsizei side) {
    std::vector<uint32_t> texels(size_t(side) * size_t(side), 0);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(texels.data()));
    return texels;
  };
  struct Case {
    const char* what;
    GLsizei side;
    uint32_t seed;
  } cases[] = {{"the same size", 16, 4}, {"another size", 32, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> redefined = pattern(c.side, c.seed);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), c.side, c.side, GLint(0), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(redefined.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(read(0, c.side) == redefined);
    EXPECT_TRUE(read(1, 8) == std::vector<uint32_t>(64, cleared)) << "the cleared level";
    EXPECT_TRUE(read(2, 4) == level2);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  gl("glDeleteTextures", GLsizei(1), &name);
}

// With reuse (the default), a deleted texture's buffer stays with the
// buffer manager for the next allocation; OGL_enableAllocationReuse 0 gives
// it back to the kernel.
class TextureStorageReuseTest : public LoadedContext, public ::testing::WithParamInterface<const char*> {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableAllocationReuse", GetParam()}};
  }
};

TEST_P(TextureStorageReuseTest, ADeletedStorageStaysCachedOnlyWithReuse) {
  const bool reuse = std::string(GetParam()) != "0";
  const unsigned before = kernel().liveObjectCount();
  GLuint name = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(64), GLsizei(64));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(kernel().liveObjectCount(), before + 1);
  gl("glDeleteTextures", GLsizei(1), &name);
  gl("glFinish");
  EXPECT_EQ(kernel().liveObjectCount(), reuse ? before + 1 : before);
}

INSTANTIATE_TEST_SUITE_P(Settings, TextureStorageReuseTest, ::testing::Values("127", "0"),
                         [](const auto& info) { return std::string(info.param) == "0" ? "Off" : "Default"; });

// 2048 x 2048 x 2048 texels are 2^33: the size test must not wrap to 0 and
// leave an immutable texture without storage. Eight GiB do not fit the
// device: GL_OUT_OF_MEMORY, and the texture stays mutable.
TEST_F(TextureStorageKernelTest, A2048CubedTextureIsNotLeftWithoutStorage) {
  unsigned before = kernel().liveObjectCount();
  GLuint name = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), name);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(1), GLenum(GL_R8), GLsizei(2048),
     GLsizei(2048), GLsizei(2048));
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(kernel().liveObjectCount(), before);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(1), GLenum(GL_R8), GLsizei(16), GLsizei(16),
     GLsizei(16));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kernel().liveObjectCount(), before + 1);
  gl("glDeleteTextures", GLsizei(1), &name);
  EXPECT_EQ(kernel().liveObjectCount(), before);
}

} // namespace
