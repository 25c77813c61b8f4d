//===- ProgramMetadataRecordTest.cpp - A program's serialised record -------===//
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/base/BinaryStream.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Vs = 0, Tcs = 1, Tes = 2, Fs = 4, Cs = 5;

/// A program metadata object holding fresh stage objects, each with its
/// output list.
struct RecordProgram {
  explicit RecordProgram(std::initializer_list<uint32_t> stages, uint32_t internalMask = 0, bool lists = true) {
    for (uint32_t s : stages) {
      ShaderMetadata *stage = createShaderMetadata(uint8_t(s));
      if (!stage)
        continue;
      if (internalMask & 1u << s)
        stage->mPackedFlags |= PackedFlag::InternalStage;
      pm->setShaderMetadata(s, &stage->impl());
      if (lists)
        pm->createStageVaryingLists(s);
    }
  }
  ~RecordProgram() { ProgramMetadata::release(pm); }
  ShaderMetadataImpl &stage(uint32_t s) { return *pm->mShadersMetadata[s]; }

  ProgramMetadataImpl *pm = ProgramMetadata::create();
};

/// The program's record through copySerialized.
Bytes recordOf(ProgramMetadataImpl &pm) {
  Bytes bytes(size_t(pm.getSerializedSize()));
  uint64_t written = 0;
  pm.copySerialized(bytes.data(), bytes.size(), &written);
  EXPECT_EQ(written, bytes.size());
  return bytes;
}

template <class Write> Bytes writtenBy(Write write) {
  BinaryWriteStream out(true);
  write(out);
  return Bytes(out.getData(), out.getData() + out.getSize());
}

