//===- core/resources/BindlessHandles.h - Bindless texture and image handles ===//
//
// A bindless handle is a 64-bit value that names a surface-state entry and a
// sampler-state entry of the context's bindless heaps: a texture with its own
// sampler parameters, a texture with a sampler object, or one image of a
// texture. The context's BindlessHandleTable remembers which handles exist,
// which heap entries they point at, which of them are resident, and which
// textures every batch must be told about.
//
// Handle value: bits 0-11 zero; bits 12-31 the surface-state index (0 is the
// null entry); bits 32-63 the sampler part. With a separate sampler heap bit
// 32 is set, bits 33-35 are zero and bits 36-63 hold the sampler-state index;
// without it bits 32-37 are zero and bits 38-63 hold the index. Image
// handles have sampler index 0. The table keys handles by (sampler index <<
// 32) | surface index.
//
// Indexes are never reused: a counter that reaches its maximum makes handle
// creation fail with GL_OUT_OF_MEMORY rather than hand out the null entry.
//
// Every texture a batch may reach through a handle is declared to that
// batch: the resident ones through the references their residency holds,
// the implicit ones (made at draw time) through a reference each implicit
// use holds until the batch has been submitted, so that a texture deleted
// between a draw and the submission stays alive for the GPU.
//
// The table belongs to one context and is used on that context's thread;
// callers hold the texture (and, where samplers are involved, the sampler)
// name table's lock around every operation that finds objects.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "core/resources/detail/SortedTable.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct BindlessHandleHeap;
struct BufferObject;
struct GlContext;
struct SamplerObject;
struct SamplerParams;
struct TextureObject;

/// What a handle names.
enum class HandleKind : int32_t { Texture = 0, TextureSampler = 1, Image = 2 };

/// The largest surface-state and sampler-state indexes.
constexpr uint32_t kMaxBindlessSurfaceIndex = 0xFFFFF;
constexpr uint32_t kMaxBindlessSamplerIndex = 0xFFFFFFF;
/// Sampler indexes up to this one hold the null state and the palette.
constexpr uint32_t kReservedBindlessSamplerIndexes = 36;
/// Entries of the border-colour palette.
constexpr uint32_t kBorderPaletteEntries = 8;

/// The value of the handle of \p key; 0 for key 0 (no handle).
uint64_t handleValueOfKey(uint64_t key, bool separateSamplerHeap);
/// The key of a handle value; 0 (no handle) when any of bits 0-11 or a
/// reserved bit of the sampler part is set.
uint64_t handleKeyOfValue(uint64_t value, bool separateSamplerHeap);

/// The 64-bit hash of \p count words through the 96-bit integer mix; the
/// descriptors of handles and the sampler states are hashed with it.
uint64_t hashBindlessWords(const uint32_t* words, uint32_t count);

/// The palette entry a border colour matches: entries 4-7 bit for bit for
/// an integer format (\p integerFormat), else entries 0-3 by float
/// comparison; -1 when none does.
int32_t borderPaletteIndex(const uint32_t border[4], bool integerFormat);

struct HandleInfo {
  HandleKind kind;
  uint32_t textureName;
  uint32_t samplerName;
  int32_t level;
  uint8_t layered;
  int32_t layer;
  GLenum format;
};

/// The residency of one handle: linked into the resident list from make
/// resident to the batch restart after make non-resident, and into the
/// pending list in between. It holds the references make resident took.
struct ResidencyRecord {
  uint64_t key;
  ResidencyRecord* next;
  ResidencyRecord* prev;
  ResidencyRecord* pendingNext;
  ResidencyRecord* pendingPrev;
  bool pending;
  TextureObject* texture;
  SamplerObject* sampler;
};

/// A handle used implicitly by a draw of the open batch, with the
/// references held until the batch is submitted.
struct ImplicitHandle {
  uint64_t key;
  TextureObject* texture;
  SamplerObject* sampler;
};

struct TextureHandleEntry {
  /// Descriptor hash -> handle key.
  detail::SortedTable<uint64_t, uint64_t> handles;
  /// The texture's own surface-state index; 0 none yet.
  uint32_t surfaceIndex;
};

/// An ordered set of handle keys.
using HandleKeySet = detail::SortedTable<uint64_t, uint8_t>;

struct BindlessHandleTable {
  detail::SortedTable<uint32_t, TextureHandleEntry> handlesByTexture;
  detail::SortedTable<uint32_t, HandleKeySet> handlesBySampler;
  detail::SortedTable<uint64_t, HandleInfo> handleInfo;
  /// Sampler-state hash -> sampler-state index.
  detail::SortedTable<uint64_t, uint32_t> samplerStateIndex;
  uint32_t nextSurfaceIndex = 0;
  uint32_t nextSamplerIndex = kReservedBindlessSamplerIndexes;
  detail::SortedTable<uint64_t, ResidencyRecord*> residency;
  ResidencyRecord* residentList = nullptr;
  ResidencyRecord* pendingNonResidentList = nullptr;
  ImplicitHandle* implicitHandles = nullptr;
  uint32_t implicitCount = 0;
  uint32_t implicitCapacity = 0;
  /// Set by the first handle creation; never cleared.
  uint8_t handlesInUse = 0;
  /// Four words per entry: (0,0,0,0), (0,0,0,1), (1,1,1,0), (1,1,1,1) as
  /// floats, then the same as integers.
  uint32_t borderPalette[kBorderPaletteEntries][4];
  /// Where each palette entry lies (the border-colour pointer).
  uint32_t borderPaletteOffsets[kBorderPaletteEntries] = {};

