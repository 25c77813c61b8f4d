// The interface counts, resource names, indices, locations, location
// indices, components and name lengths of a linked program. Each interface
// numbers its resources in one fixed order (ProgramInterfaceLists.h); the
// count, name and index of a resource all follow that order.
#include "core/glsl/ProgramInterface.h"

#include "core/context/GlConstants.h"
#include "core/glsl/ProgramInterfaceLists.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

using namespace ProgramQueryResult;
using namespace interfaces;

/// The result of a GL error that has no result of its own.
constexpr uint32_t kOtherErrorResult = 10;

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

//===----------------------------------------------------------------------===//
// Interface counts
//===----------------------------------------------------------------------===//

/// The four pnames of glGetProgramInterfaceiv, as columns.
enum Column : uint32_t { ActiveResources, MaxNameLength, MaxActiveVariables, MaxCompatibleSubroutines, NoColumn };

// A pname outside the four gives NoColumn instead of an error, so the caller can test the
// interface and the pname together and answer InvalidEnum for either.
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

// A null list means the link captured no varyings: both answered columns then give 0 with Ok.
// Buffers are listed by use, so flags of 1, 0, 1 count as two resources.
uint32_t xfbBufferColumn(const XfbVaryingList* list, Column column, int32_t& value) {
  if (column == ActiveResources) {
    value = list ? int32_t(std::count_if(std::begin(list->bufferUsed), std::end(list->bufferUsed),
                                         [](uint8_t used) { return used != 0; }))
                 : 0;
    return Ok;
  }
  if (column == MaxActiveVariables) {
    // The largest number of varyings captured into one buffer, not the sum: counts of 3, 0 and 5
    // give 5.
    int32_t most = 0;
    if (list)
      for (int16_t count : list->bufferVaryingCounts)
        most = std::max(most, int32_t(count));
    value = most;
    return Ok;
  }
  // What remains is a name length or a subroutine count, and a transform-feedback buffer has
  // neither.
  return InvalidOperation;
}

// Serves three interfaces from the one uniform store. Whatever is neither GL_UNIFORM nor
// GL_UNIFORM_BLOCK is taken as GL_ATOMIC_COUNTER_BUFFER, so a caller must pass no other interface.
uint32_t uniformColumn(const ProgramUniformsImpl& store, uint32_t programInterface, Column column, int32_t& value) {
  const bool uniforms = programInterface == GL_UNIFORM;
  const bool blocks = programInterface == GL_UNIFORM_BLOCK;
  switch (column) {
  case ActiveResources:
    value = int32_t(uniforms ? store.mActiveUniformCount
                             : blocks ? store.mUniformBlockCount : store.getActiveAtomicCounterBufferCount());
    return Ok;
  case MaxNameLength:
    // Atomic counter buffers have no names, so a longest name is an error for them rather than 0.
    if (!uniforms && !blocks)
      return InvalidOperation;
    value = int32_t(uniforms ? store.getActiveUniformMaxLength() : store.getUniformBlockMaxNameLength());
    return Ok;
  case MaxActiveVariables:
    // A plain uniform contains no further variables; blocks and counter buffers are the ones with
    // member lists to measure.
    if (uniforms)
      return InvalidOperation;
    value = int32_t(blocks ? store.getMaxActiveBlockMembers() : store.getMaxActiveCountersPerBuffer());
    return Ok;
  default:
    return InvalidOperation;
  }
}

uint32_t interfaceStageColumn(const ProgramMetadataImpl& program, bool input, Column column, int32_t& value) {
  // The column is checked before a stage is looked for, so a pname these interfaces lack fails
  // even in a program that has no interface stage.
  if (column != ActiveResources && column != MaxNameLength)
    return InvalidOperation;
  // The parameter is generic because attributes, fragment outputs and varyings come in different
  // list types; each has to offer count() and maxNameLength().
  const auto columnOfLists = [column](const auto& lists) {
    return int32_t(column == ActiveResources ? lists.count() : lists.maxNameLength());
  };
  // Without an interface stage the fallback answers 0 and the query still succeeds. The name and
  // index queries answer InvalidValue in the same situation.
  value = onInterfaceStage(program, input, columnOfLists, [] { return 0; });
  return Ok;
}

