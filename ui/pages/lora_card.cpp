/*
 * Builds and runs one card of the LoRa page: a header with the device's name, state mark and
 * read/send buttons, one row per editable radio field, a communication switch and
 * telemetry-interval row on flight computer cards only, and a grid of fixed profile tiles. Device
 * values enter only through apply(), which loads the service's snapshot while the card holds no
 * edits; every load runs with _loading set so that programmatic value changes do not count as
 * edits. The operator's changes are recorded field by field in _touched, and collect() and
 * changes() start from the device's snapshot and override only those fields. Compact mode and the
 * tile column count change the layout only: rows, tiles and the card shrink their margins, heights
 * and control widths.
 */
#include "ui/pages/lora_card.h"

#include "core/device_fields.h"
#include "core/device_service.h"
#include "text/display_text.h"
#include "text/units.h"
#include "ui/resources.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/components.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// Fixed width of the box holding each row's control in the normal layout, so the controls of all
// rows line up in one column.
constexpr int CONTROL_WIDTH = 220;
// Compact cards stand side by side: their controls take a little less.
constexpr int COMPACT_CONTROL_WIDTH = 184;
// Shown in place of a number that is not known yet; the spin boxes show it as their special value
// text.
const QString PLACEHOLDER = u"—"_s;

// Card-internal field names kept in _touched and passed to _edited; collect() maps them to the
// payload's own keys (the address, for example, goes out as addr_high and addr_low).
const QString F_ADDRESS = u"address"_s;
const QString F_DEST = u"dest_address"_s;
const QString F_CHANNEL = u"channel"_s;
const QString F_NET_ID = u"net_id"_s;
const QString F_TX_POWER = u"tx_power"_s;
const QString F_KEY = u"crypt_key"_s;
const QString F_TELEMETRY = u"telemetry"_s;
const QString F_COMMS = u"comms_enabled"_s;

// Two model names get their own icons; every other model gets the generic broadcast icon.
QString model_icon(const QString &model)
{
    if (model == u"Halvek"_s)
        return u"rocket"_s;
    if (model == u"Gantrel"_s)
        return u"radio-tower"_s;
    return u"broadcast"_s;
}

// A radio figure in the interface language's separators, like every other
// number on the page.
QString radio_number(double value, int decimals)
{
    // Without a formatter the figure falls back to the fixed language code given here, so the card
    // still renders.
    const UnitFormatter *units = formatter();
    return format_number(value, decimals, units ? units->language() : u"tr"_s);
}

// A spin box shows its special value text only while its value equals its minimum, so switching
// the placeholder on also moves the value to the minimum; switching it off leaves the value where
// it is.
void set_placeholder(ValueStepper *stepper, bool on)
{
    stepper->spin_box()->setSpecialValueText(on ? PLACEHOLDER : QString());
    if (on)
        stepper->spin_box()->setValue(stepper->spin_box()->minimum());
}

// True only while the special text is set and the value sits at the minimum; a real value typed
// above the minimum counts as known even before the text is removed.
bool shows_placeholder(const ValueStepper *stepper)
{
    return !stepper->spin_box()->specialValueText().isEmpty() &&
           stepper->spin_box()->value() == stepper->spin_box()->minimum();
}

// Skips the repolish when the state is unchanged, so repeated apply() calls do not restyle the
// widget each time.
void set_state_property(QWidget *w, const QString &state)
{
    if (w->property("state").toString() == state)
        return;
    w->setProperty("state", state);
    repolish(w);
}

} // namespace

// ---------------------------------------------------------------- small parts

void NoWheelComboBox::wheelEvent(QWheelEvent *event)
{
    // The ignored wheel event goes on to the parent widgets, so the page scrolls instead of the
    // combo box changing the TX power under the pointer.
    event->ignore();
}

namespace {

// Leaves the wheel to the page (which scrolls the cards) instead of letting
// a number box under the pointer change a radio setting.
class PassWheel : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on a spin box; it forwards wheel events to the viewport of the nearest enclosing
    // scroll area.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only wheel events are taken; key and mouse input still reach the spin box unchanged.
        if (event->type() == QEvent::Wheel) {
            auto *widget = qobject_cast<QWidget *>(watched);
            // Walks up from the watched widget's parent; the first scroll area found gets the
            // event and the walk stops.
            for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
                if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
                    QCoreApplication::sendEvent(area->viewport(), event);
                    break;
                }
            }
            // The event is swallowed even when no scroll area encloses the box, so the wheel never
            // changes a value.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Builds a read-only tile for one fixed profile parameter; its tooltip carries the parameter's
