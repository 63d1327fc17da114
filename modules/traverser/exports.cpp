// Exported entries of the traverser plug-in.
#include "Module.h"
#include "qv_plugin.h"

const QvPluginTraits qv_plugin = {0x4E515456, false, 16};

namespace {

const char kAbout[] = "NQ_Traverser module V1.4";

}  // namespace

extern "C" QV_EXPORT int32_t QV_CDECL getModuleProperties(int32_t index, QVModuleInfo* info) {
    if (info == nullptr) return 0;
    // The frame version is reported even for an index this file does not hold.
    info->sdk_version = 2230;
    if (index != 0) return 0;
    info->id = "NQ_Traverser";
    info->name = "NQ_Traverser module";
    info->about = kAbout;
    return 1;
}

extern "C" QV_EXPORT void* QV_CDECL makeModule(int32_t index, int32_t kind, QVHostCallback callback,
                                               void* host_data) {
    if (index != 0 || kind != QV_KIND_PROCESSING) return nullptr;
    return QvNewRecord<Module>(callback, host_data);
}
