//===- core/resources/BindlessHandles.cpp - Bindless handle table ---------===//
#include "core/resources/BindlessHandles.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"
#include "hw/BindlessHeaps.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

// 64 bytes are the 16 dwords that declareHandle copies for each surface state.
constexpr uint32_t kSurfaceBytes = 64;
constexpr uint32_t kSamplerBytes = 16;
// In order: kind, texture name, then the sampler name of a texture handle or the level of an image
// handle, then layered, layer and format, which stay 0 for texture handles.
constexpr uint32_t kDescriptorWords = 6;
/// Bits 6-23 of a sampler state's third dword: the border-colour pointer.
constexpr uint32_t kBorderPointerMask = 0x00FFFFC0;
/// Dwords 8-9 of a surface state: its base address.
constexpr uint32_t kSurfaceAddressDword = 8;
/// The palette goes to the dynamic-state heap at this alignment.
constexpr uint32_t kPaletteAlign = 64;

GpuContextState& gpuOf(GlContext* ctx) {
  // The state lives in raw storage inside the context, so it must have been constructed there
  // before any function of the table runs; there is no null case.
  return *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// The mix step of the descriptor hash, on 32-bit words.
void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  // Each step reads what the steps before it have just written, so they cannot be reordered. The
  // subtractions wrap as unsigned arithmetic.
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
}

// A key holds the surface index in its low half and the sampler index in its high half:
// 0x0000000300000005 is surface 5 with sampler 3. An image handle's key has sampler index 0.
uint32_t surfaceIndexOf(uint64_t key) { return uint32_t(key); }
uint32_t samplerIndexOf(uint64_t key) { return uint32_t(key >> 32); }

bool integerFormat(const TextureObject& texture) {
  // Must agree with the test the entry points make, since it decides which half of the border
  // palette a colour is looked up in. No format counts as non-integer.
  const PixelFormatDescriptor* format = texture.format;
  return format && (format->componentType == GL_INT || format->componentType == GL_UNSIGNED_INT);
}

/// The heap entry at \p index, null past the heap's buffer.
uint32_t* heapEntry(const BindlessHandleHeap& heap, uint32_t index) {
  if (!heap.buffer || !heap.mapping || index > heap.maxIndex)
    return nullptr;
  const uint64_t at = bindlessHandleOffset(heap, index);
  // Subtracting after the first comparison keeps the test free of overflow. In an allocation of
  // 4096 bytes with 64-byte entries, offset 4032 leaves exactly 64 and passes; an offset of 4096
  // leaves 0 and gives null.
  if (at > heap.allocationSize || heap.allocationSize - at < heap.entrySize)
    return nullptr;
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(heap.mapping) + at);
}

bool writeHeap(GlContext* ctx, BindlessHandleHeap& heap, const void* data, uint32_t size, uint32_t index,
               uint64_t* offset = nullptr) {
  // The offset is stored even when the heap could not take the data, so callers must look at the
  // result before they use it.
  const uint64_t at = growBindlessHandleHeap(gpuOf(ctx), heap, data, size, index);
  if (offset)
    *offset = at;
  return at != kNoBindlessHeapOffset;
}

/// Writes the palette at sampler indexes 4, 8, ..., 32 of the separate
/// sampler heap, or into the open batch's dynamic-state heap.
bool placePalette(BindlessHandleTable& table, GlContext* ctx) {
  GpuContextState& gpu = gpuOf(ctx);
  for (uint32_t i = 0; i < kBorderPaletteEntries; ++i) {
    if (usesSeparateSamplerHeap(ctx)) {
      uint64_t at = 0;
      // Entry 0 goes to index 4 and entry 7 to index 32. Four 16-byte states make 64 bytes, the
      // spacing the border-colour pointer needs because it has no bits below bit 6.
      if (!writeHeap(ctx, gpu.indirectState.bindlessSamplerHeap, table.borderPalette[i], kSamplerBytes, 4 * (i + 1),
                     &at))
        return false;
      table.borderPaletteOffsets[i] = uint32_t(at);
    } else {
      // These offsets belong to the batch that is open now, which is why writeBorderPalette places
      // the colours again after a new batch has started. UINT32_MAX means there was no room.
      const uint32_t at = placeDynamicState(gpu, table.borderPalette[i], kSamplerBytes, kPaletteAlign);
      if (at == UINT32_MAX)
        return false;
      table.borderPaletteOffsets[i] = at;
    }
  }
  return true;
}

/// The null entries and the palette, before the first handle. The palette
/// of a shared heap also goes into the open batch at once: the batch the
/// first handle is made in already samples through it.
bool initialiseHeaps(BindlessHandleTable& table, GlContext* ctx) {
  GpuContextState& gpu = gpuOf(ctx);
  IndirectStateManager& ism = gpu.indirectState;
  // Surface index 0 holds the null surface, and the index allocators return 0 for failure, so no
  // handle is ever built on that entry.
  if (!writeHeap(ctx, ism.bindlessSurfaceHeap, ism.nullSurfaceState, kSurfaceBytes, 0))
    return false;
  // With a shared heap, index 0 is already taken by the null surface, so a null sampler is written
  // just for the separate heap.
  if (usesSeparateSamplerHeap(ctx)) {
    const uint32_t nullSampler[4] = {};
    if (!writeHeap(ctx, ism.bindlessSamplerHeap, nullSampler, kSamplerBytes, 0))
      return false;
  }
  return placePalette(table, ctx);
}

