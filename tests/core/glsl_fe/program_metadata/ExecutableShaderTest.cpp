//===- ExecutableShaderTest.cpp - Executable shader records and NOS images -===//
//
// Stage outputs built by hand (as the back end would lay them out) through
// the serialised form and its reader, and the default draw-state images.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/BackEndCompile.h"
#include "core/glsl_fe/program_metadata/ExecutableShader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace qa {
namespace {

uint32_t wordAt(const uint8_t *bytes, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}

const uint8_t *pointerAt(const uint8_t *bytes, uint32_t offset) {
  const uint8_t *value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

/// One blob's fields in a stage's record.
struct Blob {
  uint32_t pointer, length;
};

/// Record and block sizes, and the blobs, of each stage, as the record
/// layout gives them (the compute stage's second blob has its length at 784
/// and no length in the stream).
struct StageLayout {
  uint32_t block, record;
  std::vector<Blob> blobs;
};
const StageLayout kLayouts[6] = {
    {56, 824, {{688, 696}}},
    {32, 824, {{712, 720}}},
    {32, 816, {{688, 696}, {808, 804}}},
    {32, 880, {{840, 848}}},
    {64, 1160, {{688, 712}, {696, 716}, {704, 720}}},
    {28, 832, {{688, 696}, {808, 784}}},
};

/// A stage output laid out as a back end would make it; the test keeps it
/// and frees it, so an object holding it is detached before destruction.
class HandOutput {
public:
  HandOutput(uint8_t stage, std::vector<std::vector<uint8_t>> blobs, std::vector<uint16_t> entries16,
             std::vector<uint8_t> entries12)
      : blobs_(std::move(blobs)), entries16_(std::move(entries16)), entries12_(std::move(entries12)) {
    const StageLayout &layout = kLayouts[stage];
    holder_.resize(8 + layout.block);
    record_.resize(layout.record);
    for (size_t i = 0; i < holder_.size(); ++i)
      holder_[i] = uint8_t(0xB0 + i);
    for (size_t i = 0; i < record_.size(); ++i)
      record_[i] = uint8_t(i * 7);
    put(holder_.data(), 0, record_.data());
    for (size_t b = 0; b < layout.blobs.size(); ++b) {
      const std::vector<uint8_t> &bytes = blobs_[b];
      put(record_.data(), layout.blobs[b].pointer, bytes.empty() ? nullptr : bytes.data());
      putWord(layout.blobs[b].length, uint32_t(bytes.size()));
    }
    put(record_.data(), 32, entries16_.empty() ? nullptr : entries16_.data());
    putWord(40, uint32_t(entries16_.size()));
    putWord(60, uint32_t(entries12_.size() / 12));
    put(record_.data(), 64, entries12_.empty() ? nullptr : entries12_.data());
  }

  void putWord(uint32_t offset, uint32_t value) { std::memcpy(record_.data() + offset, &value, 4); }
  void *holder() { return holder_.data(); }
  uint8_t *record() { return record_.data(); }

private:
  template <typename T> static void put(uint8_t *base, uint32_t offset, T *pointer) {
    std::memcpy(base + offset, &pointer, sizeof pointer);
  }

  std::vector<std::vector<uint8_t>> blobs_;
  std::vector<uint16_t> entries16_;
  std::vector<uint8_t> entries12_;
  std::vector<uint8_t> holder_;
  std::vector<uint8_t> record_;
};

std::vector<uint8_t> bytesOf(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i)
    bytes[i] = uint8_t(seed + i * 13);
  return bytes;
}

/// Serialises an object holding \p output of \p stage.
std::vector<uint8_t> serialise(uint8_t stage, HandOutput &output, uint32_t fragmentValue = 0xFFFFFFFFu) {
  ExecutableShader *object = ExecutableShader::create(nullptr, stage);
  object->holder = output.holder();
  object->fragmentValue = fragmentValue;
  const uint64_t size = object->getSerializedSize();
  EXPECT_EQ(object->getSerializedSize(), size) << "the kept stream answers again";
  std::vector<uint8_t> bytes(size);
  uint64_t length = 0;
  object->copySerialized(bytes.data(), size, &length);
  EXPECT_EQ(length, size);
  EXPECT_EQ(object->cachedStream, nullptr);
  object->holder = nullptr;
  object->destroyAndFree();
  return bytes;
}

ExecutableShader *reload(const std::vector<uint8_t> &bytes, uint64_t *consumed) {
  ExecutableShader *object = nullptr;
  EXPECT_TRUE(loadExecutableShader(nullptr, bytes.data(), bytes.size(), &object, consumed));
  return object;
}

TEST(ExecutableShader, AnEmptyVertexOutputIsItsFixedParts) {
  HandOutput output(0, {{}}, {}, {});
  const std::vector<uint8_t> bytes = serialise(0, output, 0x25);
  ASSERT_EQ(bytes.size(), 1u + 4 + 56 + 824 + 4 + 256);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(wordAt(bytes.data(), 1), 0x25u);
  const uint8_t *record = bytes.data() + 1 + 4 + 56;
  EXPECT_EQ(pointerAt(record, 32), nullptr);
  EXPECT_EQ(wordAt(record, 76), 0u) << "written as 0";
  EXPECT_EQ(record[77], 0);
  EXPECT_EQ(record[100], uint8_t(100 * 7)) << "other bytes as they stand";
  EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 256, output.record() + 424, 256), 0);
}

