// A fragment variant's record-derived hardware fields from a scripted
// pixel output record: every field of words 3 and 6 of the pixel-stage
// command and of word 1 of the second command, one output word at a time
// against an otherwise empty record; the thread count under each scratch
// divisor code, without the scratch budget, with the platform's cap of 7
// and with the stored-field limit of 62; and the sticky coverage flag.
// Expected words are assembled from the field table, bit by bit.
#include "core/glsl/FragmentVariantHwState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kRecordBytes = 1160;

/// A pixel output record of zero words but the ones a case writes.
struct ScriptedRecord {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kRecordBytes, 0);
  ScriptedRecord &set(uint32_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return *this;
  }
};

FragmentHwInputs defaults() { return FragmentHwInputs{-1, 0, false, false, false, false, false}; }

struct Packed {
  uint32_t pixelStage[12] = {};
  uint32_t extra[kFragmentExtraWords] = {};
  uint8_t sticky = 0;
  uint32_t kept = 0;
};

Packed pack(const ScriptedRecord &record, const FragmentHwInputs &inputs, uint8_t sticky = 0) {
  Packed p;
  p.sticky = sticky;
  p.kept = packFragmentVariantHwWords(record.bytes.data(), inputs, p.pixelStage, p.extra, p.sticky);
  return p;
}

TEST(FragmentVariantHwState, EachOutputWordReachesItsField) {
  const struct {
    const char *what;
    uint32_t offset, value;
    uint32_t word3, word6, extra1;
  } rows[] = {
      {"dispatch value, 8 bits", 744, 0x1A5, 0xA5u << 18, 0, 0},
      {"word 752, low 3 bits", 752, 0xF, 0, 0, 0},
      {"word 760, bit 0", 760, 3, 1u << 31, 0, 0},
      {"word 768, low 2 bits", 768, 7, 0, 3u << 3, 0},
      {"word 152", 152, 9, 0, 0, 1u << 2},
      {"word 1140", 1140, 1, 0, 0, 1u << 3},
      {"word 1144", 1144, 1, 0, 0, 1u << 5},
      {"word 868", 868, 1, 0, 0, 1u << 6},
      {"word 772 sets bits 7 and 29", 772, 2, 0, 0, 1u << 7 | 1u << 29},
      {"word 736", 736, 1, 0, 0, 1u << 8},
      {"word 836", 836, 1, 0, 0, 1u << 23},
      {"word 840", 840, 1, 0, 0, 1u << 24},
      {"word 848, low 2 bits", 848, 6, 0, 0, 2u << 26},
      {"word 852", 852, 1, 0, 0, 1u << 28},
      {"word 964", 964, 1, 0, 0, 1u << 30},
      {"word 804 raises the coverage flag", 804, 1, 0, 0, 1u},
  };
  // Word 752 keeps 3 bits: 0xF gives 7 in bits 27-29.
  const uint32_t word752 = 7u << 27;
  for (const auto &row : rows) {
    ScriptedRecord record;
    record.set(row.offset, row.value);
    const Packed p = pack(record, defaults());
    const uint32_t expected3 = row.offset == 752 ? word752 : row.word3;
    EXPECT_EQ(p.pixelStage[3], expected3) << row.what;
    // T = 0 and no scratch: field 0.
    EXPECT_EQ(p.pixelStage[6], row.word6) << row.what;
    EXPECT_EQ(p.extra[1], row.extra1 | 1u << 31) << row.what << ": bit 31 is always set";
    for (uint32_t w : {0u, 1u, 2u, 4u, 5u, 7u, 8u, 9u, 10u, 11u})
      EXPECT_EQ(p.pixelStage[w], 0u) << row.what << ": word " << w;
    EXPECT_EQ(p.extra[0], 0u) << row.what;
  }
}

TEST(FragmentVariantHwState, FieldsReplaceWhatTheTemplateHeld) {
  ScriptedRecord record;
  record.set(744, 0x11).set(788, 2);
  Packed p;
  for (uint32_t &w : p.pixelStage)
    w = ~0u;
  p.extra[0] = p.extra[1] = ~0u;
  p.kept = packFragmentVariantHwWords(record.bytes.data(), defaults(), p.pixelStage, p.extra, p.sticky);
  // Bits 18-25, 27-29 and 31 of word 3 and bits 3-4 and 23-31 of word 6
  // are the record's; every other template bit stays.
  EXPECT_EQ(p.pixelStage[3], ~(0xFFu << 18 | 7u << 27 | 1u << 31) | 0x11u << 18);
  // No scratch: T = 2 threads, field 1.
  EXPECT_EQ(p.pixelStage[6], ~(3u << 3 | 0x1FFu << 23) | 1u << 23);
  EXPECT_EQ(p.extra[0], ~0u);
  // Bits 0-1 take the coverage flag (0); bits set in the template stay
  // unless the record decides them.
  EXPECT_EQ(p.extra[1] & 3u, 0u);
  EXPECT_EQ(p.extra[1] & (1u << 30), 0u) << "bit 30 is the record's";
  EXPECT_NE(p.extra[1] & (1u << 31), 0u);
}

