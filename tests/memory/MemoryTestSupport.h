//===- tests/memory/MemoryTestSupport.h - Platform fixtures for memory tests ===//
//
// Builds platform records and private global contexts, so per-family
// parameters can be inspected without touching the process-wide context.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_MEMORY_MEMORYTESTSUPPORT_H
#define QA_TESTS_MEMORY_MEMORYTESTSUPPORT_H

#include "memory/GlobalContext.h"

#include <memory>
#include <vector>

namespace qa::test {

inline PLATFORM makePlatform(int32_t family, ProductFamily product) {
  PLATFORM p{};
  p.eProductFamily = product;
  p.eRenderCoreFamily = CoreFamily(family);
  p.eDisplayCoreFamily = CoreFamily(family);
  return p;
}

/// A default product family for a render-core family.
inline ProductFamily productOfFamily(int32_t family) {
  switch (family) {
  case 9:
    return PRODUCT_SOLMORE;
  case 10:
    return PRODUCT_TEMBRAL;
  case 11:
    return PRODUCT_MIRRANT;
  case 12:
    return PRODUCT_VARDOCK;
  case 13:
    return PRODUCT_PYRRIN;
  default:
    return PRODUCT_UNKNOWN;
  }
}

/// Platform records handed to a context before its parameters are built.
struct PlatformSetup {
  int32_t family = 12;
  ProductFamily product = PRODUCT_VARDOCK;
  std::vector<WaBit> wa;
  std::vector<SkuBit> sku;
  uint64_t level4SizeKb = 0;
};

/// A zeroed private context with the setup's tables and its parameters.
inline std::unique_ptr<HvqGlobalContext> makeContext(const PlatformSetup &setup) {
  std::unique_ptr<HvqGlobalContext> ctx(new HvqGlobalContext());
  for (WaBit b : setup.wa)
    ctx->wa.set(b);
  for (SkuBit b : setup.sku)
    ctx->sku.set(b);
  ctx->gt.L4CacheSizeInKb = setup.level4SizeKb;
  ctx->clientType = 1;
  initPlatformParameters(*ctx, makePlatform(setup.family, setup.product));
  return ctx;
}

inline std::unique_ptr<HvqGlobalContext> makeContext(int32_t family) {
  PlatformSetup setup;
  setup.family = family;
  setup.product = productOfFamily(family);
  return makeContext(setup);
}

} // namespace qa::test

#endif // QA_TESTS_MEMORY_MEMORYTESTSUPPORT_H
