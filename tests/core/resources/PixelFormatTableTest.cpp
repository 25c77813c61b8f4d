// The pixel-format descriptor table: every row's surface layout and
// hardware formats, the telling rows column by column, and the invariants
// the rest of the driver relies on.
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace qa;

struct RowFormats {
  uint32_t row;
  int32_t formatId;
  uint32_t surfaceFormat, linearSurfaceFormat;
};

// Every row in table order: (formatId; surfaceFormat/linearSurfaceFormat).
const RowFormats kRowFormats[] = {
    {0, 430, 703, 703},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6x6_OES
    {1, 430, 702, 702},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6x5_OES
    {2, 430, 698, 698},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x5x5_OES
    {3, 430, 682, 682},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5x5_OES
    {4, 430, 681, 681},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5x4_OES
    {5, 430, 677, 677},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x4x4_OES
    {6, 430, 661, 661},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4x4_OES
    {7, 430, 660, 660},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4x3_OES
    {8, 430, 656, 656},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x3x3_OES
    {9, 430, 640, 640},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_3x3x3_OES
    {10, 430, 1023, 1023},  // GL_COMPRESSED_RGBA_ASTC_6x6x6_OES
    {11, 430, 1022, 1022},  // GL_COMPRESSED_RGBA_ASTC_6x6x5_OES
    {12, 430, 1018, 1018},  // GL_COMPRESSED_RGBA_ASTC_6x5x5_OES
    {13, 430, 1002, 1002},  // GL_COMPRESSED_RGBA_ASTC_5x5x5_OES
    {14, 430, 1001, 1001},  // GL_COMPRESSED_RGBA_ASTC_5x5x4_OES
    {15, 430, 997, 997},  // GL_COMPRESSED_RGBA_ASTC_5x4x4_OES
    {16, 430, 981, 981},  // GL_COMPRESSED_RGBA_ASTC_4x4x4_OES
    {17, 430, 980, 980},  // GL_COMPRESSED_RGBA_ASTC_4x4x3_OES
    {18, 430, 976, 976},  // GL_COMPRESSED_RGBA_ASTC_4x3x3_OES
    {19, 430, 960, 960},  // GL_COMPRESSED_RGBA_ASTC_3x3x3_OES
    {20, 430, 895, 895},  // GL_COMPRESSED_RGBA_ASTC_12x12_KHR (HDR)
    {21, 430, 894, 894},  // GL_COMPRESSED_RGBA_ASTC_12x10_KHR (HDR)
    {22, 430, 886, 886},  // GL_COMPRESSED_RGBA_ASTC_10x10_KHR (HDR)
    {23, 430, 884, 884},  // GL_COMPRESSED_RGBA_ASTC_10x8_KHR (HDR)
    {24, 430, 882, 882},  // GL_COMPRESSED_RGBA_ASTC_10x6_KHR (HDR)
    {25, 430, 881, 881},  // GL_COMPRESSED_RGBA_ASTC_10x5_KHR (HDR)
    {26, 430, 868, 868},  // GL_COMPRESSED_RGBA_ASTC_8x8_KHR (HDR)
    {27, 430, 866, 866},  // GL_COMPRESSED_RGBA_ASTC_8x6_KHR (HDR)
    {28, 430, 865, 865},  // GL_COMPRESSED_RGBA_ASTC_8x5_KHR (HDR)
    {29, 430, 850, 850},  // GL_COMPRESSED_RGBA_ASTC_6x6_KHR (HDR)
    {30, 430, 849, 849},  // GL_COMPRESSED_RGBA_ASTC_6x5_KHR (HDR)
    {31, 430, 841, 841},  // GL_COMPRESSED_RGBA_ASTC_5x5_KHR (HDR)
    {32, 430, 840, 840},  // GL_COMPRESSED_RGBA_ASTC_5x4_KHR (HDR)
    {33, 430, 832, 832},  // GL_COMPRESSED_RGBA_ASTC_4x4_KHR (HDR)
    {34, 430, 575, 639},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR
    {35, 430, 574, 638},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x10_KHR
    {36, 430, 566, 630},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR
    {37, 430, 564, 628},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x8_KHR
    {38, 430, 562, 626},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x6_KHR
    {39, 430, 561, 625},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x5_KHR
    {40, 430, 548, 612},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR
    {41, 430, 546, 610},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x6_KHR
    {42, 430, 545, 609},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x5_KHR
    {43, 430, 530, 594},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR
    {44, 430, 529, 593},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x5_KHR
    {45, 430, 521, 585},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR
    {46, 430, 520, 584},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x4_KHR
    {47, 430, 512, 576},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR
    {48, 430, 639, 639},  // GL_COMPRESSED_RGBA_ASTC_12x12_KHR (LDR)
    {49, 430, 638, 638},  // GL_COMPRESSED_RGBA_ASTC_12x10_KHR (LDR)
    {50, 430, 630, 630},  // GL_COMPRESSED_RGBA_ASTC_10x10_KHR (LDR)
    {51, 430, 628, 628},  // GL_COMPRESSED_RGBA_ASTC_10x8_KHR (LDR)
    {52, 430, 626, 626},  // GL_COMPRESSED_RGBA_ASTC_10x6_KHR (LDR)
    {53, 430, 625, 625},  // GL_COMPRESSED_RGBA_ASTC_10x5_KHR (LDR)
    {54, 430, 612, 612},  // GL_COMPRESSED_RGBA_ASTC_8x8_KHR (LDR)
    {55, 430, 610, 610},  // GL_COMPRESSED_RGBA_ASTC_8x6_KHR (LDR)
    {56, 430, 609, 609},  // GL_COMPRESSED_RGBA_ASTC_8x5_KHR (LDR)
    {57, 430, 594, 594},  // GL_COMPRESSED_RGBA_ASTC_6x6_KHR (LDR)
    {58, 430, 593, 593},  // GL_COMPRESSED_RGBA_ASTC_6x5_KHR (LDR)
    {59, 430, 585, 585},  // GL_COMPRESSED_RGBA_ASTC_5x5_KHR (LDR)
    {60, 430, 584, 584},  // GL_COMPRESSED_RGBA_ASTC_5x4_KHR (LDR)
    {61, 430, 576, 576},  // GL_COMPRESSED_RGBA_ASTC_4x4_KHR (LDR)
    {62, 429, 451, 450},  // GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC
    {63, 428, 450, 450},  // GL_COMPRESSED_RGBA8_ETC2_EAC
    {64, 427, 449, 448},  // GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2
    {65, 426, 448, 448},  // GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2
    {66, 425, 431, 426},  // GL_COMPRESSED_SRGB8_ETC2
    {67, 424, 426, 426},  // GL_COMPRESSED_RGB8_ETC2
    {68, 423, 425, 425},  // GL_ETC1_RGB8_OES
    {69, 422, 430, 430},  // GL_COMPRESSED_SIGNED_RG11_EAC
    {70, 421, 429, 429},  // GL_COMPRESSED_SIGNED_R11_EAC
    {71, 420, 428, 428},  // GL_COMPRESSED_RG11_EAC
    {72, 419, 427, 427},  // GL_COMPRESSED_R11_EAC
    {73, 418, 420, 420},  // GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT
    {74, 417, 417, 417},  // GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT
    {75, 416, 419, 418},  // GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM
    {76, 415, 418, 418},  // GL_COMPRESSED_RGBA_BPTC_UNORM
    {77, 412, 409, 409},  // GL_COMPRESSED_SIGNED_RED_RGTC1
    {78, 414, 410, 410},  // GL_COMPRESSED_SIGNED_RG_RGTC2
    {79, 411, 393, 393},  // GL_COMPRESSED_RED_RGTC1
    {80, 413, 394, 394},  // GL_COMPRESSED_RG_RGTC2
    {81, 410, 402, 402},  // GL_COMPRESSED_RGBA_FXT1_3DFX
    {82, 409, 402, 402},  // GL_COMPRESSED_RGB_FXT1_3DFX
    {83, 408, 397, 392},  // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT
    {84, 407, 396, 391},  // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT
    {85, 406, 395, 390},  // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT
    {86, 401, 384, 401},  // GL_COMPRESSED_SRGB_S3TC_DXT1_EXT
    {87, 405, 392, 392},  // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
    {88, 404, 391, 391},  // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
    {89, 403, 390, 390},  // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
    {90, 402, 390, 390},  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    {91, 400, 401, 401},  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT (second layout)
    {92, 345, 277, 277},  // GL_INTENSITY16F_ARB
    {93, 346, 279, 279},  // GL_ALPHA16F_ARB
    {94, 344, 278, 278},  // GL_LUMINANCE16F_ARB
    {95, 347, 240, 240},  // GL_LUMINANCE_ALPHA16F_ARB
    {96, 338, 227, 227},  // GL_INTENSITY32F_ARB
    {97, 339, 229, 229},  // GL_ALPHA32F_ARB
    {98, 337, 228, 228},  // GL_LUMINANCE32F_ARB
    {99, 340, 138, 138},  // GL_LUMINANCE_ALPHA32F_ARB
    {100, 351, 237, 237},  // GL_RGB9_E5
    {101, 350, 211, 211},  // GL_R11F_G11F_B10F
    {102, 356, 270, 270},  // GL_R16F
    {103, 358, 208, 208},  // GL_RG16F
    {104, 348, 143, 143},  // GL_RGB16F (RGBX order)
    {105, 349, 132, 132},  // GL_RGBA16F
    {106, 357, 216, 216},  // GL_R32F
    {107, 359, 133, 133},  // GL_RG32F
    {108, 341, 64, 64},  // RGB32F, 96-bit
    {109, 342, 6, 6},  // GL_RGB32F (RGBX order)
    {110, 343, 0, 0},  // GL_RGBA32F
    {111, 388, 322, 322},  // GL_R8I
    {112, 386, 264, 264},  // GL_RG8I
    {113, 384, 457, 457},  // RGB8I, 24-bit
    {114, 382, 202, 202},  // GL_RGB8I (RGBX order)
    {115, 380, 202, 202},  // GL_RGBA8I
    {116, 378, 268, 268},  // GL_R16I
    {117, 376, 206, 206},  // GL_RG16I
    {118, 374, 433, 433},  // RGB16I, 48-bit
    {119, 372, 130, 130},  // GL_RGB16I (RGBX order)
    {120, 370, 130, 130},  // GL_RGBA16I
    {121, 368, 214, 214},  // GL_R32I
    {122, 366, 134, 134},  // GL_RG32I
    {123, 364, 65, 65},  // RGB32I, 96-bit
    {124, 362, 1, 1},  // GL_RGB32I (RGBX order)
    {125, 360, 1, 1},  // GL_RGBA32I
    {126, 390, 196, 196},  // GL_RGB10_A2UI
    {127, 389, 323, 323},  // GL_R8UI
    {128, 387, 265, 265},  // GL_RG8UI
    {129, 385, 456, 456},  // RGB8UI, 24-bit
    {130, 383, 203, 203},  // GL_RGB8UI (RGBX order)
    {131, 381, 203, 203},  // GL_RGBA8UI
    {132, 379, 269, 269},  // GL_R16UI
    {133, 377, 207, 207},  // GL_RG16UI
    {134, 375, 432, 432},  // RGB16UI, 48-bit
    {135, 373, 131, 131},  // GL_RGB16UI (RGBX order)
    {136, 371, 131, 131},  // GL_RGBA16UI
    {137, 369, 215, 215},  // GL_R32UI
    {138, 367, 135, 135},  // GL_RG32UI
    {139, 365, 66, 66},  // RGB32UI, 96-bit
    {140, 363, 2, 2},  // GL_RGB32UI (RGBX order)
    {141, 361, 2, 2},  // GL_RGBA32UI
    {142, 399, 321, 321},  // GL_R8_SNORM
    {143, 398, 263, 263},  // GL_RG8_SNORM
    {144, 397, 404, 404},  // RGB8_SNORM, 24-bit
    {145, 396, 201, 201},  // GL_RGB8_SNORM (RGBX order)
    {146, 395, 201, 201},  // GL_RGBA8_SNORM
    {147, 394, 267, 267},  // GL_R16_SNORM
    {148, 393, 205, 205},  // GL_RG16_SNORM
    {149, 392, 413, 413},  // RGB16_SNORM, 48-bit
    {150, 391, 129, 129},  // GL_RGB16_SNORM (RGBX order)
    {151, 391, 129, 129},  // GL_RGBA16_SNORM
    {152, 331, 332, 326},  // GL_SLUMINANCE8
    {153, 332, 280, 276},  // GL_SLUMINANCE8_ALPHA8
    {154, 333, 236, 235},  // GL_SRGB8 (RGBX order)
    {155, 335, 200, 199},  // GL_SRGB8_ALPHA8
    {156, 334, 234, 233},  // GL_SRGB8 (BGRX order)
    {157, 336, 193, 192},  // GL_SRGB8_ALPHA8 (BGRA order)
    {158, 306, 325, 325},  // GL_INTENSITY8
    {159, 308, 324, 324},  // GL_ALPHA8
    {160, 307, 326, 326},  // GL_LUMINANCE8
    {161, 309, 276, 276},  // GL_LUMINANCE8_ALPHA8
    {162, 310, 273, 273},  // GL_INTENSITY16
    {163, 312, 275, 275},  // GL_ALPHA16
    {164, 311, 274, 274},  // GL_LUMINANCE16
    {165, 313, 223, 223},  // GL_LUMINANCE16_ALPHA16
    {166, 314, 256, 256},  // GL_RGB565
    {167, 316, 293, 293},  // GL_RGBA4 (RGBA order)
    {168, 315, 260, 260},  // GL_RGBA4
    {169, 318, 292, 292},  // GL_RGB5_A1 (RGBA order)
    {170, 317, 258, 258},  // GL_RGB5_A1
    {171, 326, 194, 194},  // GL_RGB10_A2
    {172, 327, 209, 209},  // GL_RGB10_A2 (BGRA order)
    {173, 352, 320, 320},  // GL_R8
    {174, 353, 262, 262},  // GL_RG8
    {175, 321, 403, 403},  // RGB8, 24-bit
    {176, 319, 199, 199},  // GL_RGB8 (RGBX order)
    {177, 322, 199, 199},  // GL_RGBA8
    {178, 320, 233, 233},  // GL_RGB8 (BGRX order)
    {179, 323, 192, 192},  // GL_RGBA8 (BGRA order)
    {180, 354, 266, 266},  // GL_R16
    {181, 355, 204, 204},  // GL_RG16
    {182, 324, 412, 412},  // RGB16, 48-bit
    {183, 324, 128, 128},  // GL_RGB16 (RGBX order)
    {184, 325, 128, 128},  // GL_RGBA16
    {185, -1, 137, 137},  // stencil plane of GL_DEPTH32F_STENCIL8
    {186, -1, 218, 218},  // stencil plane of GL_DEPTH24_STENCIL8
    {187, 436, 323, 323},  // GL_STENCIL_INDEX8
    {188, 431, 266, 266},  // GL_DEPTH_COMPONENT16
    {189, 432, 217, 217},  // GL_DEPTH_COMPONENT24
    {190, 433, 217, 217},  // GL_DEPTH24_STENCIL8
    {191, 434, 216, 216},  // GL_DEPTH_COMPONENT32F
    {192, 435, 136, 136},  // GL_DEPTH32F_STENCIL8
    {193, 307, 326, 326},  // placeholder
};

