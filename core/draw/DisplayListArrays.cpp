/*
 * Records array draws into a display list while it is compiled, and replays the ones kept as
 * arrays. An accepted draw takes one of two paths: its elements are issued one by one through the
 * save table between Begin and End, or, for a large enough glDrawArrays, the enabled arrays are
 * copied into list memory and described by three nodes. Those nodes must replay in order: set up
 * the arrays, draw, restore. They communicate through captureDrawHandler and capturedArrayState in
 * the context. buildListVertexStore can later move the copied data into one buffer store and turn
 * the recorded addresses into offsets.
 */
#include "core/draw/DisplayListArrays.h"
#include "core/draw/DisplayListSizes.h"

#include "core/context/BindingServices.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/DispatchTable.h"
#include "core/draw/AttributeStack.h"
#include "core/draw/DisplayListStore.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"
#include "core/resources/VertexArrayElements.h"
#include "core/resources/VertexArrayObject.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qa {

namespace {

/// GL_POLYGON, the last mode a list records.
constexpr GLenum kLastListMode = 9;
// Slots 0-15 are generic attributes and 16-30 the fixed-function arrays, so an enable mask uses
// bits 0-30 of a 32-bit word.
constexpr uint32_t kArraySlots = 31;
constexpr uint32_t kGenericSlots = 16;
// Eight texture coordinate slots, one per client texture unit: slot 21 is unit 0 and slot 28 is
// unit 7.
constexpr uint32_t kFirstTexCoordSlot = 21;
constexpr uint32_t kLastTexCoordSlot = 28;

/// The pointer form byte of a record: which pointer command replay issues.
constexpr uint8_t kPointerFloat = 0;
constexpr uint8_t kPointerInteger = 1;
constexpr uint8_t kPointerLong = 2;
/// Set for an array given with size GL_BGRA.
constexpr uint8_t kPointerBgra = 0x10;

// The default covers the four-byte types such as GL_INT, GL_UNSIGNED_INT and GL_FLOAT. Packed
// types also land there, which is why capturedElementBytes tests for them before multiplying by
// the component count.
uint32_t componentBytes(GLenum type) {
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE:
    return 1;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT:
    return 2;
  case GL_DOUBLE:
    return 8;
  default:
    return 4;
  }
}

bool packedWord(GLenum type) {
  return type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV ||
         type == GL_UNSIGNED_INT_10F_11F_11F_REV;
}

/// The bytes of one element as the array holds it: one word for the packed
/// types, else the components.
uint32_t capturedElementBytes(const VertexAttribSlot& attrib) {
  // Three GL_SHORT components take 3 * 2 = 6 bytes, while a four-component GL_INT_2_10_10_10_REV
  // takes 4, not 16, because all its components share the word.
  return packedWord(attrib.type) ? 4 : uint32_t(attrib.size) * componentBytes(attrib.type);
}

/// The address of a buffer's byte 0 for reading, mapping its store when the
/// buffer keeps no address or its data changed; null when it cannot be
/// mapped.
const uint8_t* bufferDataForRead(GlContext* ctx, BufferObject* buffer) {
  // The lock is held across both the mapping and the update of the cached pointer, so the test and
  // the refresh happen as one step under the table's lock.
  NameTableLock lock(ctx->bufferTable);
  if (!buffer->cachedCpuPointer || buffer->store.dataChanged) {
    resources::StoreContext stores = storeContextFor(ctx);
    void* mapped = buffer->store.map(stores, 1);
    if (!mapped)
      return nullptr;
    // Clearing dataChanged along with storing the pointer lets the next read reuse this mapping.
    // On a failed map neither is touched, so a later call tries again.
    buffer->cachedCpuPointer = mapped;
    buffer->store.dataChanged = 0;
  }
  // The cached pointer is the start of the mapping. The data offset is added on every return and
  // must not be folded into the cached value, or it would be counted twice.
  return static_cast<const uint8_t*>(buffer->cachedCpuPointer) + buffer->store.dataOffset;
}

// A buffer object with name 0 counts as no buffer, so its arrays and indices are treated as client
// memory.
bool namedBuffer(const BufferObject* buffer) { return buffer && buffer->name != 0; }

// The mode is tested before the count, so a call with both wrong reports GL_INVALID_ENUM. A count
// of 0 passes.
bool validModeAndCount(GlContext* ctx, GLenum mode, GLsizei count) {
  if (mode > kLastListMode) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  return true;
}

