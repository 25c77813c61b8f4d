// The link cache: a successful link is kept in the screen's blob cache as
// its program binary, under a 9-byte key made from what the link reads, so
// that a later link of the same inputs (in any context of the screen) is
// answered by loading the binary instead of running the linker.
//
// A hit stands in for a link and must give what the link would: the key
// hashes the compiled code that is linked (each distinct pair of stage and
// the hash of the text of the shader's last successful compile), the
// geometry values of glProgramParameteri, the separable flag and the
// binary-retrievable hint, the transform-feedback request and the
// attribute and fragment-output bindings; and the cache is consulted only
// when every attached shader's last compile succeeded. A stored binary is
// untrusted like any other: it is read under every rule of the container.
//
// Callers hold the shader mutex.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct ProgramObject;

/// Bytes of a link-cache key: the 64-bit hash in memory order, then the
/// flags.
constexpr uint32_t kLinkCacheKeySize = 9;

/// Flags byte of a key.
namespace LinkCacheKeyFlag {
constexpr uint8_t Always = 0x01;
constexpr uint8_t Separable = 0x10;
constexpr uint8_t RetrievableHint = 0x20;
constexpr uint8_t XfbVaryings = 0x40;
constexpr uint8_t Bindings = 0x80;
} // namespace LinkCacheKeyFlag

struct LinkCacheKey {
  uint8_t bytes[kLinkCacheKeySize] = {};

  uint64_t hash() const;
  uint8_t flags() const { return bytes[8]; }
};

/// Whether links in \p ctx use the cache: neither "OGL_disableShaderCache"
/// nor "OGL_testProgramBinary" is set and the screen has both blob-cache
/// callbacks.
bool linkCacheEnabled(const GlContext* ctx);

/// The key of the program's next link; false (no lookup, no store) when
/// an attached shader's last compile failed or has no source hash, or when
/// the hash is 0.
bool computeLinkCacheKey(ProgramObject& program, GlContext* ctx, LinkCacheKey& key);

/// True when the blob cache held a binary for \p key and the program was
/// linked from it.
bool loadFromLinkCache(ProgramObject& program, GlContext* ctx, const LinkCacheKey& key);

/// Hands the linked program's binary to the blob cache under \p key; true
/// when it was handed over.
bool storeToLinkCache(ProgramObject& program, GlContext* ctx, const LinkCacheKey& key);

} // namespace qa
