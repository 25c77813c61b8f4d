//===- platform/gpu/StageResources.cpp - Surfaces and samplers of a stage -===//

#include "platform/gpu/StageResources.h"

#include <algorithm>
#include <cstring>

namespace qa::gpu {

namespace {

uint32_t field(uint32_t Word, unsigned Low, unsigned High) {
  const unsigned Width = High - Low + 1;
  return Width == 32 ? Word : (Word >> Low) & ((1u << Width) - 1u);
}

/// A surface seen through the kernel runtime's image interface; level 0 is
/// the state's minimum LOD.
class SurfaceImage : public KernelImage {
public:
  SurfaceImage(const GpuMemory &Memory, const Surface &S)
      : Memory(Memory), S(S), Identity(S.identitySelects()),
        PackedTypedRead(packedTypedRead(S)), Shape(shapeOf(S)) {}

  // Every lookup asks for the shape: it is worked out once, as the
  // surface state does not change while the image lives.
  ImageShape shape() const override { return Shape; }

  bool read(uint32_t Level, uint32_t X, uint32_t Y, uint32_t Z, uint32_t Sample, uint32_t Out[4]) const override {
    Texel T;
    if (!S.read(Memory, X, Y, layerOf(Z), S.MinLod + Level, Sample, T))
      return false;
    const Texel Selected = Identity ? T : S.selected(T);
    std::copy(Selected.W, Selected.W + 4, Out);
    return true;
  }

  bool typedRead(uint32_t X, uint32_t Y, uint32_t Z, uint32_t Out[4]) const override {
    if (!PackedTypedRead)
      return read(0, X, Y, Z, 0, Out);
    Texel T;
    if (!S.readStored(Memory, X, Y, layerOf(Z), S.MinLod, 0, T))
      return false;
    std::copy(T.W, T.W + 4, Out);
    return true;
  }

  bool readFootprint(uint32_t Level, const uint32_t X[2], const uint32_t Y[2], uint32_t Z,
                     uint32_t Out[4][4]) const override {
    Texel T[4];
    if (!S.readFootprint(Memory, X, Y, layerOf(Z), S.MinLod + Level, T))
      return false;
    static_assert(sizeof T == sizeof(uint32_t[4][4]), "a texel is four words");
    if (!Identity)
      for (Texel &Each : T)
        Each = S.selected(Each);
    // One copy of the four, in the texels' own widths.
    std::memcpy(Out, T, sizeof T);
    return true;
  }

  bool write(uint32_t Level, uint32_t X, uint32_t Y, uint32_t Z, const uint32_t In[4]) override {
    Texel T;
    std::copy(In, In + 4, T.W);
    return S.write(Memory, X, Y, layerOf(Z), S.MinLod + Level, 0, T);
  }

private:
  static ImageShape shapeOf(const Surface &S) {
    ImageShape Shape;
    switch (S.Type) {
    case SurfaceType::S1D:
      Shape.kind = ImageKind::Image1D;
      break;
    case SurfaceType::S3D:
      Shape.kind = ImageKind::Image3D;
      break;
    case SurfaceType::Cube:
      Shape.kind = ImageKind::Cube;
      break;
    case SurfaceType::Buffer:
      Shape.kind = ImageKind::Buffer;
      break;
    default:
      Shape.kind = ImageKind::Image2D;
      break;
    }
    Shape.width = S.levelWidth(S.MinLod);
    Shape.height = S.levelHeight(S.MinLod);
    Shape.depth = S.Type == SurfaceType::S3D ? S.levelDepth(S.MinLod) : 1;
    // The depth counts an array's layers from the allocation's first, the
    // view's first among them.
    Shape.layers = S.Type == SurfaceType::Cube  ? S.Depth * 6
                   : S.Type == SurfaceType::S3D ? 1
                   : S.Depth > S.FirstLayer     ? S.Depth - S.FirstLayer
                                                : 0;
    Shape.levels = S.MipCount;
    Shape.samples = S.Samples;
    Shape.integer = S.Format && (S.Format->Kind == ChannelKind::Uint || S.Format->Kind == ChannelKind::Sint);
    return Shape;
  }

  /// Typed reads return the stored bits of normalised formats and of
  /// formats whose channels differ in width (10-10-10-2, 11-11-10).
  static bool packedTypedRead(const Surface &S) {
    const SurfaceFormat *F = S.Format;
    if (!F || F->Codec != BlockCodec::None)
      return false;
    if (F->Kind == ChannelKind::Unorm || F->Kind == ChannelKind::Snorm)
      return true;
    for (unsigned Slot = 1; Slot < 4 && F->Bits[Slot]; ++Slot)
      if (F->Bits[Slot] != F->Bits[0])
        return true;
    return false;
  }

  uint32_t layerOf(uint32_t Z) const { return S.Type == SurfaceType::S3D ? Z : S.FirstLayer + Z; }

