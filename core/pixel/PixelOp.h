// One pixel transfer between client memory, a pixel buffer, a texture
// level, a framebuffer surface or a temporary GPU surface, and the choice
// of the path that carries it out.
//
// A user builds the operation on its stack with a path class of its own
// (a subclass supplying checkFormatConversion and usually its own
// chooser), gives it its two operands and asks getPath once; the path is
// decided from table look-ups and flag tests only, never allocating and
// never recording a GL error. An invalid FormatId gives path 0 and the
// user transfers nothing. With OGL_gpuPixelOpsDebug set, every choice
// prints one trace line on standard output.
//
// FormatInfo's unpack view is how the GPU reads a layout that is a
// transfer's source, its pack view how it writes a layout that is the
// destination; a view without a surface format stands for "the GPU cannot".
#pragma once

#include "core/resources/FormatInfo.h"

#include <cstdint>
#include <memory>

namespace qa {

struct BufferObject;
struct GlContext;
struct KernelBuffer;
class PixelOp;
struct SurfaceState;
struct PixelFormatDescriptor;
struct PixelStoreState;
struct RenderSurface;
struct TextureObject;

/// The storage on one side of a pixel transfer: where it lives, as the
/// path choice asks; its CPU mapping, which the operation's user makes
/// (map, then per image setMapping, then unmap); its view for a GPU blit.
class PixelOpOperand {
public:
  /// The access codes of map.
  static constexpr uint32_t kMapRead = 1;
  static constexpr uint32_t kMapWrite = 2;

  virtual ~PixelOpOperand() = default;
  /// Client memory, or a texture level held in system memory.
  virtual bool isSystemMemory() const = 0;
  bool isGpuResident() const { return !isSystemMemory(); }
  /// A texture level held in system memory: memory whose rows lie at the
  /// level's own pitch, which no pixel-store state places.
  virtual bool isSystemMemoryTexture() const { return false; }
  virtual bool isDirectlyAccessible() const { return true; }

  /// Maps the operand's storage for the CPU as the source (\p access
  /// kMapRead) or the destination (kMapWrite) of \p op and sets its data
  /// to the address, which \p out receives when given. False when the
  /// storage cannot be mapped; nothing is then held.
  virtual bool map(PixelOp& op, void** out, uint32_t access) = 0;
  /// Ends the mapping map made; \p wasSource as it was mapped. The
  /// class's answer: false where nothing was held to end.
  virtual bool unmap(PixelOp& op, bool wasSource) = 0;
  /// Whether the operand's storage is tiled (surfaces and texture levels
  /// in GPU memory whose allocation is not linear).
  bool queryTilingFlag() const { return tilingFlag_; }

  /// The CPU address of the operand's storage once its user has mapped
  /// it. \p addressesImage is true when the address is already that of the
  /// image being transferred (a texture slice), false when it is the start
  /// of the client data, which the pixel-store state still addresses.
  void setMapping(void* address, bool addressesImage) {
    data_ = address;
    addressesImage_ = addressesImage;
  }
  void* getMappedPointer() const { return data_; }
  bool getMappingFlag() const { return addressesImage_; }
  /// Bytes between the rows of the operand's mapped image, for operands
  /// that hold one at a pitch of their own (a texture level, a bare GPU
  /// allocation); 0 for client memory, buffers and surfaces, whose rows
  /// the pixel-store state or the framebuffer place.
  virtual int32_t getRowPitch() const { return 0; }

  /// The layout of the operand's image where it has one of its own (a
  /// temporary surface); -1 when the operation's format for its side
  /// stands.
  int32_t getFormatId() const { return formatId_; }
  void setFormatId(int32_t id) { formatId_ = id; }

