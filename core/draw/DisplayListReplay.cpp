// The node interpreter and its table of replay actions, one per opcode,
// expanded from the List column of the entry-point list.
#include "core/draw/DisplayListReplay.h"

#include "core/context/GlError.h"
#include "core/dispatch/detail/ImplementationTable.h"
#include "core/draw/DisplayListNodes.h"

#include <array>
#include <cstring>

namespace qa {

namespace {

// Raises the error kept in the node's four payload bytes again at each execution of the list, so
// an error recorded once at compile time appears on every call.
void replayErrorNode(GlContext* ctx, const uint8_t* node) {
  uint32_t error;
  std::memcpy(&error, node + 4, 4);
  recordGlError(ctx, error);
}

using ReplayActions = std::array<ListReplayAction, kListOpcodeCount>;

/// The actions and which of them an owning slot set. An alias shares its
/// canonical command's node; the owning slot's action is the one kept.
struct ReplayTableBuild {
  ReplayActions actions{};
  // 0 while an opcode has no action, 1 once an alias has set it, 2 once the owning slot has.
  std::array<uint8_t, kListOpcodeCount> set{};

  // Makes the result independent of row order between owner and alias: an alias row first moves
  // set from 0 to 1, the owner then replaces the action and moves it to 2, and later rows for that
  // opcode are ignored. Among aliases alone the first one stays.
  constexpr void add(uint64_t form, bool owner, bool replayed, ListReplayAction action) {
    if (!replayed)
      return;
    const uint32_t opcode = listFormWritten(form);
    if (set[opcode] == 2 || (set[opcode] == 1 && !owner))
      return;
    actions[opcode] = action;
    set[opcode] = owner ? 2 : 1;
  }
};

constexpr ReplayActions buildReplayActions() {
  ReplayTableBuild build;
// Pasting the List column gives the handler's name. A plain word such as Noop becomes
// QA_REPLAY_Noop(Name, Exec), while a row with arguments becomes QA_REPLAY_Fixed(...)(Name, Exec),
// whose first half expands to QA_REPLAY_RECORDED and then takes the second pair of parentheses.
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) QA_REPLAY_##List(Name, Exec)
// Immediate and Noop rows expand to nothing, so they put no action in the table.
#define QA_REPLAY_Immediate(Name, Exec)
#define QA_REPLAY_Noop(Name, Exec)
#define QA_REPLAY_RECORDED(Name, Exec)                                                 \
  build.add(listRows::Name, Slot::Name == Slot::Exec,                                  \
            listHasReplayAction<Slot::Exec, listRows::Name>(),                             \
            listReplayAction<Slot::Exec, listRows::Name>());
#define QA_REPLAY_Fixed(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Vector(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Begin(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Half(...) QA_REPLAY_RECORDED
#define QA_REPLAY_DrawBuffers(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Unaligned(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Narrowed(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Variant(...) QA_REPLAY_RECORDED
#define QA_REPLAY_ArrayDraw(...) QA_REPLAY_RECORDED
#define QA_REPLAY_MapDouble(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Counted(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Pixel(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Table(...) QA_REPLAY_RECORDED
#define QA_REPLAY_Map(...) QA_REPLAY_RECORDED
#include "core/dispatch/EntryPoints.def"
  // These four opcodes come from no entry-point row, so they are set directly, after the rows and
  // without consulting set.
  build.actions[kDisplayListErrorOpcode] = &replayErrorNode;
  build.actions[kCapturedArraysOpcode] = &replayCapturedArrays;
  build.actions[kCapturedDrawOpcode] = &replayCapturedDraw;
  build.actions[kCapturedRestoreOpcode] = &replayCapturedRestore;
  return build.actions;
}

// Built at compile time, so an opcode outside the table stops the build. Opcodes nobody set stay
// null, which the interpreter relies on to detect them.
constexpr ReplayActions kReplayActions = buildReplayActions();

/// The node kind replayed most often in long lists of program parameters:
/// decided before the table, so its action is called directly.
constexpr uint32_t kProgramEnvParameterOpcode = listFormWritten(listRows::ProgramEnvParameter4fARB);
constexpr ListReplayAction kProgramEnvParameterAction = kReplayActions[kProgramEnvParameterOpcode];
static_assert(kProgramEnvParameterOpcode == 358, "glProgramEnvParameter4fARB has a node of its own");

/// The size every fixed-size row states is the one its prototype gives
/// under the layout rule.
template <Slot Owner, uint64_t Form> constexpr bool statedSizeHolds() {
  constexpr ListFormKind kind = listFormKind(Form);
  // Kinds without one fixed size, and the two named here, pass unchecked; the discarded branch
  // never instantiates FixedNode for them.
  if constexpr (!listFormFixedSize(Form) || kind == ListFormKind::Narrowed ||
                kind == ListFormKind::DrawBuffers) {
    return true;
  } else {
    using Node = list_detail::FixedNode<Owner, Form, typename dispatch_detail::SlotTraits<Owner>::Fn>;
    return Node::size == listFormSize(Form);
  }
}

#undef QA_REPLAY_RECORDED
// The per-kind macros only name QA_REPLAY_RECORDED and are expanded at each use, so redefining it
// turns the second pass over the same rows into size checks.
#define QA_REPLAY_RECORDED(Name, Exec)                                                 \
  static_assert(statedSizeHolds<Slot::Exec, listRows::Name>(),       \
                "the node size of " #Name " follows from its prototype");
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) QA_REPLAY_##List(Name, Exec)
#include "core/dispatch/EntryPoints.def"

#undef QA_REPLAY_Immediate
#undef QA_REPLAY_Noop
#undef QA_REPLAY_RECORDED
#undef QA_REPLAY_Fixed
#undef QA_REPLAY_Vector
#undef QA_REPLAY_Begin
#undef QA_REPLAY_Half
#undef QA_REPLAY_DrawBuffers
#undef QA_REPLAY_Unaligned
#undef QA_REPLAY_Narrowed
#undef QA_REPLAY_Variant
#undef QA_REPLAY_ArrayDraw
#undef QA_REPLAY_MapDouble
#undef QA_REPLAY_Counted
#undef QA_REPLAY_Pixel
#undef QA_REPLAY_Table
#undef QA_REPLAY_Map

} // namespace

// Returns at the end marker without reading the block's link word, so moving on to the next block
// is left to the caller.
bool executeDisplayList(GlContext* ctx, const uint8_t* block) {
  const uint8_t* node = block + 8;
  for (;;) {
    uint32_t header;
    std::memcpy(&header, node, 4);
    // For example, a recorded-error node has the header 0x030C0008: opcode 0x030C = 780 and size
    // 8, the distance to the next node.
    const uint32_t opcode = header >> 16;
    if (opcode == kProgramEnvParameterOpcode) {
      kProgramEnvParameterAction(ctx, node);
      node += header & 0xFFFF;
      continue;
    }
    // Compared as a whole word before the table lookup; its upper half alone would read as opcode
    // 65535.
    if (header == kDisplayListEndMarker)
      return true;
    // The header can hold opcodes up to 65535, so the bound is checked before indexing.
    const ListReplayAction action = opcode < kListOpcodeCount ? kReplayActions[opcode] : nullptr;
    if (!action)
      return false;
    action(ctx, node);
    // The size counts the header too, so it is never 0 for a well-formed node and the loop
    // advances.
    node += header & 0xFFFF;
  }
}

} // namespace qa
