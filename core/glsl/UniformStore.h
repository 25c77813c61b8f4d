// The link-time uniform store of a program: every uniform, uniform block,
// atomic-counter buffer, image uniform and subroutine uniform a link found,
// with the tables the GL queries, the program-binary writer and the
// run-time uniform storage are built from. It holds no current values,
// only the initializers the shaders declared.
//
// A link fills it in three phases: registration (each stage's register
// manager hands over its uniforms through addUniform and the registration
// operations), explicit locations (the location table is re-laid so that
// every explicitly placed uniform sits at its location), and finalisation
// (active uniforms numbered, block member lists, atomic-counter buffers).
// After that only the queries read it.
//
// Locations: a user uniform's entry in mUniformNames is its first location
// plus uniformIndexBase (2029); a built-in or driver uniform's entry is its
// built-in id, below 2029. mLocations is indexed by location: an array of n
// elements takes n consecutive entries, its head (element 0) first.
//
// Query results: 0 success, 1 pname not handled, 2 bad index or argument;
// registration adds 5 out of memory and 9 limit or conflict. Lookups give
// -1 when nothing matches. A query that fails writes nothing.
//
// Records are allocated without throwing: a failed allocation is result 5,
// and whatever was created before it stays owned by the store.
#pragma once

#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/program_metadata/ProgramUniforms.h"
#include "core/glsl_fe/program_metadata/ResourceNames.h"
#include "core/glsl_fe/program_metadata/SamplerGlTypes.h"
#include "core/glsl_fe/program_metadata/UniformRegistration.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/PoolContainers.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qa {

class GlslType;
class Symbol;

/// A uniform's array dimensions, outermost first, in the dimension-list
/// word of the variable type (inline or an owned vector).
using ArrayDimensions = DimensionList;

constexpr uint32_t kUniformIndexBase = 2029;
constexpr uint32_t kUniformStageCount = 6;
constexpr uint32_t kMaxUniformBlocks = 70;
constexpr uint32_t kStageUniformBlockLimit = 15;
constexpr uint32_t kMaxUniformBlockBinding = 83;
constexpr uint32_t kMaxUniformLocations = 4096;
/// The first location of a placeholder record (initDriverEntry).
constexpr uint32_t kDriverEntryLocation = 4096;

/// The stage index (0 VS, 1 TCS, 2 TES, 3 GS, 4 FS, 5 CS) of a shader-type
/// enum; any other value is the vertex stage.
uint32_t uniformStageOfShaderType(uint32_t shaderType);

/// The GL base type a link gives a user uniform of \p type, the one the
/// setters check: GL_INT, GL_UNSIGNED_INT and GL_FLOAT for themselves,
/// GL_BOOL, GL_DOUBLE for either double code, GL_UNSIGNED_INT64_ARB for a
/// handle sampler or image, GL_INT for any other sampler, image or atomic
/// counter; 0 for any other code.
uint32_t baseTypeOf(const __GLSLvariableType &type);

/// flattenArrayIndex: the element number of an index list against a
/// dimension list; the innermost index may be left out. -1 when the count
/// does not fit or an index is not below its dimension.
int64_t flattenArrayIndex(const ResourceIndexList &list, ArrayDimensions dims);

/// One initializer run of a uniform: up to four components packed at their
/// own size (4 bytes, 1 byte for bool, 8 bytes for double).
struct UniformInitialValue {
  int16_t valueType = 0;
  uint8_t components[32] = {};
  uint32_t count = 0;
  /// Flat component index within the whole uniform.
  uint32_t firstComponent = 0;
};

struct __GLSLuniform;

/// A table of uniform records indexed by location. It grows in the store's
/// pool and never throws: growth that cannot be had answers false.
using UniformRecordTable = PoolVector<__GLSLuniform *>;

/// One location of a uniform: an array has one record per element.
struct __GLSLuniform {
  /// The empty form: first location 0, empty names, zero sizes, no
  /// texture target, not listed, no binding, and a variable type of code 0
  /// with one element.
  __GLSLuniform();
  /// The record of one element, the rest of the fields derived from
  /// \p variableType; \p queryName may be null. The array stride follows
  /// the storage-block member rule (bufferArrayStride): 0 unless the type
  /// has a dimension in either of its lists.
  __GLSLuniform(uint32_t firstLocation, bool isBaseElement, const std::string &name, uint32_t glType,
                uint32_t baseType, int32_t textureTarget, uint32_t arraySize, uint32_t innermostArraySize,
                uint32_t arrayElement, int32_t blockIndex, const std::string *queryName,
                const __GLSLvariableType &variableType);
  ~__GLSLuniform();

