// What a plug-in says about itself: entries, identity, pin table.
#include <cstring>

#include "checks.h"
#include "pin_model.h"

namespace qvvalidate {

namespace {

// Null equals only null, so a missing text differs from an empty one, and strcmp is not reached
// with a null pointer.
bool SameText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

// A raw module object of the plug-in, closed when it goes.
class RawObject {
public:
    // Sets one of the two records, chosen by the generation; the other stays null, and Dispatch
    // relies on that. Declare the object after the plug-in pointer, as the checks below do, so
    // that it is closed before the library can go.
    explicit RawObject(const qvhost::Plugin& plugin) {
        if (plugin.generation() == qvhost::Generation::kFirst) {
            record1_ = plugin.Main();
        } else {
            record2_ = static_cast<QVModuleRecord2*>(plugin.MakeModule(0, QV_KIND_PROCESSING));
        }
    }
    // When creation failed both records are null, and this call does nothing.
    ~RawObject() { Dispatch(OP_CLOSE, 0, 0, nullptr); }
    bool ok() const { return record1_ != nullptr || record2_ != nullptr; }
    intptr_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr) {
        intptr_t r = 0;
        if (record1_ != nullptr) r = record1_->dispatcher(record1_, opcode, index, value, ptr, 0.0f);
        if (record2_ != nullptr) r = record2_->dispatcher(record2_, opcode, index, value, ptr, 0.0f);
        // Forgetting the records after a close keeps the destructor from closing the object a
        // second time; any later call then answers 0.
        if (opcode == OP_CLOSE) {
            record1_ = nullptr;
            record2_ = nullptr;
        }
        return r;
    }

private:
    QVModuleRecord1* record1_ = nullptr;
    QVModuleRecord2* record2_ = nullptr;
};

// Texts are compared by content, so the module may answer from different buffers each time. The
// reserved field is left out because CheckPinTable tests it separately.
bool SameDescription(const QVPinProperties& a, const QVPinProperties& b) {
    return a.variable_address == b.variable_address && a.direction == b.direction && a.datatype == b.datatype &&
           SameText(a.name, b.name) && SameText(a.default_value, b.default_value) &&
           SameText(a.datatype_extra, b.datatype_extra) && a.flags == b.flags;
}

}  // namespace

void CheckLoad(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    const qvhost::ModuleDescription& d = plugin->description();
    if (!d.identity_ok) c.Problem("the identity request does not answer 1");
    if (d.pins.empty()) c.Problem("describes no pins");
    // A count that reaches the host's limit is taken as a table with no end, not as a module with
    // that many pins.
    if (d.pins.size() >= static_cast<size_t>(qvhost::kMaxPins)) c.Problem("describes no end to its pin table");
    c.Note(std::string(d.generation == qvhost::Generation::kFirst ? "first" : "second") + " generation, id \"" +
           d.identity.id + "\", " + std::to_string(d.pins.size()) + " pins");
}

