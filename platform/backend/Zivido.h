/*===- platform/backend/Zivido.h - The back-end compiler stand-in --------===//
 *
 * zivido.so, the back-end shader compiler as the driver sees it, entered
 * through "OpenOGLCompiler", which fills a 43-slot interface table. It
 * checks every module it is handed with LLVM's verifier and answers with
 * stage output records filled from a per-stage configuration, so that the
 * driver's compile, link, release and system-kernel paths run for real.
 *
 * Everything below "OpenOGLCompiler" is the test API: the calls the library
 * received, in order, with their arguments; its live objects; the
 * configuration of its answers; and fault injection.
 *
 *===---------------------------------------------------------------------===*/
#ifndef QA_PLATFORM_BACKEND_ZIVIDO_H
#define QA_PLATFORM_BACKEND_ZIVIDO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the 43 slots of the interface table at \p table. */
void OpenOGLCompiler(void **table);

/*===-- Test API ---------------------------------------------------------===*/

/* Bytes of the stage output record and of the holder's block, by stage. */
enum { ZIVIDO_STAGE_COUNT = 6, ZIVIDO_BLOB_MAX = 3, ZIVIDO_LOCATION_COUNT = 34, ZIVIDO_REQUEST_SIZE = 384 };

/* One call the library received; arguments as 64-bit words in the slot's
 * order. */
typedef struct ZividoCall {
  uint32_t slot;
  uint32_t argCount;
  uint64_t args[4];
} ZividoCall;

/* Bytes the test places in a stage output record. */
typedef struct ZividoPatch {
  uint32_t offset;
  uint32_t size;
  const void *bytes;
} ZividoPatch;

/* How the compile slots answer for one stage. Kernels fill the stage's
 * blobs in their order; blob 0 defaults to bytes derived from the bitcode
 * and the draw-state record. Patches are applied to the record last. */
typedef struct ZividoStageConfig {
  const void *kernels[ZIVIDO_BLOB_MAX];
  uint32_t kernelSizes[ZIVIDO_BLOB_MAX];
  const uint16_t *entries16;
  uint32_t entries16Count;
  const uint8_t *entries12; /* entries12Count entries of 12 bytes */
  uint32_t entries12Count;
  const uint8_t *block; /* up to the stage's block size */
  uint32_t blockSize;
  const ZividoPatch *patches;
  uint32_t patchCount;
} ZividoStageConfig;

/* How the link slot answers: per stage (vertex to fragment) whether it
 * rewrites the stage-flag word and third-mask byte and with what, whether
 * it replaces the bitcode (with the module written anew), and the byte it
 * stores in each marked location entry. */
typedef struct ZividoLinkConfig {
  uint8_t rewriteFlags[5];
  uint32_t stageFlags[5];
  uint8_t thirdMaskByte[5];
  uint8_t replaceBitcode[5];
  uint8_t locationValues[ZIVIDO_LOCATION_COUNT];
} ZividoLinkConfig;

/* Faults, as a mask of these bits. */
enum {
  ZIVIDO_FAIL_COMPILE = 1u << 0,    /* compile slots answer 0, no output */
  ZIVIDO_FAIL_LINK = 1u << 1,       /* the link slot answers 0, changes nothing */
  ZIVIDO_NO_DESCRIPTION = 1u << 2,  /* outputs whose first word is null */
  ZIVIDO_NO_HANDLE = 1u << 3,       /* the init slot stores no handle */
  ZIVIDO_NO_SYSTEM_KERNEL = 1u << 4 /* slot 40 answers 0, stores nothing */
};

/* Forgets calls, configuration and faults (live objects stay counted).
 * Between resets the record keeps the first 16384 calls and the first 1024
 * compile requests; later ones are answered but not recorded. */