/// A little-endian u32 at \p offset.
uint32_t wordAt(const Bytes &bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

/// The tail of a record: rows 11 and 12 for stages without vertex or
/// fragment list parts (each list is one empty block count), row 13.
Bytes interfaceTail(uint32_t first, uint32_t last, uint8_t xfbPresent) {
  Bytes tail;
  auto word = [&tail](uint32_t value) {
    for (int i = 0; i < 4; ++i)
      tail.push_back(uint8_t(value >> 8 * i));
  };
  word(first);
  if (first != kNoStage)
    word(0);
  word(last);
  if (last != kNoStage)
    word(0);
  tail.push_back(xfbPresent);
  return tail;
}

GlslVariable builtInUniform(const char *name, std::vector<uint32_t> locations) {
  GlslVariable record;
  record.name = name;
  record.locations = std::move(locations);
  record.glType = GL_FLOAT_VEC4;
  return record;
}

/// A vertex and fragment program with something in each optional part:
/// an output varying captured by transform feedback, a vertex attribute, a
/// built-in attribute and output, a kept built-in uniform.
struct FullProgram : RecordProgram {
  FullProgram() : RecordProgram({Vs, Fs}) {
    __GLSLvariableType vec4;
    vec4.baseTypeCode = BaseTypeCode::Float;
    vec4.rows = 4;
    pm->mOutVaryingList[Vs]->addVarying("colour", vec4, 0, 0, kUserVaryingUsage, 0, false);
    pm->linkStageVaryingLists(Vs, false);
    pm->linkStageVaryingLists(Fs, false);
    AttributeShape shape;
    shape.location = 3;
    shape.glType = GL_FLOAT_VEC4;
    stage(Vs).attributeLocations.addEntry("position", shape);
    stage(Vs).builtinAttributes.push_back({"gl_VertexID", 1});
    stage(Vs).mDrawParamUniformNames = {"drawBase"};
    stage(Fs).builtinFragmentOutputs.push_back({"gl_FragDepth", 0, GL_FLOAT, 1});
    stage(Fs).mOutputBlocks.push_back({"Lighting", 1});
    pm->mStoredBuiltInUniforms.emplace(4, builtInUniform("gl_ModelViewMatrix", {4, 5}));
    pm->xfbVaryings = new XfbVaryingList;
    pm->xfbVaryings->init(pm);
    const char *names[] = {"colour"};
    pm->xfbVaryings->setFromProgram(1, names, kXfbInterleavedAttribs, false);
    pm->xfbVaryings->resolve(*pm->mOutVaryingList[Vs]);
    pm->xfbLayout = XfbBufferLayouts::create();
    pm->separable = 1;
    pm->linked = 1;
    pm->usesDriverUniforms = 1;
    pm->updateGeometryPipelineKind();
  }
};

/// Reads \p bytes, returning the stream's error through the result and the
/// object (released by the caller) through \p out.
struct ReadBack {
  explicit ReadBack(const Bytes &bytes) { passed = readProgramMetadata(bytes.data(), bytes.size(), &pm, &consumed); }
  ~ReadBack() { ProgramMetadata::release(pm); }
  bool passed = false;
  ProgramMetadataImpl *pm = nullptr;
  uint64_t consumed = 0;
};

// The stream is built once and reused until a stage is dirty: a change
// made without marking a stage leaves the size as it was; marking any one
// stage rebuilds it (the new name adds its 4 bytes) and clears every
// stage's flag.
TEST(ProgramMetadataRecord, CachedStreamIsReusedUntilAStageIsDirty) {
  RecordProgram p({Vs, Fs});
  const uint64_t first = p.pm->getSerializedSize();
  ASSERT_GT(first, 0u);
  const BinaryWriteStream *cached = p.pm->mCachedStream;
  p.stage(Vs).mDrawParamUniformNames = {"abc"};
  EXPECT_EQ(p.pm->getSerializedSize(), first);
  EXPECT_EQ(p.pm->mCachedStream, cached);
  for (uint32_t dirty : {Vs, Fs}) {
    SCOPED_TRACE(dirty);
    p.stage(dirty).mDirty = 1;
    p.stage(Vs ^ Fs ^ dirty).mDirty = 0;
    p.stage(Vs).mDrawParamUniformNames.push_back("abc");
    const uint64_t before = first + 4 * (p.stage(Vs).mDrawParamUniformNames.size() - 1);
    EXPECT_EQ(p.pm->getSerializedSize(), before + 4);
    EXPECT_EQ(p.stage(Vs).mDirty, 0);
    EXPECT_EQ(p.stage(Fs).mDirty, 0);
  }
}

TEST(ProgramMetadataRecord, CopyingDropsTheCache) {
  RecordProgram p({Cs});
  const uint64_t size = p.pm->getSerializedSize();
  ASSERT_NE(p.pm->mCachedStream, nullptr);
  Bytes full(static_cast<size_t>(size));
  uint64_t written = 7;
  p.pm->copySerialized(full.data(), size, &written);
  EXPECT_EQ(written, size);
  EXPECT_EQ(p.pm->mCachedStream, nullptr);
  Bytes part(4, 0xAA);
  p.pm->copySerialized(part.data(), 3, &written);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(Bytes(part.begin(), part.begin() + 3), Bytes(full.begin(), full.begin() + 3));
  EXPECT_EQ(part[3], 0xAA);
  EXPECT_EQ(p.pm->mCachedStream, nullptr);
}

// A compute-only program without lists, byte by byte: the header's five
// flags, the storage blocks, the fragment outputs, no kept uniforms, six
// absent output lists, no patch constants, no layouts; then the mask 0x20
// and the one stage record, the uniform store, no built-in uniforms, the
// compute stage as first and last interface stage and no captures.
TEST(ProgramMetadataRecord, ComputeOnlyLayout) {
  RecordProgram p({Cs}, 0, false);
  const Bytes record = recordOf(*p.pm);
  Bytes expected = {0, 0, 0, 0, 4};
  auto append = [&expected](const Bytes &part) { expected.insert(expected.end(), part.begin(), part.end()); };
  append(writtenBy([&](BinaryWriteStream &out) { __GLssboManager().write(out); }));
  append(writtenBy([&](BinaryWriteStream &out) { FragOutputBindingMap().writeFragOutputs(out); }));
  append({0, 0, 0, 0, /* lists */ 0, 0, 0, 0, 0, 0, /* patch */ 0, /* layouts */ 0, /* mask */ 0x20});
  RecordProgram reference({Cs}, 0, false);
  append(writtenBy([&](BinaryWriteStream &out) { ShaderMetadata::write(&reference.stage(Cs), out); }));
  append(writtenBy([&](BinaryWriteStream &out) { ProgramUniformsImpl(2029).writeSerialized(out); }));
  append({0, 0, 0, 0});
  append(interfaceTail(Cs, Cs, 0));
  EXPECT_EQ(record, expected);
}

// Stages that are all internal leave no interface stage: 6 and 6 and no
// list records; captures need a vertex-processing stage.
TEST(ProgramMetadataRecord, InterfaceStageIndicesAndCapturePresence) {
  struct Case {
    const char *what;
    std::initializer_list<uint32_t> stages;
    uint32_t internalMask;
    bool captures;
    Bytes tail;
  };
  const Case cases[] = {
      {"all internal", {Tcs, Tes}, 1u << Tcs | 1u << Tes, false, interfaceTail(6, 6, 0)},
      {"internal stages with captures", {Tcs, Tes}, 1u << Tcs | 1u << Tes, true, interfaceTail(6, 6, 1)},
      {"compute with captures", {Cs}, 0, true, interfaceTail(5, 5, 0)},
      {"evaluation between internal stages", {Tcs, Tes, Cs}, 1u << Tcs | 1u << Cs, false, interfaceTail(2, 2, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecordProgram p(c.stages, c.internalMask);
    if (c.captures) {
      p.pm->xfbVaryings = new XfbVaryingList;
      p.pm->xfbVaryings->init(p.pm);
    }
    Bytes record = recordOf(*p.pm);
    Bytes captures;
    if (c.captures && c.tail.back())
      captures = writtenBy([&](BinaryWriteStream &out) { p.pm->xfbVaryings->write(out); });
    ASSERT_GE(record.size(), c.tail.size() + captures.size());
    record.resize(record.size() - captures.size());
    EXPECT_EQ(Bytes(record.end() - long(c.tail.size()), record.end()), c.tail);
  }
}

// Rows 11 and 12 must name a stage the record holds; in a compute-only
// record their words sit 17 and 9 bytes before the end. A 6 in row 12
// reads no list: the output list's 4 bytes stay unread past row 13's byte.
TEST(ProgramMetadataRecord, InterfaceStageMustBePresent) {
  RecordProgram p({Cs}, 0, false);
  const Bytes record = recordOf(*p.pm);
  struct Case {
    size_t fromEnd;
    uint32_t stage;
    bool passes;
    uint64_t unread;
  };
  const Case cases[] = {
      {17, 5, true, 0},      {17, 4, false, 0}, {17, 0, false, 0}, {17, 7, false, 0},
      {17, 0xFFFFFFFFu, false, 0}, {9, 4, false, 0},  {9, 6, true, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.fromEnd << " " << c.stage);
    Bytes bytes = record;
    std::memcpy(bytes.data() + bytes.size() - c.fromEnd, &c.stage, 4);
    uint32_t error = 0;
    ProgramMetadataImpl *pm = nullptr;
    uint64_t consumed = 0;
    EXPECT_EQ(readProgramMetadata(bytes.data(), bytes.size(), &pm, &consumed, &error), c.passes);
    EXPECT_EQ(error, c.passes ? 0u : 2u);
    EXPECT_EQ(pm != nullptr, c.passes);
    EXPECT_EQ(consumed, c.passes ? bytes.size() - c.unread : 0u);
    ProgramMetadata::release(pm);
  }
}

// Row 10 rebuilds the map the reader got from row 4: each record under its
// first location (0 without one), the first record of a key kept.
TEST(ProgramMetadataRecord, BuiltInUniformsAreRekeyedByTheirFirstLocation) {
  struct Case {
    const char *what;
    std::vector<std::pair<uint32_t, GlslVariable>> stored;
    std::vector<std::pair<uint32_t, const char *>> read;
  };
  const Case cases[] = {
      {"key 7, location 9", {{7, builtInUniform("a", {9})}}, {{9, "a"}}},
      {"no location", {{3, builtInUniform("a", {})}}, {{0, "a"}}},
      {"same first location", {{1, builtInUniform("a", {8, 2})}, {2, builtInUniform("b", {8})}}, {{8, "a"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecordProgram p({Vs});
    for (const auto &entry : c.stored)
      p.pm->mStoredBuiltInUniforms.emplace(entry.first, entry.second);
    ReadBack back(recordOf(*p.pm));
    ASSERT_TRUE(back.passed);
    ASSERT_EQ(back.pm->mStoredBuiltInUniforms.size(), c.read.size());
    for (const auto &entry : c.read) {
      auto found = back.pm->mStoredBuiltInUniforms.find(entry.first);
      ASSERT_NE(found, back.pm->mStoredBuiltInUniforms.end());
      EXPECT_EQ(found->second.name, entry.second);
    }
  }
}

// The reloaded object holds what the record carries, wired as a link
// wires it, and writes the same bytes again. The kept built-in uniforms
// come back re-keyed by their first location (4 here, as written).
TEST(ProgramMetadataRecord, RoundTripKeepsTheRecord) {
  FullProgram p;
  p.pm->infoLog.appendText("warning\n");
  p.pm->internalLog.showIds = false;
  const Bytes record = recordOf(*p.pm);
  ProgramMetadataImpl *pm = p.pm;
  p.pm = nullptr;
  const bool passed = ProgramMetadata::roundTrip(pm);
  p.pm = pm;
  ASSERT_TRUE(passed);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(recordOf(*pm), record);
  EXPECT_STREQ(pm->infoLog.getText(), "warning\n");
  EXPECT_FALSE(pm->internalLog.showIds);
  EXPECT_TRUE(pm->internalLog.showCategory);
  EXPECT_EQ(pm->getStageMask(), 1u << Vs | 1u << Fs);
  EXPECT_EQ(pm->separable, 1);
  EXPECT_EQ(pm->linked, 1);
  EXPECT_EQ(pm->usesDriverUniforms, 1);
  EXPECT_EQ(pm->geometryPipelineKind, 0u);
  EXPECT_EQ(pm->mShadersMetadata[Vs]->varyingList, pm->mOutVaryingList[Vs]);
  EXPECT_EQ(pm->mShadersMetadata[Fs]->inputVaryingList, pm->mOutVaryingList[Vs]);
  int32_t location = -1;
  EXPECT_EQ(pm->getAttribLocation("position", location), 0u);
  EXPECT_EQ(location, 3);
  EXPECT_EQ(pm->getActiveAttributeCount(), 2u);
  ASSERT_NE(pm->xfbVaryings, nullptr);
  EXPECT_EQ(pm->xfbVaryings->getCount(), 1u);
  EXPECT_NE(pm->xfbLayout, nullptr);
  ASSERT_EQ(pm->mStoredBuiltInUniforms.count(4), 1u);
  EXPECT_EQ(pm->mStoredBuiltInUniforms.at(4).name, "gl_ModelViewMatrix");
  ASSERT_EQ(pm->mShadersMetadata[Fs]->builtinFragmentOutputs.size(), 1u);
  EXPECT_EQ(pm->mShadersMetadata[Fs]->mOutputBlocks.size(), 1u);
}

// The linker makes its stage objects without a stage; the reader makes
// each for the stage of its slot, and the stage decides which property
// block and tail the record holds. The slot names the stage, or no record
// of a linked program would read back.
TEST(ProgramMetadataRecord, StageObjectsMadeWithoutTheirStageReadBack) {
  for (uint32_t s = 0; s < ProgramMetadataImpl::kStageCount; ++s) {
    SCOPED_TRACE(s);
    ProgramMetadataImpl *pm = ProgramMetadata::create();
    ASSERT_NE(pm, nullptr);
    auto *stage = new ShaderMetadataImpl;
    pm->setShaderMetadata(s, stage);
    EXPECT_EQ(stage->mStage, s);
    const Bytes record = recordOf(*pm);
    ASSERT_TRUE(ProgramMetadata::roundTrip(pm));
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(recordOf(*pm), record);
    ProgramMetadata::release(pm);
  }
}

// Captures the nearest vertex-processing stage's outputs cannot resolve
// fail the read, and the round trip leaves no object.
TEST(ProgramMetadataRecord, RoundTripFailsOnCapturesThatDoNotResolve) {
  FullProgram p;
  p.pm->mOutVaryingList[Vs]->clear();
  ProgramMetadataImpl *pm = p.pm;
  p.pm = nullptr;
  EXPECT_FALSE(ProgramMetadata::roundTrip(pm));
  EXPECT_EQ(pm, nullptr);
}

// On reading, the captures resolve against the outputs of the nearest
// present stage among geometry, evaluation, control and vertex.
TEST(ProgramMetadataRecord, CapturesResolveAgainstTheNearestVertexProcessingStage) {
  struct Case {
    const char *what;
    std::initializer_list<uint32_t> stages;
    uint32_t holder;
    bool passes;
  };
  const Case cases[] = {
      {"vertex", {Vs, Fs}, Vs, true},
      {"evaluation after vertex", {Vs, Tes, Fs}, Tes, true},
      {"only the vertex stage has it", {Vs, Tes, Fs}, Vs, false},
      {"control without evaluation", {Vs, Tcs}, Tcs, true},
  };
  __GLSLvariableType vec4;
  vec4.baseTypeCode = BaseTypeCode::Float;
  vec4.rows = 4;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecordProgram p(c.stages);
    p.pm->mOutVaryingList[c.holder]->addVarying("colour", vec4, 0, 0, kUserVaryingUsage, 0, false);
    p.pm->xfbVaryings = new XfbVaryingList;
    p.pm->xfbVaryings->init(p.pm);
    const char *names[] = {"colour"};
    p.pm->xfbVaryings->setFromProgram(1, names, kXfbInterleavedAttribs, false);
    ReadBack back(recordOf(*p.pm));
    EXPECT_EQ(back.passed, c.passes);
    if (back.pm) {
      ASSERT_NE(back.pm->xfbVaryings, nullptr);
      EXPECT_EQ(back.pm->xfbVaryings->getCount(), 1u);
    }
  }
}

// Every cut of a real record, and random bytes, fail with no object; the
// sanitizer's leak check shows a failed read that keeps what it made.
TEST(ProgramMetadataRecord, TruncatedAndRandomBytesFail) {
  FullProgram p;
  const Bytes record = recordOf(*p.pm);
  ASSERT_TRUE(ReadBack(record).passed);
  for (size_t length = 0; length < record.size(); ++length) {
    ReadBack back(Bytes(record.begin(), record.begin() + long(length)));
    EXPECT_FALSE(back.passed) << length;
    EXPECT_EQ(back.pm, nullptr) << length;
  }
  std::mt19937 random(86);
  for (int i = 0; i < 300; ++i) {
    Bytes bytes(size_t(random() % 512));
    for (uint8_t &byte : bytes)
      byte = uint8_t(random());
    ReadBack back(bytes);
    EXPECT_FALSE(back.passed) << i;
    EXPECT_EQ(back.pm, nullptr) << i;
  }
}

// Row 1's shape byte is one of the five shapes; the flags' values are
// kept as written.
TEST(ProgramMetadataRecord, PipelineShapeBeyondTheShapesFails) {
  RecordProgram p({Cs}, 0, false);
  const Bytes record = recordOf(*p.pm);
  for (uint8_t shape : {0, 3, 4, 5, 255}) {
    Bytes bytes = record;
    bytes[2] = 7;
    bytes[4] = shape;
    ReadBack back(bytes);
    EXPECT_EQ(back.passed, shape <= 4) << int(shape);
    if (back.pm) {
      EXPECT_EQ(back.pm->geometryPipelineKind, shape);
      EXPECT_EQ(back.pm->hasDefaultTessControl, 7);
    }
  }
}

// Counts in the header that the bytes left cannot hold fail before
// anything is sized by them.
TEST(ProgramMetadataRecord, CountsBeyondTheBytesFail) {
  RecordProgram p({Cs}, 0, false);
  const Bytes record = recordOf(*p.pm);
  const size_t header = 5 + writtenBy([&](BinaryWriteStream &out) { __GLssboManager().write(out); }).size() +
                        writtenBy([&](BinaryWriteStream &out) { LocationBindingMap().write(out); }).size();
  ASSERT_EQ(wordAt(record, header), 0u);
  for (uint32_t count : {0x10000u, 0xFFFFFFFFu}) {
    Bytes bytes = record;
    std::memcpy(bytes.data() + header, &count, 4);
    uint32_t error = 0;
    ProgramMetadataImpl *pm = nullptr;
    uint64_t consumed = 0;
    EXPECT_FALSE(readProgramMetadata(bytes.data(), bytes.size(), &pm, &consumed, &error)) << count;
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(pm, nullptr);
  }
}

} // namespace
} // namespace qa