// With members set the resources are the buffer variables of all blocks taken together, otherwise
// the blocks themselves. Blocks of 3 and 2 members list 5 buffer variables, while
// MaxActiveVariables of the blocks is 3.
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
    // nameLength excludes the terminator that GL counts, hence the + 1: a longest name of 7
    // answers 8. With nothing to name the answer stays 0, not 1.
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
    // Uniforms are counted through the helper and not by the size of uniformSlots, because slots
    // stand for locations: an array takes several of them but is one resource, and some may be
    // empty.
    value = uniforms ? int32_t(subroutineUniformCount(table)) : int32_t(table.functions.size());
    return Ok;
  case MaxNameLength:
    // The store writes the length straight into value; the subroutine interfaces are translated
    // here to the older per-stage pnames it understands.
    store.getStageSubroutineCount(
        stage, uniforms ? GL_ACTIVE_SUBROUTINE_UNIFORM_MAX_LENGTH : GL_ACTIVE_SUBROUTINE_MAX_LENGTH, &value);
    return Ok;
  case MaxCompatibleSubroutines: {
    if (!uniforms)
      return InvalidOperation;
    int32_t most = 0;
    // Slots can be null and a record can lack a type; both are skipped. An array met again in a
    // later slot does no harm, since a maximum does not change when the same size is seen twice.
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
  // A missing list leaves value alone, which gives 0 because getProgramInterfaceiv has already
  // cleared it.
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
  // An index inside the table whose entry is null still succeeds, with an empty name; only an
  // index past the table is an error.
  copyResourceName(function ? function->name : std::string(), bufSize, length, name);
  return Ok;
}

uint32_t subroutineUniformName(const StageSubroutineTable& table, uint32_t index, int32_t bufSize, int32_t* length,
                               char* name) {
  // The index counts uniforms while uniformSlots is ordered by location, so it has to be
  // translated first. A negative location means that no uniform has this index; otherwise the slot
  // is dereferenced without a further null check.
  const int32_t location = subroutineUniformLocationAt(table, index);
  if (location < 0)
    return InvalidValue;
  copyResourceName(subroutineUniformApiName(*table.uniformSlots[size_t(location)]), bufSize, length, name);
  return Ok;
}

// Looks the name up exactly as given, with no handling of array suffixes. A missing name gives -1,
// which the index query reports with Ok.
template <typename Map> int32_t exactIndex(const Map& map, const std::string& name) {
  auto found = map.find(name);
  return found == map.end() ? -1 : int32_t(found->second);
}

// Goes from name to location to index, the reverse of subroutineUniformName. With an array of
// three at locations 0 to 2 and another uniform at location 3, that second uniform has index 1, so
// the location can't be returned as the index.
int32_t subroutineUniformIndex(const StageSubroutineTable& table, const std::string& name) {
  auto found = table.uniformNames.find(name);
  return found == table.uniformNames.end() ? -1 : subroutineUniformIndexAt(table, found->second.location);
}

/// The location of an input (or output) name on the program's first (or
/// last) interface stage.
uint32_t interfaceStageLocation(const ProgramMetadataImpl& program, bool input, const std::string& name,
                                int32_t& location) {
  const uint32_t stage = input ? program.firstInterfaceStage() : program.lastInterfaceStage();
  if (stage == kNoStage)
    return InvalidValue;
  // Both the direction and the stage matter. In a program with just a vertex stage the inputs are
  // attributes, but the outputs of that same stage are varyings and take the last path below.
  if (input && stage == kVertexStage) {
    location = getAttribLocationForName(program.mShadersMetadata[stage]->attributeLocations, name);
    return Ok;
  }
  if (!input && stage == kFragmentStage) {
    location = getFragDataLocationForName(program.mActualFragDataOutputs, name);
    return Ok;
  }
  location = varyingLocation(input ? inputLists(program, stage) : outputLists(program, stage), name);
  return Ok;
}

} // namespace

