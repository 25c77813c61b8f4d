// Context creation and make-current when memory runs out: every allocation
// on those paths is failed in turn. A failed creation answers no context
// with the out-of-memory code and registers nothing; a failed bind answers
// 0 and leaves the thread's previous binding as it was. The program's
// throwing operator new is replaced to count the calls made while
// allocations are being failed: such an allocation could only end the
// process, so the driver must make none there. Only calls from the
// program's own code count (the driver's libraries are linked in, the
// buffer-manager library is a shared library of its own), and not those of
// the simulated kernel, which stands for another address space (its entry
// points are wrapped at link time). Leaks are the sanitizer's to report at
// exit.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/queries/PerfQueryManager.h"
#include "dri/DriContext.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriScreen.h"
#include "dri/DriverState.h"
#include "platform/kernel/KernelState.h"
#include "tests/core/context/AllocationFaults.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" void* __real_malloc(size_t size);
extern "C" int __real_qa_sim_ioctl(int fd, unsigned long request, void* arg);
extern "C" void* __real_qa_sim_mmap(void* address, size_t length, int protection, int flags,
                                    int fd, off_t offset);

namespace {

std::atomic<int> gThrowingAllocations{0};
thread_local bool gInsideKernel = false;

// Marks the calling thread inside the simulated kernel for one call.
class KernelCall {
 public:
  KernelCall() { gInsideKernel = true; }
  ~KernelCall() { gInsideKernel = false; }
};

// Whether code is in the image of the test program itself.
bool inProgram(const void* code) {
  Dl_info program = {};
  Dl_info caller = {};
  return dladdr(reinterpret_cast<const void*>(&inProgram), &program) &&
         dladdr(code, &caller) && caller.dli_fbase == program.dli_fbase;
}

void* throwingAllocation(std::size_t size, const void* caller) {
  if (!gInsideKernel && qa::throwingAllocationWouldBeFailed() && inProgram(caller))
    gThrowingAllocations.fetch_add(1);
  void* memory = __real_malloc(size ? size : 1);
  if (!memory) std::abort();
  return memory;
}

}  // namespace

extern "C" int __wrap_qa_sim_ioctl(int fd, unsigned long request, void* arg) {
  KernelCall call;
  return __real_qa_sim_ioctl(fd, request, arg);
}

extern "C" void* __wrap_qa_sim_mmap(void* address, size_t length, int protection, int flags,
                                    int fd, off_t offset) {
  KernelCall call;
  return __real_qa_sim_mmap(address, length, protection, flags, fd, offset);
}

