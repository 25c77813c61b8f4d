/*===- platform/drm_zarel/drm_zarel.h - The buffer-manager library's API -===*
 *
 * The interface of libdrm_zarel.so.1, the GPU buffer-manager library over
 * the m407 kernel driver: buffer managers, buffer objects, relocations,
 * mapping, execution, sharing and hardware contexts. It talks to the kernel
 * only through ioctls on the device fd it is given.
 *
 *===---------------------------------------------------------------------===*/

#ifndef QA_PLATFORM_DRM_ZAREL_H
#define QA_PLATFORM_DRM_ZAREL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares a C interface in which a buffer manager, made from a device fd, is the starting point
   for buffer objects and hardware contexts. A caller allocates or imports an object, maps it to
   fill it, emits relocations to the objects it refers to, and hands it to one of the exec calls.
   The manager and context are incomplete types, so callers can hold only pointers to them. Linkage
   is C, so symbol names carry no parameter types and a changed signature still links with old
   callers. */
typedef struct drm_zarel_bufmgr drm_zarel_bufmgr;
typedef struct drm_zarel_context drm_zarel_context;

/* A buffer object. Its callers read these fields directly. */
typedef struct drm_zarel_bo {
  /* With 64-bit pointers the fields sit at byte offsets 0, 8, 16, 24, 32 and 40, and four bytes of
     padding bring the struct to 48. Inserting or reordering fields breaks callers already compiled
     against these offsets, with no link error to show it. */
  uint64_t size;
  uint64_t align;
  uint64_t offset64;      /* GPU address the kernel last gave the object */
  void *virt;             /* CPU mapping, null while unmapped */
  drm_zarel_bufmgr *bufmgr;
  uint32_t handle;        /* kernel handle */
} drm_zarel_bo;

drm_zarel_bufmgr *drm_zarel_bufmgr_gem_init(int fd, int batch_size);
void drm_zarel_bufmgr_gem_enable_reuse(drm_zarel_bufmgr *bufmgr);
void drm_zarel_bufmgr_set_debug(drm_zarel_bufmgr *bufmgr, int enable);
void drm_zarel_bufmgr_destroy(drm_zarel_bufmgr *bufmgr);
void drm_zarel_bufmgr_gem_set_vma_cache_size(drm_zarel_bufmgr *bufmgr, int limit);
/* Takes the fd rather than a manager, so it can be asked before a manager exists. */
int drm_zarel_get_aperture_sizes(int fd, uint64_t *mappable, uint64_t *total);
int drm_zarel_reg_read(drm_zarel_bufmgr *bufmgr, uint32_t offset, uint64_t *result);

/* The size is an unsigned long, 64 bits wide on 64-bit Linux but 32 on a 32-bit build, although
   the object's size field has 64 bits on both. */
drm_zarel_bo *drm_zarel_bo_alloc(drm_zarel_bufmgr *bufmgr, const char *name,
                                 unsigned long size, unsigned int alignment);
/* An object the GPU renders into; the same as drm_zarel_bo_alloc here. */
drm_zarel_bo *drm_zarel_bo_alloc_for_render(drm_zarel_bufmgr *bufmgr, const char *name,
                                            unsigned long size, unsigned int alignment);
/* An object over size bytes of the caller's memory at addr, with that tiling. */
drm_zarel_bo *drm_zarel_bo_alloc_vmap(drm_zarel_bufmgr *bufmgr, const char *name,
                                      void *addr, uint32_t tiling, uint32_t stride,
                                      unsigned long size, unsigned long flags);
void drm_zarel_bo_use_48b_address_range(drm_zarel_bo *bo, uint32_t enable);
/* Pair each reference taken here with one drm_zarel_bo_unreference. */
void drm_zarel_bo_reference(drm_zarel_bo *bo);
void drm_zarel_bo_unreference(drm_zarel_bo *bo);
int drm_zarel_bo_disable_reuse(drm_zarel_bo *bo);
drm_zarel_bo *drm_zarel_bo_gem_create_from_name(drm_zarel_bufmgr *bufmgr, const char *name,
                                                unsigned int global_name);
/* The size is an int, so the largest that can be passed is 2,147,483,647 bytes, less than the
   object's size field can hold. */
drm_zarel_bo *drm_zarel_bo_gem_create_from_prime(drm_zarel_bufmgr *bufmgr, int prime_fd, int size);
int drm_zarel_bo_gem_export_to_prime(drm_zarel_bo *bo, int *prime_fd);
int drm_zarel_bo_flink(drm_zarel_bo *bo, uint32_t *global_name);
int drm_zarel_bo_get_tiling(drm_zarel_bo *bo, uint32_t *tiling, uint32_t *swizzle);
/* The tiling goes by pointer while the stride goes by value, so the callee is able to change it.
   Do not pass the address of a variable that must keep its value. */
