//===- tests/device/ReducedBufferManager.cpp - An incomplete library ------===//
//
// A libdrm_zarel.so.1 that lacks most of its entry points, for the test of
// how the driver treats a buffer-manager library without required ones.
//
//===----------------------------------------------------------------------===//

extern "C" {
void *drm_zarel_bufmgr_gem_init(int, int) { return nullptr; }
void drm_zarel_gem_bo_clear_relocs(void *, int) {}
}