  /// The placeholder of locations that no record owns yet: first location
  /// kDriverEntryLocation, \p locationCount locations, empty names, lists
  /// and default type; the other fields are left as they are.
  static void initDriverEntry(__GLSLuniform &record, uint32_t locationCount);
  /// Turns \p record back into the empty form, freeing what it owned; the
  /// layout byte and the active flag are left as they are.
  static void initEmpty(__GLSLuniform &record);
  /// Frees the initial values, the heap form of the own dimension list, the
  /// heap lists of the variable type and both names, leaving each empty.
  static void destroy(__GLSLuniform &record);
  __GLSLuniform(const __GLSLuniform &) = delete;
  __GLSLuniform &operator=(const __GLSLuniform &) = delete;

  /// queryName when it is set, else name.
  const std::string &reportedName() const { return queryName.empty() ? name : queryName; }

  uint32_t firstLocation = 0;
  std::string name;
  std::string queryName;
  uint32_t arraySize = 0;
  uint32_t innermostArraySize = 0;
  uint32_t arrayStride = 0;
  uint32_t arrayElement = 0;
  uint32_t rows = 0;
  uint32_t columns = 0;
  uint32_t slotCount = 0;
  uint32_t componentCount = 0;
  uint8_t layout = 0;
  uint8_t rowMajor = 0;
  uint8_t isBaseElement = 0;
  uint32_t glType = 0;
  uint32_t baseType = 0;
  __GLSLvariableType variableType;
  int32_t blockIndex = 0;
  int32_t blockOffset = 0;
  int32_t textureTarget = -1;
  ArrayDimensions arrayDims = kEmptyDimensionList;
  int32_t activeIndex = -1;
  uint8_t isHandle = 0;
  uint8_t binding = 255;
  int32_t atomicOffset = -1;
  uint8_t stageMask = 0;
  uint8_t active = 0;
  uint8_t imageQualifiers = 0;
  uint8_t imageFormat = 0;
  uint8_t hasInitialValues = 0;
  std::vector<UniformInitialValue> initialValues;
};

/// A named uniform block, one element of a block array, or the default
/// block. It refers to its members without owning them.
struct __GLuniformBlock {
  __GLuniformBlock() { std::fill(stageSlots, stageSlots + kUniformStageCount, -1); }

  uint8_t sealed = 0;
  std::string name;
  uint32_t nameLength = 0;
  uint32_t binding = 0;
  uint32_t dataSize = 0;
  int32_t stageSlots[kUniformStageCount];
  std::vector<__GLSLuniform *> members;
  std::vector<uint32_t> activeUniformIndices;
  int32_t arrayIndex = -1;
  uint8_t stageMask = 0;
};

struct AtomicCounterBuffer {
  uint8_t binding = 0;
  /// The largest atomicOffset + 4 x arraySize of its counters.
  uint32_t dataSize = 0;
  uint32_t activeCounterCount = 0;
  std::vector<uint32_t> activeUniformIndices;
};

/// An image uniform record and its index in each stage's image list (-1
/// where the stage does not use it).
struct ImageUniformScheme {
  __GLSLuniform *uniform = nullptr;
  int32_t stageIndices[kUniformStageCount] = {-1, -1, -1, -1, -1, -1};
};

/// The store the front end registers into (UniformRegistration); every
/// program's metadata owns one.
class ProgramUniformsImpl final : public UniformRegistration {
public:
  static constexpr uint32_t kStageCount = kUniformStageCount;

  explicit ProgramUniformsImpl(uint32_t indexBase = kUniformIndexBase);
  ~ProgramUniformsImpl() override;
  ProgramUniformsImpl(const ProgramUniformsImpl &) = delete;
  ProgramUniformsImpl &operator=(const ProgramUniformsImpl &) = delete;

