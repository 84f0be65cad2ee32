/*
 * Provides the flight list row, which shows an icon, three elided texts, a status chip, download
 * and inspect buttons and a compare checkbox whose visibility follows its State. The row acts on
 * nothing itself: clicks, keys and focus emit signals carrying its key (select, download, inspect,
 * activate, move, compare), and the page answers through setters for progress, incomplete
 * warnings, enabling, compare choice, selection and palette. Building a row installs, once per
 * process, an accessibility factory. The factory presents rows as selectable list items with a
 * press action and presents the widget named flightList as the list around them.
 */
#include "ui/pages/logs_row.h"

#include "ui/resources.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/components.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// Applied with setFixedHeight, so every row in the list has the same height.
constexpr int ROW_HEIGHT = 76;

// A row of the flight list: a list item that can be selected and whose
// press runs its main action (open, else download), as Enter does.
class FlightRowAccessible : public QAccessibleWidget {
public:
    explicit FlightRowAccessible(FlightListRow *row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    FlightListRow *row() const { return static_cast<FlightListRow *>(widget()); }

    QAccessible::State state() const override
    {
        // Starts from the widget's own state and adds selectability and focus; the selected flag
        // mirrors the row's "selected" property.
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->selected();
        s.focusable = true;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // Press is offered only while the row is enabled and has a main action; the widget's own
        // actions follow it.
        if (row()->isEnabled() && row()->has_main_action())
            names << QAccessibleActionInterface::pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        // Press repeats the same check, so an assistive tool that ignores actionNames still cannot
        // activate a disabled row; other actions go to the base class.
        if (action == QAccessibleActionInterface::pressAction()) {
            if (row()->isEnabled() && row()->has_main_action())
                row()->activate();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *records_accessible(const QString &class_name, QObject *object)
{
    // Returning nullptr leaves the object to Qt's other factories and default interfaces.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // class_name is the meta-object name, so the namespace must be included for the match to
    // succeed.
    if (class_name == u"tolvane::FlightListRow"_s)
        return new FlightRowAccessible(static_cast<FlightListRow *>(widget));
    // The column of rows is the list.
    if (class_name == u"QWidget"_s && widget->objectName() == u"flightList"_s)
        return new QAccessibleWidget(widget, QAccessible::List);
    return nullptr;
}

} // namespace

void install_flight_list_accessibility()
{
    // A static local is initialised once, even from several threads, so the factory is registered
    // only once however many rows are built.
    static const bool installed = [] {
        QAccessible::installFactory(&records_accessible);
        return true;
    }();
    Q_UNUSED(installed);
}

// ---- FlightListRow ----------------------------------------------------------------

FlightListRow::FlightListRow(const QString &key, qint64 flight_id, const QString &title_text,
                             const QString &date_text, const QString &summary_text, State state,
                             const Texts &texts, QWidget *parent)
    : QFrame(parent), _key(key), _flight_id(flight_id), _state(state), _english(texts.english)
{
    // Installation happens here so that any row, whenever it is built, already has its
    // accessibility interface.
    install_flight_list_accessibility();
    setObjectName(u"flightListRow"_s);
    setProperty("selected", false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(ROW_HEIGHT);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(10, 8, 10, 8);
    h->setSpacing(9);
    // Local rows show the chip and the inspect button; every other state shows the download button
    // instead.
    const bool local = state == State::Local;
    _icon = new ThemedIcon(local ? u"file-earmark-bar-graph"_s : u"device-hdd"_s, 18, false, QString(), this);
    h->addWidget(_icon, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    auto *title = new ElidedLabel(title_text, Qt::ElideRight, this);
    title->setObjectName(u"flightListTitle"_s);
    auto *date = new ElidedLabel(date_text, Qt::ElideRight, this);
    date->setObjectName(u"flightListDate"_s);
    auto *summary = new ElidedLabel(summary_text, Qt::ElideRight, this);
    summary->setObjectName(u"flightListSummary"_s);
    // The texts give way to the buttons on a narrow page, cut with an
    // ellipsis: the row never grows wider than the list.
    for (QLabel *label :
         {static_cast<QLabel *>(title), static_cast<QLabel *>(date), static_cast<QLabel *>(summary)}) {
        // The Ignored horizontal policy lets the labels shrink below their text width, and
        // ElidedLabel then cuts them with an ellipsis.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        col->addWidget(label);
    }
    h->addLayout(col, 1);

    _chip = new QFrame(this);
    _chip->setObjectName(u"flightRowChip"_s);
    _chip->setProperty("kind", u"downloaded"_s);
    _chip->setFixedHeight(22);
    auto *ch = new QHBoxLayout(_chip);
    ch->setContentsMargins(9, 0, 10, 0);
    ch->setSpacing(5);
    _chip_icon = new ThemedIcon(u"circle-check"_s, 14, false, u"ok"_s, _chip);
    ch->addWidget(_chip_icon);
    _chip_warning_icon = new ThemedIcon(u"triangle-alert"_s, 14, false, u"warn"_s, _chip);
    _chip_warning_icon->hide();
    ch->addWidget(_chip_warning_icon);
    _chip_text = new QLabel(texts.downloaded, _chip);
    _chip_text->setObjectName(u"flightRowChipText"_s);
    _chip_text->setProperty("kind", u"downloaded"_s);
    ch->addWidget(_chip_text);
    _chip->setToolTip(texts.downloaded_hint);
    _chip->setAccessibleName(texts.downloaded);
    h->addWidget(_chip, 0, Qt::AlignVCenter);

    // Created in the order Tab reaches them: download, inspect, compare.
    _download = new QPushButton(texts.download, this);
    _download->setObjectName(u"flightRowDownload"_s);
    _download->setIconSize(QSize(16, 16));
    _download->setCursor(Qt::PointingHandCursor);
    _download->setToolTip(texts.download_hint);
    _download->setAccessibleName(texts.download_hint);
    h->addWidget(_download, 0, Qt::AlignVCenter);

    _inspect = new QPushButton(texts.inspect, this);
    _inspect->setObjectName(u"flightRowInspect"_s);
    _inspect->setIconSize(QSize(16, 16));
    _inspect->setCursor(Qt::PointingHandCursor);
    _inspect->setToolTip(texts.inspect_hint);
    _inspect->setAccessibleName(texts.inspect_hint);
    h->addWidget(_inspect, 0, Qt::AlignVCenter);

    _compare = new QCheckBox(this);
    // Checked through accessibility as by a click, so the choice is taken.
    mark_click_accessible(_compare, QAccessible::CheckBox);
    _compare->setText(texts.compare_label);
    _compare->setObjectName(u"flightRowCompare"_s);
    _compare->setCursor(Qt::PointingHandCursor);
    _compare->setAccessibleName(texts.compare);
    _compare->hide();
    h->addWidget(_compare, 0, Qt::AlignVCenter);

    _chip->setVisible(local);
    _inspect->setVisible(local);
    _download->setVisible(state != State::Local);
    // A row built as Downloading starts with a disabled download button showing an ellipsis until
    // a percentage arrives.
    if (state == State::Downloading)
        set_download_progress(std::nullopt);

    // Selection is emitted before the action, so the page has made this row current when it
    // handles the download or the inspect.
    connect(_download, &QPushButton::clicked, this, [this] {
        emit selectRequested(_key);
        emit downloadRequested(_key);
    });
    connect(_inspect, &QPushButton::clicked, this, [this] {
        emit selectRequested(_key);
        emit inspectRequested(_key);
    });
    // clicked, not toggled, so the programmatic setChecked in set_compare emits nothing.
    connect(_compare, &QCheckBox::clicked, this, [this](bool on) { emit compareToggled(_key, on); });
}

void FlightListRow::set_download_progress(std::optional<int> percent)
{
    // The button always ends up disabled. With no percent it shows an ellipsis; 40 gives "40%" in
    // English and "%40" otherwise.
    _download->setEnabled(false);
    if (!percent)
        _download->setText(u"…"_s);
    else
        _download->setText(_english ? u"%1%"_s.arg(*percent) : u"%"_s + QString::number(*percent));
}

void FlightListRow::set_incomplete(const QString &warning, const Texts &texts)
{
    _incomplete = true;
    // The "kind" property drives the stylesheet, and repolish below is what makes Qt apply the
    // incomplete style after the property change.
    _chip->setProperty("kind", u"incomplete"_s);
    _chip_text->setProperty("kind", u"incomplete"_s);
    _chip_text->setText(warning);
    _chip_icon->hide();
    _chip_warning_icon->show();
    _chip->setToolTip(warning);
    _chip->setAccessibleName(warning);
    setAccessibleDescription(warning);
    repolish(_chip);
    repolish(_chip_text);
    // Only a local copy gets a redownload offer; a row in another state keeps its download button
    // as it is.
    if (_state == State::Local) {
        _download->setText(texts.redownload);
        _download->setToolTip(texts.redownload_hint);
        _download->setAccessibleName(texts.redownload_hint);
        _download->setVisible(true);
    }
}

void FlightListRow::set_download_enabled(bool enabled, const QString &hint)
{
    // Ignored while downloading, so a progress-disabled button is not re-enabled and its text is
    // left alone.
    if (_state == State::Downloading)
        return;
    _download->setEnabled(enabled);
    _download->setToolTip(hint);
}

void FlightListRow::set_inspect_enabled(bool enabled)
{
    _inspect->setEnabled(enabled);
}

void FlightListRow::set_compare(bool available, bool chosen, bool enabled, const QString &hint)
{
    _compare->setVisible(available);
    _compare->setChecked(chosen);
    _compare->setEnabled(enabled);
    _compare->setToolTip(hint);
}

void FlightListRow::set_selected(bool on)
{
    // Returning early on an unchanged value avoids a needless repolish and an accessibility event
    // that would report no change.
    if (property("selected").toBool() == on)
        return;
    setProperty("selected", on);
    repolish(this);
    // The state passed to the event names which flag changed, not its new value; assistive tools
    // read the value back through state().
    QAccessibleStateChangeEvent event(this, [] {
        QAccessible::State s;
        s.selected = true;
        return s;
    }());
    QAccessible::updateAccessibility(&event);
}

bool FlightListRow::selected() const
{
    return property("selected").toBool();
}

void FlightListRow::attach_palette(const Palette &palette)
{
    const QString theme = palette_theme_name(palette);
    _icon->attach_palette(palette);
    // The chip's ThemedIcon children are found by search, so both the check icon and the warning
    // icon follow the palette, hidden or not.
    for (ThemedIcon *i : _chip->findChildren<ThemedIcon *>())
        i->attach_palette(palette);
    // Button icons are fetched again by theme name because QIcon does not follow palette changes.
    _download->setIcon(themed_icon(u"arrow-down-to-line"_s, theme));
    _inspect->setIcon(themed_icon(u"eye"_s, theme));
}

void FlightListRow::mousePressEvent(QMouseEvent *event)
{
    // A press selects the row before the base class handles it, so a single click selects.
    emit selectRequested(_key);
    QFrame::mousePressEvent(event);
}

void FlightListRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click activates only when the row has a main action; otherwise the click counts as
    // selection alone.
    if (_main_action)
        emit activateRequested(_key);
    QFrame::mouseDoubleClickEvent(event);
}

void FlightListRow::keyPressEvent(QKeyEvent *event)
{
    // Up and Down ask the page to move the selection by -1 or +1, and Enter or Return activates.
    // These keys are consumed; all other keys go to QFrame.
    switch (event->key()) {
    case Qt::Key_Up:
        emit moveRequested(_key, -1);
        return;
    case Qt::Key_Down:
        emit moveRequested(_key, 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (_main_action)
            emit activateRequested(_key);
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void FlightListRow::focusInEvent(QFocusEvent *event)
{
    // Getting focus selects the row, so moving into a row with Tab selects it just as a click
    // does.
    QFrame::focusInEvent(event);
    emit selectRequested(_key);
}

} // namespace tolvane