// The bound keeps a result past the table from reading beyond it. For example, 2 gives
// GL_INVALID_VALUE and 13 gives 0.
uint32_t programQueryError(uint32_t result) {
  return result < sizeof kResultErrors / sizeof kResultErrors[0] ? kResultErrors[result] : 0;
}

uint32_t programQueryResultOf(uint32_t glError) {
  if (glError == 0)
    return Ok;
  // Results 8 to 12 share GL_OUT_OF_MEMORY and have no way back.
  constexpr uint32_t kLastOwnResult = 7;
  // Entry 5 of the table is 0 and can't match here, because a zero error has already returned.
  // GL_STACK_OVERFLOW, for instance, comes back as 6.
  for (uint32_t result = 1; result <= kLastOwnResult; ++result)
    if (kResultErrors[result] == glError)
      return result;
  // Entry 10 of the table is GL_OUT_OF_MEMORY, so that error survives being turned into a result
  // and back.
  return kOtherErrorResult;
}

// The name must not be null. This is a quick filter and not a parser: it looks no further than the
// first bracket and the one or two characters after it, and the lookups decide the rest.
bool isNameWellFormedForQuery(const char* name) {
  if (std::strpbrk(name, " \t\n"))
    return false;
  const char* bracket = std::strchr(name, '[');
  if (!bracket)
    return true;
  const char first = bracket[1];
  // "a[0]" and "a[12]" pass; "a[]", "a[x]" and "a[01]" fail. bracket[2] is read only after a '0',
  // so a name that ends at the bracket is not read past its terminator.
  return (first >= '1' && first <= '9') || (first == '0' && bracket[2] == ']');
}

// Splits a flat element number into one index per dimension, the innermost varying fastest. For
// dims 2, 3, 4 and element 17 the indices are 1, 1, 1 and the suffix is "[1][1][0]". Without dims
// the suffix is empty.
std::string appendArrayElementSuffix(const std::vector<int32_t>& dims, int64_t element) {
  std::vector<int64_t> indices(dims.size(), 0);
  // The test comes before the decrement, so the unsigned counter visits the last dimension down to
  // 0 and the body is skipped when there are none.
  for (size_t d = dims.size(); d-- > 0;) {
    // A dimension of 0 or less counts as 1, which avoids a division by zero and gives that
    // dimension the index 0.
    const int64_t size = std::max<int64_t>(dims[d], 1);
    indices[d] = element % size;
    element /= size;
  }
  std::string suffix;
  // The innermost index is computed above so that its share is divided out of element, but it is
  // printed as 0.
  for (size_t d = 0; d < indices.size(); ++d)
    suffix += "[" + std::to_string(d + 1 == indices.size() ? 0 : indices[d]) + "]";
  return suffix;
}

uint32_t getProgramInterfaceiv(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t pname,
                               int32_t& value) {
  value = 0;
  // This comes ahead of the enum checks, so an unlinked program answers Ok even for an unknown
  // interface or pname.
  if (!program.linked)
    return Ok;
  const Column column = columnOf(pname);
  const int32_t subroutines = subroutineStage(programInterface);
  const int32_t subroutineUniforms = subroutineUniformStage(programInterface);
  // The interface enums from GL_UNIFORM to GL_TRANSFORM_FEEDBACK_VARYING are consecutive except
  // for GL_IS_PER_PATCH, a resource property that sits among them. The two buffer interfaces lie
  // outside the range and are named one by one.
  const bool knownInterface = programInterface == GL_TRANSFORM_FEEDBACK_BUFFER ||
                              (programInterface >= GL_UNIFORM && programInterface <= GL_TRANSFORM_FEEDBACK_VARYING &&
                               programInterface != GL_IS_PER_PATCH) ||
                              programInterface == GL_ATOMIC_COUNTER_BUFFER;
  if (!knownInterface || column == NoColumn)
    return InvalidEnum;
  // The stage helpers answer a negative number for an interface that is not theirs, so at most one
  // of the two applies. Taking these interfaces out here keeps them from reaching the default of
  // the switch below.
  if (subroutines >= 0 || subroutineUniforms >= 0) {
    const uint32_t stage = uint32_t(subroutines >= 0 ? subroutines : subroutineUniforms);
    return subroutineColumn(uniformStoreOf(program).mStageSubroutines[stage], uniformStoreOf(program), stage,
                            subroutineUniforms >= 0, column, value);
  }
  switch (programInterface) {
  case GL_TRANSFORM_FEEDBACK_BUFFER:
    return xfbBufferColumn(program.xfbVaryings, column, value);
  case GL_ATOMIC_COUNTER_BUFFER:
  case GL_UNIFORM:
  case GL_UNIFORM_BLOCK:
    return uniformColumn(uniformStoreOf(program), programInterface, column, value);
  case GL_PROGRAM_INPUT:
  case GL_PROGRAM_OUTPUT:
    return interfaceStageColumn(program, programInterface == GL_PROGRAM_INPUT, column, value);
  case GL_BUFFER_VARIABLE:
  case GL_SHADER_STORAGE_BLOCK:
    return storageColumn(program.mStorageBlocks, programInterface == GL_BUFFER_VARIABLE, column, value);
  // After the checks above, GL_TRANSFORM_FEEDBACK_VARYING is the interface left over.
  default:
    return xfbVaryingColumn(program.xfbVaryings, column, value);
  }
}

