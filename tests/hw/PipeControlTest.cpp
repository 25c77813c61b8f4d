// The pipe-control image: what a fresh image holds once appended, and how
// appends advance a batch.
#include "hw/PipeControl.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace qa {
namespace {

// Appends command images to a batch filled with a marker value, then reads the dwords back, so
// that both the written command and a write just outside it show. The length is in bytes: an
// append returns the old one and advances it by 24.
constexpr uint32_t kFill = 0xA5A5A5A5;

struct BatchFixture : ::testing::Test {
  std::array<uint32_t, 32> batch;
  void SetUp() override { batch.fill(kFill); }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(batch.data()); }
};

TEST_F(BatchFixture, FreshImageAppendsTheEmptyCommandAtTheOldLength) {
  PipeControlImage image;
  // With each byte set to 0xFF beforehand, a dword that the initialisation left alone would turn
  // up as 0xFFFFFFFF instead of the expected value.
  std::memset(&image, 0xFF, sizeof image);
  initPipeControlImage(image);
  // 40 bytes put the command at dword 10, and its 24 bytes end at 64, dword 16.
  uint32_t length = 40;
  EXPECT_EQ(appendPipeControl(bytes(), length, image), 40u);
  EXPECT_EQ(length, 64u);
  for (uint32_t i = 0; i < 10; ++i)
    EXPECT_EQ(batch[i], kFill) << "dword " << i << " before the command";
  const uint32_t expected[6] = {0x7A000004, 0x01000000, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(batch[10 + i], expected[i]) << "command dword " << i;
  EXPECT_EQ(batch[16], kFill) << "nothing past the 24 bytes";
}

TEST_F(BatchFixture, PatchedImagesFollowOneAnother) {
  PipeControlImage stall;
  initPipeControlImage(stall);
  stall.dwords[1] |= kPipeControlCommandStreamerStall | kPipeControlPixelScoreboardStall;
  PipeControlImage invalidate;
  initPipeControlImage(invalidate);
  invalidate.dwords[1] |= kPipeControlVertexFetchInvalidate;
  invalidate.dwords[4] = 7;
  uint32_t length = 0;
  EXPECT_EQ(appendPipeControl(bytes(), length, stall), 0u);
  EXPECT_EQ(appendPipeControl(bytes(), length, invalidate), 24u);
  EXPECT_EQ(length, 48u);
  EXPECT_EQ(batch[1], 0x01100002u);
  EXPECT_EQ(batch[6], 0x7A000004u);
  EXPECT_EQ(batch[7], 0x01000010u);
  EXPECT_EQ(batch[10], 7u);
  EXPECT_EQ(batch[12], kFill);
}

} // namespace
} // namespace qa
