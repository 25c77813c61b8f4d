// The index spaces of the program-interface queries, shared by the
// counts, names, indices and locations and by the resource properties:
// the stage lists of the first and last interface stage, the vertex
// attributes and fragment outputs with their built-ins, and the storage
// blocks walked in block order. Only core/glsl's program-interface files
// include it.
#pragma once

#include "core/context/GlConstants.h"
#include "core/glsl/ProgramInterface.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qa {
namespace interfaces {

using namespace ProgramQueryResult;

/// The stage (0 VS .. 5 CS) of a subroutine or subroutine-uniform
/// interface; -1 for any other interface.
inline int32_t subroutineStage(uint32_t programInterface) {
  if (programInterface >= GL_VERTEX_SUBROUTINE && programInterface <= GL_COMPUTE_SUBROUTINE)
    return int32_t(programInterface - GL_VERTEX_SUBROUTINE);
  return -1;
}

inline int32_t subroutineUniformStage(uint32_t programInterface) {
  if (programInterface >= GL_VERTEX_SUBROUTINE_UNIFORM && programInterface <= GL_COMPUTE_SUBROUTINE_UNIFORM)
    return int32_t(programInterface - GL_VERTEX_SUBROUTINE_UNIFORM);
  return -1;
}

/// Copies min(size, bufSize - 1) bytes and a terminator; the count copied
/// goes to \p length. Every interface copies its names through here.
inline void copyResourceName(const std::string& text, int32_t bufSize, int32_t* length, char* name) {
  int32_t copied = copyQueryName(text, bufSize, name);
  if (length)
    *length = copied;
}

/// A subroutine uniform's resource name: an array's carries the suffix of
/// its element.
inline std::string subroutineUniformApiName(const __GLSubroutineUniform& record) {
  if (record.arraySizes.empty())
    return record.name;
  return record.name + appendArrayElementSuffix(record.arraySizes, record.arrayElementIndex);
}

/// The subroutine-uniform interface numbers the uniforms, not their
/// locations: an array takes one location per element but is one
/// resource, so resource i is the i-th uniform in location order, found by
/// its first element. Numbering locations instead would leave the uniforms
/// after an array beyond GL_ACTIVE_RESOURCES.
inline bool isFirstSubroutineUniformSlot(const __GLSubroutineUniform* record) {
  return record && record->arrayElementIndex == 0;
}

/// The location of subroutine uniform \p index; -1 beyond the uniforms.
inline int32_t subroutineUniformLocationAt(const StageSubroutineTable& table, uint32_t index) {
  for (size_t location = 0; location < table.uniformSlots.size(); ++location)
    if (isFirstSubroutineUniformSlot(table.uniformSlots[location]) && index-- == 0)
      return int32_t(location);
  return -1;
}

/// The resource index of the uniform whose first element sits at
/// \p location; -1 when none does.
inline int32_t subroutineUniformIndexAt(const StageSubroutineTable& table, int32_t location) {
  if (location < 0 || size_t(location) >= table.uniformSlots.size() ||
      !isFirstSubroutineUniformSlot(table.uniformSlots[size_t(location)]))
    return -1;
  return int32_t(std::count_if(table.uniformSlots.begin(), table.uniformSlots.begin() + location,
                               isFirstSubroutineUniformSlot));
}

/// The number of subroutine uniforms \p table lists.
inline uint32_t subroutineUniformCount(const StageSubroutineTable& table) {
  return uint32_t(std::count_if(table.uniformSlots.begin(), table.uniformSlots.end(), isFirstSubroutineUniformSlot));
}

//===----------------------------------------------------------------------===//
// Inputs and outputs
//===----------------------------------------------------------------------===//

/// The varying lists an interface stage lists, in index order: its regular
/// list, then (for the one tessellation stage that has one) its patch
/// list. An absent list counts as empty.
struct StageLists {
  const ShaderMetadataImpl* stage = nullptr;
  uint32_t stageIndex = kNoStage;
  const __GLshaderVaryingList* lists[2] = {};
  bool input = true;

  static uint32_t sizeOf(const __GLshaderVaryingList* list) { return list ? uint32_t(list->varyings.size()) : 0; }
  uint32_t count() const { return sizeOf(lists[0]) + sizeOf(lists[1]); }
  uint32_t regularCount() const { return sizeOf(lists[0]); }

