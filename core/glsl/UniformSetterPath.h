// The uniform setter path: the one sequence every glUniform* and
// glProgramUniform* setter runs (find the program, check the call, find the
// location's entry, check shape and type, convert and store into the
// program's run-time uniform storage, and, when the program's values are
// live, write the changed words into the stages' constant storage and raise
// the dirty marks the next draw consumes), with the pieces the setter
// families share: the live decision, the direct write through a single
// slot, the upload operations, the sampler-unit propagation and the
// mismatch report; and the slot binding that prepares what the writes rely
// on (uploadAllUniforms and its neighbours).
//
// Every device-side write compares first, on bit patterns: -0.0 replacing
// 0.0 or 0x80000000 replacing 0 is a change, the same value again is not.
//
// The path runs on the thread that has the context current and takes no
// lock of its own; the program name lookup takes the GLSL table's lock.
#pragma once

#include "core/context/ContextFlagWord.h"
#include "core/glsl/ShaderLookup.h"

#include <cstdint>

namespace qa {

struct GlContext;
class HardwareProgram;
struct ProgramObject;
class ProgramUniformStorage;
struct UniformLocationEntry;
struct UniformStageEntry;
struct UniformValueSlot;

/// The component type of a setter's values.
enum class UniformComponentType : uint8_t {
  Int,
  Uint,
  Float,
  Double,
};

/// How a setter addresses its program and its values.
enum class UniformSetterForm : uint8_t {
  /// glProgramUniform{1,2,3,4}{i,ui,f,d}: one element of a named program.
  /// A name without object records GL_INVALID_VALUE ("... does not
  /// exist").
  ProgramScalar,
  /// glProgramUniform{1,2,3,4}{i,ui,f,d}v: count elements of a named
  /// program. A name without object records GL_INVALID_OPERATION ("... is
  /// not linked"), as does a shader or an unlinked program.
  ProgramVector,
  /// glUniform{1,2,3,4}{f,i,ui}: one element of the context's uniform
  /// program (GL_INVALID_OPERATION without one); always live, storage
  /// taken as the link left it.
  CurrentScalar,
  /// glUniform{1,2,3,4}{f,i,ui}v: count elements of the uniform program.
  CurrentVector,
};

/// Flag-word bits the path raises, each for the graphics and the compute
/// validation: a stage's default-uniform data copy changed; an image
/// uniform's unit was stored; a stage's copy of a sampler unit changed.
constexpr uint64_t kUniformDataChangedFlags = kFlagWordStageConstants | kFlagWordComputeStageConstants;
constexpr uint64_t kImageUnitsChangedFlags = kFlagWordStageBindings | kFlagWordComputeStageBindings;
constexpr uint64_t kSamplerUnitsChangedFlags = kFlagWordSamplerUniforms | kFlagWordTextureState |
                                               kFlagWordComputeSamplerUniforms | kFlagWordComputeTextureState;

//===----------------------------------------------------------------------===//
// The whole sequence
//===----------------------------------------------------------------------===//

/// The setter sequence of every non-matrix, non-handle setter. \p values
/// holds \p count elements of \p components (1-4) values of \p type,
/// element after element: 32-bit words for Int, Uint and Float, 64-bit
/// doubles for Double. The scalar forms pass count 1 (their count is not
/// checked). \p program is the GL name for the Program forms and ignored
/// for the Current forms. Every outcome is a GL error or an effect on the
/// program's storage, the stages and the context's dirty marks.
void setUniformValues(uint32_t program, int32_t location, int32_t count, UniformComponentType type,
                      uint32_t components, const void* values, UniformSetterForm form);

/// setUniformValues of the Current form \p Form with \p N (1-4)
/// components of \p Type, the call of glUniform{N}{f,i,ui} and
/// glUniform{N}{f,i,ui}v (instantiated for each of them). The same
/// sequence; a one-element call whose float or integer value every stage
/// reading it keeps in contiguous registers compares the value with the
/// stored one and the registers before anything else is done.
template <uint32_t N, UniformComponentType Type, UniformSetterForm Form>
void setCurrentUniformValues(int32_t location, int32_t count, const void* values);

//===----------------------------------------------------------------------===//
// Pieces the setter families share
//===----------------------------------------------------------------------===//

/// The program a named setter targets, on the current live context: null
/// (with the lookup's error and message recorded) when the name has no
/// object, names a shader or a program that is not linked. With
/// \p missingIsInvalidValue a name without object records GL_INVALID_VALUE
/// with "glProgramUniform - program %d does not exist"; otherwise it
/// records what a shader's name does, GL_INVALID_OPERATION with
/// "glProgramUniform - program %d, \"%s\" is not linked" and an empty label.
HeldProgram findProgramUniformTarget(GlContext* ctx, uint32_t program, bool missingIsInvalidValue);

/// The steps after the program is known, up to the location's entry:
/// location -1 ends the call without error; GL_INVALID_OPERATION inside
/// glBegin/glEnd, pending immediate-mode vertices drawn; with
/// \p ensureStorage the program's storage made ready when it is not; then
/// GL_INVALID_OPERATION for a location (as unsigned) past the table or one
/// that no active element holds. Null when the call ends.
UniformLocationEntry* findUniformSetterEntry(GlContext* ctx, ProgramObject& program, int32_t location,
                                             bool ensureStorage);

/// The shape check of a vector setter of \p components (1-4) values on
/// \p entry: a sampler or image passes one component without handle, any
/// N with a handle of at least N rows; anything else needs rows equal to N
/// and at most one column.
bool uniformShapeAccepts(const UniformLocationEntry& entry, uint32_t components);

/// The type check: whether a setter of \p type may set \p entry (booleans
/// and handle samplers and images take every type but Double takes no
/// boolean; otherwise the base type must match, samplers, images and
/// atomic counters without handle counting as GL_INT).
bool uniformTypeAccepts(const UniformLocationEntry& entry, UniformComponentType type);

/// GL_INVALID_OPERATION for a setter whose type does not fit \p entry of
/// \p program's storage. With debug output on, the message names the
/// uniform, the program and its label, and up to 15 attached shaders with
/// their labels, built in a bounded buffer.
void reportUniformTypeMismatch(ProgramObject& program, GlContext* ctx, const UniformLocationEntry& entry);

/// Where a write to \p program goes: whether its values reach the device
/// now, and the dirty word (render, or compute for a program with a
/// compute stage) live writes mark.
/// The stages a live write through the current pipeline reaches: those
/// where the pipeline's program is the written one.
struct UniformStageFilter {
  const ProgramObject* const* stagePrograms = nullptr;
  const ProgramObject* program = nullptr;
};

struct UniformWriteTarget {
  bool live = false;
  uint32_t* dirtyWord = nullptr;
  /// For a program live through the current pipeline, the pipeline's
  /// stages; none (null stagePrograms): every stage the program has.
  UniformStageFilter stages;
};

/// The live decision of a named setter: live when \p program is the
/// current program, when the current pipeline holds it in a stage (then
/// only those stages are written), or when neither a program nor a
/// pipeline is current.
UniformWriteTarget namedProgramWriteTarget(GlContext* ctx, const ProgramObject& program);
/// Whether a live write may reach \p stageEntry's stage: always without
/// \p stages or its stage programs, else only where the pipeline's program of that stage is the
/// written one.
bool writeReachesStage(const UniformStageEntry& stageEntry, const UniformStageFilter* stages);
/// The target of the current-program setters: always live.
UniformWriteTarget currentProgramWriteTarget(GlContext* ctx, const ProgramObject& program);

/// Zeroes the handle marks of \p slot: it holds a unit or value now.
void clearUniformHandleState(UniformValueSlot& slot);

/// The direct write of \p components (1-4) 32-bit words of \p slot through
/// its recorded stage slot (\p entry is single-slot): nothing for an
/// inactive slot; a default-uniform data copy compared and rewritten, its
/// stage marked and the data-changed flag bits raised; register words
/// compared and rewritten (contiguous or per component), the slot's dirty
/// mask ORed into \p dirtyWord on a change.
void writeUniformSlotDirect(GlContext* ctx, const UniformLocationEntry& entry, UniformValueSlot& slot,
                            uint32_t components, uint32_t& dirtyWord);
/// The same for \p doubles (1 or 2) doubles of one double value slot.
void writeDoubleUniformSlotDirect(GlContext* ctx, const UniformLocationEntry& entry, UniformValueSlot& slot,
                                  uint32_t doubles, uint32_t& dirtyWord);

/// Writes \p entry's 32-bit values into every stage that holds them,
/// looking each column's slot up per stage. With \p builtIn the values come
/// from the hardware context's built-in storage at the entry's value-slot
/// index instead of the entry's own slots.
void uploadUniformToStages(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                           uint32_t& dirtyWord, bool builtIn);
/// The same for an entry of double base type (two value slots a column).
void uploadDoubleUniformToStages(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                                 uint32_t& dirtyWord);
/// The two uploads restricted to the stages \p stages lets through; null:
/// all.
void uploadUniformToBoundStages(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                                uint32_t& dirtyWord, bool builtIn, const UniformStageFilter* stages);
void uploadDoubleUniformToBoundStages(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                                      uint32_t& dirtyWord, const UniformStageFilter* stages);

/// Element \p element (counted from \p entry's element) of a live write:
/// through its single slot when the element's entry has one, through
/// uploadUniformToStages (or the double form) otherwise; with
/// \p stages only into the stages it lets through. Samplers and images without handle are never uploaded.
void uploadUniformElement(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                          uint32_t element, uint32_t components, uint32_t& dirtyWord,
                          const UniformStageFilter* stages = nullptr);

/// Copies the stored units of \p entry's sampler, from its element to the
/// end of the array, into the stage sampler tables; when a copy changed
/// and \p program is the context's uniform program, raises the sampler
/// flag bits and marks the program in use for sampler validation.
void propagateSamplerUnits(GlContext* ctx, const ProgramObject& program, const UniformLocationEntry& entry);

/// Whether the \p count elements from \p location already hold \p values
/// (\p components 32-bit words each, element after element). Count 0 is
/// true.
bool uniformValuesUnchanged(const ProgramUniformStorage& store, uint32_t location, const uint32_t* values,
                            uint32_t count, uint32_t components);

//===----------------------------------------------------------------------===//
// Slot binding
//===----------------------------------------------------------------------===//

/// Binds every entry of \p store's location table to \p stages (the
/// program's six stage programs, VS to CS, null where absent), in location
/// order. Run when link products are applied and when the storage is made
/// ready.
void uploadAllUniforms(ProgramUniformStorage& store, GlContext* ctx, HardwareProgram* const* stages);

/// Finds \p entry's slots in \p stages: the stage entries, each value
/// slot's stage slot and dirty mask, each found slot's back pointer,
/// singleSlot (one stage per column and no slot in both places) and the
/// current-program setters whose one-element call passes the entry's
/// checks (shortcutSetters).
void bindUniformEntryToStages(ProgramUniformStorage& store, GlContext* ctx, UniformLocationEntry& entry,
                              HardwareProgram* const* stages);

/// Zeroes the value words of every entry never written (setState 0xFF)
/// and marks it initialised.
void clearUnsetUniformValues(ProgramUniformStorage& store);

/// Binds the built-in storage \p builtIns to \p program's stages for each
/// of the program's built-in uniforms: stage entries, slot references and
/// singleSlot. Run when a program becomes current.
void bindBuiltInUniformsToProgram(ProgramUniformStorage& builtIns, GlContext* ctx, const ProgramObject& program);

} // namespace qa