  /// Destroys every record of the location, built-in and temporary tables
  /// and empties them with the sampler and handle lists.
  void clearRecords();

  //===------------------------------------------------------------------===//
  // Registration
  //===------------------------------------------------------------------===//

  /// Enters a built-in or driver uniform under its built-in id with one
  /// record per element; a name already entered keeps its records. The
  /// name is entered only together with its records, so a failed
  /// allocation leaves neither and answers OutOfMemory (the caller must
  /// not list the id as active); Ok otherwise. Either way every
  /// default-block stage slot of -1 becomes 0.
  int32_t registerUniform(const std::string &name, uint32_t id, const __GLSLvariableType &variableType,
                          uint32_t glType) override;
  void addBuiltInUniformId(uint32_t id) override;
  /// Also lists the id as an active uniform after the user uniforms, once.
  void addActiveBuiltInUniform(uint32_t id) override;
  void orBuiltInStateBits(uint32_t bits) override { mBuiltInStateBits |= bits; }
  uint32_t getBuiltInStateBits() const { return mBuiltInStateBits; }

  /// Finds or creates the block \p name (element \p arrayIndex of a block
  /// array, -1 for none), sets its size and, unless \p binding is 255, its
  /// binding: 0, 2 (binding above 83), 5 or 9 (no free index, the stage's
  /// 15 slots taken, or an element after a sealed one).
  int32_t registerUniformBlock(uint32_t stage, const std::string &name, uint32_t nameLength, int32_t &blockIndex,
                               uint32_t dataSize, int32_t arrayIndex, uint32_t binding) override;
  /// Seals every block, so a later stage cannot add members or elements.
  void sealUniformBlocks() override;
  uint32_t uniformBlockCount() const override { return mUniformBlockCount; }
  static void addBlockMember(__GLuniformBlock &block, __GLSLuniform *record);
  int32_t getBlockStageSlot(uint32_t stage, int32_t blockIndex) const;
  int32_t getDefaultBlockStageSlot(uint32_t stage) const { return mLegacyUniformBlock.stageSlots[stage]; }
  /// The constant buffer the default uniform block of \p stage lives in:
  /// its stage slot, 0 while the stage has registered none of its uniforms.
  uint32_t getStageConstantBuffer(uint32_t stage) const override {
    int32_t slot = stage < kStageCount ? mLegacyUniformBlock.stageSlots[stage] : -1;
    return slot < 0 ? 0 : uint32_t(slot);
  }
  /// The constant buffer of uniform block \p blockIndex in \p stage, the
  /// stage's default constant buffer for a negative index; -1 when the
  /// stage has registered no member of the block.
  int32_t getBlockConstantBuffer(uint32_t stage, int32_t blockIndex) const override {
    if (blockIndex < 0)
      return int32_t(getStageConstantBuffer(stage));
    return stage < kStageCount ? getBlockStageSlot(stage, blockIndex) : -1;
  }

  /// \p value is the uniform's mUniformNames entry.
  void setUniformBlockOffset(uint32_t value, int32_t offset) override;
  /// Appends the run to the element record that holds \p firstComponent.
  void addUniformInitialValue(uint32_t value, int16_t valueType, const uint8_t (&components)[32], uint32_t count,
                              uint32_t firstComponent) override;
  static void setActive(__GLSLuniform &record, bool flag) { record.active = flag ? 1 : 0; }
  static bool isActive(const __GLSLuniform &record) { return record.active != 0; }
  void setStageBindingSlotCount(uint32_t stage, uint32_t count) override { mStageBindingSlotCounts[stage] = count; }

  //===------------------------------------------------------------------===//
  // Assembly from the linked stages
  //===------------------------------------------------------------------===//

  /// The register manager's map for the stage it is registering; not
  /// owned, null for none.
  void attachActiveElementMap(const ActiveElementMap *map) override { mActiveElements = map; }

  /// Registers one default-block uniform (\p blockIndex -1) or block member
  /// of \p stage, or merges it into the records an earlier stage made.
  /// \p location receives base + the head's index. 0, 5 or 9 (conflict).
  int32_t addUniform(uint32_t stage, int32_t blockIndex, bool forceActive, int32_t &location,
                     const std::string &name, const std::string *queryName, const UniformLinkVariable &variable,
                     int32_t locationOffset, int32_t languageCode) override;
  void addImageUniformToStage(__GLSLuniform *record, uint32_t stage);

