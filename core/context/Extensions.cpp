// The extension sets, their trimming, and the lazily built extension list
// and text of a context.
#include "core/context/Extensions.h"

#include "core/context/ContextVersion.h"
#include "core/context/DriverGlobals.h"
#include "core/context/Settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

// Decides which extensions a context offers and builds their sorted list and text on demand. One
// .def table is expanded several times, so names, default sets and settings switches share one
// index. prepareExtensionSets trims the three global sets for the GPU and the settings, and
// buildContextExtensionTable then copies the set of the context's API into its own table. From
// there the count, the sorted indices and the text are each computed on first use under the
// table's mutex, published with atomic stores, and read without the lock afterwards.
constexpr const char* kExtensionNames[kExtensionCount] = {
#define EXTENSION(Name, Desktop, Gles1, Gles2) #Name,
#include "core/context/ExtensionTable.def"
};

// The untouched defaults. Trimming clears entries of gExtensionSets in place, so
// resetExtensionSets needs this copy to bring them back.
constexpr uint8_t kStaticSets[3][kExtensionCount] = {
    {
#define EXTENSION(Name, Desktop, Gles1, Gles2) Desktop,
#include "core/context/ExtensionTable.def"
    },
    {
#define EXTENSION(Name, Desktop, Gles1, Gles2) Gles1,
#include "core/context/ExtensionTable.def"
    },
    {
#define EXTENSION(Name, Desktop, Gles1, Gles2) Gles2,
#include "core/context/ExtensionTable.def"
    },
};

// The switch of each extension in the settings block.
constexpr int32_t SettingsValues::*kExtensionSwitches[kExtensionCount] = {
#define EXTENSION(Name, Desktop, Gles1, Gles2) &SettingsValues::OGL_support_##Name,
#include "core/context/ExtensionTable.def"
};

// Written only while a screen is created; read by context creation.
uint8_t gExtensionSets[3][kExtensionCount] = {
    {
#define EXTENSION(Name, Desktop, Gles1, Gles2) Desktop,
#include "core/context/ExtensionTable.def"
    },
    {
#define EXTENSION(Name, Desktop, Gles1, Gles2) Gles1,
#include "core/context/ExtensionTable.def"
    },
    {
#define EXTENSION(Name, Desktop, Gles1, Gles2) Gles2,
#include "core/context/ExtensionTable.def"
    },
};

// Shared by the tables without extensions and not heap memory, so destroyExtensionTable compares
// against its address before freeing.
char gEmptyExtensionsString[1] = "";

// Extensions an ES 3.0 context must not offer; ES 3.1 brings them.
constexpr ExtensionIndex kEs31OnlyExtensions[] = {
    Ext_GL_ANDROID_extension_pack_es31a, Ext_GL_EXT_gpu_shader5,
    Ext_GL_EXT_primitive_bounding_box,   Ext_GL_EXT_shader_io_blocks,
    Ext_GL_EXT_tessellation_point_size,  Ext_GL_EXT_tessellation_shader,
    Ext_GL_EXT_texture_buffer,           Ext_GL_EXT_texture_cube_map_array,
    Ext_GL_ZAREL_fragment_shader_ordering, Ext_GL_ARB_fragment_shader_interlock,
    Ext_GL_OES_gpu_shader5,              Ext_GL_OES_primitive_bounding_box,
    Ext_GL_OES_shader_io_blocks,         Ext_GL_OES_tessellation_point_size,
    Ext_GL_OES_tessellation_shader,      Ext_GL_OES_texture_buffer,
    Ext_GL_OES_texture_cube_map_array,   Ext_GL_OES_texture_storage_multisample_2d_array,
};

// Never offered, whatever the GPU.
constexpr ExtensionIndex kAlwaysTrimmed[] = {
    Ext_GL_EXT_cull_vertex,       Ext_GL_EXT_paletted_texture,
    Ext_GL_ARB_texture_buffer_object, Ext_GL_ZAREL_title_sync,
    Ext_GL_EXT_shader_image_load_store, Ext_GL_NV_register_combiners,
    Ext_GL_ARB_robustness_isolation,
};

