//===- platform/gpu/kernels/KernelRuntime.h - Running the stages' kernels -===//
//
// The simulated GPU's shader cores. A stage command names a kernel by its
// GPU address; the bytes there are the ones the back-end stand-in handed
// the driver, and the stand-in keeps, for each kernel it handed out, the
// verified LLVM module it was compiled from and the request's draw-state
// record. The runtime finds a kernel by those bytes, compiles its module
// once with LLVM's JIT and runs it with reference definitions of the GPU
// intrinsics the module declares (one table, KernelIntrinsics.def).
//
// What the driver's IR expects of each stage, and so what the callers
// hand in and get back:
//
//  * Vertex: "DCL.ShaderInputVec"(slot, _) reads the four 32-bit words
//    the vertex fetch stored for vertex element `slot` (the attributes and
//    any element of generated values such as the instance id, in element
//    order). "RuntimeValue"(i) reads push-constant dword i. "OUTPUT"
//    (x, y, z, w, usage, slot) writes output `slot`; usage 1 is the
//    position, 8 the point size, others (0 a user varying) are kept as
//    they are. The vertex id placeholder answers the vertex's gl_VertexID
//    (base vertex included).
//  * Pixel: the 2x2 quad's lanes run together so that "GradientX/Y" see
//    their neighbours (lane 0 top left, 1 top right, 2 bottom left, 3
//    bottom right; fine derivatives take the lane's own row or column,
//    coarse ones the quad's top row or left column). "DCL.inputVec"
//    (component, mode) reads component `component % 4` of input slot
//    `component / 4`, already interpolated (or, for flat inputs, the
//    provoking vertex's value) by the caller. System value 0 and 1 are the
//    pixel's integer x and y as floats (the IR adds the half), 2 the window
//    z, 3 1/w, 4 facing (1.0 front, -1.0 back), 8 the lane's covered
//    samples and 9 the sample shaded (both as integer bits). The sample
//    information of buffer 42 ("sampleinfoptr" on it) is the render
//    targets' sample count. "discard"(true) clears the
//    lane from the coverage mask; "OUTPUT"(r, g, b, a, usage, slot) is
//    colour output `slot` (render target), usage 4 the depth (in x).
//    Helper lanes (outside the coverage) run for their neighbours' sake:
//    their outputs are dropped and their atomics and image writes leave
//    memory alone.
//  * Geometry: one lane per invocation of an input primitive.
//    "DCL.GSinputVec"(vertex, slot) reads output slot `slot` of the
//    primitive's vertex `vertex` as the previous stage left it;
//    "DCL.GSsystemValue"(vertex, c) reads that vertex's position
//    (c 0 to 3) or point size (c 7), the primitive id (c 5) or the
//    invocation id (c 6), the last two as integer bits. "OUTPUTGS"
//    (x, y, z, w, usage, slot, n) writes output `slot` of emitted vertex n
//    with OUTPUT's usages, "SetStream"(s, n) puts vertex n on stream s and
//    "EndPrimitive"(n) ends the strip after the first n vertices.
//  * Hull: one lane per output control point of a patch, run together
//    so that they meet at barriers. "DCL.HSinputVec"(point, slot) reads
//    output slot `slot` of the patch's input vertex `point`,
//    "DCL.HSControlPointID" is the lane's output point, and
//    "OutputTessControlPoint"(x, y, z, w, slot, point, mask) and
//    "PatchConstantOutput"(x, y, z, w, slot, mask) write the components
//    of `mask` of an output point's or the patch's slot, which
//    "DCL.HSOutputCntrlPtInputVec"(point, slot) and
//    "DCL.HSPatchConstInputVec"(slot) read back. The draw-state functions
//    "outerTessFactor"(i, f) and "innerTessFactor"(i, f) set the patch's
//    levels. System value 5 is the patch's primitive id.
//  * Domain: one lane per domain point. System values 21-23 are its
//    coordinates (u, v, w), 5 the patch's primitive id;
//    "DCL.DSCntrlPtInputVec"(point, slot) and
//    "DCL.DSPatchConstInputVec"(slot) read what the hull stage left, and
//    OUTPUT writes as in the vertex stage.
//  * Compute: system values 14-16 are the group id, 17-19 the local
//    invocation id; "GetBufferPtr"(_, 3) is the group's shared memory;
//    "threadgroupbarrier" waits for every invocation of the group. The
//    invocations of a group run one after the other between barriers,
//    always in the order of their flattened local index, so a run is
//    deterministic.
//
// Buffers, images and samplers are reached through KernelAccess, which the
// pipeline side implements over the binding table of the stage command:
// "GetBufferPtr"(index, kind) with kind 0 (constant buffer) is entry
// index, kind 2 (texture) entry 16 + index, kinds 1 and 5 (storage and
// image) entry 56 + index, kind 7 the sampler state at index; kind 15 is
// the push constants read as memory. Render-target reads take entry
// 48 + the target.
//
// A kernel the stand-in never handed out, a module that does not compile,
// or an intrinsic (or draw-state function) the runtime has no definition
// of fails the run with the name in RunStatus::problem; the caller records
// it in the GPU's log and marks the batch as not rendered.
//
//===----------------------------------------------------------------------===//
#ifndef QA_PLATFORM_GPU_KERNELS_KERNELRUNTIME_H
#define QA_PLATFORM_GPU_KERNELS_KERNELRUNTIME_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qa::gpu {

