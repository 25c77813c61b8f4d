// The interface counts, resource names and resource indices of a linked
// program. Each interface numbers its resources in one fixed order (see
// the index-space helpers below); the count, name and index of a resource
// all follow that order.
#include "core/glsl/ProgramInterface.h"

#include "core/context/GlConstants.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

using namespace ProgramQueryResult;

/// The GL error of each result code below 13.
constexpr uint32_t kResultErrors[] = {
    0,
    GL_INVALID_ENUM,
    GL_INVALID_VALUE,
    GL_INVALID_OPERATION,
    GL_INVALID_FRAMEBUFFER_OPERATION,
    0,
    GL_STACK_OVERFLOW,
    GL_STACK_UNDERFLOW,
    GL_OUT_OF_MEMORY,
    GL_OUT_OF_MEMORY,
    GL_OUT_OF_MEMORY,
    GL_OUT_OF_MEMORY,
    GL_OUT_OF_MEMORY,
};

/// The stage (0 VS .. 5 CS) of a subroutine or subroutine-uniform
/// interface; -1 for any other interface.
int32_t subroutineStage(uint32_t programInterface) {
  if (programInterface >= GL_VERTEX_SUBROUTINE && programInterface <= GL_COMPUTE_SUBROUTINE)
    return int32_t(programInterface - GL_VERTEX_SUBROUTINE);
  return -1;
}

int32_t subroutineUniformStage(uint32_t programInterface) {
  if (programInterface >= GL_VERTEX_SUBROUTINE_UNIFORM && programInterface <= GL_COMPUTE_SUBROUTINE_UNIFORM)
    return int32_t(programInterface - GL_VERTEX_SUBROUTINE_UNIFORM);
  return -1;
}

/// Copies min(size, bufSize - 1) bytes and a terminator; the count copied
/// goes to \p length. Every interface copies its names through here.
void copyResourceName(const std::string& text, int32_t bufSize, int32_t* length, char* name) {
  int32_t copied = copyQueryName(text, bufSize, name);
  if (length)
    *length = copied;
}

//===----------------------------------------------------------------------===//
// Inputs and outputs
//===----------------------------------------------------------------------===//

/// The varying lists an interface stage lists, in index order: its regular
/// list, then (for the one tessellation stage that has one) its patch
/// list. An absent list counts as empty.
struct StageLists {
  const ShaderMetadataImpl* stage = nullptr;
  const __GLshaderVaryingList* lists[2] = {};
  bool input = true;

  static uint32_t sizeOf(const __GLshaderVaryingList* list) { return list ? uint32_t(list->varyings.size()) : 0; }
  uint32_t count() const { return sizeOf(lists[0]) + sizeOf(lists[1]); }

  /// The varying at \p index with its list; null beyond both lists.
  const __GLshaderVarying* at(uint32_t index, const __GLshaderVaryingList** owner) const {
    for (const __GLshaderVaryingList* list : lists) {
      if (index < sizeOf(list)) {
        *owner = list;
        return &list->varyings[index];
      }
      index -= sizeOf(list);
    }
    return nullptr;
  }

  std::string apiName(const __GLshaderVarying& varying) const {
    return varying.getApiName(stage->findInterfaceBlock(varying, input), true);
  }

  uint32_t maxNameLength() const {
    uint32_t longest = 0;
    for (const __GLshaderVaryingList* list : lists)
      if (list)
        for (const __GLshaderVarying& varying : list->varyings)
          longest = std::max(longest, uint32_t(apiName(varying).size() + 1));
    return longest;
  }

  uint32_t name(uint32_t index, int32_t bufSize, int32_t* length, char* name) const {
    const __GLshaderVaryingList* owner = nullptr;
    const __GLshaderVarying* varying = at(index, &owner);
    if (!varying)
      return InvalidValue;
    copyResourceName(apiName(*varying), bufSize, length, name);
    return Ok;
  }

