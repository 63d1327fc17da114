// Exported entries of the levelgrab plug-in.
#include "Module.h"
#include "qv_plugin.h"

// Presents a single module to the host at index 0: getModuleProperties fills in its description
// and makeModule constructs it, with no state shared between the two entries.
const QvPluginTraits qv_plugin = {0x5452564C, false, 16};

namespace {

const char kAbout[] =
    "TRV Level Grab - v1.0.3\n"
    "\n"
    "Written by the qvmodules team.\n"
    "\n"
    "Converts the incoming voltage to float values, dependent on the sampling method chosen "
    "in the properties: the first sample of each period (Start), the last (End), the mean of "
    "first and last (Start/End) or the mean of all samples (All). Parameter changes reflect in "
    "the output immediately.";

}  // namespace

extern "C" QV_EXPORT int32_t QV_CDECL getModuleProperties(int32_t index, QVModuleInfo* info) {
    // Nothing is written for an index this file does not hold.
    if (index != 0 || info == nullptr) return 0;
    // The literals and kAbout have static storage, so these strings outlive the call.
    info->id = "TRV LevelGrab";
    info->name = "TRV LevelGrab";
    info->about = kAbout;
    info->info_flags = 64;
    info->sdk_version = 2230;
    return 1;
}

extern "C" QV_EXPORT void* QV_CDECL makeModule(int32_t index, int32_t kind, QVHostCallback callback,
                                               void* host_data) {
    // Index 0 with any kind but QV_KIND_PROCESSING also gives null, before anything is
    // constructed, so a caller has to test the result.
    if (index != 0 || kind != QV_KIND_PROCESSING) return nullptr;
    return QvNewRecord<Module>(callback, host_data);
}
