#include "demo_patch.h"

namespace qvcli {

// 0–2 s: TapeDeck records a generated two-voice phrase into phrase.wav, then
// stops and sleeps. LevelGrab samples a slow sine three times a second; each
// new value makes ChangePulse pulse, and each pulse steps Traverser through
// 4, 4.5, … 6 V. From 2.1 s SoundReel loops the recorded phrase at those
// pitches (5 V is the recorded pitch) into the delay and the reverb, whose
// size comes from ms to Voltage (100 ms → 6.67 V). ChangePulse, Traverser
// and ms to Voltage sleep between changes and are woken by the statuses
// their upstream modules report.
const char* const kDemoPatch = R"json({
  "rate": 48000,
  "block": 1024,
  "length": "8s",
  "instances": {
    "recorder": {
      "plugin": "tapedeck",
      "in": {
        "Gate": "5V",
        "Input L (mono)": "notes:262,330,392,523,392,330:6Hz:4V",
        "Input R": "notes:392,494,587,784,587,494:6Hz:3V"
      },
      "set": {"Wave File in": "phrase.wav", "File Format": "16-bit stereo PCM", "Record/Stop": "Record"},
      "at": [["2s", "Record/Stop", "Stop"]]
    },
    "lfo": {
      "plugin": "levelgrab",
      "in": {"Volts": "sine:0.3Hz:5V"},
      "set": {"Sampling Method": "Start", "Sampling Rate (Hz)": "3"},
      "out": {"Float": "lfo-float.wav"}
    },
    "clock": {
      "plugin": "changepulse",
      "out": {"Gate": "clock-gate.wav"}
    },
    "steps": {
      "plugin": "traverser",
      "in": {"Step Amount": "0.5V", "Start": "4V", "End": "6V", "Reset": "10V"},
      "set": {"Mode": "Wrap at Bounds"},
      "out": {"Output": "steps-output.wav"}
    },
    "reel": {
      "plugin": "soundreel",
      "in": {"Gate": "10V"},
      "set": {"Repeat": "On"},
      "at": [["2.1s", "Wave File in", "phrase.wav"]],
      "out": {"Output L": "reel-left.wav", "Output R": "reel-right.wav", "File Pos": "reel-file-pos.wav"}
    },
    "size": {
      "plugin": "mstovolt",
      "in": {"ms in": "100"},
      "out": {"Volts out": "size-volts.wav"}
    },
    "delay": {
      "plugin": "delayline",
      "in": {"Delay_Time": "0.3V", "Fbk +/-10": "4V"},
      "set": {"Active": "ON"},
      "out": {"Dly_Out": "delay-out.wav"}
    },
    "hall": {
      "plugin": "hall8",
      "in": {"Damp": "6V"},
      "out": {"Output": "hall-output.wav"}
    }
  },
  "wires": [
    ["lfo.Float", "clock.CV In"],
    ["clock.Gate", "steps.Pulse In"],
    ["steps.Output", "reel.Pitch"],
    ["reel.Output L", "delay.Audio_In"],
    ["delay.Dly_Out", "hall.Input"],
    ["size.Volts out", "hall.Size"]
  ]
}
)json";

}  // namespace qvcli