  int32_t indexOf(const std::string& name) const {
    uint32_t base = 0;
    for (const __GLshaderVaryingList* list : lists) {
      if (!list)
        continue;
      uint32_t position = 0;
      if (const __GLshaderVarying* varying = list->findVarying(name))
        if (list->findByName(varying->name, &position))
          return int32_t(base + position);
      base += sizeOf(list);
    }
    return -1;
  }
};

StageLists inputLists(const ProgramMetadataImpl& program, uint32_t stage) {
  StageLists lists;
  lists.stage = program.mShadersMetadata[stage];
  lists.lists[0] = lists.stage->inputVaryingList;
  if (stage == kTessEvaluationStage)
    lists.lists[1] = lists.stage->patchInputList;
  return lists;
}

StageLists outputLists(const ProgramMetadataImpl& program, uint32_t stage) {
  StageLists lists;
  lists.stage = program.mShadersMetadata[stage];
  lists.lists[0] = lists.stage->varyingList;
  if (stage == kTessControlStage)
    lists.lists[1] = lists.stage->patchOutputList;
  lists.input = false;
  return lists;
}

/// The location a varying list gives a resource name: the varying's
/// declared location plus the element the name addresses; -1 when none.
int32_t varyingLocation(const StageLists& lists, const std::string& name) {
  for (const __GLshaderVaryingList* list : lists.lists) {
    VaryingCapture capture;
    if (list && list->findCapture(name, capture) && capture.varying) {
      const int32_t declared = capture.varying->type.location;
      return declared < 0 ? -1 : declared + std::max(capture.firstSubscript, 0);
    }
  }
  return -1;
}

/// The entry of \p name in a binding map: the exact name, else the name of
/// an array's first element; -1 when absent.
template <typename Entry> int32_t bindingEntryIndex(const LocationBindingTable<Entry>& map, const std::string& name) {
  int32_t position = -1;
  if (map.names.find(name, position) || map.names.find(name + "[0]", position))
    return position;
  return -1;
}

template <typename Entry> uint32_t longestEntryName(const LocationBindingTable<Entry>& map) {
  uint32_t longest = 0;
  for (const Entry& entry : map.entries)
    longest = std::max(longest, uint32_t(entry.name.size() + 1));
  return longest;
}

/// The position of the built-in named exactly \p name in a built-in list.
template <typename BuiltIn> int32_t builtInPosition(const std::vector<BuiltIn>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name)
      return int32_t(i);
  return -1;
}

template <typename BuiltIn> uint32_t longestBuiltInName(const std::vector<BuiltIn>& list) {
  uint32_t longest = 0;
  for (const BuiltIn& entry : list)
    longest = std::max(longest, uint32_t(entry.name.size() + 1));
  return longest;
}

/// The vertex stage's attribute entries followed by its built-in inputs,
/// and the fragment stage's output entries followed by its built-in
/// outputs, share one shape.
template <typename Entry, typename BuiltIn> struct EntryLists {
  const LocationBindingTable<Entry>& entries;
  const std::vector<BuiltIn>& builtIns;

  uint32_t count() const { return entries.getEntryCount() + uint32_t(builtIns.size()); }
  uint32_t maxNameLength() const { return std::max(longestEntryName(entries), longestBuiltInName(builtIns)); }

  uint32_t name(uint32_t index, int32_t bufSize, int32_t* length, char* name) const {
    if (index < entries.getEntryCount()) {
      copyResourceName(entries.entries[index].name, bufSize, length, name);
      return Ok;
    }
    index -= entries.getEntryCount();
    if (index >= builtIns.size())
      return InvalidValue;
    copyResourceName(builtIns[index].name, bufSize, length, name);
    return Ok;
  }

  int32_t indexOf(const std::string& name) const {
    int32_t position = bindingEntryIndex(entries, name);
    if (position >= 0)
      return position;
    position = builtInPosition(builtIns, name);
    return position < 0 ? -1 : int32_t(entries.getEntryCount()) + position;
  }
};