/// The outcome of finding or running a kernel: ok, or what stopped it
/// ("unimplemented intrinsic orvx.OrvISA.ldms.v4f32", "no kernel at these
/// bytes", ...).
struct RunStatus {
  bool ok = true;
  std::string problem;

  static RunStatus failure(std::string what) { return RunStatus{false, std::move(what)}; }
};

//===-- What the pipeline side gives the kernels --------------------------===//

/// Bytes of a buffer surface, as host memory over the GPU buffer's pages;
/// null and 0 when the entry is the null surface.
struct BufferRange {
  uint8_t *bytes = nullptr;
  uint64_t size = 0;
};

/// The surface kinds a texture or image entry can hold.
enum class ImageKind : uint8_t { Image1D, Image2D, Image3D, Cube, Buffer };

/// What a kernel needs to know of a texture or image surface.
struct ImageShape {
  ImageKind kind = ImageKind::Image2D;
  uint32_t width = 1, height = 1, depth = 1; ///< level 0; depth of 3D only
  uint32_t layers = 1;                       ///< array slices (6 per cube)
  uint32_t levels = 1;                       ///< mip levels from the base
  uint32_t samples = 1;
  /// Texels read back as integers (uint or sint formats) rather than
  /// floats; a depth format is read as one float in red.
  bool integer = false;
  bool depthFormat = false;
};

/// A texture or image surface, decoded from its surface state by the
/// pipeline side; level 0 here is the surface's base level.
class KernelImage {
public:
  virtual ~KernelImage() = default;
  virtual ImageShape shape() const = 0;
  /// Texel (x, y, z or layer) of \p level and \p sample as four 32-bit
  /// words: floats for float and normalised formats (missing channels
  /// 0, 0, 0, 1), integers otherwise; false outside the surface.
  virtual bool read(uint32_t level, uint32_t x, uint32_t y, uint32_t z, uint32_t sample,
                    uint32_t texel[4]) const = 0;
  /// The texel as a typed read of this GPU returns it: the words read()
  /// gives, except for normalised formats and formats of channels of
  /// unequal widths, which the typed read returns as stored (packed bits
  /// from word 0, the shader unpacks them). An image without a stored form
  /// answers read().
  virtual bool typedRead(uint32_t x, uint32_t y, uint32_t z, uint32_t texel[4]) const {
    return read(0, x, y, z, 0, texel);
  }
  /// The reverse, converting to the surface's format; false outside it.
  virtual bool write(uint32_t level, uint32_t x, uint32_t y, uint32_t z, const uint32_t texel[4]) = 0;
  /// The four texels (x[0], y[0]), (x[1], y[0]), (x[0], y[1]), (x[1], y[1])
  /// of layer \p z, sample 0, as read() gives them: a linear filter's 2D
  /// footprint. An image may place them at once.
  virtual bool readFootprint(uint32_t level, const uint32_t x[2], const uint32_t y[2], uint32_t z,
                             uint32_t texels[4][4]) const {
    for (uint32_t i = 0; i < 4; ++i)
      if (!read(level, x[i & 1], y[i >> 1], z, 0, texels[i]))
        return false;
    return true;
  }
};

