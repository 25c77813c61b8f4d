//===- device/PlatformRecords.h - Platform, GT, SKU and WA records --------===//
//
// The records that describe the GPU a device runs on: the PLATFORM record
// filled by identification, the GT system information, and the SKU feature
// and workaround flag tables. The memory library, the kernel device, the
// hardware context and the state encoders all read them, and PLATFORM is also
// written into program binaries, so every layout here is fixed.
//
// Flags of the two tables are addressed by byte and bit (bit 0 the least
// significant). A few SKU flags have names of their own; every other flag is
// named by position: FtrBit<byte>_<bit> and WaBit<byte>_<bit>.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_PLATFORMRECORDS_H
#define QA_DEVICE_PLATFORMRECORDS_H

#include <cstddef>
#include <cstdint>

namespace qa {

/// Product families (PLATFORM::eProductFamily). Values 24 and 26 are unnamed.
enum ProductFamily : int32_t {
  PRODUCT_UNKNOWN = 0,
  PRODUCT_ULMARDEN_G = 1,
  PRODUCT_PERRICK_G = 2,
  PRODUCT_TOMBRIEL_G = 3,
  PRODUCT_VENDARIS_G = 4,
  PRODUCT_QUILLMOOR_G = 5,
  PRODUCT_OSSENRIDGE_G = 6,
  PRODUCT_FENNARD_G = 7,
  PRODUCT_WISTRELL_G = 8,
  PRODUCT_POLDERAN_G = 9,
  PRODUCT_TRUSKELL_G = 10,
  PRODUCT_OVANDER_G = 11,
  PRODUCT_GT = 12,
  PRODUCT_DORNWICK = 13,
  PRODUCT_TEMBRAL = 14,
  PRODUCT_SOLMORE = 15,
  PRODUCT_MIRRANT = 16,
  PRODUCT_PALVINE = 17,
  PRODUCT_VARDOCK = 18,
  PRODUCT_LUNMERE = 19,
  PRODUCT_ZORREL = 20,
  PRODUCT_COBRIK = 21,
  PRODUCT_DRAVEL = 22,
  PRODUCT_HESTORA = 23,
  PRODUCT_PYRRIN = 25,
  PRODUCT_WENDREL = 27,
  PRODUCT_WENDREL_LP = 28,
};

/// Core families of the display and render engines
/// (PLATFORM::eDisplayCoreFamily, PLATFORM::eRenderCoreFamily).
enum CoreFamily : int32_t {
  CORE_UNKNOWN = 0,
  CORE_ORV3 = 1,
  CORE_ORV3_5 = 2,
  CORE_ORV4 = 3,
  CORE_ORV4_5 = 4,
  CORE_ORV5 = 5,
  CORE_ORV5_5 = 6,
  CORE_ORV5_75 = 7,
  CORE_ORV6 = 8,
  CORE_ORV7 = 9,
  CORE_ORV7_5 = 10,
  CORE_ORV8 = 11,
  CORE_ORV9 = 12,
  /// The family after ORV9; it has no name of its own.
  CORE_ORV9_NEXT = 13,
};

/// Platform types (PLATFORM::ePlatformType).
enum PlatformType : int32_t {
  PLATFORM_NONE = 0,
  PLATFORM_DESKTOP = 1,
  PLATFORM_MOBILE = 2,
  PLATFORM_TABLET = 3,
  PLATFORM_ALL = 255,
};

/// GT configurations (PLATFORM::eGTType).
enum GtType : int32_t {
  GTTYPE_GT1 = 0,
  GTTYPE_GT2 = 1,
  GTTYPE_GT2_FUSED_TO_GT1 = 2,
  GTTYPE_GT2_FUSED_TO_GT1_6 = 3,
  GTTYPE_GTL = 4,
  GTTYPE_GTM = 5,
  GTTYPE_GTH = 6,
  GTTYPE_GT1_5 = 7,
  GTTYPE_GT1_75 = 8,
  GTTYPE_GT3 = 9,
  GTTYPE_GT4 = 10,
  GTTYPE_GT0 = 11,
  GTTYPE_GTA = 12,
  GTTYPE_GTC = 13,
  GTTYPE_GTX = 14,
  GTTYPE_GT2_5 = 15,
  GTTYPE_GT3_5 = 16,
  GTTYPE_UNDEFINED = 17,
};

/// What identification knows about the GPU. 32 bytes.
struct PLATFORM {
  ProductFamily eProductFamily;
  /// Platform-controller family; always 0 from identification.
  int32_t ePCHProductFamily;
  CoreFamily eDisplayCoreFamily;
  CoreFamily eRenderCoreFamily;
  PlatformType ePlatformType;
  uint16_t usDeviceID;
  uint16_t usRevId;
  uint16_t usDeviceID_PCH;
  uint16_t usRevId_PCH;
  GtType eGTType;
};
static_assert(sizeof(PLATFORM) == 32, "PLATFORM is a fixed 32-byte layout");
static_assert(offsetof(PLATFORM, usDeviceID) == 20, "PLATFORM layout");
static_assert(offsetof(PLATFORM, eGTType) == 28, "PLATFORM layout");

#pragma pack(push, 1)
/// The GPU's execution resources, thread limits and the host's cache sizes.
/// 309 bytes, packed; zero-filled by its owner before it is filled. Several
/// fields are misaligned: read and write them by value, never through a
/// pointer or reference to the field.
struct GtSystemInfo {
  uint32_t EUCount;
  uint32_t ThreadCount;
  uint32_t SliceCount;
  uint32_t SubSliceCount;
  uint64_t GpuL3CacheSizeInKb;
  uint64_t CpuL3CacheSizeInKb;
  uint64_t L4CacheSizeInKb;
  int32_t L3BankCount;
  int32_t GtParamA;
  int32_t EuCountPerPoolMax;
  int32_t EuCountPerPoolMin;
  uint32_t TotalVsThreads;
  uint32_t TotalHsThreads;
  uint32_t TotalDsThreads;
  uint32_t TotalGsThreads;
  uint32_t TotalPsThreadsWindowerRange;
  int32_t GtParamB;
  int32_t MaxEuPerSubSlice;
  int32_t MaxSlicesSupported;
  uint32_t MaxSubSlicesSupported;
  uint8_t L3BankReduced;
  uint8_t EnableMaskA;
  uint8_t ReservedA[7];
  uint32_t EnableCountA;
  uint8_t EnableValidA;
  uint8_t EnableMaskB;
  uint8_t ReservedB[7];
  uint32_t EnableCountB;
  uint8_t EnableValidB;
  uint8_t EnableMaskC;
  uint8_t ReservedC[3];
  uint32_t EnableCountC;
  uint8_t EnableValidC;
  uint8_t ReservedD[180];
  uint8_t IsDynamicallyPopulated;
};
#pragma pack(pop)
static_assert(sizeof(GtSystemInfo) == 309, "GtSystemInfo is a fixed 309-byte layout");
static_assert(offsetof(GtSystemInfo, L3BankReduced) == 92, "GtSystemInfo layout");
static_assert(offsetof(GtSystemInfo, EnableCountA) == 101, "GtSystemInfo layout");
static_assert(offsetof(GtSystemInfo, EnableCountB) == 114, "GtSystemInfo layout");
static_assert(offsetof(GtSystemInfo, EnableCountC) == 123, "GtSystemInfo layout");
static_assert(offsetof(GtSystemInfo, IsDynamicallyPopulated) == 308, "GtSystemInfo layout");

/// The position of one flag in a flag table. The tag keeps SKU and
/// workaround positions apart, so a workaround cannot be tested on the SKU
/// table by mistake.
template <int Tag> struct FlagBit {
  uint8_t Byte;
  uint8_t Bit;
};
using SkuBit = FlagBit<0>;
using WaBit = FlagBit<1>;

/// A table of one-bit flags of NumBytes bytes.
template <size_t NumBytes, typename BitT> struct FlagTable {
  static constexpr size_t Size = NumBytes;
  uint8_t Bytes[NumBytes];

  /// True when the flag is set.
  constexpr bool has(BitT B) const { return (Bytes[B.Byte] >> B.Bit) & 1u; }
  /// Sets the flag to On.
  constexpr void set(BitT B, bool On = true) {
    const uint8_t Mask = uint8_t(1u << B.Bit);
    Bytes[B.Byte] = On ? uint8_t(Bytes[B.Byte] | Mask) : uint8_t(Bytes[B.Byte] & ~Mask);
  }
  /// Clears the flag.
  constexpr void clear(BitT B) { set(B, false); }
};

/// What the device has: 148 bytes, 1,184 flags.
struct SkuFeatureTable : FlagTable<148, SkuBit> {};
/// Which hardware workarounds apply: 188 bytes, 1,504 flags.
struct WaTable : FlagTable<188, WaBit> {};
static_assert(sizeof(SkuFeatureTable) == 148, "SkuFeatureTable is 148 bytes");
static_assert(sizeof(WaTable) == 188, "WaTable is 188 bytes");

// The SKU flags with names of their own.
inline constexpr SkuBit FtrDesktop{0, 0};
inline constexpr SkuBit FtrGtBigDie{2, 2};
inline constexpr SkuBit FtrGtMediumDie{2, 3};
inline constexpr SkuBit FtrGtSmallDie{2, 4};
inline constexpr SkuBit FtrGT1{2, 5};
inline constexpr SkuBit FtrGT1_5{2, 7};
inline constexpr SkuBit FtrGT2{3, 2};
inline constexpr SkuBit FtrGT3{3, 5};
inline constexpr SkuBit FtrGT4{3, 7};
inline constexpr SkuBit FtrDWKM0M1Platform{5, 2};
inline constexpr SkuBit FtrGTA{6, 6};
inline constexpr SkuBit FtrGTC{6, 7};
inline constexpr SkuBit FtrGTX{7, 0};
inline constexpr SkuBit Ftr5Slice{7, 1};
inline constexpr SkuBit FtrPooledEuEnabled{20, 1};
inline constexpr SkuBit FtrGpGpuMidThreadLevelPreempt{29, 6};
inline constexpr SkuBit FtrIoMmuPageFaulting{33, 1};
inline constexpr SkuBit FtrWddm2Svm{33, 6};

// Positional names of every flag: FtrBit<byte>_<bit>, WaBit<byte>_<bit>.
#define QA_SKU_BYTES(X) \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) \
  X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) \
  X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) \
  X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) \
  X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) \
  X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) \
  X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69) \
  X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) \
  X(80) X(81) X(82) X(83) X(84) X(85) X(86) X(87) X(88) X(89) \
  X(90) X(91) X(92) X(93) X(94) X(95) X(96) X(97) X(98) X(99) \
  X(100) X(101) X(102) X(103) X(104) X(105) X(106) X(107) X(108) X(109) \
  X(110) X(111) X(112) X(113) X(114) X(115) X(116) X(117) X(118) X(119) \
  X(120) X(121) X(122) X(123) X(124) X(125) X(126) X(127) X(128) X(129) \
  X(130) X(131) X(132) X(133) X(134) X(135) X(136) X(137) X(138) X(139) \
  X(140) X(141) X(142) X(143) X(144) X(145) X(146) X(147)