using AttributeLists = EntryLists<__GLshaderAttribute, BuiltinAttributeEntry>;
using FragOutputLists = EntryLists<__GLshaderAttribute, BuiltinFragmentOutput>;

AttributeLists attributeLists(const ShaderMetadataImpl& vertex) {
  return AttributeLists{vertex.attributeLocations, vertex.builtinAttributes};
}

FragOutputLists fragOutputLists(const ProgramMetadataImpl& program) {
  return FragOutputLists{program.mActualFragDataOutputs,
                         program.mShadersMetadata[kFragmentStage]->builtinFragmentOutputs};
}

/// Runs \p query over the index space of the program's inputs (or
/// outputs): the vertex attributes or fragment outputs, or the varying
/// lists of any other interface stage. \p none answers a program without
/// an interface stage.
template <typename Query, typename None> auto onInterfaceStage(const ProgramMetadataImpl& program, bool input,
                                                               Query query, None none) {
  const uint32_t stage = input ? program.firstInterfaceStage() : program.lastInterfaceStage();
  if (stage == kNoStage)
    return none();
  if (input && stage == kVertexStage)
    return query(attributeLists(*program.mShadersMetadata[stage]));
  if (!input && stage == kFragmentStage)
    return query(fragOutputLists(program));
  return query(input ? inputLists(program, stage) : outputLists(program, stage));
}

//===----------------------------------------------------------------------===//
// Storage blocks and buffer variables
//===----------------------------------------------------------------------===//

bool nameOrFirstElement(const std::string& stored, const std::string& name) {
  return stored == name || stored == name + "[0]";
}

int32_t findMember(const __GLstorageBlock& block, const std::string& name) {
  for (size_t i = 0; i < block.members.size(); ++i)
    if (nameOrFirstElement(block.members[i].name, name))
      return int32_t(i);
  return -1;
}

int32_t findBlock(const __GLssboManager& blocks, const std::string& name) {
  for (uint32_t b = 0; b < blocks.getBlockCount(); ++b)
    if (const __GLstorageBlock* block = blocks.getBlock(b))
      if (nameOrFirstElement(block->name, name))
        return int32_t(b);
  return -1;
}

/// The global index of block \p b's first member.
uint32_t firstMemberIndex(const __GLssboManager& blocks, uint32_t b) {
  uint32_t first = 0;
  for (uint32_t i = 0; i < b; ++i)
    if (const __GLstorageBlock* block = blocks.getBlock(i))
      first += uint32_t(block->members.size());
  return first;
}

int32_t memberIndexIn(const __GLssboManager& blocks, uint32_t b, const std::string& name) {
  int32_t member = findMember(*blocks.getBlock(b), name);
  return member < 0 ? -1 : int32_t(firstMemberIndex(blocks, b)) + member;
}

/// A name with a '.' belongs to the block its first part names, when a
/// block has that name: members carry their full path, and another
/// block's member of the same text is not the one asked for.
int32_t getBufferVariableIndex(const __GLssboManager& blocks, const std::string& name) {
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    int32_t b = findBlock(blocks, name.substr(0, dot));
    if (b >= 0)
      return memberIndexIn(blocks, uint32_t(b), name);
  }
  for (uint32_t b = 0; b < blocks.getBlockCount(); ++b)
    if (blocks.getBlock(b)) {
      int32_t index = memberIndexIn(blocks, b, name);
      if (index >= 0)
        return index;
    }
  return -1;
}

const __GLbufferVariable* bufferVariableAt(const __GLssboManager& blocks, uint32_t index) {
  for (uint32_t b = 0; b < blocks.getBlockCount(); ++b) {
    const __GLstorageBlock* block = blocks.getBlock(b);
    if (!block)
      continue;
    if (index < block->members.size())
      return &block->members[index];
    index -= uint32_t(block->members.size());
  }
  return nullptr;
}

