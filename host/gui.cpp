// The second-generation GUI-side object and its host callback.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "qvhost.h"

namespace qvhost {

// State behind one GUI object. Both sides work on the same texts and values: the module through
// GuiCallback and Answer, the host through SetText, SetValueBits and their readers.
struct GuiInstance::Impl {
    std::shared_ptr<Plugin> plugin;
    QVGuiRecord* record = nullptr;
    bool closed = false;
    std::map<int32_t, std::unique_ptr<std::string>> texts;
    std::map<int32_t, uint32_t> values;
    std::u16string wide;  // last wide text handed out
    CallbackLog log;

    intptr_t Answer(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    // Creates an empty text on first use, so it never fails for an unknown pin number, and reading
    // a pin also adds it to the map.
    std::string& TextOf(int32_t pin) {
        auto& slot = texts[pin];
        if (slot == nullptr) slot = std::make_unique<std::string>();
        return *slot;
    }
};

namespace {

thread_local GuiInstance::Impl* t_current_gui = nullptr;

std::mutex& GuiMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<const void*, GuiInstance::Impl*>& GuiRegistry() {
    static std::unordered_map<const void*, GuiInstance::Impl*> r;
    return r;
}

// While the module is being created its record is still null, so the thread's current object is
// accepted for whatever record the callback passes. Afterwards the record must match, or the
// registry decides.
GuiInstance::Impl* FindGui(const void* record) {
    GuiInstance::Impl* current = t_current_gui;
    if (current != nullptr && (current->record == record || current->record == nullptr)) return current;
    std::lock_guard<std::mutex> lock(GuiMutex());
    auto it = GuiRegistry().find(record);
    return it != GuiRegistry().end() ? it->second : nullptr;
}

class GuiScope {
public:
    explicit GuiScope(GuiInstance::Impl* impl) : previous_(t_current_gui) { t_current_gui = impl; }
    ~GuiScope() { t_current_gui = previous_; }
    GuiScope(const GuiScope&) = delete;
    GuiScope& operator=(const GuiScope&) = delete;
private:
    GuiInstance::Impl* previous_;
};

intptr_t QV_CDECL GuiCallback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    GuiInstance::Impl* impl = FindGui(record);
    if (impl == nullptr) return 0;
    LogEntry entry;
    entry.phase = Phase::kGui;
    entry.opcode = opcode;
    entry.index = index;
    entry.value = value;
    entry.ptr = reinterpret_cast<intptr_t>(ptr);
    entry.opt = opt;
    entry.result = impl->Answer(opcode, index, value, ptr, opt);
    impl->log.push_back(entry);
    return entry.result;
}

}  // namespace

intptr_t GuiInstance::Impl::Answer(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    switch (opcode) {
    case GHC_SET_TEXT:
        TextOf(index) = ptr != nullptr ? static_cast<const char*>(ptr) : "";
        return 0;
    case GHC_GET_TEXT:
        // The module gets a pointer into the stored string, which is good only until that pin's
        // text is next changed by either side.
        return reinterpret_cast<intptr_t>(TextOf(index).c_str());
    case GHC_GET_VALUE:
        if (ptr != nullptr) {
            // A pin that was never set reads as 0, and this lookup adds it to the map.
            const uint32_t bits = values[index];
            std::memcpy(ptr, &bits, sizeof bits);
        }
        return 0;
    case GHC_SET_VALUE: {
        // A float arrives in opt, an integer in value; keep whichever is set.
        uint32_t bits = static_cast<uint32_t>(value);
        // With value 0 and opt 1.0f the stored bits are 0x3F800000; with value 5 they are 5 and
        // opt is ignored. When both are zero the bits are 0, which reads as zero in either type.
        if (value == 0 && opt != 0.0f) std::memcpy(&bits, &opt, sizeof bits);
        values[index] = bits;
        return 0;
    }
    case GHC_GET_WIDE_TEXT: {
        const std::string& text = TextOf(index);
        wide.assign(text.begin(), text.end());
        // Without room or a target this is a size query: it answers the unit count, with no
        // terminator included.
        if (value <= 0 || ptr == nullptr) return static_cast<intptr_t>(wide.size());
        // Never more than `value` units: a terminator only where it fits.
        const size_t n = std::min(wide.size(), static_cast<size_t>(value));
        auto* out = static_cast<char16_t*>(ptr);
        std::memcpy(out, wide.data(), n * sizeof(char16_t));
        if (n < static_cast<size_t>(value)) out[n] = u'\0';
        return static_cast<intptr_t>(n);
    }
    default:
        return 0;
    }
}

GuiInstance::GuiInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<GuiInstance> GuiInstance::Create(std::shared_ptr<Plugin> plugin, std::string* error) {
    std::string ignored;
    std::string& why = error != nullptr ? *error : ignored;
    why.clear();
    if (plugin == nullptr || plugin->make_module_entry() == nullptr) {
        why = "not a second-generation plug-in";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->plugin = plugin;
    {
        // The scope must surround the entry call, since callbacks during creation have no
        // registered record to be found by.
        GuiScope scope(impl.get());
        impl->record = static_cast<QVGuiRecord*>(
            plugin->make_module_entry()(0, QV_KIND_GUI, GuiCallback, impl.get()));
    }
    if (impl->record == nullptr) {
        why = "'" + plugin->path() + "' has no GUI side (makeModule(0, 2) answered 0)";
        return nullptr;
    }
    if (impl->record->dispatcher == nullptr) {
        why = "'" + plugin->path() + "': the GUI record has no dispatcher";
        return nullptr;
    }
    {
        // Registered only after both checks, so the failure paths above leave no entry pointing at
        // a destroyed Impl.
        std::lock_guard<std::mutex> lock(GuiMutex());
        GuiRegistry()[impl->record] = impl.get();
    }
    return std::unique_ptr<GuiInstance>(new GuiInstance(std::move(impl)));
}

GuiInstance::~GuiInstance() { Close(); }

intptr_t GuiInstance::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (impl_->closed) return 0;
    intptr_t result;
    {
        GuiScope scope(impl_.get());
        result = impl_->record->dispatcher(impl_->record, opcode, index, value, ptr, opt);
    }
    // Closing is handled after the dispatcher returns, so callbacks made during GOP_CLOSE still
    // find this object. Later calls stop at the closed flag and never reach the record.
    if (opcode == GOP_CLOSE) {
        impl_->closed = true;
        std::lock_guard<std::mutex> lock(GuiMutex());
        GuiRegistry().erase(impl_->record);
    }
    return result;
}

intptr_t GuiInstance::Close() { return impl_->closed ? 0 : Dispatch(GOP_CLOSE); }
bool GuiInstance::closed() const { return impl_->closed; }
QVGuiRecord* GuiInstance::record() const { return impl_->closed ? nullptr : impl_->record; }
const CallbackLog& GuiInstance::log() const { return impl_->log; }
void GuiInstance::SetText(int32_t pin, const std::string& text) { impl_->TextOf(pin) = text; }
std::string GuiInstance::Text(int32_t pin) const { return impl_->TextOf(pin); }
void GuiInstance::SetValueBits(int32_t pin, uint32_t bits) { impl_->values[pin] = bits; }

// Unlike the module's own GHC_GET_VALUE, this lookup does not add a missing pin.
uint32_t GuiInstance::ValueBits(int32_t pin) const {
    auto it = impl_->values.find(pin);
    return it != impl_->values.end() ? it->second : 0;
}

}  // namespace qvhost