/// Elements first .. first + count - 1 as vertices through the save table.
void saveArraysAsVertices(GlContext* ctx, GLenum mode, int64_t first, int64_t count) {
  DispatchTable& save = *ctx->saveTable;
  save.Begin(mode);
  // The 64-bit index keeps first + count from overflowing: first 2147483647 with count 2 would not
  // fit a GLint.
  for (int64_t i = first; i < first + count; ++i)
    emitArrayElement(ctx, save, i, 0);
  save.End();
}

/// One enabled array of a captured draw.
struct CapturedArray {
  // The slot is used only while recording; it is not written to the record, and replay recovers it
  // from the node's mask.
  uint32_t slot;
  uint32_t elementBytes;
  // Destination in the list's array data, filled only after the nodes have been allocated.
  uint8_t* area;
};

/// Copies count elements of E bytes from an array whose element k lies at
/// data + base + k * stride (data null for client memory, base then the
/// address); only the bytes below limit (a buffer's size) are read and the
/// rest of an element is zero.
void copyElements(uint8_t* destination, const uint8_t* data, uint64_t base, uint64_t stride, uint32_t bytes,
                  int64_t count, uint64_t limit) {
  // The sum is formed on integers because data may be null, with the whole client address then
  // carried in the offset.
  const auto at = [data](uint64_t offset) { return reinterpret_cast<const uint8_t*>(uintptr_t(data) + offset); };
  // Tightly packed elements that lie wholly below the limit go in one copy. Testing base <= limit
  // first keeps limit - base from wrapping below zero.
  if (stride == bytes && base <= limit && uint64_t(count) * bytes <= limit - base) {
    std::memcpy(destination, at(base), size_t(uint64_t(count) * bytes));
    return;
  }
  // With limit 20, base 0 and three 8-byte elements at stride 8, the 24 bytes fail the single
  // copy. Elements 0 and 1 are copied whole; element 2 starts at 16, so 4 bytes are copied and 4
  // zeroed.
  for (int64_t k = 0; k < count; ++k, destination += bytes) {
    uint64_t start = 0;
    // An offset that overflows 64 bits is treated like one beyond the limit; without the checks it
    // could wrap round to a small value and read the wrong element.
    if (__builtin_mul_overflow(uint64_t(k), stride, &start) || __builtin_add_overflow(start, base, &start) ||
        start >= limit) {
      std::memset(destination, 0, bytes);
      continue;
    }
    const uint64_t inside = std::min<uint64_t>(bytes, limit - start);
    std::memcpy(destination, at(start), size_t(inside));
    std::memset(destination + inside, 0, size_t(bytes - inside));
  }
}

/// The data of one enabled array, from element first on, into its area.
void copyCapturedArray(GlContext* ctx, const VertexArrayObject& vao, const CapturedArray& array, int64_t first,
                       int64_t count) {
  const VertexAttribSlot& attrib = vao.attribs[array.slot];
  const VertexBufferBinding& binding = vao.bindings[attrib.bindingIndex];
  // A stride of 0 stays 0, so every captured vertex then receives a copy of the same element.
  const uint64_t stride = uint64_t(uint32_t(binding.stride));
  // The start is advanced to element first: binding offset 16, relative offset 4, stride 12 and
  // first 10 give 20 + 120 = 140. The copy therefore begins at the drawn range and replay can
  // start from 0.
  uint64_t base = binding.offset + attrib.relativeOffset;
  uint64_t skipped = 0;
  const bool skipFits = !__builtin_mul_overflow(uint64_t(first), stride, &skipped) &&
                        !__builtin_add_overflow(base, skipped, &base);
  if (!namedBuffer(binding.buffer)) {
    // Client memory: the application vouches for every byte it names.
    copyElements(array.area, nullptr, base, stride, array.elementBytes, count, UINT64_MAX);
    return;
  }
  // A size that is not positive becomes a limit of 0, for which copyElements writes zeros only.
  const uint64_t size = binding.buffer->size > 0 ? uint64_t(binding.buffer->size) : 0;
  const uint8_t* data = skipFits ? bufferDataForRead(ctx, binding.buffer) : nullptr;
  // An unreachable start or a failed mapping still yields defined contents: the area is zeroed and
  // the draw stays in the list.
  if (!data) {
    std::memset(array.area, 0, size_t(uint64_t(count) * array.elementBytes));
    return;
  }
  copyElements(array.area, data, base, stride, array.elementBytes, count, size);
}