bool prepareHeaps(BindlessHandleTable& table, GlContext* ctx) {
  // handlesInUse is set once recordHandle has stored a handle. If the first creation fails after
  // this point, the next one installs the hooks and writes the null entries and palette again, at
  // the same heap indexes.
  if (table.handlesInUse)
    return true;
  installBindlessBatchHooks(ctx);
  if (initialiseHeaps(table, ctx))
    return true;
  recordGlError(ctx, GL_OUT_OF_MEMORY);
  return false;
}

/// The sampler-state index of a 16-byte sampler state, shared by equal
/// states; 0 after GL_OUT_OF_MEMORY.
uint32_t samplerStateIndexFor(BindlessHandleTable& table, GlContext* ctx, const uint32_t state[4]) {
  // The 64-bit hash stands for the state, so a second texture with the same filters, wrap modes
  // and border reuses the index and writes nothing to the heap.
  const uint64_t hash = hashBindlessWords(state, 4);
  if (const uint32_t* found = table.samplerStateIndex.find(hash); found && *found)
    return *found;
  const bool separate = usesSeparateSamplerHeap(ctx);
  const uint32_t index = table.allocateSamplerIndex(separate);
  IndirectStateManager& ism = gpuOf(ctx).indirectState;
  BindlessHandleHeap& heap = separate ? ism.bindlessSamplerHeap : ism.bindlessSurfaceHeap;
  // The hash is recorded last, after the state is in the heap, so a look-up cannot return an index
  // whose entry was not written. An index used up by a failed attempt is not handed out again.
  if (index == 0 || !writeHeap(ctx, heap, state, kSamplerBytes, index) ||
      !table.samplerStateIndex.insert(hash, index)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return 0;
  }
  return index;
}

/// The GPU memory a texture is sampled from: its storage's, else its
/// buffer's (buffer textures).
bool hasSampledMemory(const TextureObject& texture) {
  if (resources::getTextureGpuResource(&texture, -1))
    return true;
  // A buffer texture has no storage of its own; it counts as having memory once its attached
  // buffer's store has an allocation.
  const BufferTextureAttachment* attachment = bufferTextureAttachment(texture);
  return attachment && attachment->buffer && attachment->buffer->store.resource();
}

/// The texture's own surface-state index; 0 after GL_OUT_OF_MEMORY. A
/// texture without GPU memory is sampled through the null state until a
/// make-resident step finds its memory.
uint32_t textureSurfaceIndexFor(BindlessHandleTable& table, GlContext* ctx, TextureObject& texture) {
  // Every texture and texture-sampler handle of one texture shares this index. An entry made by an
  // image handle has surfaceIndex 0 and does not count, so the first texture handle after it still
  // allocates one.
  if (const TextureHandleEntry* entry = table.handlesByTexture.find(texture.name); entry && entry->surfaceIndex)
    return entry->surfaceIndex;
  const uint32_t index = table.allocateSurfaceIndex();
  BindlessHandleHeap& heap = gpuOf(ctx).indirectState.bindlessSurfaceHeap;
  // Running out of indexes is treated as a heap failure, so both end in the same GL_OUT_OF_MEMORY
  // below.
  BindlessSurfaceWrite written = index ? writeBindlessTextureSurfaceState(ctx, texture.name, heap, index)
                                       : BindlessSurfaceWrite::HeapFailed;
  if (written == BindlessSurfaceWrite::NothingToWrite)
    written = writeHeap(ctx, heap, gpuOf(ctx).indirectState.nullSurfaceState, kSurfaceBytes, index)
                  ? BindlessSurfaceWrite::Written
                  : BindlessSurfaceWrite::HeapFailed;
  if (written == BindlessSurfaceWrite::HeapFailed) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return 0;
  }
  return index;
}

/// The texture's entry, made with \p surfaceIndex when missing.
TextureHandleEntry* entryFor(BindlessHandleTable& table, uint32_t name, uint32_t surfaceIndex) {
  // An entry that an image handle created first has no sampling surface yet, and this fills it in.
  // An index already set is kept, because existing keys contain it.
  if (TextureHandleEntry* entry = table.handlesByTexture.find(name)) {
    if (!entry->surfaceIndex)
      entry->surfaceIndex = surfaceIndex;
    return entry;
  }
  TextureHandleEntry fresh{};
  fresh.surfaceIndex = surfaceIndex;
  return table.handlesByTexture.insert(name, fresh);
}

