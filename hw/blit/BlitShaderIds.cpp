// The blit shader id table.
#include "hw/blit/BlitShaderIds.h"

namespace qa {
namespace {

using B = BlitTemplateFamily;

// Makes a row that writes colour target 0 and has no sample count. The surface kinds below start
// at 2, so the default kind 0 matches none of them.
constexpr BlitShaderIdEntry colour(B builder, uint8_t kind = 0, bool option = false) {
  return {builder, kind, 0, option, false};
}
// The option is fixed to false, so a depth row cannot ask for saturation or clamping:
// depth(B::FetchCopy, k2D) becomes {FetchCopy, 4, 0, false, true}.
constexpr BlitShaderIdEntry depth(B builder, uint8_t kind = 0) { return {builder, kind, 0, false, true}; }
// Rows made here carry a sample count instead of a surface kind, and they write colour.
constexpr BlitShaderIdEntry counted(B builder, uint8_t count, bool option = false) {
  return {builder, 0, count, option, false};
}

// Surface kinds of the copies.
constexpr uint8_t k1D = 2, k1DArray = 3, k2D = 4, k2DArray = 5, k3D = 6, kCube = 7;
// Four names for the same true: they show at a row what its builder takes the option to mean, and
// the compiler does not notice when the wrong one is used.
constexpr bool kSaturate = true, kClampNegative = true, kBgr = true, kSampleZeroOnly = true;

// A row's position is its id; the numbers in the comments are not checked. Inserting or removing a
// row shifts every later id, while BlitRegion.cpp and BlitRequest.cpp spell ids as plain numbers.
// For example, a signed 2D source copied into an unsigned image gets id 23 from
// chooseRegionBlitShader, which must stay the clamping 2D fetch copy. The depth rows must also
// agree with the list behind isDepthBlitShader. Too many rows fail to compile, but missing ones at
// the end silently become None rows, because None is enumerator 0.
constexpr BlitShaderIdEntry kIds[kBlitShaderIdCount] = {
    /* 0 */ colour(B::SampledCopy, k1D),
    /* 1 */ colour(B::SampledCopy, k1D, kSaturate),
    /* 2 */ depth(B::SampledCopy, k1D),
    /* 3 */ colour(B::SampledCopy, k1DArray),
    /* 4 */ depth(B::SampledCopy, k1DArray),
    /* 5 */ colour(B::SampledCopy, k2D),
    /* 6 */ colour(B::SampledCopy, k2D),
    /* 7 */ colour(B::SampledCopy, k2D, kSaturate),
    /* 8 */ depth(B::SampledCopy, k2D),
    /* 9 */ colour(B::SampledCopy, k2DArray),
    /* 10 */ depth(B::SampledCopy, k2DArray),
    /* 11 */ colour(B::SampledCopy, k3D),
    /* 12 */ depth(B::SampledCopy, k3D),
    /* 13 */ colour(B::SampledCopy, kCube),
    /* 14 */ depth(B::SampledCopy, kCube),
    /* 15 */ colour(B::RgbFromRedTexels, k1D),
    /* 16 */ colour(B::RgbFromRedTexels, k2D),
    /* 17 */ colour(B::RgbFromRedTexels, k1D, kBgr),
    /* 18 */ colour(B::RgbFromRedTexels, k2D, kBgr),
    /* 19 */ colour(B::FetchCopy, k1D),
    /* 20 */ colour(B::FetchCopy, k1D, kClampNegative),
    /* 21 */ depth(B::FetchCopy, k1D),
    /* 22 */ colour(B::FetchCopy, k2D),
    /* 23 */ colour(B::FetchCopy, k2D, kClampNegative),
    /* 24 */ depth(B::FetchCopy, k2D),
    /* 25 */ colour(B::FetchCopy, k1DArray),
    /* 26 */ colour(B::FetchCopy, k1DArray, kClampNegative),
    /* 27 */ depth(B::FetchCopy, k1DArray),
    /* 28 */ colour(B::FetchCopy, k2DArray),
    /* 29 */ colour(B::FetchCopy, k2DArray, kClampNegative),
    /* 30 */ depth(B::FetchCopy, k2DArray),
    /* 31 */ colour(B::FetchCopy, k3D),
    /* 32 */ colour(B::FetchCopy, k3D, kClampNegative),
    /* 33 */ depth(B::FetchCopy, k3D),
    /* 34 */ colour(B::PerSampleCopy),
    /* 35 */ counted(B::AverageResolve, 2),
    /* 36 */ counted(B::McsResolve, 2),
    /* 37 */ counted(B::AverageResolve, 4),
    /* 38 */ counted(B::McsResolve, 4),
    /* 39 */ counted(B::AverageResolve, 4, kSampleZeroOnly),
    /* 40 */ counted(B::AverageResolve, 4, kSampleZeroOnly),
    /* 41 */ counted(B::AverageResolve, 4, kSampleZeroOnly),
    /* 42 */ counted(B::AverageResolve, 4, kSampleZeroOnly),
    /* 43 */ counted(B::AverageResolve, 8),
    /* 44 */ counted(B::McsResolve, 8),
    /* 45 */ counted(B::AverageResolve, 8, kSampleZeroOnly),
    /* 46 */ counted(B::AverageResolve, 8, kSampleZeroOnly),
    /* 47 */ counted(B::AverageResolve, 8, kSampleZeroOnly),
    /* 48 */ counted(B::AverageResolve, 8, kSampleZeroOnly),
    /* 49 */ counted(B::AverageResolve, 16),
    /* 50 */ counted(B::McsResolve, 16),
    /* 51 */ counted(B::AverageResolve, 16, kSampleZeroOnly),
    /* 52 */ counted(B::AverageResolve, 16, kSampleZeroOnly),
    /* 53 */ counted(B::AverageResolve, 16, kSampleZeroOnly),
    /* 54 */ counted(B::AverageResolve, 16, kSampleZeroOnly),
    /* 55 */ depth(B::SampleZero),
    /* 56 */ depth(B::PerSampleCopy),
    /* 57 */ colour(B::SampleZero),
    /* 58 */ counted(B::SampleLayout, 2),
    /* 59 */ counted(B::SampleLayout, 4),
    /* 60 */ counted(B::SampleLayout, 8),
    /* 61 */ counted(B::SampleLayout, 16),
    /* 62 */ colour(B::None),
    /* 63 */ colour(B::None),
    /* 64 */ colour(B::ReplicateChannel, 0, true),
    /* 65 */ colour(B::ReplicateChannel, 0, true),
    /* 66 */ counted(B::SampleGridRemap, 2),
    /* 67 */ counted(B::SampleGridRemap, 4),
    /* 68 */ counted(B::SampleGridRemap, 8),
    /* 69 */ counted(B::SampleGridRemap, 16),
    /* 70 */ colour(B::ChannelToRed),
    /* 71 */ colour(B::ChannelToRed),
    /* 72 */ colour(B::ChannelToRed, 0, true),
    /* 73 */ colour(B::ChannelToRed, 0, true),
    /* 74 */ colour(B::ReplicateChannel),
    /* 75 */ colour(B::ReplicateChannel),
    /* 76 */ colour(B::ReplicateRed),
    /* 77 */ colour(B::ReplicateRed),
    /* 78 */ colour(B::ReplicateRed, 0, true),
    /* 79 */ colour(B::ReplicateRed, 0, true),
    /* 80 */ colour(B::ReplicateRed, 0, true),
    /* 81 */ colour(B::ReplicateRed, 0, true),
    /* 82 */ colour(B::SampledChannel, 0, true),
    /* 83 */ colour(B::SampledChannel, 0, true),
    /* 84 */ colour(B::SampledChannel),
    /* 85 */ colour(B::XfbVertexCount),
    /* 86 */ colour(B::PixelTransfer),
    /* 87 */ colour(B::ConstantColor),
    /* 88 */ colour(B::ConstantColor, 0, kSaturate),
    /* 89 */ colour(B::RgbComponentFill),
    /* 90 */ depth(B::ConstantDepth),
    /* 91 */ colour(B::QueryResult),
};

// An object of static lifetime, because blitShaderIdEntry returns a reference that outlives the
// call.
constexpr BlitShaderIdEntry kNoId = colour(B::None);

} // namespace

// The range test keeps the index inside the table: 91 is the last row, and 92 or above yields
// kNoId, so a caller always gets a readable row. That row has depth false, so the depth flag alone
// does not tell an unknown id from a colour one.
const BlitShaderIdEntry& blitShaderIdEntry(uint32_t id) { return id < kBlitShaderIdCount ? kIds[id] : kNoId; }

// False for two sorts of id, which the result does not tell apart: 62 and 63, which have a row but
// no builder, and anything from 92 up, which blitShaderIdEntry maps to the None row.
bool blitShaderHasTemplate(uint32_t id) {
  const B builder = blitShaderIdEntry(id).builder;
  return builder != B::None;
}

} // namespace qa
