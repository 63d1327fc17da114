// Identity and creation entries of the SoundReel plug-in.
#include "Module.h"
#include "qv_plugin.h"

const QvPluginTraits qv_plugin = {0x4E515352, false, 16};

namespace {

// The volt figures are ten times the sample values the code works with. File Pos at 10 V arrives
// as 1.0 and maps to the last frame; Pitch at 5 V arrives as 0.5, hits table entry (0.5 + 1) × 256
// = 384 and gives 2^0 = 1, then scaled by file rate over host rate. Pin and choice names repeat
// those in kPins by hand, so a rename there needs one here.
const char kAbout[] =
    "NQ SoundReel V2.0\n"
    "A simple WAV file player: gated start and stop, rewind, a movable play position "
    "within the file, variable pitch, forward or reverse playback and repeat.\n"
    "\n"
    "Inputs\n"
    "Gate: starts and stops playback. In Trigger mode a rising gate starts the file, which "
    "then plays to its end bound (or loops while Repeat is On). In Off/On mode the file "
    "plays while the gate is high and pauses where it is when the gate falls.\n"
    "Rewind: a rising edge moves the play position. In Full mode it goes back to the start "
    "bound (the end bound when playing in reverse); in File Pos mode it goes to the "
    "position set by File Pos.\n"
    "Wave File in: the WAV file to play (16-bit PCM, mono or stereo). It is read from disk "
    "as it plays.\n"
    "File Pos: a position in the file, 0 to 10. A change jumps there; it is also where "
    "Repeat and Rewind return to in File Pos mode. It marks a jump target and does not "
    "scrub.\n"
    "Start Adj: where play starts, 0 to 10; 0 is the start of the file.\n"
    "End Adj: where play ends, 10 to 0; 10 is the end of the file.\n"
    "Pitch: 1 volt per octave; 5 volts plays the file at its own speed.\n"
    "Direction: Fwd plays forward, Rev backward.\n"
    "Repeat: Off plays once; On loops between the start and end bounds.\n"
    "\n"
    "Outputs\n"
    "Output L, Output R: left and right audio; a mono file gives the same signal on both.\n"
    "File Pos: the current play position, 0 to 10.\n"
    "\n"
    "Parameters\n"
    "Rewind Mode: Full or File Pos; see Rewind.\n"
    "Gate Mode: Off/On or Trigger; see Gate.\n";

}  // namespace

extern "C" QV_EXPORT int32_t QV_CDECL getModuleProperties(int32_t index, QVModuleInfo* info) {
    if (!info) return 0;
    // Set before the index test, so a call with a non-zero index still receives the version
    // although it returns 0.
    info->sdk_version = 2080;
    if (index != 0) return 0;
    info->id = "NQ_SoundReel2";
    info->name = "ostrel SoundReel2 module ";
    // The host gets a pointer, not a copy; the text has static storage, so it outlives this call.
    info->about = kAbout;
    return 1;
}

extern "C" QV_EXPORT void* QV_CDECL makeModule(int32_t index, int32_t kind, QVHostCallback callback,
                                              void* host_data) {
    if (index != 0 || kind != QV_KIND_PROCESSING) return nullptr;
    // Construction touches no file: the WAV is opened by LoadFile, from the first process call
    // that finds all its sample buffers set.
    return QvNewRecord<Module>(callback, host_data);
}
