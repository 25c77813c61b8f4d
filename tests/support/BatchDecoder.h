//===- tests/support/BatchDecoder.h - Commands of a submitted batch -------===//
//
// Splits a batch the simulated kernel received into commands by their
// headers, so tests assert on commands and their fields rather than on raw
// words: "the batch starts with this state-base-address command, whose
// surface base dword was relocated to the surface-state buffer".
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_BATCHDECODER_H
#define QA_TESTS_SUPPORT_BATCHDECODER_H

#include "platform/kernel/GpuCommandHeader.h"
#include "platform/kernel/SimulatedKernel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {

/// The commands tests name, by header key (type and opcodes), with the
/// dword counts their opcode allows (MaxDwords 0: exactly MinDwords).
struct KnownCommand {
  uint32_t Key;
  const char *Name;
  uint32_t MinDwords;
  uint32_t MaxDwords;
};

inline constexpr KnownCommand KnownCommands[] = {
    {0x00000000, "NOOP", 1, 0},
    {0x02800000, "PREEMPTION_POINT", 1, 0},
    {0x03000000, "RESOURCE_STREAMER_CONTROL", 1, 0},
    {0x05000000, "BATCH_BUFFER_END", 1, 0},
    {0x06000000, "PREDICATE", 1, 0},
    {0x06800000, "TOPOLOGY_FILTER", 1, 0},
    {0x10000000, "STORE_DATA_IMM", 4, 5},
    {0x11000000, "LOAD_REGISTER_IMM", 3, 255},
    {0x12000000, "STORE_REGISTER_MEM", 4, 0},
    {0x14000000, "REPORT_PERF_COUNT", 4, 0},
    {0x14800000, "LOAD_REGISTER_MEM", 4, 0},
    {0x15800000, "RESOURCE_STREAMER_STORE", 4, 0},
    {0x17800000, "STATUS_BUFFER_FLUSH", 3, 0},
    {0x61010000, "STATE_BASE_ADDRESS", 19, 0},
    {0x61020000, "STATE_SIP", 3, 0},
    {0x61040000, "SYSTEM_SAVE_AREA", 3, 0},
    {0x680B0000, "VF_STATISTICS", 1, 0},
    {0x69040000, "PIPELINE_SELECT", 1, 0},
    {0x78080000, "VERTEX_BUFFERS", 5, 257},
    {0x78090000, "VERTEX_ELEMENTS", 3, 257},
    {0x780A0000, "INDEX_BUFFER", 5, 0},
    {0x780C0000, "PRIMITIVE_RESTART", 2, 0},
    {0x780D0000, "MULTISAMPLE", 2, 0},
    {0x780E0000, "COLOR_CALC_STATE_POINTERS", 2, 0},
    {0x78100000, "VERTEX_STAGE", 9, 0},
    {0x78120000, "CLIP", 4, 0},
    {0x78110000, "GEOMETRY_STAGE", 10, 0},
    {0x78140000, "PIXEL_DISPATCH_SETUP", 2, 0},
    {0x78150000, "PUSH_CONSTANTS_VS", 11, 0},
    {0x78160000, "PUSH_CONSTANTS_GS", 11, 0},
    {0x78170000, "PUSH_CONSTANTS_PS", 11, 0},
    {0x78180000, "SAMPLE_MASK", 2, 0},
    {0x78190000, "PUSH_CONSTANTS_HS", 11, 0},
    {0x781A0000, "PUSH_CONSTANTS_DS", 11, 0},
    {0x781B0000, "HULL_STAGE", 9, 0},
    {0x781C0000, "TESSELLATOR", 4, 0},
    {0x781D0000, "DOMAIN_STAGE", 11, 0},
    {0x781E0000, "STREAM_OUTPUT", 5, 0},
    {0x781F0000, "ATTRIBUTE_SETUP", 6, 0},
    {0x78200000, "PIXEL_SHADER", 12, 0},
    {0x78300000, "URB_ALLOC_VS", 2, 0},
    {0x78340000, "GATHER_CONSTANTS_VS", 3, 131},
    {0x78350000, "GATHER_CONSTANTS_GS", 3, 131},
    {0x78360000, "GATHER_CONSTANTS_HS", 3, 131},
    {0x78370000, "GATHER_CONSTANTS_DS", 3, 131},
    {0x78380000, "GATHER_CONSTANTS_PS", 3, 131},
    {0x78310000, "URB_ALLOC_HS", 2, 0},
    {0x78320000, "URB_ALLOC_DS", 2, 0},
    {0x78330000, "URB_ALLOC_GS", 2, 0},
    {0x78490000, "VERTEX_INSTANCING", 3, 0},
    {0x784A0000, "VERTEX_SYSTEM_VALUES", 2, 0},
    {0x784B0000, "PRIMITIVE_TOPOLOGY", 2, 0},
    {0x784C0000, "CHROMA_KEY", 2, 0},
    {0x784F0000, "PIXEL_SHADER_EXTRA", 2, 0},
    {0x78510000, "ATTRIBUTE_ROUTING", 11, 0},
    {0x78550000, "COMPONENT_PACKING", 5, 0},
    {0x78040000, "CLEAR_PARAMS", 3, 0},
    {0x78050000, "DEPTH_BUFFER", 8, 0},
    {0x78060000, "STENCIL_BUFFER", 5, 0},
    {0x78070000, "HIER_DEPTH_BUFFER", 5, 0},
    {0x780F0000, "SCISSOR_POINTERS", 2, 0},
    {0x78130000, "SETUP", 4, 0},
    {0x78210000, "CLIP_VIEWPORT_POINTERS", 2, 0},
    {0x78230000, "DEPTH_RANGE_VIEWPORT_POINTERS", 2, 0},
    {0x78240000, "BLEND_STATE_POINTERS", 2, 0},
    {0x78260000, "BINDING_TABLE_POINTERS_VS", 2, 0},
    {0x78270000, "BINDING_TABLE_POINTERS_HS", 2, 0},
    {0x78280000, "BINDING_TABLE_POINTERS_DS", 2, 0},
    {0x78290000, "BINDING_TABLE_POINTERS_GS", 2, 0},
    {0x782A0000, "BINDING_TABLE_POINTERS_PS", 2, 0},
    {0x782B0000, "SAMPLER_STATE_POINTERS_VS", 2, 0},
    {0x782C0000, "SAMPLER_STATE_POINTERS_HS", 2, 0},
    {0x782D0000, "SAMPLER_STATE_POINTERS_DS", 2, 0},
    {0x782E0000, "SAMPLER_STATE_POINTERS_GS", 2, 0},
    {0x782F0000, "SAMPLER_STATE_POINTERS_PS", 2, 0},
    {0x78430000, "BINDING_TABLE_EDIT_VS", 2, 258},
    {0x78440000, "BINDING_TABLE_EDIT_GS", 2, 258},
    {0x78450000, "BINDING_TABLE_EDIT_HS", 2, 258},
    {0x78460000, "BINDING_TABLE_EDIT_DS", 2, 258},
    {0x78470000, "BINDING_TABLE_EDIT_PS", 2, 258},
    {0x784D0000, "PIXEL_BLEND", 2, 0},
    {0x784E0000, "DEPTH_STENCIL", 4, 0},
    {0x78520000, "WM_HZ_OP", 5, 0},
    {0x78500000, "RASTER", 5, 0},
    {0x79000000, "DRAWING_RECTANGLE", 4, 0},
    {0x79060000, "POLYGON_STIPPLE_OFFSET", 2, 0},
    {0x79070000, "POLYGON_STIPPLE_PATTERN", 33, 0},
    {0x79080000, "LINE_STIPPLE", 3, 0},
    {0x790A0000, "AA_LINE_PARAMETERS", 3, 0},
    {0x79110000, "MONO_FILTER_SIZE", 2, 0},
    {0x79120000, "PUSH_CONSTANT_ALLOC_VS", 2, 0},
    {0x79130000, "PUSH_CONSTANT_ALLOC_HS", 2, 0},
    {0x79140000, "PUSH_CONSTANT_ALLOC_DS", 2, 0},
    {0x79150000, "PUSH_CONSTANT_ALLOC_GS", 2, 0},
    {0x79160000, "PUSH_CONSTANT_ALLOC_PS", 2, 0},
    {0x79170000, "STREAM_OUTPUT_DECLARATIONS", 3, 259},
    {0x79180000, "STREAM_OUTPUT_BUFFER", 8, 0},
    {0x79190000, "BINDING_TABLE_POOL_ALLOC", 4, 0},
    {0x791A0000, "GATHER_POOL_ALLOC", 4, 0},
    {0x791B0000, "CONSTANT_BUFFER_POOL_ALLOC", 4, 0},
    {0x791C0000, "SAMPLE_PATTERN", 9, 0},
    {0x70000000, "MEDIA_FRONT_END", 9, 0},
    {0x70010000, "MEDIA_CONSTANT_LOAD", 4, 0},
    {0x70020000, "MEDIA_DESCRIPTOR_LOAD", 4, 0},
    {0x70040000, "MEDIA_STATE_FLUSH", 2, 0},
    {0x70050000, "MEDIA_POOL_STATE", 6, 0},
    {0x71050000, "COMPUTE_WALKER", 15, 0},
    {0x7A000000, "PIPE_CONTROL", 6, 0},
    {0x7B000000, "PRIMITIVE", 7, 0},
};