  /// The allocations a GPU blit reads or writes the operand through.
  struct BlitResources {
    KernelBuffer* buffer = nullptr;
    KernelBuffer* auxBuffer = nullptr;
  };
  /// Fills \p state with the view a GPU blit takes of the operand, as the
  /// source or (\p asDestination) the destination of \p op, and reports
  /// its allocations; false for an operand the GPU cannot reach.
  virtual bool describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state, BlitResources& resources) {
    return false;
  }
  /// What the operand owes its storage once a blit used it; false where
  /// the storage could not be told.
  virtual bool prepareForGpuAccess(PixelOp& op, bool asDestination) { return true; }
  virtual bool isFramebufferSurface() const { return false; }
  virtual bool isMultisampled() const { return false; }

protected:
  void setTilingFlag(bool tiled) { tilingFlag_ = tiled; }

private:
  void* data_ = nullptr;
  int32_t formatId_ = -1;
  bool addressesImage_ = false;
  bool tilingFlag_ = false;
};

/// The FormatInfo records a choice reads: the driver's table unless a
/// caller gives another.
using FormatInfoLookup = const FormatInfo* (*)(uint32_t id);

class PixelOp {
public:
  /// What is transferred; the trace prints each as a six-letter label.
  enum Kind : int32_t {
    KindDrawPixels = 0,
    KindTexImage = 1,
    KindReadPixels = 2,
    KindGetTexImage = 3,
    KindCopyPixels = 4,
    KindCompressedTexImage = 5,
    KindCompressedGetTexImage = 6,
  };
  /// Where the two sides live: memory or GPU for each; 4 before a choice.
  enum Residency : int32_t {
    MemoryToMemory = 0,
    MemoryToGpu = 1,
    GpuToMemory = 2,
    GpuToGpu = 3,
    ResidencyUnknown = 4,
  };
  /// The fourteen paths.
  enum Path : int32_t {
    PathError = 0,
    PathCpuMemcpy = 1,
    PathUploadThroughTemporary = 2,
    PathReadBackThroughTemporary = 3,
    PathGpuBlit = 4,
    PathGpuBlockCopy = 5,
    PathBlockUpload = 6,
    PathSmallCpuConvert = 7,
    PathMemoryThroughTemporaries = 8,
    PathCompressFromMemory = 9,
    PathCompressToMemory = 10,
    PathCompressOnGpu = 11,
    PathCompressInMemory = 12,
    PathSoftware = 13,
  };
  /// Conversion classes: none, the two dedicated shaders of readKind 2 and
  /// 3 sources, not on the GPU (path 13), the conversion shader.
  enum ConversionClass : int32_t {
    ConversionNone = 0,
    ConversionSingleBytes = 1,
    ConversionSingleShorts = 2,
    ConversionNotOnGpu = 3,
    ConversionShader = 4,
  };

  /// The construction step: every field as a new transfer has it, the
  /// conversion class, the channel and the six stage selectors derived.
  PixelOp(Kind kind, GlContext* ctx, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
          int32_t depth, uint8_t clientFormat, uint8_t clientType, int32_t srcFormat, int32_t dstFormat,
          uintptr_t clientOffset, bool checkGpuIdle, FormatInfoLookup lookup = lookupFormatInfo);
  virtual ~PixelOp();
  PixelOp(const PixelOp&) = delete;
  PixelOp& operator=(const PixelOp&) = delete;

  /// The stored path once a chooser set pathChosen, else a new choice.
  int32_t getPath();
  /// The base choice; path classes' choosers call it after their set-up.
  int32_t whichPxFuncToCall();
  int32_t computeResidencyPair();
  /// Integer layouts that are not the same bytes need a conversion: the
  /// conversion shader by the two signednesses.
  void checkIntegerFormats(bool& needsFormatConversion);
  bool isCpuAccessPreferred();
  bool canUseSmallCpuConvert();
  /// The trace line of the choice (nothing unless OGL_gpuPixelOpsDebug):
  /// forced, it names the software path (or the error) and \p reason.
  void tracePath(bool force, const char* reason);

  /// Path 7: the CPU conversion loops over one image (imageIndex) between
  /// the operands' data, the destination's rows \p destinationPitch bytes
  /// apart (bits for a GL_BITMAP destination), the client image placed by
  /// \p store, which the caller has also made the context's active record.
  void runCpuConvert(int32_t destinationPitch, const PixelStoreState& store);

