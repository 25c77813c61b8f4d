// The path choice of a pixel transfer over a fixture FormatInfo table, on
// a hand-made context: invalid ids, the depth and stencil rules, the CPU
// paths' gates, compressed destinations, layouts the GPU cannot write,
// the pixel-transfer and integer-format selectors, and the trace lines,
// all with values taken from the path rules.
#include "core/pixel/PixelOp.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qa {
namespace {

// Fixture ids: a client RGBA8 layout, a surface of the same bytes, a
// surface of other bytes, one the GPU cannot write, a compressed one, the
// two layouts compressed destinations are judged against, and a listed
// small-conversion destination.
constexpr int32_t kClient = 10, kSameBytes = 400, kOtherBytes = 401, kUnwritable = 402, kCompressed = 403,
                  kSignedJudge = 322, kUnsignedJudge = 343, kListed = 73;

// Shared by the whole process and changed in place by several tests, so no test may count on what
// the last one left. SetUp fills it again each time.
std::array<FormatInfo, kFormatIdCount> pathFixtureTable;

// The id arrives unsigned, so a negative one wraps to a huge value and fails the same bound: -1
// becomes 4294967295 and gives null, never an index before the table.
const FormatInfo* pathFixtureLookup(uint32_t id) { return id < kFormatIdCount ? &pathFixtureTable[id] : nullptr; }

/// A view the GPU reads or writes through an RGBA8 descriptor, with
/// \p stage as its sampling (or packing) stage variant.
FormatView gpuView(uint32_t kind, uint32_t stage) {
  FormatView v{};
  v.descriptor = pixelFormat(PixelFormatRow::Rgba8);
  v.pathKind = kind;
  v.surfaceFormatOverride = kNoSurfaceFormatOverride;
  v.shaderId = stage;
  v.shaderVariant = 14;
  return v;
}

/// A view the GPU cannot read or write: stage variant 255.
FormatView noGpuView() {
  FormatView v{};
  v.surfaceFormatOverride = kNoSurfaceFormatOverride;
  v.shaderId = 255;
  return v;
}

// Writes a whole record, so a field without a parameter returns to its default even if a test had
// changed it. The id must lie in the table, as nothing checks it here.
void setRecord(int32_t id, uint8_t formatClass, uint8_t type, uint32_t bytes, uint32_t equivalent,
               FormatView unpack, FormatView pack) {
  FormatInfo& r = pathFixtureTable[size_t(id)];
  r = FormatInfo{};
  r.formatClass = formatClass;
  r.typeCode = type;
  r.bytesPerPixel = bytes;
  // Two ids count as the same bytes when this value matches. Ids 10 and 400 both carry 10, so a
  // copy between them needs no conversion; 401 carries itself and so differs from 10.
  r.equivalentId = equivalent;
  r.unpackView = unpack;
  r.packView = pack;
}

void fillPathFixtureTable() {
  const FormatView direct = gpuView(PathDirect, 100);
  // Clears each record first, including those the fixture never names, so that only the ids set
  // below hold a usable layout.
  for (FormatInfo& r : pathFixtureTable)
    r = FormatInfo{};
  setRecord(kClient, FormatClassRgba, TypeUnsignedByte, 4, kClient, direct, direct);
  setRecord(kSameBytes, FormatClassRgba, TypeUnsignedByte, 4, kClient, direct, direct);
  setRecord(kOtherBytes, FormatClassBgra, TypeUnsignedByte, 4, kOtherBytes, direct, gpuView(PathSingleComponentShorts, 101));
  // Differs from the record above mainly in its write view, whose stage of 255 marks a layout the
  // GPU cannot write. Reading it stays possible.
  setRecord(kUnwritable, FormatClassBgra, TypeUnsignedByte, 4, kUnwritable, direct, noGpuView());
  setRecord(kCompressed, FormatClassRgba, TypeCompressedBlock, 16, kCompressed, direct, noGpuView());
  // The write stages 122 and 143 are unique in the table. The compressed-destination test finds
  // them again in dstWriteFormat and so learns which of the two layouts was consulted.
  setRecord(kSignedJudge, FormatClassRgba, TypeUnsignedByte, 4, kSignedJudge, direct, gpuView(PathDirect, 122));
  setRecord(kUnsignedJudge, FormatClassRgba, TypeFloat, 16, kUnsignedJudge, direct, gpuView(PathDirect, 143));
  // Carries its own id as equivalent, which rules out the plain copy from the client layout and
  // lets the small conversion be reached.
  setRecord(kListed, FormatClassRgba, TypeUnsignedByte, 4, kListed, direct, gpuView(PathSingleComponentShorts, 102));
}

// Answers only where the storage lives. Both map and unmap refuse, so a path has to be chosen from
// residency, formats and settings without touching any pixels.
class FixtureOperand : public PixelOpOperand {
public:
  explicit FixtureOperand(bool memory) : memory_(memory) {}
  bool isSystemMemory() const override { return memory_; }
  bool map(PixelOp&, void**, uint32_t) override { return false; }
  bool unmap(PixelOp&, bool) override { return false; }

private:
  bool memory_;
};

/// A path class as a user builds one: its chooser traces the choice.
class FixturePixelOp : public PixelOp {
public:
  using PixelOp::PixelOp;
  int32_t choosePath() override {
    const int32_t chosen = whichPxFuncToCall();
    // Must follow the choice, since the line it prints names the chosen path. It prints only under
    // the debug setting that choose() turns on.
    tracePath(false, "");
    return chosen;
  }
  void checkFormatConversion(bool& conversion, bool& covered) override {
    // Leaves covered false for good, so the integer-format check alone can ask for a conversion.
    conversion = covered = false;
    checkIntegerFormats(conversion);
  }
};

// The defaults describe a 4 x 4 upload from client memory into a GPU surface of the same bytes,
// which takes the CPU copy. Each test changes just the fields its rule depends on.
struct Transfer {
  PixelOp::Kind kind = PixelOp::KindTexImage;
  uint8_t clientFormat = FormatClassRgba;
  int32_t src = kClient, dst = kSameBytes;
  bool srcMemory = true, dstMemory = false;
  int32_t width = 4, height = 4;
  bool checkGpuIdle = false;
};

class PixelOpPaths : public testing::Test {
protected:
  void SetUp() override {
    fillPathFixtureTable();
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    initPixelTransferDefaults(ctx);
    // Open by default, because a closed mask sends depth-only and stencil-only uploads to
    // software. The write-mask test sets its own value for each case.
    ctx->raster.depthWriteMask = 1;
    setCurrentGlContext(ctx);
    // Settings are global to the process. The copy is taken before the two changes below, so
    // TearDown can hand the next test the values found here.
    saved = settings();
    settings().OGL_cpuPixelOpsEnable = 0;
    settings().OGL_gpuPixelOpsDebug = 0;
  }
  void TearDown() override {
    settings() = saved;
    // The context stops being current before its parts are released, so nothing can reach it
    // through the current-context pointer while it is torn down.
    setCurrentGlContext(nullptr);
    releasePixelTransferDefaults(ctx);
    freeGlContext(ctx);
  }

