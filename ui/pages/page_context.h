#pragma once

// What every page is given when it is built: the shared objects of the main
// window, which outlive every page.

class QSettings;

namespace tolvane {

class AppSettings;
class DeviceService;
class LanguageManager;
class LoRaDeviceRegistry;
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
};

} // namespace tolvane