enum class TexelFilter : uint8_t { Nearest, Linear };
/// Mip filtering: none reads the base level only.
enum class MipFilter : uint8_t { None, Nearest, Linear };
enum class TexelWrap : uint8_t { Repeat, MirroredRepeat, ClampToEdge, ClampToBorder, MirrorClampToEdge };
/// Depth comparison: the functions of GL's depth test, by GL's order
/// (never, less, equal, lequal, greater, notequal, gequal, always).
enum class CompareFunction : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

/// A sampler state as the pipeline side decoded it.
struct SamplerDescription {
  TexelFilter minFilter = TexelFilter::Nearest;
  TexelFilter magFilter = TexelFilter::Nearest;
  MipFilter mipFilter = MipFilter::None;
  TexelWrap wrap[3] = {TexelWrap::Repeat, TexelWrap::Repeat, TexelWrap::Repeat};
  float minLod = -1000.0f, maxLod = 1000.0f, lodBias = 0.0f;
  bool compare = false;
  CompareFunction compareFunction = CompareFunction::Never;
  float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  /// Cube lookups filter across face edges.
  bool seamlessCube = true;
  /// The most lookups a minified footprint is averaged from along its
  /// major axis; 1 filters isotropically.
  float maxAnisotropy = 1.0f;
};

/// The stage command's resources, as the kernels see them.
class KernelAccess {
public:
  virtual ~KernelAccess() = default;
  /// The buffer surface at binding-table entry \p entry.
  virtual BufferRange buffer(uint32_t entry) = 0;
  /// The texture or image surface at \p entry; null when none.
  virtual KernelImage *image(uint32_t entry) = 0;
  /// Sampler state \p index of the stage's sampler table; false when none.
  virtual bool sampler(uint32_t index, SamplerDescription &out) = 0;
};

//===-- Kernels -----------------------------------------------------------===//

/// The back end's stage numbers.
enum class KernelStage : uint8_t { Vertex = 0, Hull = 1, Domain = 2, Geometry = 3, Pixel = 4, Compute = 5 };

/// Interpolation a pixel kernel asks of an input slot.
enum class InputInterpolation : uint8_t { Unused, Flat, Linear, Perspective };

class CompiledKernel;

/// A kernel found by its bytes: what the callers may read of it.
struct Kernel {
  KernelStage stage = KernelStage::Vertex;
  /// The request's draw-state record (328 bytes).
  std::vector<uint8_t> drawState;
  /// Compute: the group size the module declares.
  uint32_t localSize[3] = {1, 1, 1};
  /// Hull: the output control points the module declares (one lane each).
  uint32_t outputPoints = 1;
  /// Pixel: per input slot, how the kernel reads it (index = slot).
  std::vector<InputInterpolation> inputs;
  /// The kernel's code, compiled on first use.
  std::shared_ptr<CompiledKernel> code;
};

//===-- Invocations -------------------------------------------------------===//

/// One vertex's 4-word slots.
using Slot = uint32_t[4];

/// Output usages the runtime reports apart.
constexpr uint32_t kOutputUsagePosition = 1;
constexpr uint32_t kOutputUsagePointSize = 8;
constexpr uint32_t kOutputUsageDepth = 4;
constexpr uint32_t kMaxOutputSlots = 32;

/// Vertices to shade: \p count vertices, each with inputSlots slots of
/// inputs (vertex v slot s at inputs[v * inputSlots + s]).
struct VertexBatch {
  uint32_t count = 0;
  uint32_t inputSlots = 0;
  const Slot *inputs = nullptr;
  /// gl_VertexID of each vertex (base vertex included).
  const uint32_t *vertexIds = nullptr;
  uint32_t instanceId = 0, baseVertex = 0, baseInstance = 0;
  const uint32_t *pushConstants = nullptr;
  uint32_t pushConstantWords = 0;
};

