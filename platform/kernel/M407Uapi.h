/*===- platform/kernel/M407Uapi.h - User interface of the m407 driver ----===*
 *
 * The requests and wire records of the m407 kernel graphics driver that the
 * buffer-manager library issues: buffer objects (also over application
 * memory), their mapping, tiling and
 * caching, execution, waits, hardware contexts, reset statistics and user
 * data blocks. Generic DRM requests (GEM close, flink, open, PRIME) keep
 * their numbers from drm.h. Every record has a fixed layout.
 *
 *===---------------------------------------------------------------------===*/

#ifndef QA_PLATFORM_KERNEL_M407UAPI_H
#define QA_PLATFORM_KERNEL_M407UAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Request numbers: direction bits, record size, type 'd' and a number. */
#define M407_IOC(Dir, Nr, Size)                                                \
  ((unsigned long)(((unsigned long)(Dir) << 30) | ((unsigned long)(Size) << 16) | (0x64ul << 8) | (Nr)))
#define M407_IOW(Nr, Type) M407_IOC(1u, Nr, sizeof(Type))
#define M407_IOR(Nr, Type) M407_IOC(2u, Nr, sizeof(Type))
#define M407_IOWR(Nr, Type) M407_IOC(3u, Nr, sizeof(Type))

/* Parameter query and register read (answered since the first device). */
struct m407_getparam {
  int32_t param;
  uint32_t pad;
  uint64_t value_ptr; /* address of a 32-bit signed answer */
};
struct m407_reg_read {
  uint64_t offset;
  uint64_t value;
};

/* A new buffer object of at least size bytes; the kernel rounds it to
 * pages and answers the handle and the size it gave. */
struct m407_gem_create {
  uint64_t size;
  uint32_t handle;
  uint32_t pad;
};

/* A buffer object over user_size bytes of the caller's memory at
 * user_ptr: the GPU reads and writes that memory itself, and the object
 * covers exactly that range. It has no mapping offset: the caller already
 * reaches the memory. */
struct m407_gem_userptr {
  uint64_t user_ptr;
  uint64_t user_size;
  uint32_t flags;
  uint32_t handle;
};

/* The fake offset at which the object is mapped through mmap of the fd. */
struct m407_gem_mmap_offset {
  uint32_t handle;
  uint32_t pad;
  uint64_t offset;
};

/* Tiling: 0 linear, 1 X, 2 Y. */
struct m407_gem_tiling {
  uint32_t handle;
  uint32_t tiling_mode;
  uint32_t stride;
  uint32_t swizzle_mode;
};

/* CPU caching level of an object. */
struct m407_gem_caching {
  uint32_t handle;
  uint32_t caching;
};

/* Waits until the CPU may access the object: the GPU is done with it. */
struct m407_gem_set_domain {
  uint32_t handle;
  uint32_t write;
};

/* Busy state, and a wait with a time-out (negative: no limit). */
struct m407_gem_busy {
  uint32_t handle;
  uint32_t busy;
};
struct m407_gem_wait {
  uint32_t handle;
  uint32_t flags;
  int64_t timeout_ns;
};

/* One relocation: the 32-bit word at offset of the object becomes the
 * target's GPU address plus delta. */
struct m407_relocation {
  uint64_t offset;
  uint32_t target_handle;
  uint32_t delta;
  uint32_t read_domains;
  uint32_t write_domain;
  uint64_t presumed_offset;
};

/* One object of an execution; the kernel answers its GPU address. */
struct m407_exec_object {
  uint32_t handle;
  uint32_t relocation_count;
  uint64_t relocs_ptr;
  uint64_t offset;
};

/* Execution flags beyond the engine selection. */
#define M407_EXEC_RENDER 0x1u
#define M407_EXEC_FENCE_IN 0x10000u
#define M407_EXEC_FENCE_OUT 0x20000u

/* An execution: the batch is the last object. With M407_EXEC_FENCE_OUT
 * the kernel answers an fd that signals when the batch completes. */
struct m407_execbuffer {
  uint64_t objects_ptr;
  uint32_t object_count;
  uint32_t batch_length;
  uint64_t flags;
  uint32_t context_id;
  int32_t in_fence_fd;
  int32_t out_fence_fd;
  uint32_t pad;
};

