//===- core/glsl_fe/link/StageRegisterAllocator.h - IR-time register view -===//
//
// The IR generator's view of one stage's registers: a slot record per
// register id, created by the declaration steps that the IR generator's stage
// set-up runs family by family, or on first request. This is the part the
// stage set-up needs: construction over the stage's register manager, the
// declaration steps in their order with the fragment-output checks and
// flags, attaching the stage's IR module, the slot lookup and the
// dual-source blending queries. The per-family slot placement (texture
// units, constant-buffer offsets, location tables) lives with the rest of
// the allocator and is not here yet: a declared register gets a slot record
// with its type and id only.
//
// The member-register maps give each member of a structure or block
// variable a register of its own; the allocation pass fills them.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_STAGEREGISTERALLOCATOR_H
#define QA_CORE_GLSL_FE_LINK_STAGEREGISTERALLOCATOR_H

#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/program_metadata/UniformList.h"
#include "core/glsl_fe/link/inc/RegisterId.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace qa {

class GlslRegManager;
struct ShaderIrHandle;

/// The per-register record read at every access of a register.
struct RegisterSlotRecord {
  /// Binding index of an opaque handle; render-target location of a
  /// fragment output.
  int32_t firstWord = 0;
  __GLSLvariableType variableType;
  RegisterId registerId = 0;
  /// The storage class code; 0 until the slot is placed.
  uint32_t storageClass = 0;
  /// The register's slot: its entry of the stage module's location table
  /// for varyings, else its location.
  uint32_t slotIndex = 0;
  /// The first component within the slot.
  int8_t startComponent = 0;
  /// Of the register's usage record: the built-in usage code (the
  /// system-value code of system values), the usage kind word and the
  /// output kind of the usage.
  uint8_t usageCode = 0;
  uint8_t usageKind = 0;
  uint8_t outputKind = 0;

  /// Drops what a copy holds (nothing beyond its type record).
  void release() {}
};

/// The register families, in the order the stage set-up declares them.
enum class RegisterFamily : uint8_t {
  BufferVariables,   ///< ids from 0x10000000
  DefaultUniforms,   ///< ids from 0x20000000
  StageInOut,        ///< ids 17 to 144 and, except for fragment, 145 to 272
  TessEvalPatch,     ///< ids 273 to 336
  TessControlPatch,  ///< ids 337 to 400
  FragmentOutputs,   ///< ids 406 to 414
  SharedVariables,   ///< ids 447 to 8638
};

/// Results of the declaration steps.
constexpr int32_t kAllocatorOk = 0;
constexpr int32_t kAllocatorUnknownRegister = 2;
constexpr int32_t kAllocatorOutOfResources = 5;

class StageRegisterAllocator {
public:
  /// An empty allocator over \p manager for stage \p stage (0 to 5).
  StageRegisterAllocator(GlslRegManager &manager, uint8_t stage);
  StageRegisterAllocator(const StageRegisterAllocator &) = delete;
  StageRegisterAllocator &operator=(const StageRegisterAllocator &) = delete;
  virtual ~StageRegisterAllocator() = default;

  /// Declares the registers of \p family; \p option is the link's byte
  /// option (default-block uniforms only). 0, or the first failure: 5 for a
  /// fragment output with more elements than its kind allows, 2 for one of
  /// unknown kind.
  int32_t declareRegisterFamily(RegisterFamily family, uint8_t option);
  /// Records \p handle and publishes the declared sampler usage into its
  /// module. Runs even after a failed declaration step.
  void attachModule(ShaderIrHandle *handle);
  /// True when the fragment outputs are of a form that keeps dual-source
  /// blending usable whatever the shader does otherwise.
  bool hasBlendingException() const;
  /// True when a fragment output takes the second blend source (index 1).
  bool usesDualSourceBlending() const;

  /// Copies the slot record of \p id into \p out, creating it on first use:
  /// 0, or 2 when the register manager has no register \p id.
  int32_t findOrCreateSlot(RegisterId id, RegisterSlotRecord &out);

  GlslRegManager &regManager() const { return manager; }
  ShaderIrHandle *attachedModule() const { return handle; }
  uint8_t stage() const { return stageCode; }

  /// Set when a gl_FragData or user output has an element count other
  /// than 1.
  uint8_t arrayColourOutputs = 0;
  /// Set when gl_FragColor is declared.
  uint8_t fragColorDeclared = 0;
  /// The stage's linked uniform records, from which the end of generation
  /// builds the stage's uniform list and sampler map.
  std::vector<LinkedUniform> uniformRecords;

private:
  int32_t declareFragmentOutputs();

  GlslRegManager &manager;
  uint8_t stageCode;
  ShaderIrHandle *handle = nullptr;
  std::map<RegisterId, RegisterSlotRecord> slots;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_STAGEREGISTERALLOCATOR_H