// Not offered by render core family 11 and older.
constexpr ExtensionIndex kNeedCoreFamily12[] = {
    Ext_GL_KHR_blend_equation_advanced_coherent, Ext_GL_EXT_shader_framebuffer_fetch,
    Ext_GL_ARB_shader_stencil_export,            Ext_GL_ZAREL_conservative_rasterization,
    Ext_GL_AMD_depth_clamp_separate,             Ext_GL_ZAREL_multi_rate_fragment_shader,
    Ext_GL_ZAREL_client_allocation,              Ext_GL_OES_vertex_type_10_10_10_2,
    Ext_GL_ARB_bindless_texture,
};

void clearAll(uint8_t* set, const ExtensionIndex* indices, size_t count) {
  for (size_t i = 0; i < count; ++i)
    set[indices[i]] = 0;
}

template <size_t N> void clearAll(uint8_t* set, const ExtensionIndex (&indices)[N]) {
  clearAll(set, indices, N);
}

// Needs enabledCount to be known already. Each name adds its length plus one, for a blank or the
// final terminator: names of 5 and 7 characters give 6 + 8 = 14 bytes. An empty set gets size 1,
// because size 0 means not built yet.
void buildSortedExtensionList(ExtensionTable& table) {
  if (table.enabledCount == 0) {
    table.stringSize = 1;
    table.extensionsString = gEmptyExtensionsString;
    return;
  }
  uint32_t count = 0;
  uint32_t size = 0;
  for (uint32_t index = 0; index < kExtensionCount; ++index) {
    if (!table.enabled[index])
      continue;
    table.sortedIndices[count++] = uint16_t(index);
    size += uint32_t(std::strlen(kExtensionNames[index])) + 1;
  }
  std::sort(table.sortedIndices, table.sortedIndices + count, [](uint16_t a, uint16_t b) {
    return std::strcmp(kExtensionNames[a], kExtensionNames[b]) < 0;
  });
  table.stringSize = size;
}

// Locks the mutex of one table for a scope; a null mutex, left by a failed initExtensionTable,
// means no locking.
class TableLock {
public:
  explicit TableLock(pthread_mutex_t* mutex) : mutex(mutex) {
    if (mutex)
      pthread_mutex_lock(mutex);
  }
  ~TableLock() {
    if (mutex)
      pthread_mutex_unlock(mutex);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

private:
  pthread_mutex_t* mutex;
};

// The lazily built fields are published once and then read without the
// lock; the atomic views keep those unlocked reads well defined.
int32_t loadCount(const ExtensionTable& table) {
  return __atomic_load_n(&table.enabledCount, __ATOMIC_ACQUIRE);
}
// The acquire pairs with the release store in ensureExtensionList: a reader that sees a non-zero
// size also sees the finished sortedIndices.
uint32_t loadSize(const ExtensionTable& table) {
  return __atomic_load_n(&table.stringSize, __ATOMIC_ACQUIRE);
}
char* loadString(const ExtensionTable& table) {
  return __atomic_load_n(&table.extensionsString, __ATOMIC_ACQUIRE);
}

} // namespace

const char* extensionName(uint32_t index) {
  return index < kExtensionCount ? kExtensionNames[index] : nullptr;
}

// The family's numeric value is the row, so its order must match the desktop, ES 1 and ES 2 rows
// of gExtensionSets.
const uint8_t* extensionSet(ExtensionFamily family) { return gExtensionSets[uint32_t(family)]; }

