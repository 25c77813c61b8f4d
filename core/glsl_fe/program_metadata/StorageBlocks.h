//===- core/glsl_fe/program_metadata/StorageBlocks.h - Storage blocks -----===//
//
// __GLssboManager is a program's set of shader storage blocks: one
// __GLstorageBlock per distinct block name (an instance array gives one
// block per element, named with its "[n]" suffix), each with its members as
// __GLbufferVariable records, and for every stage the list of blocks that
// stage declares. The linker fills it stage by stage while it allocates
// buffer blocks; the program's metadata owns it, serialises it and answers
// the storage-block and buffer-variable queries from it.
//
// Its serialised form comes from program binaries and the link cache and
// is read as untrusted input: counts are checked against the bytes left
// and stage lists may name only blocks that exist.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_STORAGEBLOCKS_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_STORAGEBLOCKS_H

#include "core/glsl_fe/program_metadata/ResourceNames.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qa {

struct __GLSLvariableType;

constexpr uint32_t kStorageBlockStageCount = 6;
/// Blocks of one program.
constexpr uint32_t kMaxStorageBlocks = 80;
/// The limit program metadata gives each stage.
constexpr uint32_t kDefaultStageStorageBlockLimit = 16;
/// Names are counted up to this many bytes in the records.
constexpr uint32_t kStorageNameLengthCap = 256;
/// The layout byte of a block without members.
constexpr uint8_t kMemberlessBlockLayout = 4;
/// "No binding" for addStorageBlock.
constexpr uint32_t kNoStorageBinding = 255;

struct __GLbufferVariable {
  std::string name;
  uint32_t nameLength = 0;
  uint32_t glType = 0;
  uint32_t elementCount = 0;
  /// Innermost dimension, 1 when not an array, -1 unsized.
  int32_t arraySize = 1;
  uint32_t offset = 0;
  uint32_t blockIndex = 0;
  uint32_t arrayStride = 0;
  uint32_t rowMajor = 0;
  uint32_t referenced[kStorageBlockStageCount] = {};
  /// 0 for an unsized top-level array, -1 for one of structures.
  int32_t topLevelArraySize = 1;
  uint32_t topLevelArrayStride = 0;
  /// The member type's block layout (2 = std140).
  uint8_t layout = 0;
  /// Bit s: stage s spelled the member during the link (not serialised).
  uint8_t declaredStages = 0;
};

/// What addMember stores of one member.
struct BufferVariableFigures {
  uint32_t glType = 0;
  uint32_t elementCount = 1;
  uint32_t offset = 0;
  uint32_t blockIndex = 0;
  uint32_t arrayStride = 0;
  uint32_t rowMajor = 0;
  int32_t arraySize = 1;
  int32_t topLevelArraySize = 1;
  uint32_t topLevelArrayStride = 0;
  uint8_t layout = 0;
};

struct __GLstorageBlock {
  std::string name;
  uint32_t nameLength = 0;
  /// The declared binding; program objects start from it when below 16.
  uint32_t binding = 0;
  uint32_t dataSize = 0;
  /// The block's position in each stage's list.
  uint32_t stagePositions[kStorageBlockStageCount] = {};
  std::vector<__GLbufferVariable> members;

  /// Appends a member named \p name (its length capped at 256) with no
  /// stage referencing it, and returns it.
  __GLbufferVariable &addMember(const std::string &name, const BufferVariableFigures &figures);
};

/// A member as the linker hands it over: its type record, GL type and
/// whether the stage reads or writes it.
struct BufferVariableShape {
  const __GLSLvariableType *type = nullptr;
  uint32_t glType = 0;
  bool referenced = false;
};

/// "[n]" into a buffer of 14 bytes, always terminated.
void formatElementSuffix(char (&buffer)[14], int32_t n);

/// A member's array stride from its type: 0 when it has no dimensions.
uint32_t bufferArrayStride(const __GLSLvariableType &type);

class __GLssboManager {
public:
  __GLssboManager();
  __GLssboManager(const __GLssboManager &) = delete;
  __GLssboManager &operator=(const __GLssboManager &) = delete;

  /// Declares block \p name (element \p element of an instance array, or
  /// -1) for \p stage; \p outIndex gets its index, -1 when it is absent
  /// and cannot be added. False for an 81st block, a stage at its limit
  /// and when memory is short.
  bool addStorageBlock(uint32_t stage, const char *name, uint32_t nameLength, int32_t *outIndex, uint32_t dataSize,
                       int32_t element, uint32_t binding);
  /// Adds member \p name of block \p blockIndex from the member \p member
  /// and its top-level member \p topLevel (an existing member only gains
  /// the stage's referenced flag). False without such a block.
  bool addBufferVariable(uint32_t stage, uint32_t blockIndex, const std::string &name,
                         const BufferVariableShape &member, const BufferVariableShape &topLevel, uint32_t offset);

  /// The linker's entry of a stage's storage block: as addStorageBlock,
  /// and also false when another stage entered the block with another size.
  bool registerBlock(uint32_t stage, const char *name, uint32_t nameLength, int32_t &index, uint32_t dataSize,
                     int32_t element, uint32_t binding);
  /// The linker's entry of one spelled buffer variable: as
  /// addBufferVariable, and false when another stage spelled \p name with
  /// another type or byte offset.
  bool checkBufferVariable(uint32_t stage, uint32_t blockIndex, const std::string &name,
                           const BufferVariableShape &leaf, const BufferVariableShape &topLevel, uint32_t offset);

  void write(BinaryWriteStream &stream) const;
  /// Replaces the blocks and stage lists; the stage limits stay. Stops at
  /// the first stream error, keeping what was read.
  void read(BinaryReadStream &stream);

  uint32_t getBlockCount() const { return blockCount; }
  const __GLstorageBlock *getBlock(uint32_t index) const {
    return index < kMaxStorageBlocks ? blocks[index].get() : nullptr;
  }

  std::unique_ptr<__GLstorageBlock> blocks[kMaxStorageBlocks];
  __GLshaderSymbolMap names;
  uint32_t blockCount = 0;
  std::vector<uint32_t> stageLists[kStorageBlockStageCount];
  uint32_t stageLimits[kStorageBlockStageCount];
  uint8_t changed = 0;

private:
  void reset();
  bool readBlock(BinaryReadStream &stream, __GLstorageBlock &block);
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_STORAGEBLOCKS_H
