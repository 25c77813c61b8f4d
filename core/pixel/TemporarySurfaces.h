// Scratch GPU surfaces of the copies that go through one: a texture image
// copy or glCopyPixels calls the hook, then createTempSurface, and
// destroyTempSurface when the copy is done. The caller record is the
// caller's own and is not read.
//
// A temporary is a linear two-dimensional surface of width x height texels
// in one pixel format: the CPU writes or reads its rows at its row pitch
// while the GPU blits into or out of it. It belongs to the caller until
// destroyTempSurface.
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;
struct PixelFormatDescriptor;

namespace resources {
class ImageResource;
}

/// Gives \p resource a linear two-dimensional allocation of \p width x
/// \p height texels laid out as \p format, on the context's device: a
/// cached buffer when bit 1 of OGL_enableAllocationReuse allows it, and an
/// allocation refused for lack of memory tried once more after the
/// context's batch was submitted. False after recording GL_OUT_OF_MEMORY
/// when the format has no such layout or the device refuses the
/// allocation; the resource then holds no buffer.
bool allocateSurfaceResource(resources::ImageResource& resource, GlContext* ctx, uint32_t width, uint32_t height,
                             const PixelFormatDescriptor* format);

/// The same with \p levels mip levels, level 0 of \p width x \p height
/// and each next one halved (at least 1): the scratch chain a texture's
/// generated levels are drawn into before the CPU reads them back.
bool allocateSurfaceResourceLevels(resources::ImageResource& resource, GlContext* ctx, uint32_t width,
                                   uint32_t height, uint32_t levels, const PixelFormatDescriptor* format);

/// The same for a three-dimensional chain whose level 0 is \p width x
/// \p height x \p depth, every side halved per level (at least 1).
bool allocateVolumeSurfaceResource(resources::ImageResource& resource, GlContext* ctx, uint32_t width,
                                   uint32_t height, uint32_t depth, uint32_t levels,
                                   const PixelFormatDescriptor* format);

/// Runs before createTempSurface; nothing to prepare.
void beginTempSurfaceHook(void* callerRecord);

/// A new scratch surface of \p width x \p height texels in \p formatRecord's
/// layout, or null when it cannot be allocated (GL_OUT_OF_MEMORY is then
/// recorded and nothing is left allocated).
GpuResource* createTempSurface(void* callerRecord, GlContext* ctx, uint32_t width, uint32_t height,
                               const PixelFormatDescriptor* formatRecord);

/// Releases \p resource's allocation through the context's command buffer
/// (unmapping it first when the CPU still holds it) and deletes the
/// resource; nothing for null.
void destroyTempSurface(void* callerRecord, GlContext* ctx, GpuResource* resource);

/// The row pitch in bytes of a temporary's allocation; 0 without one.
uint32_t tempSurfacePitch(const GpuResource* resource);

} // namespace qa