// Clears entries and sets none, so a set trimmed for one GPU cannot gain extensions from a second
// call for another; resetExtensionSets has to come in between.
void disableUnsupportedExtensions(const ExtensionHardwareInfo& hw, uint8_t* set) {
  clearAll(set, kAlwaysTrimmed);
  if (hw.renderCoreFamily <= 11)
    clearAll(set, kNeedCoreFamily12);
  // Within core family 12, bindless textures survive on product families 19, 21 and 22 alone.
  // Families up to 11 lost them just above, and later ones keep them.
  if (hw.renderCoreFamily == 12 && hw.productFamily != 19 && hw.productFamily != 21 &&
      hw.productFamily != 22)
    set[Ext_GL_ARB_bindless_texture] = 0;
  if (hw.renderCoreFamily <= 12) {
    set[Ext_GL_ZAREL_coarse_fragment_shader] = 0;
    set[Ext_GL_ARB_shader_draw_parameters] = 0;
  }
  // The Android extension pack is withdrawn together with ASTC LDR.
  if (!hw.astcLdr) {
    set[Ext_GL_KHR_texture_compression_astc_ldr] = 0;
    set[Ext_GL_ANDROID_extension_pack_es31a] = 0;
  }
  if (!hw.astcHdr || hw.productFamily == 18)
    set[Ext_GL_KHR_texture_compression_astc_hdr] = 0;
  if (!hw.astcFull)
    set[Ext_GL_OES_texture_compression_astc] = 0;
  if (hw.renderCoreFamily <= 11 || !hw.sparseTexture)
    set[Ext_GL_ARB_sparse_texture] = 0;
}

// A settings switch of 0 removes an extension, while any other value leaves the hardware's answer
// as it is.
void prepareExtensionSets(const ExtensionHardwareInfo& hardware) {
  for (uint8_t* set : gExtensionSets) {
    disableUnsupportedExtensions(hardware, set);
    for (uint32_t index = 0; index < kExtensionCount; ++index)
      if (settings().*kExtensionSwitches[index] == 0)
        set[index] = 0;
    // Copied after the switches have been applied, so this entry follows the final state of
    // GL_EXT_texture_integer and not its own switch.
    set[Ext_GL_ARB_texture_rgb10_a2ui] = set[Ext_GL_EXT_texture_integer];
  }
}

void resetExtensionSets() { std::memcpy(gExtensionSets, kStaticSets, sizeof(gExtensionSets)); }

bool initExtensionTable(ExtensionTable& table) {
  table.extensionsString = nullptr;
  // -1 means not counted yet, since 0 is a valid count. The enabled flags are not set here;
  // buildContextExtensionTable fills them.
  table.enabledCount = -1;
  table.stringSize = 0;
  void* storage = std::malloc(sizeof(pthread_mutex_t));
  table.mutex = storage ? new (storage) pthread_mutex_t : nullptr;
  if (table.mutex)
    pthread_mutex_init(table.mutex, nullptr);
  return table.mutex != nullptr;
}

// Must run before the first count or list request, because those results are cached and later
// changes to the flags would not reach them.
void buildContextExtensionTable(const ContextVersion& version, ExtensionTable& table) {
  uint8_t* enabled = table.enabled;
  if (version.gles2OrLater) {
    std::memcpy(enabled, gExtensionSets[uint32_t(ExtensionFamily::Gles2)], kExtensionCount);
    if (!version.gles31OrLater)
      clearAll(enabled, kEs31OnlyExtensions);
  } else if (version.gles1) {
    std::memcpy(enabled, gExtensionSets[uint32_t(ExtensionFamily::Gles1)], kExtensionCount);
  } else {
    std::memcpy(enabled, gExtensionSets[uint32_t(ExtensionFamily::Desktop)], kExtensionCount);
    enabled[Ext_GL_ARB_compatibility] = version.profile == ProfileCompatibility;
  }
  enabled[Ext_GL_EXT_shader_image_load_store] = 0;
  // These two mirror the EXT entries after the ES trimming, so an ES 3.0 context that lost
  // GL_EXT_tessellation_shader loses GL_ZAREL_tessellation as well.
  enabled[Ext_GL_ZAREL_tessellation] = enabled[Ext_GL_EXT_tessellation_shader];
  enabled[Ext_GL_ZAREL_geometry_shader] = enabled[Ext_GL_EXT_geometry_shader];
}

