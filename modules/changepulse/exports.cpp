// Exported entry of the ChangePulse plug-in.
#include <new>

#include "Module.h"
#include "qv_plugin.h"

const QvPluginTraits qv_plugin = {0x4F434750, true, 16};

extern "C" QVModuleRecord1* QV_CDECL qv_main(QVHostCallback callback) {
    // A failed allocation comes back as null here and is returned as null, so no exception crosses
    // the C interface.
    Module* module = new (std::nothrow) Module(callback);
    return module ? module->Record() : nullptr;
}

#if defined(__ELF__)
__asm__(".globl main\n.set main, qv_main");
#endif