  /// Reserves the explicit locations of a stage's uniform declarations:
  /// 0; 9 for a location that cannot be had, 5 when the placeholder of a
  /// uniform no stage registered cannot be allocated, either naming the
  /// symbol in \p scratch. The walk below answers the same codes.
  int32_t registerExplicitUniformLocations(const std::vector<const Symbol *> &symbols,
                                           std::string &scratch) override;
  int32_t reserveExplicitLocations(const std::string &name, const GlslType &type, uint32_t dimension,
                                   uint32_t &next);
  int32_t reserveArrayElementLocations(const std::string &name, const GlslType &type, uint32_t dimension,
                                       uint32_t &next);
  int32_t reserveStructMemberLocations(const std::string &name, const GlslType &type, uint32_t dimension,
                                       uint32_t &next);
  int32_t reserveBlockOrVariableLocations(const std::string &name, const GlslType &type, uint32_t dimension,
                                          uint32_t &next);
  int32_t reserveBlockLocations(const std::string &name, const GlslType &type, uint32_t dimension,
                                uint32_t &next);
  int32_t reserveLeafLocation(const std::string &name, const GlslType &type, uint32_t &next);
  static uint32_t countUniformLocations(const GlslType &type);

  /// False when two explicit ranges overlap or one ends past 4096; the
  /// name is the later uniform's. Empties the explicit-location map.
  bool checkExplicitLocationOverlaps(std::string &name) override;
  /// Re-lays mLocations: explicit uniforms at their locations, the others
  /// best fit into the gaps. Ok; Conflict when the active uniforms need
  /// more than 4096 locations; OutOfMemory when a table cannot grow. After
  /// a failure the table holds the records placed so far (the others are
  /// released), the remap is empty and the store is fit only to be
  /// destroyed.
  int32_t assignUniformLocations() override;
  const UniformLocationRemap &locationRemap() const override { return mLocationRemap; }
  /// A uniform still to be placed: its location count and old location.
  struct PendingPlacement {
    uint32_t size = 0;
    uint32_t location = 0;
  };
  /// Places \p pending (ascending by size, then by old location; the
  /// placed ones are removed) into the gaps of \p table, best fit, then
  /// the rest after its end. Ok or OutOfMemory.
  int32_t placeUniformsInFreeLocations(PendingPlacement *pending, uint32_t &count, UniformRecordTable &table);
  /// Numbers the active uniforms, lists each block's active members and
  /// builds the atomic-counter buffers.
  void finalizeActiveUniforms() override;
  void addAtomicCounterToBuffers(__GLSLuniform *record, uint8_t stageMask);

  //===------------------------------------------------------------------===//
  // Lookups and queries
  //===------------------------------------------------------------------===//

  int32_t getUniformLocation(const std::string &name) const override;
  /// A mLocations index, or -1.
  int32_t getUniformRecordIndex(const char *name) const;
  int32_t getUniformElementRecordIndex(const std::string &name) const;
  int32_t getUniformIndex(const char *name) const;
  int32_t getUniformIndices(int32_t count, const char *const *names, uint32_t *indices) const;
  int32_t getUniformBlockIndex(const std::string &name) const;

  /// The record of active uniform \p index: user records first, then the
  /// active built-ins; null past the end.
  const __GLSLuniform *findActiveUniform(uint32_t index) const;
  /// reportedName() with the element suffix of the record.
  static std::string activeUniformName(const __GLSLuniform &record);
  int32_t getActiveUniform(uint32_t index, int32_t bufSize, int32_t *length, int32_t *size, uint32_t *type,
                           char *name) const;
  int32_t getActiveUniformName(uint32_t index, int32_t bufSize, int32_t *length, char *name) const;
  int32_t getActiveUniformsParam(int32_t count, const uint32_t *indices, uint32_t pname, int32_t *params) const;
  uint32_t isActiveUniformReferencedByStage(uint32_t index, uint32_t stage) const;
  uint32_t getActiveUniformMaxLength() const;

