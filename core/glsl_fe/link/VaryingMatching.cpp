//===- core/glsl_fe/link/VaryingMatching.cpp - Input varying matching ----===//
//
// A stage's inputs must sit exactly where the previous stage put its
// outputs. That stage has published them, with their VEIs, in the varying
// list this stage sees as its input list; each input finds its counterpart
// there by explicit location, by name or by built-in usage and takes its
// VEIs. Inputs the stage produces itself take slots after the published
// ones. Inputs nobody writes are set aside and become temporaries once the
// link passes are done.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/Symbol.h"

#include <algorithm>
#include <bitset>

namespace qa {

namespace {

constexpr const char kCategory[] = "VRM";
constexpr const char kSourceFile[] = "core/glsl_fe/link/p_glsl_regmanager";
constexpr const char kTooManyVaryings[] = "Too many varyings used. Over maximum number of varying floats.";

constexpr uint32_t kSlots = 32;
constexpr uint32_t kMatchedEntries = 128;
constexpr uint32_t kMaxInputs = 128;
constexpr uint32_t kFragmentStage = 4;
constexpr uint32_t kGeometryStageBit = 1u << 3;
constexpr uint8_t kUserUsage = 1;
constexpr uint8_t kTexCoordUsage = 3;
constexpr uint8_t kFrontFacingUsage = 15;
constexpr uint8_t kPointCoordUsage = 16;
/// Slots below which the fragment stage keeps unread outputs once more
/// than this many slots are read.
constexpr uint32_t kFragmentReadSlots = 16;
constexpr uint32_t kKeptLowSlots = 4;
/// The match word of a point-coordinate input.
constexpr int32_t kPointCoordMatchWord = 8;
constexpr uint32_t kFirstTemporaryId = 0x30000000u;
constexpr uint32_t kTemporaryCapacity = 0x10000000u;
/// Parent chains are short; the bound only stops a malformed one.
constexpr uint32_t kMaxParentDepth = 64;

const char *const kStageNames[] = {"vertex",   "tessellation control", "tessellation evaluation",
                                   "geometry", "fragment",             "compute"};

/// Inputs the stage produces itself; front facing and point coordinate
/// fill a slot's components while the same input repeats.
bool isStageGenerated(uint8_t usage, uint32_t stage, uint32_t stageMask) {
  switch (usage) {
  case 14:
    return stage == 1 || stage == 3;
  case 15:
  case 16:
  case 17:
  case 25:
  case 26:
    return true;
  case 20:
    return (stage >= 1 && stage <= 3) || (stage == kFragmentStage && !(stageMask & kGeometryStageBit));
  case 21:
    return stage == 2;
  case 22:
    return stage == 1 || stage == 2;
  default:
    return usage >= 27 && usage <= 31 && stage == 5;
  }
}

/// Built-ins whose missing counterpart sets the input aside without a
/// message.
bool isSetAsideWithoutWriter(uint8_t usage, uint32_t stage) {
  if (stage == kFragmentStage)
    return usage == 4 || usage == 5 || usage == 6;
  if (stage == 3)
    return usage == 2 || usage == 3 || usage == 4 || (usage >= 10 && usage <= 13);
  return false;
}

bool hasPrefix(const std::string &name, const char *prefix) { return name.compare(0, 3, prefix) == 0; }

uint32_t veiCountOf(const __GLSLvariableType &type) {
  uint32_t elements = type.arrayElementCount;
  if (elements < 2)
    elements = type.outerElementCount ? type.outerElementCount : 1;
  return elements * type.columns;
}

/// The first slot from \p start whose free flag is set; 32 when there is
/// none, \p start itself when it is already past the slots.
uint32_t findFreeSlot(const __GLshaderVaryingList &list, uint32_t start) {
  if (start >= kSlots)
    return start;
  for (uint32_t slot = start; slot < kSlots; ++slot)
    if (list.slotClasses[slot] == kFreeSlotClass)
      return slot;
  return kSlots;
}

/// A declaration found for a stored varying name: its type and its storage
/// qualifier (a block member's own, or its block's).
struct Declaration {
  const GlslType *type = nullptr;
  uint8_t storage = 0;
};

const GlslType *findMember(const GlslType &aggregate, const std::string &field) {
  if (!aggregate.members)
    return nullptr;
  for (const GlslType *member : *aggregate.members)
    if (member && member->getFieldName() && member->getFieldName()->equals(field.c_str()))
      return member;
  return nullptr;
}

/// Follows the ';'-separated fields of \p path (from \p at) into \p from.
Declaration descend(Declaration from, const std::string &path, size_t at) {
  /// The storage qualifier of a block member that takes its block's.
  constexpr uint8_t kUnsetStorage = 91;
  while (from.type && at < path.size()) {
    size_t end = path.find(';', at);
    std::string field = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    from.type = findMember(*from.type, field);
    if (from.type && from.type->storageQualifier != kUnsetStorage && from.type->storageQualifier != 0)
      from.storage = from.type->storageQualifier;
    at = end == std::string::npos ? path.size() : end + 1;
  }
  return from;
}

/// The declaration of the varying stored as \p name among \p symbols: a
/// variable or a member of one ("s;f"), a member of an anonymous block, or
/// "_I;B;m" / "_O;B;m", member m of the block B.
Declaration findDeclaration(const std::vector<const Symbol *> &symbols, const std::string &name) {
  const bool blockForm = hasPrefix(name, "_I;") || hasPrefix(name, "_O;");
  std::string head, blockName;
  size_t rest = 0;
  if (blockForm) {
    size_t end = name.find(';', 3);
    if (end == std::string::npos)
      return {};
    blockName = name.substr(3, end - 3);
    rest = end + 1;
  } else {
    size_t end = name.find(';');
    head = name.substr(0, end);
    rest = end == std::string::npos ? name.size() : end + 1;
  }
  for (const Symbol *symbol : symbols) {
    const VariableSymbol *variable = asVariableSymbol(symbol);
    if (!variable)
      continue;
    const GlslType &type = variable->type;
    Declaration found{&type, type.storageQualifier};
    if (type.basicType == BasicType::Block) {
      const PoolString *typeName = type.getTypeName();
      bool named = typeName && typeName->equals(blockName.c_str());
      if (blockForm ? named : type.isAnonymousBlock() && findMember(type, head))
        return descend(found, name, blockForm ? rest : 0);
      continue;
    }
    if (!blockForm && variable->name && variable->name->equals(head.c_str()))
      return descend(found, name, rest);
  }
  return {};
}

/// The output storage qualifier that feeds input storage \p input; 0 when
/// there is none.
uint8_t counterpartStorage(uint8_t input) {
  switch (input) {
  case 4:
  case 6:
  case 8:
  case 24:
  case 26:
  case 28:
  case 30:
    return uint8_t(input + 1);
  default:
    return 0;
  }
}

} // namespace

void GlslRegManager::shiftVeiSlots(uint32_t first, uint32_t count, std::vector<VaryingRecord> &records,
                                   uint32_t start, uint32_t shift) {
  uint32_t end = uint32_t(std::min<size_t>(size_t(first) + count, records.size()));
  for (uint32_t i = first; i < end; ++i)
    for (uint32_t &vei : records[i].veis)
      if (getVeiSlot(vei) >= start)
        vei = makeVei(getVeiComponent(vei), getVeiSlot(vei) + shift, 0);
}

bool GlslRegManager::isDeclaredInPreviousStage(const VaryingRecord &input) const {
  if (!stageSymbols || !previousStageSymbols)
    return false;
  Declaration own = findDeclaration(*stageSymbols, input.name);
  if (!own.type)
    return false;
  std::string outputName = hasPrefix(input.name, "_I;") ? "_O;" + input.name.substr(3) : input.name;
  Declaration output = findDeclaration(*previousStageSymbols, outputName);
  if (!output.type)
    return false;
  const GlslType &a = *own.type, &b = *output.type;
  uint8_t expected = counterpartStorage(own.storage);
  return a.basicType == b.basicType && a.rows == b.rows && a.columns == b.columns && a.members == b.members &&
         expected != 0 && output.storage == expected;
}

int32_t GlslRegManager::matchInputVaryings() {
  if (firstSeparableStage)
    if (int32_t result = packFirstStageInputs())
      return result;
  // A stage the link connected to no earlier stage has nothing to match.
  if (!inputVaryingList)
    return kRegOk;
  __GLshaderVaryingList &list = *inputVaryingList;
  const uint32_t stage = getStage();
  auto tooManyVaryings = [&](int32_t line) {
    if (infoLog)
      infoLog->appendLine(kCategory, kSourceFile, line, kTooManyVaryings);
    return kRegLinkError;
  };

  std::bitset<kMatchedEntries> matched;
  int32_t result = kRegOk;
  int32_t previousUsage = -1;
  int64_t texCoordInput = -1;
  const size_t declared = inputVariables.size();
  for (size_t j = 0; j < declared; ++j) {
    VaryingRecord &input = inputVariables[j];
    const uint8_t usage = input.usage;
    const bool firstOfItsUsage = int32_t(usage) != previousUsage;
    previousUsage = usage;

    if (isStageGenerated(usage, stage, stageMask)) {
      const bool ownSlot = usage != kFrontFacingUsage && usage != kPointCoordUsage;
      uint32_t slot = list.nextRegister;
      uint32_t component = list.nextComponent;
      // A partly used slot takes only more of the same input: the facing
      // flag and the point coordinate read through different IR usages,
      // and one input slot holds one usage.
      if (((firstOfItsUsage || ownSlot) && component != 0) || (usage == kPointCoordUsage && component > 2)) {
        slot = findFreeSlot(list, slot + 1);
        component = 0;
      } else if (component == 0) {
        slot = findFreeSlot(list, slot);
      }
      if (usage == kPointCoordUsage)
        input.matchWord = kPointCoordMatchWord;
      if (slot > kSlots)
        return tooManyVaryings(__LINE__);
      const uint32_t vei = makeVei(component, slot, 0);
      input.veis.assign(1, vei);
      list.addVarying(input.name, input.variableType, 0, vei, usage, 0, true);
      component += usage == kPointCoordUsage ? 2 : usage == kFrontFacingUsage ? 1 : 0;
      if (component > 3 || ownSlot) {
        ++slot;
        component = 0;
      }
      list.nextRegister = slot;
      list.nextComponent = component;
      continue;
    }

    const __GLshaderVarying *counterpart = nullptr;
    uint32_t index = 0;
    const __GLSLvariableType &type = input.variableType;
    if (usage == kUserUsage && type.location >= 0) {
      counterpart = list.findByLocation(type.location, type.component, &index);
    } else if (usage == kUserUsage && !hasPrefix(input.name, "_I;")) {
      counterpart = list.findByName(input.name, &index);
      // A member of an anonymous input block may read a member of a named
      // output block.
      RegisterId parent = type.parentRegisterId;
      for (uint32_t depth = 0; !counterpart && parent && depth < kMaxParentDepth; ++depth) {
        const RegisterRecord *record = findRegister(parent);
        if (!record)
          break;
        if (decodeRegisterId(parent).category == RegisterCategory::Block) {
          const std::string &blockName = static_cast<const BlockRecord *>(record)->name;
          counterpart = list.findByName("_O;" + blockName + ";" + input.name, &index);
          break;
        }
        parent = record->variableType.parentRegisterId;
      }
    } else if (usage == kUserUsage) {
      std::string name = "_O;" + input.name.substr(3);
      counterpart = list.findByName(name, &index);
      if (!counterpart) {
        // The output may be a plain varying or a member of an anonymous
        // block: drop the block part of the name.
        size_t perVertex = name.find("_O;gl_PerVertex;");
        if (perVertex != std::string::npos) {
          name.erase(perVertex, 16);
        } else {
          size_t semicolon = name.find(';', 4);
          if (semicolon != std::string::npos)
            name.erase(0, semicolon + 1);
        }
        counterpart = list.findByName(name, &index);
      }
    } else {
      counterpart = list.findByUsage(usage, &index, stage == kFragmentStage);
    }
    if (usage == kTexCoordUsage)
      texCoordInput = int64_t(j);

    if (counterpart) {
      if (index < kMatchedEntries)
        matched.set(index);
      if (counterpart->type.isLinkCompatible(type, stage, versionCode)) {
        input.veis = counterpart->registerIds;
      } else if (counterpart->usage == kTexCoordUsage) {
        size_t count = std::min<size_t>(counterpart->registerIds.size(), veiCountOf(type));
        input.veis.assign(counterpart->registerIds.begin(), counterpart->registerIds.begin() + std::ptrdiff_t(count));
      } else {
        if (infoLog)
          infoLog->appendLine(kCategory, kSourceFile, __LINE__,
                              ("Type mismatch: Type of " + counterpart->name + " different between shaders.").c_str());
        result = kRegLinkError;
      }
      continue;
    }
    if (stage == kFragmentStage && usage == kTexCoordUsage)
      continue;
    if (!isSetAsideWithoutWriter(usage, stage) && usage == kUserUsage && !isDeclaredInPreviousStage(input)) {
      std::string message = std::string("The ") + (stage < 6 ? kStageNames[stage] : "unknown") +
                            " shader uses varying " + input.name + ", but previous shader does not write to it.";
      if (infoLog)
        infoLog->appendLine(kCategory, kSourceFile, __LINE__, message.c_str());
      result = kRegLinkError;
      continue;
    }
    unmatchedInputs.push_back(input);
  }

  // Entries nobody here reads become inputs of their own, so that they
  // reach the next stage or keep their slots.
  int64_t firstAppended = -1;
  auto appendEntry = [&](const __GLshaderVarying &entry) {
    if (inputVariables.size() >= kMaxInputs)
      return false;
    if (firstAppended < 0)
      firstAppended = int64_t(inputVariables.size());
    inputVariables.emplace_back(entry.name.c_str(), entry.type, RegisterCategory::Input, 0);
    inputVariables.back().usage = entry.usage;
    inputVariables.back().veis = entry.registerIds;
    return true;
  };
  const size_t entries = std::min<size_t>(list.varyings.size(), kMatchedEntries);
  if (stage >= 1 && stage <= 3)
    for (size_t i = 0; i < entries; ++i)
      if (!matched.test(i) && !appendEntry(list.varyings[i]))
        return kRegRangeFull;

  if (stage == kFragmentStage && list.nextRegister > kFragmentReadSlots) {
    std::bitset<kSlots> read;
    for (size_t i = 0; i < entries; ++i)
      if (matched.test(i))
        for (uint32_t vei : list.varyings[i].registerIds)
          if (getVeiSlot(vei) < kSlots)
            read.set(getVeiSlot(vei));
    uint32_t readBelowCursor = 0;
    for (uint32_t slot = 0; slot < kSlots && slot < list.nextRegister; ++slot)
      readBelowCursor += read.test(slot);
    if (readBelowCursor > kFragmentReadSlots)
      for (size_t i = 0; i < entries; ++i) {
        const __GLshaderVarying &entry = list.varyings[i];
        if (!matched.test(i) && !entry.registerIds.empty() && getVeiSlot(entry.registerIds[0]) < kKeptLowSlots &&
            !appendEntry(entry))
          return kRegRangeFull;
      }
  }

  if (stage == kFragmentStage) {
    // Texture coordinates read beyond those written get slots of their own
    // after the written ones; later inputs move up to make room.
    int64_t z = texCoordInput >= 0 ? texCoordInput : firstAppended;
    if (z >= 0) {
      VaryingRecord &record = inputVariables[size_t(z)];
      uint32_t entryIndex = 0;
      const __GLshaderVarying *entry = list.findByUsage(record.usage, &entryIndex, true);
      const uint32_t written = entry ? uint32_t(entry->registerIds.size()) : 0;
      const uint32_t wanted = veiCountOf(record.variableType);
      if (written < wanted) {
        const uint32_t extra = wanted - written;
        const uint64_t next = uint64_t(list.nextRegister) + (list.nextComponent != 0 ? 1 : 0);
        const uint32_t start = entry && !entry->registerIds.empty() ? getVeiSlot(entry->registerIds.back()) + 1
                                                                    : uint32_t(next);
        if (next + extra > kSlots)
          return tooManyVaryings(__LINE__);
        shiftVeiSlots(0, uint32_t(inputVariables.size()), inputVariables, start, extra);
        for (uint32_t i = written; i < wanted; ++i) {
          if (i >= record.veis.size())
            record.veis.resize(size_t(i) + 1, 0);
          record.veis[i] = makeVei(0, start + (i - written), 0);
        }
        list.nextRegister = start + extra;
        list.nextComponent = 0;
      }
    }
  }
  return result;
}

int32_t GlslRegManager::finalizeInputVaryings(std::vector<uint32_t> &renumbering) {
  size_t u = 0;
  std::vector<VaryingRecord> kept;
  kept.reserve(inputVariables.size());
  for (VaryingRecord &input : inputVariables) {
    if (u >= unmatchedInputs.size() || input.name != unmatchedInputs[u].name) {
      renumbering.push_back(registerIdBase(RegisterCategory::Input) + uint32_t(kept.size()));
      kept.push_back(std::move(input));
      continue;
    }
    const __GLSLvariableType &type = input.variableType;
    if (temporaries.size() < kTemporaryCapacity && type.rows != 0 && type.columns != 0) {
      renumbering.push_back(kFirstTemporaryId + uint32_t(temporaries.size()));
      temporaries.emplace_back(type, RegisterCategory::Temporary);
    } else {
      // No temporary can stand for it: its reads get id 0, which names no
      // register.
      renumbering.push_back(0);
    }
    ++u;
  }
  inputVariables = std::move(kept);
  unmatchedInputs.clear();
  return kRegOk;
}

} // namespace qa
