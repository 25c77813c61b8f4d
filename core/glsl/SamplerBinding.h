// The sampler elements of a program and the draw-time binding of the
// textures they name. Each element of every sampler uniform has a record
// (ProgramSamplerElement, core/context/ObjectKinds.h): its target class,
// where its current unit lives and the stages that sample it. Before a
// draw, each element's unit gets the texture bound there for the element's
// class when that texture can be sampled with the sampler state in force,
// else the context's dummy texture of the class; then each stage that
// samples the element has its sampler state built.
//
// Whether a texture can be sampled is remembered per texture for the
// sampler state and the texture contents it was decided for, so that a
// draw with nothing changed decides nothing again. Everything here runs
// under the texture table's lock: textures are shared.
#pragma once

#include <cstdint>

namespace qa {

struct Framebuffer;
struct GlContext;
struct ProgramObject;
struct SamplerParams;
struct TextureObject;

/// The index of stage \p stage (0 VS, 1 TCS, 2 TES, 3 GS, 4 FS, 5 CS) in
/// the hardware context's per-stage arrays (vertex, geometry, fragment,
/// tessellation control, tessellation evaluation, compute).
int32_t hardwareStageIndex(uint32_t stage);

/// Fills the program's samplerElements and samplerStageFlags from its
/// sampler uniforms, in order, one record per array element, up to
/// samplerElementCount. An element of a uniform with an explicit binding
/// holds binding + element index (the last unit for any beyond it), in its
/// location's value slot and in its stages' sampler records.
void buildSamplerElements(ProgramObject& program);

/// The sampler state texture \p texture is sampled with on \p unit: the
/// unit's sampler object's, else the texture's own.
const SamplerParams& samplerStateInForce(const GlContext* ctx, uint32_t unit, const TextureObject& texture);

/// Refreshes the binding of \p texture for sampling with \p sampler:
/// \p bindingValue receives the levels it can be sampled from. False when
/// it cannot be sampled at all (an incomplete texture, a buffer texture
/// without buffer).
bool updateBufferTextureBinding(GlContext* ctx, TextureObject& texture, const SamplerParams& sampler,
                                uint32_t& bindingValue);

/// The usability rule of a texture of class \p targetClass with
/// \p sampler: an external texture (while GL_OES_EGL_image_external_essl3
/// is on) wants GL_NEAREST or GL_LINEAR minification and clamp-to-edge s
/// and t wraps; an integer texture other than a buffer texture, and one
/// whose format needs it, wants nearest filtering (GL_NEAREST or
/// GL_NEAREST_MIPMAP_NEAREST minification, GL_NEAREST magnification); then
/// updateBufferTextureBinding must succeed.
bool isTextureUsable(GlContext* ctx, TextureObject& texture, uint32_t targetClass, const SamplerParams& sampler,
                     uint32_t& bindingValue);

/// Makes the context's dummy texture of \p targetClass (its integer form
/// when the texture bound for that class has an integer format) the
/// unit's current texture, with binding value 0.
void bindDummyTexture(GlContext* ctx, uint32_t unit, uint32_t targetClass);

/// The sampling sink of the context's surface accesses: after a tracker
/// of \p texture (a TextureObject) took an event, the texture's surface
/// states are marked for a rebuild (its surface-state-valid byte cleared,
/// flag-word bits 40 and 50 set, kept past a validation running now) when
/// its planes' trackers moved on since they were built or sampling it still
/// needs events. \p context is the GlContext.
void refreshSampledTextureState(void* context, void* texture);

/// Records the context's current batch in the texture's memory; true when
/// that changed the record.
bool markTextureInUse(GlContext* ctx, TextureObject& texture);

/// Revalidates the level storage of \p texture for the levels of
/// \p neededLevels; false when it cannot be had.
bool validateTextureStorage(GlContext* ctx, TextureObject* texture, uint32_t neededLevels);
using TextureStorageValidator = bool (*)(GlContext* ctx, TextureObject* texture, uint32_t neededLevels);
/// Installs the validator validateTextureStorage runs and returns the
/// previous one; null installs the level-storage check
/// (core/pixel/LevelSurfaceMoves.h), which runs from the start.
TextureStorageValidator setTextureStorageValidator(TextureStorageValidator validator);

/// The sampler state of \p texture sampled with \p p on \p unit (the
/// unit's LOD bias joins the block's) and the border colour its format
/// reads.
void encodeSamplerState(GlContext* ctx, const TextureObject& texture, const SamplerParams& p, uint32_t unit,
                        uint32_t state[4], uint32_t border[4]);

/// Rebuilds the texture's surface states when its surface-state-valid flag
/// is clear; false when the texture has no storage to sample yet.
bool ensureSampledSurfaceState(GlContext* ctx, TextureObject& texture);

/// What sampling \p texture outside a binding table needs: the sampled
/// plane of a storage split into planes told, then ensureSampledSurfaceState.
bool prepareSampledTexture(GlContext* ctx, TextureObject& texture);

/// Builds the sampler state of binding-table slot \p slot of hardware
/// stage \p hardwareStage for sampling \p texture with \p sampler on
/// texture unit \p unit (whose LOD bias joins the sampler's);
/// \p stageFlag is the element's samplerStageFlags byte: the texture's
/// surface states are made valid, its cached sampler pair refreshed and
/// both bound to the slot. False when the stage cannot take it or the
/// texture's surface state cannot be made valid.
bool buildSamplerState(GlContext* ctx, TextureObject& texture, const SamplerParams& sampler, uint32_t unit,
                       int32_t slot, int32_t hardwareStage, uint8_t stageFlag);

/// Folds the hardware half's requests on its stages' sampler tables into
/// their dirty bits and clears the tables flagged for reset; the first
/// step of every texture binding.
void foldSamplerTableRequests(GlContext* ctx);

/// Bit 1 (value 2) of "OGL_auxEnableCcsLosslessCompr".
bool isAuxLosslessComprBit2Set();

/// The draw framebuffer object whose attached textures are prepared before
/// they are sampled: one with a texture attached while
/// isAuxLosslessComprBit2Set; else null.
const Framebuffer* attachedTexturesToPrepare(const GlContext* ctx);

/// Brings the surface of \p texture, when it is attached to
/// \p framebuffer, to access mode 3: sampled while attached for rendering.
void prepareAttachedTextureForSampling(GlContext* ctx, const Framebuffer& framebuffer, TextureObject& texture);

/// The draw-time binding of \p program's (or pipeline's) sampler elements
/// (see the file comment). A texture whose storage cannot be validated, or
/// a stage that cannot take a sampler state, binds the default programs,
/// records GL_INVALID_OPERATION and ends the binding: false. Unusable
/// textures are replaced silently.
bool bindSamplerTextures(ProgramObject& program, GlContext* ctx);

/// The draw path's call: bindSamplerTextures on the current program when
/// it is linked, else on the bound pipeline; true when there is neither.
bool bindCurrentSamplerTextures(GlContext* ctx);

} // namespace qa
