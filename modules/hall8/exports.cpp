// Exported entries of the Hall-8 plug-in.
#include "Module.h"
#include "qv_plugin.h"

// Offers the host one module at index 0: getModuleProperties describes it and makeModule builds
// it, and each turns down any other index, with 0 or null.
const QvPluginTraits qv_plugin = {0x4C534838, false, 16};

namespace {

const char kName[] = "LSQ Hall-8";
const char kAbout[] =
    "Reverb design: LSQ module workshop\n"
    "Signal code: LSQ module workshop\n"
    "Testing: LSQ module workshop\n"
    "\n"
    "LSQ Hall-8\n"
    "v1.1";

}  // namespace

extern "C" QV_EXPORT int32_t QV_CDECL getModuleProperties(int32_t index, QVModuleInfo* info) {
    if (!info) return 0;
    // Set before the index check, so a call with a non-zero index still receives the version
    // although it returns 0.
    info->sdk_version = 2120;
    if (index != 0) return 0;
    info->id = kName;
    info->name = kName;
    info->about = kAbout;
    return 1;
}

extern "C" QV_EXPORT void* QV_CDECL makeModule(int32_t index, int32_t kind, QVHostCallback callback,
                                               void* host_data) {
    if (index != 0 || kind != QV_KIND_PROCESSING) return nullptr;
    return QvNewRecord<Module>(callback, host_data);
}