#define QA_WA_BYTES(X) \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) \
  X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) \
  X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) \
  X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) \
  X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) \
  X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) \
  X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69) \
  X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) \
  X(80) X(81) X(82) X(83) X(84) X(85) X(86) X(87) X(88) X(89) \
  X(90) X(91) X(92) X(93) X(94) X(95) X(96) X(97) X(98) X(99) \
  X(100) X(101) X(102) X(103) X(104) X(105) X(106) X(107) X(108) X(109) \
  X(110) X(111) X(112) X(113) X(114) X(115) X(116) X(117) X(118) X(119) \
  X(120) X(121) X(122) X(123) X(124) X(125) X(126) X(127) X(128) X(129) \
  X(130) X(131) X(132) X(133) X(134) X(135) X(136) X(137) X(138) X(139) \
  X(140) X(141) X(142) X(143) X(144) X(145) X(146) X(147) X(148) X(149) \
  X(150) X(151) X(152) X(153) X(154) X(155) X(156) X(157) X(158) X(159) \
  X(160) X(161) X(162) X(163) X(164) X(165) X(166) X(167) X(168) X(169) \
  X(170) X(171) X(172) X(173) X(174) X(175) X(176) X(177) X(178) X(179) \
  X(180) X(181) X(182) X(183) X(184) X(185) X(186) X(187)