template <typename Value> uint32_t overBlocks(const __GLssboManager& blocks, Value value) {
  uint32_t result = 0;
  for (uint32_t b = 0; b < blocks.getBlockCount(); ++b)
    if (const __GLstorageBlock* block = blocks.getBlock(b))
      result = value(result, *block);
  return result;
}

//===----------------------------------------------------------------------===//
// Interface counts
//===----------------------------------------------------------------------===//

/// The four pnames of glGetProgramInterfaceiv, as columns.
enum Column : uint32_t { ActiveResources, MaxNameLength, MaxActiveVariables, MaxCompatibleSubroutines, NoColumn };

Column columnOf(uint32_t pname) {
  switch (pname) {
  case GL_ACTIVE_RESOURCES:
    return ActiveResources;
  case GL_MAX_NAME_LENGTH:
    return MaxNameLength;
  case GL_MAX_NUM_ACTIVE_VARIABLES:
    return MaxActiveVariables;
  case GL_MAX_NUM_COMPATIBLE_SUBROUTINES:
    return MaxCompatibleSubroutines;
  default:
    return NoColumn;
  }
}

uint32_t xfbBufferColumn(const XfbVaryingList* list, Column column, int32_t& value) {
  if (column == ActiveResources) {
    value = list ? int32_t(std::count_if(std::begin(list->bufferUsed), std::end(list->bufferUsed),
                                         [](uint8_t used) { return used != 0; }))
                 : 0;
    return Ok;
  }
  if (column == MaxActiveVariables) {
    int32_t most = 0;
    if (list)
      for (int16_t count : list->bufferVaryingCounts)
        most = std::max(most, int32_t(count));
    value = most;
    return Ok;
  }
  return InvalidOperation;
}

uint32_t uniformColumn(const ProgramUniformsImpl& store, uint32_t programInterface, Column column, int32_t& value) {
  const bool uniforms = programInterface == GL_UNIFORM;
  const bool blocks = programInterface == GL_UNIFORM_BLOCK;
  switch (column) {
  case ActiveResources:
    value = int32_t(uniforms ? store.mActiveUniformCount
                             : blocks ? store.mUniformBlockCount : store.getActiveAtomicCounterBufferCount());
    return Ok;
  case MaxNameLength:
    if (!uniforms && !blocks)
      return InvalidOperation;
    value = int32_t(uniforms ? store.getActiveUniformMaxLength() : store.getUniformBlockMaxNameLength());
    return Ok;
  case MaxActiveVariables:
    if (uniforms)
      return InvalidOperation;
    value = int32_t(blocks ? store.getMaxActiveBlockMembers() : store.getMaxActiveCountersPerBuffer());
    return Ok;
  default:
    return InvalidOperation;
  }
}

uint32_t interfaceStageColumn(const ProgramMetadataImpl& program, bool input, Column column, int32_t& value) {
  if (column != ActiveResources && column != MaxNameLength)
    return InvalidOperation;
  const auto columnOfLists = [column](const auto& lists) {
    return int32_t(column == ActiveResources ? lists.count() : lists.maxNameLength());
  };
  value = onInterfaceStage(program, input, columnOfLists, [] { return 0; });
  return Ok;
}

uint32_t storageColumn(const __GLssboManager& blocks, bool members, Column column, int32_t& value) {
  switch (column) {
  case ActiveResources:
    value = int32_t(members ? overBlocks(blocks, [](uint32_t total, const __GLstorageBlock& block) {
      return total + uint32_t(block.members.size());
    })
                            : blocks.getBlockCount());
    return Ok;
  case MaxNameLength: {
    const uint32_t longest =
        members ? overBlocks(blocks,
                             [](uint32_t most, const __GLstorageBlock& block) {
                               for (const __GLbufferVariable& member : block.members)
                                 most = std::max(most, member.nameLength);
                               return most;
                             })
                : overBlocks(blocks, [](uint32_t most, const __GLstorageBlock& block) {
                    return std::max(most, block.nameLength);
                  });
    value = longest ? int32_t(longest + 1) : 0;
    return Ok;
  }
  case MaxActiveVariables:
    if (members)
      return InvalidOperation;
    value = int32_t(overBlocks(blocks, [](uint32_t most, const __GLstorageBlock& block) {
      return std::max(most, uint32_t(block.members.size()));
    }));
    return Ok;
  default:
    return InvalidOperation;
  }
}

