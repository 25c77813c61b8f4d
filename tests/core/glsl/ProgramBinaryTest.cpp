// The program-binary container: its layout as a decoder written here (its
// own inflate call and word hash) reads it, the header, hash, directory and
// section rules of the reader, exact measuring in both modes, and hostile
// input with the hash recomputed after every change, as an attacker would.
#include "core/glsl/ProgramBinary.h"

#include "core/context/Settings.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/program_metadata/ExecutableShader.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "tests/core/glsl/PlainBinaryContainer.h"
#include "tests/core/glsl/StoreUniformBuilders.h"
#include "tests/support/LittleEndianBytes.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

// The tag that both the writing codec and each reading codec are initialised with. Being 21
// characters long, it makes a build tag section of 8 + 21 = 29 bytes before padding.
constexpr const char *kTag = "qa7m2 build 4.21-test";
// Stage codes as the content records hold them. A stage's section type is its code plus 5, so
// these three appear in the directory as 5, 9 and 10.
constexpr uint8_t V = 0, F = 4, C = 5;

//===----------------------------------------------------------------------===//
// The test's own reading of the format
//===----------------------------------------------------------------------===//

using test::putU32;
using test::putU64;
using test::u32At;
using test::u64At;

// Inflates a whole zlib stream of unknown size, using z.total_out as the write position. Any code
// but Z_OK ends the loop; input that stops early therefore fails the Z_STREAM_END expectation
// instead of looping, and the bytes produced so far are still returned.
Bytes testInflate(const uint8_t *bytes, size_t size) {
  Bytes out(1 << 16);
  z_stream z = {};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = const_cast<Bytef *>(bytes);
  z.avail_in = uInt(size);
  int code = Z_OK;
  while (code == Z_OK) {
    // Room has to be made before the call: with no output space inflate reports Z_BUF_ERROR, which
    // would end the loop on a valid stream larger than 64 KiB.
    if (z.total_out == out.size())
      out.resize(out.size() * 2);
    // Set again on each pass because a resize may have moved the storage.
    z.next_out = out.data() + z.total_out;
    z.avail_out = uInt(out.size() - z.total_out);
    code = inflate(&z, Z_NO_FLUSH);
  }
  // zlib reports the end of the stream only once its trailing checksum has matched, so this also
  // checks the inflated bytes.
  EXPECT_EQ(code, Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Deflates in a single call, which compressBound makes possible by giving the worst-case size. The
// size variable goes in as the room available and comes back as the bytes used.
Bytes testDeflate(const Bytes &body) {
  Bytes out(compressBound(uLong(body.size())));
  uLongf size = uLongf(out.size());
  EXPECT_EQ(compress2(out.data(), &size, body.data(), uLong(body.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

// One directory entry plus the place it implies. The offset counts from the start of the body,
// which is 4 less than the position in a plain container, and the size includes the section's
// padding.
struct DecodedSection {
  uint8_t type;
  uint32_t size;
  size_t offset;
};

/// A container as the test reads it: the header, the body and its
/// directory, with the layout rules checked on the way.
struct Decoded {
  // Two magic bytes, of which the second tells a plain body ('1') from a deflated one ('2'), then
  // the version and the flags. These bytes are never deflated and lie outside the hash.
  uint8_t header[4] = {};
  Bytes body;
  std::vector<DecodedSection> sections;

  std::vector<uint8_t> types() const {
    std::vector<uint8_t> list;
    for (const DecodedSection &s : sections)
      list.push_back(s.type);
    return list;
  }
  // Returns the first section of the type. A missing type is recorded as a failure and the first
  // section stands in for it, so the list must not be empty.
  const DecodedSection &section(uint8_t type) const {
    for (const DecodedSection &s : sections)
      if (s.type == type)
        return s;
    ADD_FAILURE() << "no section " << int(type);
    return sections.front();
  }
};

// Works on the body alone once it is inflated or copied, so one set of layout checks serves both
// container kinds. The input must hold at least the 4 header bytes, and the body at least a count
// and a hash, since the sizes are used without a check.
Decoded decode(const Bytes &container) {
  Decoded d;
  std::memcpy(d.header, container.data(), 4);
  if (container[1] == '2')
    d.body = testInflate(container.data() + 4, container.size() - 4);
  else
    d.body.assign(container.begin() + 4, container.end());
  const Bytes &body = d.body;
  // The last 8 bytes of the body are the hash of everything before them, directory and padding
  // included.
  EXPECT_EQ(u64At(body, body.size() - 8), test::referenceByteHash(body.data(), body.size() - 8));
  const uint32_t n = body[0];
  // A count byte and n entries of 5 bytes come before the first section. With six sections that is
  // 1 + 30 = 31; a 29-byte build tag section then ends at 60 and needs no padding.
  size_t offset = 1 + 5 * n;
  for (uint32_t i = 0; i < n; ++i) {
    // Entries hold no offset, only a type byte and a 32-bit size, so each section's place is the
    // sum of the sizes before it.
    DecodedSection s{body[1 + 5 * i], u32At(body, 2 + 5 * i), offset};
    offset += s.size;
    // Section ends are aligned, not sizes: a first section starting at 26 has a size that is
    // itself no multiple of 4.
    EXPECT_EQ(offset % 4, 0u) << "section " << i << " ends unaligned";
    d.sections.push_back(s);
  }
  // Only the hash may follow the last section, so the directory leaves no byte of the body
  // unclaimed.
  EXPECT_EQ(offset + 8, body.size());
  return d;
}

/// Writes \p header and \p sections as a plain container: directory,
/// sections padded to 4 from the body start, then the hash.
Bytes assemble(const std::vector<std::pair<uint8_t, Bytes>> &sections, uint8_t version = 1, uint8_t flags = 0) {
  return test::assemblePlainContainer(sections, version, flags);
}

/// Recomputes a plain container's hash after a change.
void rehash(Bytes &container) {
  // The shortest container with a hash has 4 header bytes, a count byte and 8 hash bytes. Anything
  // under 13 bytes is left as it is, which lets callers pass very short prefixes.
  if (container.size() < 4 + 9)
    return;
  const size_t bodySize = container.size() - 4;
  const uint64_t hash = test::referenceByteHash(container.data() + 4, bodySize - 8);
  // The hash is stored least significant byte first, over whatever the last 8 bytes held.
  for (int i = 0; i < 8; ++i)
    container[container.size() - 8 + i] = uint8_t(hash >> (8 * i));
}

// The build tag is the one section whose length prefix has 64 bits; the characters follow without
// a terminator.
Bytes buildIdSection(const std::string &tag) {
  Bytes bytes;
  putU64(bytes, tag.size());
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  return bytes;
}

// The form shared by the platform, metadata and reserved blob sections: a 32-bit length, then that
// many bytes. An empty payload still yields four zero bytes.
Bytes lengthPrefixed(const Bytes &payload) {
  Bytes bytes;
  putU32(bytes, uint32_t(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

//===----------------------------------------------------------------------===//
// Content
//===----------------------------------------------------------------------===//

/// An executable whose holder and zeroed stage record the driver owns, with
/// a recognisable block.
ExecutableShader *makeExecutable(uint8_t stage, uint8_t mark) {
  ExecutableShader *executable = ExecutableShader::create(nullptr, stage);
  const uint32_t blockSize = stageOutputBlockSize(stage);
  // One allocation holds a pointer to the stage record followed directly by the output block, so
  // the block begins sizeof(void *) bytes in.
  auto *holder = static_cast<uint8_t *>(std::calloc(1, sizeof(void *) + blockSize));
  auto *record = static_cast<uint8_t *>(std::calloc(1, stageOutputRecordSize(stage)));
  // Copies the pointer itself, not the record, into the front of the holder.
  std::memcpy(holder, &record, sizeof record);
  std::memset(holder + sizeof(void *), mark, blockSize);
  executable->holder = holder;
  executable->driverBuilt = 1;
  return executable;
}

// Fills the record with a run of rising bytes, wrapping at 256, so a record read from the wrong
// place or swapped with another differs. A mark of 64 gives 64, 65, 66 and so on.
NosRecord nosOf(uint8_t mark) {
  NosRecord nos;
  for (uint32_t i = 0; i < kNosRecordSize; ++i)
    nos.bytes[i] = uint8_t(mark + i);
  return nos;
}

/// A store with a default-block uniform and initializer, a block with a
/// row-major matrix, a sampler and an array of arrays.
void fillStore(ProgramUniformsImpl &store) {
  auto add = [&store](uint32_t stage, int32_t block, const char *name, const std::string *query,
                      const __GLSLvariableType &type, uint32_t glType) {
    return addStoreUniform(store, stage, block, name, query, type, glType);
  };
  // Receives the block's index from the registration. The matrix below is added with it, so the
  // block has to be registered first, while the uniforms of the default block pass -1.
  int32_t block = -1;
  EXPECT_EQ(store.registerUniformBlock(0, "Blk", 3, block, 64, -1, 2), 0);
  add(4, -1, "color", nullptr, storeVariable(0x1406, 4, 1, {}), GL_FLOAT_VEC4);
  __GLSLvariableType matrix = storeVariable(0x1406, 3, 3, {});
  matrix.rowMajor = 1;
  // The member has two names: "m" within the block and "Blk.m" for queries.
  const std::string query = "Blk.m";
  add(0, block, "m", &query, matrix, GL_FLOAT_MAT3);
  __GLSLvariableType sampler = storeVariable(0x1410, 1, 1, {});
  sampler.binding = 3;
  add(4, -1, "tex", nullptr, sampler, GL_SAMPLER_2D);
  add(0, -1, "aoa", nullptr, storeVariable(0x1406, 1, 1, {2, 3}), GL_FLOAT);
  store.sealUniformBlocks();
  std::string name;
  EXPECT_TRUE(store.checkExplicitLocationOverlaps(name));
  EXPECT_EQ(store.assignUniformLocations(), UniformStoreResult::Ok);
  store.finalizeActiveUniforms();
  // Only the first four bytes are set, to 1.0f; the rest of the initializer stays zero.
  uint8_t components[32] = {};
  float one = 1.0f;
  std::memcpy(components, &one, 4);
  store.addUniformInitialValue(uint32_t(store.mUniformNames.index.at("color")), 0x1406, components, 4, 0);
}

// Builds metadata with an entry and varying lists for each listed stage. Tests that don't depend
// on uniforms pass false for the store, which keeps their containers small.
ProgramMetadataImpl *makeMetadata(std::initializer_list<uint8_t> stages, bool withStore) {
  ProgramMetadataImpl *metadata = ProgramMetadata::create();
  for (uint8_t s : stages) {
    metadata->setShaderMetadata(s, &createShaderMetadata(s)->impl());
    metadata->createStageVaryingLists(s);
  }
  if (withStore)
    fillStore(uniformStoreOf(*metadata));
  return metadata;
}

// Byte i is the mark xor i, cut to 8 bits, so a shifted or swapped copy does not compare equal.
SerialisedIr ilOf(uint8_t mark, size_t size) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(size);
  for (size_t i = 0; i < size; ++i)
    (*bytes)[i] = uint8_t(mark ^ i);
  return bytes;
}

// Adds one complete stage whose parts can be told apart. For the fragment stage, code 4, the
// executable's mark is 0x44, the record starts at 64 and the IL has 41 bytes. Further variants use
// marks from 0x80 and records from 100. The three stage codes used here give IL lengths of 37, 41
// and 42, none a multiple of 4.
void addStage(ProgramBinaryContent &content, uint8_t stage, uint32_t furtherVariants = 0) {
  ProgramBinaryStageRecord record;
  record.stage = stage;
  record.executable = makeExecutable(stage, uint8_t(0x40 + stage));
  record.nos = nosOf(uint8_t(stage * 16));
  record.ilBytes = ilOf(uint8_t(stage), 37 + stage);
  for (uint32_t i = 0; i < furtherVariants; ++i)
    record.variants.push_back({makeExecutable(stage, uint8_t(0x80 + i)), nosOf(uint8_t(100 + i))});
  content.stages.push_back(std::move(record));
}

// Turns an executable into bytes that can be compared, since two equal executables still live at
// different addresses. It also checks that the announced size is the size written.
Bytes serialisedExecutable(ExecutableShader *executable) {
  Bytes bytes(size_t(executable->getSerializedSize()));
  uint64_t written = 0;
  executable->copySerialized(bytes.data(), bytes.size(), &written);
  EXPECT_EQ(written, bytes.size());
  return bytes;
}

// The same comparison form for metadata, uniform store included.
Bytes serialisedMetadata(ProgramMetadataImpl *metadata) {
  Bytes bytes(size_t(metadata->getSerializedSize()));
  uint64_t written = 0;
  metadata->copySerialized(bytes.data(), bytes.size(), &written);
  EXPECT_EQ(written, bytes.size());
  return bytes;
}

// Gives each test a platform, a writing codec and known settings. Tests choose the compression
// mode, build a content and pass it through write() and read(), which check sizes and use separate
// codecs.
class ProgramBinaryContainer : public ::testing::Test {
protected:
  void SetUp() override {
    // The settings are shared by the whole process, so they are copied before the first change.
    // Without the restore in TearDown, a test that turns compression or the build tag check off
    // would affect the tests after it.
    saved = settings();
    settings().OGL_enableProgramBinaryCompression = 1;
    settings().OGL_checkProgramBinaryBuildId = 1;
    block.platform.eRenderCoreFamily = CoreFamily(12);
    block.platform.usDeviceID = 0x1912;
    block.platform.usRevId = 7;
    block.adapterInfo.featureBits[0] = 0x5D;
    block.adapterInfo.EUCount = 24;
    block.adapterInfo.ThreadCount = 168;
    // The context only points at the block, so values changed in the block later are seen through
    // it.
    owned.platform = &block;
    codec.init(&owned.compiler, kTag, 0);
  }
  void TearDown() override { settings() = saved; }

  // Takes effect on the next write, not when the codec is initialised: tests call it after SetUp
  // and still get the other body kind.
  void setCompression(bool on) { settings().OGL_enableProgramBinaryCompression = on ? 1 : 0; }

  /// The program's container, measured first and written into exactly
  /// that many bytes.
  Bytes write(const ProgramBinaryContent &content) {
    // Measuring and writing must see the same content and the same compression setting, as the
    // buffer has no spare byte.
    uint64_t size = 0;
    EXPECT_EQ(measureProgramBinaryBytes(codec, content, &size), 0u);
    Bytes bytes(static_cast<size_t>(size));
    uint64_t written = 0;
    EXPECT_EQ(writeProgramBinary(codec, bytes.data(), bytes.size(), content, &written), 0u);
    EXPECT_EQ(written, size);
    return bytes;
  }

  // Each read gets a new codec, so nothing carries over from the writer or from an earlier read.
  // The header flags are copied out because that codec ends with the call.
  uint32_t read(const Bytes &bytes, ProgramBinaryContent &content) {
    ProgramBinaryCodec reader;
    reader.init(&owned.compiler, kTag, 0);
    uint32_t result = readProgramBinary(reader, bytes.data(), int64_t(bytes.size()), content);
    lastHeaderFlags = reader.getHeaderFlags();
    return result;
  }
  uint32_t read(const Bytes &bytes) {
    ProgramBinaryContent content;
    return read(bytes, content);
  }

  // The platform bytes a matching container must carry, produced from the same block the codec's
  // context uses.
  Bytes platformRecord() const {
    Bytes bytes(100);
    uint32_t length = 0;
    writePlatformInfo(block, bytes.data(), 100, &length);
    EXPECT_EQ(length, 100u);
    return bytes;
  }

  /// A valid vertex-and-fragment content with a rich store.
  void fillVertexFragment(ProgramBinaryContent &content, uint32_t furtherVariants = 0) {
    // The metadata names the same stages that are added below it; both places must change
    // together.
    content.setMetadata(makeMetadata({V, F}, true));
    addStage(content, V, furtherVariants);
    addStage(content, F, furtherVariants);
  }

  SettingsValues saved;
  // Declared before the context that points to it, so it is destroyed after that context.
  ShaderPlatformBlock block = {};
  OwnedShaderCompilerContext owned;
  ProgramBinaryCodec codec;
  uint8_t lastHeaderFlags = 0;
};

//===----------------------------------------------------------------------===//
// Layout
//===----------------------------------------------------------------------===//

TEST_F(ProgramBinaryContainer, TheTestsDecoderReadsWhatTheDriverWrites) {
  for (bool deflated : {true, false}) {
    SCOPED_TRACE(deflated ? "deflated" : "plain");
    setCompression(deflated);
    ProgramBinaryContent content;
    fillVertexFragment(content, 1);
    // The expected bytes are taken before writing, so a writer that altered the content would show
    // as a difference.
    const Bytes expectedMetadata = serialisedMetadata(content.metadata);
    const Bytes expectedVertexIsa = serialisedExecutable(content.stages[0].executable);
    const Bytes container = write(content);
    Decoded d = decode(container);
    EXPECT_EQ(d.header[0], 'B');
    EXPECT_EQ(d.header[1], deflated ? '2' : '1');
    EXPECT_EQ(d.header[2], 1);
    EXPECT_EQ(d.header[3], 0);
    // Sections are not in numeric order: build tag, platform, metadata, the stages, and the
    // reserved blob last.
    EXPECT_EQ(d.types(), (std::vector<uint8_t>{1, 2, 3, 5, 9, 4}));

    const DecodedSection &tag = d.section(1);
    EXPECT_EQ(u64At(d.body, tag.offset), std::strlen(kTag));
    EXPECT_EQ(std::string(d.body.begin() + long(tag.offset + 8), d.body.begin() + long(tag.offset + 8 + strlen(kTag))),
              kTag);
    const DecodedSection &platform = d.section(2);
    EXPECT_EQ(u32At(d.body, platform.offset), 100u);
    EXPECT_EQ(Bytes(d.body.begin() + long(platform.offset + 4), d.body.begin() + long(platform.offset + 104)),
              platformRecord());
    const DecodedSection &metadata = d.section(3);
    EXPECT_EQ(u32At(d.body, metadata.offset), expectedMetadata.size());
    EXPECT_EQ(Bytes(d.body.begin() + long(metadata.offset + 4),
                    d.body.begin() + long(metadata.offset + 4 + expectedMetadata.size())),
              expectedMetadata);
    const DecodedSection &reserved = d.section(4);
    EXPECT_EQ(reserved.size, 4u);
    // Content without a blob still gets a reserved section, holding just a zero length.
    EXPECT_EQ(u32At(d.body, reserved.offset), 0u);

    // Vertex stage: record, extra flag 0, "ISA", one further variant, "IL".
    const DecodedSection &vertex = d.section(5);
    size_t at = vertex.offset;
    const NosRecord nos = nosOf(0);
    EXPECT_EQ(0, std::memcmp(d.body.data() + at, nos.bytes, kNosRecordSize));
    at += kNosRecordSize;
    EXPECT_EQ(d.body[at], 0);
    at += 1;
    EXPECT_EQ(u32At(d.body, at), expectedVertexIsa.size());
    EXPECT_EQ(Bytes(d.body.begin() + long(at + 4), d.body.begin() + long(at + 4 + expectedVertexIsa.size())),
              expectedVertexIsa);
    at += 4 + expectedVertexIsa.size();
    EXPECT_EQ(u32At(d.body, at), 1u);
    // Steps over the variant count, then over the further variant's record and its own extra flag,
    // to reach that variant's ISA length. The next line skips the ISA.
    at += 4 + kNosRecordSize + 1;
    at += 4 + u32At(d.body, at);
    EXPECT_EQ(u32At(d.body, at), 37u);
    // The 4 skips the IL length; byte 5 of IL made with mark 0 is 0 ^ 5 = 5.
    EXPECT_EQ(d.body[at + 4 + 5], uint8_t(0 ^ 5));
    at += 4 + 37;
    // Rounds up to a multiple of 4: an end at 61 gives 64, and 64 stays 64. The directory's size
    // has to cover this padding.
    EXPECT_EQ(vertex.offset + vertex.size, (at + 3) / 4 * 4);

    // The fragment stage has no extra flag.
    const DecodedSection &fragment = d.section(9);
    // The fragment stage code is 4 and records start at 16 times the code, hence 64.
    const NosRecord fragmentNos = nosOf(64);
    EXPECT_EQ(0, std::memcmp(d.body.data() + fragment.offset, fragmentNos.bytes, kNosRecordSize));
    // The ISA length comes straight after the record here, where the vertex stage has one flag
    // byte in between.
    EXPECT_EQ(u32At(d.body, fragment.offset + kNosRecordSize),
              serialisedExecutable(content.stages[1].executable).size());
  }
}

TEST_F(ProgramBinaryContainer, AComputeProgramHasFiveSectionsTheFirstAtOffset26) {
  setCompression(false);
  ProgramBinaryContent content;
  content.setMetadata(makeMetadata({C}, false));
  addStage(content, C);
  Decoded d = decode(write(content));
  EXPECT_EQ(d.types(), (std::vector<uint8_t>{1, 2, 3, 10, 4}));
  // 1 count byte + 5 entries of 5 bytes = 26, which is not a multiple of 4. Sections are packed
  // right behind the directory, so the first one alone may start unaligned.
  EXPECT_EQ(d.sections[0].offset, 26u);
  for (const DecodedSection &s : d.sections)
    if (&s != &d.sections[0]) {
      EXPECT_EQ(s.offset % 4, 0u) << int(s.type);
    }
}

TEST_F(ProgramBinaryContainer, WhatIsWrittenReadsBack) {
  for (bool deflated : {true, false}) {
    SCOPED_TRACE(deflated ? "deflated" : "plain");
    setCompression(deflated);
    ProgramBinaryContent content;
    fillVertexFragment(content, 2);
    const Bytes metadata = serialisedMetadata(content.metadata);
    ProgramBinaryContent back;
    ASSERT_EQ(read(write(content), back), 0u);
    ASSERT_NE(back.metadata, nullptr);
    EXPECT_EQ(serialisedMetadata(back.metadata), metadata);
    EXPECT_EQ(uniformStoreOf(*back.metadata).mUniformNames.index.count("color"), 1u);
    ASSERT_EQ(back.stages.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const ProgramBinaryStageRecord &a = content.stages[i], &b = back.stages[i];
      EXPECT_EQ(b.stage, a.stage);
      EXPECT_EQ(0, std::memcmp(a.nos.bytes, b.nos.bytes, kNosRecordSize));
      // Compared in serialised form, as the reader creates new objects.
      EXPECT_EQ(serialisedExecutable(b.executable), serialisedExecutable(a.executable));
      ASSERT_TRUE(b.ilBytes);
      EXPECT_EQ(*b.ilBytes, *a.ilBytes);
      // A read restores the IL bytes only and builds no intermediate shader from them.
      EXPECT_EQ(b.intermediateShader, nullptr);
      ASSERT_EQ(b.variants.size(), 2u);
      for (size_t v = 0; v < 2; ++v) {
        EXPECT_EQ(0, std::memcmp(a.variants[v].nos.bytes, b.variants[v].nos.bytes, kNosRecordSize));
        EXPECT_EQ(serialisedExecutable(b.variants[v].executable), serialisedExecutable(a.variants[v].executable));
      }
    }
    // The reserved section's zero length reads back as no blob at all, not as a blob of no bytes.
    EXPECT_FALSE(back.blob);
  }
}

/// The record of the rich store's "color" uniform.
__GLSLuniform &colorRecord(ProgramUniformsImpl &store) {
  // The value stored under the name, less 2029, is the slot in mLocations. The name must be
  // present, since at() throws otherwise.
  return *store.mLocations[uint32_t(store.mUniformNames.index.at("color")) - 2029];
}

TEST_F(ProgramBinaryContainer, AStoreWhoseTablesDoNotHoldTogetherLeavesNothing) {
  struct Case {
    const char *name;
    void (*damage)(ProgramUniformsImpl &store);
  } cases[] = {
      {"type code outside the table",
       [](ProgramUniformsImpl &s) { colorRecord(s).variableType.baseTypeCode = 0x1408; }},
      {"base type other than its code's", [](ProgramUniformsImpl &s) { colorRecord(s).baseType = GL_INT; }},
      {"active built-in without its record", [](ProgramUniformsImpl &s) { s.mActiveBuiltIns.push_back(7); }},
  };
  // The damage is done before writing, and write() expects success, so the container has a correct
  // hash and layout. The refusal can then come only from the reader's checks on the store.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgramBinaryContent content;
    fillVertexFragment(content);
    c.damage(uniformStoreOf(*content.metadata));
    ProgramBinaryContent back;
    EXPECT_EQ(read(write(content), back), 2u);
    // A refusal part-way through must also drop whatever had been read by then.
    EXPECT_TRUE(back.empty());
  }
}

TEST_F(ProgramBinaryContainer, TheMeasuredSizeIsExactInBothModes) {
  for (bool deflated : {true, false}) {
    SCOPED_TRACE(deflated ? "deflated" : "plain");
    setCompression(deflated);
    ProgramBinaryContent content;
    fillVertexFragment(content, 1);
    uint64_t size = 0;
    ASSERT_EQ(measureProgramBinaryBytes(codec, content, &size), 0u);
    Bytes exact(static_cast<size_t>(size));
    uint64_t written = 0;
    EXPECT_EQ(writeProgramBinary(codec, exact.data(), size, content, &written), 0u);
    EXPECT_EQ(written, size);
    Bytes shorter(static_cast<size_t>(size - 1));
    // One byte less than measured is refused, in deflated mode as well, so the measured size there
    // is that of the deflated output and not an upper estimate.
    EXPECT_EQ(writeProgramBinary(codec, shorter.data(), size - 1, content, &written), 2u);
  }
}

TEST_F(ProgramBinaryContainer, IncompleteContentIsNotWritten) {
  struct Case {
    const char *what;
    void (*damage)(ProgramBinaryContent &content);
  } cases[] = {
      {"no metadata", [](ProgramBinaryContent &c) { c.setMetadata(nullptr); }},
      {"a stage without a stage code", [](ProgramBinaryContent &c) { c.stages[0].stage = kProgramBinaryNoStage; }},
      {"a stage without an executable", [](ProgramBinaryContent &c) { releaseExecutableReference(c.stages[1].executable); }},
      {"a stage without IR", [](ProgramBinaryContent &c) { c.stages[0].ilBytes.reset(); }},
      {"an empty blob", [](ProgramBinaryContent &c) { c.blob = std::make_shared<std::vector<uint8_t>>(); }},
      {"one stage twice", [](ProgramBinaryContent &c) { c.stages[1].stage = c.stages[0].stage; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramBinaryContent content;
    fillVertexFragment(content);
    c.damage(content);
    uint64_t size = 0;
    // Measuring takes no destination, so this result depends on the content alone and not on the
    // size of a buffer.
    EXPECT_EQ(measureProgramBinaryBytes(codec, content, &size), 2u);
    Bytes bytes(4096);
    uint64_t written = 0;
    EXPECT_EQ(writeProgramBinary(codec, bytes.data(), bytes.size(), content, &written), 2u);
  }
  ProgramBinaryContent content;
  fillVertexFragment(content);
  uint64_t written = 0;
  // The content is complete here; the null destination is what gets refused, even with a size of
  // 4096.
  EXPECT_EQ(writeProgramBinary(codec, nullptr, 4096, content, &written), 2u);
}

//===----------------------------------------------------------------------===//
// Reader rules
//===----------------------------------------------------------------------===//

TEST_F(ProgramBinaryContainer, HeaderRules) {
  ProgramBinaryContent content;
  content.setMetadata(makeMetadata({V}, false));
  addStage(content, V);
  setCompression(false);
  // Plain mode matters: the cases below change single header bytes, and the body kind case
  // replaces a '1'.
  const Bytes valid = write(content);
  struct Case {
    const char *what;
    size_t offset;
    uint8_t value;
    uint32_t result;
  } cases[] = {
      {"magic", 0, 'C', 2}, {"body kind", 1, '3', 2}, {"version 0", 2, 0, 2}, {"version 9", 2, 9, 0},
      {"flags 7", 3, 7, 0},
  };
  // No new hash is needed, because it starts at the body. Version 9 and flags of 7 are accepted,
  // so a later version or an unknown flag is no reason for refusal, while version 0 is.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = valid;
    bytes[c.offset] = c.value;
    EXPECT_EQ(read(bytes), c.result);
  }
  Bytes flagged = valid;
  flagged[3] = 7;
  read(flagged);
  // The flags are handed on to the caller unchanged.
  EXPECT_EQ(lastHeaderFlags, 7);
  // Three bytes do not even make a header.
  EXPECT_EQ(read(Bytes{'B', '1', 1}), 2u);
  ProgramBinaryCodec reader;
  reader.init(&owned.compiler, kTag, 0);
  ProgramBinaryContent target;
  EXPECT_EQ(readProgramBinary(reader, valid.data(), -1, target), 2u);
  EXPECT_EQ(readProgramBinary(reader, nullptr, 64, target), 2u);
  // The two refused reads above left the target empty, so this metadata is the only reason for the
  // next refusal of an otherwise valid container.
  target.setMetadata(makeMetadata({V}, false));
  EXPECT_EQ(readProgramBinary(reader, valid.data(), int64_t(valid.size()), target), 2u) << "content not empty";
}

TEST_F(ProgramBinaryContainer, TheHashCoversEveryByteBeforeIt) {
  ProgramBinaryContent content;
  fillVertexFragment(content);
  setCompression(false);
  const Bytes valid = write(content);
  ASSERT_EQ(read(valid), 0u);
  // Every byte of the body before the hash (directory and padding included).
  for (size_t i = 4; i + 8 < valid.size(); ++i) {
    // Each round starts from a fresh copy, so exactly one bit differs from the valid container.
    Bytes bytes = valid;
    bytes[i] ^= 0x01;
    ASSERT_EQ(read(bytes), 2u) << "byte " << i;
  }
  // Changes the stored hash itself, with the hashed bytes intact.
  for (size_t i = valid.size() - 8; i < valid.size(); ++i) {
    Bytes bytes = valid;
    bytes[i] ^= 0x80;
    EXPECT_EQ(read(bytes), 2u) << "hash byte " << i;
  }
}

TEST_F(ProgramBinaryContainer, HandMadeSections) {
  const Bytes tag = buildIdSection(kTag);
  const Bytes platform = lengthPrefixed(platformRecord());
  Bytes twoVertexSections;
  {
    // The smallest vertex record: zero record, no extra ISA, no ISA, no
    // variants, no IL.
    Bytes stage(kNosRecordSize + 1, 0);
    putU32(stage, 0);
    putU32(stage, 0);
    putU32(stage, 0);
    twoVertexSections = assemble({{5, stage}, {5, stage}});
  }
  // A vertex record with no ISA that claims 2^32 - 1 further variants, though only 4 bytes follow
  // the count. The reader has to hold the count against the bytes left.
  Bytes hugeVariantCount(kNosRecordSize + 1, 0);
  putU32(hugeVariantCount, 0);
  putU32(hugeVariantCount, 0xFFFFFFFFu);
  putU32(hugeVariantCount, 0);
  Bytes blobPastEnd;
  putU32(blobPastEnd, 1000);
  // A length no input holds: refused before a buffer is made for it.
  Bytes blobOfAllLengths;
  putU32(blobOfAllLengths, 0xFFFFFFFFu);
  // Section 6 to 15 of the body is padded to 16, so the directory's size is one more than the 9
  // bytes used. The blob must come back with 5 bytes, taken from its own length and not from the
  // section's.
  Bytes fiveByteBlob;
  putU32(fiveByteBlob, 5);
  fiveByteBlob.insert(fiveByteBlob.end(), {1, 2, 3, 4, 5});
  Bytes shortPlatform = platformRecord();
  shortPlatform.pop_back();
  // A single changed bit in the platform bytes is enough for a mismatch.
  Bytes otherPlatform = platformRecord();
  otherPlatform[10] ^= 1;
  // Written as a fragment section, so there is no extra flag: no ISA, no variants, then an IL
  // length of 2^31 - 1 with nothing behind it.
  Bytes ilPastEnd(kNosRecordSize, 0);
  putU32(ilPastEnd, 0);
  putU32(ilPastEnd, 0);
  putU32(ilPastEnd, 0x7FFFFFFF);

  // Result 2 stands for a malformed container, 3 for another build tag and 4 for another platform.
  // An empty platform or metadata section is accepted, but an empty build tag is not.
  struct Case {
    const char *what;
    Bytes container;
    uint32_t result;
  } cases[] = {
      {"no sections", assemble({}), 0},
      {"type 0", assemble({{0, {}}}), 2},
      {"type 11", assemble({{11, {}}}), 2},
      {"two vertex sections", twoVertexSections, 2},
      {"build tag and platform", assemble({{1, tag}, {2, platform}}), 0},
      {"build tag of length 0", assemble({{1, buildIdSection("")}}), 2},
      {"build tag longer than the body", assemble({{1, Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 'q'}}}), 2},
      {"another build tag", assemble({{1, buildIdSection("qa7m2 build 3.0")}}), 3},
      {"platform of 0 bytes", assemble({{2, lengthPrefixed({})}}), 0},
      {"platform of 99 bytes", assemble({{2, lengthPrefixed(shortPlatform)}}), 4},
      {"another platform", assemble({{2, lengthPrefixed(otherPlatform)}}), 4},
      {"platform blob past the body", assemble({{2, Bytes{0xFF, 0, 0, 0}}}), 2},
      {"metadata of 0 bytes", assemble({{3, lengthPrefixed({})}}), 0},
      {"metadata that is not a record", assemble({{3, lengthPrefixed({1, 2, 3, 4, 5, 6, 7})}}), 2},
      {"variant count past the bytes", assemble({{5, hugeVariantCount}}), 2},
      {"IL length past the bytes", assemble({{9, ilPastEnd}}), 2},
      {"blob length past the bytes", assemble({{4, blobPastEnd}}), 2},
      {"blob length 2^32 - 1", assemble({{4, blobOfAllLengths}}), 2},
      {"five-byte blob", assemble({{4, fiveByteBlob}}), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramBinaryContent content;
    EXPECT_EQ(read(c.container, content), c.result);
    // A refusal must leave the content empty; a success may do so too, as a container without
    // sections shows.
    EXPECT_TRUE(c.result == 0 || content.empty());
  }
  ProgramBinaryContent none;
  ASSERT_EQ(read(assemble({}), none), 0u);
  EXPECT_TRUE(none.empty());
  ProgramBinaryContent content;
  ASSERT_EQ(read(assemble({{4, fiveByteBlob}}), content), 0u);
  ASSERT_TRUE(content.blob);
  EXPECT_EQ(*content.blob, (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  // With the check off, the tag that gave 3 above is accepted.
  settings().OGL_checkProgramBinaryBuildId = 0;
  EXPECT_EQ(read(assemble({{1, buildIdSection("qa7m2 build 3.0")}})), 0u);
}

TEST_F(ProgramBinaryContainer, TheDirectoryMustAccountForTheBody) {
  // In the container, byte 4 is the section count, byte 5 the type and bytes 6 to 9 the size,
  // which the cases overwrite. The 4-byte section starts at body offset 6 and is padded to end at
  // 12, so the right size is 6.
  Bytes valid = assemble({{4, Bytes{0, 0, 0, 0}}});
  ASSERT_EQ(read(valid), 0u);
  struct Case {
    const char *what;
    size_t offset;
    // A size of 0 leaves bytes unclaimed and 8 reaches into the hash. With 0xFFFFFFFC, the sum 6 +
    // size would wrap to 2 in 32 bits, so it must not be taken for a small end offset.
    uint32_t size;
  } cases[] = {{"size short", 6, 0}, {"size long", 6, 8}, {"size wrapping 32 bits", 6, 0xFFFFFFFCu}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = valid;
    for (int i = 0; i < 4; ++i)
      bytes[c.offset + size_t(i)] = uint8_t(c.size >> (8 * i));
    // Without a new hash the read would be refused for the hash, and the directory rule would go
    // untested.
    rehash(bytes);
    EXPECT_EQ(read(bytes), 2u);
  }
  // One byte less than the smallest body, which is a count byte and 8 hash bytes.
  Bytes shortBody = {'B', '1', 1, 0, 0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(read(shortBody), 2u) << "8 bytes of body";
  // N = 0 and the hash of no words.
  Bytes empty = {'B', '1', 1, 0, 0};
  putU64(empty, 0x71374491b5c0fbcfull);
  ProgramBinaryContent content;
  EXPECT_EQ(read(empty, content), 0u);
  EXPECT_TRUE(content.empty());
}

TEST_F(ProgramBinaryContainer, DeflatedBodies) {
  const Bytes plain = assemble({{1, buildIdSection(kTag)}});
  // The body without its header, hash included: the hash covers the inflated bytes, not the
  // deflated ones.
  const Bytes body(plain.begin() + 4, plain.end());
  auto deflated = [](const Bytes &payload) {
    Bytes container = {'B', '2', 1, 0};
    Bytes z = testDeflate(payload);
    container.insert(container.end(), z.begin(), z.end());
    return container;
  };
  const Bytes valid = deflated(body);
  EXPECT_EQ(read(valid), 0u);
  // Runs from a bare header up to a container lacking its last byte, so a cut inside the zlib
  // checksum is refused too.
  for (size_t cut = 4; cut < valid.size(); ++cut) {
    Bytes bytes(valid.begin(), valid.begin() + long(cut));
    EXPECT_EQ(read(bytes), 2u) << "cut at " << cut;
  }
  EXPECT_EQ(read(deflated({})), 2u) << "inflates to nothing";
  Bytes garbage = {'B', '2', 1, 0, 0x12, 0x34, 0x56};
  EXPECT_EQ(read(garbage), 2u);
}

/// Raw deflate of \p size bytes with \p flush, appended to \p out.
void deflateInto(z_stream &z, const uint8_t *bytes, size_t size, int flush, Bytes &out) {
  // The stream state is the caller's and carries over between calls. The room is emptied into the
  // output after each step; a full room means more may be pending, and Z_FINISH goes on until the
  // stream has ended.
  Bytes room(1 << 16);
  z.next_in = const_cast<Bytef *>(bytes);
  z.avail_in = uInt(size);
  int code = Z_OK;
  do {
    z.next_out = room.data();
    z.avail_out = uInt(room.size());
    code = deflate(&z, flush);
    // avail_out is the part of the room left unused, so only the bytes produced are appended.
    out.insert(out.end(), room.begin(), room.end() - long(z.avail_out));
  } while (z.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
}

/// A deflated container whose body is one reserved-blob section of
/// \p blobBytes zeros, hash and zlib check included: a valid container, so
/// only a bound on the inflated size can refuse it. Each run of zeros
/// follows a full flush, so its byte-aligned blocks are deflated once and
/// repeated, and the container is built without deflating the whole body.
Bytes deflatedBlobContainer(uint32_t blobBytes) {
  constexpr uint32_t kRun = 4 << 20;
  // Count, directory entry and blob length take 1 + 5 + 4 = 10 bytes before the blob, so the blob
  // size must leave 2 when divided by 4.
  EXPECT_EQ((10 + blobBytes) % 4, 0u) << "the section must end aligned";
  Bytes head = {1, 4};
  putU32(head, 4 + blobBytes);
  putU32(head, blobBytes);
  // The 2 bytes that complete the head's last word are left out of the count, so the tail always
  // has at least 2 zeros. For 9 MiB + 2 this gives 2 runs and a tail of 1 MiB + 2.
  const uint32_t runs = (blobBytes - 2) / kRun;
  Bytes tail(blobBytes - uint64_t(runs) * kRun, 0);

  test::ReferenceWordHasher hasher;
  // The hash works on 32-bit words and the head has 10 bytes, so the blob's first two zeros are
  // borrowed to make 3 whole words. The remaining blobBytes - 2 zeros are then added as words.
  Bytes headWords = head;
  headWords.insert(headWords.end(), {0, 0});
  for (size_t i = 0; i < headWords.size(); i += 4)
    hasher.add(u32At(headWords, i));
  for (uint32_t w = 0; w < (blobBytes - 2) / 4; ++w)
    hasher.add(0);
  // Puts the hash behind the last zeros, where the body ends.
  putU64(tail, hasher.value());

  const Bytes zeros(kRun, 0);
  // The zlib checksum covers the uncompressed bytes in order, so it is updated for the head, for
  // every repeated run and for the tail, even though a run is deflated once.
  uLong check = adler32(0, nullptr, 0);
  check = adler32(check, head.data(), uInt(head.size()));
  z_stream z = {};
  // Negative window bits select raw deflate, without zlib header or checksum. Both are therefore
  // written by hand: 0x78 0x01 in front and the Adler-32 value at the end.
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes container = {'B', '2', 1, 0, 0x78, 0x01};
  // A full flush ends on a byte boundary and clears the history, so the blocks after it refer to
  // nothing earlier. That is what lets the run be repeated any number of times.
  deflateInto(z, head.data(), head.size(), Z_FULL_FLUSH, container);
  Bytes run;
  if (runs)
    deflateInto(z, zeros.data(), zeros.size(), Z_FULL_FLUSH, run);
  for (uint32_t r = 0; r < runs; ++r) {
    container.insert(container.end(), run.begin(), run.end());
    check = adler32(check, zeros.data(), uInt(zeros.size()));
  }
  deflateInto(z, tail.data(), tail.size(), Z_FINISH, container);
  check = adler32(check, tail.data(), uInt(tail.size()));
  deflateEnd(&z);
  // zlib stores its checksum most significant byte first, unlike the container's own numbers.
  for (int shift = 24; shift >= 0; shift -= 8)
    container.push_back(uint8_t(check >> shift));
  return container;
}

TEST_F(ProgramBinaryContainer, InflationStopsAtItsBound) {
  // The same construction well below the bound reads, blob and all.
  ProgramBinaryContent small;
  ASSERT_EQ(read(deflatedBlobContainer((9 << 20) + 2), small), 0u);
  ASSERT_TRUE(small.blob);
  EXPECT_EQ(small.blob->size(), (9u << 20) + 2);
  // A valid body 20 bytes past the bound, from a small input.
  const Bytes container = deflatedBlobContainer(uint32_t(kMaxInflatedBodyBytes) + 2);
  EXPECT_LT(container.size(), 4u << 20);
  ProgramBinaryContent content;
  EXPECT_EQ(read(container, content), 2u);
  EXPECT_TRUE(content.empty());
}

//===----------------------------------------------------------------------===//
// Hostile input
//===----------------------------------------------------------------------===//

/// A read whose result is one of the codec's and whose content is either
/// whole or empty.
void expectCleanRead(uint32_t result, const ProgramBinaryContent &content) {
  // Which result comes back is left open, as a random change may hit the tag, the platform or the
  // structure, or may still read.
  EXPECT_TRUE(result == 0 || result == 2 || result == 3 || result == 4) << result;
  if (result != 0) {
    EXPECT_TRUE(content.empty());
  }
}

class ProgramBinaryHostileInput : public ProgramBinaryContainer {
protected:
  void SetUp() override {
    // The base fixture turns compression on, so it has to run before plain mode is chosen. A plain
    // body lets the tests change fields directly and lets rehash() work on the bytes.
    ProgramBinaryContainer::SetUp();
    setCompression(false);
    // One further variant in the vertex stage reaches the variant reader
    // and the vertex stage's extra flag.
    ProgramBinaryContent content;
    content.setMetadata(makeMetadata({V, F}, true));
    addStage(content, V, 1);
    addStage(content, F);
    valid = write(content);
  }
  // The unchanged container; tests copy it and leave it as it is.
  Bytes valid;
};

TEST_F(ProgramBinaryHostileInput, EveryPrefixIsRefused) {
  for (size_t length = 0; length < valid.size(); ++length) {
    Bytes bytes(valid.begin(), valid.begin() + long(length));
    // Gives the cut container a matching hash over its own last 8 bytes, so from 13 bytes up the
    // refusal has to come from the structure. Shorter prefixes stay unhashed.
    rehash(bytes);
    ProgramBinaryContent content;
    uint32_t result = read(bytes, content);
    ASSERT_NE(result, 0u) << "prefix " << length;
    expectCleanRead(result, content);
  }
}

TEST_F(ProgramBinaryHostileInput, EveryChangedByteReadsOrIsRefusedCleanly) {
  // Alternate changes: a small step in one byte, every bit in the next, so
  // counts and lengths get both near and far values.
  for (size_t i = 4; i + 8 < valid.size(); ++i) {
    const uint8_t change = i % 2 ? 0x01 : 0xFF;
    Bytes bytes = valid;
    bytes[i] ^= change;
    rehash(bytes);
    ProgramBinaryContent content;
    uint32_t result = read(bytes, content);
    expectCleanRead(result, content);
    // The helper's expectations don't stop the loop, so this ends it at the first bad byte and
    // names the change.
    if (HasFailure())
      FAIL() << "byte " << i << " changed by " << int(change);
  }
}

TEST_F(ProgramBinaryHostileInput, RandomSplicesReadOrAreRefusedCleanly) {
  // A fixed seed makes the rounds the same on every run, so a reported round number can be
  // repeated.
  std::mt19937 random(20261217);
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = valid;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // Picks a place from the first body byte to the last one before the hash. For 100 bytes that
      // is 4 to 91. The size is read anew because an earlier edit may have inserted bytes.
      const size_t at = 4 + random() % (bytes.size() - 12);
      const size_t span = 1 + random() % 16;
      Bytes splice(span);
      if (random() % 2) {
        for (uint8_t &b : splice)
          b = uint8_t(random());
      } else {
        // Copies a piece of the container itself, which puts plausible counts and lengths in the
        // wrong places; the other branch uses random bytes.
        const size_t from = random() % (bytes.size() - span);
        std::copy(bytes.begin() + long(from), bytes.begin() + long(from + span), splice.begin());
      }
      // Cuts an overwrite short at the hash: at 91 of 100 bytes the end is at most 92, so one byte
      // is replaced. Insertions use the whole splice.
      const size_t end = std::min(bytes.size() - 8, at + span);
      // About one edit in three inserts and shifts everything behind it, hash included; the others
      // overwrite and keep the size.
      if (random() % 3 == 0)
        bytes.insert(bytes.begin() + long(at), splice.begin(), splice.end());
      else
        std::copy(splice.begin(), splice.begin() + long(end - at), bytes.begin() + long(at));
    }
    // Once after all edits of the round, so that they are read together behind a matching hash.
    rehash(bytes);
    ProgramBinaryContent content;
    expectCleanRead(read(bytes, content), content);
    if (HasFailure())
      FAIL() << "round " << round;
  }
}

} // namespace
} // namespace qa