#define QA_EIGHT_BITS(Prefix, Type, Byte)                                      \
  inline constexpr Type Prefix##Byte##_0{Byte, 0};                             \
  inline constexpr Type Prefix##Byte##_1{Byte, 1};                             \
  inline constexpr Type Prefix##Byte##_2{Byte, 2};                             \
  inline constexpr Type Prefix##Byte##_3{Byte, 3};                             \
  inline constexpr Type Prefix##Byte##_4{Byte, 4};                             \
  inline constexpr Type Prefix##Byte##_5{Byte, 5};                             \
  inline constexpr Type Prefix##Byte##_6{Byte, 6};                             \
  inline constexpr Type Prefix##Byte##_7{Byte, 7};
#define QA_SKU_BYTE(Byte) QA_EIGHT_BITS(FtrBit, SkuBit, Byte)
#define QA_WA_BYTE(Byte) QA_EIGHT_BITS(WaBit, WaBit, Byte)
QA_SKU_BYTES(QA_SKU_BYTE)
QA_WA_BYTES(QA_WA_BYTE)
#undef QA_SKU_BYTE
#undef QA_WA_BYTE
#undef QA_EIGHT_BITS
#undef QA_WA_BYTES
#undef QA_SKU_BYTES

} // namespace qa

#endif // QA_DEVICE_PLATFORMRECORDS_H
