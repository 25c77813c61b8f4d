//===- UntrustedStreamTest.cpp - Readers over damaged program binaries ----===//
//
// Every reader gets each truncation of a real record and damaged copies of
// it, each in a heap block of exactly its length so that AddressSanitizer
// sees any read past the input. A damaged stream must fail or leave
// containers no larger than its bytes can describe.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/AttributeBindings.h"
#include "core/glsl_fe/program_metadata/UniformList.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace qa {
namespace {

// Drives five readers over intact, shortened, altered and random input. A row of kReaders pairs a
// builder, which fills a container and serialises it through bytesOf, with a reader that reports
// the state of the stream and how large its containers grew. The tests call readers through
// readExactly, then compare the reported size with the number of input bytes. A new record type
// joins the shared tests through a reader, a builder and a row in that table.
template <typename Record> std::vector<uint8_t> bytesOf(const Record &record) {
  BinaryWriteStream out(true);
  record.write(out);
  EXPECT_TRUE(out.ok());
  return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

/// Reads \p length bytes with one reader; true when the stream stays sound.
/// \p elements receives the largest element count of the record's
/// containers.
using UntrustedStreamReader = bool (*)(const uint8_t *bytes, uint64_t length, uint64_t &elements);

bool readSymbolMap(const uint8_t *bytes, uint64_t length, uint64_t &elements) {
  BinaryReadStream in(bytes, length);
  __GLshaderSymbolMap map;
  map.read(in);
  // Taken whether or not the read succeeded, since the size bound must also hold for what a failed
  // read leaves behind.
  elements = map.index.size();
  return in.ok();
}

bool readAttributes(const uint8_t *bytes, uint64_t length, uint64_t &elements) {
  BinaryReadStream in(bytes, length);
  LocationBindingMap map;
  map.read(in);
  // Two containers are sized from the same input, so the larger one is what counts.
  elements = std::max<uint64_t>(map.entries.size(), map.slotLocations.size());
  return in.ok();
}

bool readVaryings(const uint8_t *bytes, uint64_t length, uint64_t &elements) {
  BinaryReadStream in(bytes, length);
  __GLshaderVaryingList list;
  list.read(in);
  // The register and dimension lists nested in each varying have counts of their own, so a small
  // outer list alone would not prove the bound.
  elements = list.varyings.size();
  for (const __GLshaderVarying &varying : list.varyings)
    elements = std::max<uint64_t>(
        {elements, varying.registerIds.size(), getDimensionCount(varying.type.ownDimensions)});
  // Positions read into the name index must not reach past the varyings.
  for (const auto &entry : list.names.index)
    list.findByName(entry.first, nullptr);
  return in.ok();
}

bool readUniforms(const uint8_t *bytes, uint64_t length, uint64_t &elements) {
  BinaryReadStream in(bytes, length);
  ShaderUniformList list;
  list.readEntries(in);
  elements = std::max(list.getUserUniformCount(), list.getBuiltInUniformCount());
  // Absent slots are null in both lists and have to be skipped before the locations are counted.
  for (const auto *side : {&list.mUserUniforms, &list.mBuiltInUniforms})
    for (const ShaderUniformEntry *entry : *side)
      if (entry)
        elements = std::max<uint64_t>(elements, entry->physicalLocations.size());
  return in.ok();
}

bool readSamplers(const uint8_t *bytes, uint64_t length, uint64_t &elements) {
  BinaryReadStream in(bytes, length);
  SamplerMap map;
  map.read(in);
  elements = map.getCount();
  // A slot without a sampler is null; a present one can carry a list of ids, which is measured
  // too.
  for (const SamplerMap::Entry *entry : map.entries)
    if (entry)
      elements = std::max<uint64_t>(elements, entry->correlatedUniformIds.size());
  return in.ok();
}

std::vector<uint8_t> symbolMapRecord() {
  __GLshaderSymbolMap map;
  map.insert("alpha", 0, false);
  map.insert("beta", 1, true);
  return bytesOf(map);
}

// One shape object serves both entries, so "d" keeps location 1 from "a". Its first slot is 3,
// which leaves slots 0 to 2 for the three-slot array.
std::vector<uint8_t> attributeRecord() {
  LocationBindingMap map;
  AttributeShape shape;
  shape.glType = GL_FLOAT_VEC4;
  shape.elementCount = 3;
  shape.isArray = true;
  shape.slotCount = 3;
  shape.location = 1;
  map.addEntry("a", shape);
  shape.glType = GL_DOUBLE_VEC4;
  shape.elementCount = 2;
  shape.isArray = false;
  shape.slotCount = 1;
  shape.firstSlot = 3;
  shape.split = 1;
  map.addEntry("d", shape);
  return bytesOf(map);
}

std::vector<uint8_t> varyingRecord() {
  __GLshaderVaryingList list;
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::Float;
  type.rows = 4;
  // A size of 40000 does not fit the 15 bits an inline dimension has, so the record exercises a
  // heap-allocated dimension list. The second varying has a default type and adds a block member
  // name.
  type.arrayElementCount = 40000;
  type.ownDimensions = makeDimensionList({40000});
  list.addVarying("v", type, 1, 8, 1, 0, false);
  list.addVarying("_O;B;m", __GLSLvariableType(), 0, 12, 1, 0, false);
  // Free slot classes at the end of the table are not written, so one used class is needed for the
  // record to contain any.
  list.slotClasses[5] = 4;
  return bytesOf(list);
}

std::vector<uint8_t> uniformRecord() {
  ShaderUniformList list;
  auto *entry = new ShaderUniformEntry;
  entry->physicalLocations = {{1, 2}, {0, 3}};
  list.store(1, entry);
  list.store(2029 + 2, new ShaderUniformEntry);
  return bytesOf(list);
}

std::vector<uint8_t> samplerRecord() {
  SamplerMap map;
  // Slot 1 stays null, so the record has an absent entry between two present ones.
  std::vector<SamplerMap::Entry *> slots(3, nullptr);
  slots[0] = new SamplerMap::Entry;
  slots[2] = new SamplerMap::Entry;
  // Set together with the ids, as in the entry that buildUniformList makes for a sampler with
  // correlated ids.
  slots[2]->bytes[3] = 1;
  slots[2]->correlatedUniformIds = {7, 9};
  map.adopt(slots);
  return bytesOf(map);
}

// Holds the builder as a function, so each test makes a fresh record and damage done in one test
// cannot reach another.
struct ReaderCase {
  const char *what;
  UntrustedStreamReader read;
  std::vector<uint8_t> (*record)();
};

const ReaderCase kReaders[] = {
    {"symbol map", readSymbolMap, symbolMapRecord}, {"attribute map", readAttributes, attributeRecord},
    {"varying list", readVaryings, varyingRecord},  {"uniform list", readUniforms, uniformRecord},
    {"sampler map", readSamplers, samplerRecord},
};

/// Runs \p reader over a heap copy of exactly \p length bytes.
bool readExactly(UntrustedStreamReader reader, const uint8_t *bytes, uint64_t length, uint64_t &elements) {
  // An empty input still gets a one-byte allocation, but the reader is told that the length is 0.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[length ? length : 1]);
  std::copy(bytes, bytes + length, copy.get());
  return reader(copy.get(), length, elements);
}

TEST(UntrustedStreams, RealRecordsReadBackWhole) {
  for (const ReaderCase &c : kReaders) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> record = c.record();
    uint64_t elements = 0;
    EXPECT_TRUE(readExactly(c.read, record.data(), record.size(), elements));
  }
}

// The loop stops one byte short of the whole record, which is the only length expected to succeed.
TEST(UntrustedStreams, EveryTruncationFails) {
  for (const ReaderCase &c : kReaders) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> record = c.record();
    for (uint64_t length = 0; length < record.size(); ++length) {
      uint64_t elements = 0;
      EXPECT_FALSE(readExactly(c.read, record.data(), length, elements)) << "length " << length;
      // An absent uniform slot is written as one byte, so even a list of nothing but empty slots
      // has no more elements than the input has bytes.
      EXPECT_LE(elements, length);
    }
  }
}