// Record layout: address at byte 0, type at 8, component count at 12, element size at 16,
// normalized at 20 and pointer form at 21. pointCapturedArray reads the same offsets, so both must
// change together. The memcpy calls avoid relying on the record's alignment.
void writeArrayRecord(uint8_t* record, const VertexAttribSlot& attrib, const CapturedArray& array) {
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(array.area));
  const uint32_t size = uint32_t(attrib.size);
  const uint8_t normalized = attrib.normalized;
  uint8_t form = attrib.isLong ? kPointerLong : attrib.integer ? kPointerInteger : kPointerFloat;
  if (attrib.componentOrder == GL_BGRA)
    form |= kPointerBgra;
  std::memcpy(record, &address, 8);
  std::memcpy(record + 8, &attrib.type, 4);
  std::memcpy(record + 12, &size, 4);
  std::memcpy(record + 16, &array.elementBytes, 4);
  record[20] = normalized;
  record[21] = form;
}

/// The enabled arrays copied densely and the three nodes that draw them.
/// Stops where an allocation fails; glEndList then discards the list.
void captureClientArraysForList(GlContext* ctx, GLenum mode, int64_t first, int64_t count) {
  // The space for every array is reserved first, then the nodes are written, and the data is
  // copied last, so an allocation failure costs no copying.
  const VertexArrayObject& vao = *ctx->vertexArrayBindings.current;
  const uint32_t mask = vao.enabledMask & ((1u << kArraySlots) - 1);
  CapturedArray arrays[kArraySlots];
  uint32_t n = 0;
  for (uint32_t slot = 0; slot < kArraySlots; ++slot) {
    if (!(mask & 1u << slot))
      continue;
    const uint32_t bytes = capturedElementBytes(vao.attribs[slot]);
    uint64_t reserved = 0, captured = 0;
    // Both the size of this array and the running total are checked for overflow. The error set
    // here also makes buildListVertexStore decline the list.
    if (!listItemsBytes(bytes, uint64_t(count), reserved) ||
        !listSizeSum(ctx->capturedArrayBytes, reserved, captured)) {
      ctx->listError = GL_OUT_OF_MEMORY;
      return;
    }
    uint8_t* area = allocDisplayListArrayData(ctx, reserved);
    if (!area)
      return;
    // The total is advanced only once the area exists, so a failed allocation is never counted.
    // buildListVertexStore sizes its store from it.
    ctx->capturedArrayBytes = captured;
    arrays[n++] = CapturedArray{slot, bytes, area};
  }
  uint8_t* node =
      allocDisplayListNode(ctx, kCapturedArraysHeaderBytes + kCapturedArrayRecordBytes * n, kCapturedArraysOpcode);
  if (!node)
    return;
  const uint32_t vertices = uint32_t(count);
  // The node holds the vertex count at byte 4 and the slot mask at byte 8. Records follow in
  // ascending slot order, one per set bit, which is the only link between a record and its slot.
  std::memcpy(node + 4, &vertices, 4);
  std::memcpy(node + 8, &mask, 4);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* record = node + kCapturedArraysHeaderBytes + kCapturedArrayRecordBytes * i;
    // Clearing first leaves no stale memory in the bytes that writeArrayRecord does not fill.
    std::memset(record, 0, kCapturedArrayRecordBytes);
    writeArrayRecord(record, vao.attribs[arrays[i].slot], arrays[i]);
  }
  uint8_t* draw = allocDisplayListNode(ctx, kCapturedDrawBytes, kCapturedDrawOpcode);
  if (!draw)
    return;
  // The recorded first is 0 whatever the call gave, because the copied arrays already begin at the
  // original first element.
  const uint32_t zero = 0;
  std::memcpy(draw + 4, &mode, 4);
  std::memcpy(draw + 8, &zero, 4);
  std::memcpy(draw + 16, &vertices, 4);
  for (uint32_t i = 0; i < n; ++i)
    copyCapturedArray(ctx, vao, arrays[i], first, count);
  // The restore node is a bare four-byte header; what it restores is kept in the context at
  // replay.
  allocDisplayListNode(ctx, 4, kCapturedRestoreOpcode);
}

