// Second-generation GUI-side base: the object a host creates with
// makeModule kind 2 and drives through its own record. Every request gets
// this base behaviour (nothing), so a plug-in can offer a GUI side that
// draws nothing.
#pragma once

#include <cstdint>

#include "qv_abi.h"

class QVGUI_base;

// A pin as the GUI side names it: an index and the GUI object.
struct QVGuiPin {
    int32_t     index;
    QVGUI_base* object;
};

class QVGUI_base {
public:
    QVGUI_base(QVHostCallback callback, void* host_data);
    QVGUI_base(const QVGUI_base&) = delete;
    QVGUI_base& operator=(const QVGUI_base&) = delete;

    // Virtual operations in slot order, each named by the GUI opcode that
    // reaches it.
    virtual ~QVGUI_base();
    virtual intptr_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    virtual void GuiOpen(bool flag);
    virtual void GuiClose();
    virtual void OnGuiOpcode2(int32_t index, void* ptr);
    virtual void OnGuiOpcode3(void* ptr, float opt, const int32_t point[2]);
    virtual void OnGuiOpcode4(void* ptr, float opt, const int32_t point[2]);
    virtual void OnGuiOpcode5(void* ptr, float opt, const int32_t point[2]);
    virtual void OnGuiOpcode8(void* ptr);
    virtual void OnGuiOpcode9(void* ptr);
    virtual bool OnGuiOpcode10();
    virtual void OnGuiOpcode11(int32_t index);
    virtual void OnGuiOpcode12(int32_t index);
    virtual void OnGuiOpcode6(int32_t value, int32_t index, void* ptr);
    virtual void OnGuiPinChange(QVGuiPin pin);

    QVGuiRecord* Record() { return &m_record; }

protected:
    QVHostCallback m_callback;
    QVGuiRecord    m_record;
};