/// The known command of a header, or null. Command-streamer commands are
/// known by their opcode (bits 28:23); the bits below carry operands.
inline const KnownCommand *knownCommand(uint32_t Header) {
  const gpu::CommandHeader H{Header};
  const uint32_t Key = H.type() == gpu::CommandStreamer ? Header & 0xFF800000u : H.commandKey();
  for (const KnownCommand &C : KnownCommands)
    if (C.Key == Key)
      return &C;
  return nullptr;
}

/// The name of a command, or "?" for one the table does not know.
inline const char *commandName(uint32_t Header) {
  const KnownCommand *C = knownCommand(Header);
  return C ? C->Name : "?";
}

/// One command of a batch.
struct DecodedCommand {
  /// Index of the header dword in the batch.
  uint32_t At;
  gpu::CommandHeader Header;
  /// The command's dwords, header first.
  std::vector<uint32_t> Dwords;

  uint32_t dword(uint32_t I) const { return I < Dwords.size() ? Dwords[I] : 0; }
  const char *name() const { return commandName(Header.Raw); }
  /// False when the length field gives a count the opcode does not allow
  /// (an even count for a register load: registers come in pairs).
  bool lengthMatchesOpcode() const {
    const KnownCommand *C = knownCommand(Header.Raw);
    if (!C)
      return true;
    const uint32_t N = Header.dwordCount();
    constexpr uint32_t QwordStore = 1u << 21;
    if (C->Key == 0x11000000 && N % 2 == 0)
      return false;
    // Vertex buffers come in 4-dword entries, vertex elements in 2-dword ones.
    if ((C->Key == 0x78080000 && (N - 1) % 4) || (C->Key == 0x78090000 && (N - 1) % 2))
      return false;
    if (C->Key == 0x10000000 && (Header.Raw & QwordStore))
      return N == 5;
    return C->MaxDwords ? N >= C->MinDwords && N <= C->MaxDwords : N == C->MinDwords;
  }
  /// Byte offset of dword I in the batch.
  uint64_t byteOffset(uint32_t I) const { return uint64_t(At + I) * 4; }
};