/// One glDrawArrays whose mode and count have been checked.
void saveCheckedArrays(GlContext* ctx, GLenum mode, GLint first, GLsizei count) {
  const SettingsValues& values = settings();
  // The comparison is strict: with a threshold of 100, a draw of 100 vertices is issued vertex by
  // vertex and one of 101 is captured.
  if (values.OGL_enableDlistDrawArraysSimple && int64_t(count) > int64_t(values.OGL_dlistDrawArraysSimpleThreshold))
    captureClientArraysForList(ctx, mode, first, count);
  else
    saveArraysAsVertices(ctx, mode, first, count);
}

/// A first below 0 would name elements before the array: refused as the
/// direct call refuses it.
bool validFirst(GlContext* ctx, GLint first) {
  if (first >= 0)
    return true;
  recordGlError(ctx, GL_INVALID_VALUE);
  return false;
}

// A result of 0 marks a type that is not an index type. The caller must reject it before dividing
// by the size.
uint32_t indexBytes(GLenum type) {
  switch (type) {
  case GL_UNSIGNED_BYTE: return 1;
  case GL_UNSIGNED_SHORT: return 2;
  case GL_UNSIGNED_INT: return 4;
  default: return 0;
  }
}

// The wider indices are read with memcpy since a client pointer or buffer offset need not be
// aligned to the index size.
uint32_t readIndex(const uint8_t* at, uint32_t bytes) {
  if (bytes == 1)
    return *at;
  if (bytes == 2) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
  }
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

/// glDrawElements' recording: the checks, then the indices read from the
/// element buffer (only the whole indices inside it) or client memory, each
/// issued as one element through the save table.
void saveElementsAsVertices(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, const void* indices,
                            GLint basevertex) {
  if (!validModeAndCount(ctx, mode, count))
    return;
  const VertexArrayObject& vao = *ctx->vertexArrayBindings.current;
  BufferObject* elements = vao.elementArrayBuffer;
  // A mapped element buffer is refused unless its store is immutable; this test comes before the
  // type test, so it decides the error when both fail.
  if (namedBuffer(elements) && elements->mapped && !elements->immutable) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const uint32_t bytes = indexBytes(type);
  if (bytes == 0) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const uint8_t* source = static_cast<const uint8_t*>(indices);
  // Without an element buffer, a null pointer gives no readable indices, and a non-null one is
  // taken to hold all count of them.
  uint64_t available = source ? uint64_t(count) : 0;
  if (namedBuffer(elements)) {
    // With an element buffer bound, the pointer argument is a byte offset into it.
    const uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(indices));
    const uint64_t size = elements->size > 0 ? uint64_t(elements->size) : 0;
    const uint8_t* data = offset < size ? bufferDataForRead(ctx, elements) : nullptr;
    source = data ? data + offset : nullptr;
    // Only whole indices count: size 10, offset 4 and GL_UNSIGNED_SHORT leave 6 / 2 = 3, so a
    // count of 5 records three. The offset < size test above keeps the subtraction from wrapping.
    available = data ? (size - offset) / bytes : 0;
  }
  const uint64_t recorded = std::min<uint64_t>(uint64_t(count), available);
  DispatchTable& save = *ctx->saveTable;
  // Begin and End are issued even when no index can be read, which records an empty primitive.
  save.Begin(mode);
  for (uint64_t i = 0; i < recorded; ++i)
    emitArrayElement(ctx, save, readIndex(source + i * bytes, bytes), basevertex);
  save.End();
}

void saveRangeElementsAsVertices(GlContext* ctx, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                 const void* indices, GLint basevertex) {
  // A reversed range goes through saveErrorNode, unlike the checks in saveElementsAsVertices,
  // which call recordGlError. Nothing is drawn in either case.
  if (end < start) {
    saveErrorNode(ctx, GL_INVALID_VALUE);
    return;
  }
  saveElementsAsVertices(ctx, mode, count, type, indices, basevertex);
}

void saveMultiElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                       GLsizei drawcount, const GLint* basevertex, bool baseVertexForm) {
  GlContext* ctx = getCurrentGlContext();
  // The flag tells a missing basevertex array in the base-vertex call from the plain call, which
  // passes null legitimately and uses 0 for each draw.
  if (drawcount < 0 || (baseVertexForm && !basevertex && drawcount > 0)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!count || !indices)
    return;
  for (GLsizei i = 0; i < drawcount; ++i)
    if (count[i] >= 1)
      saveElementsAsVertices(ctx, mode, count[i], type, indices[i], basevertex ? basevertex[i] : 0);
}

