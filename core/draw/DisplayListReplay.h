// Replay of display lists: the node interpreter glCallList and glCallLists
// run over each block of a list's node chain.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// glCallList and glCallLists calls deeper than this do nothing.
constexpr uint32_t kMaxListCallDepth = 64;

/// Runs the nodes of one block (its link word first, then the nodes up to
/// the end marker). False when it met a node it has no action for; the rest
/// of the list is then skipped.
bool executeDisplayList(GlContext* ctx, const uint8_t* block);

/// The bytes of one element of a glCallLists array of the given type, 0 for
/// a type glCallLists does not take.
uint32_t listNameElementBytes(uint32_t type);

} // namespace qa