// reason and its key is what apply_profile() matches against.
ProfileTile::ProfileTile(const FixedParameter &parameter, QWidget *parent)
    : QFrame(parent), _key(parameter.key)
{
    setObjectName(u"loraProfileTile"_s);
    setToolTip(parameter.reason);
    _label = new QLabel(parameter.label, this);
    _label->setObjectName(u"loraTileLabel"_s);
    // The Turkish source writes a decimal comma ("4,8 kbps"); the English
    // row gives it back its point.
    static const QRegularExpression decimal_point(u"(\\d)\\.(\\d)"_s);
    // Rewrites every digit-point-digit in the shown text as digit-comma-digit, so "4.8" becomes
    // "4,8"; the label's accessible name stays the plain parameter label.
    const QString text = QString(parameter.text).replace(decimal_point, u"\\1,\\2"_s);
    _value = new QLabel(text, this);
    _value->setObjectName(u"loraTileValue"_s);
    // Read as the setting's name with its value; a value that differs on the
    // device is said too, not only coloured.
    _value->setAccessibleName(parameter.label);
    set_painted_text(_value, text);
    setProperty("state", u"locked"_s);
    _value->setProperty("state", u"locked"_s);
    setProperty("compact", u"false"_s);
    _column = new QVBoxLayout(this);
    // set_compact() returns early when the state is unchanged, so starting from the opposite value
    // makes the false call actually lay the tile out.
    _compact = true; // forces the first arrangement
    set_compact(false);
}

// Rebuilds the tile's inner layout: compact puts label and value on one 26-pixel line with the
// value right-aligned, normal stacks them in a 50-pixel tile.
void ProfileTile::set_compact(bool compact)
{
    if (compact == _compact)
        return;
    _compact = compact;
    // Re-seat the two labels in a fresh inner layout.
    while (_column->count() > 0)
        delete _column->takeAt(0);
    // The taken items are deleted, including a previous inner line layout, so _line is reset; the
    // labels themselves survive as children of the tile.
    _line = nullptr;
    if (compact) {
        _column->setContentsMargins(0, 2, 0, 2);
        _line = new QHBoxLayout;
        _line->setSpacing(8);
        _line->addWidget(_label);
        _line->addStretch(1);
        _line->addWidget(_value);
        _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        _column->addLayout(_line);
        setFixedHeight(26);
    } else {
        _column->setContentsMargins(9, 2, 9, 2);
        _column->setSpacing(2);
        _column->addWidget(_label);
        _column->addWidget(_value);
        _value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setFixedHeight(50);
    }
    // The compact property is set as a string and followed by a repolish so the style sheet
    // re-reads it.
    setProperty("compact", compact ? u"true"_s : u"false"_s);
    repolish(this);
}

// Marks the tile as differing from the device or locked to the profile; the state goes on both the
// tile and its value label so either can be styled.
void ProfileTile::set_differs(bool differs)
{
    _differs = differs;
    const QString state = differs ? u"differ"_s : u"locked"_s;
    set_state_property(this, state);
    set_state_property(_value, state);
    // The painted text is set only while the tile differs and is cleared otherwise.
    set_painted_text(this, differs ? u"Cihazdaki değer profilden farklı"_s : QString());
}

// One labelled row: caption and optional hint on the left, an optional side label, then the
// control in a fixed-width holder on the right; the control is reparented into that holder.
RowField::RowField(const QString &caption_text, const QString &hint_text, QWidget *control_widget,
                   QLabel *side, QWidget *parent)
    : QWidget(parent), _control(control_widget)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    _caption = new QLabel(caption_text, this);
    _caption->setObjectName(u"loraFieldCaption"_s);
    // The buddy lets a mnemonic on the caption focus the control.
    _caption->setBuddy(control_widget);
    // A screen reader names the control by its caption (the label sits in
    // another parent than the control, so Qt's buddy lookup does not find it).
    if (auto *stepper = qobject_cast<ValueStepper *>(control_widget)) {
        stepper->spin_box()->setAccessibleName(caption_text);
        // Strong focus means a spin box takes focus by tab or click but not by the wheel, and the
        // filter below sends the wheel on to the page.
        stepper->spin_box()->setFocusPolicy(Qt::StrongFocus);
        // The filter is parented to the spin box, so it is deleted with it.
        stepper->spin_box()->installEventFilter(new PassWheel(stepper->spin_box()));
    } else {
        control_widget->setAccessibleName(caption_text);
    }
    texts->addWidget(_caption);
    if (!hint_text.isEmpty()) {
        _hint = new QLabel(hint_text, this);
        _hint->setObjectName(u"loraFieldHint"_s);
        _hint->setMinimumWidth(0);
        // An ignored horizontal size policy lets a long hint be cut instead of widening the row
        // and the card.
        _hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(_hint);
    }
    row->addLayout(texts, 1);
    if (side) {
        // A side label without its own object name gets the frequency label's name, so it takes
        // the same style.
        if (side->objectName().isEmpty())
            side->setObjectName(u"loraFieldFreq"_s);
        side->setParent(this);
        row->addWidget(side, 0, Qt::AlignVCenter);
    }
    // The holder, not the control, fixes the width, so combo boxes, line edits and steppers all
    // occupy the same column.
    _holder = new QWidget(this);
    _holder->setFixedWidth(CONTROL_WIDTH);
    auto *h = new QHBoxLayout(_holder);
    h->setContentsMargins(0, 0, 0, 0);
    control_widget->setParent(_holder);
    h->addWidget(control_widget);
    row->addWidget(_holder, 0, Qt::AlignVCenter);
    // Applies the normal heights and width once, so a row is sized before any compact switch.
    set_compact(false);
}

