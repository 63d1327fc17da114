/*
 * Keeps two process-wide settings, the plug-in folder and the kernel path, in function-local
 * statics that the setters write and later lookups read. Instances start through a cache of
 * plug-ins keyed by name, so the folder must be set before a name is first loaded: a later change
 * does not reach a plug-in already cached.
 */
#include "rows_support.h"

#include <windows.h>

#include <map>

namespace qvmbench {

namespace {

std::string& PluginFolder() {
    static std::string folder;
    return folder;
}

refkernels::Path& KernelPath() {
    static refkernels::Path path = refkernels::Path::kSse2;
    return path;
}

void ProcessBlock(void* context) {
    QVModuleRecord2* const record = static_cast<QVModuleRecord2*>(context);
    record->process_function(record->object, 0, kBlock);
}

}  // namespace

void SetPluginFolder(const std::string& folder) { PluginFolder() = folder; }

void SetKernels(refkernels::Path path) { KernelPath() = path; }

const refkernels::Kernels& Kernels() { return refkernels::KernelsFor(KernelPath()); }

std::shared_ptr<qvhost::Plugin> LoadPlugin(const std::string& name, std::string* error) {
    static std::map<std::string, std::shared_ptr<qvhost::Plugin>> loaded;
    std::shared_ptr<qvhost::Plugin>& plugin = loaded[name];
    // A failed load leaves the entry null, so the next call for that name tries again.
    if (plugin == nullptr)
        plugin = qvhost::Plugin::Load(PluginFolder() + "/" + name + ".qvm", error);
    return plugin;
}

std::unique_ptr<qvhost::Instance> StartInstance(const std::string& name,
                                                qvhost::InstanceOptions options,
                                                std::string* error) {
    auto plugin = LoadPlugin(name, error);
    if (plugin == nullptr) return nullptr;
    // Replaces the caller's rate and block size, because ProcessSubject counts every timed call as
    // kBlock frames.
    options.sample_rate = kSampleRate;
    options.block_size = kBlock;
    auto instance = qvhost::Instance::Create(plugin, options, error);
    if (instance != nullptr) instance->RunBlock(kBlock);
    return instance;
}

std::string ScratchFolder() {
    char path[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof path, path);
    // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small.
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string(".\\");
}

Subject ProcessSubject(qvhost::Instance& instance) {
    return Subject{ProcessBlock, instance.record2(), kBlock};
}

}  // namespace qvmbench
