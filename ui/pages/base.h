#pragma once

// The frame every page derives from: a viewport that never scrolls with the
// wheel, a content column, and the hooks the main window calls.

#include "ui/theme.h"

#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace tolvane {

class DeviceService;
class LanguageManager;
class AppSettings;
class UnitFormatter;

// A scroll area whose viewport does not turn the mouse wheel into scrolling:
// wheel events go on to the parent unless `allow_wheel` is on. Both scroll
// bars are always off.
class StaticPageArea : public QScrollArea {
    Q_OBJECT
public:
    explicit StaticPageArea(QWidget *parent = nullptr);

    bool allow_wheel = false;

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
};

class BasePage : public QWidget {
    Q_OBJECT
public:
    // Builds the frame; a derived page fills it from its constructor by
    // calling its own build() (a virtual call from this constructor would
    // not reach the derived class).
    explicit BasePage(DeviceService *service, QWidget *parent = nullptr);

    // The page's title and subtitle ("Sayfa" and empty unless a page sets its own).
    QString title = QStringLiteral("Sayfa");
    QString subtitle;

    DeviceService *service = nullptr;
    Palette palette_dict;
    LanguageManager *language_manager = nullptr;
    AppSettings *app_settings = nullptr;
    UnitFormatter *units = nullptr;

    StaticPageArea *scroll = nullptr;
    QWidget *canvas = nullptr;
    QVBoxLayout *body = nullptr;

    virtual void build() {}
    virtual void refresh() {}
    virtual bool can_navigate_away() { return true; }
    void fit_canvas_to_viewport();
    void retranslate();
    void attach_palette(const Palette &palette);
    virtual void on_palette() {}
};

} // namespace tolvane