/// The commands of a batch up to and including its batch end. A command
/// that runs past the end of the batch is cut and marks Truncated.
struct DecodedBatch {
  std::vector<DecodedCommand> Commands;
  bool Truncated = false;
  bool Ended = false;

  /// Every command whose length field its opcode does not allow.
  std::vector<const DecodedCommand *> lengthMismatches() const {
    std::vector<const DecodedCommand *> Wrong;
    for (const DecodedCommand &C : Commands)
      if (!C.lengthMatchesOpcode())
        Wrong.push_back(&C);
    return Wrong;
  }

  /// The first command with the given header bits (type and opcodes), or
  /// null.
  const DecodedCommand *find(uint32_t CommandKey) const {
    for (const DecodedCommand &C : Commands)
      if (C.Header.commandKey() == (CommandKey & 0xFFFF0000u))
        return &C;
    return nullptr;
  }
};

inline DecodedBatch decodeBatch(const std::vector<uint32_t> &Dwords) {
  DecodedBatch Batch;
  uint32_t At = 0;
  while (At < Dwords.size()) {
    DecodedCommand C;
    C.At = At;
    C.Header = gpu::CommandHeader{Dwords[At]};
    uint32_t Count = C.Header.dwordCount();
    if (At + Count > Dwords.size()) {
      Count = uint32_t(Dwords.size()) - At;
      Batch.Truncated = true;
    }
    C.Dwords.assign(Dwords.begin() + At, Dwords.begin() + At + Count);
    Batch.Commands.push_back(std::move(C));
    At += Count;
    if (Batch.Commands.back().Header.Raw == gpu::BatchBufferEnd) {
      Batch.Ended = true;
      break;
    }
  }
  return Batch;
}

/// The relocation the kernel applied at a byte offset of the batch, or null.
inline const sim::SubmittedRelocation *relocationAt(const sim::SubmittedBatch &Batch, uint64_t Offset) {
  for (const sim::SubmittedRelocation &R : Batch.Relocations)
    if (R.Offset == Offset)
      return &R;
  return nullptr;
}

/// How many of the command names \p names are \p name.
/// The fields of a WM_HZ_OP (depth-buffer operation) command.
struct HizOperationFields {
  bool StencilClear, DepthClear, DepthResolve, HizResolve, FullSurface;
  uint32_t StencilValue, SampleExponent, X0, Y0, X1, Y1, SampleMask;
};

inline HizOperationFields hizOperationFields(const DecodedCommand &C) {
  const uint32_t D1 = C.dword(1);
  HizOperationFields F{};
  F.StencilClear = D1 >> 31 & 1u;
  F.DepthClear = D1 >> 30 & 1u;
  F.DepthResolve = D1 >> 28 & 1u;
  F.HizResolve = D1 >> 27 & 1u;
  F.FullSurface = D1 >> 25 & 1u;
  F.StencilValue = D1 >> 16 & 0xFFu;
  F.SampleExponent = D1 >> 13 & 7u;
  F.X0 = C.dword(2) & 0xFFFFu;
  F.Y0 = C.dword(2) >> 16;
  F.X1 = C.dword(3) & 0xFFFFu;
  F.Y1 = C.dword(3) >> 16;
  F.SampleMask = C.dword(4) & 0xFFFFu;
  return F;
}

inline uint32_t countOf(const std::vector<std::string> &Names, const char *Name) {
  uint32_t N = 0;
  for (const std::string &S : Names)
    N += S == Name ? 1 : 0;
  return N;
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_BATCHDECODER_H