uint32_t getProgramResourceName(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index,
                                int32_t bufSize, int32_t* length, char* name) {
  // Tested before the interface, so an unlinked program answers InvalidValue even for an interface
  // that would otherwise give InvalidEnum.
  if (bufSize < 0 || !program.linked)
    return InvalidValue;
  const ProgramUniformsImpl& store = uniformStoreOf(program);
  if (int32_t stage = subroutineStage(programInterface); stage >= 0)
    return subroutineName(store.mStageSubroutines[stage], index, bufSize, length, name);
  if (int32_t stage = subroutineUniformStage(programInterface); stage >= 0)
    return subroutineUniformName(store.mStageSubroutines[stage], index, bufSize, length, name);
  switch (programInterface) {
  case GL_UNIFORM:
    // The store's own result code is passed on unchanged, so its numbering has to agree with
    // ProgramQueryResult.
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
    // The resource name is the first nameLength characters of the stored one. storageColumn
    // measures the same nameLength, so the longest name it reports matches what is copied here.
    copyResourceName(member->name.substr(0, member->nameLength), bufSize, length, name);
    return Ok;
  }
  case GL_SHADER_STORAGE_BLOCK: {
    // The count is tested first so that getBlock is not asked for a block past the end.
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
  // The atomic counter and transform-feedback buffers end here too: they can be counted but have
  // no names.
  default:
    return InvalidEnum;
  }
}

uint32_t getProgramResourceIndex(const ProgramMetadataImpl& program, uint32_t programInterface, const char* name,
                                 int32_t& index) {
  index = -1;
  if (!program.linked)
    return Ok;
  // The interface is judged before the name, so a bad interface with a malformed name gives
  // InvalidEnum. GL_ATOMIC_COUNTER_BUFFER and GL_TRANSFORM_FEEDBACK_BUFFER lie below GL_UNIFORM
  // and are refused here.
  if (programInterface < GL_UNIFORM || programInterface > GL_TRANSFORM_FEEDBACK_VARYING ||
      programInterface == GL_IS_PER_PATCH)
    return InvalidEnum;
  if (!isNameWellFormedForQuery(name))
    return InvalidValue;
  const ProgramUniformsImpl& store = uniformStoreOf(program);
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
    // A name the stage doesn't list is Ok with -1, but a program without an interface stage is
    // InvalidValue, also with -1: the result code tells them apart.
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
    // A program that captures no varyings has no list; any well-formed name is then simply not
    // found.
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
  // Subroutine uniforms have locations but subroutine functions do not, so the functions are not
  // looked for here and fall to InvalidEnum below.
  if (int32_t stage = subroutineUniformStage(programInterface); stage >= 0) {
    location = uniformStoreOf(program).getSubroutineUniformLocation(uint32_t(stage), text);
    return Ok;
  }
  switch (programInterface) {
  case GL_UNIFORM:
    location = uniformStoreOf(program).getUniformLocation(text);
    return Ok;
  case GL_PROGRAM_INPUT:
  case GL_PROGRAM_OUTPUT:
    return interfaceStageLocation(program, programInterface == GL_PROGRAM_INPUT, text, location);
  default:
    return InvalidEnum;
  }
}