void RowField::set_compact(bool compact)
{
    // Compact rows are 40 pixels with 30-pixel controls and a 184-pixel holder; normal rows are 42
    // with 34 and 220.
    setFixedHeight(compact ? 40 : 42);
    _holder->setFixedWidth(compact ? COMPACT_CONTROL_WIDTH : CONTROL_WIDTH);
    const int h = compact ? 30 : 34;
    _holder->setFixedHeight(h);
    _control->setFixedHeight(h);
    if (auto *stepper = qobject_cast<ValueStepper *>(_control))
        stepper->set_control_height(h);
}

// ---------------------------------------------------------------- card

DeviceBench::DeviceBench(const QString &key, bool flight_computer, QWidget *parent)
    : QFrame(parent), _key(key), _flight_computer(flight_computer)
{
    setObjectName(u"loraBench"_s);
    // A maximum vertical policy keeps the card from growing taller than its contents when the grid
    // has spare height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    _build();
}

// Builds the whole card once; which rows exist depends only on whether it was made for a flight
// computer, so a card never gains or loses rows later.
void DeviceBench::_build()
{
    _v = new QVBoxLayout(this);
    _v->setContentsMargins(16, 12, 16, 12);
    _v->setSpacing(10);

    // Header.
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    _badge = new QLabel(this);
    _badge->setObjectName(u"loraDeviceBadge"_s);
    _badge->setFixedSize(40, 40);
    _badge->setAlignment(Qt::AlignCenter);
    head->addWidget(_badge, 0, Qt::AlignVCenter);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(2);
    auto *line1 = new QHBoxLayout;
    line1->setSpacing(8);
    _name = new QLabel(u"Tanımlanamayan cihaz"_s, this);
    _name->setObjectName(u"loraBenchName"_s);
    _mark = new QLabel(this);
    _mark->setObjectName(u"loraBenchMark"_s);
    _mark->setAlignment(Qt::AlignCenter);
    _mark->setFixedHeight(20);
    _mark->hide();
    line1->addWidget(_name);
    line1->addWidget(_mark, 0, Qt::AlignVCenter);
    line1->addStretch(1);
    auto *line2 = new QHBoxLayout;
    line2->setSpacing(8);
    _role = new ElidedLabel(QString(), Qt::ElideRight, this);
    _role->setObjectName(u"loraBenchRole"_s);
    // A port's path can be long: the label gives way and shows its ends.
    _meta = new ElidedLabel(QString(), Qt::ElideMiddle, this);
    _meta->setObjectName(u"loraBenchMeta"_s);
    line2->addWidget(_role);
    line2->addWidget(_meta);
    line2->addStretch(1);
    identity->addLayout(line1);
    identity->addLayout(line2);
    head->addLayout(identity, 1);
    _read_button = new QPushButton(u"Cihazdan oku"_s, this);
    _read_button->setObjectName(u"ghost"_s);
    _read_button->setToolTip(u"Bu cihazın LoRa parametrelerini oku"_s);
    _send_button = new QPushButton(u"Cihaza gönder"_s, this);
    _send_button->setObjectName(u"primary"_s);
    _send_button->setToolTip(u"Bu cihaza düzenlenen alanları ve sabit RF profilini yazıp doğrula"_s);
    // Both buttons share cursor and minimum height and sit at the right of the header.
    for (QPushButton *b : {_read_button, _send_button}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(34);
        head->addWidget(b, 0, Qt::AlignVCenter);
    }
    // The buttons do no work themselves; they emit the card's key so the page can find the device
    // this card stands for.
    connect(_read_button, &QPushButton::clicked, this, [this] { emit readRequested(_key); });
    connect(_send_button, &QPushButton::clicked, this, [this] { emit writeRequested(_key); });
    _v->addLayout(head);

    // Communication block (flight computer only).
    if (_flight_computer) {
        // The communication switch, its hint and the destination address and telemetry rows are
        // created only for a flight computer, so these pointers stay null on other cards and every
        // later use checks them.
        _comms_block = new QWidget(this);
        _comms_layout = new QVBoxLayout(_comms_block);
        _comms_layout->setContentsMargins(0, 0, 0, 0);
        _comms_layout->setSpacing(4);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *caption = new QLabel(u"Haberleşme alt sistemi"_s, _comms_block);
        caption->setObjectName(u"loraFieldCaption"_s);
        _comms_switch = new ToggleSwitch(_comms_block);
        // The switch starts on; it is set before its toggled signal is connected, so this default
        // is not an edit.
        _comms_switch->setChecked(true);
        _comms_switch->setAccessibleName(u"Haberleşme alt sistemi"_s);
        _comms_switch->setToolTip(u"Haberleşme alt sistemini aç/kapat"_s);
        row->addWidget(caption);
        row->addWidget(_comms_switch);
        row->addStretch(1);
        _comms_hint = new QLabel(_comms_block);
        _comms_hint->setObjectName(u"loraHint"_s);
        _comms_hint->setWordWrap(true);
        _comms_layout->addLayout(row);
        _comms_layout->addWidget(_comms_hint);
        _v->addWidget(_comms_block);
        _v->addWidget(new Divider(this));
        // The switch is an edit like any field: it marks the card, and a
        // clean card's next load shows the device's value again.
        connect(_comms_switch, &QAbstractButton::toggled, this, [this] {
            // The hint follows the switch at once, and the toggle counts as an edit of the comms
            // field.
            _update_comms_hint();
            _edited(F_COMMS);
        });
        // Writes the hint for the switch's starting state, since no toggle has happened yet.
        _update_comms_hint();
    }

    // Fields.
    _address = new ValueStepper(0, ADDRESS_MAX, 1);
    // The controls are created without a parent; RowField reparents each into its holder.
    _channel = new ValueStepper(0, CHANNEL_MAX, 1);
    _channel->setToolTip(u"Taşıyıcı frekans = 850,125 MHz + kanal × 1 MHz"_s);
    _frequency = new QLabel(PLACEHOLDER);
    _frequency->setToolTip(u"Taşıyıcı frekans = 850,125 MHz + kanal × 1 MHz"_s);
    _net_id = new ValueStepper(0, NET_ID_MAX, 1);
    _net_id->setToolTip(u"Haberleşen kartlar aynı Net ID değerini taşımalıdır"_s);
    // The combo box does not react to the wheel, so scrolling over it cannot change the TX power.
    _tx_power = new NoWheelComboBox;
    _tx_power->addItems(TX_POWERS);
    _tx_power->setToolTip(u"Verici çıkış gücü; yükseldikçe menzil ve güç tüketimi artar"_s);
    _tx_power->setMinimumContentsLength(5);
    _tx_power->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _crypt_key = new QLineEdit;
    _crypt_key->setEchoMode(QLineEdit::Password);
    _crypt_key->setMaxLength(6);
    _crypt_key->setPlaceholderText(u"Yeni anahtar yazın"_s);
    _crypt_key->setToolTip(u"Şifre anahtarı cihazdan okunamaz; boş bırakılırsa mevcut anahtar korunur"_s);

    // Every row after the first gets a divider above it, so dividers only ever separate rows.
    auto add_row = [this](RowField *row) {
        if (!_rows.isEmpty())
            _v->addWidget(new Divider(this));
        _rows << row;
        _v->addWidget(row);
    };
    add_row(new RowField(u"Kendi adresi"_s, u"Bu cihazın E22 adresi (0 – 65535)"_s, _address, nullptr, this));
    // The destination address row comes right after the card's own address, and only on a flight
    // computer.
    if (_flight_computer) {
        _dest_address = new ValueStepper(0, ADDRESS_MAX, 1);
        _dest_address->setToolTip(u"Telemetrinin gönderileceği alıcı (yer istasyonu) adresi; cihazın kendi "
                                  u"adresinden farklı olmalıdır"_s);
        add_row(new RowField(u"Alıcı adresi"_s, u"Telemetrinin gideceği yer istasyonu adresi (0 – 65535)"_s,
                             _dest_address, nullptr, this));
    }
    add_row(new RowField(u"Kanal"_s, u"Taşıyıcı frekans kanalı (0 – 83)"_s, _channel, _frequency, this));
    add_row(new RowField(u"Net ID"_s, u"Haberleşen kartlar aynı olmalı (0 – 255)"_s, _net_id, nullptr, this));
    add_row(new RowField(u"TX gücü"_s, u"Verici çıkış gücü (21 – 30 dBm)"_s, _tx_power, nullptr, this));
    add_row(new RowField(u"Şifre anahtarı"_s, u"Boş bırakılırsa mevcut korunur (0x0000 – 0xFFFF)"_s,
                         _crypt_key, nullptr, this));
    // The telemetry interval row is last among the fields; its side label shows the resulting
    // rate.
    if (_flight_computer) {
        _telemetry = new ValueStepper(TELEMETRY_MIN, TELEMETRY_MAX, TELEMETRY_STEP, u" ms"_s);
        _rate = new QLabel(PLACEHOLDER);
        _rate->setObjectName(u"loraInlineValue"_s);
        _rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        add_row(new RowField(u"Veri gönderme sıklığı"_s, u"Telemetri yayın aralığı (200 – 10000 ms)"_s,
                             _telemetry, _rate, this));
    }

    // Dirty tracking: the operator's changes only (loading sets _loading).
    auto watch = [this](ValueStepper *s, const QString &field) {
        // Every value change is reported with its field name; _edited() drops it while a load or
        // clear is running.
        connect(s->spin_box(), &QSpinBox::valueChanged, this, [this, field] { _edited(field); });
    };
    watch(_address, F_ADDRESS);
    watch(_channel, F_CHANNEL);
    watch(_net_id, F_NET_ID);
    if (_dest_address)
        watch(_dest_address, F_DEST);
    if (_telemetry)
        watch(_telemetry, F_TELEMETRY);
    // TX power and key edits are tracked like the numbers; the key field has no placeholder and
    // starts empty.
    connect(_tx_power, &QComboBox::currentIndexChanged, this, [this] { _edited(F_TX_POWER); });
    connect(_crypt_key, &QLineEdit::textChanged, this, [this] { _edited(F_KEY); });
    // The frequency label follows the channel on every change, including loads and placeholders.
    connect(_channel->spin_box(), &QSpinBox::valueChanged, this, [this] { _update_frequency(); });
    if (_telemetry)
        connect(_telemetry->spin_box(), &QSpinBox::valueChanged, this, [this] { _update_rate(); });
    // A language change moves the separators of the figures; the formatter
    // hears it with the preference, before the language manager switches,
    // so the figures are written again on the next turn.
    if (UnitFormatter *units = formatter()) {
        // The deferred call lets the language switch finish before the figures are rewritten with
        // the new separators.
        connect(units, &UnitFormatter::changed, this, [this] {
            // A zero-delay single shot runs on the next event loop turn and is tied to the card,
            // so it does not run after the card is gone.
            QTimer::singleShot(0, this, [this] {
                _update_frequency();
                _update_rate();
            });
        });
    }

    // Profile.
    _v->addWidget(new Divider(this));
    // The profile tiles sit in their own widget so width_for() can leave them out and size them by
    // column count instead.
    _profile = new QWidget(this);
    _profile->setToolTip(
        u"Ürün genelinde sabit; buradan değiştirilemez, her gönderimde cihaza yeniden yazılır."_s);
    _profile_layout = new QVBoxLayout(_profile);
    _profile_layout->setContentsMargins(0, 0, 0, 0);
    _profile_layout->setSpacing(8);
    _grid = new QGridLayout;
    _profile_layout->addLayout(_grid);
    // One tile per fixed profile parameter, in the profile's order; the grid placement happens in
    // _arrange_tiles().
    for (const FixedParameter &p : FIXED_PROFILE)
        _tiles << new ProfileTile(p, _profile);
    _v->addWidget(_profile);
    _arrange_tiles();

    // The card starts blank, not dirty: the placeholders' value changes fall inside the loading
    // window and are not edits.
    _loading = true;
    clear_values();
    _loading = false;
}

