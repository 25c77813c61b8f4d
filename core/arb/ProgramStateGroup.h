// The state groups of assembly-program parameters: the bit a state-bound
// parameter carries for the GL state it reads, and the bits of the
// context's vertexProgramStateChanges and fragmentProgramStateChanges that
// say the state changed since the program constants were uploaded.
#pragma once

#include <cstdint>

namespace qa {

namespace ProgramStateGroup {
constexpr uint32_t EnvParameters = 0x1;
constexpr uint32_t LocalParameters = 0x2;
constexpr uint32_t Material = 0x4;
constexpr uint32_t Lights = 0x8;
constexpr uint32_t LightModelAndSceneColors = 0x10;
constexpr uint32_t LightProducts = 0x20;
constexpr uint32_t TexEnvColors = 0x40;
constexpr uint32_t FogColor = 0x80;
constexpr uint32_t FogParameters = 0x100;
constexpr uint32_t DepthRange = 0x200;
constexpr uint32_t Modelview = 0x800;
constexpr uint32_t Projection = 0x1000;
constexpr uint32_t ModelviewProjection = 0x2000;
constexpr uint32_t TextureMatrices = 0x4000;
constexpr uint32_t ProgramMatrices = 0x10000;
constexpr uint32_t EyePlanes = 0x20000;
constexpr uint32_t ObjectPlanes = 0x40000;
constexpr uint32_t ClipPlanes = 0x80000;
constexpr uint32_t PointSize = 0x100000;
constexpr uint32_t PointAttenuation = 0x200000;
/// Literal constants, relative references and bindings given no group.
constexpr uint32_t None = 0x400000;
/// Every group: bits 0 to 24 but bit 10.
constexpr uint32_t All = 0x1FFFBFF;
} // namespace ProgramStateGroup

} // namespace qa
