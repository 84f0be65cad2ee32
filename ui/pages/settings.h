#pragma once

// The settings page: the interface language, the measurement units and the
// position and time notation, each stored the moment it changes, with live
// samples and a save status. It never scrolls: it adapts its density to the
// window size.

#include "ui/pages/base.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

class QGridLayout;
class QLabel;
class QPushButton;
class QSettings;
class QVBoxLayout;

namespace tolvane {

class Card;
class Divider;
class IconTitle;
class PreferenceLine;

class SettingsPage : public BasePage {
    Q_OBJECT
public:
    static const QStringList GENERAL_KEYS;
    static const QStringList UNIT_KEYS;
    static const QStringList FORMAT_KEYS;
    static constexpr int CONTENT_WIDTH = 1000;
    static constexpr int MIN_CONTENT_WIDTH = 320;
    static constexpr int STATUS_WIDTH = 212;
    static constexpr int SAVED_STATUS_MS = 2200;
    static constexpr int RESET_STATUS_MS = 2600;
    static const QString IDLE_STATUS;

    explicit SettingsPage(const PageContext &context, QWidget *parent = nullptr);

    void build() override;
    void refresh() override;
    void on_palette() override;

    // Stores a preference from its control (what a control change does).
    void write_preference(const QString &key, const QVariant &value);
    // Asks, then restores every preference default.
    void restore_defaults();

    // Compact when the page is below 680 high or 900 wide.
    static bool is_compact_size(int width, int height);
    // The island width for a page width and the body's side margins.
    static int island_width_for(int page_width, int side_margins);

    bool is_compact() const { return _compact; }
    int density_changes() const { return _density_changes; }
    QString status_state() const;
    QString status_text() const;
    // Returns the save status to idle a while after a save.
    QTimer &status_timer() { return _status_timer; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Card *_build_card(const QString &title, const QString &icon, const QStringList &keys,
                      const QStringList &sample_keys);
    QWidget *_build_control(const QString &key);
    void _sync_control(const QString &key);
    void _sync_all_controls();
    void _refresh_samples();
    void _check_language();
    void _set_status(const QString &text, const QString &state);
    void _on_changed(const QString &key, const QVariant &value);
    void _apply_density(bool compact);
    void _fit_island();

    QWidget *_island = nullptr;
    QGridLayout *_grid = nullptr;
    QList<Card *> _cards;
    QList<IconTitle *> _card_titles;
    QList<QWidget *> _previews;
    QHash<QString, PreferenceLine *> _lines;
    QHash<QString, QWidget *> _controls;
    QHash<QString, QLabel *> _samples;
    QWidget *_footer = nullptr;
    Divider *_footer_divider = nullptr;
    QPushButton *_reset_button = nullptr;
    QLabel *_status_label = nullptr;
    QTimer _status_timer;
    bool _compact = false;
    bool _density_applied = false;
    int _density_changes = 0;
    QString _composed_language = QStringLiteral("tr");
};

} // namespace tolvane