/// Stores descriptor -> key, key -> info and, for a sampler, its key set;
/// false (GL_OUT_OF_MEMORY recorded) when a table cannot grow.
bool recordHandle(BindlessHandleTable& table, GlContext* ctx, const uint32_t descriptor[6], uint64_t key,
                  uint32_t surfaceIndex, const HandleInfo& info) {
  // The entry comes first because the descriptor is stored inside it. Each later step runs if
  // those before it succeeded.
  TextureHandleEntry* entry = entryFor(table, info.textureName, surfaceIndex);
  bool stored = entry && table.handleInfo.insert(key, info);
  if (stored && info.kind == HandleKind::TextureSampler) {
    // The key set lets releaseSamplerHandles find a sampler's handles without walking the
    // textures. It is created with the sampler's first handle.
    HandleKeySet* set = table.handlesBySampler.find(info.samplerName);
    if (!set)
      set = table.handlesBySampler.insert(info.samplerName, HandleKeySet{});
    stored = set && set->insert(key, 1);
  }
  // The descriptor goes in last because existingHandle answers from it: a creation that fails
  // earlier leaves no descriptor behind that would return its key.
  stored = stored && entry->handles.insert(hashBindlessWords(descriptor, kDescriptorWords), key);
  if (!stored) {
    table.handleInfo.erase(key);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  table.handlesInUse = 1;
  return true;
}

/// The scratch image unit filled from a handle's parameters.
ImageUnit* fillScratchUnit(GlContext* ctx, uint32_t name, int32_t level, bool layered, int32_t layer, GLenum format) {
  // The context has one scratch unit for all handles. Its contents last until the next fill, so a
  // caller must build and copy the surface state before another handle is processed.
  ImageUnit& unit = ctx->imageUnits[kScratchImageUnit];
  if (!unit.fillFromHandle(ctx, name, level, layered, layer, GL_READ_WRITE, format))
    return nullptr;
  return &unit;
}

/// A record's two link fields in one of the table's lists.
struct RecordLinks {
  // Pointers to members let pushFront and unlinkFrom serve both lists. The two pairs of links are
  // separate fields because a pending record is in the resident list and the pending list at the
  // same time.
  ResidencyRecord* ResidencyRecord::*next;
  ResidencyRecord* ResidencyRecord::*prev;
};
constexpr RecordLinks kResidentLinks = {&ResidencyRecord::next, &ResidencyRecord::prev};
constexpr RecordLinks kPendingLinks = {&ResidencyRecord::pendingNext, &ResidencyRecord::pendingPrev};

void pushFront(ResidencyRecord*& head, const RecordLinks& links, ResidencyRecord* record) {
  // An empty list needs no special case: the record gets a null next and becomes the head. Pushing
  // a record that is already in the list would overwrite its links and cut the list.
  record->*links.prev = nullptr;
  record->*links.next = head;
  if (head)
    head->*links.prev = record;
  head = record;
}

void unlinkFrom(ResidencyRecord*& head, const RecordLinks& links, ResidencyRecord* record) {
  // A null prev means the record is the head, so the record must really be in this list; otherwise
  // the head would be replaced by its null next. Removing A from A, B, C makes B the head with a
  // null prev.
  ResidencyRecord* const prev = record->*links.prev;
  ResidencyRecord* const next = record->*links.next;
  (prev ? prev->*links.next : head) = next;
  if (next)
    next->*links.prev = prev;
  record->*links.next = record->*links.prev = nullptr;
}

void pushResident(BindlessHandleTable& table, ResidencyRecord* record) {
  pushFront(table.residentList, kResidentLinks, record);
}

void unlinkResident(BindlessHandleTable& table, ResidencyRecord* record) {
  unlinkFrom(table.residentList, kResidentLinks, record);
}

void pushPending(BindlessHandleTable& table, ResidencyRecord* record) {
  // The record stays in the resident list as well. The flag is what makes residentRecord treat it
  // as not resident from now on.
  record->pending = true;
  pushFront(table.pendingNonResidentList, kPendingLinks, record);
}

void unlinkPending(BindlessHandleTable& table, ResidencyRecord* record) {
  unlinkFrom(table.pendingNonResidentList, kPendingLinks, record);
  record->pending = false;
}

void releaseHeld(GlContext* ctx, TextureObject* texture, SamplerObject* sampler) {
  // Either pointer may be null: pending records have neither object, and only texture-sampler
  // handles have a sampler. makeHandleNonResident calls this with both table locks already held,
  // so the locks must allow nesting on one thread.
  if (texture) {
    NameTableLock lock(ctx->textureTable);
    texture->releaseTextureReference(ctx);
  }
  if (sampler) {
    NameTableLock lock(ctx->samplerTable);
    releaseObjectReference(ctx, sampler);
  }
}

/// Declares the texture behind one handle to the open batch: a copy of its
/// surface state in the batch's surface-state heap carries its address,
/// which also goes into the handle's heap entry.
void declareHandle(GlContext* ctx, uint64_t key, const HandleInfo& info, TextureObject* texture) {
  GpuContextState& gpu = gpuOf(ctx);
  // A null entry is tolerated: the surface is still declared to the batch, and the heap update at
  // the end is skipped.
  uint32_t* entry = heapEntry(gpu.indirectState.bindlessSurfaceHeap, surfaceIndexOf(key));
  const uint32_t* state = nullptr;
  GpuResource* allocation = nullptr;
  bool write = false;
  if (info.kind == HandleKind::Image) {
    NameTableLock lock(ctx->textureTable);
    ImageUnit* unit = fillScratchUnit(ctx, info.textureName, info.level, info.layered != 0, info.layer, info.format);
    if (!unit)
      return;
    const ImageUnitBinding& binding = unit->buildSurfaceState(ctx);
    // The pointer leads into the scratch unit, which the next image handle refills; the dwords are
    // copied below before that can happen.
    state = binding.state.dwords;
    allocation = binding.resource;
    // The scratch unit is filled for read and write, so the allocation is declared as written by
    // the batch.
    write = true;
  } else {
    if (!texture)
      return;
    {
      // The heap entry is rewritten from the texture's current state, so
      // that memory it did not have when the handle was made is sampled.
      NameTableLock lock(ctx->textureTable);
      // The result is not needed here: a texture that still has no memory leaves the heap entry as
      // it was, and a failed heap write is not reported at this point.
      writeBindlessTextureSurfaceState(ctx, texture->name, gpu.indirectState.bindlessSurfaceHeap,
                                       surfaceIndexOf(key));
    }
    // The texture's binding is read after this call has succeeded, since it brings the sampled
    // surface state and its allocation up to date.
    if (!ensureSampledSurfaceState(ctx, *texture))
      return;
    state = texture->hardwareState.binding.primaryState;
    allocation = texture->hardwareState.binding.allocation;
  }
  uint32_t copy[16];
  std::memcpy(copy, state, sizeof(copy));
  // The low half is dword 8 and the high half dword 9: 0x00010000 and 1 give the address
  // 0x100010000.
  const uint64_t offset = uint64_t(copy[kSurfaceAddressDword]) | uint64_t(copy[kSurfaceAddressDword + 1]) << 32;
  if (!declareSurfaceToBatch(gpu, copy, allocation, offset, write))
    return;
  // The relocation wrote the address the kernel presumes into the batch's
  // copy; the heap entry is read by the same batch.
  const IndirectStateBuffer& surfaces = gpu.indirectState.surfaceState;
  // The state just declared is the last one placed, so it lies in the 64 bytes below the used
  // mark: with used at 192 it starts at 128. Nothing else may be placed in this heap between the
  // declaration and this read.
  const uint8_t* placed = surfaces.mapping + surfaces.used - kSurfaceBytes;
  // The eight address bytes at byte 32 are replaced; the rest of the heap entry keeps its
  // contents.
  if (entry)
    std::memcpy(entry + kSurfaceAddressDword, placed + kSurfaceAddressDword * 4, 8);
}

TextureObject* findTextureNamed(GlContext* ctx, uint32_t name) {
  // Name 0 gives null without a look-up. No reference is taken, so the caller needs the table's
  // lock until it has finished with the object or has retained it.
  return name ? static_cast<TextureObject*>(findObject(ctx->textureTable, name)) : nullptr;
}

SamplerObject* findSamplerNamed(GlContext* ctx, uint32_t name) {
  return name ? static_cast<SamplerObject*>(findObject(ctx->samplerTable, name)) : nullptr;
}

/// The sampler of a texture-sampler handle; null for the other kinds.
SamplerObject* samplerOf(GlContext* ctx, const HandleInfo& info) {
  return info.kind == HandleKind::TextureSampler ? findSamplerNamed(ctx, info.samplerName) : nullptr;
}

/// Appends an implicit use of \p key with references on the objects of its
/// info; the key, or 0 when nothing can be held.
uint64_t useImplicitly(BindlessHandleTable& table, GlContext* ctx, uint64_t key) {
  // Key 0, from a creation that failed, falls through to 0, so the callers need no test of their
  // own.
  const HandleInfo* info = key ? table.handleInfo.find(key) : nullptr;
  if (!info)
    return 0;
  TextureObject* texture = findTextureNamed(ctx, info->textureName);
  SamplerObject* sampler = samplerOf(ctx, *info);
  // The list entry is made before the references are taken, so a list that cannot grow leaves no
  // reference to undo. sweepNonResident gives the references back.
  if (!texture || !table.addImplicitHandle(key, texture, sampler))
    return 0;
  texture->addViewChainReference();
  if (sampler)
    retainObject(sampler);
  return key;
}

} // namespace

