// DRI2 fences: the loader's handles on the batch fences of a context's
// command buffer. A handle is valid only while it is on the live-fence list
// of the screen it was made on; every other handle is answered neutrally
// (null, false or nothing) without being looked at. The list is guarded by
// the screen's fence lock, so that contexts of one screen on different
// threads can make and destroy fences at the same time.
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "device/CommandBuffer.h"
#include "dri/DriContext.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriScreen.h"

#include <GL/glcorearb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace qa::dri {

namespace {

/// One loader fence: a reference on the fence of the batch that was being
/// recorded when it was made; null when the context had no batch to fence,
/// which a wait counts as signalled.
struct DriFence {
  FenceRef* fence;
};

/// Wait flag bit 0: flush the context's commands before waiting.
constexpr unsigned int kWaitFlushCommands = 0x1;

/// The registered context behind handle when it is the calling thread's
/// current context, else an empty reference.
ContextRef currentContextOf(DriContextHandle* handle) {
  if (!handle) return nullptr;
  ContextRef context = findContext(handle);
  if (!context || context.get() != currentDriContext()) return nullptr;
  return context;
}

/// References the newest batch fence of ctx's command buffer and keeps
/// that batch from being empty, so that its fence has work to follow.
FenceRef* createContextFence(GlContext* ctx) {
  if (!ctx || !ctx->kernelDevice || !ctx->commandBuffer) return nullptr;
  FenceRef* fence = getLatestFence(*ctx->kernelDevice, ctx->commandBuffer);
  if (fence) hardwareContextOps().appendFenceNoop(ctx);
  return fence;
}

bool isSignalledAnswer(uint32_t answer) {
  return answer == GL_SIGNALED || answer == GL_ALREADY_SIGNALED ||
         answer == GL_CONDITION_SATISFIED;
}

/// Flushes first when flags ask, then waits for the fence (null: nothing to
/// follow, signalled) up to timeout.
bool waitContextFence(FenceRef* fence, GlContext* ctx, unsigned int flags, uint64_t timeout) {
  if (ctx && (flags & kWaitFlushCommands)) flushContextRendering(ctx, kFlushApplication);
  if (!fence) return true;
  if (!ctx || !ctx->kernelDevice) return false;
  return isSignalledAnswer(clientWaitFence(*ctx->kernelDevice, fence, &timeout));
}

void freeFence(void* handle) {
  auto* fence = static_cast<DriFence*>(handle);
  releaseFence(fence->fence);
  delete fence;
}

}  // namespace

FenceList::~FenceList() { std::free(fences_); }

bool FenceList::reserveOne() {
  if (size_ < capacity_) return true;
  const size_t count = capacity_ ? capacity_ * 2 : 8;
  if (count > SIZE_MAX / sizeof(void*)) return false;
  auto* grown = static_cast<void**>(std::realloc(fences_, count * sizeof(void*)));
  if (!grown) return false;
  fences_ = grown;
  capacity_ = count;
  return true;
}

void FenceList::push(void* fence) {
  if (size_ < capacity_) fences_[size_++] = fence;
}

bool FenceList::contains(void* fence) const {
  for (size_t i = 0; i < size_; ++i)
    if (fences_[i] == fence) return true;
  return false;
}

bool FenceList::remove(void* fence) {
  for (size_t i = 0; i < size_; ++i) {
    if (fences_[i] != fence) continue;
    std::memmove(fences_ + i, fences_ + i + 1, (size_ - i - 1) * sizeof(void*));
    --size_;
    return true;
  }
  return false;
}

void FenceList::drain(void (*release)(void* fence)) {
  for (size_t i = 0; i < size_; ++i) release(fences_[i]);
  size_ = 0;
}

void* createFence(DriContextHandle* handle) {
  ContextRef context = currentContextOf(handle);
  if (!context || !context->screen) return nullptr;
  auto* fence = new (std::nothrow) DriFence{nullptr};
  if (!fence) return nullptr;
  DriScreen& screen = *context->screen;
  std::lock_guard<std::mutex> lock(screen.fenceMutex);
  if (!screen.fences.reserveOne()) {
    delete fence;
    return nullptr;
  }
  fence->fence = createContextFence(context->glContext);
  screen.fences.push(fence);
  return fence;
}

void destroyFence(DriScreenHandle* handle, void* fence) {
  std::shared_ptr<DriScreen> screen = findScreen(handle);
  if (!screen || !fence) return;
  DriContext* current = currentDriContext();
  if (current && current->screen != screen) return;
  std::lock_guard<std::mutex> lock(screen->fenceMutex);
  if (screen->fences.remove(fence)) freeFence(fence);
}

// A null context answers "not signalled": without a context there is
// nothing the fence could have been checked against.
unsigned char clientWaitSync(DriContextHandle* handle, void* fence, unsigned int flags,
                             uint64_t timeout) {
  if (!fence || !handle) return 0;
  ContextRef context = currentContextOf(handle);
  if (!context || !context->screen) return 0;
  DriScreen& screen = *context->screen;
  // The lock is held only to find the handle and take a reference of the
  // wait's own on its batch fence: another thread may destroy the handle
  // meanwhile, and the flush and the wait, which may take long, leave every
  // other fence call of the screen free to run.
  FenceRef* waited = nullptr;
  {
    std::lock_guard<std::mutex> lock(screen.fenceMutex);
    if (!screen.fences.contains(fence)) return 0;
    FenceRef* held = static_cast<DriFence*>(fence)->fence;
    if (held && !(waited = duplicateFence(held))) return 0;
  }
  const bool signalled = waitContextFence(waited, context->glContext, flags, timeout);
  releaseFence(waited);
  return signalled;
}

// Batches of one context run in order and no GPU-side wait is inserted.
void serverWaitSync(DriContextHandle*, void*, unsigned int) {}

void releaseScreenFences(DriScreen& screen) {
  std::lock_guard<std::mutex> lock(screen.fenceMutex);
  screen.fences.drain(freeFence);
}

}  // namespace qa::dri