struct m407_context_create {
  uint32_t context_id;
  uint32_t pad;
};
struct m407_context_destroy {
  uint32_t context_id;
  uint32_t pad;
};

/* Resets seen by a context: total resets, and how many of its batches were
 * running (guilty) or waiting (innocent) when a reset happened. */
struct m407_reset_stats {
  uint32_t context_id;
  uint32_t flags;
  uint32_t reset_count;
  uint32_t batch_active;
  uint32_t batch_pending;
  uint32_t pad;
};

/* A user data block attached to an object, visible to every opener. */
struct m407_userdata {
  uint32_t handle;
  uint32_t flags;
  uint32_t size;
  uint32_t block_handle;
  uint64_t data_ptr;
};

/* The private aperture query: bytes of aperture still available at 32. */
struct m407_aperture {
  uint64_t reserved[4];
  uint64_t available;
};

/* Pins an object at the GPU address the kernel answers in offset; unpin
 * releases the pin (offset unused). */
struct m407_gem_pin {
  uint32_t handle;
  uint32_t pad;
  uint64_t alignment;
  uint64_t offset;
};

/* Performance-monitor configuration of a hardware context. */
struct m407_perfmon_config {
  uint32_t context_id;
  uint32_t config_id;
  uint32_t second_id;
  uint32_t hw_context_id;
};

#define M407_IOCTL_GETPARAM M407_IOWR(0x46, struct m407_getparam)
#define M407_IOCTL_REG_READ M407_IOWR(0x71, struct m407_reg_read)
#define M407_IOCTL_GEM_CREATE M407_IOWR(0x5b, struct m407_gem_create)
#define M407_IOCTL_GEM_USERPTR M407_IOWR(0x73, struct m407_gem_userptr)
#define M407_IOCTL_GEM_MMAP_OFFSET M407_IOWR(0x64, struct m407_gem_mmap_offset)
#define M407_IOCTL_GEM_SET_TILING M407_IOWR(0x61, struct m407_gem_tiling)
#define M407_IOCTL_GEM_GET_TILING M407_IOWR(0x62, struct m407_gem_tiling)
#define M407_IOCTL_GEM_SET_CACHING M407_IOW(0x6f, struct m407_gem_caching)
#define M407_IOCTL_GEM_GET_CACHING M407_IOWR(0x70, struct m407_gem_caching)
#define M407_IOCTL_GEM_SET_DOMAIN M407_IOW(0x5f, struct m407_gem_set_domain)
#define M407_IOCTL_GEM_BUSY M407_IOWR(0x57, struct m407_gem_busy)
#define M407_IOCTL_GEM_WAIT M407_IOWR(0x6c, struct m407_gem_wait)
#define M407_IOCTL_GEM_EXECBUFFER M407_IOWR(0x69, struct m407_execbuffer)
#define M407_IOCTL_CONTEXT_CREATE M407_IOWR(0x6d, struct m407_context_create)
#define M407_IOCTL_CONTEXT_DESTROY M407_IOW(0x6e, struct m407_context_destroy)
#define M407_IOCTL_GET_RESET_STATS M407_IOWR(0x72, struct m407_reset_stats)
#define M407_IOCTL_USERDATA_CREATE M407_IOWR(0x78, struct m407_userdata)
#define M407_IOCTL_USERDATA_SET M407_IOWR(0x79, struct m407_userdata)
#define M407_IOCTL_USERDATA_GET M407_IOWR(0x7a, struct m407_userdata)
#define M407_IOCTL_PERFMON_LOAD_CONFIG M407_IOWR(0x7b, struct m407_perfmon_config)
#define M407_IOCTL_PERFMON_HW_CTX_ID M407_IOWR(0x7c, struct m407_perfmon_config)
#define M407_IOCTL_GEM_PIN M407_IOWR(0x55, struct m407_gem_pin)
#define M407_IOCTL_GEM_UNPIN M407_IOW(0x56, struct m407_gem_pin)
/* Sent through the private request entry point. */
#define M407_IOCTL_APERTURE M407_IOR(0x01, struct m407_aperture)

/* Private parameter: the kernel answers the aperture query. */
#define M407_PARAM_APERTURE_QUERY 2050

#ifdef __cplusplus
}
#endif

#endif /* QA_PLATFORM_KERNEL_M407UAPI_H */