BindlessSurfaceWrite writeBindlessTextureSurfaceState(GlContext* ctx, uint32_t textureName, BindlessHandleHeap& heap,
                                                      uint32_t index) {
  TextureObject* texture = findTextureNamed(ctx, textureName);
  // Memory is checked before the texture is prepared, and primaryState is read after that.
  // NothingToWrite leaves the heap entry untouched, which lets textureSurfaceIndexFor put the null
  // surface there instead.
  if (!texture || !hasSampledMemory(*texture) || !prepareSampledTexture(ctx, *texture))
    return BindlessSurfaceWrite::NothingToWrite;
  return writeHeap(ctx, heap, texture->hardwareState.binding.primaryState, kSurfaceBytes, index)
             ? BindlessSurfaceWrite::Written
             : BindlessSurfaceWrite::HeapFailed;
}

uint64_t handleValueOfKey(uint64_t key, bool separateSamplerHeap) {
  if (key == 0)
    return 0;
  // The surface index goes to bits 12 to 31. For surface 5 with sampler 3, a shared heap gives
  // 0xC000005000 (sampler from bit 38), and a separate one 0x3100005000 (sampler from bit 36, with
  // bit 32 set).
  const uint64_t surface = uint64_t(surfaceIndexOf(key) & kMaxBindlessSurfaceIndex) << 12;
  const uint64_t sampler = samplerIndexOf(key);
  if (separateSamplerHeap)
    return (sampler << 36) | (uint64_t(1) << 32) | surface;
  return (sampler << 38) | surface;
}

uint64_t handleKeyOfValue(uint64_t value, bool separateSamplerHeap) {
  constexpr uint64_t kLowBits = 0xFFF;
  // The bits tested are those handleValueOfKey leaves zero: 33 to 35 for a separate heap, 32 to 37
  // for a shared one, and the low 12 in both. Key 0 marks a value that cannot be a handle.
  const uint64_t reserved = separateSamplerHeap ? uint64_t(0x7) << 33 : uint64_t(0x3F) << 32;
  if ((value & kLowBits) || (value & reserved))
    return 0;
  const uint64_t surface = (value >> 12) & kMaxBindlessSurfaceIndex;
  // Shared heap: 0xC000005000 gives sampler 3 and surface 5, hence key 0x0000000300000005. The
  // shifts must stay the inverse of those in handleValueOfKey.
  const uint64_t sampler = separateSamplerHeap ? value >> 36 : value >> 38;
  return sampler << 32 | surface;
}

