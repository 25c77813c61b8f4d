// GL enum values the driver uses that the core-profile Khronos header
// does not define (compatibility and ARB_shader_objects names).
#pragma once

#include <GL/glcorearb.h>

namespace qa {

constexpr GLenum kGlProgramObjectArb = 0x8B40;
constexpr GLenum kGlShaderObjectArb = 0x8B48;
constexpr GLenum kGlObjectTypeArb = 0x8B4E;
/// The feedback types GL_2D to GL_4D_COLOR_TEXTURE.
constexpr GLenum kGl2D = 0x0600;
constexpr GLenum kGl3D = 0x0601;
constexpr GLenum kGl3DColor = 0x0602;
constexpr GLenum kGl3DColorTexture = 0x0603;
constexpr GLenum kGl4DColorTexture = 0x0604;
/// glRenderMode's modes.
constexpr GLenum kGlRender = 0x1C00;
constexpr GLenum kGlFeedback = 0x1C01;
constexpr GLenum kGlSelect = 0x1C02;
/// glGetString name of the assembly-program error text.
constexpr GLenum kGlProgramErrorStringArb = 0x8874;
/// The label identifier of display lists (compatibility profile).
constexpr GLenum kGlDisplayList = 0x82E7;
/// glShadeModel's modes.
constexpr GLenum kGlFlat = 0x1D00;
constexpr GLenum kGlSmooth = 0x1D01;
/// GL_FOG_MODE's exponential modes.
constexpr GLenum kGlExp = 0x0800;
constexpr GLenum kGlExp2 = 0x0801;

} // namespace qa