/// The enable of each fixed-function array slot from 16 on; the texture
/// coordinate slots share one enable under their client active unit.
constexpr GLenum kArrayEnables[kArraySlots - kGenericSlots] = {
    GL_VERTEX_ARRAY,        GL_NORMAL_ARRAY,        GL_COLOR_ARRAY,         GL_SECONDARY_COLOR_ARRAY,
    GL_FOG_COORD_ARRAY,     GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY,
    GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY,
    GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY,     GL_INDEX_ARRAY,
};

/// Enables one recorded array and points it at its captured data, with
/// the element size as its stride.
void pointCapturedArray(GlContext* ctx, uint32_t slot, const uint8_t* record) {
  // Reads back what writeArrayRecord stored. The address field may hold an offset instead of a
  // memory address once buildListVertexStore has rewritten it.
  uint64_t address;
  GLenum type;
  GLint size;
  GLsizei stride;
  std::memcpy(&address, record, 8);
  std::memcpy(&type, record + 8, 4);
  std::memcpy(&size, record + 12, 4);
  std::memcpy(&stride, record + 16, 4);
  const GLboolean normalized = record[20];
  const uint8_t form = record[21];
  const void* pointer = reinterpret_cast<const void*>(uintptr_t(address));
  // GL takes GL_BGRA in place of the component count, so the flag has to be turned back into that
  // argument for the commands that accept it.
  const GLint sizeOrOrder = (form & kPointerBgra) ? GLint(GL_BGRA) : size;
  DispatchTable& exec = *ctx->execTable;
  if (slot < kGenericSlots) {
    exec.EnableVertexAttribArray(slot);
    // The BGRA bit is masked off so that the comparison sees the pointer form alone.
    if ((form & ~kPointerBgra) == kPointerLong)
      exec.VertexAttribLPointer(slot, size, type, stride, pointer);
    else if ((form & ~kPointerBgra) == kPointerInteger)
      exec.VertexAttribIPointer(slot, size, type, stride, pointer);
    else
      exec.VertexAttribPointer(slot, sizeOrOrder, type, normalized, stride, pointer);
    return;
  }
  // The unit has to be selected before both the enable and the pointer call, as each acts on the
  // client active unit. Slot 23 selects GL_TEXTURE2.
  if (slot >= kFirstTexCoordSlot && slot <= kLastTexCoordSlot)
    exec.ClientActiveTexture(GL_TEXTURE0 + (slot - kFirstTexCoordSlot));
  exec.EnableClientState(kArrayEnables[slot - kGenericSlots]);
  switch (kArrayEnables[slot - kGenericSlots]) {
  case GL_VERTEX_ARRAY: exec.VertexPointer(size, type, stride, pointer); break;
  case GL_NORMAL_ARRAY: exec.NormalPointer(type, stride, pointer); break;
  case GL_COLOR_ARRAY: exec.ColorPointer(sizeOrOrder, type, stride, pointer); break;
  case GL_SECONDARY_COLOR_ARRAY: exec.SecondaryColorPointer(sizeOrOrder, type, stride, pointer); break;
  case GL_FOG_COORD_ARRAY: exec.FogCoordPointer(type, stride, pointer); break;
  case GL_TEXTURE_COORD_ARRAY: exec.TexCoordPointer(size, type, stride, pointer); break;
  case GL_EDGE_FLAG_ARRAY: exec.EdgeFlagPointer(stride, pointer); break;
  default: exec.IndexPointer(type, stride, pointer); break;
  }
}

void drawCapturedArrays(GlContext* ctx, const uint8_t* node) {
  GLenum mode;
  GLint first;
  GLsizei count;
  std::memcpy(&mode, node + 4, 4);
  std::memcpy(&first, node + 8, 4);
  std::memcpy(&count, node + 16, 4);
  ctx->execTable->DrawArrays(mode, first, count);
}

