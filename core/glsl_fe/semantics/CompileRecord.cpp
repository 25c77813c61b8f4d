//===- core/glsl_fe/semantics/CompileRecord.cpp - Compile records for debugging -===//
#include "core/glsl_fe/semantics/CompileRecord.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/Symbol.h"

#include <climits>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace qa {

namespace {

/// The process-wide registry.
struct Registry {
  std::map<uint32_t, std::unique_ptr<CompileRecord>> recordsById;
  /// (record id, unique id) -> the entry, owned by the record.
  std::map<std::pair<uint32_t, int32_t>, DeclarationEntry *> declarationsById;
  // Maps the address of a compile's type to the registry's copy, so a type shared by several
  // declarations is copied once.
  std::map<const GlslType *, const GlslType *> typeCopies;
  /// Holds every type copy until clearCompileRecords.
  PoolAllocator *typePool = nullptr;
  // Guards the four fields above. It is not recursive, so code holding it must not call
  // copyTypeForRecord, makeEntry or endStructure, which lock it themselves.
  std::mutex lock;
};

Registry &registry() {
  static Registry instance;
  return instance;
}

// The caller must hold the registry lock. The pool is made on first need, and the result is null
// if that fails.
PoolAllocator *typePoolLocked(Registry &r) {
  if (!r.typePool)
    r.typePool = createContextPoolAllocator();
  return r.typePool;
}

// Locks the registry through copyTypeForRecord, so call it without the lock. Null means the entry
// could not be allocated; a failed type copy still gives an entry, with a null type.
std::unique_ptr<DeclarationEntry> makeEntry(const char *name, const GlslType *type, const SourceLocation &location,
                                            uint32_t value) {
  std::unique_ptr<DeclarationEntry> entry(new (std::nothrow) DeclarationEntry());
  if (!entry)
    return nullptr;
  entry->location = location;
  entry->name = name ? name : "";
  entry->type = copyTypeForRecord(type);
  entry->value = value;
  return entry;
}

// The returned pointer survives later additions to the parent, because a growing vector moves the
// owning pointers and not the nodes.
ScopeNode *newChildScope(ScopeNode &parent, uint64_t functionId, const SourceLocation &begin) {
  std::unique_ptr<ScopeNode> scope(new (std::nothrow) ScopeNode());
  if (!scope)
    return nullptr;
  scope->functionId = functionId;
  scope->begin = begin;
  scope->parent = &parent;
  parent.children.push_back(std::move(scope));
  return parent.children.back().get();
}

/// Forgets the filings of record \p id, whose entries die with it.
void dropFilings(Registry &r, uint32_t id) {
  // Keys sort by record id first, so for id 7 the range runs from {7, INT32_MIN} to just past {7,
  // INT32_MAX} and leaves records 6 and 8 alone.
  auto first = r.declarationsById.lower_bound({id, INT32_MIN});
  auto last = r.declarationsById.upper_bound({id, INT32_MAX});
  r.declarationsById.erase(first, last);
}

} // namespace

void DeclarationList::append(std::unique_ptr<DeclarationEntry> entry) {
  // Taken before the move empties entry. The entry must not be null: that would reset tail, and
  // the next append would replace head and free the whole list.
  DeclarationEntry *raw = entry.get();
  if (tail)
    tail->next = std::move(entry);
  else
    head = std::move(entry);
  tail = raw;
}

CompileRecord *createCompileRecord(uint32_t id) {
  Registry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::unique_ptr<CompileRecord> record(new (std::nothrow) CompileRecord());
  if (!record)
    return nullptr;
  record->id = id;
  // Type addresses of an earlier compile may be reused from here on.
  r.typeCopies.clear();
  // The filings are raw pointers into the record being replaced, so they go before the assignment
  // below destroys it.
  dropFilings(r, id);
  CompileRecord *raw = record.get();
  r.recordsById[id] = std::move(record);
  return raw;
}

CompileRecord *findCompileRecord(uint32_t id) {
  Registry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto found = r.recordsById.find(id);
  return found == r.recordsById.end() ? nullptr : found->second.get();
}

uint32_t getCompileRecordCount() {
  Registry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return static_cast<uint32_t>(r.recordsById.size());
}

// Hangs the scope under the root whatever scope is open. If allocation fails, the current scope
// stays as it was.
void beginFunctionScope(CompileRecord *record, const Symbol *function, const SourceLocation &begin) {
  if (!record)
    return;
  if (ScopeNode *scope = newChildScope(record->root, function ? function->uniqueId : 0, begin))
    record->current = scope;
}