// The second generation answers identity requests at library level, without a module object, so it
// is tested there and returns early. The first generation needs an object, which the last part
// creates.
void CheckIdentity(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    const qvhost::ModuleIdentity& id = plugin->description().identity;
    if (id.id.empty()) c.Problem("empty identity id");
    if (id.name.empty()) c.Problem("empty display name");
    if (plugin->generation() == qvhost::Generation::kSecond) {
        if (id.sdk_version != 2080 && id.sdk_version != 2120 && id.sdk_version != 2230)
            c.Problem("sdk_version " + std::to_string(id.sdk_version) + " is none of 2080, 2120, 2230");
        // Starts zeroed, so a request that answers 1 but fills nothing leaves null texts, which
        // differ from the stored strings.
        QVModuleInfo again{};
        if (plugin->GetModuleProperties(0, &again) != 1) c.Problem("a second identity request does not answer 1");
        if (!SameText(again.id, id.id.c_str()) || !SameText(again.name, id.name.c_str()))
            c.Problem("a second identity request gives another identity");
        QVModuleInfo other;
        std::memset(&other, 0, sizeof other);
        // The texts are compared with this marker by address, not by content, so even writing an
        // equal text would show.
        const char* marker = "untouched";
        other.id = other.name = other.about = marker;
        if (plugin->GetModuleProperties(1, &other) != 0) c.Problem("getModuleProperties(1) does not answer 0");
        if (other.id != marker || other.name != marker || other.about != marker)
            c.Problem("getModuleProperties(1) writes identity texts");
        if (plugin->GetModuleProperties(-1, &other) != 0) c.Problem("getModuleProperties(-1) does not answer 0");
        // Kinds that are neither processing nor GUI; each must give null.
        for (int32_t kind : {0, 3, -1, 1000}) {
            if (plugin->MakeModule(0, kind) != nullptr)
                c.Problem("makeModule(0, " + std::to_string(kind) + ") creates something");
        }
        if (plugin->MakeModule(1, QV_KIND_PROCESSING) != nullptr) c.Problem("makeModule(1, 1) creates a module");
        // A GUI object is optional, so null is accepted here. One that does exist is closed at
        // once, which also tests its close.
        if (auto* gui = static_cast<QVGuiRecord*>(plugin->MakeModule(0, QV_KIND_GUI))) {
            if (gui->dispatcher == nullptr) {
                c.Problem("makeModule(0, 2) returns a GUI record without a dispatcher");
            } else if (gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f) != 1) {
                c.Problem("the GUI object's close does not answer 1");
            }
        }
        return;
    }
    const int32_t frame = plugin->description().frame_version;
    if (frame != 0 && frame != 1000) c.Problem("OP_FRAME_VERSION answers " + std::to_string(frame));
    // A new object, separate from the description read at load, so the comparison below shows
    // whether the identity depends on the object asked.
    RawObject object(*plugin);
    if (!object.ok()) {
        c.Problem("main() creates no module object");
        return;
    }
    QVModuleInfo again{};
    if (object.Dispatch(OP_GET_MODULE_INFO, 0, 0, &again) != 1) c.Problem("OP_GET_MODULE_INFO does not answer 1");
    if (!SameText(again.id, id.id.c_str())) c.Problem("another object gives another identity");
}

void CheckPinTable(CheckContext& c) {
    std::shared_ptr<qvhost::Plugin> plugin = c.Load();
    if (!plugin) return;
    const qvhost::ModuleDescription& d = plugin->description();
    // The version that decides which flags are allowed comes from the frame in the first
    // generation and from the identity record in the second.
    const int32_t frame = d.generation == qvhost::Generation::kFirst ? d.frame_version : d.identity.sdk_version;
    for (size_t i = 0; i < d.pins.size(); ++i) {
        // The last argument marks the final pin of the table: with 5 pins it is true only for i =
        // 4.
        for (const std::string& p : PinProblems(d.pins[i], d.generation, frame, i + 1 == d.pins.size())) c.Problem(p);
    }
    bool has_output = false;
    // A module without outputs is legal, so this leads to a note and not a problem.
    for (const qvhost::PinInfo& p : d.pins) has_output |= p.direction == DR_OUT;
    if (!has_output && !d.pins.empty()) c.Note("no output pins");

    RawObject object(*plugin);
    if (!object.ok()) {
        c.Problem("creates no module object");
        return;
    }
    const int32_t count = static_cast<int32_t>(d.pins.size());
    for (int32_t i = 0; i < count; ++i) {
        // Both records start zeroed, so a field the module leaves alone compares equal, and a
        // nonzero reserved field must have been written by the module.
        QVPinProperties a{}, b{};
        object.Dispatch(OP_GET_PIN_PROPERTIES, i, 0, &a);
        object.Dispatch(OP_GET_PIN_PROPERTIES, i, 0, &b);
        if (!SameDescription(a, b)) c.Problem("pin " + std::to_string(i) + " is described differently when asked again");
        if (a.reserved != 0) c.Problem("pin " + std::to_string(i) + " writes the reserved field");
    }
    // Past the end, and before the start (the frame itself asks for -1).
    for (int32_t index : {count, count + 1, count + 1000, -1, -1000}) {
        unsigned char record[sizeof(QVPinProperties)];
        // Two fills are needed because a write of the same byte leaves no trace: a module that
        // clears the record goes unseen over 0x00 but shows over 0xA5.
        for (unsigned char fill : {0x00, 0xA5}) {
            std::memset(record, fill, sizeof record);
            const intptr_t answer = object.Dispatch(OP_GET_PIN_PROPERTIES, index, 0, record);
            bool untouched = true;
            for (unsigned char byte : record) untouched = untouched && byte == fill;
            if (answer != 0) c.Problem("OP_GET_PIN_PROPERTIES for index " + std::to_string(index) + " answers " +
                                       std::to_string(answer) + ", not 0");
            if (!untouched) c.Problem("OP_GET_PIN_PROPERTIES for index " + std::to_string(index) +
                                      " writes into the record");
        }
    }
}

}  // namespace qvvalidate