/// One shaded vertex.
struct VertexResult {
  float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float pointSize = 1.0f;
  bool pointSizeWritten = false;
  /// Output slot s at slots[s]; written marks the slots the kernel wrote.
  Slot slots[kMaxOutputSlots] = {};
  uint32_t usage[kMaxOutputSlots] = {};
  uint32_t written = 0;
  /// Distances from the user clip planes that gl_ClipVertex gave (bit i of
  /// userClipWritten: plane i's distance is userClipDistance[i]).
  float userClipDistance[8] = {};
  uint32_t userClipWritten = 0;
};

constexpr uint32_t kQuadLanes = 4;
constexpr uint32_t kMaxInputSlots = 32;
constexpr uint32_t kMaxRenderTargets = 8;

/// A 2x2 quad of pixels: lanes outside the primitive run as helpers
/// (their outputs are dropped, their values feed derivatives).
/// Where a pixel kernel reads an input at another point of its pixel
/// (interpolateAtOffset, interpolateAtSample): the weights of the
/// primitive's vertices 1 and 2 there (vertex 0 takes the rest) and each
/// vertex's value of an input component. The rasteriser gives one for
/// the triangle it is shading.
class InputInterpolator {
public:
  /// Weights at lane \p lane's pixel centre moved by (dx, dy) pixels
  /// (rows counted as the render target keeps them), perspective-correct
  /// or linear in window space.
  virtual void weightsAt(uint32_t lane, float dx, float dy, bool perspective, float (&out)[2]) const = 0;
  /// Sample \p sample's position relative to the pixel centre.
  virtual void sampleOffset(uint32_t sample, float &dx, float &dy) const = 0;
  /// Input component \p component (slot times 4 plus channel) at vertex
  /// \p vertex.
  virtual float vertexValue(uint32_t component, uint32_t vertex) const = 0;

protected:
  ~InputInterpolator() = default;
};

struct PixelQuad {
  /// Lanes covered by the primitive (bit per lane).
  uint32_t coverage = 0xF;
  /// The top-left lane's pixel; the others follow.
  uint32_t x = 0, y = 0;
  bool frontFacing = true;
  /// Rows of the render target: a kernel compiled for a y-inverted
  /// target counts gl_FragCoord.y from its bottom.
  uint32_t targetHeight = 0;
  float z[kQuadLanes] = {};
  float inverseW[kQuadLanes] = {1.0f, 1.0f, 1.0f, 1.0f};
  /// The render targets' samples a pixel; the samples of its pixel each
  /// lane covers (gl_SampleMaskIn); and, when the quad is shaded per
  /// sample, the sample it shades (gl_SampleID), 0 otherwise.
  uint32_t samples = 1;
  uint32_t sampleCoverage[kQuadLanes] = {1, 1, 1, 1};
  uint32_t sample = 0;
  /// Interpolated inputs, lane l slot s at inputs[l][s] (float bits; flat
  /// integer inputs as their bits).
  Slot inputs[kQuadLanes][kMaxInputSlots] = {};
  /// Inputs at other points of the pixel; none outside triangles.
  const InputInterpolator *interpolator = nullptr;
  const uint32_t *pushConstants = nullptr;
  uint32_t pushConstantWords = 0;
};

/// What a quad leaves.
struct PixelResult {
  /// Covered lanes that did not discard.
  uint32_t coverage = 0;
  /// Colour output t of lane l at colour[l][t]; written marks targets.
  Slot colour[kQuadLanes][kMaxRenderTargets] = {};
  uint32_t written = 0;
  /// Lane l's outputs of target t written from halves (bit t of
  /// narrow[l]) and the halves' own bits: an integer target takes these,
  /// the 16-bit integers of a lower-precision output, in place of the
  /// float values of colour.
  uint32_t narrow[kQuadLanes] = {};
  uint16_t half[kQuadLanes][kMaxRenderTargets][4] = {};
  float depth[kQuadLanes] = {};
  bool depthWritten = false;
};