// ---------------------------------------------------------------- texts

QString DeviceBench::frequency_text(int channel_number)
{
    // The channel's frequency with three decimals in the interface language's separators, followed
    // by MHz.
    return radio_number(channel_frequency_mhz(channel_number), 3) + u" MHz"_s;
}

QString DeviceBench::rate_text(int interval_ms)
{
    // Turns an interval into broadcasts per second: 200 ms gives 1000 / 200 = 5, shown with one
    // decimal as about 5 Hz; zero or a negative interval shows 0 instead of dividing by zero.
    const double hz = interval_ms > 0 ? 1000.0 / double(interval_ms) : 0.0;
    return u"≈ "_s + radio_number(hz, 1) + u" Hz"_s;
}

void DeviceBench::_update_frequency()
{
    // While the channel shows its placeholder the frequency shows one too, rather than the
    // frequency of the minimum channel.
    _frequency->setText(shows_placeholder(_channel) ? PLACEHOLDER
                                                    : frequency_text(_channel->spin_box()->value()));
}

void DeviceBench::_update_rate()
{
    // Cards without a telemetry row have no rate label, and this is called on every card.
    if (!_rate)
        return;
    _rate->setText(shows_placeholder(_telemetry) ? PLACEHOLDER : rate_text(_telemetry->spin_box()->value()));
}

