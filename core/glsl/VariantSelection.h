//===- core/glsl/VariantSelection.h - From a stage key to its variant ------===//
//
// One algorithm, variant resolution, takes every stage's key to the
// compiled variant a draw binds:
//
//  1. the fast path: the key of the context's last-used node, found
//     through the hardware context's remembered view of the cache, with no
//     lock and no map search;
//  2. the context's own inner map, searched without a lock (it belongs to
//     the thread the context is current on);
//  3. the shared variant map under the cache mutex: a key another context
//     compiled is taken as it is; a key no context has seen is compiled,
//     uploaded and given its hardware state there, and every new key but a
//     cache's first posts "… shader recompiled due to state change." when
//     the context's debug output is on.
//
// A key whose compile or build failed stays in the variant map without a
// usable variant and fails at once on every later draw.
//
// The callers: each stage cache's lookupOrCompile (registration, then the
// first variant and the cache state derived from it), the hardware
// context's selection of the optional stages (geometry, domain, hull) for a
// draw, the vertex, fragment and compute lookups of the draw and dispatch
// paths, and the prebuilt internal fragment variants.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_VARIANTSELECTION_H
#define QA_CORE_GLSL_VARIANTSELECTION_H

#include "core/glsl/ShaderVariantCache.h"

#include <cstdint>
#include <vector>