uint32_t subroutineColumn(const StageSubroutineTable& table, const ProgramUniformsImpl& store, uint32_t stage,
                          bool uniforms, Column column, int32_t& value) {
  switch (column) {
  case ActiveResources:
    value = uniforms ? int32_t(table.uniformNames.size()) : int32_t(table.functions.size());
    return Ok;
  case MaxNameLength:
    store.getStageSubroutineCount(
        stage, uniforms ? GL_ACTIVE_SUBROUTINE_UNIFORM_MAX_LENGTH : GL_ACTIVE_SUBROUTINE_MAX_LENGTH, &value);
    return Ok;
  case MaxCompatibleSubroutines: {
    if (!uniforms)
      return InvalidOperation;
    int32_t most = 0;
    for (const __GLSubroutineUniform* record : table.uniformSlots)
      if (record && record->type)
        most = std::max(most, int32_t(record->type->compatibleIndexes.size()));
    value = most;
    return Ok;
  }
  default:
    return InvalidOperation;
  }
}

uint32_t xfbVaryingColumn(const XfbVaryingList* list, Column column, int32_t& value) {
  if (column != ActiveResources && column != MaxNameLength)
    return InvalidOperation;
  if (list)
    value = int32_t(column == ActiveResources ? list->getCount() : list->getMaxNameLength());
  return Ok;
}

//===----------------------------------------------------------------------===//
// Subroutine names
//===----------------------------------------------------------------------===//

uint32_t subroutineName(const StageSubroutineTable& table, uint32_t index, int32_t bufSize, int32_t* length,
                        char* name) {
  if (index >= table.functions.size())
    return InvalidValue;
  const SubroutineFunctionEntry* function = table.functions[index];
  copyResourceName(function ? function->name : std::string(), bufSize, length, name);
  return Ok;
}

uint32_t subroutineUniformName(const StageSubroutineTable& table, uint32_t index, int32_t bufSize, int32_t* length,
                               char* name) {
  if (index >= table.uniformSlots.size() || !table.uniformSlots[index])
    return InvalidValue;
  const __GLSubroutineUniform& record = *table.uniformSlots[index];
  std::string text = record.name;
  if (!record.arraySizes.empty())
    text += appendArrayElementSuffix(record.arraySizes, record.arrayElementIndex);
  copyResourceName(text, bufSize, length, name);
  return Ok;
}

template <typename Map> int32_t exactIndex(const Map& map, const std::string& name) {
  auto found = map.find(name);
  return found == map.end() ? -1 : int32_t(found->second);
}

int32_t subroutineUniformIndex(const StageSubroutineTable& table, const std::string& name) {
  auto found = table.uniformNames.find(name);
  return found == table.uniformNames.end() ? -1 : found->second.location;
}

/// The location of an input (or output) name on the program's first (or
/// last) interface stage.
uint32_t interfaceStageLocation(const ProgramMetadataImpl& program, bool input, const std::string& name,
                                int32_t& location) {
  const uint32_t stage = input ? program.firstInterfaceStage() : program.lastInterfaceStage();
  if (stage == kNoStage)
    return InvalidValue;
  if (input && stage == kVertexStage) {
    location = getAttribLocationForName(program.mShadersMetadata[stage]->attributeLocations, name);
    return Ok;
  }
  if (!input && stage == kFragmentStage) {
    location = getAttribLocationForName(program.mActualFragDataOutputs, name);
    return Ok;
  }
  location = varyingLocation(input ? inputLists(program, stage) : outputLists(program, stage), name);
  return Ok;
}

} // namespace