void beginScope(CompileRecord *record, const SourceLocation &begin) {
  if (!record)
    return;
  if (ScopeNode *scope = newChildScope(*record->current, 0, begin))
    record->current = scope;
}

void endScope(CompileRecord *record, const SourceLocation &end) {
  if (!record)
    return;
  // The root has no parent, so an endScope without a matching begin sets the root's end and stays
  // there.
  record->current->end = end;
  if (record->current->parent)
    record->current = record->current->parent;
}

void setFunctionRange(CompileRecord *record, const SourceLocation &begin, const SourceLocation &end) {
  if (!record)
    return;
  // The range is only parked here; closeFunctionScope applies it, so this call has to come first.
  record->pendingBegin = begin;
  record->pendingEnd = end;
}

void closeFunctionScope(CompileRecord *record) {
  if (!record)
    return;
  // Overwrites the begin given at beginFunctionScope. The range lands on whichever scope is
  // current, so inner scopes must be ended before this call.
  record->current->begin = record->pendingBegin;
  record->current->end = record->pendingEnd;
  record->current = &record->root;
}

void addDeclaration(CompileRecord *record, const char *name, const GlslType *type, const SourceLocation &location,
                    uint32_t value) {
  if (!record)
    return;
  // Done before the lock below is taken, since makeEntry locks the registry itself.
  std::unique_ptr<DeclarationEntry> entry = makeEntry(name, type, location, value);
  if (!entry)
    return;
  entry->atFileScope = record->current == &record->root ? 1 : 0;
  DeclarationEntry *filed = entry.get();
  record->current->declarations.append(std::move(entry));
  Registry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // The entry is a heap node of its own, so the pointer holds while the list grows. A second
  // declaration with the same id takes over the filing.
  r.declarationsById[{record->id, int32_t(value)}] = filed;
}

void beginStructure(CompileRecord *record, const SourceLocation &location) {
  if (!record)
    return;
  std::unique_ptr<StructureEntry> structure(new (std::nothrow) StructureEntry());
  if (!structure)
    return;
  structure->location = location;
  // A stack of borrowed pointers, while the scope owns the structure. With nested declarations,
  // members go to the innermost open one.
  record->openStructures.push_back(structure.get());
  record->current->structures.push_back(std::move(structure));
}

void addStructureMember(CompileRecord *record, const char *name, const SourceLocation &location,
                        const GlslType *type) {
  if (!record || record->openStructures.empty())
    return;
  // Members carry value 0 and are not filed, so setDeclarationValue cannot reach them.
  if (std::unique_ptr<DeclarationEntry> entry = makeEntry(name, type, location, 0))
    record->openStructures.back()->members.append(std::move(entry));
}

const GlslType *endStructure(CompileRecord *record, const GlslType *type) {
  if (!record || record->openStructures.empty())
    return nullptr;
  const GlslType *copy = copyTypeForRecord(type);
  // The structure is closed even when the copy failed, which keeps the stack paired with
  // beginStructure.
  record->openStructures.back()->type = copy;
  record->openStructures.pop_back();
  return copy;
}

const GlslType *copyTypeForRecord(const GlslType *type) {
  if (!type)
    return nullptr;
  Registry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto found = r.typeCopies.find(type);
  if (found != r.typeCopies.end())
    return found->second;
  PoolAllocator *pool = typePoolLocked(r);
  if (!pool)
    return nullptr;
  // Declared after the guard and so destroyed first: the caller's pool is current again before the
  // lock is released.
  CurrentPoolScope inRegistryPool(pool);
  GlslType *copy = poolNew<GlslType>();
  if (!copy || !copy->copyFrom(*type, true))
    return nullptr;
  // Cached only once the copy is complete, so a failed attempt is not remembered and can be tried
  // again.
  r.typeCopies[type] = copy;
  return copy;
}

void setDeclarationValue(uint32_t recordId, int32_t uniqueId, uint32_t value) {
  if (recordId == 0)
    return;
  Registry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto found = r.declarationsById.find({recordId, uniqueId});
  if (found != r.declarationsById.end())
    found->second->value = value;
}

void clearCompileRecords() {
  Registry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.recordsById.clear();
  r.declarationsById.clear();
  r.typeCopies.clear();
  destroyPoolAllocator(&r.typePool);
}

} // namespace qa