TEST(ExecutableShader, EveryStageRoundTripsItsBlobsAndEntries) {
  const std::vector<uint16_t> entries16 = {0x1234, 0xBEEF, 7};
  const std::vector<uint8_t> entries12 = bytesOf(24, 0x40);
  for (uint8_t stage = 0; stage < 6; ++stage) {
    SCOPED_TRACE(int(stage));
    std::vector<std::vector<uint8_t>> blobs;
    for (size_t b = 0; b < kLayouts[stage].blobs.size(); ++b)
      blobs.push_back(bytesOf(17 + 5 * b, uint8_t(stage * 31 + b)));
    HandOutput output(stage, blobs, entries16, entries12);
    const std::vector<uint8_t> first = serialise(stage, output);
    uint64_t blobBytes = 0;
    for (size_t b = 0; b < blobs.size(); ++b)
      blobBytes += blobs[b].size() + (stage == 5 && b == 1 ? 0 : 4);
    EXPECT_EQ(first.size(), 5 + kLayouts[stage].block + kLayouts[stage].record + 24 + blobBytes + 6 + 24 + 256)
        << "the 12-byte entries appear twice";

    uint64_t consumed = 0;
    ExecutableShader *loaded = reload(first, &consumed);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(consumed, first.size());
    EXPECT_EQ(loaded->stage, stage);
    EXPECT_EQ(loaded->loaded, 1);
    const uint8_t *record = loaded->record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::memcmp(loaded->block(), static_cast<uint8_t *>(output.holder()) + 8, kLayouts[stage].block), 0);
    for (size_t b = 0; b < blobs.size(); ++b) {
      const Blob &blob = kLayouts[stage].blobs[b];
      const uint8_t *copy = pointerAt(record, blob.pointer);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u) << "blobs are 16-aligned";
      EXPECT_EQ(wordAt(record, blob.length), blobs[b].size());
      EXPECT_EQ(std::memcmp(copy, blobs[b].data(), blobs[b].size()), 0);
    }
    const uint8_t *e16 = pointerAt(record, 32), *e12 = pointerAt(record, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e16) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e12) % 8, 0u);
    EXPECT_EQ(std::memcmp(e16, entries16.data(), 6), 0);
    EXPECT_EQ(std::memcmp(e12, entries12.data(), 24), 0);
    for (uint32_t cleared : {0u, 8u, 84u, 88u, 96u, 104u})
      EXPECT_EQ(wordAt(record, cleared), 0u) << cleared;
    EXPECT_EQ(std::memcmp(record + 424, output.record() + 424, 256), 0);

    // Serialising the reloaded object gives the first bytes but where the
    // reader cleared fields and where pointers were written as they stood.
    const uint64_t size = loaded->getSerializedSize();
    std::vector<uint8_t> second(size);
    uint64_t length = 0;
    loaded->copySerialized(second.data(), size, &length);
    ASSERT_EQ(second.size(), first.size());
    const uint32_t recordStart = 5 + kLayouts[stage].block;
    std::vector<uint32_t> differing = {0, 8, 84, 88, 96, 104, 64};
    if (stage == 2)
      differing.push_back(808);
    std::vector<uint8_t> expected = first;
    for (uint32_t field : differing) {
      const uint32_t width = field == 8 || field == 84 || field == 88 ? 4 : 8;
      std::memset(&expected[recordStart + field], 0, width);
      std::memset(&second[recordStart + field], 0, width);
    }
    EXPECT_EQ(second, expected);
    loaded->destroyAndFree();
  }
}

