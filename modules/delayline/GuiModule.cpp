/*
 * Hands the host's callback and data straight to the GUI base.
 */
#include "GuiModule.h"

GuiModule::GuiModule(QVHostCallback callback, void* host_data) : QVGUI_base(callback, host_data) {}

GuiModule::~GuiModule() = default;