uint64_t hashBindlessWords(const uint32_t* words, uint32_t count) {
  uint32_t a = 0xB5C0FBCF, b = 0x71374491, c = 0x428A2F98;
  for (uint32_t i = 0; i < count; ++i) {
    // Each word is mixed into the result of the words before it, and the three values change
    // places between rounds, so the same words in another order are hashed differently.
    uint32_t A = c ^ words[i], B = b, C = a;
    mix(A, B, C);
    c = A;
    b = B;
    a = C;
  }
  // Two of the three running values form the result, b in the high half and a in the low half.
  return uint64_t(b) << 32 | a;
}

int32_t borderPaletteIndex(const uint32_t border[4], bool integer) {
  // The order of these rows fixes the palette entries: the table's constructor fills borderPalette
  // from the same four rows, and the two lists must change together.
  constexpr uint32_t kColours[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 1}};
  for (int32_t entry = 0; entry < 4; ++entry) {
    bool equal = true;
    for (uint32_t c = 0; c < 4 && equal; ++c) {
      if (integer) {
        equal = border[c] == kColours[entry][c];
      } else {
        float value;
        std::memcpy(&value, &border[c], sizeof(value));
        // Compared as numbers, so a border component of -0.0 matches 0, and a NaN matches nothing.
        // The integer case compares the words themselves.
        equal = value == float(kColours[entry][c]);
      }
    }
    // Integer colours are the second half of the palette: 0, 0, 0, 1 is entry 1 as floats and
    // entry 5 as integers.
    if (equal)
      return integer ? entry + 4 : entry;
  }
  return -1;
}

BindlessHandleTable::BindlessHandleTable() {
  constexpr uint32_t kColours[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 1}};
  for (uint32_t entry = 0; entry < 4; ++entry) {
    for (uint32_t c = 0; c < 4; ++c) {
      const float value = float(kColours[entry][c]);
      // Entries 0 to 3 hold the bit patterns of floats and entries 4 to 7 the plain integers, so
      // opaque white is 1.0 four times in entry 3 and 1 four times in entry 7.
      std::memcpy(&borderPalette[entry][c], &value, sizeof(value));
      borderPalette[entry + 4][c] = kColours[entry][c];
    }
  }
}

void BindlessHandleTable::releaseTextureHandles(uint32_t name) {
  TextureHandleEntry* entry = handlesByTexture.find(name);
  if (!entry)
    return;
  // The infos are erased while the entry can still list its keys. From then on a residency call
  // with one of these handles finds no info and is refused. Heap indexes are not given back.
  for (const auto& handle : entry->handles)
    handleInfo.erase(handle.value);
  // The inner table is released by hand before its entry is erased, since erasing would lose the
  // way to its storage.
  entry->handles.release();
  handlesByTexture.erase(name);
}

void BindlessHandleTable::releaseSamplerHandles(uint32_t name) {
  HandleKeySet* set = handlesBySampler.find(name);
  if (!set)
    return;
  // The keys come from the set that recordHandle filled, so just the handles made with this
  // sampler are reached; handles using a texture's own sampler state are not in it.
  for (const auto& key : *set)
    handleInfo.erase(key.key);
  set->release();
  handlesBySampler.erase(name);
}

uint32_t BindlessHandleTable::allocateSurfaceIndex() {
  // The counter holds the last index given out, so the maximum itself is still handed out once,
  // and 0 is left free to mean that none is left.
  if (nextSurfaceIndex >= kMaxBindlessSurfaceIndex)
    return 0;
  return ++nextSurfaceIndex;
}

uint32_t BindlessHandleTable::allocateSamplerIndex(bool separateSamplerHeap) {
  // In a shared heap both kinds draw from one counter and so cannot land on the same entry: after
  // a surface has taken 7, the sampler state gets 8.
  if (!separateSamplerHeap)
    return allocateSurfaceIndex();
  if (nextSamplerIndex >= kMaxBindlessSamplerIndex)
    return 0;
  return ++nextSamplerIndex;
}

uint64_t BindlessHandleTable::existingHandle(uint32_t textureName, const uint32_t descriptor[6]) const {
  const TextureHandleEntry* entry = handlesByTexture.find(textureName);
  const uint64_t* key = entry ? entry->handles.find(hashBindlessWords(descriptor, kDescriptorWords)) : nullptr;
  // 0 can stand for "none" because every recorded key contains a surface index of at least 1.
  return key ? *key : 0;
}

bool BindlessHandleTable::addImplicitHandle(uint64_t key, TextureObject* texture, SamplerObject* sampler) {
  if (implicitCount == implicitCapacity) {
    const uint32_t wanted = implicitCapacity ? implicitCapacity * 2 : 16;
    // The capacity goes 16, 32, 64 and so on. The member is replaced after realloc has succeeded;
    // on failure the old array is still valid and still owned by the table.
    void* grown = std::realloc(implicitHandles, sizeof(ImplicitHandle) * size_t(wanted));
    if (!grown)
      return false;
    implicitHandles = static_cast<ImplicitHandle*>(grown);
    implicitCapacity = wanted;
  }
  implicitHandles[implicitCount++] = ImplicitHandle{key, texture, sampler};
  return true;
}

ResidencyRecord* BindlessHandleTable::residentRecord(uint64_t key) const {
  ResidencyRecord* const* record = residency.find(key);
  // A record waiting for the sweep is still in the residency table, so finding the key is not
  // enough: its pending flag must be clear too.
  return record && !(*record)->pending ? *record : nullptr;
}

