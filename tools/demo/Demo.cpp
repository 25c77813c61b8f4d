// The demo client: loads the driver through the platform stand-ins, as a GL
// loader would, and prints what happened.
#include "platform/glapi/Glapi.h"
#include "platform/loader/DriLoader.h"
#include "platform/kernel/SimulatedKernel.h"
#include "platform/loader/LoaderScreen.h"
#include "tests/support/BatchDecoder.h"

#include <GL/glcorearb.h>
#include <xf86drm.h>

#include <cstdio>

using qa::platform::DriLoader;
using qa::platform::LoaderOffer;
using qa::platform::LoaderScreen;

namespace {

void printRecords(const char* title, const DriExtension* const* list) {
  std::printf("%s\n", title);
  for (; list && *list; ++list) std::printf("  %-18s version %d\n", (*list)->name, (*list)->version);
}

unsigned attribute(const DriCoreExtension& core, const DriConfigHandle* config, unsigned name) {
  unsigned value = 0;
  core.getConfigAttrib(config, name, &value);
  return value;
}

// Attribute numbers of the loader's configuration queries.
enum : unsigned {
  kBufferSize = 1, kRedSize = 3, kGreenSize = 4, kBlueSize = 5, kAlphaSize = 7, kDepthSize = 9,
  kStencilSize = 10, kSamples = 16, kRenderType = 17, kDoubleBuffer = 20,
};

const char* glString(GLenum name) {
  auto text = qa::platform::glapiCall<const GLubyte*>("glGetString", name);
  return text ? reinterpret_cast<const char*>(text) : "(none)";
}

// The first batch a context submitted, one command a line: its dword
// offset, name, header and length.
void printFirstBatch(size_t batchesBefore) {
  const std::vector<qa::sim::SubmittedBatch> batches = qa::sim::simulatedKernel().submittedBatches();
  if (batches.size() <= batchesBefore) return;
  const qa::test::DecodedBatch decoded = qa::test::decodeBatch(batches[batchesBefore].Dwords);
  std::printf("    first batch: %zu dwords\n", batches[batchesBefore].Dwords.size());
  for (const qa::test::DecodedCommand& c : decoded.Commands) {
    if (c.Header.Raw == 0) continue;
    std::printf("      %5u  %-26s 0x%08x  %zu dwords\n", c.At, c.name(), c.Header.Raw, c.Dwords.size());
  }
}

// Makes a context of each API current in turn and asks it, through the
// platform's table as an application would, for its error and strings.
void showContexts(const DriCoreExtension& core, const DriDri2Extension& dri2,
                  const LoaderScreen& screen) {
  static const char* const kApiNames[] = {"OpenGL compatibility", "OpenGL ES 1",
                                          "OpenGL ES 2", "OpenGL core", "OpenGL ES 3"};
  std::printf("Contexts:\n");
  for (int api = 0; api < 5; ++api) {
    const size_t batchesBefore = qa::sim::simulatedKernel().submittedBatches().size();
    unsigned error = 0;
    DriContextHandle* context = dri2.createContextAttribs(screen.handle(), api, nullptr, nullptr,
                                                          0, nullptr, &error, nullptr);
    if (!context) {
      std::printf("  %-21s refused (error %u)\n", kApiNames[api], error);
      continue;
    }
    if (core.bindContext(context, nullptr, nullptr)) {
      const GLenum glError = qa::platform::glapiCall<GLenum>("glGetError");
      std::printf("  %-21s current: glGetError 0x%04x\n", kApiNames[api], glError);
      std::printf("    GL_VENDOR   %s\n", glString(GL_VENDOR));
      std::printf("    GL_RENDERER %s\n", glString(GL_RENDERER));
      std::printf("    GL_VERSION  %s\n", glString(GL_VERSION));
      if (api == 0) printFirstBatch(batchesBefore);
      core.unbindContext(context);
    } else {
      std::printf("  %-21s cannot be made current\n", kApiNames[api]);
    }
    core.destroyContext(context);
  }
}

// Creates a screen on the simulated device and lists its configurations.
bool showScreen(const DriLoader& loader, const DriCoreExtension& core) {
  qa::sim::simulatedKernel().setGpu(qa::sim::SimulatedGpu());
  int fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
  if (fd < 0) {
    std::fprintf(stderr, "cannot open the simulated device\n");
    return false;
  }
  bool created = false;
  {
    LoaderScreen screen(loader, fd, LoaderOffer());
    created = screen.handle() != nullptr;
    if (created) {
      std::printf("Screen on the simulated device: %zu configurations\n", screen.configCount());
      std::printf("  #   type double  bits  r  g  b  a  depth stencil samples\n");
      for (size_t i = 0; i < screen.configCount(); i += 5) {
        const DriConfigHandle* c = screen.configs()[i];
        std::printf("  %-3zu %4u %6u %5u %2u %2u %2u %2u %6u %7u %7u\n", i + 1,
                    attribute(core, c, kRenderType), attribute(core, c, kDoubleBuffer),
                    attribute(core, c, kBufferSize), attribute(core, c, kRedSize),
                    attribute(core, c, kGreenSize), attribute(core, c, kBlueSize),
                    attribute(core, c, kAlphaSize), attribute(core, c, kDepthSize),
                    attribute(core, c, kStencilSize), attribute(core, c, kSamples));
      }
      auto dri2 = loader.driverRecord<DriDri2Extension>("DRI_DRI2");
      if (dri2) showContexts(core, *dri2, screen);
    } else {
      std::fprintf(stderr, "the driver refused the screen\n");
    }
  }
  drmClose(fd);
  return created;
}

}  // namespace

int main() {
  DriLoader loader;
  std::string path = DriLoader::defaultDriverPath();
  if (!loader.load(path)) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), loader.error().c_str());
    return 1;
  }
  std::printf("Loaded %s\n", path.c_str());
  printRecords("Driver records:", loader.driverExtensions());

  auto core = loader.driverRecord<DriCoreExtension>("DRI_Core");
  auto dri2 = loader.driverRecord<DriDri2Extension>("DRI_DRI2");
  if (!core || !dri2) {
    std::fprintf(stderr, "the driver lacks DRI_Core or DRI_DRI2\n");
    return 1;
  }
  printRecords("Screen extensions:", core->getExtensions(nullptr));
  std::printf("API mask: %u\n", dri2->getAPIMask(nullptr));
  return showScreen(loader, *core) ? 0 : 1;
}