TEST(PixelFormatTable, EveryRowHasItsLayoutAndSurfaceFormats) {
  ASSERT_EQ(sizeof kRowFormats / sizeof kRowFormats[0], size_t(qa::kPixelFormatRowCount));
  for (uint32_t i = 0; i < qa::kPixelFormatRowCount; ++i) {
    const RowFormats& r = kRowFormats[i];
    ASSERT_EQ(r.row, i);
    const PixelFormatDescriptor& d = pixelFormatTable[i];
    EXPECT_EQ(d.formatId, r.formatId) << i;
    EXPECT_EQ(d.surfaceFormat, r.surfaceFormat) << i;
    EXPECT_EQ(d.linearSurfaceFormat, r.linearSurfaceFormat) << i;
  }
}

struct TellingRow {
  uint32_t row;
  uint32_t baseFormat, componentType, baseInternalFormat, compressedFormat;
  uint8_t bits[9];
  uint32_t bitsPerPixel;
  uint8_t block[3];
  int32_t formatId;
  uint32_t surfaceFormat, linearSurfaceFormat;
};

TEST(PixelFormatTable, TellingRowsMatchColumnByColumn) {
  const TellingRow rows[] = {
      {177, GL_RGBA, GL_UNSIGNED_NORMALIZED, GL_RGBA, 0, {8, 8, 8, 0, 8, 0, 0, 0, 0}, 32, {0, 0, 0}, 322, 199, 199},  // GL_RGBA8
      {179, GL_RGBA, GL_UNSIGNED_NORMALIZED, GL_RGBA, 0, {8, 8, 8, 0, 8, 0, 0, 0, 0}, 32, {0, 0, 0}, 323, 192, 192},  // GL_RGBA8 (BGRA order)
      {176, GL_RGB, GL_UNSIGNED_NORMALIZED, GL_RGB, 0, {8, 8, 8, 0, 0, 0, 0, 0, 0}, 32, {0, 0, 0}, 319, 199, 199},  // GL_RGB8 (RGBX order)
      {155, GL_RGBA, GL_UNSIGNED_NORMALIZED, GL_RGBA, 0, {8, 8, 8, 0, 8, 0, 0, 0, 0}, 32, {0, 0, 0}, 335, 200, 199},  // GL_SRGB8_ALPHA8
      {152, kGlLuminance, GL_UNSIGNED_NORMALIZED, kGlLuminance, 0, {0, 0, 0, 0, 0, 8, 0, 0, 0}, 8, {0, 0, 0}, 331, 332, 326},  // GL_SLUMINANCE8
      {159, GL_ALPHA, GL_UNSIGNED_NORMALIZED, GL_ALPHA, 0, {0, 0, 0, 0, 8, 0, 0, 0, 0}, 8, {0, 0, 0}, 308, 324, 324},  // GL_ALPHA8
      {163, GL_ALPHA, GL_UNSIGNED_NORMALIZED, 28, 0, {0, 0, 0, 0, 16, 0, 0, 0, 0}, 16, {0, 0, 0}, 312, 275, 275},  // GL_ALPHA16
      {100, GL_RGB, GL_FLOAT, 28, 0, {9, 9, 9, 5, 0, 0, 0, 0, 0}, 32, {0, 0, 0}, 351, 237, 237},  // GL_RGB9_E5
      {110, GL_RGBA, GL_FLOAT, GL_RGBA, 0, {32, 32, 32, 0, 32, 0, 0, 0, 0}, 128, {0, 0, 0}, 343, 0, 0},  // GL_RGBA32F
      {109, GL_RGB, GL_FLOAT, GL_RGB, 0, {32, 32, 32, 0, 0, 0, 0, 0, 0}, 128, {0, 0, 0}, 342, 6, 6},  // GL_RGB32F (RGBX order)
      {108, GL_RGB, GL_FLOAT, GL_RGB, 0, {32, 32, 32, 0, 0, 0, 0, 0, 0}, 96, {0, 0, 0}, 341, 64, 64},  // RGB32F, 96-bit
      {125, GL_RGBA_INTEGER, GL_INT, GL_RGBA_INTEGER, 0, {32, 32, 32, 0, 32, 0, 0, 0, 0}, 128, {0, 0, 0}, 360, 1, 1},  // GL_RGBA32I
      {126, GL_RGBA_INTEGER, GL_UNSIGNED_INT, GL_RGBA_INTEGER, 0, {10, 10, 10, 0, 2, 0, 0, 0, 0}, 32, {0, 0, 0}, 390, 196, 196},  // GL_RGB10_A2UI
      {146, kGlRgbaSnorm, GL_SIGNED_NORMALIZED, GL_RGBA, 0, {8, 8, 8, 0, 8, 0, 0, 0, 0}, 32, {0, 0, 0}, 395, 201, 201},  // GL_RGBA8_SNORM
      {150, kGlRgbaSnorm, GL_SIGNED_NORMALIZED, GL_RGBA, 0, {16, 16, 16, 0, 0, 0, 0, 0, 0}, 64, {0, 0, 0}, 391, 129, 129},  // GL_RGB16_SNORM (RGBX order)
      {182, kGlRgbSnorm, GL_UNSIGNED_NORMALIZED, GL_RGB, 0, {16, 16, 16, 0, 0, 0, 0, 0, 0}, 48, {0, 0, 0}, 324, 412, 412},  // RGB16, 48-bit
      {189, kGlLuminance, GL_UNSIGNED_NORMALIZED, GL_DEPTH_COMPONENT, 0, {0, 0, 0, 0, 0, 0, 0, 24, 0}, 32, {0, 0, 0}, 432, 217, 217},  // GL_DEPTH_COMPONENT24
      {190, kGlLuminance, GL_UNSIGNED_NORMALIZED, GL_DEPTH_STENCIL, 0, {0, 0, 0, 0, 0, 0, 0, 24, 8}, 32, {0, 0, 0}, 433, 217, 217},  // GL_DEPTH24_STENCIL8
      {186, GL_RED_INTEGER, GL_UNSIGNED_INT, GL_DEPTH_STENCIL, 0, {0, 0, 0, 0, 0, 0, 0, 24, 8}, 32, {0, 0, 0}, -1, 218, 218},  // stencil plane of GL_DEPTH24_STENCIL8
      {187, GL_RED_INTEGER, GL_UNSIGNED_INT, GL_STENCIL_INDEX, 0, {0, 0, 0, 0, 0, 0, 0, 0, 8}, 8, {0, 0, 0}, 436, 323, 323},  // GL_STENCIL_INDEX8
      {193, kGlLuminance, GL_UNSIGNED_NORMALIZED, 28, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, {0, 0, 0}, 307, 326, 326},  // placeholder
      {90, GL_RGB, GL_UNSIGNED_NORMALIZED, 28, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, {5, 6, 5, 0, 0, 0, 0, 0, 0}, 0, {4, 4, 1}, 402, 390, 390},  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
      {86, GL_RGB, 0, 28, kGlCompressedSrgbS3tcDxt1, {5, 6, 5, 0, 0, 0, 0, 0, 0}, 0, {4, 4, 1}, 401, 384, 401},  // GL_COMPRESSED_SRGB_S3TC_DXT1_EXT
      {63, GL_RGB, 0, 28, GL_COMPRESSED_RGBA8_ETC2_EAC, {8, 8, 8, 0, 8, 0, 0, 0, 0}, 0, {4, 4, 1}, 428, 450, 450},  // GL_COMPRESSED_RGBA8_ETC2_EAC
      {78, GL_RED, GL_SIGNED_NORMALIZED, 28, GL_COMPRESSED_SIGNED_RG_RGTC2, {8, 8, 0, 0, 0, 0, 0, 0, 0}, 0, {4, 4, 1}, 414, 410, 410},  // GL_COMPRESSED_SIGNED_RG_RGTC2
      {33, GL_RGBA, 0, 28, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, {16, 16, 16, 0, 16, 0, 0, 0, 0}, 0, {4, 4, 1}, 430, 832, 832},  // GL_COMPRESSED_RGBA_ASTC_4x4_KHR (HDR)
      {61, GL_RGBA, 0, 28, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, {16, 16, 16, 0, 16, 0, 0, 0, 0}, 0, {4, 4, 1}, 430, 576, 576},  // GL_COMPRESSED_RGBA_ASTC_4x4_KHR (LDR)
      {47, GL_RGBA, 0, 28, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, {8, 8, 8, 0, 8, 0, 0, 0, 0}, 0, {4, 4, 1}, 430, 512, 576},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR
      {81, GL_RGBA, 0, 28, kGlCompressedRgbaFxt1, {5, 5, 5, 0, 5, 0, 0, 0, 0}, 0, {8, 4, 1}, 410, 402, 402},  // GL_COMPRESSED_RGBA_FXT1_3DFX: 8 x 4 texels per block
      {0, GL_RGBA, 0, 28, kGlCompressedSrgb8Alpha8Astc6x6x6, {8, 8, 8, 0, 8, 0, 0, 0, 0}, 0, {6, 6, 6}, 430, 703, 703},  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6x6_OES
  };
  for (const TellingRow& t : rows) {
    SCOPED_TRACE(t.row);
    const PixelFormatDescriptor& d = pixelFormatTable[t.row];
    EXPECT_EQ(d.baseFormat, t.baseFormat);
    EXPECT_EQ(d.componentType, t.componentType);
    EXPECT_EQ(d.baseInternalFormat, t.baseInternalFormat);
    EXPECT_EQ(d.compressedFormat, t.compressedFormat);
    const uint8_t bits[9] = {d.redBits,   d.greenBits,     d.blueBits,      d.sharedExponentBits,
                             d.alphaBits, d.luminanceBits, d.intensityBits, d.depthBits,
                             d.stencilBits};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bits[i], t.bits[i]) << "bit count " << i;
    EXPECT_EQ(d.bitsPerPixel, t.bitsPerPixel);
    EXPECT_EQ(d.blockWidth, t.block[0]);
    EXPECT_EQ(d.blockHeight, t.block[1]);
    EXPECT_EQ(d.blockDepth, t.block[2]);
    EXPECT_EQ(d.formatId, t.formatId);
    EXPECT_EQ(d.surfaceFormat, t.surfaceFormat);
    EXPECT_EQ(d.linearSurfaceFormat, t.linearSurfaceFormat);
  }
}

