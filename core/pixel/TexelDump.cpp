// The texel dump lines.
#include "core/pixel/TexelDump.h"

#include "core/context/Settings.h"

namespace qa {
namespace {

/// The value of \p width bits from bit \p bit of \p bytes (little-endian
/// bit order: bit 0 is the lowest bit of the first byte). Bits above the
/// 64th of a wide component are not shown.
uint64_t readBits(const uint8_t* bytes, uint64_t bit, uint32_t width) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < width && i < 64; ++i, ++bit)
    value |= uint64_t((bytes[bit / 8] >> (bit % 8)) & 1u) << i;
  return value;
}

} // namespace

TexelDumpLayout parseTexelDumpFormat(int64_t format) {
  TexelDumpLayout layout{};
  uint32_t named[kMaxDumpComponents] = {};
  uint32_t count = 0;
  for (uint64_t rest = format > 0 ? uint64_t(format) : 0; rest != 0 && count < kMaxDumpComponents; rest /= 100)
    if (rest % 100 != 0)
      named[count++] = uint32_t(rest % 100);
  if (count == 0)
    return layout;
  uint32_t bits = 0;
  for (uint32_t i = 0; i < count; ++i)
    bits += named[i];
  if (bits % 8 != 0) {
    layout.widths[layout.count++] = 8 - bits % 8;
    bits += 8 - bits % 8;
  }
  for (uint32_t i = 0; i < count; ++i)
    layout.widths[layout.count++] = named[i];
  layout.texelBytes = bits / 8;
  return layout;
}

void writeClientTexels(std::FILE* out, const void* texels, const char* tag, int64_t texelCount) {
  const int64_t limit = settings().OGL_texDataDumpCount;
  if (!texels || limit <= 0 || texelCount <= 0)
    return;
  const TexelDumpLayout layout = parseTexelDumpFormat(settings().OGL_texDataDumpFormat);
  if (layout.count == 0)
    return;
  std::fprintf(out, "### %s: ", tag ? tag : "");
  for (uint32_t i = layout.count; i-- > 0;)
    std::fprintf(out, "%s%u", i + 1 == layout.count ? "(" : ", ", layout.widths[i]);
  std::fputs(")", out);
  const auto* bytes = static_cast<const uint8_t*>(texels);
  const int64_t count = texelCount < limit ? texelCount : limit;
  for (int64_t t = 0; t < count; ++t) {
    std::fputs(" ", out);
    uint64_t bit = uint64_t(t) * layout.texelBytes * 8;
    for (uint32_t i = layout.count; i-- > 0;) {
      std::fprintf(out, " %llX", static_cast<unsigned long long>(readBits(bytes, bit, layout.widths[i])));
      bit += layout.widths[i];
    }
  }
  std::fputs("\n", out);
}

void dumpClientTexels(const void* texels, const char* tag, int64_t texelCount) {
  writeClientTexels(stdout, texels, tag, texelCount);
}

} // namespace qa