  const GpuMemory &Memory;
  Surface S;
  /// The channel selects pass every channel through (most surfaces).
  bool Identity;
  /// Typed reads return the stored bits (packedTypedRead).
  bool PackedTypedRead;
  ImageShape Shape;
};

TexelWrap wrapOf(uint32_t Mode) {
  switch (Mode) {
  case 1:
    return TexelWrap::MirroredRepeat;
  case 2:
    return TexelWrap::ClampToEdge;
  case 4:
  case 6:
    return TexelWrap::ClampToBorder;
  case 5:
    return TexelWrap::MirrorClampToEdge;
  default:
    return TexelWrap::Repeat;
  }
}

/// Shadow compare codes to GL's function order.
CompareFunction compareOf(uint32_t Code) {
  constexpr CompareFunction ByCode[8] = {CompareFunction::Never,    CompareFunction::Always,
                                         CompareFunction::LessEqual, CompareFunction::NotEqual,
                                         CompareFunction::Less,      CompareFunction::GreaterEqual,
                                         CompareFunction::Equal,     CompareFunction::Greater};
  return ByCode[Code & 7];
}

float fixed48(uint32_t V) { return float(V) / 256.0f; }

} // namespace

bool bindingTableSurface(const GpuMemory &Memory, const StageResources &Stage, uint32_t Index, Surface &Out) {
  if (Index >= Stage.BindingTable.size())
    return false;
  uint32_t State[16];
  if (!Memory.read(Stage.SurfaceStateBase + Stage.BindingTable[Index], State, sizeof State))
    return false;
  Out = decodeSurfaceState(State);
  return true;
}

SamplerDescription decodeSamplerState(const GpuMemory &Memory, uint64_t DynamicStateBase, const uint32_t *W) {
  SamplerDescription D;
  D.minFilter = field(W[0], 14, 16) ? TexelFilter::Linear : TexelFilter::Nearest;
  D.magFilter = field(W[0], 17, 19) ? TexelFilter::Linear : TexelFilter::Nearest;
  const uint32_t Mip = field(W[0], 20, 21);
  D.mipFilter = Mip == 0 ? MipFilter::None : Mip == 1 ? MipFilter::Nearest : MipFilter::Linear;
  const int32_t Bias = int32_t(field(W[0], 1, 13) << 19) >> 19; // 13-bit two's complement
  D.lodBias = float(Bias) / 256.0f;
  D.minLod = fixed48(field(W[1], 20, 31));
  D.maxLod = fixed48(field(W[1], 8, 19));
  D.compare = true;
  D.compareFunction = compareOf(field(W[1], 1, 3));
  D.seamlessCube = field(W[1], 0, 0);
  // Filter code 2 is the anisotropic filter; dword 3's ratio code n
  // allows 2(n + 1) lookups along the footprint's major axis.
  constexpr uint32_t AnisotropicFilter = 2;
  if (field(W[0], 14, 16) == AnisotropicFilter)
    D.maxAnisotropy = float(2 * (field(W[3], 19, 21) + 1));
  D.wrap[0] = wrapOf(field(W[3], 6, 8));
  D.wrap[1] = wrapOf(field(W[3], 3, 5));
  D.wrap[2] = wrapOf(field(W[3], 0, 2));
  uint32_t Border[4] = {0, 0, 0, 0};
  if (Memory.read(DynamicStateBase + (W[2] & 0x00FFFFC0u), Border, sizeof Border))
    std::memcpy(D.border, Border, sizeof Border);
  return D;
}

BufferRange StageAccess::buffer(uint32_t Entry) {
  Surface S;
  const bool Found = bindingTableSurface(Memory, Stage, Entry, S) && S.Type == SurfaceType::Buffer;
  const uint64_t Size = Found ? std::min(S.BufferBytes, Memory.available(S.Base)) : 0;
  if (Size)
    return {Memory.span(S.Base, Size), Size};
  // The null surface, and a buffer outside the execution's objects, read
  // as zeros, as a GPU's out-of-bounds reads of a robust buffer access do;
  // writes land in these bytes and are lost.
  std::vector<uint8_t> &Zeros = Unreachable[Entry];
  Zeros.assign(size_t(UnreachableBytes), 0);
  return {Zeros.data(), Zeros.size()};
}

KernelImage *StageAccess::image(uint32_t Entry) {
  auto It = Images.find(Entry);
  if (It != Images.end())
    return It->second.get();
  Surface S;
  if (!bindingTableSurface(Memory, Stage, Entry, S) || S.Type == SurfaceType::Null || !S.Format)
    return nullptr;
  return (Images[Entry] = std::make_unique<SurfaceImage>(Memory, S)).get();
}

bool StageAccess::sampler(uint32_t Index, SamplerDescription &Out) {
  auto It = Samplers.find(Index);
  if (It != Samplers.end()) {
    Out = It->second;
    return true;
  }
  uint32_t Words[4];
  if (!Memory.read(Stage.SamplerTable + uint64_t(Index) * Stage.SamplerStride, Words, sizeof Words))
    return false;
  Out = Samplers[Index] = decodeSamplerState(Memory, Stage.DynamicStateBase, Words);
  return true;
}

} // namespace qa::gpu
