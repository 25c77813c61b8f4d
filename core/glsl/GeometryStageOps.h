//===- core/glsl/GeometryStageOps.h - The optional stages' caches at draw -===//
//
// The hull, domain and geometry stages' side of the draw validators
// (hw/GeometryStageVariants.h): the operations that fetch or select a
// context's variant, and the building of a new variant's hardware state:
// its kernel and scratch buffers, its stage command images (hull; domain
// with the tessellator; geometry) filled field by field from the back
// end's kernel description, and what it needs of the URB in each pipeline
// shape.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_GEOMETRYSTAGEOPS_H
#define QA_CORE_GLSL_GEOMETRYSTAGEOPS_H

#include "core/glsl/ShaderVariantCache.h"
#include "device/PlatformRecords.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct HardwareContext;
struct UrbConfig;

/// Installs the optional stages' operations for every later validation.
void installOptionalStageOps();

/// The back-end output of the variant the context chose last in \p cache,
/// or null: none chosen yet, not a usable variant of the stage, or a
/// context without a record in the cache.
const uint8_t *getContextHullVariant(HullShaderVariantCache &cache, GlContext *ctx);
const uint8_t *getContextDomainVariant(DomainShaderVariantCache &cache, GlContext *ctx);
const uint8_t *getContextGeometryVariant(GeometryShaderVariantCache &cache, GlContext *ctx);

/// The kind of a geometry program's variants, from the program's input
/// primitive (a GL primitive type): twice the vertices of one input
/// primitive less one (points 1, lines 3, triangles 5, lines with
/// adjacency 7, triangles with adjacency 11); 0 for anything else.
uint32_t geometryVariantKind(uint32_t inputPrimitive);

/// At the bind of \p cache: records in \p hw's bind state the primitive
/// the context's current variant of the program produces (domain: the
/// tessellator's output, GL_POINTS, GL_LINES or GL_TRIANGLES) or expects
/// (geometry: the input primitive of its kind, kinds 1, 3 and 5 giving
/// GL_POINTS, GL_LINES and GL_TRIANGLES, 7 and 11 the adjacency types).
/// Without a variant, or with a kind of none of these, the record is not
/// valid.
void recordDomainPrimitive(HardwareContext &hw, DomainShaderVariantCache &cache, GlContext *ctx);
void recordGeometryPrimitive(HardwareContext &hw, GeometryShaderVariantCache &cache, GlContext *ctx);

/// Uploads a new variant's kernel and scratch space and builds its stage
/// command images and URB needs. False, with the images left as they were
/// and GL_OUT_OF_MEMORY recorded on \p ctx, when a buffer cannot be made.
/// Without a kernel description a hull or domain variant keeps the
/// disabled commands (true) and a geometry variant fails (false, no
/// error).
bool buildHsStateFromVariant(HullShaderVariantCache &cache, GlContext *ctx, HullCompiledVariant &variant);
bool buildDsStateFromVariant(DomainShaderVariantCache &cache, GlContext *ctx, DomainCompiledVariant &variant);
bool buildGsStateFromVariant(GeometryShaderVariantCache &cache, GlContext *ctx, GeometryCompiledVariant &variant);

//===-- The fill, apart from the buffers -----------------------------------===//

/// What the fill takes besides the kernel description.
struct StageFillSettings {
  /// "OGL_shaderCompilerOverride" is nonzero.
  bool compilerOverride;
  /// The geometry stage runs at least 8 threads with the override.
  bool geometryMinimumThreads;
  /// The binding-table count comes from the resource streamer's field.
  bool resourceStreamer;
  /// The domain stage's cache stays off whatever the kernel says.
  bool domainCacheDisable;
};

/// The platform keeps the domain stage's cache off: it has workaround flag
/// 474, and "OGL_disableDSCache" is set (\p settingSet) or the SKU table
/// has flag 1088. Either table may be null (flag clear).
bool domainCacheDisabled(const WaTable *wa, const SkuFeatureTable *sku, bool settingSet);