uint32_t programQueryError(uint32_t result) {
  return result < sizeof kResultErrors / sizeof kResultErrors[0] ? kResultErrors[result] : 0;
}

bool isNameWellFormedForQuery(const char* name) {
  if (std::strpbrk(name, " \t\n"))
    return false;
  const char* bracket = std::strchr(name, '[');
  if (!bracket)
    return true;
  const char first = bracket[1];
  return (first >= '1' && first <= '9') || (first == '0' && bracket[2] == ']');
}

std::string appendArrayElementSuffix(const std::vector<int32_t>& dims, int64_t element) {
  std::vector<int64_t> indices(dims.size(), 0);
  for (size_t d = dims.size(); d-- > 0;) {
    const int64_t size = std::max<int64_t>(dims[d], 1);
    indices[d] = element % size;
    element /= size;
  }
  std::string suffix;
  for (size_t d = 0; d < indices.size(); ++d)
    suffix += "[" + std::to_string(d + 1 == indices.size() ? 0 : indices[d]) + "]";
  return suffix;
}

uint32_t getProgramInterfaceiv(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t pname,
                               int32_t& value) {
  value = 0;
  if (!program.linked)
    return Ok;
  const Column column = columnOf(pname);
  const int32_t subroutines = subroutineStage(programInterface);
  const int32_t subroutineUniforms = subroutineUniformStage(programInterface);
  const bool knownInterface = programInterface == GL_TRANSFORM_FEEDBACK_BUFFER ||
                              (programInterface >= GL_UNIFORM && programInterface <= GL_TRANSFORM_FEEDBACK_VARYING &&
                               programInterface != GL_IS_PER_PATCH) ||
                              programInterface == GL_ATOMIC_COUNTER_BUFFER;
  if (!knownInterface || column == NoColumn)
    return InvalidEnum;
  if (subroutines >= 0 || subroutineUniforms >= 0) {
    const uint32_t stage = uint32_t(subroutines >= 0 ? subroutines : subroutineUniforms);
    return subroutineColumn(program.uniformStore.mStageSubroutines[stage], program.uniformStore, stage,
                            subroutineUniforms >= 0, column, value);
  }
  switch (programInterface) {
  case GL_TRANSFORM_FEEDBACK_BUFFER:
    return xfbBufferColumn(program.xfbVaryings, column, value);
  case GL_ATOMIC_COUNTER_BUFFER:
  case GL_UNIFORM:
  case GL_UNIFORM_BLOCK:
    return uniformColumn(program.uniformStore, programInterface, column, value);
  case GL_PROGRAM_INPUT:
  case GL_PROGRAM_OUTPUT:
    return interfaceStageColumn(program, programInterface == GL_PROGRAM_INPUT, column, value);
  case GL_BUFFER_VARIABLE:
  case GL_SHADER_STORAGE_BLOCK:
    return storageColumn(program.mStorageBlocks, programInterface == GL_BUFFER_VARIABLE, column, value);
  default:
    return xfbVaryingColumn(program.xfbVaryings, column, value);
  }
}

