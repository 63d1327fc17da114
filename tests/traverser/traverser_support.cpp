/*
 * Loads the traverser plug-in, opens instances of it on given pin values, and supplies the input
 * signals and output picking that the tests share.
 */
#include "traverser_support.h"

#include <utility>

#include "qvtest.h"

namespace trvtest {

std::shared_ptr<qvhost::Plugin> Traverser() {
    // Loaded at the first call and kept until the process ends, so all instances come from one
    // plug-in.
    static std::shared_ptr<qvhost::Plugin> plugin = qvtest::LoadPlugin("traverser");
    return plugin;
}

std::unique_ptr<qvhost::Instance> Make(const std::map<int32_t, qvhost::PinValue>& initial,
                                       int32_t block_size) {
    qvhost::InstanceOptions options;
    options.block_size = block_size;
    options.initial = initial;
    return qvtest::CreateInstance(Traverser(), options);
}

qvhost::Source PulseOnOddClocks() {
    return qvhost::Source::Generator([](uint32_t clock) { return (clock & 1u) != 0 ? 1.0f : 0.0f; });
}

std::vector<float> AfterEachPulse(const std::vector<float>& output, size_t count) {
    std::vector<float> values;
    // A short output gives fewer values instead of a read past its end: 5 samples yield clocks 1
    // and 3.
    for (size_t k = 0; k < count && 2 * k + 1 < output.size(); ++k) values.push_back(output[2 * k + 1]);
    return values;
}

qvhost::PinValue Stream(std::vector<float> samples) {
    return qvhost::PinValue::Samples(qvhost::Source::Buffer(std::move(samples)));
}

}  // namespace trvtest
