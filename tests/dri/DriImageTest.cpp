// "DRI_IMAGE" through the loaded driver on the loader's screens: the image
// formats, imports by name and descriptor with their checks, the plane
// split, the queries, duplicates, and images shared between two clients of
// the simulated device.
#include "platform/kernel/M407Uapi.h"
#include "tests/support/LoadedDriverScreen.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

namespace platform = qa::platform;

constexpr int fourcc(const char (&s)[5]) {
  return int(uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 |
             uint32_t(uint8_t(s[2])) << 16 | uint32_t(uint8_t(s[3])) << 24);
}

enum : int {
  Stride = 0x2000, Handle = 0x2001, Name = 0x2002, Format = 0x2003, Width = 0x2004,
  Height = 0x2005, Components = 0x2006, Descriptor = 0x2007, Fourcc = 0x2008,
  NumPlanes = 0x2009,
};
constexpr unsigned kCursorUse = 4;
enum : unsigned { Success = 0, BadMatch = 2, BadParameter = 3 };

class DriImageTest : public qa::test::LoadedDriverScreen {
protected:
  void SetUp() override {
    LoadedDriverScreen::SetUp();
    if (HasFatalFailure()) return;
    image_ = screen_->imageExtension();
    ASSERT_NE(image_, nullptr);
    ASSERT_EQ(image_->base.version, 11);
  }

  void TearDown() override {
    for (DriImageHandle* made : made_) image_->destroyImage(made);
    made_.clear();
    closeFds();
    LoadedDriverScreen::TearDown();
  }

  DriImageHandle* keep(DriImageHandle* made) {
    if (made) made_.push_back(made);
    return made;
  }
  void destroy(DriImageHandle* made) {
    for (size_t i = 0; i < made_.size(); ++i)
      if (made_[i] == made) made_.erase(made_.begin() + long(i));
    image_->destroyImage(made);
  }

  DriImageHandle* create(int width, int height, int format, unsigned use = 0) {
    return keep(image_->createImage(screen_->handle(), width, height, format, use, nullptr));
  }

  int query(DriImageHandle* made, int attribute) const {
    int value = -12345;
    EXPECT_TRUE(image_->queryImage(made, attribute, &value)) << std::hex << attribute;
    return value;
  }

  /// A device object of size bytes made by the display server (kept open
  /// until the test ends), with tiling (0 linear, 1 X, 2 Y), shared as a PRIME
  /// descriptor the test owns.
  int serverObject(uint64_t size, uint32_t tiling, uint32_t stride) {
    m407_gem_create create = {size, 0, 0};
    EXPECT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_CREATE, &create), 0);
    m407_gem_tiling tile = {};
    tile.handle = create.handle;
    tile.tiling_mode = tiling;
    tile.stride = stride;
    EXPECT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_SET_TILING, &tile), 0);
    int fd = -1;
    EXPECT_EQ(drmPrimeHandleToFD(Fd, create.handle, DRM_CLOEXEC, &fd), 0);
    handles_.push_back(create.handle);
    fds_.push_back(fd);
    return fd;
  }

  /// The global name of a new display-server object of size bytes (kept
  /// open until the test ends).
  int serverName(uint64_t size) {
    m407_gem_create create = {size, 0, 0};
    EXPECT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_CREATE, &create), 0);
    handles_.push_back(create.handle);
    drm_gem_flink flink = {create.handle, 0};
    EXPECT_EQ(drmIoctl(Fd, DRM_IOCTL_GEM_FLINK, &flink), 0);
    return int(flink.name);
  }

  DriImageHandle* importFds(int width, int height, int code, int* fds, int count, int* strides,
                            int* offsets, unsigned& error, int range = 0) {
    return keep(image_->createImageFromDmaBufs(screen_->handle(), width, height, code, fds, count,
                                               strides, offsets, 0, range, 0, 0, &error, nullptr));
  }

  void closeFds() {
    for (int fd : fds_) close(fd);
    fds_.clear();
    for (uint32_t handle : handles_) {
      drm_gem_close close = {handle, 0};
      drmIoctl(Fd, DRM_IOCTL_GEM_CLOSE, &close);
    }
    handles_.clear();
  }

  const DriImageExtension* image_ = nullptr;
  std::vector<DriImageHandle*> made_;
  std::vector<int> fds_;
  std::vector<uint32_t> handles_;
};

