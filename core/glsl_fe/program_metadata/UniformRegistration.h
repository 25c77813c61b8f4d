//===- core/glsl_fe/program_metadata/UniformRegistration.h - Uniform store -===//
//
// What the front end does with a program's link-time uniform store: the
// linker's register managers and stage register allocators enter what they
// allocate (built-in and driver uniforms, uniform blocks with their sizes,
// bindings and stage slots, member offsets, initializers, per-stage counts),
// the link entry lays out the explicit locations and finalises the active
// uniforms, and the metadata record writes and reads the store.
//
// The store itself belongs to the program objects above the front end; it
// implements this interface, and newUniformRegistration() makes one. The
// front end only ever holds it through this interface.
//
// Results: 0 success, 2 bad argument, 5 out of memory, 9 limit or
// conflict (UniformStoreResult). Lookups give -1 when nothing matches.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_UNIFORMREGISTRATION_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_UNIFORMREGISTRATION_H

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/program_metadata/ProgramUniforms.h"
#include "core/glsl_fe/program_metadata/UniformList.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qa {

class Symbol;

/// Result codes of registration and assembly.
namespace UniformStoreResult {
constexpr int32_t Ok = 0;
constexpr int32_t PnameNotHandled = 1;
constexpr int32_t BadArgument = 2;
constexpr int32_t OutOfMemory = 5;
constexpr int32_t Conflict = 9;
} // namespace UniformStoreResult

/// Element i of a uniform array is active in a stage when byte i of the
/// name's entry is nonzero. The register manager attaches its stage's map.
using ActiveElementMap = std::map<std::string, std::vector<uint8_t>>;

/// What the register manager passes of its link variable: the type record
/// (whose location is the explicit location, -1 none), the GL type and the
/// two activity flags.
struct UniformLinkVariable {
  const __GLSLvariableType *type = nullptr;
  uint32_t glType = 0;
  /// The stage reads the variable.
  uint8_t referenced = 0;
  uint8_t markedActive = 0;
};

class UniformRegistration {
public:
  virtual ~UniformRegistration() = default;

  //===------------------------------------------------------------------===//
  // Built-in and driver uniforms
  //===------------------------------------------------------------------===//

  /// Enters a built-in or driver uniform under its built-in id with one
  /// record per element; a name already entered keeps its records.
  /// OutOfMemory when the records cannot be made (the id must then not be
  /// listed as active), Ok otherwise. Either way every default-block stage
  /// slot of -1 becomes 0.
  virtual int32_t registerUniform(const std::string &name, uint32_t id, const __GLSLvariableType &variableType,
                                  uint32_t glType) = 0;
  virtual void addBuiltInUniformId(uint32_t id) = 0;
  /// Also lists the id as an active uniform after the user uniforms, once.
  virtual void addActiveBuiltInUniform(uint32_t id) = 0;
  virtual void orBuiltInStateBits(uint32_t bits) = 0;

  //===------------------------------------------------------------------===//
  // Uniform blocks
  //===------------------------------------------------------------------===//

  /// Finds or creates the block \p name (element \p arrayIndex of a block
  /// array, -1 for none), sets its size and, unless \p binding is 255, its
  /// binding: 0, 2 (binding above 83), 5 or 9 (no free index, the stage's
  /// 15 slots taken, or an element after a sealed one).
  virtual int32_t registerUniformBlock(uint32_t stage, const std::string &name, uint32_t nameLength,
                                       int32_t &blockIndex, uint32_t dataSize, int32_t arrayIndex,
                                       uint32_t binding) = 0;
  /// Seals every block, so a later stage cannot add members or elements.
  virtual void sealUniformBlocks() = 0;
  /// The number of named uniform blocks.
  virtual uint32_t uniformBlockCount() const = 0;
  /// The constant buffer the default uniform block of \p stage lives in:
  /// its stage slot, 0 while the stage has registered none of its uniforms.
  virtual uint32_t getStageConstantBuffer(uint32_t stage) const = 0;
  /// The constant buffer of uniform block \p blockIndex in \p stage, the
  /// stage's default constant buffer for a negative index; -1 when the
  /// stage has registered no member of the block.
  virtual int32_t getBlockConstantBuffer(uint32_t stage, int32_t blockIndex) const = 0;

