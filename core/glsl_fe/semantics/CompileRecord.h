//===- core/glsl_fe/semantics/CompileRecord.h - Compile records for debugging -===//
//
// With OGL_compileForDebugging on, every compile keeps a compile record: the
// tree of the shader's scopes with their source ranges, and the variables
// and structure types declared in each, with copies of their types. The
// records live in a process-wide registry keyed by the shader's registry id
// and are dropped at the end of every program link.
//
// The type copies live in a pool owned by the registry, so records and the
// copy cache stay valid until clearCompileRecords however long the compile's
// own pools live. The cache is keyed by the address of the copied type and
// is emptied when a new record starts, since addresses are reused once a
// compile's pools are popped.
//
// Each declaration is filed under its record's id and its unique id, the
// key the symbol nodes of the compile carry (SymbolNode::compileRecordId
// and declarationId) through the link's renumbering, so the linker can
// attach the variable's register to it. A replaced record takes its
// filings with it.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_SEMANTICS_COMPILERECORD_H
#define QA_CORE_GLSL_FE_SEMANTICS_COMPILERECORD_H

#include "core/glsl_fe/base/InfoLog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qa {

class GlslType;
class Symbol;

/// One recorded declaration or structure member.
struct DeclarationEntry {
  SourceLocation location;
  std::string name;
  const GlslType *type = nullptr; ///< the registry's copy
  uint32_t value = 0;             ///< the unique id as recorded, or a placed location
  uint8_t atFileScope = 0;
  std::unique_ptr<DeclarationEntry> next;
};

/// A linked list of entries in insertion order.
struct DeclarationList {
  std::unique_ptr<DeclarationEntry> head;
  DeclarationEntry *tail = nullptr;
  void append(std::unique_ptr<DeclarationEntry> entry);
};

/// A structure type being or having been declared.
struct StructureEntry {
  SourceLocation location;
  const GlslType *type = nullptr; ///< null until the declaration ends
  DeclarationList members;
};

/// One scope of a compile record.
struct ScopeNode {
  uint64_t functionId = 0;
  SourceLocation begin;
  SourceLocation end = makeSourceLocation(0xffffffffu, 0);
  ScopeNode *parent = nullptr;
  DeclarationList declarations;
  std::vector<std::unique_ptr<StructureEntry>> structures;
  std::vector<std::unique_ptr<ScopeNode>> children;
};

/// The record of one compile.
struct CompileRecord {
  uint32_t id = 0;
  ScopeNode root;
  ScopeNode *current = &root;
  SourceLocation pendingBegin;
  SourceLocation pendingEnd;
  std::vector<StructureEntry *> openStructures;
};

/// A new record registered under \p id (replacing an earlier one), or null.
CompileRecord *createCompileRecord(uint32_t id);
/// The record registered under \p id, or null.
CompileRecord *findCompileRecord(uint32_t id);
/// Number of registered records.
uint32_t getCompileRecordCount();

void beginFunctionScope(CompileRecord *record, const Symbol *function, const SourceLocation &begin);
void beginScope(CompileRecord *record, const SourceLocation &begin);
void endScope(CompileRecord *record, const SourceLocation &end);
void setFunctionRange(CompileRecord *record, const SourceLocation &begin, const SourceLocation &end);
void closeFunctionScope(CompileRecord *record);
/// Appends a declaration to the current scope; \p value is the declared
/// variable's unique id, under which the entry is also filed for
/// setDeclarationValue.
void addDeclaration(CompileRecord *record, const char *name, const GlslType *type, const SourceLocation &location,
                    uint32_t value);
void beginStructure(CompileRecord *record, const SourceLocation &location);
void addStructureMember(CompileRecord *record, const char *name, const SourceLocation &location,
                        const GlslType *type);
/// Stores a copy of \p type in the open structure, closes it and returns it.
const GlslType *endStructure(CompileRecord *record, const GlslType *type);
/// The registry's copy of \p type (made once per type of a compile).
const GlslType *copyTypeForRecord(const GlslType *type);
/// Sets the value of the declaration that record \p recordId filed under
/// \p uniqueId, if any. Unique ids are only unique within one compile, so
/// the record is part of the key; record 0 (no record) finds nothing.
void setDeclarationValue(uint32_t recordId, int32_t uniqueId, uint32_t value);
/// Frees every record and every type copy.
void clearCompileRecords();

} // namespace qa

#endif // QA_CORE_GLSL_FE_SEMANTICS_COMPILERECORD_H
