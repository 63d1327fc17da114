// The delay's GUI-side object: created by makeModule kind 2, it draws
// nothing, so every GUI request gets the frame's base behaviour.
#pragma once

#include <cstdint>

#include "QVGUI_base.h"

class GuiModule : public QVGUI_base {
public:
    GuiModule(QVHostCallback callback, void* host_data);
    ~GuiModule() override;

private:
    // Part of the object's layout as hosts know it; nothing reads them.
    [[maybe_unused]] uint8_t m_flagA = 0;
    [[maybe_unused]] uint8_t m_flagB = 0;
    [[maybe_unused]] float m_valuesA[5] = {1000.0f, 1000.0f, 0.0f, 0.0f, 0.0f};
    [[maybe_unused]] float m_valuesB[5] = {1000.0f, 1000.0f, 0.0f, 0.0f, 0.0f};
};
