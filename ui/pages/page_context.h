#pragma once

// What every page is given when it is built: the shared objects of the main
// window, which outlive every page.

#include <functional>

class QSettings;
class QWidget;

namespace tolvane {

class AppSettings;
class DeviceService;
class LanguageManager;
class LoRaDeviceRegistry;
class OrientationSurface;
class UnitFormatter;

struct PageContext {
    DeviceService *service = nullptr;
    LanguageManager *language_manager = nullptr;
    AppSettings *app_settings = nullptr;
    UnitFormatter *units = nullptr;
    LoRaDeviceRegistry *lora_registry = nullptr;
    // The settings store, for the keys a page keeps itself (the preferences
    // go through `app_settings`).
    QSettings *settings_store = nullptr;
    // Builds the sensors page's 3-D view as a child of `parent`. Empty: the
    // OpenGL view, or a plain stand-in where the platform has no OpenGL
    // (the offscreen platform). Tests give a stand-in of their own.
    std::function<OrientationSurface *(QWidget *parent)> orientation_view = {};
};

} // namespace tolvane
