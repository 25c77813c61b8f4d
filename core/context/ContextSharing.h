// The object name tables of a context: which tables a context has, how a
// new context takes over the shareable tables of a share context so that
// both see the same objects, and how a context gives its tables up.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
class ObjectNameTable;
struct TextureObject;

/// Results of shareObjectTables.
enum ShareResult : int32_t {
  ShareDone = 0,
  /// The two contexts' reset-notification strategies differ.
  ShareResetStrategyDiffers = 1,
  /// The new context already holds names in a table that would be replaced.
  ShareNamesInUse = 2,
  /// Memory for the reset group could not be had; nothing changed.
  ShareOutOfMemory = 3,
};

/// Creates the context's tables (all but the GLSL and pipeline ones) and
/// the default transform feedback object. A table that cannot be made
/// leaves its slot empty and records GL_OUT_OF_MEMORY.
void createContextNameTables(GlContext* ctx);

/// Makes ctx use the shareable tables of shareCtx; refuses before changing
/// anything. Runs under the name-table mutex.
int32_t shareObjectTables(GlContext* shareCtx, GlContext* ctx);

/// Drops the context's use of the table in slot and empties the slot; the
/// last user releases every object by its namespace's rule and frees it.
void releaseNameTable(GlContext* ctx, ObjectNameTable*& slot);

/// The texture slot's form of releaseNameTable.
void releaseTextureTable(GlContext* ctx, ObjectNameTable*& slot);

/// Releases every texture of a texture table and frees the table.
void clearTextureTable(ObjectNameTable* table, GlContext* ctx);

} // namespace qa
