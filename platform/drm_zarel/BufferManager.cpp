//===- platform/drm_zarel/BufferManager.cpp - libdrm_zarel.so.1 -----------===//
//
// The buffer-manager library over the m407 kernel driver. Everything it
// knows of the GPU it learns through ioctls on the device fd, so it works
// in any host where the kernel (or its stand-in) answers them.
//
// Buffer objects, execution and hardware contexts need the kernel's buffer
// requests; until the device models them those entry points report
// failure (null, or -ENODEV).
//
//===----------------------------------------------------------------------===//

#include "platform/drm_zarel/drm_zarel.h"

#include <cerrno>
#include <cstdlib>
#include <xf86drm.h>

struct drm_zarel_bufmgr {
  int fd;
  int batch_size;
  int reuse;
  int debug;
  int vma_cache_size;
};

namespace {

/// The m407 register read: offset in, value out.
struct RegisterRead {
  uint64_t offset;
  uint64_t value;
};
constexpr unsigned long RegisterReadRequest = 0xc0106471;

/// The answer of an entry point that needs kernel buffer objects.
int noBuffers() { return -ENODEV; }

} // namespace

extern "C" {

drm_zarel_bufmgr *drm_zarel_bufmgr_gem_init(int fd, int batch_size) {
  if (fd < 0)
    return nullptr;
  auto *Mgr = static_cast<drm_zarel_bufmgr *>(std::calloc(1, sizeof(drm_zarel_bufmgr)));
  if (!Mgr)
    return nullptr;
  Mgr->fd = fd;
  Mgr->batch_size = batch_size;
  return Mgr;
}

void drm_zarel_bufmgr_gem_enable_reuse(drm_zarel_bufmgr *bufmgr) { bufmgr->reuse = 1; }
void drm_zarel_bufmgr_set_debug(drm_zarel_bufmgr *bufmgr, int enable) { bufmgr->debug = enable; }
void drm_zarel_bufmgr_destroy(drm_zarel_bufmgr *bufmgr) { std::free(bufmgr); }
void drm_zarel_bufmgr_gem_set_vma_cache_size(drm_zarel_bufmgr *bufmgr, int limit) {
  bufmgr->vma_cache_size = limit;
}

int drm_zarel_get_aperture_sizes(int, uint64_t *, uint64_t *) { return noBuffers(); }

int drm_zarel_reg_read(drm_zarel_bufmgr *bufmgr, uint32_t offset, uint64_t *result) {
  RegisterRead Read = {offset, 0};
  if (drmIoctl(bufmgr->fd, RegisterReadRequest, &Read) != 0)
    return -errno;
  *result = Read.value;
  return 0;
}

int m407ExtIoctl(int fd, unsigned long request, void *arg) { return drmIoctl(fd, request, arg); }

drm_zarel_bo *drm_zarel_bo_alloc(drm_zarel_bufmgr *, const char *, unsigned long, unsigned int) {
  return nullptr;
}
drm_zarel_bo *drm_zarel_bo_alloc_vmap(drm_zarel_bufmgr *, const char *, void *, uint32_t,
                                      uint32_t, unsigned long, unsigned long) {
  return nullptr;
}
drm_zarel_bo *drm_zarel_bo_gem_create_from_name(drm_zarel_bufmgr *, const char *, unsigned int) {
  return nullptr;
}
drm_zarel_bo *drm_zarel_bo_gem_create_from_prime(drm_zarel_bufmgr *, int, int) { return nullptr; }

// Without buffer objects no caller holds one; these accept any they get.
void drm_zarel_bo_use_48b_address_range(drm_zarel_bo *, uint32_t) {}
void drm_zarel_bo_reference(drm_zarel_bo *) {}
void drm_zarel_bo_unreference(drm_zarel_bo *) {}
void drm_zarel_bo_wait_rendering(drm_zarel_bo *) {}
void drm_zarel_gem_bo_clear_relocs(drm_zarel_bo *, int) {}

int drm_zarel_bo_disable_reuse(drm_zarel_bo *) { return noBuffers(); }
int drm_zarel_bo_gem_export_to_prime(drm_zarel_bo *, int *) { return noBuffers(); }
int drm_zarel_bo_flink(drm_zarel_bo *, uint32_t *) { return noBuffers(); }
int drm_zarel_bo_get_tiling(drm_zarel_bo *, uint32_t *, uint32_t *) { return noBuffers(); }
int drm_zarel_bo_set_tiling(drm_zarel_bo *, uint32_t *, uint32_t) { return noBuffers(); }
int drm_zarel_bo_map(drm_zarel_bo *, int) { return noBuffers(); }
int drm_zarel_bo_unmap(drm_zarel_bo *) { return noBuffers(); }
int drm_zarel_gem_bo_map_unsynchronized(drm_zarel_bo *) { return noBuffers(); }
int drm_zarel_gem_bo_map_gtt(drm_zarel_bo *) { return noBuffers(); }
int drm_zarel_gem_bo_unmap_gtt(drm_zarel_bo *) { return noBuffers(); }
int drm_zarel_gem_bo_map_wc_unsynchronized(drm_zarel_bo *) { return noBuffers(); }
int drm_zarel_gem_bo_map_wc(drm_zarel_bo *) { return noBuffers(); }
int drm_zarel_gem_bo_unmap_wc(drm_zarel_bo *) { return noBuffers(); }
int drm_zarel_bo_subdata(drm_zarel_bo *, unsigned long, unsigned long, const void *) {
  return noBuffers();
}
int drm_zarel_bo_busy(drm_zarel_bo *) { return 0; }
int drm_zarel_gem_bo_wait(drm_zarel_bo *, int64_t) { return noBuffers(); }
int drm_zarel_bo_pin(drm_zarel_bo *, uint32_t) { return noBuffers(); }
int drm_zarel_bo_unpin(drm_zarel_bo *) { return noBuffers(); }
int drm_zarel_bo_emit_reloc(drm_zarel_bo *, uint32_t, drm_zarel_bo *, uint32_t, uint32_t,
                            uint32_t) {
  return noBuffers();
}
int drm_zarel_bo_references(drm_zarel_bo *, drm_zarel_bo *) { return 0; }
int drm_zarel_gem_bo_get_reloc_count(drm_zarel_bo *) { return 0; }
int drm_zarel_bo_exec(drm_zarel_bo *, int, void *, int, int) { return noBuffers(); }
int drm_zarel_bo_fence_exec(drm_zarel_bo *, int, void *, int, int, int, int *) {
  return noBuffers();
}
int drm_zarel_bo_mrb_exec(drm_zarel_bo *, int, void *, int, int, unsigned int) {
  return noBuffers();
}
int drm_zarel_bo_mrb_fence_exec(drm_zarel_bo *, int, void *, int, int, unsigned int, int, int *) {
  return noBuffers();
}

drm_zarel_context *drm_zarel_gem_context_create(drm_zarel_bufmgr *) { return nullptr; }
void drm_zarel_gem_context_destroy(drm_zarel_context *) {}
int drm_zarel_gem_bo_context_exec(drm_zarel_bo *, drm_zarel_context *, int, unsigned int) {
  return noBuffers();
}
int drm_zarel_gem_bo_context_fence_exec(drm_zarel_bo *, drm_zarel_context *, int, unsigned int,
                                        int, int *) {
  return noBuffers();
}
int drm_zarel_get_reset_stats(drm_zarel_context *, uint32_t *, uint32_t *, uint32_t *) {
  return noBuffers();
}
int drm_zarel_perfmon_load_config(int, drm_zarel_context *, uint32_t *, uint32_t *) {
  return noBuffers();
}
int drm_zarel_perfmon_get_hw_ctx_id(int, drm_zarel_context *, uint32_t *) { return noBuffers(); }

int drm_zarel_bo_create_userdata_blk(drm_zarel_bo *, uint32_t, uint32_t, const void *,
                                     uint32_t *) {
  return noBuffers();
}
int drm_zarel_bo_set_userdata_blk(drm_zarel_bo *, uint32_t, uint32_t, const void *, uint32_t *) {
  return noBuffers();
}
int drm_zarel_bo_get_userdata_blk(drm_zarel_bo *, uint32_t, uint32_t, void *, uint32_t *) {
  return noBuffers();
}

} // extern "C"
