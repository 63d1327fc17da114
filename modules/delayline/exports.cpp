// Exported entries of the delay plug-in.
#include "GuiModule.h"
#include "Module.h"
#include "qv_abi.h"
#include "qv_plugin.h"

const QvPluginTraits qv_plugin = {0x5746444C, true, 12};

namespace {

const char kAbout[] =
    "Delay Line\n"
    "Version 2.0, by the Delay Line module project\n"
    "- delay time in seconds, milliseconds or samples\n"
    "- two modes: modulated time with interpolated output, static time with "
    "sample-accurate output\n"
    "- on/off activity switch\n"
    "- variable maximum delay time\n"
    "- sample rates up to 384 kHz\n"
    "- adaptive processing";

}  // namespace

extern "C" QV_EXPORT int32_t QV_CDECL getModuleProperties(int32_t index, QVModuleInfo* info) {
    // Nothing is written for an index this file does not hold.
    if (index != 0 || info == nullptr) return 0;
    // The texts are literals and a static array, so the pointers stay valid after the return, for
    // as long as the library is loaded.
    info->id = "WF_Delay";
    info->name = "FAST_Delay_Lne_WF2003";
    info->about = kAbout;
    info->sdk_version = 2230;
    return 1;
}

extern "C" QV_EXPORT void* QV_CDECL makeModule(int32_t index, int32_t kind, QVHostCallback callback,
                                               void* host_data) {
    // Index 0 is the one module described by getModuleProperties. The kind then selects the
    // processing or the GUI object, both built from the same callback and host data; any other
    // index or kind yields null and creates nothing.
    if (index != 0) return nullptr;
    if (kind == QV_KIND_PROCESSING) return QvNewRecord<Module>(callback, host_data);
    if (kind == QV_KIND_GUI) return QvNewRecord<GuiModule>(callback, host_data);
    return nullptr;
}