uint32_t getProgramResourceLocationIndex(const ProgramMetadataImpl& program, uint32_t programInterface,
                                         const char* name, int32_t& index) {
  index = -1;
  // The name is checked ahead of the interface, the opposite of getProgramResourceIndex: a
  // malformed name on a wrong interface gives InvalidValue here.
  if (!isNameWellFormedForQuery(name))
    return InvalidValue;
  if (programInterface != GL_PROGRAM_OUTPUT)
    return InvalidEnum;
  const uint32_t stage = program.lastInterfaceStage();
  if (stage == kNoStage)
    return InvalidOperation;
  // The location lookup decides whether the output exists. A name it can't place leaves index at
  // -1, and the query still returns Ok.
  if (stage == kFragmentStage && getFragDataLocationForName(program.mActualFragDataOutputs, name) >= 0)
    index = getFragDataIndexForName(program.mActualFragDataOutputs, name);
  return Ok;
}

uint32_t getProgramResourceComponent(const ProgramMetadataImpl& program, uint32_t programInterface,
                                     const char* name, int32_t& component) {
  component = 0;
  if (programInterface != GL_PROGRAM_INPUT && programInterface != GL_PROGRAM_OUTPUT)
    return InvalidEnum;
  const bool input = programInterface == GL_PROGRAM_INPUT;
  const uint32_t stage = input ? program.firstInterfaceStage() : program.lastInterfaceStage();
  if (stage == kNoStage)
    return InvalidValue;
  if (input && stage == kVertexStage) {
    component = getAttribComponentForName(program.mShadersMetadata[stage]->attributeLocations, name);
    return Ok;
  }
  if (!input && stage == kFragmentStage) {
    // The lookup can answer a negative number, which is raised to 0 so that component keeps its
    // starting value.
    component = std::max(getFragDataComponentForName(program.mActualFragDataOutputs, name), 0);
    return Ok;
  }
  const StageLists lists = input ? inputLists(program, stage) : outputLists(program, stage);
  uint32_t position = 0;
  // The name is looked up in the first of the stage's lists alone, and that list may be absent. A
  // negative stored component is reported as 0.
  if (lists.lists[0])
    if (const __GLshaderVarying* varying = lists.lists[0]->findByName(name, &position))
      component = std::max(varying->type.component, 0);
  return Ok;
}

// Unlike the other queries this one sets no starting value on entry, since the vertex attribute
// path may leave value untouched. The caller has to initialise it.
uint32_t getProgramResourceNameLength(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index,
                                      int32_t& value) {
  if (programInterface != GL_PROGRAM_INPUT && programInterface != GL_PROGRAM_OUTPUT)
    return InvalidEnum;
  const bool input = programInterface == GL_PROGRAM_INPUT;
  const uint32_t stage = input ? program.firstInterfaceStage() : program.lastInterfaceStage();
  if (stage == kNoStage)
    return InvalidOperation;
  // GL counts the terminator in a name length, so "color" gives 6.
  const auto lengthOf = [&value](const std::string& text) { value = int32_t(text.size() + 1); };
  if (input && stage == kVertexStage) {
    const AttributeLists lists = attributeLists(*program.mShadersMetadata[stage]);
    if (index < lists.count())
      lengthOf(lists.nameAt(index));
    return Ok;
  }
  if (!input && stage == kFragmentStage) {
    const FragOutputLists lists = fragOutputLists(program);
    // Set before the index is tested, so an index past the outputs answers -1 with Ok rather than
    // an error.
    value = -1;
    if (index < lists.count())
      lengthOf(lists.nameAt(index));
    return Ok;
  }
  const StageLists lists = input ? inputLists(program, stage) : outputLists(program, stage);
  value = -1;
  // at() gives null for an index past the varyings, which leaves the -1. The length is taken from
  // apiName, the name as the API reports it, and not from the varying's stored name.
  if (const __GLshaderVarying* varying = lists.at(index))
    lengthOf(lists.apiName(*varying));
  return Ok;
}

} // namespace qa
