// Loading a plug-in file and reading what it describes.
#include "describe.h"
#include "platform.h"
#include "qvhost.h"

namespace qvhost {

// Opens the file, picks the generation from its exports and then reads the description. The
// entries and the generation must be set before Describe runs, because it calls through them.
std::shared_ptr<Plugin> Plugin::Load(const std::string& path, std::string* error) {
    std::string ignored;
    // Gives the code below a string to write to even when the caller passed null.
    std::string& why = error != nullptr ? *error : ignored;
    why.clear();
    std::shared_ptr<Plugin> plugin(new Plugin());
    plugin->path_ = path;
    // From here the plugin object owns the handle, so each early return unloads the library
    // through the destructor.
    plugin->handle_ = platform::OpenLibrary(path, &why);
    if (plugin->handle_ == nullptr) return nullptr;

    void* get_properties = platform::FindSymbol(plugin->handle_, QV_ENTRY_GET_MODULE_PROPERTIES);
    void* make_module = platform::FindSymbol(plugin->handle_, QV_ENTRY_MAKE_MODULE);
    void* main_entry = platform::FindSymbol(plugin->handle_, QV_ENTRY_MAIN);
    // The second generation needs both entries and is tried first. A file that also exports the
    // main entry therefore counts as second generation, while one with only half the pair can
    // still load as first.
    if (get_properties != nullptr && make_module != nullptr) {
        plugin->get_properties_ = reinterpret_cast<QVGetModulePropertiesEntry>(get_properties);
        plugin->make_module_ = reinterpret_cast<QVMakeModuleEntry>(make_module);
        plugin->description_.generation = Generation::kSecond;
    } else if (main_entry != nullptr) {
        plugin->main_ = reinterpret_cast<QVMainEntry>(main_entry);
        plugin->description_.generation = Generation::kFirst;
    } else {
        why = "'" + path + "' is not a plug-in: it exports neither '" QV_ENTRY_MAIN "' nor '"
              QV_ENTRY_GET_MODULE_PROPERTIES "' and '" QV_ENTRY_MAKE_MODULE "'";
        return nullptr;
    }
    if (!plugin->Describe(&why)) return nullptr;
    return plugin;
}

// The handle is null when opening failed, which CloseLibrary accepts.
Plugin::~Plugin() { platform::CloseLibrary(handle_); }

// Answers 0 when the plug-in has no such entry.
int32_t Plugin::GetModuleProperties(int32_t index, QVModuleInfo* info) const {
    return get_properties_ != nullptr ? get_properties_(index, info) : 0;
}

// The last argument is the host data, null here because no Instance stands behind the object.
void* Plugin::MakeModule(int32_t index, int32_t kind) const {
    return make_module_ != nullptr ? make_module_(index, kind, Instance::HostCallback, nullptr) : nullptr;
}

QVModuleRecord1* Plugin::Main() const {
    return main_ != nullptr ? main_(Instance::HostCallback) : nullptr;
}

bool Plugin::Describe(std::string* error) {
    // A temporary object answers the questions; its host callbacks answer 0.
    if (description_.generation == Generation::kSecond) {
        QVModuleInfo info{};
        // An answer other than 1 only clears identity_ok; loading goes on with whatever the zeroed
        // info holds.
        description_.identity_ok = get_properties_(0, &info) == 1;
        description_.identity = detail::CopyIdentity(info);
        auto* record = static_cast<QVModuleRecord2*>(MakeModule(0, QV_KIND_PROCESSING));
        if (record == nullptr || record->dispatcher == nullptr) {
            *error = "'" + path_ + "': makeModule(0, 1) created no module object";
            return false;
        }
        // The pins are asked of the object itself, so this walk has to come before OP_CLOSE.
        description_.pins = detail::ReadPinTable([record](int32_t i, QVPinProperties* p) {
            return record->dispatcher(record, OP_GET_PIN_PROPERTIES, i, 0, p, 0.0f);
        });
        // The variable addresses just read belong to this object and must not be used once it is
        // closed.
        record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f);
        return true;
    }
    QVModuleRecord1* record = Main();
    if (record == nullptr || record->dispatcher == nullptr) {
        *error = "'" + path_ + "': main() created no module object";
        return false;
    }
    QVModuleInfo info{};
    // The first generation has no separate properties entry, so the object's dispatcher supplies
    // the identity too.
    description_.identity_ok = record->dispatcher(record, OP_GET_MODULE_INFO, 0, 0, &info, 0.0f) == 1;
    description_.identity = detail::CopyIdentity(info);
    description_.frame_version =
        static_cast<int32_t>(record->dispatcher(record, OP_FRAME_VERSION, 0, 0, nullptr, 0.0f));
    description_.pins = detail::ReadPinTable([record](int32_t i, QVPinProperties* p) {
        return record->dispatcher(record, OP_GET_PIN_PROPERTIES, i, 0, p, 0.0f);
    });
    record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f);
    return true;
}

}  // namespace qvhost
