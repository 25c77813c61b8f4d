// The program keys a link, an assembly vertex program and an internal
// fragment compile take from the hardware context's key images. Bit
// positions are written out from the key layout.
#include "hw/StageKeys.h"

#include "HardwareHalfFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

// Builds stage keys from a hardware context and reads the result back a bit at a time; keyBit
// counts bits from the least significant of a byte. A test writes the context's key images and the
// link inputs, then calls link, so each source can be told apart in the finished key. Tests that
// check which keys a setter marks zero the dirty word first. The last test replaces the
// shader-object calls with counting fakes, so that references can be balanced at each point where
// a compile can fail.
bool keyBit(const uint8_t* key, unsigned byte, unsigned bit) { return (key[byte] >> bit) & 1u; }

class StageKeys : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    // Points the context at the fixture's own workaround table, so a bit set in the middle of a
    // test reaches the next key build; the hull test relies on this.
    gpu.indirectState.waTable = &wa;
  }

  // Fills the destination with 0xEE before the copy, so a byte the copy leaves alone stays
  // recognisable. The 256 bytes must exceed the longest image, because a test reads the byte just
  // behind it.
  std::vector<uint8_t> link(uint32_t stage) {
    std::vector<uint8_t> key(256, 0xEE);
    copyStageKeyForLink(gpu, stage, inputs, key.data());
    return key;
  }

  StageKeyImages& keys() { return gpu.hardware.stageKeys; }
  // Starts zeroed for each test but lasts through its loops, so a row has to set again whatever an
  // earlier row changed.
  StageKeyLinkInputs inputs{};
};

