//===- platform/kernel/GpuCommandHeader.h - How a command header reads ----===//
//
// The GPU reads a batch as a sequence of commands whose first dword, the
// header, says what the command is and how many dwords it spans. The
// simulated GPU walks batches with this rule, and the tests' batch decoder
// splits batches with it.
//
//   bits 31:29  command type: 0 command streamer, 3 render engine
//   type 0      bits 28:23 opcode; opcodes below 0x10 are one dword, the
//               others hold total dwords minus 2 in bits 7:0
//   type 3      bits 28:27 pipeline, 26:24 opcode, 23:16 sub-opcode; the
//               length (total dwords minus 2) is in bits 7:0, bits 8:0 for
//               the binding-table edits and the stream-output declaration
//               list, bits 10:0 for the float constants; pipeline 1 commands
//               are one dword
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_KERNEL_GPUCOMMANDHEADER_H
#define QA_PLATFORM_KERNEL_GPUCOMMANDHEADER_H

#include <cstdint>

namespace qa::gpu {

enum CommandType : uint32_t {
  CommandStreamer = 0,
  RenderEngine = 3,
};

/// The header of the command that ends a batch.
constexpr uint32_t BatchBufferEnd = 0x05000000;

/// The fields of one header dword.
struct CommandHeader {
  uint32_t Raw;

  constexpr uint32_t type() const { return Raw >> 29; }
  /// Command-streamer opcode (type 0).
  constexpr uint32_t streamerOpcode() const { return (Raw >> 23) & 0x3F; }
  /// Render-engine fields (type 3).
  constexpr uint32_t pipeline() const { return (Raw >> 27) & 0x3; }
  constexpr uint32_t opcode() const { return (Raw >> 24) & 0x7; }
  constexpr uint32_t subOpcode() const { return (Raw >> 16) & 0xFF; }
  /// The bits that name a command: type and opcodes, without the length.
  constexpr uint32_t commandKey() const { return Raw & 0xFFFF0000u; }

  /// Width of the length field, 0 for one-dword commands.
  constexpr uint32_t lengthBits() const {
    if (type() == CommandStreamer)
      return streamerOpcode() < 0x10 ? 0 : 8;
    if (type() != RenderEngine || pipeline() == 1)
      return 0;
    if (pipeline() == 3 && opcode() == 0) {
      const uint32_t Sub = subOpcode();
      if (Sub >= 0x43 && Sub <= 0x47)
        return 9; // binding-table edits
      if (Sub == 0x39 || Sub == 0x3A)
        return 11; // float constants
    }
    if (pipeline() == 3 && opcode() == 1 && subOpcode() == 0x17)
      return 9; // stream-output declaration list
    return 8;
  }

  /// Total dwords of the command.
  constexpr uint32_t dwordCount() const {
    const uint32_t Bits = lengthBits();
    return Bits == 0 ? 1 : (Raw & ((1u << Bits) - 1)) + 2;
  }
};

static_assert(CommandHeader{0x78090043}.dwordCount() == 69, "header rule");
static_assert(CommandHeader{0x7B000005}.dwordCount() == 7, "header rule");
static_assert(CommandHeader{0x11000001}.dwordCount() == 3, "header rule");
static_assert(CommandHeader{0x78470100}.dwordCount() == 258, "header rule");
static_assert(CommandHeader{0x79170101}.dwordCount() == 259, "header rule");
static_assert(CommandHeader{0x78390400}.dwordCount() == 1026, "header rule");
static_assert(CommandHeader{BatchBufferEnd}.dwordCount() == 1, "header rule");

} // namespace qa::gpu

#endif // QA_PLATFORM_KERNEL_GPUCOMMANDHEADER_H