TEST(FragmentVariantHwState, AlternativeDispatchValueAndKeptWord) {
  ScriptedRecord record;
  record.set(744, 0x12).set(748, 0x34).set(56, 0xCAFE);
  FragmentHwInputs inputs = defaults();
  EXPECT_EQ(pack(record, inputs).pixelStage[3], 0x12u << 18);
  inputs.alternativeDispatchValue = true;
  const Packed p = pack(record, inputs);
  EXPECT_EQ(p.pixelStage[3], 0x34u << 18);
  EXPECT_EQ(p.kept, 0xCAFEu);
}

TEST(FragmentVariantHwState, ThreadCounts) {
  // S = 1024 bytes per thread, T = 10000: the budget of 4 MiB gives 4096
  // threads before the divisor.
  const struct {
    const char *what;
    int32_t override;
    uint32_t code;
    uint32_t scratch, maxThreads;
    bool capAtSeven;
    uint64_t threads;
  } rows[] = {
      {"override 0: T + 1", 0, 2, 1024, 40, false, 41},
      {"no scratch: T", -1, 2, 0, 40, false, 40},
      {"code 0 divides by 4", -1, 0, 1024, 10000, false, 4096 / 4},
      {"code 1 divides by 4", -1, 1, 1024, 10000, false, 4096 / 4},
      {"code 2 divides by 8", -1, 2, 1024, 10000, false, 4096 / 8},
      {"code 3 divides by 12", -1, 3, 1024, 10000, false, 4096 / 12},
      {"code 4 divides by 4", -1, 4, 1024, 10000, false, 4096 / 4},
      {"code 5 divides by 4", -1, 5, 1024, 10000, false, 4096 / 4},
      {"code 6 divides by 4", -1, 6, 1024, 10000, false, 4096 / 4},
      {"code 7 divides by 20", -1, 7, 1024, 10000, false, 4096 / 20},
      {"another code divides by 1", -1, 9, 1024, 10000, false, 4096},
      {"T below the budget", -1, 0, 1024, 30, false, 30},
      {"raised to at least 2", -1, 7, 1u << 21, 10000, false, 2},
      {"the platform's cap of 7", -1, 0, 1024, 10000, true, 7},
      {"the cap leaves fewer alone", 0, 0, 1024, 4, true, 5},
  };
  for (const auto &row : rows) {
    ScriptedRecord record;
    record.set(764, row.scratch).set(788, row.maxThreads);
    FragmentHwInputs inputs = defaults();
    inputs.compilerOverride = row.override;
    inputs.scratchDivisorCode = row.code;
    inputs.capThreadsAtSeven = row.capAtSeven;
    EXPECT_EQ(fragmentVariantMaxThreads(record.bytes.data(), inputs), row.threads) << row.what;
    const uint64_t field = row.threads - 1 < 63 ? row.threads - 1 : 63;
    EXPECT_EQ(pack(record, inputs).pixelStage[6] >> 23, field) << row.what;
  }
}

TEST(FragmentVariantHwState, StoredThreadFieldLimit) {
  const struct {
    uint32_t maxThreads;
    bool limit62;
    uint32_t field;
  } rows[] = {{62, false, 62}, {63, false, 63}, {64, false, 63}, {63, true, 62}, {62, true, 62}, {500, true, 62}};
  for (const auto &row : rows) {
    ScriptedRecord record;
    record.set(788, row.maxThreads);
    FragmentHwInputs inputs = defaults();
    inputs.compilerOverride = 0; // T + 1 threads: field T
    inputs.limitThreadFieldTo62 = row.limit62;
    EXPECT_EQ(pack(record, inputs).pixelStage[6] >> 23, row.field) << row.maxThreads << " " << row.limit62;
  }
}

TEST(FragmentVariantHwState, Bit30OnPlatformsWhereTheContextClearsIt) {
  const struct {
    const char *what;
    bool platform, objectFlag;
    uint32_t word852;
    bool set;
  } rows[] = {
      {"no workaround", false, true, 1, true},
      {"workaround without the object flag", true, false, 1, true},
      {"workaround, flag, word 852 clear", true, true, 0, true},
      {"workaround, flag and word 852", true, true, 1, false},
  };
  for (const auto &row : rows) {
    ScriptedRecord record;
    record.set(964, 1).set(852, row.word852);
    FragmentHwInputs inputs = defaults();
    inputs.contextClearsBit30 = row.platform;
    inputs.contextObjectFlag = row.objectFlag;
    EXPECT_EQ((pack(record, inputs).extra[1] >> 30 & 1u) != 0, row.set) << row.what;
  }
}

TEST(FragmentVariantHwState, CoverageFlagStaysOnceRaised) {
  ScriptedRecord asking, quiet;
  asking.set(804, 1);
  uint8_t sticky = 0;
  Packed p = pack(quiet, defaults(), sticky);
  EXPECT_EQ(p.sticky, 0);
  p = pack(asking, defaults(), p.sticky);
  EXPECT_EQ(p.sticky, 1);
  p = pack(quiet, defaults(), p.sticky);
  EXPECT_EQ(p.sticky, 1) << "a later variant without the request keeps it";
  EXPECT_EQ(p.extra[1] & 3u, 1u);
}

} // namespace
} // namespace qa