// The vertex colour clamp lands where the key copy reads it back: byte 0
// bit 1 of the vertex image for shape 0, bit 0 of the geometry image with a
// geometry stage, of the domain image for tessellation alone; each change
// marks only that stage's key, and an unknown shape writes nothing.
TEST_F(StageKeys, TheVertexColourClampIsWrittenIntoTheLastStageBeforeRasterisation) {
  struct Case {
    const char* what;
    int32_t shape;
    // Points into the live image. The loop assigns fresh images in place, so the pointer keeps
    // naming the same byte; null stands for a shape that has no such byte.
    const uint8_t* byte;
    uint8_t bit;
    uint64_t dirty;
  } cases[] = {
      {"vertex and fragment", 0, &keys().vertex[0], 0x02, kPipelineDirtyVertexProgramKey},
      {"with geometry", 1, &keys().geometry[0], 0x01, kPipelineDirtyGeometryProgramKey},
      {"tessellation without geometry", 2, &keys().domain[0], 0x01, kPipelineDirtyDomainProgramKey},
      {"every stage", 3, &keys().geometry[0], 0x01, kPipelineDirtyGeometryProgramKey},
      {"no such shape", 4, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    keys() = StageKeyImages{};
    gpu.hardware.pipelineShape = c.shape;
    // The repeated true is the no-change case. For shape 0 the three passes mark the vertex key,
    // mark nothing, then mark it again as the bit is cleared.
    for (bool on : {true, true, false}) {
      gpu.hardware.dirty.pipelineDirty = 0;
      // Worked out before the setter runs, since the setter changes the very byte that is
      // compared.
      const bool changes = c.byte && ((*c.byte & c.bit) != 0) != on;
      setLastGeometryStageFlag(gpu, on);
      EXPECT_EQ(gpu.hardware.dirty.pipelineDirty, changes ? c.dirty : 0u) << c.what << " " << on;
      EXPECT_EQ(lastGeometryStageFlag(gpu), c.byte && on) << c.what << " " << on;
    }
    // The last pass turned the flag off, so the images must be all zero again; a bit still set
    // here was written to the wrong place.
    const StageKeyImages untouched{};
    EXPECT_EQ(std::memcmp(&keys(), &untouched, sizeof untouched), 0)
        << c.what << ": the flag is cleared again and nothing else was written";
  }
}

TEST_F(StageKeys, TheLastGeometryBitLandsInTheLastStageBeforeRasterisation) {
  struct Case {
    const char* what;
    int32_t shape;
    uint32_t stageMask;
    bool vertex, domain, geometry;
  } cases[] = {
      {"vertex and fragment", 0, StageMaskVertex | StageMaskFragment, true, false, false},
      {"with geometry", 1, StageMaskVertex | StageMaskGeometry | StageMaskFragment, false, false, true},
      {"tessellation without geometry", 2,
       StageMaskVertex | StageMaskTessControl | StageMaskTessEvaluation | StageMaskFragment, false, true, false},
      {"every stage", 3, 0x1F, false, false, true},
  };
  for (const Case& c : cases) {
    keys() = StageKeyImages{};
    // The shape in the context and the stage mask in the link inputs must describe the same set of
    // stages, so each row sets both.
    gpu.hardware.pipelineShape = c.shape;
    // The flag as the image of the shape's last stage holds it.
    keys().vertex[0] = c.shape == 0 ? 0x02 : 0;
    // Shapes 1 and 3 both end in the geometry stage, with or without tessellation before it, so
    // they share one flag location.
    keys().geometry[0] = c.shape == 1 || c.shape == 3 ? 0x01 : 0;
    keys().domain[0] = c.shape == 2 ? 0x01 : 0;
    inputs.stageMask = c.stageMask;
    // All three stages are linked for each shape, and just one of them may carry the bit. The
    // vertex key holds it in bit 1, the other two in bit 0.
    EXPECT_EQ(keyBit(link(KeyStageVertex).data(), 0, 1), c.vertex) << c.what;
    EXPECT_EQ(keyBit(link(KeyStageDomain).data(), 0, 0), c.domain) << c.what;
    EXPECT_EQ(keyBit(link(KeyStageGeometry).data(), 0, 0), c.geometry) << c.what;
  }
}

TEST_F(StageKeys, AttributeFormatsGoToVertexKeyBytes4To19WithBit0) {
  keys() = StageKeyImages{};
  keys().vertex[0] = 0x08; // user clip planes: kept
  uint8_t formats[16] = {};
  // Attribute i goes to key byte 4 + i, so the first and last attributes cover both ends of the
  // range: bytes 4 and 19.
  formats[0] = 14;
  formats[15] = 17;
  gpu.hardware.dirty.pipelineDirty = 0;
  setVertexKeyAttributeFormats(gpu, formats);
  // The kept 0x08 plus bit 0, which says that some format is set, gives 0x09.
  EXPECT_EQ(keys().vertex[0], 0x09);
  EXPECT_EQ(keys().vertex[4], 14);
  EXPECT_EQ(keys().vertex[19], 17);
  EXPECT_EQ(keys().vertex[20], 0) << "the clip-plane word is not touched";
  EXPECT_NE(gpu.hardware.dirty.pipelineDirty & kPipelineDirtyVertexProgramKey, 0u);

  // The same formats again change nothing; none at all clear bit 0.
  gpu.hardware.dirty.pipelineDirty = 0;
  setVertexKeyAttributeFormats(gpu, formats);
  EXPECT_EQ(gpu.hardware.dirty.pipelineDirty, 0u);
  const uint8_t none[16] = {};
  // The dirty word was just found to be 0, so the mark seen after this call is its own.
  setVertexKeyAttributeFormats(gpu, none);
  EXPECT_EQ(keys().vertex[0], 0x08);
  EXPECT_EQ(keys().vertex[4], 0);
  EXPECT_NE(gpu.hardware.dirty.pipelineDirty & kPipelineDirtyVertexProgramKey, 0u);
}

TEST_F(StageKeys, EachStageCopiesItsImageLength) {
  const struct {
    uint32_t stage;
    uint8_t* image;
    uint32_t bytes;
  } cases[] = {{KeyStageVertex, keys().vertex, kVertexKeyBytes},
               {KeyStageHull, keys().hull, kHullKeyBytes},
               {KeyStageDomain, keys().domain, kDomainKeyBytes},
               {KeyStageGeometry, keys().geometry, kGeometryKeyBytes},
               {KeyStageFragment, keys().fragment, kFragmentKeyBytes}};
  for (const auto& c : cases) {
    // The final byte stands for the image's length. Comparing whole images would not work, because
    // the key build rewrites bits near the start.
    std::memset(c.image, 0x5A, c.bytes);
    const std::vector<uint8_t> key = link(c.stage);
    EXPECT_EQ(key[c.bytes - 1], 0x5A) << c.stage;
    EXPECT_EQ(key[c.bytes], 0xEE) << c.stage << ": nothing past the image";
  }
  const std::vector<uint8_t> compute = link(5);
  EXPECT_EQ(compute, std::vector<uint8_t>(256, 0xEE)) << "the compute stage leaves the destination unchanged";
}

TEST_F(StageKeys, TheHullKeyTakesTheMetadatasFields) {
  inputs.metadata.hullVertexCount = 0x2A;
  inputs.metadata.hullSecondFlagBit5 = true;
  inputs.metadata.flags = 0x01;
  struct Case {
    // 0 sets bit 1, 2 sets bit 2, and 1 sets neither.
    uint8_t outputControl;
    bool bit1, bit2;
  } cases[] = {{0, true, false}, {1, false, false}, {2, false, true}};
  for (const Case& c : cases) {
    inputs.metadata.hullOutputControl = c.outputControl;
    const std::vector<uint8_t> key = link(KeyStageHull);
    // The count takes six bits across two bytes. 0x2A puts 0xA in the top half of byte 0 and 2 in
    // the low bits of byte 1, so 0x2A0 >> 4 gives 0x2A; the mask drops bit 2 of byte 1, which is a
    // separate flag.
    EXPECT_EQ(((key[0] | (key[1] << 8)) >> 4) & 0x3F, 0x2A);
    EXPECT_TRUE(keyBit(key.data(), 1, 2));
    EXPECT_EQ(keyBit(key.data(), 0, 1), c.bit1) << int(c.outputControl);
    EXPECT_EQ(keyBit(key.data(), 0, 2), c.bit2) << int(c.outputControl);
    EXPECT_FALSE(keyBit(key.data(), 0, 3)) << "the flag waits for its workaround";
  }
  // Nothing else changes between the last pass and the next link, so the bit that appears comes
  // from the workaround.
  wa.set(WaBit41_3);
  EXPECT_TRUE(keyBit(link(KeyStageHull).data(), 0, 3));
}

TEST_F(StageKeys, TheFragmentKeyTakesTheMetadataAndSampleShading) {
  struct Case {
    const char* what;
    uint8_t flags;
    uint8_t imageByte8;
    bool sampleShading;
    float minimum;
    // 0x33 is the image's own byte and 0x77 the context's. Flag 0x02 selects the context's byte;
    // flag 0x04 does so when byte 8 is 2 but not when it is 1.
    uint8_t byte9;
    bool byte1Bit0, byte1Bit2, byte2Bit1, byte2Bit2, byte2Bit3;
  } cases[] = {
      {"no flags", 0x00, 1, false, 0.0f, 0x33, false, false, false, false, false},
      {"flag 1 takes the context byte", 0x02, 1, false, 0.0f, 0x77, false, true, false, false, false},
      {"flag 2 with byte 8 above 1", 0x04, 2, false, 0.0f, 0x77, true, false, false, false, false},
      {"flag 2 with byte 8 of 1", 0x04, 1, false, 0.0f, 0x33, true, false, false, false, false},
      {"sample shading with minimum 0", 0x10, 1, true, 0.0f, 0x33, false, false, false, false, false},
      {"sample shading above 0", 0x10, 1, true, 0.25f, 0x33, false, false, true, false, false},
      {"flags 3 and 5", 0x28, 1, false, 0.0f, 0x33, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    // Bit 6 is set and bit 4 clear in the image, and the key must come out the other way round, so
    // neither can be a plain copy.
    keys().fragment[0] = 0x40;
    keys().fragment[8] = c.imageByte8;
    keys().fragment[9] = 0x33;
    inputs.metadata.flags = c.flags;
    inputs.contextKeyByte = 0x77;
    inputs.sampleShading = c.sampleShading;
    inputs.minSampleShading = c.minimum;
    const std::vector<uint8_t> key = link(KeyStageFragment);
    EXPECT_EQ(key[8], c.imageByte8) << c.what;
    EXPECT_EQ(key[9], c.byte9) << c.what;
    EXPECT_TRUE(keyBit(key.data(), 0, 4)) << c.what;
    EXPECT_FALSE(keyBit(key.data(), 0, 6)) << c.what;
    EXPECT_EQ(keyBit(key.data(), 1, 0), c.byte1Bit0) << c.what;
    EXPECT_EQ(keyBit(key.data(), 1, 2), c.byte1Bit2) << c.what;
    EXPECT_EQ(keyBit(key.data(), 2, 1), c.byte2Bit1) << c.what;
    EXPECT_EQ(keyBit(key.data(), 2, 2), c.byte2Bit2) << c.what;
    EXPECT_EQ(keyBit(key.data(), 2, 3), c.byte2Bit3) << c.what;
  }
  // Either of these source bits alone is enough to keep bit 4 out of the key.
  for (uint8_t source : {uint8_t(0x08), uint8_t(0x80)}) {
    gpu.hardware.shadow->fragmentKeySourceByte = source;
    EXPECT_FALSE(keyBit(link(KeyStageFragment).data(), 0, 4)) << int(source);
  }
}

TEST_F(StageKeys, AnAssemblyVertexProgramGetsTheLastGeometryBit) {
  keys().vertex[0] = 0x02;
  keys().vertex[5] = 0x99;
  uint8_t key[kVertexKeyBytes] = {};
  copyVertexKey(gpu, 0, true, key);
  EXPECT_TRUE(keyBit(key, 0, 1));
  EXPECT_FALSE(keyBit(key, 0, 2));
  EXPECT_EQ(key[5], 0x99);
  // The image still holds 0x02 and the buffer still holds the first result, so a clear bit 1 shows
  // that the arguments decide it and that the old value is overwritten.
  copyVertexKey(gpu, 1, false, key);
  EXPECT_FALSE(keyBit(key, 0, 1));
  EXPECT_TRUE(keyBit(key, 0, 2));
}

/// Shader objects that count their references and fail on request; the
/// release operations find the record through the one in use.
struct FakeShaderObjects {
  // A create adds one and a release takes one away. Zero at the end means balanced; a negative
  // count would mean one release too many.
  int metadata = 0, shaders = 0, shared = 0;
  /// 1 metadata, 2 shader, 3 variant cache, 4 cache after its compile info.
  int failAt = 0;
  // Just the addresses matter, as distinct non-null handles; the values are not read.
  int metadataToken = 0, shaderToken = 0, cacheToken = 0, sharedToken = 0;
  const uint8_t* keySeen = nullptr;

  // The operations capture nothing, so they reach the test's record through this static pointer.
  // It must be set before any of them runs.
  static FakeShaderObjects*& current() {
    static FakeShaderObjects* objects = nullptr;
    return objects;
  }

  static InternalFragmentCompileOps ops() {
    InternalFragmentCompileOps o{};
    o.createFragmentMetadata = [](void*) -> void* {
      FakeShaderObjects& f = *current();
      if (f.failAt == 1)
        return nullptr;
      ++f.metadata;
      return &f.metadataToken;
    };
    // These two flags must turn up as bit 0 of byte 1 and bit 2 of byte 2 in the finished key.
    o.metadataFlags = [](const void*) -> uint8_t { return 0x04 | 0x20; };
    o.releaseMetadata = [](void*) { --current()->metadata; };
    o.createIntermediateShader = [](void*, void*) -> void* {
      FakeShaderObjects& f = *current();
      if (f.failAt == 2)
        return nullptr;
      ++f.shaders;
      return &f.shaderToken;
    };
    o.releaseIntermediateShader = [](void*) { --current()->shaders; };
    o.createVariantCache = [](void*, void*, void*, const uint8_t* key, void** shared) -> void* {
      FakeShaderObjects& f = *current();
      f.keySeen = key;
      if (f.failAt == 3)
        return nullptr;
      // Counted before the failure at step 4, where the caller gets no cache but does hold a
      // shared reference that it must still release.
      ++f.shared;
      *shared = &f.sharedToken;
      return f.failAt == 4 ? nullptr : &f.cacheToken;
    };
    o.releaseCompileInfoShared = [](void*) { --current()->shared; };
    return o;
  }
};

TEST_F(StageKeys, AnInternalFragmentCompileFailsCleanlyAtEachStep) {
  const InternalFragmentCompileOps ops = FakeShaderObjects::ops();
  struct Case {
    int failAt;
    bool made;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}};
  for (const Case& c : cases) {
    FakeShaderObjects objects;
    FakeShaderObjects::current() = &objects;
    objects.failAt = c.failAt;
    uint8_t key[kFragmentKeyBytes] = {};
    // Starts non-null, so a failed compile has to write null itself to pass.
    void* cache = &objects;
    EXPECT_EQ(compileInternalFragmentProgram(gpu, ops, nullptr, nullptr, true, inputs, key, &cache), c.made)
        << c.failAt;
    EXPECT_EQ(cache, c.made ? &objects.cacheToken : nullptr) << c.failAt;
    EXPECT_EQ(objects.metadata, 0) << c.failAt << ": every metadata reference dropped";
    EXPECT_EQ(objects.shaders, 0) << c.failAt << ": every shader reference dropped";
    EXPECT_EQ(objects.shared, 0) << c.failAt << ": the compile info's counts dropped";
    // Failures 1 and 2 end before the variant cache is asked for, so no key has been handed over
    // in those cases.
    if (c.failAt == 0 || c.failAt >= 3) {
      EXPECT_EQ(objects.keySeen, key);
      EXPECT_TRUE(keyBit(key, 1, 0)) << "the new metadata's flag byte builds the key";
      EXPECT_TRUE(keyBit(key, 2, 2));
    }
  }
  // The records were locals of the loop, so the pointer would otherwise be left dangling.
  FakeShaderObjects::current() = nullptr;
}

} // namespace
} // namespace qa
