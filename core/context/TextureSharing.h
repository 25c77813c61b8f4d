// How a texture's GPU memory is described to the compute runtime that
// shares the process: which buffer is exported (the storage's own, the
// depth plane of a split 24-bit depth-stencil storage, a combined copy of
// a split float depth-stencil storage's planes, or a buffer texture's
// store), its layout and formats, whether the open batch still uses it,
// and the compression buffer of a multisampled colour texture. The first
// export of a storage decides its export kind, kept until the storage's
// memory is released.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct SharedTextureDesc;
struct TextureExportState;
struct TextureObject;

/// Exports \p buffer (its descriptor made once and cached) into \p primeFd
/// and \p resourceDesc, and sets \p busy to 1 when the context's open
/// batch still uses it. False when there is no buffer or it cannot be
/// exported.
bool exportSharedKernelBuffer(GlContext* ctx, KernelBuffer* buffer, int32_t& primeFd, const void*& resourceDesc,
                              uint8_t& busy);

/// Fills \p desc for \p texture, found by name and revalidated under the
/// texture table's lock, which the caller holds. False when no buffer can
/// be exported: the storage has no memory, a buffer texture's store
/// cannot be described (its status in the desc), a depth-stencil format
/// has other than 24 or 32 depth bits, the combined copy of a float
/// depth-stencil storage cannot be made (GL_OUT_OF_MEMORY when memory
/// ran out) or filled, or a compression buffer in use cannot be
/// exported. The caller flushes the context's rendering when the desc
/// says busy.
bool describeTextureForSharing(GlContext* ctx, TextureObject& texture, SharedTextureDesc& desc);

/// Exports the buffer of the storage-wide resource, else of the selected
/// plane's tracking (the depth plane for a depth-stencil format). True
/// without an export when neither exists.
bool exportTexturePlaneBuffer(TextureExportState& state, GlContext* ctx, TextureObject& texture,
                              SharedTextureDesc& desc);

/// Sends the depth plane of \p texture (a 24-bit depth-stencil storage
/// split into planes) the event the runtime's access needs: sampling
/// through the aux surface or past it when \p sampled, else read-write.
/// An event goes out only when a machine of the plane listens to it, or
/// whenever "OGL_surfResEventAlwaysActive" is set. The texture's sampled
/// plane is not changed. Always true.
bool notifyTextureForSharedAccess(GlContext* ctx, TextureObject& texture, bool sampled);

} // namespace qa
