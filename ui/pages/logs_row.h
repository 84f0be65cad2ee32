#pragma once

// One row of the records page's flight list. Rows are real widgets in a
// scrolling column, not item widgets of an item view: a screen reader finds
// each row as a list item named by its flight, with its buttons inside.

#include "ui/theme.h"

#include <QFrame>
#include <QString>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tolvane {

class ThemedIcon;

// Installs the accessible interfaces of the flight list: the column of rows
// (object name "flightList") is a list, each row a list item whose press
// runs its main action. Idempotent.
void install_flight_list_accessibility();

// One row of the flight list: a list item for assistive technology, named by
// its flight, holding its buttons.
class FlightListRow : public QFrame {
    Q_OBJECT
public:
    enum class State { Device, Downloading, Local };
    struct Texts {
        QString download, download_hint, downloaded, downloaded_hint, inspect, inspect_hint;
        bool english = false; // how a percentage is written
        QString redownload, redownload_hint;
        // The check box that adds the flight to a comparison: what it
        // shows, and its name for a screen reader.
        QString compare_label, compare;
    };

    FlightListRow(const QString &key, qint64 flight_id, const QString &title, const QString &date,
                  const QString &summary, State state, const Texts &texts, QWidget *parent = nullptr);

    const QString &key() const { return _key; }
    qint64 flight_id() const { return _flight_id; }
    State state() const { return _state; }
    void set_download_progress(std::optional<int> percent);
    void set_selected(bool selected);
    bool selected() const;
    void attach_palette(const Palette &palette);
    // A local copy known to be incomplete: the chip shows the warning and
    // the download button offers to download the flight again.
    void set_incomplete(const QString &warning, const Texts &texts);
    bool incomplete() const { return _incomplete; }
    // Whether the download button can start a download, and what it says why.
    void set_download_enabled(bool enabled, const QString &hint);
    void set_inspect_enabled(bool enabled);
    // The comparison box: shown for a flight with an archived copy.
    void set_compare(bool available, bool chosen, bool enabled, const QString &hint);
    // Whether the row offers a main action (Enter, or activation through
    // accessibility).
    void set_main_action(bool available) { _main_action = available; }
    bool has_main_action() const { return _main_action; }
    // Runs the main action, as Enter does.
    void activate() { emit activateRequested(_key); }

signals:
    void selectRequested(const QString &key);
    void activateRequested(const QString &key);
    void moveRequested(const QString &key, int step);
    void downloadRequested(const QString &key);
    void inspectRequested(const QString &key);
    void compareToggled(const QString &key, bool chosen);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QString _key;
    qint64 _flight_id;
    State _state;
    bool _english = false;
    bool _incomplete = false;
    bool _main_action = false;
    ThemedIcon *_icon = nullptr;
    QFrame *_chip = nullptr;
    ThemedIcon *_chip_icon = nullptr;
    ThemedIcon *_chip_warning_icon = nullptr;
    QLabel *_chip_text = nullptr;
    QPushButton *_download = nullptr;
    QPushButton *_inspect = nullptr;
    QCheckBox *_compare = nullptr;
};

} // namespace tolvane
