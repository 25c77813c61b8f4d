// Whole contexts of each kind for the transfer argument checks, with the
// debug messages they post collected through a callback, extensions
// switched per case, and read and draw framebuffers the test describes.
#pragma once

#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"

#include <string>
#include <vector>

namespace qa {

/// The kinds of context the cases name.
enum class TransferApi { Compat, Core, Es2, Es3 };

class TransferCheckTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    contexts[0] = make({4, 4, ProfileCompatibility});
    contexts[1] = make({4, 4, ProfileCore});
    contexts[2] = make({2, 0, ProfileGles2});
    contexts[3] = make({3, 0, ProfileGles2});
    for (GlContext* ctx : contexts) {
      ASSERT_NE(ctx, nullptr);
      ctx->debugOutput.callback = collectMessage;
      ctx->debugOutput.userParam = &messages;
      ctx->debugOutput.debugOutputEnabled = 1;
    }
  }

  void TearDown() override {
    for (int i = 0; i < 4; ++i)
      if (remembered[i]) {
        contexts[i]->readFramebuffer = savedRead[i];
        contexts[i]->drawFramebuffer = savedDraw[i];
      }
    CurrentContextTest::TearDown();
  }

  GlContext* context(TransferApi api) { return contexts[int(api)]; }

  static void setExtension(GlContext* ctx, ExtensionIndex extension, bool on) {
    ctx->info.extensions.enabled[extension] = on ? 1 : 0;
  }

  /// Points the context's read framebuffer at one whose read buffer is a
  /// surface of the given row (none for a null row).
  void setReadBuffer(GlContext* ctx, const PixelFormatDescriptor* format) {
    rememberFramebuffers(ctx);
    readSurface = RenderSurface{};
    readSurface.format = format;
    readFramebuffer.state.readSlot = format ? 0 : -1;
    readFramebuffer.state.slots[0] = format ? &readSurface : nullptr;
    ctx->readFramebuffer = &readFramebuffer;
  }

  /// Gives the context a draw framebuffer with or without a stencil buffer.
  void setDrawStencil(GlContext* ctx, bool stencil) {
    rememberFramebuffers(ctx);
    drawFramebuffer.state.slots[kStencilSlot] = stencil ? &stencilSurface : nullptr;
    ctx->drawFramebuffer = &drawFramebuffer;
  }

  static const PixelFormatDescriptor* row(PixelFormatRow name) { return &pixelFormatTable[uint32_t(name)]; }

  /// The explanation of the one message posted since the last call: the
  /// text after "(ID: n) "; "" when none was posted, "<several>" when more.
  std::string takeMessage() {
    std::vector<std::string> posted;
    posted.swap(messages);
    if (posted.empty())
      return "";
    if (posted.size() > 1)
      return "<several>";
    const size_t id = posted[0].find(") ");
    return id == std::string::npos ? posted[0] : posted[0].substr(id + 2);
  }

  GlContext* contexts[4] = {};
  std::vector<std::string> messages;

private:
  static void APIENTRY collectMessage(GLenum, GLenum, GLuint, GLenum, GLsizei length, const GLchar* text,
                                      const void* user) {
    auto* list = static_cast<std::vector<std::string>*>(const_cast<void*>(user));
    list->emplace_back(text, size_t(length));
  }

  void rememberFramebuffers(GlContext* ctx) {
    for (int i = 0; i < 4; ++i)
      if (contexts[i] == ctx && !remembered[i]) {
        savedRead[i] = ctx->readFramebuffer;
        savedDraw[i] = ctx->drawFramebuffer;
        remembered[i] = true;
      }
  }

  Framebuffer readFramebuffer{};
  Framebuffer drawFramebuffer{};
  RenderSurface readSurface{};
  RenderSurface stencilSurface{};
  Framebuffer* savedRead[4] = {};
  Framebuffer* savedDraw[4] = {};
  bool remembered[4] = {};
};

} // namespace qa