  //===------------------------------------------------------------------===//
  // Records and per-stage counts
  //===------------------------------------------------------------------===//

  /// \p value is the uniform's entry in the name table (first location
  /// plus the index base).
  virtual void setUniformBlockOffset(uint32_t value, int32_t offset) = 0;
  /// Appends the run to the element record that holds \p firstComponent.
  virtual void addUniformInitialValue(uint32_t value, int16_t valueType, const uint8_t (&components)[32],
                                      uint32_t count, uint32_t firstComponent) = 0;
  /// The binding-table slots the stage's storage blocks, atomic-counter
  /// uniforms and images take.
  virtual void setStageBindingSlotCount(uint32_t stage, uint32_t count) = 0;

  //===------------------------------------------------------------------===//
  // Assembly from the linked stages
  //===------------------------------------------------------------------===//

  /// The register manager's map for the stage it is registering; not
  /// owned, null for none.
  virtual void attachActiveElementMap(const ActiveElementMap *map) = 0;
  /// Registers one default-block uniform (\p blockIndex -1) or block member
  /// of \p stage, or merges it into the records an earlier stage made.
  /// \p location receives the index base + the head's index. 0, 5 or 9.
  virtual int32_t addUniform(uint32_t stage, int32_t blockIndex, bool forceActive, int32_t &location,
                             const std::string &name, const std::string *queryName,
                             const UniformLinkVariable &variable, int32_t locationOffset, int32_t languageCode) = 0;
  /// Reserves the explicit locations of a stage's uniform declarations:
  /// 0; 9 for a location that cannot be had, 5 out of memory, either naming
  /// the symbol in \p scratch.
  virtual int32_t registerExplicitUniformLocations(const std::vector<const Symbol *> &symbols,
                                                   std::string &scratch) = 0;
  /// False when two explicit ranges overlap or one ends past 4096; the
  /// name is the later uniform's.
  virtual bool checkExplicitLocationOverlaps(std::string &name) = 0;
  /// Re-lays the location table around the explicit locations: Ok;
  /// Conflict when the active uniforms need more than 4096 locations;
  /// OutOfMemory when the new table cannot be had. Either failure leaves
  /// the store fit only to be destroyed.
  virtual int32_t assignUniformLocations() = 0;
  /// From an old location-table index to the new one, kept while
  /// locations are assigned.
  virtual const UniformLocationRemap &locationRemap() const = 0;
  /// Numbers the active uniforms, lists each block's active members and
  /// builds the atomic-counter buffers.
  virtual void finalizeActiveUniforms() = 0;

  //===------------------------------------------------------------------===//
  // Lookups the link makes
  //===------------------------------------------------------------------===//

  virtual int32_t getUniformLocation(const std::string &name) const = 0;
  /// The subroutine table of \p stage (0 to 5); null for another stage.
  virtual StageSubroutineTable *stageSubroutineTable(uint32_t stage) = 0;
  /// The subroutine index of the function \p name in \p stage, -1 when
  /// absent.
  virtual int32_t subroutineIndex(uint32_t stage, const std::string &name) = 0;
  /// The location of the subroutine uniform \p name in \p stage; a trailing
  /// "[n]" names element n of an array. -1 when absent.
  virtual int32_t subroutineUniformLocation(uint32_t stage, const std::string &name) = 0;

  //===------------------------------------------------------------------===//
  // The serialised record
  //===------------------------------------------------------------------===//

  /// Writes the store's record; a Counting stream measures the same bytes.
  virtual void writeSerialized(BinaryWriteStream &stream) const = 0;
  /// Replaces the store's contents with a record writeSerialized wrote;
  /// malformed input leaves the stream's error set.
  virtual void readSerialized(BinaryReadStream &stream) = 0;

protected:
  UniformRegistration() = default;
  UniformRegistration(const UniformRegistration &) = delete;
  UniformRegistration &operator=(const UniformRegistration &) = delete;
};

/// A new, empty store of the program objects' layer; null when memory runs
/// out.
UniformRegistration *newUniformRegistration();

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_UNIFORMREGISTRATION_H