void DeviceBench::_update_comms_hint()
{
    if (!_comms_hint)
        return;
    _comms_hint->setText(_comms_switch->isChecked()
                             ? u"Telemetri ve komut bağlantısı açık."_s
                             : u"Kapalıyken telemetri yayını durur; cihaz komut almaz."_s);
}

// ---------------------------------------------------------------- state

void DeviceBench::set_dirty(bool dirty)
{
    // Clearing dirty also forgets which fields were touched, so a later collect() sends only
    // device values; no dirtyChanged is emitted here.
    _dirty = dirty;
    if (!dirty)
        _touched.clear();
}

void DeviceBench::_edited(const QString &field)
{
    // Loads and clears set values through the same signals, so this guard is what keeps them from
    // marking the card.
    if (_loading)
        return;
    // Fields are recorded even when the card is already dirty, since collect() and changes() work
    // per field.
    _touched.insert(field);
    // dirtyChanged fires only on the clean-to-dirty step, not on every keystroke.
    if (!_dirty) {
        _dirty = true;
        emit dirtyChanged();
    }
    // Telemetry and communication edits also raise configEdited, since they go through the board's
    // configuration rather than the LoRa payload.
    if (field == F_TELEMETRY || field == F_COMMS)
        emit configEdited();
}

void DeviceBench::_set_mark(const QString &text, const QString &state)
{
    // Setting text and state only on change avoids relayout and restyle on each apply().
    if (_mark->text() != text)
        _mark->setText(text);
    // An empty text hides the mark, which is how a ready and clean card shows no badge.
    _mark->setVisible(!text.isEmpty());
    if (state != _mark_state) {
        _mark_state = state;
        _mark->setProperty("state", state);
        repolish(_mark);
    }
}