BindlessHandleTable* createBindlessHandleTable() {
  void* memory = std::calloc(1, sizeof(BindlessHandleTable));
  // Allocated with calloc and constructed in place, so it must be taken down by an explicit
  // destructor call and free, as destroyBindlessHandleTable does, and not by delete.
  return memory ? new (memory) BindlessHandleTable() : nullptr;
}

void destroyBindlessHandleTable(GlContext* ctx, BindlessHandleTable* table) {
  if (!table)
    return;
  // Textures destroyed below would forget their handles in the table.
  if (ctx && ctx->bindlessHandleTable == table)
    ctx->bindlessHandleTable = nullptr;
  // Pending records are in this list too, with null objects, so one walk frees every record once.
  // The next pointer is read before the record is freed.
  for (ResidencyRecord* record = table->residentList; record;) {
    ResidencyRecord* next = record->next;
    releaseHeld(ctx, record->texture, record->sampler);
    std::free(record);
    record = next;
  }
  for (uint32_t i = 0; i < table->implicitCount; ++i)
    releaseHeld(ctx, table->implicitHandles[i].texture, table->implicitHandles[i].sampler);
  std::free(table->implicitHandles);
  // The inner tables own storage of their own and are released before the outer tables that lead
  // to them.
  for (auto& entry : table->handlesByTexture)
    entry.value.handles.release();
  for (auto& set : table->handlesBySampler)
    set.value.release();
  table->handlesByTexture.release();
  table->handlesBySampler.release();
  table->handleInfo.release();
  table->samplerStateIndex.release();
  table->residency.release();
  table->~BindlessHandleTable();
  std::free(table);
}

BindlessHandleTable* bindlessTableOf(const GlContext* ctx) { return ctx->bindlessHandleTable; }

bool usesSeparateSamplerHeap(const GlContext* ctx) {
  // Platforms that keep bindless border colours in the dynamic-state heap
  // share one heap between surface and sampler states.
  const auto* gpu = std::launder(reinterpret_cast<const GpuContextState*>(ctx->hardwareContextRegion));
  // This answer selects the heap for sampler states, the place of the palette and the layout of
  // handle values, so it must not change while handles exist: a value encoded for one layout is
  // misread in the other.
  return !gpu->hardware.bindlessBorderColors;
}

uint64_t createTextureHandle(GlContext* ctx, TextureObject& texture, SamplerObject* sampler) {
  BindlessHandleTable& table = *ctx->bindlessHandleTable;
  const HandleKind kind = sampler ? HandleKind::TextureSampler : HandleKind::Texture;
  const uint32_t samplerName = sampler ? sampler->name : 0;
  const uint32_t descriptor[kDescriptorWords] = {uint32_t(kind), texture.name, samplerName, 0, 0, 0};
  // An existing handle is returned before the sampler parameters are looked at, so its sampler
  // state remains the one encoded when the handle was made.
  if (const uint64_t existing = table.existingHandle(texture.name, descriptor))
    return existing;
  const SamplerParams& params = sampler ? sampler->params : texture.sampler;
  const int32_t palette = borderPaletteIndex(params.borderColor, integerFormat(texture));
  // The palette test is repeated because the getTexture...Core functions arrive here without the
  // entry points' checks. For them a colour outside the palette gives 0 with no error recorded
  // here.
  if (palette < 0 || !prepareHeaps(table, ctx))
    return 0;
  uint32_t state[4], border[4];
  encodeSamplerState(ctx, texture, params, kTexEnvUnitCount, state, border);
  // The pointer bits of the third dword are replaced and the others kept: a palette offset of
  // 0x140 goes in unchanged as it is a multiple of 64. The offsets are valid once prepareHeaps has
  // run.
  state[2] = (state[2] & ~kBorderPointerMask) | (table.borderPaletteOffsets[palette] & kBorderPointerMask);
  const uint32_t surfaceIndex = textureSurfaceIndexFor(table, ctx, texture);
  // Skipped when the surface step failed, since that step has already recorded the error.
  const uint32_t samplerIndex = surfaceIndex ? samplerStateIndexFor(table, ctx, state) : 0;
  if (!samplerIndex)
    return 0;
  const uint64_t key = uint64_t(samplerIndex) << 32 | surfaceIndex;
  const HandleInfo info{kind, texture.name, samplerName, 0, 0, 0, 0};
  return recordHandle(table, ctx, descriptor, key, surfaceIndex, info) ? key : 0;
}

uint64_t createImageHandle(GlContext* ctx, uint32_t textureName, int32_t level, bool layered, int32_t layer,
                           GLenum format) {
  BindlessHandleTable& table = *ctx->bindlessHandleTable;
  const uint32_t descriptor[kDescriptorWords] = {uint32_t(HandleKind::Image), textureName, uint32_t(level),
                                                 layered ? 1u : 0u, uint32_t(layer), format};
  // Level, layered flag, layer and format are all part of the descriptor, so a change in one of
  // them makes a handle of its own with its own surface entry.
  if (const uint64_t existing = table.existingHandle(textureName, descriptor))
    return existing;
  if (!prepareHeaps(table, ctx))
    return 0;
  const uint32_t index = table.allocateSurfaceIndex();
  if (index == 0) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return 0;
  }
  ImageUnit* unit = fillScratchUnit(ctx, textureName, level, layered, layer, format);
  if (!unit)
    return 0;
  const ImageUnitBinding& binding = unit->buildSurfaceState(ctx);
  // The binding lives in the scratch unit, so its dwords go to the heap before anything can refill
  // the unit.
  if (!writeHeap(ctx, gpuOf(ctx).indirectState.bindlessSurfaceHeap, binding.state.dwords, kSurfaceBytes, index)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return 0;
  }
  const HandleInfo info{HandleKind::Image, textureName, 0, level, uint8_t(layered ? 1 : 0), layer, format};
  // Surface index 0 is passed for the texture's entry, so that an image view's index is not taken
  // for the one the texture is sampled through. The index alone is the key, which leaves the
  // sampler half 0.
  return recordHandle(table, ctx, descriptor, index, 0, info) ? index : 0;
}

