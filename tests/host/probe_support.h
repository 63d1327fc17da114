// Helpers shared by the host library tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fixtures/probe_codes.h"
#include "qvhost.h"

namespace hosttest {

// Pins of the second-generation probe.
enum { kIn = 0, kOut = 1, kMode = 2, kFile = 3, kGain = 4, kLevel = 5, kExtra = 6 };

std::shared_ptr<qvhost::Plugin> LoadProbe(const std::string& name);
std::unique_ptr<qvhost::Instance> MakeProbe(const std::string& name, const qvhost::InstanceOptions& options);

// The probe callbacks with one opcode, in order.
std::vector<qvhost::LogEntry> Probes(const qvhost::CallbackLog& log, int32_t opcode);

// One line per logged step, for order checks: "deliver 0@100", "resumed@70",
// "probe 2004 0+36 @64", "sleep@32".
std::vector<std::string> Trace(const qvhost::CallbackLog& log);

}  // namespace hosttest