TEST(ExecutableShader, AStageAboveFiveIsFiveBytesWithoutHolder) {
  const uint8_t bytes[] = {6, 1, 2, 3, 4, 0xAA};
  ExecutableShader *object = nullptr;
  uint64_t consumed = 0;
  ASSERT_TRUE(loadExecutableShader(nullptr, bytes, sizeof bytes, &object, &consumed));
  EXPECT_EQ(consumed, 5u);
  EXPECT_EQ(object->holder, nullptr);
  EXPECT_EQ(object->fragmentValue, 0x04030201u);
  EXPECT_EQ(object->getSerializedSize(), 5u);
  object->destroyAndFree();
}

TEST(ExecutableShader, AComputeOutputWithoutSecondBlobReloadsWithANullPointer) {
  HandOutput output(5, {bytesOf(8, 1), {}}, {}, {});
  const std::vector<uint8_t> bytes = serialise(5, output);
  uint64_t consumed = 0;
  ExecutableShader *loaded = reload(bytes, &consumed);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(pointerAt(loaded->record(), 808), nullptr);
  EXPECT_EQ(wordAt(loaded->record(), 784), 0u);
  loaded->destroyAndFree();
}

TEST(ExecutableShader, AnObjectWithoutBackEndOutputCannotBeSerialised) {
  ExecutableShader *object = ExecutableShader::create(nullptr, 4);
  EXPECT_EQ(object->getSerializedSize(), 0u);
  uint8_t bytes[8];
  uint64_t length = 1;
  object->copySerialized(bytes, sizeof bytes, &length);
  EXPECT_EQ(length, 0u);
  object->destroyAndFree();
}

TEST(ExecutableShader, ACopyStopsAtTheCapacity) {
  HandOutput output(3, {bytesOf(3, 9)}, {}, {});
  ExecutableShader *object = ExecutableShader::create(nullptr, 3);
  object->holder = output.holder();
  uint8_t bytes[10];
  uint64_t length = 0;
  object->copySerialized(bytes, sizeof bytes, &length);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(bytes[0], 3);
  object->holder = nullptr;
  object->destroyAndFree();
}

// Under AddressSanitizer: every truncation of real records fails with
// nothing leaked or freed that the reader did not allocate; random bytes
// never make the reader read past its input.
TEST(ExecutableShader, TruncatedAndRandomBytesFailCleanly) {
  std::vector<std::vector<uint8_t>> records;
  for (uint8_t stage = 0; stage < 6; ++stage) {
    std::vector<std::vector<uint8_t>> blobs;
    for (size_t b = 0; b < kLayouts[stage].blobs.size(); ++b)
      blobs.push_back(bytesOf(9 + b, uint8_t(b)));
    HandOutput output(stage, blobs, {1, 2}, bytesOf(12, 3));
    records.push_back(serialise(stage, output));
  }
  for (const std::vector<uint8_t> &record : records)
    for (size_t cut = 0; cut < record.size(); ++cut) {
      // An exact-size heap copy, so a read past the cut is caught.
      auto *truncated = static_cast<uint8_t *>(std::malloc(cut ? cut : 1));
      std::memcpy(truncated, record.data(), cut);
      ExecutableShader *object = reinterpret_cast<ExecutableShader *>(uintptr_t(1));
      uint64_t consumed = 0;
      EXPECT_FALSE(loadExecutableShader(nullptr, truncated, cut, &object, &consumed)) << cut;
      EXPECT_EQ(object, nullptr);
      std::free(truncated);
    }

  std::mt19937 random(121);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> noise = records[size_t(random() % 6)];
    for (int flips = 0; flips < 8; ++flips)
      noise[random() % noise.size()] = uint8_t(random());
    noise.resize(random() % (noise.size() + 1));
    auto *bytes = static_cast<uint8_t *>(std::malloc(noise.size() + 1));
    std::memcpy(bytes, noise.data(), noise.size());
    ExecutableShader *object = nullptr;
    uint64_t consumed = 0;
    if (loadExecutableShader(nullptr, bytes, noise.size(), &object, &consumed)) {
      EXPECT_LE(consumed, noise.size());
      object->destroyAndFree();
    }
    std::free(bytes);
  }
}

