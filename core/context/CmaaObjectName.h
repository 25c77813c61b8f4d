// One GL object the anti-aliasing post-process owns in an application's
// name space. Between runs the object is hidden: its name goes back to the
// table while the record keeps the table's reference, so that no
// application call, in this context or another of its share group, can
// find, bind or delete it, and new application names may reuse the name.
// Before a run it takes the lowest free name again.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct NamedObjectHeader;
struct ObjectNameTable;

struct CmaaObjectName {
  /// 0 while hidden or absent.
  uint32_t name;
  /// The object while its name is hidden, else null.
  NamedObjectHeader* hidden;
  /// The table of the object's name space.
  ObjectNameTable* table;
  /// The owning context.
  GlContext* context;
};

/// Hides the object named by \p record: its name is freed in its table and
/// the record holds the object. True as well for a record without a name;
/// false when the name has no object in the table.
bool hideCmaaObjectName(CmaaObjectName& record);

/// Gives a hidden object the lowest free name of its table. Nothing is done
/// for a record without a hidden object; false when no name is left or
/// memory runs out (the object stays hidden).
bool restoreCmaaObjectName(CmaaObjectName& record);

/// Drops the object of a hidden record by its name space's release rule
/// and clears the record; nothing for a record that hides nothing.
void releaseHiddenCmaaObject(CmaaObjectName& record);

} // namespace qa
