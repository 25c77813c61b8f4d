//===- core/glsl_fe/driver/StageCompilerSet.cpp - Stage compilers and built-ins -===//

#include "core/glsl_fe/driver/StageCompilerSet.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/ParseContextStage.h"
#include "core/glsl_fe/parser/Scanner.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/SymbolTable.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <cstring>
#include <new>

namespace qa {

namespace {

/// Page size and alignment of the set's pool.
constexpr uint64_t kSetPoolPageSize = 8192;
constexpr uint64_t kSetPoolAlignment = 16;

// Narrows a table record to the signed fields SymbolTable works with. The extension list is handed
// on as it stands, while the four numbers are cast one by one.
SymbolAvailability toWindow(const BuiltinAvailability &record) {
  SymbolAvailability window;
  window.firstVersion = int32_t(record.firstVersion);
  window.deprecatedFrom = int32_t(record.deprecatedFrom);
  window.removedFrom = int32_t(record.removedFrom);
  window.condition = int32_t(record.condition);
  window.extensions = record.extensions;
  return window;
}

// A new table starts with this window in both availability slots. For the shared table,
// parseForStage replaces both before it parses a record's text.
SymbolAvailability neverWindow() { return toWindow(getBuiltinAvailability(4)); }

// Ids of the shared table start at kSharedSymbolIdBase and those of a stage table at 0, which
// keeps the two ranges apart as long as a stage hands out fewer than 2000000000 ids. Returns null
// when memory is short, and the caller then tears the set down.
SymbolTable *makeSymbolTable(bool global, int32_t firstId) {
  SymbolTable *table = new (std::nothrow) SymbolTable();
  if (!table)
    return nullptr;
  table->builtInMode = global ? 1 : 0;
  table->nextUniqueId = firstId;
  table->currentAvailability[0] = neverWindow();
  table->currentAvailability[1] = neverWindow();
  return table;
}

// Takes the pointer by reference and nulls it, so a second call on the same slot does nothing.
// Levels are popped before the table itself is deleted.
void destroySymbolTable(SymbolTable *&table) {
  if (!table)
    return;
  while (table->getLevelCount() > 0)
    table->pop();
  delete table;
  table = nullptr;
}

/// Enters \p symbol into level 0 of \p table under its key unless the key
/// is taken; a variable without a precision takes the level's default.
void copyIntoBuiltinLevel(SymbolTable &table, Symbol *symbol) {
  // The symbol is shared, not cloned: copyNewLevel passes the same pointer for each stage in its
  // mask. A precision filled in for the first stage is therefore already set when the next stage
  // is served. The first symbol entered under a key stays, and a later one with that key is
  // dropped.
  SymbolLevel *level = table.getLevel(0);
  const PoolString *key = symbol->getName();
  if (!level || !key || level->symbols.count(key->c_str()))
    return;
  if (VariableSymbol *variable = asVariableSymbol(symbol)) {
    // The basic type indexes defaultPrecisions, so types at or beyond kPrecisionTableSize are left
    // without a default instead of reading past the table.
    uint8_t basic = uint8_t(variable->type.basicType);
    if (!variable->type.qualifiers.precision && basic < kPrecisionTableSize)
      variable->type.qualifiers.precision = level->defaultPrecisions[basic];
  }
  level->symbols.emplace(key->c_str(), symbol);
}

/// The key prefix of a block member by its storage code.
const char *getMemberKeyPrefix(uint8_t storage) {
  // Inputs and outputs of one block can map the same member to different codes, so the direction
  // is part of the key. Storage codes outside both groups, such as uniforms, add nothing to it.
  switch (StorageQualifier(storage)) {
  case StorageQualifier::Attribute:
  case StorageQualifier::VaryingIn:
  case StorageQualifier::CentroidVaryingIn:
  case StorageQualifier::SampleIn:
  case StorageQualifier::PatchIn:
    return "_I;";
  case StorageQualifier::VaryingOut:
  case StorageQualifier::CentroidVaryingOut:
  case StorageQualifier::SampleOut:
  case StorageQualifier::PatchOut:
    return "_O;";
  default:
    return "";
  }
}

} // namespace

//===-- Creation and teardown ---------------------------------------------===//

StageCompilerSet *StageCompilerSet::create(const CompileEnvironmentRecord &environment,
                                           const ResourceRecord &resources, const CapabilityRecord *capabilities) {
  StageCompilerSet *set = new (std::nothrow) StageCompilerSet();
  if (!set)
    return nullptr;
  // The environment and resources are copied into the set, but the capability record is kept as a
  // pointer and must outlive it.
  set->environment = environment;
  set->resources = resources;
  set->capabilities = capabilities;
  return set;
}

void StageCompilerSet::release(StageCompilerSet *set) {
  if (!set)
    return;
  // The destructor is defaulted and frees none of the raw pointers, so destroy() has to run first.
  set->destroy();
  delete set;
}

void StageCompilerSet::initBuiltinsOnce() { initBuiltinsOnce(environment, resources, capabilities); }

bool StageCompilerSet::initBuiltinsOnce(const CompileEnvironmentRecord &newEnvironment,
                                        const ResourceRecord &newResources,
                                        const CapabilityRecord *newCapabilities) {
  // The records are stored before anything is built, because the parse contexts made later read
  // them from these members.
  environment = newEnvironment;
  resources = newResources;
  capabilities = newCapabilities;
  // Tables come before the pool because createPool pushes a level onto each of them. Both steps
  // skip what already exists, so a repeated call refreshes the records and maps but keeps the
  // tables, the pool and the declared flags. A failure at any point undoes the whole set.
  if (!createTables() || (!pool && !createPool())) {
    destroy();
    return false;
  }
  buildStorageMaps();
  initialised = 1;
  return true;
}

bool StageCompilerSet::createTables() {
  // A table that exists is kept, so a call after an earlier success does not drop the built-ins
  // declared so far.
  if (!sharedSymbolTable && !(sharedSymbolTable = makeSymbolTable(true, kSharedSymbolIdBase)))
    return false;
  for (StageSlot &slot : slots) {
    if (!slot.symbolTable && !(slot.symbolTable = makeSymbolTable(false, 0)))
      return false;
    // The slot remembers the pool that is current now. createStageCompiler makes that pool current
    // again whenever it builds the slot, so the pool has to live as long as the slot's compiler.
    slot.slotPool = getCurrentPoolAllocator();
  }
  return true;
}

bool StageCompilerSet::createPool() {
  pool = new (std::nothrow) PoolAllocator();
  if (!pool)
    return false;
  pool->initialize(true, kSetPoolPageSize, kSetPoolAlignment);
  pool->guardAllocations();
  // On a false return the half-made pool stays in the member, and initBuiltinsOnce frees it
  // through destroy().
  if (!pool->push())
    return false;
  // From here on the set's pool is current, so the levels pushed below take their pool memory from
  // it and not from the caller's pool.
  CurrentPoolScope scope(pool);
  declaredFlags = static_cast<uint8_t *>(std::malloc(kBuiltinRecordCount));
  if (!declaredFlags)
    return false;
  // A flag of 1 means the record may still be declared. It drops to 0 once the record has been
  // handled or the environment has ruled it out for good.
  std::memset(declaredFlags, 1, kBuiltinRecordCount);
  // This level of the shared table is the one that later holds a record's dependencies, while
  // declareBuiltinOverload pushes a second level above it for the new symbols.
  if (!sharedSymbolTable->push())
    return false;
  for (StageSlot &slot : slots)
    if (!slot.symbolTable->push())
      return false;
  return true;
}

void StageCompilerSet::buildStorageMaps() {
  uint32_t count = 0;
  const BuiltinStorageEntry *entries = getBuiltinStorageEntries(&count);
  // Maps are emptied first so that a second initialisation leaves no stale keys. If two entries
  // share a stage and key, the later one wins. The stage field indexes the array directly and must
  // be below kStageCount.
  for (BuiltinStorageMap &map : builtinStorageMaps)
    map.clear();
  for (uint32_t i = 0; i < count; ++i)
    builtinStorageMaps[entries[i].stage][entries[i].key] = uint8_t(entries[i].storage);
}

bool StageCompilerSet::createStageCompiler(uint8_t stage) {
  if (stage >= kStageCount)
    return false;
  // Needs the symbol tables made by initBuiltinsOnce. The pieces are built in the order builder,
  // parse context, stage, because each takes the previous one as an argument. Pieces that already
  // exist are reused, so a call can complete a slot that was left half built.
  StageSlot &slot = slots[stage];
  CurrentPoolScope scope(slot.slotPool);
  // Both logs are emptied on every call, even when the compiler itself is reused.
  slot.logs[0].clear();
  slot.logs[1].clear();
  if (!slot.builder && !(slot.builder = new (std::nothrow) IntermediateBuilder(&slot.logs[0])))
    return false;
  if (!slot.parseContext) {
    slot.parseContext = ParseContext::construct(this, slot.symbolTable, slot.builder, environment, resources,
                                                capabilities, stage, &slot.logs[0], false, 32);
    if (!slot.parseContext)
      return false;
    // Done just once, when the context is new; a reused context keeps the extension state it has.
    if (capabilities && capabilities->supported)
      slot.parseContext->getExtensionState().initSupportedExtensions(capabilities->supported);
  }
  if (!slot.stage && !(slot.stage = new (std::nothrow) ParseContextStage(slot.parseContext, slot.symbolTable)))
    return false;
  return true;
}

ParseStage *StageCompilerSet::getStage(uint8_t stage) {
  if (stage >= kStageCount)
    return nullptr;
  // The stage compiler is built on first request. A failure destroys the whole set, not just this
  // slot, so stages handed out earlier are gone as well and isInitialised() turns false.
  if (!slots[stage].stage && !createStageCompiler(stage)) {
    destroy();
    return nullptr;
  }
  return slots[stage].stage;
}

/// Frees a slot's logs, parse context and builder and clears the pointers.
static void destroyStageSlot(StageSlot &slot) {
  // Torn down in the reverse of the building order, since the stage was given the context and the
  // context the builder. The slot's symbol table stays, and destroy() frees it later under the
  // set's pool.
  delete slot.stage;
  slot.stage = nullptr;
  ParseContext::destroy(slot.parseContext);
  slot.parseContext = nullptr;
  delete slot.builder;
  slot.builder = nullptr;
  slot.logs[0].clear();
  slot.logs[1].clear();
}

void StageCompilerSet::destroyBuiltinParse() {
  // The context goes first because it was given the builder, and the builder goes before the type
  // table it was pointed at. The pointers are nulled so that getBuiltinParseContext can build the
  // group anew.
  ParseContext::destroy(builtinParseContext);
  builtinParseContext = nullptr;
  delete builtinBuilder;
  builtinBuilder = nullptr;
  if (builtinTypes) {
    builtinTypes->clear();
    delete builtinTypes;
    builtinTypes = nullptr;
  }
  builtinLog.clear();
}

void StageCompilerSet::destroy() {
  // The stage compilers go first because their contexts point into the symbol tables that are
  // freed below.
  for (StageSlot &slot : slots)
    destroyStageSlot(slot);
  {
    // The built-in symbols were made while the set's pool was current, so it is made current again
    // to free them. A set that failed before createPool has no pool, and then the caller's current
    // pool stays in place.
    CurrentPoolScope scope(pool ? pool : getCurrentPoolAllocator());
    destroyBuiltinParse();
    for (StageSlot &slot : slots)
      destroySymbolTable(slot.symbolTable);
    destroySymbolTable(sharedSymbolTable);
  }
  std::free(declaredFlags);
  declaredFlags = nullptr;
  // The pool goes after everything that was allocated from it. builderPool is a second pointer to
  // the same pool, so it is nulled and not freed.
  destroyPoolAllocator(&pool);
  builderPool = nullptr;
  for (BuiltinStorageMap &map : builtinStorageMaps)
    map.clear();
  initialised = 0;
}

//===-- Built-in parsing --------------------------------------------------===//

ParseContext *StageCompilerSet::getBuiltinParseContext() {
  // Built on the first on-demand declaration and then reused for later texts, so a set whose
  // shaders use no built-ins never pays for it.
  if (builtinParseContext)
    return builtinParseContext;
  CurrentPoolScope scope(pool);
  builtinTypes = new (std::nothrow) TypeTable();
  builtinBuilder = builtinTypes ? new (std::nothrow) IntermediateBuilder(&builtinLog) : nullptr;
  if (builtinBuilder) {
    builtinBuilder->setTypeTable(builtinTypes);
    // Stage -1 is a placeholder, as parseBuiltinText sets the real stage before each parse. The
    // context works on the shared table, not on a stage's table.
    builtinParseContext = ParseContext::construct(this, sharedSymbolTable, builtinBuilder, environment, resources,
                                                  capabilities, -1, &builtinLog, true, 0);
  }
  if (!builtinParseContext) {
    destroy();
    return nullptr;
  }
  builderPool = pool;
  if (capabilities && capabilities->supported)
    builtinParseContext->getExtensionState().initSupportedExtensions(capabilities->supported);
  return builtinParseContext;
}

bool StageCompilerSet::parseBuiltinText(const char *text, int32_t stage) {
  ParseContext *context = getBuiltinParseContext();
  if (!context)
    return false;
  // One context serves all texts, so the stage has to be set again before each parse.
  context->stage = stage;
  // Each text is a parse of its own: an earlier text's errors do not count.
  context->getDiagnostics().resetCounts();
  // The parse is skipped when the preparation fails, but finishPreprocessor runs either way so
  // that the next text starts from a finished preprocessor.
  bool parsed = context->prepareBuiltinParse() && parseShaderStrings(*context, 1, &text, 0);
  context->finishPreprocessor();
  if (parsed)
    return true;
  builtinLog.append("INTERNAL ERROR: ");
  builtinLog.append("Unable to parse built-in \"");
  builtinLog.append(text);
  builtinLog.append("\"\n");
  return false;
}

//===-- On-demand declaration ---------------------------------------------===//

/// Whether the record's version window rules it out for now (it may apply
/// to a later shader of another version).
static bool isOutsideVersionWindow(const BuiltinAvailability &record, int32_t version, uint32_t profile) {
  // A record that names an extension is not ruled out by version, and neither is any record under
  // the compatibility profile.
  if (profile == kProfileCompatibility || record.extensions[0] < kExtensionListEnd)
    return false;
  // The window is half open: with firstVersion 5 and removedFrom 9, versions 5 to 8 are inside and
  // 9 is out. Under kProfileNoVersion a version that is too early still passes, but one that is
  // too late does not.
  if (version >= int32_t(record.removedFrom))
    return true;
  return version < int32_t(record.firstVersion) && profile != kProfileNoVersion;
}

VariableSymbol *StageCompilerSet::declareBuiltinFunctionOnDemand(const char *name, int32_t stage, int32_t version,
                                                                 uint32_t profile) {
  // The records of one name are consecutive in the table and are its overloads, so a single miss
  // declares the ones that apply together. A null return is normal for functions, because a result
  // is set just for objects.
  int32_t index = findBuiltinName(name);
  if (index < 0 || !declaredFlags || stage < 0 || stage >= int32_t(kStageCount))
    return nullptr;
  const BuiltinName &entry = getBuiltinNames()[index];
  const BuiltinRecord *records = getBuiltinRecords();
  // Versions are compared as indices in which the ES ones come after kGlsl440. This picks the
  // window by the shader's version, whereas the checks below go by the environment, so an ES
  // shader in a desktop context is still held to the desktop record.
  bool es = version > kGlsl440;
  VariableSymbol *result = nullptr;
  for (uint32_t i = entry.firstRecord; i < uint32_t(entry.firstRecord) + entry.recordCount; ++i) {
    if (!declaredFlags[i])
      continue;
    const BuiltinRecord &record = records[i];
    const BuiltinAvailability &window =
        qa::getBuiltinAvailability(es ? record.esAvailability : record.desktopAvailability);
    // The flag stays set here, unlike in the environment checks below: the version belongs to the
    // shader, but the environment belongs to the set.
    if (isOutsideVersionWindow(window, version, profile))
      continue;
    uint8_t mask = record.stageMask;
    if (environment.isEs) {
      if (!esAvailabilityHolds(qa::getBuiltinAvailability(record.esAvailability), environment)) {
        declaredFlags[i] = 0;
        continue;
      }
      // Takes stages 1, 2 and 5 out of the mask: 0x3F becomes 0x19, which leaves stages 0, 3 and
      // 4.
      if (!environment.isEs31OrLater)
        mask &= uint8_t(~((1u << 1) | (1u << 2) | (1u << 5)));
    } else if (!desktopAvailabilityHolds(qa::getBuiltinAvailability(record.desktopAvailability), environment)) {
      declaredFlags[i] = 0;
      continue;
    }
    // The flag is kept, because a shader of another stage may still need the record.
    if (!(mask & (1u << stage)))
      continue;
    // Dependencies are declared first so that exposeDependencies finds them in the stage levels
    // when this record's text is parsed. A 0 marks an empty entry.
    for (uint16_t dependency : record.dependencies)
      if (dependency)
        declareBuiltinFunctionOnDemand(getBuiltinNames()[dependency].name, stage, version, profile);
    result = declareBuiltinOverload(name, record, stage, mask);
    declaredFlags[i] = 0;
    // An object has one declaration, so the search ends here, while functions go on to their
    // remaining overloads.
    if (record.op == kBuiltinDeclaresObject)
      return result;
  }
  return result;
}

void StageCompilerSet::exposeDependencies(const BuiltinRecord &record, uint32_t lookupStage) {
  // Picks the level below the one declareBuiltinOverload has just pushed. The text can then see
  // the dependencies, but copyNewLevel, which reads the innermost level, does not take them for
  // new symbols.
  SymbolLevel *lower = sharedSymbolTable->getLevel(sharedSymbolTable->getLevelCount() - 2);
  SymbolLevel *stageLevel = slots[lookupStage].symbolTable->getLevel(0);
  if (!lower || !stageLevel)
    return;
  for (uint16_t dependency : record.dependencies) {
    if (!dependency)
      continue;
    auto found = stageLevel->symbols.find(getBuiltinNames()[dependency].name);
    if (found != stageLevel->symbols.end())
      lower->symbols.emplace(found->first, found->second);
  }
}

bool StageCompilerSet::parseForStage(const BuiltinRecord &record, int32_t parseStage, uint32_t lookupStage) {
  // Both the dependencies and the availability windows have to be in place before the parse. Slot
  // 0 holds the desktop window and slot 1 the ES one.
  exposeDependencies(record, lookupStage);
  sharedSymbolTable->currentAvailability[0] = toWindow(qa::getBuiltinAvailability(record.desktopAvailability));
  sharedSymbolTable->currentAvailability[1] = toWindow(qa::getBuiltinAvailability(record.esAvailability));
  return parseBuiltinText(record.text, parseStage);
}

VariableSymbol *StageCompilerSet::copyNewLevel(const BuiltinRecord &record, const char *name, uint32_t stageMask,
                                               int32_t storageStage) {
  SymbolLevel *level = sharedSymbolTable->getInnermostLevel();
  VariableSymbol *result = nullptr;
  bool operatorStored = false;
  for (auto &entry : level->symbols) {
    Symbol *symbol = entry.second;
    // The operator goes to the first function met in the level and to no other, and just when the
    // record's code is above 0.
    if (!operatorStored && record.op > 0 && symbol->isFunction()) {
      static_cast<FunctionSymbol *>(symbol)->builtinOperator = uint16_t(record.op);
      operatorStored = true;
    }
    VariableSymbol *variable = asVariableSymbol(symbol);
    // The storage code is replaced before the symbol is copied below. A text parsed for all stages
    // passes -1, because no single stage's map would fit it.
    if (variable && storageStage >= 0) {
      auto mapped = builtinStorageMaps[storageStage].find(entry.first);
      if (mapped != builtinStorageMaps[storageStage].end())
        variable->type.storageQualifier = mapped->second;
    }
    if (variable && record.op == kBuiltinDeclaresObject && std::strcmp(entry.first, name) == 0)
      result = variable;
    for (uint32_t stage = 0; stage < kStageCount; ++stage)
      if (stageMask & (1u << stage))
        copyIntoBuiltinLevel(*slots[stage].symbolTable, symbol);
  }
  // The stage levels hold the symbols now. Emptying the shared level keeps them from clashing with
  // the next text's declarations.
  level->symbols.clear();
  return result;
}

VariableSymbol *StageCompilerSet::declareBuiltinOverload(const char *name, const BuiltinRecord &record, int32_t stage,
                                                         uint8_t mask) {
  CurrentPoolScope scope(pool);
  if (!getBuiltinParseContext())
    return nullptr;
  // The current innermost level is kept for dependencies, and a fresh one is pushed above it to
  // collect what the text declares. Both are emptied again before the return, so the shared table
  // carries nothing from one record to the next.
  SymbolLevel *top = sharedSymbolTable->getInnermostLevel();
  if (!top || !sharedSymbolTable->push())
    return nullptr;
  top->symbols.clear();
  VariableSymbol *result = nullptr;
  // A record for every stage is parsed once and its symbols are shared by all stages. Any other
  // record is parsed once per stage in its mask, because storage codes and visible dependencies
  // differ by stage.
  if (mask == kAllStagesMask) {
    if (parseForStage(record, kAllStagesParse, 0))
      result = copyNewLevel(record, name, kAllStagesMask, -1);
    sharedSymbolTable->getInnermostLevel()->symbols.clear();
  } else {
    for (uint32_t i = 0; i < kStageCount; ++i) {
      // Stages other than the asking one are served too, because the caller clears the record's
      // flag after this one call.
      if (!(mask & (1u << i)))
        continue;
      if (parseForStage(record, int32_t(i), i)) {
        VariableSymbol *declared = copyNewLevel(record, name, 1u << i, int32_t(i));
        // Each stage has its own symbol, and the caller gets the one of the stage that asked.
        if (int32_t(i) == stage)
          result = declared;
      }
      // Runs after a failed parse as well, so leftovers of one stage cannot be taken for
      // redeclarations in the next.
      sharedSymbolTable->getInnermostLevel()->symbols.clear();
      top->symbols.clear();
    }
  }
  top->symbols.clear();
  sharedSymbolTable->pop();
  return result;
}

//===-- Storage of redeclared built-ins -----------------------------------===//

void applyBuiltinMemberStorage(const BuiltinStorageMap *maps, uint32_t stage, const char *block,
                               const char *member, uint8_t &storage) {
  if (!maps || stage >= kStageCount)
    return;
  // For example, an input of block gl_PerVertex with member gl_Position gives
  // "_I;gl_PerVertex;gl_Position", while a member without a block gives just its name. The prefix
  // comes from the storage passed in, so that value must still be the declared one.
  std::string key;
  if (block) {
    key += getMemberKeyPrefix(storage);
    key += block;
  }
  if (member) {
    if (block)
      key += ';';
    key += member;
  }
  auto found = maps[stage].find(key);
  // A key that is not in the map leaves the storage as it was.
  if (found != maps[stage].end())
    storage = found->second;
}

void StageCompilerSet::applyMemberStorage(uint32_t stage, const char *block, const char *member,
                                          uint8_t &storage) const {
  applyBuiltinMemberStorage(builtinStorageMaps, stage, block, member, storage);
}

bool declareBuiltinOnLookupMiss(ParseContext &context, const char *name) {
  // A built-in text's own misses end here. Otherwise the set would be entered again while its
  // shared table is in the middle of a parse.
  if (context.isBuiltinParse || !context.compilerSet || context.stage < 0)
    return false;
  auto *set = static_cast<StageCompilerSet *>(context.compilerSet);
  if (!set->isInitialised() || findBuiltinName(name) < 0)
    return false;
  ExtensionState &state = context.getExtensionState();
  // True says that the name is in the built-in table and was tried, even if no record applied. The
  // caller has to repeat its lookup to learn whether a symbol is there now.
  set->declareBuiltinFunctionOnDemand(name, context.stage, state.getVersionIndex(), state.getProfile());
  return true;
}

} // namespace qa