// Counts and lengths larger than the bytes left are refused before
// anything is sized by them (in 64-bit arithmetic, so 0xFFFFFFFF x 12
// cannot wrap to a small allocation).
TEST(ExecutableShader, CountsBeyondTheInputAreRefused) {
  HandOutput output(0, {bytesOf(4, 1)}, {9}, bytesOf(12, 2));
  const std::vector<uint8_t> bytes = serialise(0, output);
  const size_t record = 1 + 4 + 56;
  const size_t blobLength = record + 824 + 12;
  struct Case {
    const char *what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"12-byte entries", record + 60, 0xFFFFFFFFu},
      {"12-byte entries just past the input", record + 60, uint32_t((bytes.size() - record - 824) / 12 + 1)},
      {"16-bit entries", record + 40, 0x80000000u},
      {"a blob", blobLength, 0xFFFFFFF0u},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> edited = bytes;
    std::memcpy(edited.data() + c.offset, &c.value, 4);
    ExecutableShader *object = nullptr;
    uint64_t consumed = 0;
    EXPECT_FALSE(loadExecutableShader(nullptr, edited.data(), edited.size(), &object, &consumed)) << c.what;
  }
}

TEST(NosDefaults, TheImagesHoldOnlyTheirDefaults) {
  const uint8_t *fragment = getFragmentNosDefaults();
  EXPECT_STREQ(colorInterpolationModeName(fragment[200] & 0xF), "LINEAR");
  EXPECT_EQ(fragment[200] >> 4 & 1, 1) << "Src0AlphaDisable";
  EXPECT_EQ(fragment[203], 0xFE) << "RenderTargetsBlendStateMask";
  for (uint32_t i = 0; i < 224; ++i)
    if (i != 200 && i != 203) {
      EXPECT_EQ(fragment[i], 0) << i;
    }

  const uint8_t *hull = getHullNosDefaults();
  uint16_t word;
  std::memcpy(&word, hull + 196, 2);
  EXPECT_EQ(word, 0x0030);
  EXPECT_EQ(word >> 4 & 0x3F, 3) << "InputControlPointsCount";
  for (uint32_t i = 0; i < 204; ++i)
    if (i != 196) {
      EXPECT_EQ(hull[i], 0) << i;
    }

  const uint8_t *plain[] = {getVertexNosDefaults(), getDomainNosDefaults(), getGeometryNosDefaults(),
                            getComputeNosDefaults()};
  const uint32_t plainSizes[] = {220, 204, 204, 204};
  for (size_t s = 0; s < 4; ++s)
    for (uint32_t i = 0; i < plainSizes[s]; ++i)
      EXPECT_EQ(plain[s][i], 0) << s << ":" << i;
  EXPECT_EQ(getHullNosDefaults(), hull) << "the same image every time";
  EXPECT_EQ(colorInterpolationModeName(8), std::string("LINEARNOPERSPECTIVESAMPLE"));
  EXPECT_EQ(colorInterpolationModeName(9), nullptr);
}

TEST(NosDefaults, CopiesWriteTheirStagesLength) {
  const uint32_t lengths[7] = {220, 201, 204, 204, 220, 201, 0};
  for (uint8_t stage = 0; stage < 7; ++stage) {
    uint8_t record[240];
    std::memset(record, 0x77, sizeof record);
    copyNosDefaults(record, stage);
    uint32_t written = 0;
    while (written < sizeof record && record[written] != 0x77)
      ++written;
    // The images hold zeros where the fill was, so the first untouched
    // byte marks the length (every image byte copied is not 0x77).
    EXPECT_EQ(written, lengths[stage]) << int(stage);
    for (uint32_t i = lengths[stage]; i < sizeof record; ++i)
      ASSERT_EQ(record[i], 0x77) << int(stage) << ":" << i;
  }
}

} // namespace
} // namespace qa
