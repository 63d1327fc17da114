/*
 * Gives a host a C-style record through which its GUI requests reach virtual methods that do
 * nothing until a subclass overrides them. The constructor stores the object's address in the
 * record embedded in it; the dispatcher uses that address to get back to the object, and Dispatch
 * picks the method by opcode. A close request ends the object, and the record with it.
 */
#include "QVGUI_base.h"

#include <cstring>

namespace {

intptr_t QV_CDECL GuiDispatcher(QVGuiRecord* record, int32_t opcode, int32_t index, int32_t value,
                                void* ptr, float opt) {
    return static_cast<QVGUI_base*>(record->object)->Dispatch(opcode, index, value, ptr, opt);
}

}  // namespace

QVGUI_base::QVGUI_base(QVHostCallback callback, void* host_data) : m_callback(callback) {
    std::memset(&m_record, 0, sizeof m_record);
    m_record.magic = QV_GUI_MAGIC;
    m_record.version = 1;
    m_record.dispatcher = &GuiDispatcher;
    m_record.host_data = host_data;
    m_record.object = this;
}

QVGUI_base::~QVGUI_base() = default;

intptr_t QVGUI_base::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    // Opcodes 3 to 5 receive index and value as this array. It lives on the stack, so a handler
    // must copy the numbers it wants to keep.
    const int32_t point[2] = {index, value};
    switch (opcode) {
    case GOP_OPEN: GuiOpen(index == 1); return 0;
    case GOP_CLOSE:
        GuiClose();
        // GuiClose has run while the object was still whole; from here on nothing may touch a
        // member.
        delete this;
        return 1;
    case 2: OnGuiOpcode2(index, ptr); return 0;
    case 3: OnGuiOpcode3(ptr, opt, point); return 0;
    case 4: OnGuiOpcode4(ptr, opt, point); return 0;
    case 5: OnGuiOpcode5(ptr, opt, point); return 0;
    case 6: OnGuiOpcode6(value, index, ptr); return 0;
    case GOP_PIN_CHANGE: OnGuiPinChange(QVGuiPin{index, this}); return 0;
    case 8: OnGuiOpcode8(ptr); return 0;
    case 9: OnGuiOpcode9(ptr); return 0;
    case GOP_QUERY: return OnGuiOpcode10() ? 1 : 0;
    case 11: OnGuiOpcode11(index); return 0;
    case 12: OnGuiOpcode12(index); return 0;
    default: return 0;
    }
}

void QVGUI_base::GuiOpen(bool) {}
void QVGUI_base::GuiClose() {}
void QVGUI_base::OnGuiOpcode2(int32_t, void*) {}
void QVGUI_base::OnGuiOpcode3(void*, float, const int32_t*) {}
void QVGUI_base::OnGuiOpcode4(void*, float, const int32_t*) {}
void QVGUI_base::OnGuiOpcode5(void*, float, const int32_t*) {}
void QVGUI_base::OnGuiOpcode8(void*) {}
void QVGUI_base::OnGuiOpcode9(void*) {}
bool QVGUI_base::OnGuiOpcode10() { return false; }
void QVGUI_base::OnGuiOpcode11(int32_t) {}
void QVGUI_base::OnGuiOpcode12(int32_t) {}
void QVGUI_base::OnGuiOpcode6(int32_t, int32_t, void*) {}
void QVGUI_base::OnGuiPinChange(QVGuiPin) {}