int drm_zarel_bo_set_tiling(drm_zarel_bo *bo, uint32_t *tiling, uint32_t stride);

/* The mapping calls return only an int; the address is found in the object's virt field. Plain,
   GTT and WC mappings have separate unmap calls, while the unsynchronized variants have none of
   their own. */
int drm_zarel_bo_map(drm_zarel_bo *bo, int write_enable);
int drm_zarel_bo_unmap(drm_zarel_bo *bo);
int drm_zarel_gem_bo_map_unsynchronized(drm_zarel_bo *bo);
int drm_zarel_gem_bo_map_gtt(drm_zarel_bo *bo);
int drm_zarel_gem_bo_unmap_gtt(drm_zarel_bo *bo);
int drm_zarel_gem_bo_map_wc_unsynchronized(drm_zarel_bo *bo);
int drm_zarel_gem_bo_map_wc(drm_zarel_bo *bo);
int drm_zarel_gem_bo_unmap_wc(drm_zarel_bo *bo);
int drm_zarel_bo_subdata(drm_zarel_bo *bo, unsigned long offset, unsigned long size,
                         const void *data);
int drm_zarel_bo_busy(drm_zarel_bo *bo);
void drm_zarel_bo_wait_rendering(drm_zarel_bo *bo);
/* The timeout is in nanoseconds, so 5 ms is passed as 5000000. */
int drm_zarel_gem_bo_wait(drm_zarel_bo *bo, int64_t timeout_ns);
int drm_zarel_bo_pin(drm_zarel_bo *bo, uint32_t alignment);
int drm_zarel_bo_unpin(drm_zarel_bo *bo);

/* A relocation makes the location at offset in bo refer to the target's GPU address plus delta: a
   target at 0x10000 with delta 0x40 gives 0x10040. */
int drm_zarel_bo_emit_reloc(drm_zarel_bo *bo, uint32_t offset, drm_zarel_bo *target,
                            uint32_t delta, uint32_t read_domains, uint32_t write_domain);
int drm_zarel_bo_references(drm_zarel_bo *bo, drm_zarel_bo *target);
int drm_zarel_gem_bo_get_reloc_count(drm_zarel_bo *bo);
void drm_zarel_gem_bo_clear_relocs(drm_zarel_bo *bo, int start);

int drm_zarel_bo_exec(drm_zarel_bo *bo, int used, void *cliprects, int num_cliprects, int dr4);
int drm_zarel_bo_fence_exec(drm_zarel_bo *bo, int used, void *cliprects, int num_cliprects,
                            int dr4, int in_fence, int *out_fence);
int drm_zarel_bo_mrb_exec(drm_zarel_bo *bo, int used, void *cliprects, int num_cliprects,
                          int dr4, unsigned int flags);
int drm_zarel_bo_mrb_fence_exec(drm_zarel_bo *bo, int used, void *cliprects, int num_cliprects,
                                int dr4, unsigned int flags, int in_fence, int *out_fence);

drm_zarel_context *drm_zarel_gem_context_create(drm_zarel_bufmgr *bufmgr);
void drm_zarel_gem_context_destroy(drm_zarel_context *ctx);
int drm_zarel_gem_bo_context_exec(drm_zarel_bo *bo, drm_zarel_context *ctx, int used,
                                  unsigned int flags);
int drm_zarel_gem_bo_context_fence_exec(drm_zarel_bo *bo, drm_zarel_context *ctx, int used,
                                        unsigned int flags, int in_fence, int *out_fence);
int drm_zarel_get_reset_stats(drm_zarel_context *ctx, uint32_t *reset_count, uint32_t *active,
                              uint32_t *pending);

int drm_zarel_perfmon_load_config(int fd, drm_zarel_context *ctx, uint32_t *config_id,
                                  uint32_t *second_id);
int drm_zarel_perfmon_get_hw_ctx_id(int fd, drm_zarel_context *ctx, uint32_t *id);
/* The request decides what arg must point to, and the compiler cannot check that the two match. */
int m407ExtIoctl(int fd, unsigned long request, void *arg);

int drm_zarel_bo_create_userdata_blk(drm_zarel_bo *bo, uint32_t flags, uint32_t size,
                                     const void *data, uint32_t *handle);
int drm_zarel_bo_set_userdata_blk(drm_zarel_bo *bo, uint32_t flags, uint32_t size,
                                  const void *data, uint32_t *handle);
/* Unlike in the create and set calls, data is not const: it is the destination and needs room for
   size bytes. */
int drm_zarel_bo_get_userdata_blk(drm_zarel_bo *bo, uint32_t flags, uint32_t size, void *data,
                                  uint32_t *handle);

#ifdef __cplusplus
}
#endif

#endif /* QA_PLATFORM_DRM_ZAREL_H */
