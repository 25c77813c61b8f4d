//===- hw/TemplateCacheControl.cpp - Cache-control fields of the templates ===//
//
// The field table: which 7-bit field of which template receives the control
// value of which cache-policy usage. Each write is a read-modify-write of the
// containing dword that keeps every other bit.
//
//===----------------------------------------------------------------------===//
#include "hw/TemplateCacheControl.h"

#include "hw/CommandTemplates.h"
#include "hw/TemplateStorage.h"
#include "memory/CachePolicy.h"

namespace qa {
namespace {

constexpr uint32_t kControlBits = 0x7F;

struct CacheControlField {
  TemplateId id;
  uint32_t dword;
  uint32_t shift;
  /// Cache-policy usage index.
  uint32_t usage;
};

constexpr CacheControlField kCacheControlFields[] = {
    {TemplateId::StateBaseAddressCommand, 1, 4, 35},
    {TemplateId::StateBaseAddressCommand, 3, 16, 37},
    {TemplateId::StateBaseAddressCommand, 4, 4, 33},
    {TemplateId::StateBaseAddressCommand, 6, 4, 34},
    {TemplateId::StateBaseAddressCommand, 8, 4, 38},
    {TemplateId::StateBaseAddressCommand, 10, 4, 39},
    {TemplateId::BindingTablePoolAllocCommand, 1, 0, 26},
    {TemplateId::GatherPoolAllocCommand, 1, 0, 32},
    {TemplateId::PushConstantCommandVS, 0, 8, 28},
    {TemplateId::PushConstantCommandHS, 0, 8, 28},
    {TemplateId::PushConstantCommandDS, 0, 8, 28},
    {TemplateId::PushConstantCommandGS, 0, 8, 28},
    {TemplateId::PushConstantCommandPS, 0, 8, 28},
    {TemplateId::SurfaceStateSampling, 1, 24, 47},
    {TemplateId::SurfaceStateContextRawBuffer, 1, 24, 47},
    {TemplateId::SurfaceStateRawBuffer, 1, 24, 47},
    {TemplateId::SurfaceStateWideRawBuffer, 1, 24, 47},
    {TemplateId::SurfaceStateRender, 1, 24, 46},
    {TemplateId::SurfaceStateDirectRender, 1, 24, 30},
    {TemplateId::SurfaceStateUniformBuffer, 1, 24, 44},
    {TemplateId::HierarchicalDepthBufferCommand, 1, 25, 40},
    {TemplateId::DepthBufferCommand, 5, 0, 29},
    {TemplateId::StencilBufferCommand, 1, 22, 49},
    {TemplateId::StreamOutputBufferCommand, 1, 22, 50},
    {TemplateId::IndexBufferCommand, 1, 0, 41},
};

void writeField(uint32_t* dword, uint32_t shift, uint32_t control) {
  *dword = (*dword & ~(kControlBits << shift)) | ((control & kControlBits) << shift);
}

void writeVertexBufferFields(uint32_t control) {
  constexpr uint32_t kShift = 16;
  writeField(mutableCommandTemplate(TemplateId::VertexBufferState), kShift, control);
  uint32_t* entries = mutableCommandTemplate(TemplateId::VertexBuffersCommand) + 1;
  for (uint32_t e = 0; e < kVertexBufferCapacity; ++e)
    writeField(entries + 4 * e, kShift, control);
}

uint32_t cachePolicySource(uint32_t usage) { return getCachePolicyControl(nullptr, usage); }

} // namespace

void applyTemplateCacheControls() { applyTemplateCacheControlsFrom(cachePolicySource); }

void applyTemplateCacheControlsFrom(CacheControlSource source) {
  for (const CacheControlField& field : kCacheControlFields)
    writeField(mutableCommandTemplate(field.id) + field.dword, field.shift, source(field.usage));
  writeVertexBufferFields(source(kBufferObjectUsageKind));
}

} // namespace qa