  /// The varying at \p index; null beyond both lists.
  const __GLshaderVarying* at(uint32_t index) const {
    const __GLshaderVaryingList* owner = nullptr;
    return at(index, &owner);
  }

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
  /// The resource name of \p index, which is below count().
  std::string nameAt(uint32_t index) const { return apiName(*at(index)); }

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

inline StageLists inputLists(const ProgramMetadataImpl& program, uint32_t stage) {
  StageLists lists;
  lists.stage = program.mShadersMetadata[stage];
  lists.stageIndex = stage;
  lists.lists[0] = lists.stage->inputVaryingList;
  if (stage == kTessEvaluationStage)
    lists.lists[1] = lists.stage->patchInputList;
  return lists;
}

inline StageLists outputLists(const ProgramMetadataImpl& program, uint32_t stage) {
  StageLists lists;
  lists.stage = program.mShadersMetadata[stage];
  lists.stageIndex = stage;
  lists.lists[0] = lists.stage->varyingList;
  if (stage == kTessControlStage)
    lists.lists[1] = lists.stage->patchOutputList;
  lists.input = false;
  return lists;
}

/// The location a varying list gives a resource name: the varying's
/// declared location plus the element the name addresses; -1 when none.
inline int32_t varyingLocation(const StageLists& lists, const std::string& name) {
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

  /// The built-in at \p index, null for an entry or beyond the list.
  const BuiltIn* builtInAt(uint32_t index) const {
    if (index < entries.getEntryCount() || index - entries.getEntryCount() >= builtIns.size())
      return nullptr;
    return &builtIns[index - entries.getEntryCount()];
  }

  /// The name of resource \p index, which is below count().
  const std::string& nameAt(uint32_t index) const {
    return index < entries.getEntryCount() ? entries.entries[index].name : builtInAt(index)->name;
  }

  uint32_t name(uint32_t index, int32_t bufSize, int32_t* length, char* name) const {
    if (index >= count())
      return InvalidValue;
    copyResourceName(nameAt(index), bufSize, length, name);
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
using FragOutputLists = EntryLists<__GLshaderOutput, BuiltinFragmentOutput>;

inline AttributeLists attributeLists(const ShaderMetadataImpl& vertex) {
  return AttributeLists{vertex.attributeLocations, vertex.builtinAttributes};
}

inline FragOutputLists fragOutputLists(const ProgramMetadataImpl& program) {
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

inline bool nameOrFirstElement(const std::string& stored, const std::string& name) {
  return stored == name || stored == name + "[0]";
}

inline int32_t findMember(const __GLstorageBlock& block, const std::string& name) {
  for (size_t i = 0; i < block.members.size(); ++i)
    if (nameOrFirstElement(block.members[i].name, name))
      return int32_t(i);
  return -1;
}

inline int32_t findBlock(const __GLssboManager& blocks, const std::string& name) {
  for (uint32_t b = 0; b < blocks.getBlockCount(); ++b)
    if (const __GLstorageBlock* block = blocks.getBlock(b))
      if (nameOrFirstElement(block->name, name))
        return int32_t(b);
  return -1;
}

/// The global index of block \p b's first member.
inline uint32_t firstMemberIndex(const __GLssboManager& blocks, uint32_t b) {
  uint32_t first = 0;
  for (uint32_t i = 0; i < b; ++i)
    if (const __GLstorageBlock* block = blocks.getBlock(i))
      first += uint32_t(block->members.size());
  return first;
}

inline int32_t memberIndexIn(const __GLssboManager& blocks, uint32_t b, const std::string& name) {
  int32_t member = findMember(*blocks.getBlock(b), name);
  return member < 0 ? -1 : int32_t(firstMemberIndex(blocks, b)) + member;
}

/// A name with a '.' belongs to the block its first part names, when a
/// block has that name: members carry their full path, and another
/// block's member of the same text is not the one asked for.
inline int32_t getBufferVariableIndex(const __GLssboManager& blocks, const std::string& name) {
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

inline const __GLbufferVariable* bufferVariableAt(const __GLssboManager& blocks, uint32_t index) {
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

} // namespace interfaces
} // namespace qa
