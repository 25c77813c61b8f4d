//===- core/glsl/ShaderDumpTables.cpp - What the dumps print --------------===//
//
// The NOS record fields each stage's dump prints, in printing order, and
// every enumeration name of the NOS and platform dumps. Offsets are those
// of the 224-byte draw-state record.
//
//===----------------------------------------------------------------------===//
#include "core/glsl/detail/ShaderDumpTables.h"

#include "core/glsl_fe/program_metadata/BackEndCompile.h"

namespace qa {
namespace dump {
namespace {

template <uint32_t N> constexpr NameTable table(const char *const (&names)[N]) { return {names, N}; }

constexpr const char *kYuvFormats[] = {"NONE", "YV12", "NV12", "NV21"};
constexpr const char *kConversionModes[] = {"NONE", "BT601", "BT709", "JFIF"};
constexpr const char *kSwizzleModes[] = {"NONE", "ZYXW"};
constexpr const char *kAttribFormats[] = {"INVALID",
                                          "UNSIGNED_INT_2_10_10_10_REV",
                                          "UNSIGNED_INT_2_10_10_10_REV_NORM",
                                          "UNSIGNED_INT_2_10_10_10_REV_UINT",
                                          "INT_2_10_10_10_REV",
                                          "INT_2_10_10_10_REV_NORM",
                                          "INT_2_10_10_10_REV_INT",
                                          "UNSIGNED_INT_2_10_10_10_REV_BGRA",
                                          "UNSIGNED_INT_2_10_10_10_REV_NORM_BGRA",
                                          "UNSIGNED_INT_2_10_10_10_REV_UINT_BGRA",
                                          "INT_2_10_10_10_REV_BGRA",
                                          "INT_2_10_10_10_REV_NORM_BGRA",
                                          "INT_2_10_10_10_REV_INT_BGRA",
                                          "UNSIGNED_INT_10_10_10_2_OES",
                                          "UNSIGNED_INT_10_10_10_2_OES_NORM",
                                          "INT_10_10_10_2_OES",
                                          "INT_10_10_10_2_OES_NORM",
                                          "FIXED_16_16_OES_X",
                                          "FIXED_16_16_OES_XY",
                                          "FIXED_16_16_OES_XYZ",
                                          "FIXED_16_16_OES_XYZW",
                                          "INT_10F_11F_11F_REV"};
constexpr const char *kBlendModes[] = {"NONE",       "MULTIPLY",  "SCREEN",     "OVERLAY",        "DARKEN",
                                       "LIGHTEN",    "COLORDODGE", "COLORBURN", "HARDLIGHT",      "SOFTLIGHT",
                                       "DIFFERENCE", "EXCLUSION", "HSL_HUE",    "HSL_SATURATION", "HSL_COLOR",
                                       "HSL_LUMINOSITY"};

constexpr NameTable kYuvFormatTable = table(kYuvFormats);
constexpr NameTable kConversionModeTable = table(kConversionModes);
constexpr NameTable kSwizzleModeTable = table(kSwizzleModes);
constexpr NameTable kAttribFormatTable = table(kAttribFormats);
constexpr NameTable kBlendModeTable = table(kBlendModes);

template <const NameTable &Table> const char *named(uint32_t value) { return nameOf(Table, value); }

constexpr FieldFormat B = FieldFormat::Bool, H = FieldFormat::Hex, N = FieldFormat::Named;

// {name, offset, size, shift, bits, format, names, count, stride}
constexpr NosField kVertexFields[] = {
    {"VertexFormatConversionEnable", 196, 1, 0, 1, B, nullptr, 1, 0},
    {"VertexColorClampDisable", 196, 1, 1, 1, B, nullptr, 1, 0},
    {"UserClipPlanesEnable", 196, 1, 2, 1, B, nullptr, 1, 0},
    {"VertexAttribFormat", 200, 1, 0, 8, N, named<kAttribFormatTable>, 16, 1},
    {"UserClipPlaneEnableMask", 216, 4, 0, 32, H, nullptr, 1, 0},
};
constexpr NosField kHullFields[] = {
    {"VertexColorClampDisable", 196, 2, 0, 1, B, nullptr, 1, 0},
    {"TriangleTopologyEmulate", 196, 2, 1, 1, B, nullptr, 1, 0},
    {"IsolinesTopologyEmulate", 196, 2, 2, 1, B, nullptr, 1, 0},
    {"InputControlPointsCount", 196, 2, 4, 6, H, nullptr, 1, 0},
};
constexpr NosField kDomainFields[] = {
    {"VertexColorClampDisable", 196, 1, 0, 1, B, nullptr, 1, 0},
    {"InputControlPointsCount", 196, 1, 1, 6, H, nullptr, 1, 0},
    {"UserClipPlaneEnableMask", 200, 4, 0, 32, H, nullptr, 1, 0},
};
constexpr NosField kGeometryFields[] = {
    {"VertexColorClampDisable", 196, 1, 0, 1, B, nullptr, 1, 0},
    {"UserClipPlanesEnable", 196, 1, 1, 1, B, nullptr, 1, 0},
    {"UserClipPlaneEnableMask", 200, 4, 0, 32, H, nullptr, 1, 0},
};
constexpr NosField kFragmentFields[] = {
    {"ColorInterpolationMode", 200, 1, 0, 4, N, colorInterpolationModeName, 1, 0},
    {"Src0AlphaDisable", 200, 1, 4, 1, B, nullptr, 1, 0},
    {"YInvertedEnable", 200, 1, 5, 1, B, nullptr, 1, 0},
    {"SampleMaskOutputDisable", 200, 1, 7, 1, B, nullptr, 1, 0},
    {"BlendEquationAdvancedMode", 201, 1, 1, 4, N, named<kBlendModeTable>, 1, 0},
    {"BlendEquationAdvancedMSAAEnable", 201, 1, 5, 1, B, nullptr, 1, 0},
    {"MinSampleShadingWithCoverageMaskEnable", 201, 1, 6, 1, B, nullptr, 1, 0},
    {"MinSampleShadingEnable", 201, 1, 7, 1, B, nullptr, 1, 0},
    {"RenderTargetsPropagationMask", 202, 1, 0, 8, H, nullptr, 1, 0},
    {"RenderTargetsBlendStateMask", 203, 1, 0, 8, H, nullptr, 1, 0},
    {"YUVRenderTargetFormat", 204, 1, 0, 3, N, named<kYuvFormatTable>, 1, 0},
};
constexpr NosField kComputeFields[] = {
    {"ThreadGroupsCountIndirectEnable", 196, 1, 0, 1, B, nullptr, 1, 0},
};

template <uint32_t Count> constexpr NosFieldList list(const NosField (&fields)[Count]) { return {fields, Count}; }

constexpr const char *kProductFamilies[] = {
    "UNKNOWN",  "ULMARDEN_G", "PERRICK_G", "TOMBRIEL_G", "VENDARIS_G", "QUILLMOOR_G", "OSSENRIDGE_G", "FENNARD_G",
    "WISTRELL_G", "POLDERAN_G", "TRUSKELL_G", "OVANDER_G", "GT",        "DORNWICK",   "TEMBRAL",    "SOLMORE",
    "MIRRANT",  "PALVINE",    "VARDOCK",   "LUNMERE",    "ZORREL",     "COBRIK",      "DRAVEL",       "HESTORA",
    nullptr,    "PYRRIN",     nullptr,     "WENDREL",    "WENDREL LP"};
constexpr const char *kPchProductFamilies[] = {"UNKNOWN", "QRX", "NXT", "NXTR", "VLT",
                                               "MZT",     "MZTR", "RDT", "HKT",  "ZMP"};
constexpr const char *kCoreFamilies[] = {"UNKNOWN", "ORV3",   "ORV3_5", "ORV4", "ORV4_5", "ORV5", "ORV5_5",
                                         "ORV5_75", "ORV6",   "ORV7",   "ORV7_5", "ORV8", "ORV9"};
constexpr const char *kPlatformTypes[] = {"NONE", "DESKTOP", "MOBILE", "TABLET"};
// Platform type 255 matches every type.
constexpr uint32_t kPlatformTypeAll = 255;
constexpr const char *kGtTypes[] = {"GT1", "GT2", "GT2_FUSED_TO_GT1", "GT2_FUSED_TO_GT1_6", "GTL", "GTM",
                                    "GTH", "GT1_5", "GT1_75",          "GT3",                "GT4", "GT0",
                                    "GTA", "GTC",   "GTX",             "GT2_5",              "GT3_5", "UNDEFINED"};

} // namespace

const NosField kPlanarTexturesEnable = {"PlanarTexturesEnable", 0, 1, 0, 1, B, nullptr, 1, 0};
const NosField kColorSpaceConversionEnable = {"ColorSpaceConversionEnable", 0, 1, 1, 1, B, nullptr, 1, 0};
const NosField kPlanarYUVFormat = {"PlanarYUVFormat", 4, 4, 0, 32, N, named<kYuvFormatTable>, 32, 4};
const NosField kColorSpaceConversionMode = {"ColorSpaceConversionMode", 132, 1, 0, 8, N,
                                            named<kConversionModeTable>, 32, 1};
const NosField kColorSpaceSwizzleMode = {"ColorSpaceSwizzleMode", 164, 1, 0, 8, N, named<kSwizzleModeTable>, 32, 1};

const NosFieldList kStageFields[kDumpStageCount] = {list(kVertexFields),   list(kHullFields),
                                                    list(kDomainFields),   list(kGeometryFields),
                                                    list(kFragmentFields), list(kComputeFields)};

const char *const kStageNames[kDumpStageCount] = {"VS", "TCS", "TES", "GS", "FS", "CS"};

// Byte.bit of each feature in the adapter info, in printing order.
const FeatureBit kFeatureBits[] = {
    {"FtrDesktop", 0, 0},
    {"FtrChannelSwizzlingXOREnabled", 0, 1},
    {"FtrGtBigDie", 0, 2},
    {"FtrGtMediumDie", 0, 3},
    {"FtrGtSmallDie", 0, 4},
    {"FtrGT1", 0, 5},
    {"FtrGT1_5", 0, 6},
    {"FtrGT2", 0, 7},
    {"FtrGT3", 1, 0},
    {"FtrGT4", 1, 1},
    {"FtrDWKM0M1Platform", 1, 2},
    {"FtrGTL", 1, 3},
    {"FtrGTM", 1, 4},
    {"FtrGTH", 1, 5},
    {"FtrSGTPVSKUStrapPresent", 1, 6},
    {"FtrGTA", 1, 7},
    {"FtrGTC", 2, 0},
    {"FtrGTX", 2, 1},
    {"Ftr5Slice", 2, 2},
    {"FtrGpGpuMidThreadLevelPreempt", 2, 3},
    {"FtrIoMmuPageFaulting", 2, 4},
    {"FtrWddm2Svm", 2, 5},
    {"FtrPooledEuEnabled", 2, 6},
};
const uint32_t kFeatureBitCount = sizeof kFeatureBits / sizeof kFeatureBits[0];

const char *const kWorkaroundNames[2] = {"WaResourceFormatCheck", "WaDisableUnsafeArithmeticOperationRefactoring"};

const char *productFamilyName(uint32_t value) { return nameOf(table(kProductFamilies), value); }
const char *pchProductFamilyName(uint32_t value) { return nameOf(table(kPchProductFamilies), value); }
const char *coreFamilyName(uint32_t value) { return nameOf(table(kCoreFamilies), value); }
const char *platformTypeName(uint32_t value) {
  return value == kPlatformTypeAll ? "ALL" : nameOf(table(kPlatformTypes), value);
}
const char *gtTypeName(uint32_t value) { return nameOf(table(kGtTypes), value); }

} // namespace dump
} // namespace qa
