// The draw-time image binding on a context over the simulated kernel: an
// image uniform's unit reaches the storage surface entry of the stage that
// reads it (after the atomic-counter and storage-block entries); the unit
// follows glUniform1i; a unit past the eight units empties the entry; a
// uniform holding a bindless handle is left to the handle path; a program
// declaring another format makes the unit build again. Textures keep no
// surface state yet, so every unit here is invalid and its entry names no
// resource: the binding table gives it the null surface.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ImageBinding.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/resources/BufferObject.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/TextureObject.h"
#include "hw/BindingTables.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"
#include "hw/ShadowStateBlock.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

/// A stage without storage blocks or atomic counters has its images from
/// its storage entry 0 on.
constexpr uint32_t kOnlyImageEntry = 0;

constexpr const char* kImageBindingVertex = "#version 430\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kSeparableVertex = "#version 430\nout gl_PerVertex { vec4 gl_Position; };\nin vec4 p;\n"
                                         "void main() { gl_Position = p; }\n";
constexpr const char* kWritingFragment = "#version 430\nlayout(binding = 3, rgba8) uniform writeonly image2D img;\n"
                                         "out vec4 c;\n"
                                         "void main() { imageStore(img, ivec2(0), vec4(1.0)); c = vec4(1.0); }\n";
constexpr const char* kReadingRgba8Fragment = "#version 430\nlayout(binding = 3, rgba8) uniform readonly image2D img;\n"
                                              "out vec4 c;\nvoid main() { c = imageLoad(img, ivec2(0)); }\n";
constexpr const char* kWritingR32fFragment = "#version 430\nlayout(binding = 3, r32f) uniform writeonly image2D img;\n"
                                             "out vec4 c;\n"
                                             "void main() { imageStore(img, ivec2(0), vec4(1.0)); c = vec4(1.0); }\n";

/// The image-format codes of the two layout qualifiers above.
constexpr uint8_t kRgba8Code = 10;
constexpr uint8_t kR32fCode = 6;

/// A setting changed for one case and restored after it.
class ScopedSetting {
public:
  ScopedSetting(int32_t& field, int32_t value) : field(field), saved(field) { field = value; }
  ~ScopedSetting() { field = saved; }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
  int32_t& field;
  int32_t saved;
};

class ImageBindingOnKernel : public test::ProgramContextOnKernel {
protected:
  void SetUp() override {
    test::ProgramContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  }
  void TearDown() override {
    if (ctx) {
      glUseProgram(0);
      for (GLuint name : programs)
        glDeleteProgram(name);
      glDeleteTextures(1, &texture);
      glDeleteBuffers(1, &buffer);
    }
    test::ProgramContextOnKernel::TearDown();
  }

  GLuint use(const char* fragment) {
    const GLuint name = test::linkedProgram(kImageBindingVertex, fragment);
    if (name) {
      programs.push_back(name);
      glUseProgram(name);
    }
    return name;
  }
  ProgramObject* current() { return ctx->programManager->currentProgram; }
  UniformValueSlot& imageSlot() { return current()->uniformStorage->imageUniforms.at(0).entry->valueSlots[0]; }
  uint32_t fragmentStage() { return ctx->programManager->boundStages[kFragmentStage]->hardwareStage; }
  SurfaceCacheEntry& imageEntry() {
    return gpu().hardware.shadow->storageSurfaces[fragmentStage()][kOnlyImageEntry];
  }
  uint32_t& changedImages() { return gpu().hardware.shadow->changedSlots[fragmentStage()].images; }
  int32_t serialOf(uint32_t unit) { return ctx->imageUnits[unit].surfaceState.serial; }
  /// A real resource for an entry to name, as a stale binding would.
  GpuResource* someResource() {
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, 256, nullptr, GL_DYNAMIC_DRAW);
    const auto* object = static_cast<const BufferObject*>(findObject(ctx->bufferTable, buffer));
    return object && object->store.uploader ? object->store.uploader->resource : nullptr;
  }

  GLuint texture = 0;
  GLuint buffer = 0;
  std::vector<GLuint> programs;
};

