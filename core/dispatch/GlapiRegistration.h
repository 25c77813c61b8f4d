// Registration of the driver's dispatch tables with the platform GL
// dispatch layer.
//
// The platform forwards every application call through a table of its own
// layout: it decides the table's size and which entry belongs to which
// name. The driver registers each entry point a kind of table offers, by
// name and parameter signature, and copies its slot into the entry the
// platform assigns. A platform table is built once for each distinct set of
// entry points and shared by every context whose tables hold exactly that
// set, so contexts with different version stubs or debug wrappers never
// call through each other's entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qa {

struct DispatchTable;
struct GlContext;

/// One registered entry point. `name` and `nameEnd` together form the
/// null-terminated name list the platform takes.
struct EntryPointRecord {
  const char* name;
  /// Always null.
  const char* nameEnd;
  /// One character per parameter: i integer class, f float, d double,
  /// p pointer, pointer-sized integer or sync handle.
  const char* signature;
  /// Byte offset of the slot in a DispatchTable; 0 ends a list.
  int32_t slotOffset;
  uint32_t reserved;
};

/// The five record lists, each in slot order and ended by a zero record.
/// The desktop lists register every slot the execution table implements;
/// the GLES lists every slot their table implements.
extern const EntryPointRecord* const execEntryPoints;
extern const EntryPointRecord* const saveEntryPoints;
extern const EntryPointRecord* const compileExecEntryPoints;
extern const EntryPointRecord* const gles1EntryPoints;
extern const EntryPointRecord* const gles2EntryPoints;

/// Records in each list, the terminator not counted.
constexpr uint32_t kDesktopEntryPointCount = 1680;
constexpr uint32_t kGles1EntryPointCount = 302;
constexpr uint32_t kGles2EntryPointCount = 591;

/// The kinds of platform table a context can need.
enum PlatformTableKind : uint32_t {
  PlatformTableExec = 0,
  PlatformTableSave = 1,
  PlatformTableCompileExec = 2,
  PlatformTableGles1 = 3,
  PlatformTableGles2 = 4,
  kPlatformTableKinds = 5,
};

/// The record list of a kind.
const EntryPointRecord* entryPointRecords(PlatformTableKind kind);

/// The platform layer's three functions, as bound by the DRI layer. Until
/// it binds them they are harmless fallbacks (set: nothing; table size: 0;
/// add: -1).
struct GlapiPlatform {
  void (*setDispatch)(void* table);
  unsigned int (*getDispatchTableSize)();
  int (*addDispatch)(const char* const* names, const char* signature);
};

/// The process's one record of the platform functions.
const GlapiPlatform& glapiPlatform();

/// The fallback functions, for the ones the platform does not offer.
GlapiPlatform glapiFallbacks();

/// Makes platform the process's record. The DRI layer calls it once, while
/// it first creates a screen, before any table is registered or installed.
void setGlapiPlatform(const GlapiPlatform& platform);

/// The platform tables of one screen. Each table is built the first time a
/// context needs its exact set of entry points and kept until the cache is
/// destroyed. Building is serialised: two threads making contexts current
/// at once never build one table twice or see a half-built one.
class GlapiTableCache {
 public:
  GlapiTableCache() = default;
  GlapiTableCache(const GlapiTableCache&) = delete;
  GlapiTableCache& operator=(const GlapiTableCache&) = delete;
  /// Frees every table.
  ~GlapiTableCache();

  /// The platform table of kind whose entries hold source's slots, built
  /// now when no earlier source of that kind held the same slots. Null when
  /// the platform reports a size of 0 or memory runs out. An index the
  /// platform returns outside the size it reported is skipped.
  uint64_t* tableFor(PlatformTableKind kind, const DispatchTable& source,
                     const GlapiPlatform& platform);

  /// Number of tables built so far, of every kind.
  uint32_t tableCount() const;

 private:
  struct Entry {
    Entry* next;
    PlatformTableKind kind;
    /// The source's slot values, one per record of the kind's list.
    uint64_t* sourceWords;
    uint64_t* table;
  };
  Entry* find(PlatformTableKind kind, const DispatchTable& source) const;
  Entry* build(PlatformTableKind kind, const DispatchTable& source, const GlapiPlatform& platform);

  mutable std::mutex mutex_;
  Entry* entries_ = nullptr;
};

/// Hands the platform layer the platform table table's glapiTableRef
/// refers to; null when the table has no reference (the no-op table) or
/// the referenced table is not built.
void installGlapiDispatch(const DispatchTable& table);

/// Makes table ctx's current dispatch on the calling thread and installs
/// its platform table. Display-list compilation switches between a
/// context's copies with it.
void setCurrentDispatch(GlContext* ctx, DispatchTable* table);

} // namespace qa