  int32_t getUniformBlockParam(uint32_t index, uint32_t pname, int32_t *params, int32_t *count) const;
  int32_t getUniformBlockName(uint32_t index, int32_t bufSize, int32_t *length, char *name) const;
  uint32_t getUniformBlockMaxNameLength() const;
  uint32_t getMaxActiveBlockMembers() const;

  uint32_t getActiveAtomicCounterBufferCount() const { return uint32_t(mAtomicCounterBuffers.size()); }
  uint32_t getMaxActiveCountersPerBuffer() const;
  int32_t getAtomicCounterBufferParam(uint32_t bufferIndex, uint32_t pname, int32_t *params, int32_t *count) const;

  /// glGetSubroutineUniformLocation: the location of \p name's element in
  /// \p stage (an array's name alone is its element 0), -1 when none.
  int32_t getSubroutineUniformLocation(uint32_t stage, const std::string &name) const;
  /// glGetProgramStageiv of \p stage: 0, or 0x500 (GL_INVALID_ENUM) for
  /// a pname it does not answer.
  int32_t getStageSubroutineCount(uint32_t stage, uint32_t pname, int32_t *value) const;
  /// \p index is a subroutine uniform location of the stage.
  int32_t getActiveSubroutineUniformParam(uint32_t stage, uint32_t index, uint32_t pname, int32_t *params,
                                          int32_t *count) const;
  int32_t getActiveSubroutineUniformName(uint32_t stage, uint32_t index, int32_t bufSize, int32_t *length,
                                         char *name) const;
  int32_t getActiveSubroutineName(uint32_t stage, uint32_t index, int32_t bufSize, int32_t *length,
                                  char *name) const;
  /// The name with every dimension's index of the record's element, the
  /// innermost included.
  static std::string subroutineUniformDisplayName(const __GLSubroutineUniform &record);

  bool hasAtomicCounters() const { return mHasAtomicCounters != 0; }
  uint32_t builtInUniformCount() const { return uint32_t(mBuiltInUniformIds.size()); }
  const std::vector<__GLSLuniform *> &builtInUniforms() const { return mBuiltInUniforms; }
  static ImageUniformScheme newImageUniformScheme() { return ImageUniformScheme{}; }

  StageSubroutineTable *stageSubroutineTable(uint32_t stage) override;
  int32_t subroutineIndex(uint32_t stage, const std::string &name) override;
  int32_t subroutineUniformLocation(uint32_t stage, const std::string &name) override;

  //===------------------------------------------------------------------===//
  // Serialised record (UniformStoreRecord.cpp)
  //===------------------------------------------------------------------===//

  /// Writes the store's record; a Counting stream measures the same bytes.
  void writeSerialized(BinaryWriteStream &stream) const override;
  /// Replaces the store's contents with a record written by
  /// writeSerialized. The input is untrusted: malformed data, or a store
  /// whose tables do not hold together, leaves the stream's error 2 (1 when
  /// a record could not be allocated); the store is then only fit to be
  /// destroyed.
  void readSerialized(BinaryReadStream &stream) override;

  struct ExplicitLocation {
    uint32_t locationCount = 0;
    std::string name;
  };