// The uniform's binding is its unit: the draw puts unit 3's surface state
// at the fragment stage's first image entry, marks the entry changed and
// names the storage of the unit's texture there. glUniform1i moves the
// uniform to unit 5 and the next draw follows it.
TEST_F(ImageBindingOnKernel, TheUniformsUnitReachesTheStagesImageEntry) {
  ASSERT_NE(use(kWritingFragment), 0u);
  glBindImageTexture(3, texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ASSERT_EQ(imageSlot().value[0], 3u);
  changedImages() = 0;

  draw::validateDerivedState(ctx);
  EXPECT_NE(serialOf(3), 0) << "0 marks an entry that holds no unit";
  EXPECT_EQ(imageEntry().marker, serialOf(3));
  const auto* object = static_cast<const TextureObject*>(findObject(ctx->textureTable, texture));
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->storage, nullptr);
  EXPECT_NE(imageEntry().resource, nullptr);
  EXPECT_EQ(imageEntry().resource, object->storage->wholeResource()) << "the unit's texture level";
  EXPECT_NE(changedImages() & (1u << kOnlyImageEntry), 0u);
  EXPECT_EQ(ctx->imageUnits[3].declaredFormatCode, kRgba8Code) << "the unit takes the uniform's format";

  glUniform1i(glGetUniformLocation(programs[0], "img"), 5);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glBindImageTexture(5, texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
  draw::validateDerivedState(ctx);
  EXPECT_EQ(imageEntry().marker, serialOf(5));
  EXPECT_NE(serialOf(5), serialOf(3));
}

// What the draw writes at the entry for each kind of value the uniform
// may hold: a unit past the eight units empties an entry that named a
// resource; a bindless handle leaves the entry to the handle path.
TEST_F(ImageBindingOnKernel, UnitsPastTheEightAndHandlesBindNothingOfTheirs) {
  ASSERT_NE(use(kWritingFragment), 0u);
  GpuResource* stale = someResource();
  ASSERT_NE(stale, nullptr);
  struct Case {
    const char* what;
    uint32_t unit;
    uint8_t handle;
    GpuResource* expected;
    int32_t expectedMarker;
  };
  const Case cases[] = {
      {"unit 8 empties the entry", 8, 0, nullptr, 0},
      {"unit 200 empties the entry", 200, 0, nullptr, 0},
      {"a handle leaves the entry alone", 2, 1, stale, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    imageEntry().resource = stale;
    imageEntry().marker = 77;
    imageSlot().value[0] = c.unit;
    imageSlot().handleState[0] = c.handle;
    ctx->flags |= kFlagWordStageResources;
    draw::validateDerivedState(ctx);
    EXPECT_EQ(imageEntry().resource, c.expected);
    EXPECT_EQ(imageEntry().marker, c.expectedMarker);
  }
  imageEntry().resource = nullptr;
  imageSlot().handleState[0] = 0;
}

// Unit 3 bound for a program writing an rgba8 image serves one writing
// an r32f image next: the unit takes the new declaration (which decides
// whether its surface may be used at all) and is built again for it, and
// the entry follows the new build.
TEST_F(ImageBindingOnKernel, AProgramDeclaringAnotherFormatRebuildsTheUnit) {
  ASSERT_NE(use(kWritingFragment), 0u);
  glBindImageTexture(3, texture, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
  // A texture that keeps its surface state: only a change rebuilds.
  ctx->imageUnits[3].texture->surfaceStateValid = 1;
  draw::validateDerivedState(ctx);
  const int32_t first = serialOf(3);
  ASSERT_EQ(imageEntry().marker, first);
  ASSERT_EQ(ctx->imageUnits[3].declaredFormatCode, kRgba8Code);
  const RuntimeImageUniform& writing = current()->uniformStorage->imageUniforms.at(0);
  EXPECT_EQ(writing.glType, uint32_t(GL_IMAGE_2D));
  EXPECT_FALSE(readsImageThroughSampler(writing)) << "a writeonly image is written";

  ASSERT_NE(use(kWritingR32fFragment), 0u);
  draw::validateDerivedState(ctx);
  EXPECT_EQ(ctx->imageUnits[3].declaredFormatCode, kR32fCode);
  EXPECT_NE(serialOf(3), first);
  EXPECT_EQ(imageEntry().marker, serialOf(3));
  ctx->imageUnits[3].texture->surfaceStateValid = 0;
}

// With a texture that keeps its surface state, the unit built for a
// program that writes the image serves that program's next draw as it is,
// and is built again for a program that only reads it: the build tells
// the texture how the image is accessed, so a build for one access must
// not serve the other.
TEST_F(ImageBindingOnKernel, AUnitIsBuiltAgainWhenTheAccessChanges) {
  ASSERT_NE(use(kWritingFragment), 0u);
  glBindImageTexture(3, texture, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
  TextureObject* object = ctx->imageUnits[3].texture;
  ASSERT_NE(object, nullptr);
  object->surfaceStateValid = 1;
  draw::validateDerivedState(ctx);
  const int32_t writingBuild = serialOf(3);

  ctx->flags |= kFlagWordStageResources;
  draw::validateDerivedState(ctx);
  EXPECT_EQ(serialOf(3), writingBuild) << "nothing changed: the build is kept";

  ASSERT_NE(use(kReadingRgba8Fragment), 0u);
  ASSERT_TRUE(readsImageThroughSampler(current()->uniformStorage->imageUniforms.at(0)))
      << "a readonly image is read through a sampler";
  draw::validateDerivedState(ctx);
  EXPECT_NE(serialOf(3), writingBuild) << "built again for reading";
  EXPECT_EQ(imageEntry().marker, serialOf(3));
  object->surfaceStateValid = 0;
}

// A pipeline takes its image uniforms from its stage programs: the
// fragment program's image reaches the fragment stage's entry.
TEST_F(ImageBindingOnKernel, APipelinesFragmentProgramBindsItsImage) {
  const GLuint vertex = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &kSeparableVertex);
  const GLuint fragment = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &kWritingFragment);
  ASSERT_NE(vertex, 0u);
  ASSERT_NE(fragment, 0u);
  programs.push_back(vertex);
  programs.push_back(fragment);
  for (GLuint name : {vertex, fragment}) {
    GLint linked = 0;
    glGetProgramiv(name, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, 1);
  }
  GLuint pipeline = 0;
  glGenProgramPipelines(1, &pipeline);
  glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
  glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragment);
  glBindProgramPipeline(pipeline);
  glBindImageTexture(3, texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ASSERT_EQ(ctx->programManager->currentPipeline != nullptr, true);

  draw::validateDerivedState(ctx);
  EXPECT_EQ(imageEntry().marker, serialOf(3));
  EXPECT_EQ(ctx->imageUnits[3].declaredFormatCode, kRgba8Code);
  glBindProgramPipeline(0);
  glDeleteProgramPipelines(1, &pipeline);
}

// The bits that send a draw to the image binding: a program change or an
// image-unit change always, a texture change only while some unit holds a
// texture; never the compute twins, which wait for a dispatch.
TEST_F(ImageBindingOnKernel, TextureChangesRebindOnlyWhileAUnitHoldsATexture) {
  const uint64_t always = kFlagWordStageResources | kFlagWordStageBindings;
  const uint64_t texture = kFlagWordTextureState;
  EXPECT_EQ(imageUnitBindFlags(ctx), always);
  glBindImageTexture(1, this->texture, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
  EXPECT_EQ(imageUnitBindFlags(ctx), always | texture);
  glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
  EXPECT_EQ(imageUnitBindFlags(ctx), always);
}

// The read-only sampler form: declared readonly and neither coherent nor
// volatile, of a type that is not multisample, with the setting off.
TEST(ImageReadForm, OnlyPlainReadOnlyImagesAreReadThroughASampler) {
  struct Case {
    const char* what;
    uint8_t memory;
    uint32_t glType;
    bool disabled;
    bool expected;
  };
  const Case cases[] = {
      {"readonly 2D", MemoryReadOnly, GL_IMAGE_2D, false, true},
      {"readonly restrict 2D", MemoryReadOnly | MemoryRestrict, GL_IMAGE_2D, false, true},
      {"readonly coherent", MemoryReadOnly | MemoryCoherent, GL_IMAGE_2D, false, false},
      {"readonly volatile", MemoryReadOnly | MemoryVolatile, GL_IMAGE_2D, false, false},
      {"writeonly", MemoryWriteOnly, GL_IMAGE_2D, false, false},
      {"no qualifier", 0, GL_IMAGE_2D, false, false},
      {"readonly 2D multisample", MemoryReadOnly, GL_IMAGE_2D_MULTISAMPLE, false, false},
      {"readonly uint 2D multisample array", MemoryReadOnly, GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY, false,
       false},
      {"readonly int 2D multisample", MemoryReadOnly, GL_INT_IMAGE_2D_MULTISAMPLE, false, false},
      {"readonly, type of a multisample texture binding", MemoryReadOnly, GL_TEXTURE_BINDING_2D_MULTISAMPLE, false,
       false},
      {"readonly, type of a multisample sampler", MemoryReadOnly, GL_INT_SAMPLER_2D_MULTISAMPLE, false, false},
      {"readonly 2D array beside the multisample types", MemoryReadOnly, GL_IMAGE_2D_ARRAY, false, true},
      {"readonly 2D with the setting on", MemoryReadOnly, GL_IMAGE_2D, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSetting setting(settings().OGL_disableSamplerReadonlyImageLoad, c.disabled);
    RuntimeImageUniform image;
    image.memoryQualifiers = c.memory;
    image.glType = c.glType;
    EXPECT_EQ(readsImageThroughSampler(image), c.expected);
  }
}

} // namespace
} // namespace qa