/// Calls visit(record) for every array record of every captured-arrays
/// node of a node chain, in node order; stops at the first false.
template <typename Visit> bool forEachCapturedRecord(uint8_t* block, Visit visit) {
  // The first 8 bytes of a block link to the next one and its nodes start right after them; a null
  // link ends the chain.
  for (; block; std::memcpy(&block, block, sizeof block)) {
    for (uint8_t* node = block + 8;;) {
      uint32_t header;
      std::memcpy(&header, node, 4);
      if (header == kDisplayListEndMarker)
        break;
      if (header >> 16 == kCapturedArraysOpcode) {
        // A header has the opcode in its upper 16 bits and the node's length in bytes in the lower
        // 16. The length less the fixed part, divided by the record size, gives the number of
        // records.
        const uint32_t records = ((header & 0xFFFF) - kCapturedArraysHeaderBytes) / kCapturedArrayRecordBytes;
        uint32_t vertices;
        std::memcpy(&vertices, node + 4, 4);
        for (uint32_t i = 0; i < records; ++i)
          if (!visit(node + kCapturedArraysHeaderBytes + kCapturedArrayRecordBytes * i, vertices))
            return false;
      }
      // The length covers the whole node including its header, so adding it reaches the next
      // header.
      node += header & 0xFFFF;
    }
  }
  return true;
}

/// The captured bytes of one record.
uint64_t capturedRecordBytes(const uint8_t* record, uint32_t vertices) {
  uint32_t elementBytes;
  std::memcpy(&elementBytes, record + 16, 4);
  return uint64_t(elementBytes) * vertices;
}

/// Store lengths are 32-bit, with room kept after the data.
constexpr uint64_t kLargestVertexStore = 0xFFFFFFFFull - 64;

} // namespace

// Works in two passes so that a failure leaves the list as it was: the first copies all data into
// the new store, the second replaces the addresses. The caller receives the store, or null when
// the list keeps its own copies.
resources::BufferStore* buildListVertexStore(GlContext* ctx) {
  const uint64_t total = ctx->capturedArrayBytes;
  if (!settings().OGL_useVBOInDisplayLists || total == 0 || total > kLargestVertexStore || ctx->listError != 0)
    return nullptr;
  resources::BufferStore* store = new (std::nothrow) resources::BufferStore{};
  if (!store)
    return nullptr;
  resources::StoreContext stores = storeContextFor(ctx);
  uint64_t offset = 0;
  const bool filled =
      resources::allocateBufferStore(stores, resources::bufferObjectUsageKind(), *store, uint32_t(total), nullptr,
                                     nullptr, false, false) &&
      forEachCapturedRecord(ctx->listWriter.nodes.first, [&](uint8_t* record, uint32_t vertices) {
        const uint64_t bytes = capturedRecordBytes(record, vertices);
        uint64_t address;
        std::memcpy(&address, record, 8);
        // Records are packed one after another in node order. For 100 vertices, a 12-byte array
        // followed by a 4-byte one lands at offsets 0 and 1200. An empty record needs no write.
        const bool written = bytes == 0 || resources::writeBufferStore(stores, *store, uint32_t(offset), uint32_t(bytes),
                                                                       reinterpret_cast<const void*>(uintptr_t(address)),
                                                                       nullptr, false, false, nullptr);
        offset += bytes;
        return written;
      });
  // The recorded addresses are still intact at this point, so the list can go on using its
  // captured areas.
  if (!filled) {
    resources::releaseBufferStore(stores, *store);
    delete store;
    return nullptr;
  }
  // The second walk visits the same records in the same order, so it arrives at the offsets used
  // for writing. It must read sizes and counts exactly as the first did.
  offset = 0;
  forEachCapturedRecord(ctx->listWriter.nodes.first, [&offset](uint8_t* record, uint32_t vertices) {
    std::memcpy(record, &offset, 8);
    offset += capturedRecordBytes(record, vertices);
    return true;
  });
  ctx->flags |= resources::kVertexBuffersDirty | resources::kElementArrayBufferDirty;
  // The captured areas can be freed only now that no record refers to them; resetting the stream
  // drops its pointers to the freed blocks.
  freeBlockChain(ctx->listWriter.capturedArrays.first);
  ctx->listWriter.capturedArrays = DisplayListStream{};
  return store;
}

namespace list_arrays {

void APIENTRY saveDrawArrays(GLenum mode, GLint first, GLsizei count) {
  GlContext* ctx = getCurrentGlContext();
  if (validModeAndCount(ctx, mode, count) && validFirst(ctx, first))
    saveCheckedArrays(ctx, mode, first, count);
}

// Each draw is checked and recorded on its own, so a negative first in one entry raises an error
// but the later entries are still recorded.
void APIENTRY saveMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount) {
  GlContext* ctx = getCurrentGlContext();
  if (drawcount < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!first || !count)
    return;
  for (GLsizei i = 0; i < drawcount; ++i) {
    // Skipping comes before the mode check, so a bad mode goes unreported when no entry has a
    // positive count.
    if (count[i] < 1)
      continue;
    if (validModeAndCount(ctx, mode, count[i]) && validFirst(ctx, first[i]))
      saveCheckedArrays(ctx, mode, first[i], count[i]);
  }
}

