// Driving the levelgrab plug-in through the host library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "qvhost.h"

namespace lgtest {

enum Pin : int32_t { kVolts = 0, kFloat = 1, kMethod = 2, kRate = 3 };
enum Method : int32_t { kStart = 0, kEnd = 1, kStartEnd = 2, kAll = 3 };

constexpr int32_t kBlock = 64;

std::shared_ptr<qvhost::Plugin> LevelGrab();

// An opened instance with the given initial pin values (pins not named take
// their defaults: End, 40 Hz); initial status events at clock 0.
std::unique_ptr<qvhost::Instance> Make(const std::map<int32_t, qvhost::PinValue>& initial,
                                       float sample_rate = 44100.0f, int32_t block_size = kBlock);

// Streaming Volts whose sample at clock c is c / 65536: distinct, exact in
// single precision, and summed exactly over thousands of samples.
qvhost::PinValue Ramp();
float RampAt(uint32_t clock);

// Clocks at which the module's own member-call events were delivered.
std::vector<uint32_t> PeriodEnds(const qvhost::Instance& instance);

// For each member-call event the module queued: stamp minus the clock it
// was queued at.
std::vector<int64_t> ScheduledDelays(const qvhost::Instance& instance);

}  // namespace lgtest