  uint32_t uniformIndexBase;
  __GLshaderSymbolMap mUniformNames;
  std::set<uint32_t> mBuiltInUniformIds;
  uint32_t mUniformBlockCount = 0;
  std::vector<uint32_t> mActiveUniforms;
  uint8_t mHasAtomicCounters = 0;
  std::vector<AtomicCounterBuffer> mAtomicCounterBuffers;
  StageSubroutineTable mStageSubroutines[kStageCount];
  uint32_t mStageBindingSlotCounts[kStageCount] = {};
  std::map<uint32_t, uint8_t> mStageAtomicBufferSets[kStageCount];
  std::vector<uint32_t> mStageAtomicBufferLists[kStageCount];
  /// The pool the location tables and the remap grow in; released with
  /// the store.
  PoolAllocator mTablePool;
  UniformRecordTable mLocations;
  std::vector<__GLSLuniform *> mBuiltInUniforms;
  std::vector<__GLSLuniform *> mSamplerUniforms;
  std::vector<__GLSLuniform *> mHandleUniforms;
  std::vector<ImageUniformScheme> mImageUniformSchemes;
  __GLuniformBlock *mUniformBlocks[kMaxUniformBlocks] = {};
  uint32_t mBuiltInStateBits = 0;
  __GLuniformBlock mLegacyUniformBlock;
  uint32_t mStageBlockSlotCounts[kStageCount] = {};
  UniformLocationRemap mLocationRemap;
  std::vector<uint32_t> mActiveBuiltIns;
  uint32_t mActiveUniformCount = 0;
  __GLshaderSymbolMap mBlockNames;
  uint32_t mStageBlockLimits[kStageCount];
  std::map<uint32_t, ExplicitLocation> mExplicitLocations;
  std::map<uint32_t, uint8_t> mPendingAtomicCounters;
  uint8_t mHasUniformBlocks = 0;
  std::map<uint32_t, uint32_t> mAtomicCounterBufferOfUniform;
  std::map<std::string, int32_t> mPlaceholderLocations;
  UniformRecordTable mTempUniforms;

private:
  /// The name map's value for \p key, -1 when absent.
  static int32_t lookupName(const __GLshaderSymbolMap &map, const std::string &key);
  /// Enters \p key with \p value (an existing key keeps its value) and
  /// keeps maxNameLength.
  static void insertName(__GLshaderSymbolMap &map, const std::string &key, int32_t value);
  bool elementActiveInStage(const std::string &name, uint32_t element, uint8_t fallback) const;
  int32_t addNewUniform(uint32_t stage, int32_t blockIndex, __GLuniformBlock &block, bool forceActive,
                        int32_t &location, const std::string &name, const std::string &key,
                        const std::string *queryName, const UniformLinkVariable &variable, int32_t locationOffset,
                        uint32_t elements, uint32_t innermost, int32_t textureTarget);
  int32_t mergeUniform(uint32_t stage, int32_t blockIndex, __GLuniformBlock &block, bool forceActive,
                       __GLSLuniform &head, const std::string &key, const std::string *queryName,
                       const UniformLinkVariable &variable, int32_t locationOffset, uint32_t elements,
                       int32_t textureTarget, int32_t languageCode);
  /// Moves \p count records from mLocations at \p from into \p table at
  /// \p to; false (nothing moved) when the table cannot grow.
  bool moveRecords(uint32_t from, uint32_t to, uint32_t count, UniformRecordTable &table);
  /// Collects the records of mLocations into \p active and \p inactive
  /// in the order placeUniformsInFreeLocations takes; false when the lists
  /// cannot be allocated.
  bool collectPendingPlacements(std::unique_ptr<PendingPlacement[]> &active, uint32_t &activeCount,
                                std::unique_ptr<PendingPlacement[]> &inactive, uint32_t &inactiveCount) const;

  template <class Stream> void walkSerialized(Stream &stream);
  template <class Stream> void walkUniformEntries(Stream &stream);
  template <class Stream> void walkUniformBlocks(Stream &stream);
  template <class Stream> void walkImageUniformSchemes(Stream &stream);
  template <class Stream> void walkSubroutines(Stream &stream);
  void rebuildAtomicCounterBuffers();
  /// The tables every lookup, setter and storage build indexes with hold
  /// together.
  bool serializedTablesConsistent() const;

  const ActiveElementMap *mActiveElements = nullptr;
};

class ProgramMetadataImpl;

/// The store of a program's metadata: the registration every metadata
/// object owns is one of these (newUniformRegistration makes it).
ProgramUniformsImpl &uniformStoreOf(ProgramMetadataImpl &metadata);
const ProgramUniformsImpl &uniformStoreOf(const ProgramMetadataImpl &metadata);

/// The subroutine table of \p stage (0 to 5); null for another stage or
/// a null store.
StageSubroutineTable *getStageSubroutineTable(ProgramUniformsImpl *store, uint32_t stage);
/// The subroutine index of the function \p name in \p stage, -1 when absent.
int32_t getSubroutineIndex(ProgramUniformsImpl *store, uint32_t stage, const std::string &name);
/// The location of the subroutine uniform \p name in \p stage; a trailing
/// "[n]" names element n of an array. -1 when absent.
int32_t getSubroutineUniformLocation(ProgramUniformsImpl *store, uint32_t stage, const std::string &name);

} // namespace qa