bool isAstcFormat(uint32_t f) {
  return (f >= GL_COMPRESSED_RGBA_ASTC_4x4_KHR && f <= GL_COMPRESSED_RGBA_ASTC_12x12_KHR) ||
         (f >= GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR &&
          f <= GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR) ||
         (f >= qa::kGlCompressedRgbaAstc3x3x3 && f <= qa::kGlCompressedRgbaAstc6x6x6) ||
         (f >= qa::kGlCompressedSrgb8Alpha8Astc3x3x3 && f <= qa::kGlCompressedSrgb8Alpha8Astc6x6x6);
}

TEST(PixelFormatTable, InvariantsHoldOverEveryRow) {
  for (uint32_t i = 0; i < qa::kPixelFormatRowCount; ++i) {
    SCOPED_TRACE(i);
    const PixelFormatDescriptor& d = pixelFormatTable[i];
    const bool block = d.blockWidth || d.blockHeight || d.blockDepth;
    const bool compressed = d.compressedFormat != 0;
    EXPECT_EQ(compressed, block);
    EXPECT_EQ(compressed, d.bitsPerPixel == 0);
    if (block) {
      EXPECT_TRUE(d.blockWidth && d.blockHeight && d.blockDepth);
    }
    if (compressed) {
      EXPECT_EQ(d.baseInternalFormat, qa::kNoBaseInternalFormat);
    }
    if (isAstcFormat(d.compressedFormat)) {
      EXPECT_EQ(d.formatId, 430);
    }
    EXPECT_EQ(d.formatId == qa::kNoPixelFormatId, i == 185 || i == 186);
    if (d.formatId != qa::kNoPixelFormatId) {
      EXPECT_GE(d.formatId, 306);
      EXPECT_LE(d.formatId, 436);
      // A compressed row's surface layout is a compressed block layout.
      EXPECT_EQ(qa::lookupFormatInfo(uint32_t(d.formatId))->typeCode == 26, compressed);
    }
  }
  EXPECT_EQ(qa::placeholderPixelFormat, &pixelFormatTable[193]);
}

