// The process's operator new and delete, for the test programs that link
// this source beside HostAllocationFaults.cpp: the forms that report
// failure by a null result take their memory from the process's malloc,
// so the refusals armed there reach the loaded driver's new (std::nothrow)
// too; the forms that would throw are served by the allocator behind
// malloc, never refused. Every form frees with free, as the memory came
// from one allocator either way.
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" void* __interceptor_malloc(size_t bytes);
#define QA_UNREFUSED_MALLOC __interceptor_malloc
#else
extern "C" void* __libc_malloc(size_t bytes);
#define QA_UNREFUSED_MALLOC __libc_malloc
#endif

namespace {

void* servedBlock(size_t bytes) {
  void* block = QA_UNREFUSED_MALLOC(bytes ? bytes : 1);
  if (!block)
    std::abort();
  return block;
}

} // namespace

void* operator new(size_t bytes) { return servedBlock(bytes); }
void* operator new[](size_t bytes) { return servedBlock(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes ? bytes : 1); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes ? bytes : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
