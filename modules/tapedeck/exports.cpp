/*
 * Gives the host its two entry points: getModuleProperties describes the single module at index 0,
 * and makeModule creates a Module for that same index when the processing kind is asked for.
 */
#include "Module.h"
#include "qv_plugin.h"

const QvPluginTraits qv_plugin = {0x4E515444, false, 16};

namespace {

const char kAbout[] =
    "NQ_TapeDeck v1.1.1\n"
    "Simple WAV file recorder with start/pause gate and record/stop control.\n"
    "\n"
    "Gate: records while the gate is positive, pauses at 0 or below.\n"
    "Input L (mono): the left audio input; the only one recorded in the mono formats.\n"
    "Input R: the right audio input.\n"
    "Record/Stop: Record starts a new recording, overwriting anything previously recorded "
    "to the file. Stop completes the recording, updates the file's header information and "
    "turns the module off.\n"
    "Wave File in: the name of the .wav file to be recorded.\n"
    "File Format: 16 or 24 bits per sample, stereo or mono PCM.\n";

}  // namespace

extern "C" QV_EXPORT int32_t QV_CDECL getModuleProperties(int32_t index, QVModuleInfo* info) {
    if (!info) return 0;
    // Set before the index test, so a call with index 1 still gets the version although it returns
    // 0.
    info->sdk_version = 2230;
    if (index != 0) return 0;
    info->id = "NQ_TapeDeck";
    info->name = "NQ_TapeDeck 1.1+";
    // The three texts have static storage, so the pointers outlive this call and must not be
    // freed.
    info->about = kAbout;
    return 1;
}

extern "C" QV_EXPORT void* QV_CDECL makeModule(int32_t index, int32_t kind, QVHostCallback callback,
                                               void* host_data) {
    if (index != 0 || kind != QV_KIND_PROCESSING) return nullptr;
    return QvNewRecord<Module>(callback, host_data);
}