uint32_t getProgramResourceName(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index,
                                int32_t bufSize, int32_t* length, char* name) {
  if (bufSize < 0 || !program.linked)
    return InvalidValue;
  const ProgramUniformsImpl& store = program.uniformStore;
  if (int32_t stage = subroutineStage(programInterface); stage >= 0)
    return subroutineName(store.mStageSubroutines[stage], index, bufSize, length, name);
  if (int32_t stage = subroutineUniformStage(programInterface); stage >= 0)
    return subroutineUniformName(store.mStageSubroutines[stage], index, bufSize, length, name);
  switch (programInterface) {
  case GL_UNIFORM:
    return uint32_t(store.getActiveUniformName(index, bufSize, length, name));
  case GL_UNIFORM_BLOCK:
    return uint32_t(store.getUniformBlockName(index, bufSize, length, name));
  case GL_PROGRAM_INPUT:
  case GL_PROGRAM_OUTPUT:
    return onInterfaceStage(
        program, programInterface == GL_PROGRAM_INPUT,
        [&](const auto& lists) { return lists.name(index, bufSize, length, name); }, [] { return InvalidValue; });
  case GL_BUFFER_VARIABLE: {
    const __GLbufferVariable* member = bufferVariableAt(program.mStorageBlocks, index);
    if (!member)
      return InvalidValue;
    copyResourceName(member->name.substr(0, member->nameLength), bufSize, length, name);
    return Ok;
  }
  case GL_SHADER_STORAGE_BLOCK: {
    const __GLstorageBlock* block =
        index < program.mStorageBlocks.getBlockCount() ? program.mStorageBlocks.getBlock(index) : nullptr;
    if (!block)
      return InvalidValue;
    copyResourceName(block->name.substr(0, block->nameLength), bufSize, length, name);
    return Ok;
  }
  case GL_TRANSFORM_FEEDBACK_VARYING:
    if (!program.xfbVaryings)
      return InvalidValue;
    return program.xfbVaryings->getVarying(index, bufSize, length, nullptr, nullptr, name);
  default:
    return InvalidEnum;
  }
}

uint32_t getProgramResourceIndex(const ProgramMetadataImpl& program, uint32_t programInterface, const char* name,
                                 int32_t& index) {
  index = -1;
  if (!program.linked)
    return Ok;
  if (programInterface < GL_UNIFORM || programInterface > GL_TRANSFORM_FEEDBACK_VARYING ||
      programInterface == GL_IS_PER_PATCH)
    return InvalidEnum;
  if (!isNameWellFormedForQuery(name))
    return InvalidValue;
  const ProgramUniformsImpl& store = program.uniformStore;
  const std::string text = name;
  if (int32_t stage = subroutineStage(programInterface); stage >= 0) {
    index = exactIndex(store.mStageSubroutines[stage].functionNames, text);
    return Ok;
  }
  if (int32_t stage = subroutineUniformStage(programInterface); stage >= 0) {
    index = subroutineUniformIndex(store.mStageSubroutines[stage], text);
    return Ok;
  }
  switch (programInterface) {
  case GL_UNIFORM:
    index = store.getUniformIndex(name);
    break;
  case GL_UNIFORM_BLOCK:
    index = store.getUniformBlockIndex(text);
    break;
  case GL_PROGRAM_INPUT:
  case GL_PROGRAM_OUTPUT:
    return onInterfaceStage(
        program, programInterface == GL_PROGRAM_INPUT,
        [&](const auto& lists) {
          index = lists.indexOf(text);
          return Ok;
        },
        [] { return InvalidValue; });
  case GL_BUFFER_VARIABLE:
    index = getBufferVariableIndex(program.mStorageBlocks, text);
    break;
  case GL_SHADER_STORAGE_BLOCK:
    index = findBlock(program.mStorageBlocks, text);
    break;
  default:
    index = program.xfbVaryings ? program.xfbVaryings->findByName(name) : -1;
    break;
  }
  return Ok;
}

uint32_t getProgramResourceLocation(const ProgramMetadataImpl& program, uint32_t programInterface, const char* name,
                                    int32_t& location) {
  location = -1;
  if (!program.linked || !isNameWellFormedForQuery(name))
    return Ok;
  const std::string text = name;
  if (int32_t stage = subroutineUniformStage(programInterface); stage >= 0) {
    location = program.uniformStore.getSubroutineUniformLocation(uint32_t(stage), text);
    return Ok;
  }
  switch (programInterface) {
  case GL_UNIFORM:
    location = program.uniformStore.getUniformLocation(text);
    return Ok;
  case GL_PROGRAM_INPUT:
  case GL_PROGRAM_OUTPUT:
    return interfaceStageLocation(program, programInterface == GL_PROGRAM_INPUT, text, location);
  default:
    return InvalidEnum;
  }
}

} // namespace qa
