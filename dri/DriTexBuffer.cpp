// Texture from pixmap and the loader's configuration queries.
#include "core/context/ContextFlush.h"
#include "core/context/Settings.h"
#include "dri/DriContext.h"
#include "dri/DriDrawable.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriScreen.h"

#include <cstdint>
#include <cstring>

namespace qa::dri {

namespace {

/// The loader's texture format for a drawable with alpha.
constexpr int kTextureFormatRgba = 0x20DA;

/// The swap-interval option, read from the loader's own environment
/// variable of that name.
constexpr char kVblankModeOption[] = "vblank_mode";
/// What "vblank_mode" answers when the variable is absent or out of range.
constexpr int kDefaultVblankMode = 2;
constexpr int kLastVblankMode = 3;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// The variable's text read as a decimal integer by the C library's rules
/// (leading white space and a sign allowed, reading stops at the first
/// non-digit, no digits read as 0), answered as a mode: the value when it
/// lies in 0 to 3, else the default. Digits past the range stop counting,
/// so no text overflows.
int vblankModeOf(const char* text) {
  while (isSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > kLastVblankMode) return kDefaultVblankMode;
  }
  if (negative && value != 0) return kDefaultVblankMode;
  return value;
}

int vblankMode() {
  const SettingsSources sources = driverSettingsSources();
  const char* text = sources.getEnvironment ? sources.getEnvironment(kVblankModeOption) : nullptr;
  return text ? vblankModeOf(text) : kDefaultVblankMode;
}

}  // namespace

void setTexBuffer(DriContextHandle* context, int target, DriDrawableHandle* drawable) {
  setTexBuffer2(context, target, kTextureFormatRgba, drawable);
}

// Rendering into the drawable the texture is about to read is flushed
// first, so that the texture sees it.
void setTexBuffer2(DriContextHandle* handle, int target, int format,
                   DriDrawableHandle* drawableHandle) {
  if (!handle || !drawableHandle) return;
  ContextRef context = findContext(handle);
  if (!context || context.get() != currentDriContext() || !context->screen) return;
  std::shared_ptr<DriDrawable> drawable = context->screen->findDrawable(drawableHandle);
  if (!drawable) return;
  if (drawable == context->drawDrawable || drawable == context->readDrawable)
    flushContextRendering(context->glContext, kFlushApplication);
  drawable->bindFrontBufferAsTexture(*context, uint32_t(target), uint32_t(format));
}

void releaseTexBuffer(DriContextHandle*, int, DriDrawableHandle*) {}

// Every option is known: the queries always succeed.
int configQueryb(DriScreenHandle*, const char*, unsigned char* value) {
  if (value) *value = 1;
  return 0;
}

int configQueryi(DriScreenHandle*, const char* name, int* value) {
  if (!value) return 0;
  *value = name && std::strcmp(name, kVblankModeOption) == 0 ? vblankMode() : 1;
  return 0;
}

int configQueryf(DriScreenHandle*, const char*, float* value) {
  if (value) *value = 1.0f;
  return 0;
}

}  // namespace qa::dri
