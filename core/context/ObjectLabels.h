// KHR_debug object labels: the label operations of each namespace's name
// table, which the label entry points and the driver's diagnostics use.
//
// A getter's text belongs to the table and may be replaced by another
// context sharing it at any moment: read it only while holding the table's
// lock (NameTableLock; the lock is recursive, so the getter's own locking
// nests inside it).
#pragma once

#include <cstdint>

namespace qa {

class ObjectNameTable;

/// For each namespace Kind, under the table's lock:
///   get<Kind>Label(table, name): the object's or the pending label ("" when
///   there is none), or null for a name not in use or a missing table;
///   set<Kind>Label(table, name, text): replaces the label with a malloc
///   text (null removes it) and owns it; false, with the text left to the
///   caller, for a name not in use or a missing table.
#define QA_DECLARE_LABEL_OPERATIONS(Kind)                                    \
  const char* get##Kind##Label(const ObjectNameTable* table, uint32_t name); \
  bool set##Kind##Label(ObjectNameTable* table, uint32_t name, char* text);
#define OBJECT_LABEL_NAMESPACE(Identifier, Kind, Table) QA_DECLARE_LABEL_OPERATIONS(Kind)
#include "core/context/LabelNamespaces.def"
QA_DECLARE_LABEL_OPERATIONS(Sync)
#undef QA_DECLARE_LABEL_OPERATIONS

} // namespace qa
