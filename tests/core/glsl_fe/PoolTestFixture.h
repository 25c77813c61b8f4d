// A test fixture whose body runs with a fresh pool allocator current.
#ifndef QA_TESTS_GLSL_FE_POOLTESTFIXTURE_H
#define QA_TESTS_GLSL_FE_POOLTESTFIXTURE_H

#include "core/glsl_fe/base/PoolAllocator.h"

#include <gtest/gtest.h>

namespace qa {

class PoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    pool.initialize(true, 4096, 8);
    ASSERT_TRUE(pool.push());
    setCurrentPoolAllocator(&pool);
  }
  void TearDown() override {
    setCurrentPoolAllocator(nullptr);
    pool.popAll();
    pool.releasePages();
  }

  PoolAllocator pool;
};

} // namespace qa

#endif // QA_TESTS_GLSL_FE_POOLTESTFIXTURE_H