uint64_t getTextureHandleCore(BindlessHandleTable* table, GlContext* ctx, uint32_t textureName) {
  // The table passed in must be the context's own, because createTextureHandle takes its table
  // from the context. An unknown name gives 0 with no error, and completeness is not tested here.
  NameTableLock lock(ctx->textureTable);
  TextureObject* texture = findTextureNamed(ctx, textureName);
  const uint64_t key = texture ? createTextureHandle(ctx, *texture, nullptr) : 0;
  return handleValueOfKey(useImplicitly(*table, ctx, key), usesSeparateSamplerHeap(ctx));
}

uint64_t getTextureSamplerHandleCore(BindlessHandleTable* table, GlContext* ctx, uint32_t textureName,
                                     uint32_t samplerName) {
  NameTableLock textures(ctx->textureTable);
  NameTableLock samplers(ctx->samplerTable);
  TextureObject* texture = findTextureNamed(ctx, textureName);
  SamplerObject* sampler = findSamplerNamed(ctx, samplerName);
  const uint64_t key = texture && sampler ? createTextureHandle(ctx, *texture, sampler) : 0;
  // Each successful call adds an implicit use, even for a handle used before; the repeats are
  // dropped when the batch is declared.
  return handleValueOfKey(useImplicitly(*table, ctx, key), usesSeparateSamplerHeap(ctx));
}

uint64_t getImageHandleCore(BindlessHandleTable* table, GlContext* ctx, uint32_t textureName, int32_t level,
                            bool layered, int32_t layer, GLenum format) {
  NameTableLock lock(ctx->textureTable);
  const uint64_t key =
      findTextureNamed(ctx, textureName) ? createImageHandle(ctx, textureName, level, layered, layer, format) : 0;
  return handleValueOfKey(useImplicitly(*table, ctx, key), usesSeparateSamplerHeap(ctx));
}

void addResidentHandlesToBatch(BindlessHandleTable* table, GlContext* ctx) {
  HandleKeySet declared;
  auto declare = [&](uint64_t key, TextureObject* texture) {
    // A key can be resident and in the implicit list several times; it is declared to the batch
    // once.
    if (declared.find(key))
      return;
    declared.insert(key, 1);
    // A key whose info has gone, because its texture or sampler gave up its handles, is passed
    // over.
    if (const HandleInfo* info = table->handleInfo.find(key))
      declareHandle(ctx, key, *info, texture);
  };
  for (ResidencyRecord* record = table->residentList; record; record = record->next)
    if (!record->pending)
      declare(record->key, record->texture);
  for (uint32_t i = 0; i < table->implicitCount; ++i)
    declare(table->implicitHandles[i].key, table->implicitHandles[i].texture);
  declared.release();
}

void writeBorderPalette(BindlessHandleTable* table, GlContext* ctx) {
  // A separate sampler heap keeps the colours from batch to batch, so there is nothing to write
  // again.
  if (!usesSeparateSamplerHeap(ctx))
    placePalette(*table, ctx);
}

void sweepNonResident(BindlessHandleTable* table, GlContext* ctx) {
  while (ResidencyRecord* record = table->pendingNonResidentList) {
    // The record leaves both lists and the residency table before it is freed, and the key is read
    // from it while it still exists. Its objects were released when it became pending.
    unlinkPending(*table, record);
    unlinkResident(*table, record);
    table->residency.erase(record->key);
    std::free(record);
  }
  // A texture whose last reference goes here forgets its handles, which
  // changes the table: the list is taken first.
  ImplicitHandle* held = table->implicitHandles;
  const uint32_t count = table->implicitCount;
  table->implicitHandles = nullptr;
  // With capacity 0 and a null pointer, a use added while the old list is being released starts a
  // fresh array instead of writing into the one freed below.
  table->implicitCount = table->implicitCapacity = 0;
  for (uint32_t i = 0; i < count; ++i)
    releaseHeld(ctx, held[i].texture, held[i].sampler);
  std::free(held);
}

namespace {

void beforeSubmitHook(void* owner) {
  auto* ctx = static_cast<GlContext*>(owner);
  // The declaration must be made while the batch can still take surface states, hence before it is
  // submitted.
  if (ctx->bindlessHandleTable && ctx->bindlessHandleTable->hasResidentHandles())
    addResidentHandlesToBatch(ctx->bindlessHandleTable, ctx);
}

void afterStartHook(void* owner) {
  auto* ctx = static_cast<GlContext*>(owner);
  if (!ctx->bindlessHandleTable || !ctx->bindlessHandleTable->hasResidentHandles())
    return;
  writeBorderPalette(ctx->bindlessHandleTable, ctx);
  emitBindlessBaseAddress(gpuOf(ctx));
}

void afterRestartHook(void* owner) {
  auto* ctx = static_cast<GlContext*>(owner);
  // Until this runs, a handle made non-resident can be taken back by makeHandleResident;
  // afterwards its record is gone and a new one is made.
  if (ctx->bindlessHandleTable && ctx->bindlessHandleTable->hasResidentHandles())
    sweepNonResident(ctx->bindlessHandleTable, ctx);
}

} // namespace