  // The drivers of the paths, each run once per image (imageIndex) with
  // both operands set up; every temporary a driver creates is released
  // before it returns and the region fields it changes for a pass come
  // back. A temporary that cannot be created ends the driver without a
  // transfer (GL_OUT_OF_MEMORY recorded), one that cannot be mapped too.
  /// Path 1: the CPU copy between the operands, the one that is not
  /// client memory mapped with rows \p surfacePitch apart; with
  /// \p clipToReadFramebuffer the read framebuffer's mapped surface.
  void runCpuMemcpy(int32_t surfacePitch, bool clipToReadFramebuffer);
  /// Path 2: the client rows copied into a temporary in the GPU's read
  /// view of the source layout, then blitted into the destination.
  void runGpuSimple();
  /// Path 3: the source blitted into a temporary in the GPU's write view
  /// of the destination layout, whose rows are then copied to the client.
  void runGpuUberShader();
  /// Path 4: one blit between the operands (two through a temporary for
  /// byte swaps and misaligned buffers).
  void runGpuPbo();
  /// Path 8: memory to memory through two temporaries and one blit.
  void runThroughTempSurfaces();
  /// Paths 9 to 12: the source brought into four bytes or four floats on
  /// the GPU, encoded into blocks of \p compressed on the CPU with the
  /// region in blocks for the step, the blocks copied onwards on the GPU
  /// where the destination is there; a memory destination has rows of
  /// blocks \p rowPitch bytes apart.
  void runBlockCompression(int32_t rowPitch, const PixelFormatDescriptor* compressed);

  // The path class's operations.
  virtual int32_t choosePath() { return whichPxFuncToCall(); }
  virtual void checkPixelTransfer(bool& needsTransfer, bool& gpuCanTransfer);
  virtual void checkFormatConversion(bool& needsFormatConversion, bool& formatConversionCovered) = 0;
  virtual bool blocksCpuCopy() const { return false; }
  /// An operation with two targets (the depth and the stencil half of a
  /// depth-and-stencil draw) switches its operands to the second, or back
  /// to the first; a one-target operation has nothing to switch.
  virtual void enterSecondTarget() {}
  virtual void leaveSecondTarget() {}

  Kind kind;
  int32_t residencyPair = ResidencyUnknown;
  int32_t path = PathError;
  bool pathChosen = false;
  GlContext* context;
  int32_t x, y, z, width, height, depth;
  uint8_t clientFormat, clientType;
  int32_t srcFormat, dstFormat;
  std::unique_ptr<PixelOpOperand> srcOperand, dstOperand;
  bool srcCpuAccess = false, dstCpuAccess = false;
  bool dstInSystemMemory = false;
  uint32_t face = 0;
  int32_t level = 0;
  /// The image, layer or slice of a multi-image transfer being carried
  /// out; its user sets it before each one.
  int32_t imageIndex = 0;
  /// Clamp colour to [0, 1] on the way.
  bool clamp = false;
  /// The texture operand holds the texel side of a transfer between two
  /// system-memory operands.
  bool textureSide = false;
  uintptr_t clientOffset;
  RenderSurface* surface = nullptr;
  TextureObject* texture = nullptr;
  bool blockedAccess = false;
  bool checkGpuIdle;
  bool gpuIdleKnown = false, gpuIdle = false;
  BufferObject* pixelBuffer = nullptr;
  bool usesBufferObject = false;
  int32_t bufferFormat = 10;
  bool srcNeedsSwap = false, dstNeedsSwap = false;
  bool usesLookupMap = false;
  uint16_t lookupMapFormat = 0;
  int32_t conversionClass = ConversionNone;
  int32_t channelSelect = 0;
  // The blit stage selectors, in the order the GPU blit copies them.
  int32_t srcReadFormat = 0, srcReadShader = 0, transferShader = 24, conversionShader = 26, dstWriteShader = 0,
          dstWriteFormat = 0;
  bool isDepthStencil = false, hasStencil = false, srcCombinedDepthStencil = false,
       dstCombinedDepthStencil = false;
  bool needsTransfer = false, gpuCanTransfer = false, needsFormatConversion = false,
       formatConversionCovered = false;
  bool cpuCopyAllowed = true;
  bool clientSwapBytes = false, misalignedOffset = false, dstCompressed = false;
  bool floatPair = false;
  bool traceInline = false, traceUberShader = false, traceSrcOk = false, traceDstOk = false, traced = false;
  /// What the GPU blit's shader choice found of the source texture: one
  /// dimension (1D or 1D array), a volume without storage of its own.
  bool sourceIsOneDimensional = false, sourceIsVolume = false;

protected:
  const FormatInfo* info(int32_t id) const { return id >= 0 ? lookup_(uint32_t(id)) : nullptr; }
  /// Takes \p buffer (null: none) as the pixel buffer of the client side,
  /// whose layout is \p clientLayout, and returns that side's operand: the
  /// buffer's when one is bound, client memory's otherwise (null when it
  /// cannot be had).
  std::unique_ptr<PixelOpOperand> takeClientSide(BufferObject* buffer, int32_t clientLayout);

private:
  int32_t chooseMemToMem();
  int32_t chooseGpuToGpu();
  int32_t chooseBetweenMemoryAndGpu(bool upload);
  int32_t compressedPath();
  void settleConversion();
  bool cpuCopyGate();
  bool gpuIdleCached();
  int32_t software(const char* reason);