void zividoReset(void);
uint32_t zividoCallCount(void);
/* Copies call \p index; 0 when there is no such call. */
int zividoGetCall(uint32_t index, ZividoCall *call);
/* Copies the 384 bytes of compile request \p index (counting the compile
 * calls since the last reset, whether the bitcode verified or not) and
 * tells whether its bitcode verified; -1 when there is no such request. */
int zividoGetCompileRequest(uint32_t index, uint8_t request[ZIVIDO_REQUEST_SIZE]);
/* Copies up to \p capacity bytes of the bitcode compile request \p index
 * carried to \p bytes and answers its size; 0 when there is no such
 * request. */
uint64_t zividoGetCompileBitcode(uint32_t index, void *bytes, uint64_t capacity);
/* While the output compile request \p index was answered with lives: the
 * size of its first kernel and the u32 at byte \p offset of its record (as
 * the driver left it); 0 when the output was released or never made, or
 * the word lies outside the record. */
int zividoGetCompileOutput(uint32_t index, uint32_t offset, uint32_t *kernelSize, uint32_t *word);
/* Calls of "OpenOGLCompiler". */
uint32_t zividoOpenCount(void);
/* Calls of slots the driver never uses, and calls with a handle that is
 * not the live one. */
uint32_t zividoMisuseCount(void);
/* Outputs, replacement bitcode buffers, system kernels and handles alive. */
uint32_t zividoLiveOutputs(void);
uint32_t zividoLiveBitcodeBuffers(void);
uint32_t zividoLiveSystemKernels(void);
uint32_t zividoLiveHandles(void);
/* The records the init slot received: PLATFORM (32 bytes), the stage
 * layouts (648) and the adapter info (68); 0 before the init slot ran. */
int zividoInitRecords(uint8_t platform[32], uint8_t stageLayout[648], uint8_t adapterInfo[68]);

void zividoSetFaults(uint32_t faults);
/* Compile call \p index (counting the compile calls since the last reset)
 * answers 0, as ZIVIDO_FAIL_COMPILE makes every compile answer. */
void zividoFailCompile(uint32_t index);
/* The configuration is copied, with the bytes it points to. */
void zividoSetStageConfig(uint32_t stage, const ZividoStageConfig *config);
void zividoSetLinkConfig(const ZividoLinkConfig *config);
/* The description slot 40 hands out and its result. */
void zividoSetSystemKernel(const void *bytes, uint32_t size, int32_t result);
/* A description of the stand-in's own: \p codeBytes of kernel code (none
 * for 0), the second-buffer request and the debug surface's size; slot 40
 * then answers 1. After a reset: 64 bytes of code and nothing else. */
void zividoSetSystemKernelInfo(uint32_t codeBytes, uint32_t secondBuffer, uint32_t debugSurfaceBytes);

/* A kernel the library handed out, as the simulated GPU finds it: the
 * stage, the kernel's size, the verified bitcode it was compiled from and
 * the request's draw-state record (ZIVIDO_STATE_SIZE bytes). The pointers
 * stay valid for the life of the process. */
enum { ZIVIDO_STATE_SIZE = 328 };
typedef struct ZividoKernel {
  uint32_t stage;
  uint32_t kernelSize;
  const void *bitcode;
  uint64_t bitcodeSize;
  const uint8_t *drawState;
} ZividoKernel;
/* The newest kernel whose bytes are the first bytes of the \p available
 * at \p bytes; 0 when the library never handed one out. Kernels are kept
 * across zividoReset, since the driver keeps running what it compiled. */
int zividoFindKernel(const void *bytes, uint64_t available, ZividoKernel *kernel);

/* The record and block sizes of a stage's output. */
uint32_t zividoRecordSize(uint32_t stage);
uint32_t zividoBlockSize(uint32_t stage);
/* The default kernel bytes (64) for \p bitcode and a 328-byte draw state. */
void zividoDefaultKernel(const void *bitcode, uint64_t size, const uint8_t *state, uint8_t out[64]);

#ifdef __cplusplus
}
#endif

#endif /* QA_PLATFORM_BACKEND_ZIVIDO_H */