/// A fixed sequence, so every run damages the same bytes.
struct XorShift {
  // The state must not be zero: xorshift would then return zero forever.
  uint32_t state = 0x9e3779b9u;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

TEST(UntrustedStreams, DamagedAndRandomBytesFailOrStayWithinTheirInput) {
  // One generator runs through all the readers, so the bytes a reader sees depend on its place in
  // kReaders.
  XorShift random;
  for (const ReaderCase &c : kReaders) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> record = c.record();
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> damaged = record;
      // Overwrites one to three positions, which may coincide. The shift takes a different byte of
      // the random word for each k.
      for (uint32_t k = 0, n = 1 + random.next() % 3; k < n; ++k)
        damaged[random.next() % damaged.size()] = uint8_t(random.next() >> (8 * (k % 4)));
      uint64_t elements = 0;
      // The result is ignored because an altered record can still be a valid one; only the size
      // bound has to hold.
      readExactly(c.read, damaged.data(), damaged.size(), elements);
      EXPECT_LE(elements, damaged.size()) << "round " << round;
    }
    for (int round = 0; round < 100; ++round) {
      // The length is 0 to 95 bytes, so empty input comes up too.
      std::vector<uint8_t> noise(random.next() % 96);
      for (uint8_t &byte : noise)
        byte = uint8_t(random.next());
      uint64_t elements = 0;
      readExactly(c.read, noise.data(), noise.size(), elements);
      EXPECT_LE(elements, noise.size()) << "noise round " << round;
    }
  }
}

// The count claims 4294967295 elements with only four bytes behind it. Expecting zero elements,
// and not merely a failed stream, shows that the count is checked before a container is resized.
TEST(UntrustedStreams, CountsBeyondTheInputAreRefusedBeforeSizing) {
  const uint8_t hugeCount[] = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0};
  struct Case {
    const char *what;
    UntrustedStreamReader read;
    uint64_t offset; // where the count sits
  } cases[] = {{"attribute entries", readAttributes, 0}, {"uniform slots", readUniforms, 0},
               {"sampler slots", readSamplers, 0},     {"symbol entries", readSymbolMap, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(c.offset, 0);
    bytes.insert(bytes.end(), hugeCount, hugeCount + sizeof hugeCount);
    uint64_t elements = 0;
    EXPECT_FALSE(readExactly(c.read, bytes.data(), bytes.size(), elements));
    EXPECT_EQ(elements, 0u);
  }
}

} // namespace
} // namespace qa