  FormatInfoLookup lookup_;
};

/// The base of the executors that carry out a chosen path: the operation,
/// its two operands, a code that starts as the operation's residency pair
/// and a value its creator gives.
class PixelOpExecutor {
public:
  PixelOpExecutor(PixelOp& op, int32_t value)
      : op(op), source(op.srcOperand.get()), destination(op.dstOperand.get()), code(op.residencyPair),
        value(value) {}
  virtual ~PixelOpExecutor() = default;
  PixelOpExecutor(const PixelOpExecutor&) = delete;
  PixelOpExecutor& operator=(const PixelOpExecutor&) = delete;
  virtual void run() = 0;

  PixelOp& op;
  PixelOpOperand* source;
  PixelOpOperand* destination;
  int32_t code;
  int32_t value;
};

/// The conversion class of a transfer from \p srcFormat to \p dstFormat;
/// \p channelSelect is written only where a one-channel layout selects a
/// channel.
int32_t computeConversionClass(int32_t srcFormat, int32_t dstFormat, int32_t& channelSelect,
                               FormatInfoLookup lookup = lookupFormatInfo);

/// The surface format a view reads or writes with; 255 when the GPU cannot.
int32_t viewSurfaceFormat(const FormatView& view);

/// Whether a GPU read-back writes \p layout itself: texels in place,
/// components reordered by the blit's channel selects, three components
/// as three single-channel texels, or normalised components packed into
/// bit fields. Other layouts are packed on the CPU.
bool gpuWritesClientLayout(const FormatInfo& layout);

/// An operation's region as it was when the hold was made, given back to
/// the operation when the hold ends: a pass that runs the operation at
/// another place moves the region meanwhile.
class PixelOpRegionHold {
public:
  explicit PixelOpRegionHold(PixelOp& op) : op_(op), x_(op.x), y_(op.y), z_(op.z), width_(op.width), height_(op.height) {}
  ~PixelOpRegionHold() {
    op_.x = x_;
    op_.y = y_;
    op_.z = z_;
    op_.width = width_;
    op_.height = height_;
  }
  PixelOpRegionHold(const PixelOpRegionHold&) = delete;
  PixelOpRegionHold& operator=(const PixelOpRegionHold&) = delete;

  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  int32_t z() const { return z_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

private:
  PixelOp& op_;
  int32_t x_, y_, z_, width_, height_;
};

} // namespace qa