TEST(PixelFormatTable, SrgbRowsNameTheirPlainTwinsSurfaceFormat) {
  struct Case {
    uint32_t srgbRow, plainRow;
  };
  const Case cases[] = {
      {155, 177},  // GL_SRGB8_ALPHA8 and GL_RGBA8
      {152, 160},  // GL_SLUMINANCE8 and GL_LUMINANCE8
      {83, 87},    // sRGB-alpha DXT5 and DXT5
      {86, 91},    // sRGB DXT1 and the second RGB DXT1 layout
      {47, 61},    // 4x4 sRGB ASTC and the LDR row
  };
  for (const Case& c : cases) {
    const PixelFormatDescriptor& srgb = pixelFormatTable[c.srgbRow];
    EXPECT_NE(srgb.surfaceFormat, srgb.linearSurfaceFormat) << c.srgbRow;
    EXPECT_EQ(srgb.linearSurfaceFormat, pixelFormatTable[c.plainRow].surfaceFormat) << c.srgbRow;
  }
  // The 3D ASTC rows have no linear twin of their own.
  for (uint32_t row = 0; row < 20; ++row)
    EXPECT_EQ(pixelFormatTable[row].linearSurfaceFormat, pixelFormatTable[row].surfaceFormat);
}

TEST(PixelFormatTable, BlueFirstRowsDifferOnlyInStorage) {
  const PixelFormatDescriptor& rgba = pixelFormatTable[177];
  const PixelFormatDescriptor& bgra = pixelFormatTable[179];
  EXPECT_NE(rgba.surfaceFormat, bgra.surfaceFormat);
  EXPECT_NE(rgba.formatId, bgra.formatId);
  EXPECT_EQ(rgba.baseFormat, bgra.baseFormat);
  EXPECT_EQ(rgba.componentType, bgra.componentType);
  EXPECT_EQ(rgba.baseInternalFormat, bgra.baseInternalFormat);
  EXPECT_EQ(rgba.bitsPerPixel, bgra.bitsPerPixel);
}

}  // namespace