// Each set-up row, by DRI code and by fourcc: the format the image
// answers, and the fourcc of the first planar row whose first plane has
// that format.
TEST_F(DriImageTest, EverySetUpRowMakesAnImage) {
  struct Case {
    int code;
    int driFormat;
    int fourcc;  // 0: no planar row starts with the format
    int minimumStride;
  };
  const Case cases[] = {
      {0x1001, 0x1001, fourcc("RG16"), 64 * 2},  {fourcc("RG16"), 0x1001, fourcc("RG16"), 64 * 2},
      {0x1002, 0x1002, fourcc("XR24"), 64 * 4},  {fourcc("XR24"), 0x1002, fourcc("XR24"), 64 * 4},
      {0x1003, 0x1003, fourcc("AR24"), 64 * 4},  {fourcc("AR24"), 0x1003, fourcc("AR24"), 64 * 4},
      {0x1004, 0x1004, fourcc("AB24"), 64 * 4},  {fourcc("AB24"), 0x1004, fourcc("AB24"), 64 * 4},
      {0x1005, 0x1005, fourcc("XB24"), 64 * 4},  {fourcc("XB24"), 0x1005, fourcc("XB24"), 64 * 4},
      {0x1006, 0x1006, fourcc("YUV9"), 64},      {0x1007, 0x1007, fourcc("YUYV"), 64 * 2},
      {0x1008, 0, 0, 64},                        {0x100c, 0x100c, 0, 64 * 2},
      {fourcc("BA12"), 0x100c, 0, 64 * 2},       {fourcc("NV12"), 0x1008, 0, 64},
      {fourcc("YUYV"), 0x1008, 0, 64 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    DriImageHandle* made = create(64, 32, c.code);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(query(made, Format), c.driFormat);
    EXPECT_EQ(query(made, Width), 64);
    EXPECT_EQ(query(made, Height), 32);
    EXPECT_GE(query(made, Stride), c.minimumStride);
    EXPECT_EQ(query(made, NumPlanes), 1);
    int value = -1;
    EXPECT_EQ(image_->queryImage(made, Fourcc, &value) != 0, c.fourcc != 0);
    if (c.fourcc) {
      EXPECT_EQ(value, c.fourcc);
    }
    value = -7;
    EXPECT_TRUE(image_->queryImage(made, Components, &value));
    EXPECT_EQ(value, -7) << "an image of no planar row leaves the components alone";
  }
  for (int unknown : {0x1009, 0x100b, fourcc("YU12"), 0})
    EXPECT_EQ(create(64, 32, unknown), nullptr) << std::hex << unknown;
}

TEST_F(DriImageTest, CursorImagesAreSixtyFourSquare) {
  EXPECT_EQ(create(64, 32, 0x1003, kCursorUse), nullptr);
  EXPECT_EQ(create(32, 64, 0x1003, kCursorUse), nullptr);
  DriImageHandle* cursor = create(64, 64, 0x1003, kCursorUse);
  ASSERT_NE(cursor, nullptr);
  DriImageHandle* plain = create(64, 32, 0x1003);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(image_->validateUsage(cursor, kCursorUse));
  EXPECT_FALSE(image_->validateUsage(plain, kCursorUse));
  EXPECT_TRUE(image_->validateUsage(plain, 0));
  EXPECT_TRUE(image_->validateUsage(plain, ~kCursorUse));
}

TEST_F(DriImageTest, QueriesOutsideTheRangeOrOnNoImageFail) {
  DriImageHandle* made = create(16, 16, 0x1003);
  ASSERT_NE(made, nullptr);
  int value = 0;
  EXPECT_FALSE(image_->queryImage(made, 0x1fff, &value));
  EXPECT_FALSE(image_->queryImage(made, 0x200a, &value));
  EXPECT_FALSE(image_->queryImage(nullptr, Stride, &value));
  const int first = query(made, Descriptor);
  const int second = query(made, Descriptor);
  EXPECT_GE(first, 0);
  EXPECT_GE(second, 0);
  EXPECT_NE(first, second) << "every descriptor query exports again";
  close(first);
  close(second);
  EXPECT_GT(query(made, Name), 0);
  EXPECT_GT(query(made, Handle), 0);
}

// Every planar row imports by global name; each plane splits out at its
// shifted size with its own format.
TEST_F(DriImageTest, EveryPlanarRowImportsByNameAndSplits) {
  struct Case {
    int fourcc;
    int components;
    int planes;
    int formats[3];
    int widthShift[3];
    int heightShift[3];
  };
  const Case cases[] = {
      {fourcc("RG16"), 0x3001, 1, {0x1001}, {0}, {0}},
      {fourcc("AB24"), 0x3002, 1, {0x1004}, {0}, {0}},
      {fourcc("AR24"), 0x3002, 1, {0x1003}, {0}, {0}},
      {fourcc("XR24"), 0x3001, 1, {0x1002}, {0}, {0}},
      {fourcc("XB24"), 0x3001, 1, {0x1005}, {0}, {0}},
      {fourcc("YUV9"), 0x3003, 3, {0x1006, 0x1006, 0x1006}, {0, 2, 2}, {0, 2, 2}},
      {fourcc("YU11"), 0x3003, 3, {0x1006, 0x1006, 0x1006}, {0, 2, 2}, {0, 0, 0}},
      {fourcc("YU12"), 0x3003, 3, {0x1006, 0x1006, 0x1006}, {0, 1, 1}, {0, 1, 1}},
      {fourcc("YU16"), 0x3003, 3, {0x1006, 0x1006, 0x1006}, {0, 1, 1}, {0, 0, 0}},
      {fourcc("YU24"), 0x3003, 3, {0x1006, 0x1006, 0x1006}, {0, 0, 0}, {0, 0, 0}},
      {fourcc("NV12"), 0x3004, 2, {0x1006, 0x1007}, {0, 1}, {0, 1}},
      {fourcc("NV16"), 0x3004, 2, {0x1006, 0x1007}, {0, 1}, {0, 0}},
      {fourcc("YUYV"), 0x3005, 2, {0x1007, 0x1003}, {0, 1}, {0, 0}},
  };
  constexpr int kWidth = 64, kHeight = 32, kPitch = 256;
  int name = serverName(uint64_t(kPitch) * kHeight * 4);
  ASSERT_GT(name, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fourcc);
    int strides[3] = {kPitch, kPitch, kPitch};
    int offsets[3] = {0, kPitch * kHeight, kPitch * kHeight * 2};
    DriImageHandle* made = keep(image_->createImageFromNames(
        screen_->handle(), kWidth, kHeight, c.fourcc, &name, 1, strides, offsets, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(query(made, Components), c.components);
    EXPECT_EQ(query(made, Format), 0) << "a named import is an 8-bit container";
    for (int p = 0; p < c.planes; ++p) {
      DriImageHandle* plane = keep(image_->fromPlanar(made, p, nullptr));
      ASSERT_NE(plane, nullptr) << "plane " << p;
      EXPECT_EQ(query(plane, Format), c.formats[p]);
      EXPECT_EQ(query(plane, Width), kWidth >> c.widthShift[p]);
      EXPECT_EQ(query(plane, Height), kHeight >> c.heightShift[p]);
      EXPECT_EQ(query(plane, Stride), kPitch);
    }
    EXPECT_EQ(image_->fromPlanar(made, c.planes, nullptr), nullptr);
    EXPECT_EQ(image_->fromPlanar(made, -1, nullptr), nullptr);
  }
}

TEST_F(DriImageTest, APlaneMustFitItsBuffer) {
  constexpr int kPitch = 256, kHeight = 32;
  constexpr int kSize = kPitch * kHeight * 2;
  int name = serverName(kSize);
  ASSERT_GT(name, 0);
  int strides[3] = {kPitch, kPitch, 0};
  // The chroma plane's 16 rows would end one row past the object.
  int offsets[3] = {0, kSize - kPitch * 15, 0};
  DriImageHandle* made = keep(image_->createImageFromNames(
      screen_->handle(), 64, kHeight, fourcc("NV12"), &name, 1, strides, offsets, nullptr));
  ASSERT_NE(made, nullptr);
  EXPECT_NE(keep(image_->fromPlanar(made, 0, nullptr)), nullptr);
  EXPECT_EQ(image_->fromPlanar(made, 1, nullptr), nullptr);
  EXPECT_EQ(image_->fromPlanar(nullptr, 0, nullptr), nullptr);
  DriImageHandle* plain = create(64, 32, 0x1003);
  EXPECT_EQ(image_->fromPlanar(plain, 0, nullptr), nullptr) << "no planar row";
}

TEST_F(DriImageTest, NamedImportsCheckTheirArguments) {
  int name = serverName(1 << 16);
  int strides[3] = {256, 256, 256};
  int offsets[3] = {0, 8192, 16384};
  const int code = fourcc("NV12");
  auto names = [&](int* n, int count, int* s, int* o) {
    return keep(image_->createImageFromNames(screen_->handle(), 64, 32, code, n, count, s, o,
                                             nullptr));
  };
  EXPECT_EQ(names(&name, 2, strides, offsets), nullptr);
  EXPECT_EQ(names(nullptr, 1, strides, offsets), nullptr);
  EXPECT_EQ(names(&name, 1, nullptr, offsets), nullptr);
  EXPECT_EQ(names(&name, 1, strides, nullptr), nullptr);
  int negative[3] = {256, -256, 256};
  EXPECT_EQ(names(&name, 1, negative, offsets), nullptr);
  int before[3] = {0, -1, 0};
  EXPECT_EQ(names(&name, 1, strides, before), nullptr);
  EXPECT_EQ(keep(image_->createImageFromNames(screen_->handle(), 64, 32, fourcc("ABCD"), &name,
                                              1, strides, offsets, nullptr)),
            nullptr);
  EXPECT_NE(names(&name, 1, strides, offsets), nullptr);
}

TEST_F(DriImageTest, DescriptorImportsCheckTheirArguments) {
  const int fd = serverObject(1 << 22, 0, 0);
  const int other = serverObject(1 << 22, 0, 0);
  int strides[3] = {256, 256, 256};
  int offsets[3] = {0, 8192, 0};
  const int nv12 = fourcc("NV12");
  struct Case {
    const char* what;
    int fds[3];
    int count;
    int code;
    int strides[2];
    int offsets[2];
    unsigned error;
  };
  const Case cases[] = {
      {"two different descriptors", {fd, other}, 2, nv12, {256, 256}, {0, 8192}, BadParameter},
      {"three descriptors", {fd, fd, fd}, 3, nv12, {256, 256}, {0, 8192}, BadParameter},
      {"no descriptor", {fd}, 0, nv12, {256, 256}, {0, 8192}, BadParameter},
      {"YU12 has no set-up", {fd}, 1, fourcc("YU12"), {256, 256}, {0, 8192}, BadMatch},
      {"NV16 has no set-up", {fd}, 1, fourcc("NV16"), {256, 256}, {0, 8192}, BadMatch},
      {"no planar row", {fd}, 1, 0x1003, {256, 256}, {0, 8192}, BadMatch},
      {"first plane not at 0", {fd}, 1, nv12, {256, 256}, {256, 8192}, BadMatch},
      {"negative first stride", {fd}, 1, nv12, {-256, 256}, {0, 8192}, BadParameter},
      {"negative chroma stride", {fd}, 1, nv12, {256, -256}, {0, 8192}, BadParameter},
      {"negative chroma offset", {fd}, 1, nv12, {256, 256}, {0, -8192}, BadParameter},
      {"negative offset of one plane", {fd}, 1, fourcc("AR24"), {256, 0}, {-4, 0}, BadParameter},
      {"two equal descriptors", {fd, fd}, 2, nv12, {256, 256}, {0, 8192}, Success},
      {"linear NV12", {fd}, 1, nv12, {256, 256}, {0, 8192}, Success},
      {"linear YUYV, stride of 8", {fd}, 1, fourcc("YUYV"), {136, 0}, {0, 0}, Success},
      {"linear YUYV, stride not of 8", {fd}, 1, fourcc("YUYV"), {132, 0}, {0, 0}, BadMatch},
      {"ARGB", {fd}, 1, fourcc("AR24"), {256, 0}, {0, 0}, Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[3] = {c.fds[0], c.fds[1], c.fds[2]};
    std::memcpy(strides, c.strides, sizeof c.strides);
    std::memcpy(offsets, c.offsets, sizeof c.offsets);
    unsigned error = 99;
    DriImageHandle* made = importFds(64, 32, c.code, fds, c.count, strides, offsets, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(made != nullptr, c.error == Success);
    DriImageHandle* plain = keep(image_->createImageFromFds(
        screen_->handle(), 64, 32, c.code, fds, c.count, strides, offsets, nullptr));
    EXPECT_EQ(plain != nullptr, c.error == Success);
  }
  unsigned error = 99;
  int fds[1] = {fd};
  EXPECT_EQ(importFds(64, 32, nv12, fds, 1, nullptr, offsets, error), nullptr);
  EXPECT_EQ(error, BadParameter);
  EXPECT_EQ(image_->createImageFromDmaBufs(screen_->handle(), 64, 32, nv12, fds, 1, nullptr,
                                           offsets, 0, 0, 0, 0, nullptr, nullptr),
            nullptr)
      << "no error pointer: null alone";
  closeFds();
}

// Tiled imports: a two-plane image needs both strides of whole tiles, a
// packed 4:2:2 one its stride; Y tiles are 128 bytes wide, X tiles 512.
TEST_F(DriImageTest, TiledImportsNeedStridesOfWholeTiles) {
  struct Case {
    uint32_t tiling;
    int code;
    int strides[2];
    unsigned error;
  };
  const int nv12 = fourcc("NV12"), yuyv = fourcc("YUYV");
  const Case cases[] = {
      {2, yuyv, {384, 0}, Success},     {2, yuyv, {136, 0}, BadMatch},
      {1, yuyv, {1024, 0}, Success},    {1, yuyv, {384, 0}, BadMatch},
      {2, nv12, {384, 384}, Success},   {2, nv12, {384, 200}, BadMatch},
      {2, nv12, {200, 384}, BadMatch},  {1, nv12, {1024, 1024}, Success},
      {1, nv12, {1024, 384}, BadMatch}, {1, nv12, {384, 1024}, BadMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tiling " << c.tiling << " strides " << c.strides[0] << ", "
                                    << c.strides[1] << " fourcc " << std::hex << c.code);
    int fds[1] = {serverObject(1 << 22, c.tiling, uint32_t(c.strides[0]))};
    int strides[3] = {c.strides[0], c.strides[1], 0};
    int offsets[3] = {0, c.code == nv12 ? c.strides[0] * 64 : 0, 0};
    unsigned error = 99;
    DriImageHandle* made = importFds(64, 32, c.code, fds, 1, strides, offsets, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(made != nullptr, c.error == Success);
  }
  closeFds();
}

TEST_F(DriImageTest, ADuplicateAndItsSourceGoInEitherOrder) {
  const unsigned objects = kernel().liveObjectCount();
  for (bool sourceFirst : {true, false}) {
    SCOPED_TRACE(sourceFirst ? "source first" : "duplicate first");
    DriImageHandle* source = image_->createImage(screen_->handle(), 32, 32, 0x1003, 0, nullptr);
    ASSERT_NE(source, nullptr);
    const int stride = query(source, Stride);
    const int handle = query(source, Handle);
    DriImageHandle* dup = image_->dupImage(source, nullptr);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(query(dup, Handle), handle) << "the same kernel object";
    EXPECT_EQ(kernel().liveObjectCount(), objects + 1);
    DriImageHandle* first = sourceFirst ? source : dup;
    DriImageHandle* second = sourceFirst ? dup : source;
    image_->destroyImage(first);
    EXPECT_EQ(kernel().liveObjectCount(), objects + 1) << "the other image keeps the object";
    EXPECT_EQ(query(second, Stride), stride);
    EXPECT_EQ(query(second, Width), 32);
    const int fd = query(second, Descriptor);
    EXPECT_GE(fd, 0);
    close(fd);
    image_->destroyImage(second);
    EXPECT_EQ(kernel().liveObjectCount(), objects);
  }
  EXPECT_EQ(image_->dupImage(nullptr, nullptr), nullptr);
  image_->destroyImage(nullptr);
}

TEST_F(DriImageTest, FullRangeYuvImportsKeepTheirAttributes) {
  int fds[1] = {serverObject(1 << 22, 0, 0)};
  int strides[3] = {256, 256, 0};
  int offsets[3] = {0, 8192, 0};
  unsigned error = 99;
  DriImageHandle* full = keep(image_->createImageFromDmaBufs(
      screen_->handle(), 64, 32, fourcc("NV12"), fds, 1, strides, offsets, 0x327f, 0x3282, 0x3284,
      0x3285, &error, nullptr));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(error, Success);
  EXPECT_EQ(query(full, Components), 0x3004);
  DriImageHandle* chroma = keep(image_->fromPlanar(full, 1, nullptr));
  ASSERT_NE(chroma, nullptr);
  EXPECT_EQ(query(chroma, Format), 0x1007);
  EXPECT_EQ(query(chroma, Width), 32);
  EXPECT_EQ(query(chroma, Height), 16);
  closeFds();
}

/// A second client of the device: its own connection and loader screen.
class TwoClientImageTest : public DriImageTest {
protected:
  void SetUp() override {
    DriImageTest::SetUp();
    if (HasFatalFailure()) return;
    otherFd_ = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
    ASSERT_GE(otherFd_, 0);
    other_ = std::make_unique<platform::LoaderScreen>(driver_, otherFd_, platform::LoaderOffer());
    ASSERT_NE(other_->handle(), nullptr);
  }
  void TearDown() override {
    if (other_ && other_->imageExtension())
      for (DriImageHandle* made : imported_) other_->imageExtension()->destroyImage(made);
    imported_.clear();
    other_.reset();
    if (otherFd_ >= 0) drmClose(otherFd_);
    DriImageTest::TearDown();
  }

  /// The image's object mapped on the connection fd through its handle.
  static uint8_t* map(int fd, int handle, size_t size) {
    m407_gem_mmap_offset offset = {uint32_t(handle), 0, 0};
    if (drmIoctl(fd, M407_IOCTL_GEM_MMAP_OFFSET, &offset) != 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(offset.offset));
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }

  int otherFd_ = -1;
  std::unique_ptr<platform::LoaderScreen> other_;
  std::vector<DriImageHandle*> imported_;
};

TEST_F(TwoClientImageTest, AnImportIsTheSameDeviceObject) {
  for (platform::ImageImport how : {platform::ImageImport::ByFd, platform::ImageImport::ByName}) {
    SCOPED_TRACE(how == platform::ImageImport::ByFd ? "by descriptor" : "by name");
    DriImageHandle* exported = create(64, 16, 0x1003);
    ASSERT_NE(exported, nullptr);
    const unsigned objects = kernel().liveObjectCount();
    DriImageHandle* imported = other_->importImage(*screen_, exported, how);
    ASSERT_NE(imported, nullptr);
    imported_.push_back(imported);
    EXPECT_EQ(kernel().liveObjectCount(), objects) << "no new object";
    const DriImageExtension* theirs = other_->imageExtension();
    int width = 0, height = 0, stride = 0, handle = 0;
    ASSERT_TRUE(theirs->queryImage(imported, Width, &width));
    ASSERT_TRUE(theirs->queryImage(imported, Height, &height));
    ASSERT_TRUE(theirs->queryImage(imported, Stride, &stride));
    ASSERT_TRUE(theirs->queryImage(imported, Handle, &handle));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(stride, query(exported, Stride));
    const size_t size = size_t(stride) * 16;
    uint8_t* mine = map(Fd, query(exported, Handle), size);
    uint8_t* yours = map(otherFd_, handle, size);
    ASSERT_TRUE(mine && yours);
    for (size_t i = 0; i < size; ++i) mine[i] = uint8_t(i * 7 + (how == platform::ImageImport::ByFd));
    for (size_t i = 0; i < size; i += 61)
      ASSERT_EQ(yours[i], uint8_t(i * 7 + (how == platform::ImageImport::ByFd))) << i;
    munmap(mine, size);
    munmap(yours, size);
  }
}

// An image-based loader's window buffers are the driver's own images.
TEST_F(TwoClientImageTest, ImageLoaderWindowsGetTheDriversImages) {
  platform::LoaderWindow& window = other_->createWindow(48, 20);
  const unsigned creates = kernel().ioctlCount(M407_IOCTL_GEM_CREATE);
  DriImageList list = {};
  ASSERT_EQ(window.answerImageQuery(0x1002, DriImageBufferBack, &list), 1);
  ASSERT_NE(list.back, nullptr);
  EXPECT_EQ(kernel().ioctlCount(M407_IOCTL_GEM_CREATE), creates + 1) << "made by the driver";
  const DriImageExtension* theirs = other_->imageExtension();
  int value = 0;
  ASSERT_TRUE(theirs->queryImage(list.back, Width, &value));
  EXPECT_EQ(value, 48);
  ASSERT_TRUE(theirs->queryImage(list.back, Format, &value));
  EXPECT_EQ(value, 0x1002);
  ASSERT_TRUE(theirs->queryImage(list.back, Stride, &value));
  EXPECT_GE(value, 48 * 4);
  DriImageHandle* imported = screen_->importImage(*other_, list.back, platform::ImageImport::ByFd);
  ASSERT_NE(imported, nullptr) << "a second client imports the window's buffer";
  image_->destroyImage(imported);
}

}  // namespace
