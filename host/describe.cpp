/*
 * Copies what a module reports about itself and its pins into host-owned structs, so the text
 * stays readable after the module's own strings are gone. Both readers pass each string through
 * CopyText, which turns a null pointer into an empty string.
 */
#include "describe.h"

namespace qvhost::detail {

std::string CopyText(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

ModuleIdentity CopyIdentity(const QVModuleInfo& info) {
    ModuleIdentity identity;
    identity.id = CopyText(info.id);
    identity.name = CopyText(info.name);
    identity.about = CopyText(info.about);
    identity.info_flags = info.info_flags;
    identity.sdk_version = info.sdk_version;
    return identity;
}

std::vector<PinInfo> ReadPinTable(const std::function<intptr_t(int32_t, QVPinProperties*)>& ask) {
    std::vector<PinInfo> pins;
    for (int32_t i = 0; i < kMaxPins; ++i) {
        QVPinProperties props{};
        if (ask(i, &props) == 0) break;
        PinInfo pin;
        pin.index = i;
        pin.variable_address = props.variable_address;
        pin.direction = props.direction;
        pin.datatype = props.datatype;
        pin.name = CopyText(props.name);
        // Recorded separately because CopyText gives an empty string for a null default as well as
        // for an empty one.
        pin.has_default = props.default_value != nullptr;
        pin.default_value = CopyText(props.default_value);
        pin.has_extra = props.datatype_extra != nullptr;
        pin.datatype_extra = CopyText(props.datatype_extra);
        pin.flags = props.flags;
        pins.push_back(std::move(pin));
    }
    return pins;
}

}  // namespace qvhost::detail
