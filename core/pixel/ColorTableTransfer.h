// The entries of a texture's colour table as client data: a run of
// entries replaced from a client image and the whole table read back into
// one, converted between the client layout and the table's under the
// pixel-store record in force. The caller has checked the arguments and
// holds the texture table's lock.
#pragma once

#include <cstdint>

namespace qa {
struct GlContext;
struct TexturePalette;
} // namespace qa

namespace qa::pixel {

/// Replaces entries start to start + count - 1 of \p table with the count
/// pixels of client layout (formatClass, typeCode) read from \p source
/// under the unpack record; a table still on the shared default entry gets
/// its own entries first. GL_INVALID_VALUE for a null source and
/// GL_OUT_OF_MEMORY when the entries cannot be had, the table unchanged.
void updateColorSubTable(GlContext* ctx, TexturePalette& table, int32_t start, int32_t count, uint32_t formatClass,
                         uint32_t typeCode, const uint8_t* source);

/// Writes every entry of \p table at \p destination as client layout
/// (formatClass, typeCode) under the pack record.
void readColorTable(GlContext* ctx, const TexturePalette& table, uint32_t formatClass, uint32_t typeCode,
                    uint8_t* destination);

/// glColorSubTableEXT once its arguments passed: \p data is client memory,
/// or an offset into the buffer bound to the unpack binding (not while a
/// display list executes). The buffer's rules (a mapping that is not
/// persistent, an empty buffer, an offset off the type's element size, an
/// image past the end) are GL_INVALID_OPERATION; a store that cannot be
/// mapped GL_OUT_OF_MEMORY.
void colorSubTableFrom(GlContext* ctx, TexturePalette& table, int32_t start, int32_t count, uint32_t formatClass,
                       uint32_t typeCode, const void* data);

/// The colour-table queries once their arguments passed: the same buffer
/// rules on the pack binding, then GL_INVALID_OPERATION when the table's
/// image under the pack record needs more than \p bufSize bytes.
void colorTableInto(GlContext* ctx, const TexturePalette& table, uint32_t formatClass, uint32_t typeCode,
                    int64_t bufSize, void* data);

} // namespace qa::pixel