void DeviceBench::apply(const ManagedLoRaDevice &device, const Palette &palette)
{
    // An empty palette keeps the last one, so apply() can be called without a palette.
    if (!palette.isEmpty())
        _palette = palette;
    const QString model = device.model_name();
    if (_name->text() != model) {
        _name->setText(model);
        // The card's controls are announced within their device.
        setAccessibleName(model);
    }
    const QString device_role = device.role();
    if (_role->text() != device_role) {
        _role->setText(device_role);
        _role->setToolTip(device_role);
    }
    // The model icon is used only once the service's identity section is fresh; before that the
    // card shows the radio tower.
    const QString icon =
        device.service && device.service->is_fresh(Section::Identity) ? model_icon(model) : u"radio-tower"_s;
    // The badge is redrawn when the icon changes or has never been drawn; attach_palette() does
    // the drawing.
    if (icon != _model_icon || _badge->pixmap().isNull()) {
        _model_icon = icon;
        attach_palette(_palette);
    }

    // ready governs loading and editing; connected alone only allows a read.
    const bool ready = device.ready();
    const bool connected = device.connected();
    // A dirty card is not reloaded, so the operator's edits survive every registry refresh until
    // they are sent or dropped.
    if (!_dirty && ready)
        _load(device);

    // Rows stay disabled until the device is ready, so nothing is edited against unknown values.
    for (RowField *row : std::as_const(_rows))
        row->setEnabled(ready);
    // While a send runs, reading, sending again and the switch are all disabled.
    _read_button->setEnabled(connected && !_sending);
    _send_button->setEnabled(ready && !_sending);
    if (_comms_switch)
        _comms_switch->setEnabled(ready && !_sending);

    // The mark shows one state in this order: sending, local edits, ready (no mark), reading, then
    // the device's status text.
    if (_sending)
        _set_mark(u"Gönderiliyor"_s, u"reading"_s);
    else if (_dirty)
        _set_mark(u"Yerel değişiklik"_s, u"warn"_s);
    else if (ready)
        _set_mark(QString(), u"ok"_s);
    else if (connected)
        _set_mark(u"Okunuyor"_s, u"reading"_s);
    else
        _set_mark(turkish_display_text(device.status), u"neutral"_s);

    // Shown in the compact layout too: two boards of one model are told
    // apart by their connections.
    const QString label = device.connection_label();
    if (_meta->text() != label) {
        _meta->setText(label);
        _meta->setToolTip(label);
    }
}

void DeviceBench::_load(const ManagedLoRaDevice &device)
{
    // Without a service nothing is loaded and the card keeps what it shows.
    if (!device.service)
        return;
    const DeviceState s = device.service->snapshot();
    // Values are set under _loading so the spin boxes' change signals do not count as edits.
    _loading = true;
    // The placeholders must come off first: a channel of 0 equals the spin box minimum and would
    // otherwise still show the dash.
    restore_values();
    const LoRaState &lora = s.lora;
    _address->spin_box()->setValue(address_of(lora));
    _address->spin_box()->setToolTip(address_hex(address_of(lora)));
    _channel->spin_box()->setValue(lora.channel);
    _net_id->spin_box()->setValue(lora.net_id);
    // A TX power outside the four known indices shows the first entry instead.
    _tx_power->setCurrentIndex(lora.tx_power >= 0 && lora.tx_power <= 3 ? lora.tx_power : 0);
    // The key cannot be read from the device, so the field is emptied and a send keeps the current
    // key unless one is typed.
    _crypt_key->clear();
    if (_dest_address) {
        _dest_address->spin_box()->setValue(dest_address_of(lora));
        _dest_address->spin_box()->setToolTip(address_hex(dest_address_of(lora)));
    }
    // Telemetry and the switch load only from a fresh configuration section; until then the
    // interval keeps its placeholder, since restore_values() leaves it alone.
    if (_telemetry && s.is_fresh(Section::Config)) {
        _telemetry->spin_box()->setSpecialValueText(QString());
        _telemetry->spin_box()->setValue(s.config.telemetry_interval);
        _comms_switch->setChecked(s.config.comms_enabled);
    }
    _update_frequency();
    _update_rate();
    // Dropping the touched set makes the loaded values the new baseline for changes() and
    // collect().
    _touched.clear();
    _loading = false;
}

void DeviceBench::clear_values()
{
    // The previous flag is restored rather than cleared, so a call made during a load or from
    // _build() leaves the outer loading window open.
    const bool was_loading = _loading;
    _loading = true;
    _blank = true;
    // Null steppers are skipped: the destination address and telemetry exist only on flight
    // computer cards.
    for (ValueStepper *s : {_address, _dest_address, _channel, _net_id, _telemetry}) {
        if (s)
            set_placeholder(s, true);
    }
    _crypt_key->clear();
    _update_frequency();
    _update_rate();
    _loading = was_loading;
}

void DeviceBench::restore_values()
{
    // Does nothing unless clear_values() blanked the card, so repeated loads do not touch the
    // special texts.
    if (!_blank)
        return;
    const bool was_loading = _loading;
    _loading = true;
    _blank = false;
    // The telemetry stepper is not in this list; its placeholder is removed only by _load() once
    // configuration data is fresh.
    for (ValueStepper *s : {_address, _dest_address, _channel, _net_id}) {
        if (s)
            set_placeholder(s, false);
    }
    _update_frequency();
    _loading = was_loading;
}

// ---------------------------------------------------------------- payload