void* operator new(std::size_t size) {
  return throwingAllocation(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size) {
  return throwingAllocation(size, __builtin_return_address(0));
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

// No path needs more successful allocations than this before it is done;
// a loop that reaches it has stopped making progress.
constexpr int kAllocationBound = 100000;

DriBufferRecord* getBuffers(DriDrawableHandle*, int* width, int* height, unsigned*, int,
                            int* outCount, void*) {
  *width = 16;
  *height = 16;
  *outCount = 0;
  return nullptr;
}

void flushFrontBuffer(DriDrawableHandle*, void*) {}

const DriDri2LoaderExtension kDri2Loader = {
    {"DRI_DRI2Loader", 3}, getBuffers, flushFrontBuffer, nullptr};
const DriExtension* kExtensions[] = {&kDri2Loader.base, nullptr};

// The loader's API numbers: desktop compatibility, ES 1, ES 2, desktop
// core, ES 3.
constexpr int kApis[] = {0, 1, 2, 3, 4};

class ContextAllocationFaults : public qa::test::SimulatedDevice {
 protected:
  void SetUp() override {
    SimulatedDevice::SetUp();
    ASSERT_GE(openDevice(), 0);
    const DriConfigHandle** configs = nullptr;
    screen_ = qa::dri::createNewScreen2(0, Fd, kExtensions, nullptr, &configs, nullptr);
    ASSERT_NE(screen_, nullptr);
    gThrowingAllocations.store(0);
  }

  void TearDown() override {
    qa::disarmAllocationFaults();
    if (screen_) qa::dri::destroyScreen(screen_);
    SimulatedDevice::TearDown();
  }

  DriContextHandle* create(int api, unsigned& error) {
    error = ~0u;
    return qa::dri::createContextAttribs(screen_, api, nullptr, nullptr, 0, nullptr, &error,
                                         nullptr);
  }

  qa::dri::DriScreen& screen() { return *reinterpret_cast<qa::dri::DriScreen*>(screen_); }

  DriScreenHandle* screen_ = nullptr;
};

TEST_F(ContextAllocationFaults, EachFailedAllocationOfCreationAnswersOutOfMemory) {
  for (int api : kApis) {
    SCOPED_TRACE(testing::Message() << "api " << api);
    int skip = 0;
    for (; skip < kAllocationBound; ++skip) {
      unsigned error = 0;
      qa::failAllocationsAfter(skip);
      DriContextHandle* context = create(api, error);
      const bool refused = qa::allocationWasRefused();
      qa::disarmAllocationFaults();
      if (!refused) {
        ASSERT_NE(context, nullptr) << "no allocation failed";
        EXPECT_EQ(error, unsigned(DriContextErrorSuccess));
        qa::dri::destroyContext(context);
        break;
      }
      // An allocation the context can do without may fail unnoticed; any
      // other failure is reported, with nothing left behind.
      if (context) {
        EXPECT_EQ(error, unsigned(DriContextErrorSuccess)) << "after " << skip;
        qa::dri::destroyContext(context);
      } else {
        EXPECT_EQ(error, unsigned(DriContextErrorNoMemory)) << "after " << skip;
      }
      EXPECT_TRUE(screen().contexts.empty()) << "after " << skip;
    }
    EXPECT_LT(skip, kAllocationBound);
    EXPECT_GT(skip, 0) << "creation allocates";
    EXPECT_EQ(gThrowingAllocations.load(), 0) << "throwing allocations during creation";

    // The screen is whole: a context made afterwards works.
    unsigned error = 0;
    DriContextHandle* later = create(api, error);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(error, unsigned(DriContextErrorSuccess));
    ASSERT_EQ(qa::dri::bindContext(later, nullptr, nullptr), 1);
    EXPECT_EQ(qa::dri::currentDriContext(), reinterpret_cast<qa::dri::DriContext*>(later));
    EXPECT_EQ(qa::dri::unbindContext(later), 1);
    qa::dri::destroyContext(later);
  }
}

// One allocation of creation fails, each in turn, and every later one
// succeeds: the query entry points never meet a missing manager, since a
// context whose query or performance-query manager (with its handle
// buckets) could not be made is not created.
TEST_F(ContextAllocationFaults, NoContextIsMadeWithoutItsQueryManagers) {
  int skip = 0;
  for (; skip < kAllocationBound; ++skip) {
    unsigned error = 0;
    qa::failOneAllocationAfter(skip);
    DriContextHandle* context = create(0, error);
    const bool refused = qa::allocationWasRefused();
    qa::disarmAllocationFaults();
    if (context) {
      const qa::GlContext* made = reinterpret_cast<qa::dri::DriContext*>(context)->glContext;
      EXPECT_NE(made->queryManager, nullptr) << "after " << skip;
      EXPECT_NE(made->perfQueryManager, nullptr) << "after " << skip;
      if (made->perfQueryManager) {
        EXPECT_EQ(made->perfQueryManager->handles.buckets.size, qa::kPerfQueryHandleBuckets) << "after " << skip;
      }
      qa::dri::destroyContext(context);
    } else {
      EXPECT_EQ(error, unsigned(DriContextErrorNoMemory)) << "after " << skip;
    }
    if (!refused)
      break;
  }
  EXPECT_LT(skip, kAllocationBound);
}

// The thread has a context current; binding another one fails at each of
// its allocations in turn. The first context stays current, bound and
// drawing into its drawable, and the second is bound nowhere. The platform
// tables of the second context's API are either built by that bind or
// already in the screen's cache from an earlier context; only in the
// second case is the bind the driver's alone: the platform dispatch layer,
// the loader's library, registers a new table with allocations of its own.
struct BindCase {
  const char* name;
  bool tablesCached;
};

constexpr BindCase kBindCases[] = {
    {"tables built by the bind", false},
    {"tables already cached", true},
};

TEST_F(ContextAllocationFaults, AFailedBindLeavesThePreviousBindingAsItWas) {
  for (const BindCase& c : kBindCases) {
    SCOPED_TRACE(c.name);
    unsigned error = 0;
    DriContextHandle* previous = create(0, error);
    ASSERT_NE(previous, nullptr);
    if (c.tablesCached) {
      DriContextHandle* earlier = create(2, error);
      ASSERT_NE(earlier, nullptr);
      ASSERT_EQ(qa::dri::bindContext(earlier, nullptr, nullptr), 1);
      EXPECT_EQ(qa::dri::unbindContext(earlier), 1);
      qa::dri::destroyContext(earlier);
    }
    DriContextHandle* next = create(2, error);
    ASSERT_NE(next, nullptr);
    auto* previousContext = reinterpret_cast<qa::dri::DriContext*>(previous);
    auto* nextContext = reinterpret_cast<qa::dri::DriContext*>(next);

    gThrowingAllocations.store(0);
    int skip = 0;
    for (; skip < kAllocationBound; ++skip) {
      ASSERT_EQ(qa::dri::bindContext(previous, nullptr, nullptr), 1);
      qa::GlContext* previousGl = qa::getCurrentGlContext();
      qa::failAllocationsAfter(skip);
      const int bound = qa::dri::bindContext(next, nullptr, nullptr);
      const bool refused = qa::allocationWasRefused();
      qa::disarmAllocationFaults();
      if (!refused) {
        EXPECT_EQ(bound, 1) << "no allocation failed";
        break;
      }
      if (bound == 1) continue;
      EXPECT_EQ(qa::dri::currentDriContext(), previousContext) << "after " << skip;
      EXPECT_EQ(qa::getCurrentGlContext(), previousGl) << "after " << skip;
      EXPECT_TRUE(qa::dri::isBoundContext(previousContext)) << "after " << skip;
      EXPECT_EQ(previousContext->currentThreads.size(), 1u) << "after " << skip;
      EXPECT_NE(previousContext->drawDrawable, nullptr) << "after " << skip;
      EXPECT_FALSE(qa::dri::isBoundContext(nextContext)) << "after " << skip;
      EXPECT_TRUE(nextContext->currentThreads.empty()) << "after " << skip;
    }
    EXPECT_LT(skip, kAllocationBound);
    EXPECT_GT(skip, 0) << "a first bind allocates";
    if (c.tablesCached) {
      EXPECT_EQ(gThrowingAllocations.load(), 0) << "throwing allocations during binding";
    }
    EXPECT_EQ(qa::dri::currentDriContext(), nextContext);
    EXPECT_FALSE(qa::dri::isBoundContext(previousContext));

    EXPECT_EQ(qa::dri::unbindContext(next), 1);
    qa::dri::destroyContext(next);
    qa::dri::destroyContext(previous);
  }
}

}  // namespace
