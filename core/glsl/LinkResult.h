// The record of one program link: what the GLSL linker hands back (the
// metadata and one IntermediateShader per linked stage in link order) and
// each stage's default variant key, from which the stage's first variant is
// compiled and its draw-state record written.
//
// The record is made on the stack for every link; the program-binary
// loader rebuilds the keys from the records a binary stores
// (setStageKeyFromNosRecord), the inverse of buildStageNosRecord.
#pragma once

#include "core/glsl/VariantKeys.h"

#include <cstdint>

namespace qa {

class IntermediateShader;
class ProgramMetadataImpl;
class ShaderMetadata;
struct GlContext;

/// Stages of a link record.
constexpr uint32_t kLinkStageCount = 6;
/// The stage code of a stage the link could not name.
constexpr uint8_t kUnknownLinkStage = 0xFF;

struct LinkResult {
  explicit LinkResult(GlContext* context) : ctx(context) {}
  /// Drops the metadata reference and every stage reference.
  virtual ~LinkResult();
  LinkResult(const LinkResult&) = delete;
  LinkResult& operator=(const LinkResult&) = delete;

  /// The key area of stage code \p stage (null above 5).
  void* keyArea(uint8_t stage);
  /// Rebuilds the key area of \p stage from a stored draw-state record:
  /// the vertex, tessellation-control and fragment keys through their
  /// inverse builders with the stage's metadata (which must be present),
  /// the other three from the bytes buildStageNosRecord writes for them.
  void setStageKeyFromNosRecord(uint8_t stage, const NosRecord& record);

  GlContext* ctx;
  /// One reference, set by the linker.
  ProgramMetadataImpl* metadata = nullptr;
  uint32_t stageCount = 0;
  /// Stage codes in link order.
  uint8_t stageCodes[kLinkStageCount] = {};
  /// One reference each, in link order.
  IntermediateShader* stages[kLinkStageCount] = {};
  /// The default key of each stage in link order, pointing into the key
  /// areas.
  const void* defaultKeys[kLinkStageCount] = {};
  /// Set once the GLSL linker ran on the attached shaders.
  bool linkerRan = false;

  VertexVariantKey vertexKey;
  HullVariantKey hullKey;
  DomainVariantKey domainKey;
  GeometryVariantKey geometryKey;
  FragmentVariantKey fragmentKey;
  ComputeVariantKey computeKey;
};

/// Byte offsets of the tessellation-evaluation, geometry and compute
/// fields of a link's draw-state record (a stored format: program binaries
/// keep the records).
namespace LinkNos {
/// Bit 0: the binding words take part; bit 1: the two tables do.
constexpr uint32_t BufferUse = 0;
/// 32 uint32 binding words.
constexpr uint32_t BindingWords = 4;
/// Two 32-byte tables.
constexpr uint32_t FirstTable = 132;
constexpr uint32_t SecondTable = 164;
constexpr uint32_t TableEnd = 196;
constexpr uint32_t Flags = 196;
constexpr uint32_t Count = 200;
} // namespace LinkNos

/// Rebuilds the key of stage code \p stage at \p key (the stage's key type)
/// from a stored draw-state record, as setStageKeyFromNosRecord does; the
/// vertex, tessellation-control and fragment keys are left as they are
/// without \p stageMetadata.
void stageKeyFromNosRecord(uint8_t stage, const NosRecord& record, const ShaderMetadata* stageMetadata, void* key);

/// Fills \p record, which the caller has cleared, from the default key of
/// stage code \p stage: the vertex, tessellation-control and fragment
/// records through their builders, the other three with the link's own
/// layout (LinkNos).
void buildStageNosRecord(uint8_t stage, const void* key, NosRecord& record);

/// Writes stage \p stage's variant key for the current draw state into
/// \p key (the stage's key type): the fragment stage takes the hardware
/// context's current fragment key, the key its draws resolve; the vertex,
/// tessellation and geometry stages their key images as the draws read
/// them; compute, and every stage without a hardware context, the key of
/// no draw state.
void buildDefaultStageKey(GlContext* ctx, uint8_t stage, const ProgramMetadataImpl& metadata, void* key);

} // namespace qa
