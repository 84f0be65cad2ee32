#pragma once

// The frame every page derives from: a viewport that never scrolls with the
// wheel, a content column, and the hooks the main window calls.

#include "ui/pages/page_context.h"
#include "ui/theme.h"

#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace tolvane {

// A scroll area whose viewport does not turn the mouse wheel into scrolling:
// wheel events go on to the parent unless `allow_wheel` is on. Both scroll
// bars are always off.
class StaticPageArea : public QScrollArea {
    Q_OBJECT
public:
    explicit StaticPageArea(QWidget *parent = nullptr);

    bool allow_wheel() const { return _allow_wheel; }
    void set_allow_wheel(bool allow) { _allow_wheel = allow; }

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    bool _allow_wheel = false;
};

class BasePage : public QWidget {
    Q_OBJECT
public:
    // Builds the frame; a derived page fills it from its constructor by
    // calling its own build() (a virtual call from this constructor would
    // not reach the derived class).
    explicit BasePage(const PageContext &context, QWidget *parent = nullptr);

    // The page's title and subtitle ("Sayfa" and empty unless a page sets its own).
    QString title() const { return _title; }
    QString subtitle() const { return _subtitle; }

    // The shared objects the page was built with (any may be absent in a
    // test that builds a page alone).
    const PageContext &context() const { return _context; }
    DeviceService *service() const { return _context.service; }
    LanguageManager *language_manager() const { return _context.language_manager; }
    AppSettings *app_settings() const { return _context.app_settings; }
    UnitFormatter *units() const { return _context.units; }
    LoRaDeviceRegistry *lora_registry() const { return _context.lora_registry; }
    QSettings *settings_store() const { return _context.settings_store; }

    // The interface language: the language manager's, else the unit
    // formatter's (the page's own or the process-wide one), else Turkish.
    QString interface_language() const;
    // A number, a percentage or a measurement in a unit no preference
    // chooses, written in the interface language (text/units.h).
    QString number_text(double value, int decimals, bool with_sign = false) const;
    QString percent_text(double value, int decimals = 0) const;
    QString measure_text(double value, int decimals, const QString &unit, bool with_sign = false) const;

    // The current theme palette; empty until the first theme is applied.
    const Palette &palette_dict() const { return _palette; }

    StaticPageArea *scroll() const { return _scroll; }
    // The content widget and its column, which each page fills.
    QWidget *canvas() const { return _canvas; }
    QVBoxLayout *body() const { return _body; }

    virtual void build() {}
    virtual void refresh() {}
    virtual bool can_navigate_away() { return true; }
    void fit_canvas_to_viewport();
    // Runs the translation pass over the page (nothing without a language manager).
    void retranslate();
    void attach_palette(const Palette &palette);
    virtual void on_palette() {}

signals:
    // Asks the window to open a route (a page's own link to another page).
    void navigate(const QString &route);

protected:
    void set_title(const QString &title) { _title = title; }
    void set_subtitle(const QString &subtitle) { _subtitle = subtitle; }

private:
    PageContext _context;
    QString _title = QStringLiteral("Sayfa");
    QString _subtitle;
    Palette _palette;
    StaticPageArea *_scroll = nullptr;
    QWidget *_canvas = nullptr;
    QVBoxLayout *_body = nullptr;
};

} // namespace tolvane