/// The stage command images from the templates and the kernel
/// description \p info (read at the stage's byte offsets). The domain
/// fill places a second kernel at the first multiple of 64 at or after
/// the first one's size.
void fillHullStageWords(const uint8_t *info, const StageFillSettings &settings,
                        uint32_t (&stageCommand)[kHullStageCommandWords]);
void fillDomainStageWords(const uint8_t *info, const StageFillSettings &settings,
                          uint32_t (&stageCommand)[kDomainStageCommandWords],
                          uint32_t (&tessellator)[kDomainSecondCommandWords]);
void fillGeometryStageWords(const uint8_t *info, const StageFillSettings &settings,
                            uint32_t (&stageCommand)[kGeometryStageCommandWords]);

/// The URB entry size (64-byte units) of a variant of the stage.
uint32_t hullUrbEntrySize(const uint8_t *info);
uint32_t domainUrbEntrySize(const uint8_t *info);
uint32_t geometryUrbEntrySize(const uint8_t *info);

/// Where the kernel descriptions of the optional stages keep the values
/// the fill reads (32-bit words unless marked as a pointer).
/// The instance count is the output control-point count the back-end
/// interface writes after the compile (the control stage's declared
/// output vertices, or the patch size the key asks for).
namespace HullInfo {
constexpr uint32_t KernelCode = 712; // pointer
constexpr uint32_t ScratchSize = 724, MaxThreads = 700, SamplerCount = 740, InstanceCount = 772,
                   SingleProgramFlow = 748, FirstInputRegister = 752, InputReadOffset = 756, InputReadLength = 760,
                   VertexHandles = 764, PrimitiveId = 768, DispatchMode = 784, UrbTermA = 788, UrbTermB = 792,
                   UrbTermC = 796;
} // namespace HullInfo

/// The domain code, spacing code and output topology code are the
/// tessellation words the back-end interface writes from the stage's
/// layout.
namespace DomainInfo {
constexpr uint32_t KernelCode = 688, SecondKernelCode = 808; // pointers
constexpr uint32_t KernelSize = 696, SecondKernelSize = 804, ScratchSize = 716, MaxThreads = 732, SamplerCount = 740,
                   PatchReadOffset = 744, PatchReadLength = 748, FirstInputRegister = 752, CacheDisable = 756,
                   CullMask = 760, DispatchMode = 764, ClipMask = 768, DomainCode = 772, Spacing = 776,
                   OutputTopology = 780, OutputLength = 784, OutputReadOffset = 788, UrbSizeTerm = 792;
} // namespace DomainInfo

namespace GeometryInfo {
constexpr uint32_t KernelCode = 840; // pointer
constexpr uint32_t ScratchSize = 728, MaxThreads = 760, VerticesPerInput = 764, BindingTableCount = 768,
                   StreamerBindingTableCount = 772, SamplerCount = 776, SingleProgramFlow = 780,
                   FirstInputRegister = 784, InputReadOffset = 788, VertexHandles = 792, InputReadLength = 796,
                   OutputTopology = 800, OutputVertexSize = 804, AdjacencyDiscard = 808, Reorder = 812,
                   PrimitiveId = 816, DispatchMode = 820, DefaultStream = 824, InvocationCount = 828,
                   ControlDataHeaderSize = 832, StaticOutputVertexCount = 836, Flags = 852, ControlDataFormat = 856,
                   CullMask = 860, ClipMask = 864, OutputLength = 868, OutputReadOffset = 872,
                   UrbVertexCountTerm = 876;
/// Bit 0 of the flag byte: the stage writes a static number of vertices.
constexpr uint8_t StaticOutputFlag = 1u << 0;
} // namespace GeometryInfo

} // namespace qa

#endif // QA_CORE_GLSL_GEOMETRYSTAGEOPS_H