/// One work group.
struct ComputeGroup {
  uint32_t groupId[3] = {0, 0, 0};
  uint32_t groupCount[3] = {1, 1, 1};
  /// The group size; the kernel's own when all zero.
  uint32_t localSize[3] = {0, 0, 0};
  const uint32_t *pushConstants = nullptr;
  uint32_t pushConstantWords = 0;
  /// Bytes of shared local memory the group gets (zeroed).
  uint32_t sharedBytes = 64 * 1024;
};

/// Finds the kernel whose bytes start at \p bytes (\p available bytes can
/// be read there); \p kernel is filled on success.
RunStatus findKernel(const uint8_t *bytes, uint64_t available, Kernel &kernel);

/// A kernel compiled from \p size bytes of a \p stage module's bitcode,
/// with the draw-state record \p drawState (ZIVIDO_STATE_SIZE bytes, or
/// null for zeros): how tests run modules the driver did not hand out.
RunStatus kernelFromBitcode(const void *bitcode, uint64_t size, KernelStage stage, const uint8_t *drawState,
                            Kernel &kernel);

/// Shades \p batch.count vertices into \p results (resized to the count).
RunStatus runVertices(const Kernel &kernel, const VertexBatch &batch, KernelAccess &access,
                      std::vector<VertexResult> &results);

/// Shades one quad into \p result: its coverage, written targets and
/// depth flag anew, the colours and depth of the lanes its coverage
/// marks; the other lanes' are left as they were.
RunStatus runPixelQuad(const Kernel &kernel, const PixelQuad &quad, KernelAccess &access, PixelResult &result);

/// One invocation of the geometry stage: its input primitive's vertices
/// as the previous stage shaded them.
struct GeometryInvocation {
  const VertexResult *vertices = nullptr;
  uint32_t vertexCount = 0;
  uint32_t primitiveId = 0, invocationId = 0;
  const uint32_t *pushConstants = nullptr;
  uint32_t pushConstantWords = 0;
};

/// What a geometry invocation emitted, in emit order.
struct GeometryEmission {
  std::vector<VertexResult> vertices;
  /// Stream of each emitted vertex.
  std::vector<uint32_t> streams;
  /// Emit counts at which the invocation ended a strip, in call order.
  std::vector<uint32_t> cuts;
};

/// Runs one geometry invocation into \p emission (cleared first).
RunStatus runGeometry(const Kernel &kernel, const GeometryInvocation &invocation, KernelAccess &access,
                      GeometryEmission &emission);

/// One patch through the hull stage: its input vertices as the vertex
/// stage left them and the output control points it makes.
struct HullInvocation {
  const VertexResult *vertices = nullptr;
  uint32_t vertexCount = 0;
  uint32_t outputPoints = 0;
  uint32_t primitiveId = 0;
  const uint32_t *pushConstants = nullptr;
  uint32_t pushConstantWords = 0;
};

/// What the hull stage leaves of a patch.
struct PatchData {
  std::vector<VertexResult> points;
  /// Patch constants, slot s at constants.slots[s].
  VertexResult constants;
  float outer[4] = {0, 0, 0, 0};
  float inner[2] = {0, 0};
};

RunStatus runHull(const Kernel &kernel, const HullInvocation &invocation, KernelAccess &access, PatchData &patch);

/// Domain points of one patch through the domain stage.
struct DomainBatch {
  const float (*coordinates)[3] = nullptr;
  uint32_t count = 0;
  const PatchData *patch = nullptr;
  uint32_t primitiveId = 0;
  const uint32_t *pushConstants = nullptr;
  uint32_t pushConstantWords = 0;
};

RunStatus runDomain(const Kernel &kernel, const DomainBatch &batch, KernelAccess &access,
                    std::vector<VertexResult> &results);

/// Runs every invocation of one group.
RunStatus runComputeGroup(const Kernel &kernel, const ComputeGroup &group, KernelAccess &access);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_KERNELS_KERNELRUNTIME_H