  /// The path of \p t, and in \p trace the line it printed with the
  /// debug setting on.
  int32_t choose(const Transfer& t, std::string* trace = nullptr, FixturePixelOp** keep = nullptr) {
    // Each call builds a new operation and drops the previous one, so the fields a test reads
    // through op afterwards belong to its latest choice.
    op = std::make_unique<FixturePixelOp>(t.kind, ctx, 0, 0, 0, t.width, t.height, 1, t.clientFormat,
                                          uint8_t(TypeUnsignedByte), t.src, t.dst, 0, t.checkGpuIdle,
                                          pathFixtureLookup);
    op->srcOperand = std::make_unique<FixtureOperand>(t.srcMemory);
    op->dstOperand = std::make_unique<FixtureOperand>(t.dstMemory);
    // The setting and the capture have to be in place before getPath(), as the trace is printed
    // during the choice. Without a trace argument the choice runs silently.
    settings().OGL_gpuPixelOpsDebug = trace ? 1 : 0;
    if (trace)
      testing::internal::CaptureStdout();
    const int32_t path = op->getPath();
    if (trace)
      *trace = testing::internal::GetCapturedStdout();
    settings().OGL_gpuPixelOpsDebug = 0;
    return path;
  }

  GlContext* ctx = nullptr;
  SettingsValues saved;
  std::unique_ptr<FixturePixelOp> op;
};

TEST_F(PixelOpPaths, InvalidIdsAreErrors) {
  std::string trace;
  Transfer t;
  // The trace prints ids in hexadecimal: 437 is 1b5, and the destination 400 is 190.
  t.src = 437;
  EXPECT_EQ(choose(t, &trace), PixelOp::PathError);
  EXPECT_EQ(trace, "ERROR=WhichPxFuncToCall(TexImg,src=1b5,dst=190)--BAD TOKEN\n");
  t.src = kClient;
  t.dst = kNoFormatId;
  EXPECT_EQ(choose(t), PixelOp::PathError);
  t.dst = -1;
  EXPECT_EQ(choose(t), PixelOp::PathError) << "a negative destination id, taken unsigned";
}

TEST_F(PixelOpPaths, DepthAndStencilFollowTheWriteMask) {
  struct Case {
    const char* what;
    PixelOp::Kind kind;
    uint8_t clientFormat;
    uint8_t writeMask;
    bool software;
  };
  const Case cases[] = {
      {"depth upload, mask off", PixelOp::KindTexImage, FormatClassDepthComponent, 0, true},
      {"stencil upload, mask off", PixelOp::KindTexImage, FormatClassStencilIndex, 0, true},
      {"depth-stencil upload, mask off", PixelOp::KindTexImage, FormatClassDepthStencil, 0, false},
      {"depth upload, mask on", PixelOp::KindTexImage, FormatClassDepthComponent, 1, false},
      {"depth glDrawPixels, mask on", PixelOp::KindDrawPixels, FormatClassDepthComponent, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the operation is built, and for each case, because the context carries the last
    // case's mask over.
    ctx->raster.depthWriteMask = c.writeMask;
    Transfer t;
    t.kind = c.kind;
    t.clientFormat = c.clientFormat;
    std::string trace;
    const int32_t path = choose(t, &trace);
    // Only the software verdict is compared. Cases that stay off it may take any other path.
    EXPECT_EQ(path == PixelOp::PathSoftware, c.software) << path;
    if (c.software) {
      // The id 10 prints as "a" padded to three characters. The ternary works because
      // KindDrawPixels is zero and the table uses just two kinds.
      EXPECT_EQ(trace, std::string("SWPath=WhichPxFuncToCall(") + (c.kind ? "TexImg" : "DrawPx") +
                           ",src=a  ,dst=190)--GPU PxOps disabled\n");
    }
    // Both records in the table are colour layouts, so this can only come from the client format
    // given to the operation.
    EXPECT_TRUE(op->isDepthStencil);
    EXPECT_EQ(op->hasStencil, c.clientFormat != FormatClassDepthComponent);
  }
}

TEST_F(PixelOpPaths, TheCpuSettingSendsColourToSoftwareOnly) {
  settings().OGL_cpuPixelOpsEnable = 1;
  EXPECT_EQ(choose(Transfer{}), PixelOp::PathSoftware);
  // Both sides are marked for CPU access although the destination operand is not in system memory.
  EXPECT_TRUE(op->srcCpuAccess && op->dstCpuAccess);
  Transfer depth;
  depth.clientFormat = FormatClassDepthComponent;
  EXPECT_NE(choose(depth), PixelOp::PathSoftware) << "depth with the mask on still takes the GPU choosers";
}

TEST_F(PixelOpPaths, EqualLayoutsCopyOnTheCpuUnlessTheGpuMayStillUseTheTexture) {
  std::string trace;
  EXPECT_EQ(choose(Transfer{}, &trace), PixelOp::PathCpuMemcpy);
  EXPECT_EQ(trace, "CpuMemcpy=WhichPxFuncToCall(TexImg,src=a  ,dst=190)\n");
  Transfer readBack;
  readBack.kind = PixelOp::KindReadPixels;
  readBack.src = kSameBytes;
  readBack.dst = kClient;
  readBack.srcMemory = false;
  readBack.dstMemory = true;
  EXPECT_EQ(choose(readBack), PixelOp::PathCpuMemcpy);
  Transfer guarded;
  // With the idle check on, the CPU copy needs the destination's texture storage. This operation
  // has no texture, so the copy is refused although the bytes match.
  guarded.checkGpuIdle = true;
  EXPECT_EQ(choose(guarded), PixelOp::PathUploadThroughTemporary) << "no texture storage: no CPU access";
  op->cpuCopyAllowed = false;
  op->pathChosen = false;
  EXPECT_EQ(choose(Transfer{}), PixelOp::PathCpuMemcpy) << "a new operation allows it again";
}

TEST_F(PixelOpPaths, SmallUploadsConvertOnTheCpuUpTo40000Bytes) {
  Transfer t;
  t.dst = kListed;
  // At 4 bytes a pixel, 100 x 100 is exactly 40000 bytes and still converts on the CPU; 101 x 100
  // is 40400 and does not.
  t.width = 100;
  t.height = 100;
  EXPECT_EQ(choose(t), PixelOp::PathSmallCpuConvert);
  t.width = 101;
  EXPECT_EQ(choose(t), PixelOp::PathUploadThroughTemporary);
  // Now 4 x 100 pixels, or 1600 bytes, far below the limit, so the kind of transfer is what rules
  // out the CPU conversion.
  t.width = 4;
  t.kind = PixelOp::KindGetTexImage;
  t.src = kListed;
  t.dst = kClient;
  t.srcMemory = false;
  t.dstMemory = true;
  EXPECT_EQ(choose(t), PixelOp::PathReadBackThroughTemporary) << "only uploads and pixel draws";
}

TEST_F(PixelOpPaths, CompressedDestinationsTakeTheBlockPathsByResidency) {
  struct Case {
    bool srcMemory, dstMemory;
    int32_t path;
  };
  const Case cases[] = {{true, true, 12}, {true, false, 9}, {false, true, 10}, {false, false, 11}};
  for (const Case& c : cases) {
    Transfer t;
    t.dst = kCompressed;
    t.srcMemory = c.srcMemory;
    t.dstMemory = c.dstMemory;
    EXPECT_EQ(choose(t), c.path);
    EXPECT_EQ(op->dstFormat, kCompressed) << "the destination stays";
    EXPECT_EQ(op->dstWriteFormat, 122) << "judged against the unsigned-byte source's layout";
  }
  // choose() still passes unsigned byte as the client type, so the switch from 122 to 143 follows
  // the type in the source's record.
  pathFixtureTable[kClient].typeCode = TypeFloat;
  Transfer t;
  t.dst = kCompressed;
  choose(t);
  EXPECT_EQ(op->dstWriteFormat, 143);
}

TEST_F(PixelOpPaths, AConversionTheGpuCannotWriteGoesToSoftware) {
  // Other bytes whose write view needs the conversion shader, into a
  // layout the GPU cannot write.
  pathFixtureTable[kUnwritable].packView.pathKind = PathSingleComponentShorts;
  Transfer t;
  t.dst = kUnwritable;
  std::string trace;
  EXPECT_EQ(choose(t, &trace), PixelOp::PathSoftware);
  EXPECT_EQ(op->conversionClass, PixelOp::ConversionNotOnGpu);
  EXPECT_EQ(trace, "SWPath=WhichPxFuncToCall(TexImg,src=a  ,dst=192)--xx, src,!DST,!tr\n");
  // Both destinations now have the same write kind. This one has a real write stage, 101 instead
  // of 255, and the shader path becomes available.
  t.dst = kOtherBytes;
  EXPECT_EQ(choose(t, &trace), PixelOp::PathUploadThroughTemporary);
  EXPECT_EQ(trace, "UberSh=WhichPxFuncToCall(TexImg,src=a  ,dst=191)--Ub, src, dst,!tr\n");
}

TEST_F(PixelOpPaths, ConversionClassFollowsTheReadAndWriteKinds) {
  struct Case {
    uint32_t readKind, writeKind;
    int32_t conversionClass, channel;
  };
  const Case cases[] = {
      {PathDirect, PathDirect, 0, -1},          {PathDirect, PathSingleComponentBytes, 0, -1},
      {PathDirect, PathChannelPlacement, 0, 6}, {PathChannelPlacement, PathDirect, 0, 5},
      {PathSingleComponentBytes, PathDirect, 1, -1}, {PathSingleComponentShorts, PathDirect, 2, -1},
      {PathChannelPlacement, PathChannelPlacement, 4, -1}, {PathNoGpuUnpack, PathDirect, 4, -1},
  };
  for (const Case& c : cases) {
    pathFixtureTable[kClient].unpackView.pathKind = c.readKind;
    pathFixtureTable[kClient].unpackView.conversion = 5;
    pathFixtureTable[kOtherBytes].packView.pathKind = c.writeKind;
    pathFixtureTable[kOtherBytes].packView.conversion = 6;
    // Fresh for each case, so a channel found earlier cannot pass for this one's. The read side's
    // conversion is 5 and the write side's 6, which shows whose channel was reported; when both
    // sides need placement the class is 4 and no channel is given.
    int32_t channel = -1;
    EXPECT_EQ(computeConversionClass(kClient, kOtherBytes, channel, pathFixtureLookup), c.conversionClass)
        << c.readKind << " " << c.writeKind;
    EXPECT_EQ(channel, c.channel);
  }
  int32_t channel = -1;
  // Into a layout of other bytes this read kind would report channel 5. Equal bytes end the
  // question first, so the channel stays at -1.
  pathFixtureTable[kClient].unpackView.pathKind = PathChannelPlacement;
  EXPECT_EQ(computeConversionClass(kClient, kSameBytes, channel, pathFixtureLookup), 0) << "the same bytes";
  EXPECT_EQ(channel, -1);
}

TEST_F(PixelOpPaths, PixelTransferSelectsItsShader) {
  struct Case {
    const char* what;
    uint8_t srcClass, dstClass, srcType;
    uint32_t bits;
    int32_t shift;
    bool transfer, gpuCan;
    int32_t shader;
    bool lookup;
    uint16_t lookupFormat;
  };
  // Shader 24 goes with each case the GPU cannot do. Map and shift each have a shader for an index
  // kept as an index, 72 and 75, but the two together have none. Lookup format 215 appears where
  // the mapped result stays an index; lookups that yield colour leave it 0.
  const Case cases[] = {
      {"nothing", FormatClassRgba, FormatClassRgba, TypeUnsignedByte, 0, 0, false, false, 24, false, 0},
      {"integer source", FormatClassRgbaInteger, FormatClassRgba, TypeUnsignedByte, 0x1F, 1, false, false, 24, false, 0},
      {"depth scale", FormatClassRgba, FormatClassRgba, TypeUnsignedByte, 0x10 | 0x2, 0, true, true, 25, false, 0},
      {"stencil map", FormatClassStencilIndex, FormatClassStencilIndex, TypeUnsignedByte, 0x2, 0, true, true, 71, true, 215},
      {"stencil map, shift > 0", FormatClassStencilIndex, FormatClassStencilIndex, TypeUnsignedByte, 0x6, 2, true, true, 84, true, 215},
      {"stencil map, shift < 0", FormatClassStencilIndex, FormatClassStencilIndex, TypeUnsignedByte, 0x6, -2, true, true, 85, true, 215},
      {"stencil shift > 0", FormatClassStencilIndex, FormatClassStencilIndex, TypeUnsignedByte, 0x4, 1, true, true, 75, false, 0},
      {"stencil offset", FormatClassStencilIndex, FormatClassStencilIndex, TypeUnsignedByte, 0x4, 0, true, true, 77, false, 0},
      {"index to colour", FormatClassColorIndex, FormatClassRgba, TypeUnsignedByte, 0, 0, true, true, 74, true, 0},
      {"float index to colour", FormatClassColorIndex, FormatClassRgba, TypeFloat, 0, 0, true, true, 73, true, 0},
      {"index shift to colour", FormatClassColorIndex, FormatClassRgba, TypeUnsignedByte, 0x4, 0, true, true, 81, true, 0},
      {"index shift > 0 to colour", FormatClassColorIndex, FormatClassRgba, TypeFloat, 0x4, 3, true, true, 82, true, 0},
      {"colour scale", FormatClassRgba, FormatClassRgba, TypeUnsignedByte, 0x8, 0, true, true, 25, false, 0},
      {"colour scale and map", FormatClassRgba, FormatClassRgba, TypeUnsignedByte, 0x9, 0, true, true, 79, true, 0},
      {"colour map", FormatClassRgba, FormatClassRgba, TypeUnsignedByte, 0x1, 0, true, true, 70, true, 0},
      {"index to index", FormatClassColorIndex, FormatClassColorIndex, TypeUnsignedByte, 0, 0, true, false, 24, false, 0},
      {"index map", FormatClassColorIndex, FormatClassColorIndex, TypeFloat, 0x1, 0, true, true, 72, true, 215},
      {"index shift", FormatClassColorIndex, FormatClassColorIndex, TypeUnsignedByte, 0x4, 1, true, true, 75, false, 0},
      {"index shift and map", FormatClassColorIndex, FormatClassColorIndex, TypeUnsignedByte, 0x5, 1, true, false, 24, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Records and context state outlive a case, so each input is written again before its
    // operation is built.
    pathFixtureTable[kClient].formatClass = c.srcClass;
    pathFixtureTable[kClient].typeCode = c.srcType;
    pathFixtureTable[kOtherBytes].formatClass = c.dstClass;
    ctx->pixelTransfer.transferFlags = c.bits;
    ctx->pixelTransfer.indexShift = c.shift;
    FixturePixelOp transfer(PixelOp::KindTexImage, ctx, 0, 0, 0, 1, 1, 1, c.srcClass, c.srcType, kClient,
                            kOtherBytes, 0, false, pathFixtureLookup);
    // Both start true, so an expected false proves that the check wrote it.
    bool needs = true, gpuCan = true;
    transfer.checkPixelTransfer(needs, gpuCan);
    EXPECT_EQ(needs, c.transfer);
    EXPECT_EQ(gpuCan, c.gpuCan);
    EXPECT_EQ(transfer.transferShader, c.shader);
    EXPECT_EQ(transfer.usesLookupMap, c.lookup);
    EXPECT_EQ(transfer.lookupMapFormat, c.lookupFormat);
  }
}

TEST_F(PixelOpPaths, IntegerLayoutsOfOtherBytesPickTheirConversionShader) {
  struct Case {
    uint8_t srcType, dstType;
    int32_t shader;
  };
  // Types 0, 2 and 4 count as unsigned here.
  const Case cases[] = {{0, 2, 99}, {0, 1, 97}, {1, 4, 98}, {3, 5, 96}};
  // The four pairs cover each mix of signs: unsigned to unsigned gives 99, unsigned to signed 97,
  // signed to unsigned 98 and signed to signed 96.
  for (const Case& c : cases) {
    pathFixtureTable[kClient].formatClass = FormatClassRgbaInteger;
    pathFixtureTable[kClient].typeCode = c.srcType;
    pathFixtureTable[kOtherBytes].typeCode = c.dstType;
    FixturePixelOp transfer(PixelOp::KindTexImage, ctx, 0, 0, 0, 1, 1, 1, FormatClassRgbaInteger, c.srcType,
                            kClient, kOtherBytes, 0, false, pathFixtureLookup);
    bool conversion = false;
    transfer.checkIntegerFormats(conversion);
    EXPECT_TRUE(conversion);
    EXPECT_EQ(transfer.conversionShader, c.shader) << int(c.srcType) << " " << int(c.dstType);
  }
  // Type 1 would call for a conversion shader into other bytes. Here the equivalent ids match, so
  // none is picked and the shader stays 26.
  FixturePixelOp same(PixelOp::KindTexImage, ctx, 0, 0, 0, 1, 1, 1, FormatClassRgbaInteger, 1, kClient, kSameBytes, 0,
                      false, pathFixtureLookup);
  bool conversion = false;
  same.checkIntegerFormats(conversion);
  EXPECT_FALSE(conversion) << "the same bytes";
  EXPECT_EQ(same.conversionShader, 26);
}

} // namespace
} // namespace qa