void installBindlessBatchHooks(GlContext* ctx) {
  // The hooks get the context itself as owner and look its table up on each call, so they do
  // nothing once the table has been detached. Installing them twice stores the same values.
  gpuOf(ctx).hardware.bindlessHooks = BindlessBatchHooks{beforeSubmitHook, afterStartHook, afterRestartHook, ctx};
}

//===-- Residency ----------------------------------------------------------===//

namespace {

bool kindFits(HandleKind kind, bool image) { return image ? kind == HandleKind::Image : kind != HandleKind::Image; }

/// The info of a handle value that fits the call; null after
/// GL_INVALID_OPERATION.
const HandleInfo* handleForCall(GlContext* ctx, uint64_t value, bool image, uint64_t& key) {
  // A malformed value gives key 0 and so ends in the same error as an unknown handle. The info
  // returned points into the table and should not be kept across a change to it.
  key = handleKeyOfValue(value, usesSeparateSamplerHeap(ctx));
  const HandleInfo* info = key ? ctx->bindlessHandleTable->handleInfo.find(key) : nullptr;
  if (!info || !kindFits(info->kind, image)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return info;
}

GLenum missingTextureError(bool image) { return image ? GL_INVALID_OPERATION : GL_INVALID_VALUE; }

} // namespace

void makeHandleResident(GlContext* ctx, uint64_t value, bool image) {
  NameTableLock textures(ctx->textureTable);
  NameTableLock samplers(ctx->samplerTable);
  BindlessHandleTable& table = *ctx->bindlessHandleTable;
  uint64_t key = 0;
  const HandleInfo* info = handleForCall(ctx, value, image, key);
  if (!info)
    return;
  // A handle waiting for the sweep does not count as resident, so making it resident again is
  // allowed.
  if (table.residentRecord(key)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  TextureObject* texture = findTextureNamed(ctx, info->textureName);
  SamplerObject* sampler = samplerOf(ctx, *info);
  if (!texture || (info->kind == HandleKind::TextureSampler && !sampler)) {
    recordGlError(ctx, missingTextureError(image));
    return;
  }
  // Any record found here must be pending, since a resident one was refused above. It is reused,
  // so a key has one record at most.
  ResidencyRecord* const* pending = table.residency.find(key);
  ResidencyRecord* record = pending ? *pending : static_cast<ResidencyRecord*>(std::calloc(1, sizeof(ResidencyRecord)));
  if (!record || (!pending && !table.residency.insert(key, record))) {
    // A reused record never gets here, as neither condition can hold for it; what is freed is the
    // new record or null.
    std::free(record);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // The references are taken after the last step that can fail, so the error paths have nothing to
  // release.
  texture->addViewChainReference();
  if (sampler)
    retainObject(sampler);
  record->key = key;
  record->texture = texture;
  record->sampler = sampler;
  // A record still waiting for the restart is taken back: it is already in
  // the resident list.
  if (pending)
    unlinkPending(table, record);
  else
    pushResident(table, record);
}

void makeHandleNonResident(GlContext* ctx, uint64_t value, bool image) {
  NameTableLock textures(ctx->textureTable);
  NameTableLock samplers(ctx->samplerTable);
  BindlessHandleTable& table = *ctx->bindlessHandleTable;
  uint64_t key = 0;
  const HandleInfo* info = handleForCall(ctx, value, image, key);
  if (!info)
    return;
  ResidencyRecord* record = table.residentRecord(key);
  if (!record) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // The record still holds its texture, but a name that can no longer be found is an error and
  // leaves the handle resident.
  if (!findTextureNamed(ctx, info->textureName)) {
    recordGlError(ctx, missingTextureError(image));
    return;
  }
  TextureObject* texture = record->texture;
  SamplerObject* sampler = record->sampler;
  // The pointers are cleared before the release, so neither the sweep nor the table's destruction
  // can release the same references again.
  record->texture = nullptr;
  record->sampler = nullptr;
  pushPending(table, record);
  releaseHeld(ctx, texture, sampler);
}

bool isHandleResident(GlContext* ctx, uint64_t value, bool image) {
  NameTableLock textures(ctx->textureTable);
  NameTableLock samplers(ctx->samplerTable);
  uint64_t key = 0;
  if (!handleForCall(ctx, value, image, key))
    return false;
  // False for a handle that is waiting for the sweep, as for one that was never made resident.
  return ctx->bindlessHandleTable->residentRecord(key) != nullptr;
}

bool isBufferBehindTextureHandle(const GlContext* ctx, const BufferObject* buffer) {
  const BindlessHandleTable* table = ctx->bindlessHandleTable;
  if (!table || !buffer)
    return false;
  NameTableLock lock(ctx->textureTable);
  // Walks every texture that has a handle, resident or not, so the cost grows with their number.
  // Textures that are gone or have no buffer attached are passed over.
  for (const auto& entry : table->handlesByTexture) {
    const auto* texture = static_cast<const TextureObject*>(findObject(ctx->textureTable, entry.key));
    const BufferTextureAttachment* attachment = texture ? bufferTextureAttachment(*texture) : nullptr;
    if (attachment && attachment->buffer == buffer)
      return true;
  }
  return false;
}

} // namespace qa