void APIENTRY saveDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  saveElementsAsVertices(getCurrentGlContext(), mode, count, type, indices, 0);
}

void APIENTRY saveDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                         GLint basevertex) {
  saveElementsAsVertices(getCurrentGlContext(), mode, count, type, indices, basevertex);
}

void APIENTRY saveDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                    const void* indices) {
  saveRangeElementsAsVertices(getCurrentGlContext(), mode, start, end, count, type, indices, 0);
}

void APIENTRY saveDrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                              const void* indices, GLint basevertex) {
  saveRangeElementsAsVertices(getCurrentGlContext(), mode, start, end, count, type, indices, basevertex);
}

void APIENTRY saveMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                    GLsizei drawcount) {
  saveMultiElements(mode, count, type, indices, drawcount, nullptr, false);
}

void APIENTRY saveMultiDrawElementsBaseVertex(GLenum mode, const GLsizei* count, GLenum type,
                                              const void* const* indices, GLsizei drawcount,
                                              const GLint* basevertex) {
  saveMultiElements(mode, count, type, indices, drawcount, basevertex, true);
}

// Instanced draws cannot be compiled into a list: this and the two functions below raise the error
// at once and record nothing.
void APIENTRY saveDrawArraysInstanced(GLenum, GLint, GLsizei, GLsizei) {
  recordGlError(getCurrentGlContext(), GL_INVALID_OPERATION);
}

void APIENTRY saveDrawElementsInstanced(GLenum, GLsizei, GLenum, const void*, GLsizei) {
  recordGlError(getCurrentGlContext(), GL_INVALID_OPERATION);
}

void APIENTRY saveDrawElementsInstancedBaseVertex(GLenum, GLsizei, GLenum, const void*, GLsizei, GLint) {
  recordGlError(getCurrentGlContext(), GL_INVALID_OPERATION);
}

} // namespace list_arrays

void replayCapturedArrays(GlContext* ctx, const uint8_t* node) {
  // The handler is cleared first so that, if saving the client arrays fails, the draw node that
  // follows does nothing instead of drawing with the application's arrays.
  ctx->captureDrawHandler = nullptr;
  AttribStackRecord* saved = saveClientVertexArrays(ctx);
  if (!saved)
    return;
  // Kept in the context for the restore node, which takes it back and clears the field.
  ctx->capturedArrayState = saved;
  bindBufferCore(ctx, 0, 0);
  VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  markVertexArraySwitchDirty(ctx, vao);
  // Every array the application had enabled is switched off, so that only the recorded arrays feed
  // the draw.
  vao->enabledMask = 0;
  vao->enabledBufferBackedMask = 0;
  uint32_t mask;
  std::memcpy(&mask, node + 8, 4);
  const uint8_t* record = node + kCapturedArraysHeaderBytes;
  for (uint32_t slot = 0; slot < kArraySlots; ++slot) {
    if (!(mask & 1u << slot))
      continue;
    pointCapturedArray(ctx, slot, record);
    // The record pointer moves only for set bits: a mask of 0x30000 pairs record 0 with slot 16
    // and record 1 with slot 17.
    record += kCapturedArrayRecordBytes;
  }
  // Set last, once every recorded array is in place, which is what allows the draw node to run.
  ctx->captureDrawHandler = drawCapturedArrays;
}

void replayCapturedDraw(GlContext* ctx, const uint8_t* node) {
  if (ctx->captureDrawHandler)
    ctx->captureDrawHandler(ctx, node);
}

void replayCapturedRestore(GlContext* ctx, const uint8_t*) {
  AttribStackRecord* saved = ctx->capturedArrayState;
  // Null when replayCapturedArrays could not save the arrays; it changed none of them, so there is
  // nothing to undo.
  if (!saved)
    return;
  // Cleared before restoring so that the same saved record cannot be restored twice.
  ctx->capturedArrayState = nullptr;
  restoreClientVertexArrays(ctx, saved);
}

} // namespace qa