std::optional<FieldMap> DeviceBench::collect(const ManagedLoRaDevice &device) const
{
    // A typed key that does not parse makes the whole payload empty, so nothing is sent with a bad
    // key.
    int key_value = 0;
    const QString key_text = _crypt_key->text().trimmed();
    if (!key_text.isEmpty() && !parse_crypt_key(key_text, &key_value))
        return std::nullopt;
    // Without a service there is no device snapshot to build from, so there is no payload.
    if (!device.service)
        return std::nullopt;
    const DeviceState s = device.service->snapshot();
    // Only the fields this device reported: a version-1 board has fifteen,
    // a ground station no destination address.
    FieldMap payload = s.lora.as_dict(s.info.proto_version, has_lora_destination(s.info.model));
    // The fixed profile codes overwrite the reported values, but only for fields this device
    // reported, so no field is added.
    for (const auto &[field, code] : FIXED_VALUES) {
        if (payload.contains(field))
            payload.set(field, code);
    }
    // A field the operator did not touch keeps the device's value, also one
    // outside the range the controls offer.
    if (_touched.contains(F_ADDRESS)) {
        // The address is split into its high and low bytes for the payload, and only when the
        // operator changed it.
        const auto [high, low] = address_bytes(_address->spin_box()->value());
        payload.set(u"addr_high"_s, high);
        payload.set(u"addr_low"_s, low);
    }
    if (_touched.contains(F_NET_ID))
        payload.set(u"net_id"_s, _net_id->spin_box()->value());
    if (_touched.contains(F_CHANNEL))
        payload.set(u"channel"_s, _channel->spin_box()->value());
    if (_touched.contains(F_TX_POWER))
        payload.set(u"tx_power"_s, _tx_power->currentIndex());
    // The destination is written only when the device reported one, even if the stepper was
    // touched.
    if (_dest_address && _touched.contains(F_DEST) && payload.contains(u"dest_addr_high"_s)) {
        const auto [high, low] = address_bytes(_dest_address->spin_box()->value());
        payload.set(u"dest_addr_high"_s, high);
        payload.set(u"dest_addr_low"_s, low);
    }
    // An empty key field leaves the key out of the overrides, as the hint below the field
    // promises.
    if (!key_text.isEmpty())
        payload.set(u"crypt_key"_s, key_value);
    return payload;
}

std::optional<int> DeviceBench::edited_telemetry_interval() const
{
    // No value while the row is absent, untouched or still showing its placeholder, so an interval
    // never read from the device is never sent.
    if (!_telemetry || !_touched.contains(F_TELEMETRY) || shows_placeholder(_telemetry))
        return std::nullopt;
    return _telemetry->spin_box()->value();
}

std::optional<bool> DeviceBench::edited_comms_enabled() const
{
    if (!_comms_switch || !_touched.contains(F_COMMS))
        return std::nullopt;
    return _comms_switch->isChecked();
}

bool DeviceBench::comms_enabled() const
{
    // Cards without a switch count as enabled.
    return !_comms_switch || _comms_switch->isChecked();
}

QString DeviceBench::typed_key() const
{
    return _crypt_key->text().trimmed();
}

QList<DeviceBench::Change> DeviceBench::changes(const ManagedLoRaDevice &device) const
{
    // Each entry holds caption, old text and new text, for a confirmation before sending.
    QList<Change> out;
    if (!device.service)
        return out;
    const DeviceState s = device.service->snapshot();
    const LoRaState &lora = s.lora;
    // A field appears only when it was touched and now differs: a channel changed from 5 to 7
    // gives one entry with 5 and 7, while one changed and set back to 5 gives none.
    auto number = [&](const QString &field, const QString &caption, int before, int after) {
        if (_touched.contains(field) && before != after)
            out.append({caption, QString::number(before), QString::number(after)});
    };
    number(F_ADDRESS, u"Kendi adresi"_s, address_of(lora), _address->spin_box()->value());
    // The destination is compared only for protocol version 2 or later.
    if (_dest_address && s.info.proto_version >= 2)
        number(F_DEST, u"Alıcı adresi"_s, dest_address_of(lora), _dest_address->spin_box()->value());
    number(F_CHANNEL, u"Kanal"_s, lora.channel, _channel->spin_box()->value());
    number(F_NET_ID, u"Net ID"_s, lora.net_id, _net_id->spin_box()->value());
    // The old TX power is shown by its list text, or as the bare number when the index is outside
    // the list.
    if (_touched.contains(F_TX_POWER) && _tx_power->currentIndex() != lora.tx_power)
        out.append({u"TX gücü"_s, TX_POWERS.value(lora.tx_power, QString::number(lora.tx_power)),
                    _tx_power->currentText()});
    // Configuration changes are listed only against a fresh configuration section, since otherwise
    // there is no old value to compare with.
    if (_telemetry && s.is_fresh(Section::Config)) {
        if (const std::optional<int> interval = edited_telemetry_interval();
            interval && *interval != s.config.telemetry_interval)
            out.append({u"Veri gönderme sıklığı"_s, QString::number(s.config.telemetry_interval) + u" ms"_s,
                        QString::number(*interval) + u" ms"_s});
        if (_touched.contains(F_COMMS) && _comms_switch->isChecked() != s.config.comms_enabled)
            out.append({u"Haberleşme alt sistemi"_s, SWITCH_TEXT.value(s.config.comms_enabled ? 1 : 0),
                        SWITCH_TEXT.value(_comms_switch->isChecked() ? 1 : 0)});
    }
    return out;
}

// ---------------------------------------------------------------- layout

