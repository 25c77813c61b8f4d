// The product-family override of the FormatInfo table. The table is
// process-wide and the override is applied once, so this program checks
// the whole sequence a process goes through: other families first, then
// family 18 from two threads at once, then again.
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"
#include "device/KernelDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using qa::FormatInfo;
using qa::lookupFormatInfo;

std::vector<FormatInfo> snapshot() {
  std::vector<FormatInfo> records;
  for (uint32_t id = 0; id < qa::kFormatIdCount; ++id) records.push_back(*lookupFormatInfo(id));
  return records;
}

std::vector<uint32_t> changedIds(const std::vector<FormatInfo>& before) {
  std::vector<uint32_t> ids;
  for (uint32_t id = 0; id < qa::kFormatIdCount; ++id)
    if (std::memcmp(&before[id], lookupFormatInfo(id), sizeof(FormatInfo)) != 0) ids.push_back(id);
  return ids;
}

qa::HardwareInfo hardwareOf(int32_t family) {
  qa::HardwareInfo hardware = {};
  hardware.Platform.eProductFamily = qa::ProductFamily(family);
  return hardware;
}

struct Alternate {
  uint32_t id;
  int32_t unpackRow;
  bool integerRgb;
  uint32_t isIntegerType;
};

TEST(FormatInfoOverrides, ChangeExactlyTheTwelveRecordsOnceOnFamily18) {
  const std::vector<FormatInfo> original = snapshot();
  for (int32_t family : {9, 17, 19, 23}) {
    EXPECT_FALSE(qa::updateFormatTableForPlatform(hardwareOf(family))) << family;
    EXPECT_TRUE(changedIds(original).empty()) << family;
  }

  // Two screens of family 18 made at once.
  bool wrote[2] = {};
  std::thread first([&] { wrote[0] = qa::updateFormatTableForPlatform(hardwareOf(18)); });
  std::thread second([&] { wrote[1] = qa::updateFormatTableForPlatform(hardwareOf(18)); });
  first.join();
  second.join();
  EXPECT_NE(wrote[0], wrote[1]) << "exactly one of the two writes the table";

  const std::vector<uint32_t> expected = {80, 81, 144, 145, 146, 147, 316, 318, 374, 375, 384, 385};
  EXPECT_EQ(changedIds(original), expected);

  // RGBA4 and RGB5_A1 through their own descriptors, read and written
  // directly; the 24- and 48-bit integer RGB layouts read directly through
  // the packed descriptor of their signedness.
  const Alternate alternates[] = {
      {80, 167, false, 1},  {316, 167, false, 1}, {81, 169, false, 1},  {318, 169, false, 1},
      {144, 113, true, 0},  {384, 113, true, 0},  {145, 129, true, 1},  {385, 129, true, 1},
      {146, 118, true, 0},  {374, 118, true, 0},  {147, 134, true, 1},  {375, 134, true, 1},
  };
  for (const Alternate& a : alternates) {
    SCOPED_TRACE(a.id);
    const FormatInfo& now = *lookupFormatInfo(a.id);
    const FormatInfo& before = original[a.id];
    EXPECT_EQ(now.unpackView.descriptor, &qa::pixelFormatTable[a.unpackRow]);
    EXPECT_EQ(now.unpackView.widthScale, 1u);
    EXPECT_EQ(now.unpackView.pathKind, 0u);
    EXPECT_EQ(now.unpackView.shaderId, 0u);
    EXPECT_EQ(now.isIntegerType, a.isIntegerType);
    if (a.integerRgb) {
      EXPECT_EQ(std::memcmp(&now.packView, &before.packView, sizeof(qa::FormatView)), 0)
          << "the write side is unchanged";
    } else {
      EXPECT_EQ(now.unpackView.conversion, 0u);
      EXPECT_EQ(now.unpackView.shaderVariant, 14u);
      EXPECT_EQ(now.packView.descriptor, &qa::pixelFormatTable[a.unpackRow]);
      EXPECT_EQ(now.packView.pathKind, 0u);
      EXPECT_EQ(now.packView.surfaceFormatOverride, 511u);
      EXPECT_EQ(now.packView.shaderId, 39u);
    }
    // Only the way the GPU sees the layout changes.
    EXPECT_EQ(now.formatClass, before.formatClass);
    EXPECT_EQ(now.typeCode, before.typeCode);
    EXPECT_EQ(now.bytesPerPixel, before.bytesPerPixel);
    EXPECT_EQ(now.equivalentId, before.equivalentId);
  }

  const std::vector<FormatInfo> applied = snapshot();
  EXPECT_FALSE(qa::updateFormatTableForPlatform(hardwareOf(18)));
  EXPECT_TRUE(changedIds(applied).empty()) << "a later screen rewrites nothing";
}

}  // namespace
