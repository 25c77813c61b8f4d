// The image-format index of an internal format, against an independent
// list of the image load/store formats in the order of the image-format
// rows, with their classes.
#include "core/resources/FormatUtilities.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <set>

namespace qa {
namespace {

struct IndexedImageFormat {
  GLenum internalFormat;
  uint32_t row;
};

// Rows 1 to 14 float and unsigned normalised, 18 to 23 signed normalised,
// 24 to 32 signed integer, 33 to 42 unsigned integer; rows 15 to 17 belong
// to the driver's own passes and are never answered.
const IndexedImageFormat kApplicationImageFormats[] = {
    {GL_RGBA32F, 1},       {GL_RGBA16F, 2},       {GL_RG32F, 3},         {GL_RG16F, 4},
    {GL_R11F_G11F_B10F, 5}, {GL_R32F, 6},         {GL_R16F, 7},          {GL_RGBA16, 8},
    {GL_RGB10_A2, 9},      {GL_RGBA8, 10},        {GL_RG16, 11},         {GL_RG8, 12},
    {GL_R16, 13},          {GL_R8, 14},           {GL_RGBA16_SNORM, 18}, {GL_RGBA8_SNORM, 19},
    {GL_RG16_SNORM, 20},   {GL_RG8_SNORM, 21},    {GL_R16_SNORM, 22},    {GL_R8_SNORM, 23},
    {GL_RGBA32I, 24},      {GL_RGBA16I, 25},      {GL_RGBA8I, 26},       {GL_RG32I, 27},
    {GL_RG16I, 28},        {GL_RG8I, 29},         {GL_R32I, 30},         {GL_R16I, 31},
    {GL_R8I, 32},          {GL_RGBA32UI, 33},     {GL_RGBA16UI, 34},     {GL_RGB10_A2UI, 35},
    {GL_RGBA8UI, 36},      {GL_RG32UI, 37},       {GL_RG16UI, 38},       {GL_RG8UI, 39},
    {GL_R32UI, 40},        {GL_R16UI, 41},        {GL_R8UI, 42},
};

TEST(ImageFormatIndexTest, EachApplicationFormatHasItsRow) {
  std::set<uint32_t> rows;
  for (const IndexedImageFormat& f : kApplicationImageFormats) {
    EXPECT_EQ(imageFormatIndex(f.internalFormat), f.row) << std::hex << f.internalFormat;
    rows.insert(f.row);
  }
  EXPECT_EQ(rows.size(), std::size(kApplicationImageFormats)) << "no row twice";
}

// Formats that are sized and colour but no image format, the formats
// only the driver's passes bind, and values that are no format.
TEST(ImageFormatIndexTest, EveryOtherValueIsZero) {
  const GLenum others[] = {0,           GL_RGB8,     GL_RGBA4,  GL_RGB5_A1,       GL_RGB565,
                           GL_SRGB8_ALPHA8, GL_RGB32F, GL_RGB16F, GL_DEPTH_COMPONENT32F,
                           GL_RGBA,     GL_TEXTURE_2D, 0xFFFFFFFFu};
  for (GLenum value : others)
    EXPECT_EQ(imageFormatIndex(value), 0u) << std::hex << value;
}

} // namespace
} // namespace qa