int DeviceBench::width_for(int tile_columns) const
{
    // The widest minimum among the header, rows and dividers, skipping the profile widget and
    // hidden items such as the compact comms hint.
    int need = 0;
    for (int i = 0; i < _v->count(); ++i) {
        QLayoutItem *item = _v->itemAt(i);
        // Hidden items are left out so they do not widen the card.
        if (item->widget() != _profile && !(item->widget() && item->widget()->isHidden()))
            need = std::max(need, item->minimumSize().width());
    }
    // Tiles are sized by the widest tile's hint, since the grid gives each column the same
    // stretch.
    int tile = 0;
    for (const ProfileTile *t : _tiles)
        tile = std::max(tile, t->minimumSizeHint().width());
    // Example: tiles 100 pixels wide in 3 columns with spacing 8 need 3 × 100 + 2 × 8 = 316; the
    // larger of this and the rows, plus the left and right margins, is the width.
    need = std::max(need, tile_columns * tile + (tile_columns - 1) * _grid->horizontalSpacing());
    const QMargins m = _v->contentsMargins();
    return need + m.left() + m.right();
}

void DeviceBench::apply_profile(const QSet<QString> &drift_keys)
{
    // A tile differs only when it has a key and that key is in the drift set; tiles without a key
    // always stay locked.
    for (ProfileTile *tile : std::as_const(_tiles))
        tile->set_differs(!tile->key().isEmpty() && drift_keys.contains(tile->key()));
}

void DeviceBench::set_tile_columns(int columns)
{
    // Any count of 6 or more becomes 6 and anything else 3, so a request for 4 gives 3.
    columns = columns >= 6 ? 6 : 3;
    if (columns == _columns)
        return;
    _columns = columns;
    _arrange_tiles();
}

void DeviceBench::_arrange_tiles()
{
    // Empty the grid completely, spacers included; the tiles stay.
    while (_grid->count() > 0) {
        // Deleting a taken item deletes only the layout item; tiles and dividers are children of
        // the profile widget and are placed again below.
        QLayoutItem *item = _grid->takeAt(0);
        delete item;
    }
    // All six stretches are reset first, so a switch from 6 columns to 3 leaves no stretch on the
    // unused columns.
    for (int c = 0; c < 6; ++c)
        _grid->setColumnStretch(c, 0);
    // Spacing depends on _compact, which is why set_compact() calls this as well.
    _grid->setHorizontalSpacing(_compact ? 10 : 8);
    _grid->setVerticalSpacing(_compact ? 3 : 5);
    // Tiles take even grid rows and dividers the odd ones between them: with 7 tiles in 3 columns,
    // tiles sit on rows 0, 2 and 4, tile_rows is (7 + 2) / 3 = 3, and dividers go on rows 1 and 3.
    const int n = int(_tiles.size());
    for (int i = 0; i < n; ++i)
        _grid->addWidget(_tiles[i], 2 * (i / _columns), i % _columns);
    // A ceiling division, so a partly filled last row still counts.
    const int tile_rows = (n + _columns - 1) / _columns;
    int used = 0;
    // Dividers are made only when more are needed than ever before and are reused on later
    // arrangements.
    for (int r = 0; r + 1 < tile_rows; ++r) {
        if (used >= _grid_dividers.size())
            _grid_dividers << new Divider(_profile);
        Divider *d = _grid_dividers[used++];
        _grid->addWidget(d, 2 * r + 1, 0, 1, _columns);
        d->show();
    }
    // Spare dividers are hidden rather than deleted, so a return to more rows can show them again.
    for (int i = used; i < _grid_dividers.size(); ++i)
        _grid_dividers[i]->hide();
    // Only the columns that hold tiles stretch, so two tiles in a 6-column grid share the width
    // between them.
    for (int c = 0; c < std::min(_columns, n); ++c)
        _grid->setColumnStretch(c, 1);
}

void DeviceBench::set_compact(bool compact)
{
    // Unchanged state returns early, so the page can call this on every resize.
    if (compact == _compact)
        return;
    _compact = compact;
    // Compact cards shrink margins and spacing so two fit side by side.
    if (compact) {
        _v->setContentsMargins(10, 8, 10, 8);
        _v->setSpacing(6);
    } else {
        _v->setContentsMargins(16, 12, 16, 12);
        _v->setSpacing(10);
    }
    if (_comms_layout)
        _comms_layout->setSpacing(compact ? 0 : 4);
    // The comms hint is hidden in compact mode, which also removes it from width_for().
    if (_comms_hint)
        _comms_hint->setVisible(!compact);
    for (RowField *row : std::as_const(_rows))
        row->set_compact(compact);
    for (ProfileTile *tile : std::as_const(_tiles))
        tile->set_compact(compact);
    _profile_layout->setSpacing(compact ? 4 : 8);
    // The tiles are arranged again because the grid spacing follows the compact state.
    _arrange_tiles();
}

void DeviceBench::attach_palette(const Palette &palette)
{
    // An empty palette changes nothing and keeps the last one.
    if (palette.isEmpty())
        return;
    _palette = palette;
    const QString theme = palette_theme_name(palette);
    // The badge icon is drawn at 20 by 20 pixels in the palette's theme, from whatever icon
    // apply() last chose.
    _badge->setPixmap(themed_icon(_model_icon, theme, true).pixmap(20, 20));
    if (_comms_switch)
        _comms_switch->attach_palette(palette);
}

} // namespace tolvane
