/*
 * Loads probe plug-ins by name, creates instances of them and turns their callback logs into text
 * that tests can compare. A load or creation error is recorded as a test failure, yet the pointer
 * is still returned, so callers check it before use.
 */
#include "probe_support.h"

#include <gtest/gtest.h>

#include "qvtest.h"

namespace hosttest {

std::shared_ptr<qvhost::Plugin> LoadProbe(const std::string& name) {
    std::string error;
    auto plugin = qvhost::Plugin::Load(qvtest::TestPluginPath(name), &error);
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

std::unique_ptr<qvhost::Instance> MakeProbe(const std::string& name, const qvhost::InstanceOptions& options) {
    std::string error;
    auto instance = qvhost::Instance::Create(LoadProbe(name), options, &error);
    EXPECT_TRUE(instance) << error;
    return instance;
}

std::vector<qvhost::LogEntry> Probes(const qvhost::CallbackLog& log, int32_t opcode) {
    return qvhost::Callbacks(log, opcode);
}

std::vector<std::string> Trace(const qvhost::CallbackLog& log) {
    std::vector<std::string> out;
    for (const qvhost::LogEntry& e : log) {
        // Host clock of the entry; delivered events print their own stamp instead, and probe lines
        // print ptr.
        const std::string at = "@" + std::to_string(e.clock);
        switch (e.note) {
        case qvhost::Note::kEventDelivered:
            out.push_back("deliver " + std::to_string(e.event.event_type) + "@" + std::to_string(e.event.time_stamp));
            break;
        case qvhost::Note::kResumed:
            out.push_back("resumed" + at);
            break;
        case qvhost::Note::kSlept:
            out.push_back("sleep" + at);
            break;
        case qvhost::Note::kCallback:
            // Lower opcodes are left out of the trace.
            if (e.opcode >= HPROBE_EVENT) {
                out.push_back("probe " + std::to_string(e.opcode) + " " + std::to_string(e.index) + "+" +
                              std::to_string(e.value) + " @" + std::to_string(e.ptr));
            }
            break;
        default:
            break;
        }
    }
    return out;
}

}  // namespace hosttest
