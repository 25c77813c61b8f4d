//===- tests/memory/LayoutTestSupport.h - Fixtures for layout tests -------===//
//
// A private global context of one family, installed as the library's context
// for the lifetime of the fixture, with its own calculator; and builders for
// resource descriptions and texture infos.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_MEMORY_LAYOUTTESTSUPPORT_H
#define QA_TESTS_MEMORY_LAYOUTTESTSUPPORT_H

#include "MemoryTestSupport.h"

#include "memory/GlobalContext.h"
#include "memory/ResourceInfo.h"
#include "memory/TextureCalc.h"

#include <initializer_list>
#include <memory>

namespace qa::test {

/// Installs a context of the given platform as the library's global context.
class InstalledContext {
public:
  explicit InstalledContext(const PlatformSetup &setup) : ctx(makeContext(setup)) {
    saved = detail::globalContextPointer;
    detail::globalContextPointer = ctx.get();
    ctx->textureCalc = createTextureCalc(1, ctx->platform);
  }
  explicit InstalledContext(int32_t family) : InstalledContext(setupFor(family)) {}
  ~InstalledContext() {
    delete ctx->textureCalc;
    detail::globalContextPointer = saved;
  }
  InstalledContext(const InstalledContext &) = delete;
  InstalledContext &operator=(const InstalledContext &) = delete;

  HvqGlobalContext &context() { return *ctx; }
  HvqTextureCalc &calc() { return *ctx->textureCalc; }

  static PlatformSetup setupFor(int32_t family) {
    PlatformSetup s;
    s.family = family;
    s.product = productOfFamily(family);
    return s;
  }

private:
  std::unique_ptr<HvqGlobalContext> ctx;
  HvqGlobalContext *saved;
};

/// Common formats of the tests, by what they are.
namespace fmt {
inline constexpr HvqFormat R8 = 3;
inline constexpr HvqFormat R16 = 6;
inline constexpr HvqFormat R32 = 8;
inline constexpr HvqFormat R64 = 14;
inline constexpr HvqFormat R128 = 213;
inline constexpr HvqFormat R24 = 120;
inline constexpr HvqFormat R48 = 166;
inline constexpr HvqFormat R96 = 204;
/// 4x4 blocks of 64 and 128 bits.
inline constexpr HvqFormat Bc64 = 36;
inline constexpr HvqFormat Bc128 = 38;
} // namespace fmt

inline HvqFormat formatOfBits(uint32_t bits) {
  switch (bits) {
  case 8:
    return fmt::R8;
  case 16:
    return fmt::R16;
  case 32:
    return fmt::R32;
  case 64:
    return fmt::R64;
  default:
    return fmt::R128;
  }
}

inline HvqResourceFlags flagsOf(std::initializer_list<HvqFlagBit> bits) {
  HvqResourceFlags f{};
  for (HvqFlagBit b : bits)
    f.set(b);
  return f;
}

/// A texture description with the base usage flag of ordinary textures.
inline HvqResourceDesc textureDesc(HvqResourceType type, HvqFormat format, uint64_t width,
                                   uint32_t height, std::initializer_list<HvqFlagBit> flags) {
  HvqResourceDesc d{};
  d.type = type;
  d.format = format;
  d.width = width;
  d.height = height;
  d.depth = 1;
  d.arraySize = 1;
  d.samples = 1;
  d.flags = flagsOf(flags);
  d.flags.set(HvqFlag::unitAlignment);
  return d;
}

struct InfoDeleter {
  void operator()(HvqResourceInfo *info) const { destroyResourceInfo(info); }
};
using InfoPtr = std::unique_ptr<HvqResourceInfo, InfoDeleter>;

inline InfoPtr create(HvqResourceDesc desc) { return InfoPtr(createHvqResourceInfo(desc)); }

/// A texture info as the resource code hands it to the calculator.
inline HvqTextureInfo textureInfo(HvqResourceType type, HvqFormat format, uint64_t width,
                                  uint32_t height, std::initializer_list<HvqFlagBit> flags) {
  HvqTextureInfo t{};
  t.type = type;
  t.format = format;
  t.bitsPerPixel = hvqGlobalContext()->formats[format].bitsPerElement;
  t.baseWidth = width;
  t.baseHeight = height;
  t.depth = 1;
  t.arraySize = 1;
  t.samples = 1;
  t.flags = flagsOf(flags);
  t.flags.set(HvqFlag::unitAlignment);
  return t;
}

} // namespace qa::test

#endif // QA_TESTS_MEMORY_LAYOUTTESTSUPPORT_H