  BindlessHandleTable();

  /// The texture of \p name has a handle.
  bool isTextureReferenced(uint32_t name) const { return handlesByTexture.find(name) != nullptr; }
  /// The sampler of \p name has a handle.
  bool isSamplerReferenced(uint32_t name) const { return handlesBySampler.find(name) != nullptr; }
  /// Some handle was ever made: the batch hooks have work.
  bool hasResidentHandles() const { return handlesInUse != 0; }

  /// Forget every handle of a texture or sampler name (its object is being
  /// destroyed); residency records and heap entries stay.
  void releaseTextureHandles(uint32_t name);
  void releaseSamplerHandles(uint32_t name);

  /// The next surface or sampler index, 0 when the counter is exhausted.
  /// Without the separate sampler heap sampler states take surface indexes.
  uint32_t allocateSurfaceIndex();
  uint32_t allocateSamplerIndex(bool separateSamplerHeap);

  /// The key of a handle already made from \p descriptor for the texture
  /// \p textureName, 0 when there is none.
  uint64_t existingHandle(uint32_t textureName, const uint32_t descriptor[6]) const;

  /// Appends an implicit use of \p key holding a reference on \p texture
  /// and \p sampler (either may be null); false when the list cannot grow
  /// (nothing is held then).
  bool addImplicitHandle(uint64_t key, TextureObject* texture, SamplerObject* sampler);

  /// The record of \p key when the handle is resident (linked and not
  /// pending), else null.
  ResidencyRecord* residentRecord(uint64_t key) const;
};

/// The table of a new context, or null when it cannot be allocated.
BindlessHandleTable* createBindlessHandleTable();
/// Releases every reference the table holds and frees it; installs nothing.
void destroyBindlessHandleTable(GlContext* ctx, BindlessHandleTable* table);

/// Installs the batch-restart hooks of \p ctx's table in its hardware half.
void installBindlessBatchHooks(GlContext* ctx);

/// The context's hardware context keeps a separate heap of sampler states.
bool usesSeparateSamplerHeap(const GlContext* ctx);

/// The handle creations of the GL getters and of the draw-time implicit
/// forms: the handle's key, 0 when the texture's border colour matches no
/// palette entry, or 0 after GL_OUT_OF_MEMORY when an index or a heap entry
/// cannot be had. \p sampler is null for the texture's own parameters.
uint64_t createTextureHandle(GlContext* ctx, TextureObject& texture, SamplerObject* sampler);
/// Image handles; 0 when the scratch image unit refuses the parameters
/// or after GL_OUT_OF_MEMORY.
uint64_t createImageHandle(GlContext* ctx, uint32_t textureName, int32_t level, bool layered, int32_t layer,
                           GLenum format);

/// The implicit getters of the draw path: like the GL getters without GL
/// errors and without the completeness test; 0 for a missing texture or
/// sampler or a failing border colour. Every key returned is added to the
/// open batch's implicit handles.
uint64_t getTextureHandleCore(BindlessHandleTable* table, GlContext* ctx, uint32_t textureName);
uint64_t getTextureSamplerHandleCore(BindlessHandleTable* table, GlContext* ctx, uint32_t textureName,
                                     uint32_t samplerName);
uint64_t getImageHandleCore(BindlessHandleTable* table, GlContext* ctx, uint32_t textureName, int32_t level,
                            bool layered, int32_t layer, GLenum format);

/// What writeBindlessTextureSurfaceState did.
enum class BindlessSurfaceWrite : uint8_t {
  Written,
  /// No texture of that name, or one without GPU memory (neither a
  /// storage resource nor a buffer's): the entry is left as it was.
  NothingToWrite,
  /// The heap could not hold the entry.
  HeapFailed,
};

/// Writes the surface state the texture named \p textureName is sampled
/// through into entry \p index of \p heap. The caller holds the texture
/// table's lock.
BindlessSurfaceWrite writeBindlessTextureSurfaceState(GlContext* ctx, uint32_t textureName, BindlessHandleHeap& heap,
                                                      uint32_t index);

/// The batch hooks. Before submission: every resident (not pending) and
/// every implicit handle's texture is declared to the batch once. After the
/// next batch has started: the palette, without the separate sampler heap.
/// At the end: pending records are freed with the implicit handles'
/// references.
void addResidentHandlesToBatch(BindlessHandleTable* table, GlContext* ctx);
void writeBorderPalette(BindlessHandleTable* table, GlContext* ctx);
void sweepNonResident(BindlessHandleTable* table, GlContext* ctx);

/// The residency calls of texture handles (\p image false: kinds 0 and 1)
/// and image handles, with their GL errors.
void makeHandleResident(GlContext* ctx, uint64_t value, bool image);
void makeHandleNonResident(GlContext* ctx, uint64_t value, bool image);
bool isHandleResident(GlContext* ctx, uint64_t value, bool image);

/// The context's table (null before creation and in contexts without one).
BindlessHandleTable* bindlessTableOf(const GlContext* ctx);

/// Whether a texture with a handle of \p ctx's table is a buffer texture
/// whose attachment is \p buffer: the buffer's storage is then frozen.
/// Takes the texture table's lock.
bool isBufferBehindTextureHandle(const GlContext* ctx, const BufferObject* buffer);

} // namespace qa