namespace qa {

struct GlContext;
struct GpuContextState;
struct HardwareContext;
struct ShaderDeclInfo;

/// The hardware half of \p ctx.
GpuContextState &gpuStateOf(GlContext *ctx);

/// Packed-flags byte \p byte (0, 1, 4-7) and the words at bytes 8 and 12 of
/// a stage's metadata.
uint8_t packedFlagByte(const ShaderMetadata &metadata, uint32_t byte);
uint32_t packedFlagWord(const ShaderMetadata &metadata, uint32_t byte);

/// Clears \p ctx's remembered view of \p cache (every stage slot that
/// names it); nothing for a null context.
void forgetRememberedEntry(const GlContext *ctx, const ShaderVariantCache *cache);

//===-- Resolution for the draw and dispatch paths -------------------------===//

/// \p ctx's variant of \p key in \p cache: its back-end output, or null
/// when the cache is invalid or the key's compile or build failed. \p ctx
/// must be registered with the cache (its lookupOrCompile or
/// registerContextWithStageCaches ran for it).
const uint8_t *resolveVertexVariant(GlContext *ctx, VertexShaderVariantCache &cache, const VertexVariantKey &key);
const uint8_t *resolveFragmentVariant(GlContext *ctx, FragmentShaderVariantCache &cache,
                                      const FragmentVariantKey &key);
const uint8_t *resolveComputeVariant(GlContext *ctx, ComputeShaderVariantCache &cache, const ComputeVariantKey &key);

/// Enters \p ctx into \p cache's per-context map (seeded with the cache's
/// last variant once the cache has one) and points its last-used node at
/// the seed.
void registerContextWithCache(ShaderVariantCache &cache, GlContext *ctx);

/// The variant of the hardware context's current key in a vertex,
/// fragment or compute \p cache, compiled now when no context has it; the
/// other stages are resolved by the draw's selection of their variant.
void resolveCurrentVariant(GlContext *ctx, ShaderVariantCache &cache);

/// Enters \p ctx into \p cache's per-context map the way a context new to
/// a program starts: its inner map holds the cache's default variant (the
/// first one compiled, under its key) once the cache has one, and its
/// last-used node is the inner map's end. An entry \p ctx already has is
/// left as it is. Answers \p ctx's view of its entry; never another
/// context's.
PerContextView addContextVariantEntry(ShaderVariantCache &cache, const GlContext *ctx);

/// Removes \p ctx's entry (its inner map with it) from \p cache's
/// per-context map and clears the context's remembered view of the cache;
/// nothing for a context that never used the cache.
void unregisterContextFromCache(ShaderVariantCache &cache, GlContext *ctx);

/// The contexts with an entry in \p cache's per-context map, read under
/// the cache's mutex.
std::vector<const GlContext *> contextsWithEntries(ShaderVariantCache &cache);

//===-- Selection of the optional stages ------------------------------------===//

/// Resolves the hardware context's current key of the stage in its bound
/// cache (returned in \p outCache) and installs the variant's binding
/// state: \p outBackEndOutput the variant's back-end output, or null with
/// the hardware context's stage state untouched (the draw is abandoned).
void selectGeometryVariant(GlContext *ctx, ShaderVariantCache *&outCache, const uint8_t *&outBackEndOutput);
void selectDomainVariant(GlContext *ctx, ShaderVariantCache *&outCache, const uint8_t *&outBackEndOutput);
void selectHullVariant(GlContext *ctx, ShaderVariantCache *&outCache, const uint8_t *&outBackEndOutput);

/// Whether a vertex bind from the input declaration \p outgoing to
/// \p incoming (null for an empty slot or a stage without one) changes
/// what the vertex fetch reads: unchanged only when both may be compared
/// field by field (flag byte 0 bit 0), describe the same inputs (their
/// count, their slots in input order, the highest slot, the highest slot
/// that is no system value, the system value count) and pair the same
/// number of 64-bit slots.
bool vertexInputsChange(const ShaderDeclInfo *outgoing, const ShaderDeclInfo *incoming);

/// Bind (or, with null, unbind) the stage's cache in the hardware context;
/// a change marks the stage's variant state dirty. A vertex bind whose
/// inputs change (vertexInputsChange) tells the context's sink. A vertex,
/// domain or geometry bind that changes the slot puts the hardware
/// context's enabled clip planes into the key of the new last stage before
/// rasterisation (updateUserClipPlaneKeys). A domain or geometry bind that
/// changes the slot leaves the stage's recorded primitive not valid until
/// its caller records the context's variant (recordDomainPrimitive,
/// recordGeometryPrimitive).
void bindVertexProgram(HardwareContext &hw, const ShaderVariantCache *cache);
void bindFragmentProgram(HardwareContext &hw, const ShaderVariantCache *cache);
void bindComputeProgram(HardwareContext &hw, const ShaderVariantCache *cache);
void bindHullProgram(HardwareContext &hw, const ShaderVariantCache *cache);
void bindDomainProgram(HardwareContext &hw, const ShaderVariantCache *cache);
/// glPatchParameteri(GL_PATCH_VERTICES, \p vertices) once validated: the
/// context's count, which the bound hull program's key and patch take, and
/// through them the bound domain program's.
void setContextPatchVertices(HardwareContext &hw, uint32_t vertices);
void bindGeometryProgram(HardwareContext &hw, const ShaderVariantCache *cache);

/// Copies the hardware context's fragment bit 5 copy into bit 1 of byte 0
/// of the bound fragment cache's code-generation output.
void syncFragmentKeySampleShading(HardwareContext &hw);

//===-- Key images ---------------------------------------------------------===//

/// The user clip planes in the stage keys: the last stage before
/// rasterisation (geometry, else domain, else vertex) takes the clip-plane
/// flag of its key, with \p enabledPlanes as the key's plane mask, while
/// its program writes clip distances and some plane is enabled; every other
/// key of the three drops the flag and its mask. A key image that changes
/// marks its stage's key changed. The same stage, and no other, takes the
/// plane equations among its driver entries.
void updateUserClipPlaneKeys(HardwareContext &hw, uint32_t enabledPlanes);

/// The stage keys of the hardware context's current key images.
VertexVariantKey currentVertexKey(const HardwareContext &hw);
HullVariantKey currentHullKey(const HardwareContext &hw);
DomainVariantKey currentDomainKey(const HardwareContext &hw);
GeometryVariantKey currentGeometryKey(const HardwareContext &hw);
FragmentVariantKey currentFragmentKey(const HardwareContext &hw);
/// The current fragment key of \p ctx's hardware context with the draw
/// state's fields composed for the fragment program of \p metadata (null:
/// none), which a link compiles its first variant for; the zero key for a
/// context without a hardware context.
FragmentVariantKey contextFragmentKey(GlContext *ctx, const ShaderMetadata *metadata);
ComputeVariantKey currentComputeKey(const HardwareContext &hw);

//===-- The hardware program's stage set-up -------------------------------===//

/// Variant resolution of \p key (of \p cache's key type) for \p ctx
/// through its per-context entry, which is entered first when missing; a
/// vertex or fragment cache without per-context maps resolves in its own
/// variant map, its last-used node standing in for the context's, without
/// taking the cache mutex (the caller holds it). A
/// variant new to the cache takes \p preloaded (one reference more) when it
/// is given and is compiled from the key otherwise. The variant, or null
/// when the cache is invalid or the key's compile, upload or build failed;
/// \p isNew is set when this call made the variant.
const CompiledVariant *resolveStageVariant(GlContext *ctx, ShaderVariantCache &cache, const void *key,
                                           ExecutableShader *preloaded, bool &isNew);

/// The variant of a node \p cache's variant map has just taken for \p key:
/// \p preloaded (one reference more) or a compile, then the stage's upload
/// and hardware state. False when the compile failed, the executable has
/// no output of the stage or the upload or build failed (the executable
/// then dropped), so that the key fails from now on.
bool fillStageVariant(GlContext *ctx, ShaderVariantCache &cache, const void *key, CompiledVariant &variant,
                      ExecutableShader *preloaded);

/// The completion of lookupOrCompile on the variant a resolution gave
/// (null when it failed): the cache's current back-end output, constant
/// slot records and constant-buffer mask, initialised = 1; valid = 0 when
/// the variant or its output is missing.
void completeStageLookup(ShaderVariantCache &cache, const CompiledVariant *variant, bool isNew);

/// The constant-buffer slots the push entries of a StageKernelInfo name,
/// as a bit mask (0 when its slot mask is 0 or there is none).
uint32_t pushEntrySlotMask(const uint8_t *kernelInfo);

//===-- Constant slot records ----------------------------------------------===//

/// Builds \p cache's constant slot records of the default binding slot
/// from a StageKernelInfo's push entries, placing components from
/// destination register \p startRegister on. False when the records cannot
/// be allocated.
bool buildConstantSlotRecords(ShaderVariantCache &cache, const uint8_t *kernelInfo, uint32_t startRegister);

} // namespace qa

#endif // QA_CORE_GLSL_VARIANTSELECTION_H