void countEnabledExtensions(ExtensionTable& table) {
  if (loadCount(table) >= 0)
    return;
  TableLock lock(table.mutex);
  // Checked again under the lock, as another thread may have finished the count while this one
  // waited.
  if (table.enabledCount >= 0)
    return;
  int32_t count = 0;
  for (uint8_t flag : table.enabled)
    count += flag != 0;
  __atomic_store_n(&table.enabledCount, count, __ATOMIC_RELEASE);
}

void ensureExtensionList(ExtensionTable& table) {
  // Called before the lock is taken: it locks the same mutex, which is not recursive, and would
  // deadlock further down.
  countEnabledExtensions(table);
  if (loadSize(table) != 0)
    return;
  TableLock lock(table.mutex);
  if (table.stringSize != 0)
    return;
  // The list is built in a copy, so the shared fields do not pass through half-built values while
  // other threads read them without the lock.
  ExtensionTable built = table;
  buildSortedExtensionList(built);
  std::memcpy(table.sortedIndices, built.sortedIndices, sizeof(table.sortedIndices));
  if (built.extensionsString)
    __atomic_store_n(&table.extensionsString, built.extensionsString, __ATOMIC_RELEASE);
  // Stored last, because a non-zero size tells other threads that the indices, and the string of
  // an empty set, are ready.
  __atomic_store_n(&table.stringSize, built.stringSize, __ATOMIC_RELEASE);
}

void getExtensionsString(ExtensionTable& table) {
  if (loadString(table))
    return;
  ensureExtensionList(table);
  TableLock lock(table.mutex);
  // Covers an empty set, whose string ensureExtensionList has just supplied, and another thread
  // that built the text first.
  if (table.extensionsString)
    return;
  char* text = static_cast<char*>(std::malloc(table.stringSize));
  // On failure the string stays null, so a later call tries again.
  if (!text)
    return;
  char* out = text;
  // Names of 5 and 7 characters fill bytes 0 to 13 and leave out at 14; stepping back one puts the
  // terminator at 13, inside the 14 bytes allocated.
  for (int32_t i = 0; i < table.enabledCount; ++i) {
    const char* name = kExtensionNames[table.sortedIndices[i]];
    size_t length = std::strlen(name);
    std::memcpy(out, name, length);
    out[length] = ' ';
    out += length + 1;
  }
  // The last name's blank becomes the end of the text.
  if (out != text)
    --out;
  *out = '\0';
  __atomic_store_n(&table.extensionsString, text, __ATOMIC_RELEASE);
}

// i is a position in alphabetical order, not an index into the extension table, and null is
// returned past the end.
const char* getEnabledExtensionName(ExtensionTable& table, uint32_t i) {
  ensureExtensionList(table);
  if (i >= uint32_t(loadCount(table)))
    return nullptr;
  return kExtensionNames[table.sortedIndices[i]];
}

// No other thread may still use the table. The count and size keep their values, so
// initExtensionTable has to run before the table is used again.
void destroyExtensionTable(ExtensionTable& table) {
  if (table.mutex) {
    pthread_mutex_destroy(table.mutex);
    std::free(table.mutex);
    table.mutex = nullptr;
  }
  if (table.extensionsString && table.extensionsString != gEmptyExtensionsString)
    std::free(table.extensionsString);
  table.extensionsString = nullptr;
}

// No context has extra extensions, which agrees with the null name returned below for any index.
uint32_t getExtraExtensionCount(const GlContext*) { return 0; }

const char* getExtraExtensionName(const GlContext*, uint32_t) { return nullptr; }

} // namespace qa
