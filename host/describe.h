// Reading identity and pin descriptions out of a module object.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qvhost.h"

namespace qvhost::detail {

std::string CopyText(const char* text);
ModuleIdentity CopyIdentity(const QVModuleInfo& info);

// Asks for pin 0, 1, 2, … with a zeroed record each time until the module
// answers 0 or kMaxPins is reached. `ask` performs OP_GET_PIN_PROPERTIES.
std::vector<PinInfo> ReadPinTable(const std::function<intptr_t(int32_t, QVPinProperties*)>& ask);

}  // namespace qvhost::detail
