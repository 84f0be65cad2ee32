#include "ui/pages/lora.h"

#include "core/config_editor.h"
#include "core/device_fields.h"
#include "core/device_service.h"
#include "lora/lora_devices.h"
#include "lora/lora_model.h"
#include "text/display_text.h"
#include "text/i18n.h"
#include "ui/pages/lora_card.h"
#include "ui/pages/lora_send.h"
#include "ui/resources.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

bool is_flight_computer(const ManagedLoRaDevice &d)
{
    return d.model_name() == u"Halvek"_s;
}

} // namespace

const QString LoRaPage::EDIT_SOURCE = u"lora"_s;

LoRaPage::LoRaPage(const PageContext &context, QWidget *parent) : BasePage(context, parent)
{
    set_title(u"LoRa Ayarları"_s);
    set_subtitle(u"Bağlı cihazları yan yana düzenleyin, birlikte okuyup yazın"_s);
    _registry = lora_registry();
    if (!_registry) {
        _registry = new LoRaDeviceRegistry(service(), this);
        _own_registry = true;
    }
    connect(_registry, &LoRaDeviceRegistry::devicesChanged, this, &LoRaPage::render);
    connect(_registry, &LoRaDeviceRegistry::operationFinished, this, &LoRaPage::_on_operation);
    build();
}

LoRaPage::~LoRaPage()
{
    if (_registry)
        QObject::disconnect(_registry, nullptr, this, nullptr);
    shutdown();
}

void LoRaPage::shutdown()
{
    if (_own_registry && _registry)
        _registry->shutdown();
}

// ---------------------------------------------------------------- build

void LoRaPage::build()
{
    body()->setContentsMargins(16, 6, 16, 6);
    body()->setSpacing(8);
    // Several cards can be taller than the page: the wheel and the scroll
    // bar scroll them (no control of a card takes the wheel, so it never
    // changes a setting).
    scroll()->set_allow_wheel(true);
    scroll()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The search for further devices runs by itself; this asks for a fresh
    // one, which also tries the ports that did not answer before.
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(0, 0, 0, 0);
    tools->addStretch(1);
    _rescan_button = new QPushButton(u"Cihazları yeniden ara"_s, canvas());
    _rescan_button->setObjectName(u"ghost"_s);
    _rescan_button->setCursor(Qt::PointingHandCursor);
    _rescan_button->setAccessibleName(u"Cihazları yeniden ara"_s);
    _rescan_button->setToolTip(u"USB portlarını yeniden tarar; daha önce yanıt vermeyenler de denenir"_s);
    connect(_rescan_button, &QPushButton::clicked, this, [this] {
        if (_registry)
            _registry->rescan();
    });
    connect(_registry, &LoRaDeviceRegistry::scanStateChanged, this,
            [this](bool scanning) { _rescan_button->setEnabled(!scanning); });
    _rescan_button->setEnabled(!_registry->scanning());
    tools->addWidget(_rescan_button);
    body()->addLayout(tools);

    _column_widget = new QWidget(canvas());
    _column = new QVBoxLayout(_column_widget);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(9);
    _card_grid = new QGridLayout;
    _card_grid->setContentsMargins(0, 0, 0, 0);
    _card_grid->setSpacing(9);
    _column->addLayout(_card_grid);

    _empty_state = new QFrame(_column_widget);
    _empty_state->setObjectName(u"loraEmptyState"_s);
    auto *ev = new QVBoxLayout(_empty_state);
    ev->setContentsMargins(24, 24, 24, 26);
    ev->setSpacing(5);
    ev->addStretch(1);
    _empty_badge = new QLabel(_empty_state);
    _empty_badge->setObjectName(u"loraEmptyBadge"_s);
    _empty_badge->setFixedSize(52, 52);
    _empty_badge->setAlignment(Qt::AlignCenter);
    ev->addWidget(_empty_badge, 0, Qt::AlignHCenter);
    ev->addSpacing(4);
    auto *title = new QLabel(u"Bağlı cihaz yok"_s, _empty_state);
    title->setObjectName(u"loraEmptyTitle"_s);
    title->setAlignment(Qt::AlignCenter);
    auto *detail =
        new QLabel(u"Parametreleri yapılandırmaya başlamak için Bağlantı ekranından bir cihaz bağlayın."_s,
                   _empty_state);
    detail->setObjectName(u"loraEmptyDetail"_s);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    ev->addWidget(title);
    ev->addWidget(detail);
    ev->addStretch(1);
    _column->addWidget(_empty_state);
    body()->addWidget(_column_widget);

    _info_banner = new QFrame(canvas());
    _info_banner->setObjectName(u"loraInfoBanner"_s);
    auto *bh = new QHBoxLayout(_info_banner);
    bh->setContentsMargins(14, 9, 14, 9);
    bh->setSpacing(9);
    _info_icon = new ThemedIcon(u"info"_s, 16, false, u"info"_s, _info_banner);
    bh->addWidget(_info_icon, 0, Qt::AlignTop);
    _info_text = new QLabel(u"Şifre anahtarı cihazdan okunamaz; boş bırakılırsa mevcut anahtar korunur."_s,
                            _info_banner);
    _info_text->setObjectName(u"loraInfoText"_s);
    _info_text->setWordWrap(true);
    bh->addWidget(_info_text, 1);
    _info_banner->hide();
    body()->addWidget(_info_banner);
    body()->addStretch(1);

    render();
}

// ---------------------------------------------------------------- order and signature

QList<ManagedLoRaDevice> LoRaPage::ordered_devices() const
{
    QList<ManagedLoRaDevice> list = _registry ? _registry->devices() : QList<ManagedLoRaDevice>{};
    // A port a scan is still opening (or that never answered) is no device
    // yet: every serial port of the machine would flash a card for the few
    // seconds of each scan.
    list.removeIf([](const ManagedLoRaDevice &d) { return !d.primary && !d.connected(); });
    std::stable_sort(list.begin(), list.end(), [](const ManagedLoRaDevice &a, const ManagedLoRaDevice &b) {
        if (a.primary != b.primary)
            return a.primary;
        const bool fa = is_flight_computer(a);
        const bool fb = is_flight_computer(b);
        if (fa != fb)
            return fa;
        const QString ma = a.model_name();
        const QString mb = b.model_name();
        if (ma != mb)
            return ma < mb;
        return a.port < b.port;
    });
    return list;
}

QList<DeviceBench *> LoRaPage::cards_in_order() const
{
    QList<DeviceBench *> out;
    for (const ManagedLoRaDevice &d : ordered_devices()) {
        if (DeviceBench *c = _cards.value(d.key))
            out << c;
    }
    return out;
}

QString LoRaPage::_signature(const QList<ManagedLoRaDevice> &devices) const
{
    QStringList parts;
    parts << (language_manager() ? language_manager()->language() : u"tr"_s);
    for (auto it = _cards.cbegin(); it != _cards.cend(); ++it)
        parts << it.key() + (it.value()->dirty() ? u":d"_s : u":c"_s) +
                     (it.value()->sending() ? u"s"_s : u""_s);
    parts.sort();
    for (const ManagedLoRaDevice &d : devices) {
        const DeviceState s = d.service ? d.service->snapshot() : DeviceState{};
        const bool config = s.is_fresh(Section::Config);
        parts << QStringList{d.key, d.ready() ? u"r"_s : u"-"_s, d.connected() ? u"c"_s : u"-"_s, d.status,
                             d.primary ? u"p"_s : u"-"_s, d.model_name(),
                             // Every read, however close to the one before.
                             QString::number(s.lora.last_update, 'f', 6),
                             config ? QString::number(s.config.telemetry_interval) : u"-"_s,
                             config ? (s.config.comms_enabled ? u"on"_s : u"off"_s) : u"-"_s}
                     .join(u'|');
    }
    return parts.join(u'\n');
}

// ---------------------------------------------------------------- render

void LoRaPage::render()
{
    const QList<ManagedLoRaDevice> devices = ordered_devices();
    const QString signature = _signature(devices);
    if (signature == _last_signature)
        return;
    _last_signature = signature;

    // Cards whose device is gone.
    QSet<QString> keys;
    for (const ManagedLoRaDevice &d : devices)
        keys.insert(d.key);
    for (const QString &key : _cards.keys()) {
        if (keys.contains(key))
            continue;
        DeviceBench *card = _cards.take(key);
        _drop_config_editor(key);
        _card_grid->removeWidget(card);
        _placed.removeAll(card);
        card->hide();
        card->deleteLater();
    }

    // Building a card takes a while: one new card per turn of the event
    // loop, the next ones on the turns that follow, so that finding several
    // devices at once does not hold the interface thread for all of them.
    bool built = false;
    bool more = false;
    for (const ManagedLoRaDevice &d : devices) {
        const bool fc = is_flight_computer(d);
        DeviceBench *card = _cards.value(d.key);
        if (card && card->flight_computer() != fc) {
            _cards.remove(d.key);
            _drop_config_editor(d.key);
            _card_grid->removeWidget(card);
            _placed.removeAll(card);
            card->hide();
            card->deleteLater();
            card = nullptr;
        }
        if (!card && built) {
            more = true;
            continue;
        }
        if (!card) {
            built = true;
            card = new DeviceBench(d.key, fc, _column_widget);
            connect(card, &DeviceBench::readRequested, this, &LoRaPage::read_device);
            connect(card, &DeviceBench::writeRequested, this, &LoRaPage::send_device);
            connect(card, &DeviceBench::dirtyChanged, this, [this] {
                _last_signature.clear();
                render();
            });
            connect(card, &DeviceBench::configEdited, this, [this, key = d.key] { _sync_config_edits(key); });
            card->set_tile_columns(_columns);
            card->set_compact(_compact);
            _cards.insert(d.key, card);
        }
        card->show();
        card->apply(d, palette_dict());
        if (d.ready())
            card->restore_values();
        else
            card->clear_values();
    }
    _empty_state->setVisible(devices.isEmpty());
    _density();
    _place_cards();

    // Deviations from the fixed profile, for devices read on this connection.
    for (const ManagedLoRaDevice &d : devices) {
        DeviceBench *card = _cards.value(d.key);
        if (!card)
            continue; // built on a later turn
        QSet<QString> drift;
        if (d.ready()) {
            for (const FixedParameter &p : profile_mismatches(d.service->snapshot().lora))
                drift.insert(p.key);
        }
        card->apply_profile(drift);
    }
    retranslate();
    if (more) {
        _last_signature.clear();
        QTimer::singleShot(0, this, [this] { render(); });
    }
}

void LoRaPage::_density()
{
    const bool compact = width() < 880 || height() < 590 || _cards.size() > 1;
    _info_banner->setVisible(!_cards.isEmpty() && !compact);
    bool changed = false;
    if (!_density_done || compact != _compact) {
        _density_done = true;
        _compact = compact;
        changed = true;
        if (compact)
            body()->setContentsMargins(10, 6, 10, 6);
        else
            body()->setContentsMargins(16, 14, 16, 14);
        body()->setSpacing(compact ? 7 : 12);
        _column->setSpacing(compact ? 7 : 12);
        _card_grid->setSpacing(compact ? 7 : 12);
        if (QLayout *banner = _info_banner->layout())
            banner->setContentsMargins(compact ? QMargins(12, 5, 12, 5) : QMargins(14, 9, 14, 9));
        for (DeviceBench *card : std::as_const(_cards))
            card->set_compact(compact);
    }

    // Two or more cards stand side by side when two fit with their tiles in
    // three columns; otherwise they stand in one column, which scrolls. The
    // room left for the scroll bar keeps the choice from flipping when the
    // bar comes and goes.
    const int margins = compact ? 20 : 32;
    const int gap = _card_grid->horizontalSpacing();
    const int room = width() - margins - scroll()->verticalScrollBar()->sizeHint().width();
    int narrow = 0;
    int wide = 0;
    for (const DeviceBench *card : std::as_const(_cards)) {
        narrow = std::max(narrow, card->width_for(3));
        wide = std::max(wide, card->width_for(6));
    }
    const int card_columns = _cards.size() > 1 && room >= 2 * narrow + gap ? 2 : 1;
    const int card_width = (room - (card_columns - 1) * gap) / card_columns;
    // Six tile columns on a wide page, as long as a card holds them.
    const int span = card_columns == 1 ? width() : card_width + margins;
    const int columns = span >= 760 && card_width >= wide ? 6 : 3;
    if (columns != _columns || changed) {
        _columns = columns;
        changed = true;
        for (DeviceBench *card : std::as_const(_cards))
            card->set_tile_columns(columns);
    }
    if (card_columns != _card_columns) {
        _card_columns = card_columns;
        changed = true;
        _place_cards();
    }
    if (!changed)
        return;
    retranslate();
    QTimer::singleShot(0, this, [this] { fit_canvas_to_viewport(); });
}

void LoRaPage::_place_cards()
{
    const QList<DeviceBench *> order = cards_in_order();
    if (order == _placed && _card_columns == _placed_columns)
        return;
    for (DeviceBench *card : std::as_const(_placed))
        _card_grid->removeWidget(card);
    for (int i = 0; i < order.size(); ++i)
        _card_grid->addWidget(order[i], i / _card_columns, i % _card_columns, Qt::AlignTop);
    for (int c = 0; c < 2; ++c)
        _card_grid->setColumnStretch(c, c < _card_columns ? 1 : 0);
    _placed = order;
    _placed_columns = _card_columns;
    QTimer::singleShot(0, this, [this] { fit_canvas_to_viewport(); });
}

void LoRaPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    _density();
}

// ---------------------------------------------------------------- refresh

void LoRaPage::refresh()
{
    if (!_language_hook && language_manager()) {
        _language_hook = true;
        connect(language_manager(), &LanguageManager::languageChanged, this,
                [this] { QTimer::singleShot(0, this, [this] { _relayout_after_language(); }); });
    }
    if (!_registry)
        return;
    _registry->refresh_primary();
    // Search for a further device while the page is shown and only the main
    // connection's device is known.
    const auto primary = _registry->get(u"primary"_s);
    if (primary && primary->connected() && !_registry->scanning() && _registry->devices().size() < 2 &&
        now_stamp() - _registry->last_scan_at() > AUTO_SCAN_INTERVAL_S)
        _registry->scan();
}

void LoRaPage::_relayout_after_language()
{
    // Texts of another width: the cards may fit side by side now, or no more.
    _density();
    for (QLayout *layout : canvas()->findChildren<QLayout *>()) {
        layout->invalidate();
        layout->activate();
    }
    if (canvas()->layout()) {
        canvas()->layout()->invalidate();
        canvas()->layout()->activate();
    }
}

void LoRaPage::on_palette()
{
    const Palette &p = palette_dict();
    if (p.isEmpty())
        return;
    for (DeviceBench *card : std::as_const(_cards))
        card->attach_palette(p);
    _info_icon->attach_palette(p);
    _empty_badge->setPixmap(themed_icon(u"unplug"_s, palette_theme_name(p), true).pixmap(22, 22));
    _last_signature.clear();
    render();
}

bool LoRaPage::can_navigate_away()
{
    const bool dirty = std::any_of(_cards.cbegin(), _cards.cend(), [](DeviceBench *c) { return c->dirty(); });
    if (!dirty)
        return true;
    return confirm(this, u"Gönderilmemiş LoRa ayarları"_s,
                   u"Gönderilmemiş LoRa değerleri var. Ayrılmak istiyor musunuz?"_s, u"Ayrıl"_s,
                   u"Sayfada kal"_s, u"warn"_s);
}

// ---------------------------------------------------------------- reading and sending

void LoRaPage::read_device(const QString &key)
{
    QPointer<DeviceBench> card = _cards.value(key);
    if (!card)
        return;
    if (card->dirty() &&
        !confirm(this, u"Yerel değişiklikler"_s, u"Okuma, bu cihazda gönderilmemiş değerleri değiştirecek."_s,
                 u"Cihazdan oku"_s, u"Vazgeç"_s, u"warn"_s))
        return;
    // The device may have gone while the question was open.
    if (!card || !_registry->get(key))
        return;
    _clear_card(card);
    _registry->request_read(key);
    _last_signature.clear();
    render();
}

void LoRaPage::send_device(const QString &key)
{
    QPointer<DeviceBench> card = _cards.value(key);
    const auto device = _registry->get(key);
    if (!card || !device || !device->ready() || !device->service || card->sending())
        return;
    std::optional<FieldMap> payload = card->collect(*device);
    if (!payload) {
        notify(this, u"Geçersiz şifre anahtarı"_s, u"0x0000 ile 0xFFFF arasında bir değer girin."_s,
               u"warn"_s);
        return;
    }
    const bool fc = card->flight_computer();
    const bool radio_on = !fc || card->comms_enabled();

    // What goes out, the encryption key included, is shown before it goes:
    // a radio cannot tell its key, and a key the operator did not see is
    // never written.
    LoRaSendDialog::Content content;
    content.device = device->model_name() + u" · "_s + device->connection_label();
    content.changes = card->changes(*device);
    content.radio = radio_on;
    content.key = payload->value(u"crypt_key"_s).toInt();
    content.key_typed = !card->typed_key().isEmpty();
    for (const FixedParameter &p : profile_mismatches(device->service->snapshot().lora))
        content.profile_fixes << p.label + u": "_s + p.text;
    const QPointer<DeviceService> service = device->service;
    const QString device_id = device->device_id();
    int key_value = content.key;
    {
        LoRaSendDialog dialog(this, content, language_manager());
        if (dialog.exec() != QDialog::Accepted)
            return;
        key_value = dialog.chosen_key().value_or(content.key);
    }
    // The question ran an event loop: send only to the board that was shown,
    // still on the connection its values were read on.
    const auto now = _registry->get(key);
    if (!card || !now || !now->ready() || now->service != service || now->device_id() != device_id)
        return;
    payload = card->collect(*now);
    if (!payload)
        return;
    payload->set(u"crypt_key"_s, key_value);

    card->set_sending(radio_on);
    if (radio_on)
        _registry->write(key, *payload);

    if (fc) {
        DeviceService *svc = now->service;
        const DeviceState s = svc->snapshot();
        if (s.is_fresh(Section::Config)) {
            const int proto = s.info.proto_version;
            const std::optional<int> interval = card->edited_telemetry_interval();
            const bool interval_changed = interval && *interval != s.config.telemetry_interval;
            const bool switch_changed = proto >= 2 && card->comms_enabled() != s.config.comms_enabled;
            if (interval_changed || switch_changed || !radio_on) {
                // The device's own configuration with only these two changed:
                // nothing another page holds unsent travels with it.
                FieldMap changes;
                changes.set(key_of(ConfigField::telemetry_interval),
                            interval.value_or(s.config.telemetry_interval));
                if (proto >= 2)
                    changes.set(key_of(ConfigField::comms_enabled), card->comms_enabled());
                try {
                    if (ConfigEditor *editor = _config_editor(key))
                        editor->write_changes(changes);
                } catch (const std::exception &e) {
                    notify(this, u"Haberleşme ayarları yazılamadı"_s,
                           turkish_display_text(QString::fromUtf8(e.what())), u"warn"_s);
                }
            }
        }
    }
    if (!radio_on && card) {
        // No radio settings go out: the radio edits are dropped at the next
        // load from the device.
        card->set_sending(false);
        _clear_card(card);
    }
    _last_signature.clear();
    render();
}

ConfigEditor *LoRaPage::_config_editor(const QString &key)
{
    DeviceBench *card = _cards.value(key);
    const auto device = _registry->get(key);
    if (!card || !card->flight_computer() || !device || !device->service)
        return nullptr;
    ConfigEditor *editor = _config_editors.value(key);
    if (editor && editor->service() != device->service) {
        _drop_config_editor(key); // the card's device came back with another service
        editor = nullptr;
    }
    if (!editor) {
        editor = new ConfigEditor(device->service, EDIT_SOURCE, this);
        connect(editor, &ConfigEditor::writeFinished, this,
                [this, key](const RequestResult &result) { _on_config_written(key, result); });
        _config_editors.insert(key, editor);
    }
    return editor;
}

void LoRaPage::_sync_config_edits(const QString &key)
{
    DeviceBench *card = _cards.value(key);
    ConfigEditor *editor = _config_editor(key);
    if (!card || !editor)
        return;
    const DeviceState s = editor->service()->snapshot();
    FieldMap values;
    if (const std::optional<int> interval = card->edited_telemetry_interval())
        values.set(key_of(ConfigField::telemetry_interval), *interval);
    if (const std::optional<bool> comms = card->edited_comms_enabled(); comms && s.info.proto_version >= 2)
        values.set(key_of(ConfigField::comms_enabled), *comms);
    editor->set_all(values);
}

void LoRaPage::_clear_card(DeviceBench *card)
{
    card->set_dirty(false);
    if (ConfigEditor *editor = _config_editors.value(card->key()); editor && !editor->writing())
        editor->discard();
}

void LoRaPage::_drop_config_editor(const QString &key)
{
    if (ConfigEditor *editor = _config_editors.take(key)) {
        editor->discard();
        editor->deleteLater();
    }
}

void LoRaPage::_on_config_written(const QString &key, const RequestResult &result)
{
    ConfigEditor *editor = _config_editors.value(key);
    if (!editor)
        return;
    if (!result.ok()) {
        // The board may hold something else than was sent (a read-back that
        // differs, an answer that never came): read it, so that the card
        // shows the device's values and not the ones that failed. The card
        // was cleared when it sent; what it holds now is its new draft.
        if (result.outcome == RequestOutcome::Mismatch || result.outcome == RequestOutcome::TimedOut) {
            if (DeviceService *svc = editor->service())
                svc->request_read_config();
        }
        DeviceBench *card = _cards.value(key);
        if (card && card->dirty())
            _sync_config_edits(key);
        else
            editor->discard();
        notify(this, u"Haberleşme ayarları yazılamadı"_s, turkish_display_text(result.text), u"warn"_s);
    } else if (DeviceBench *card = _cards.value(key); !card || !card->dirty()) {
        editor->discard(); // nothing of the card's is left unsent
    }
    _last_signature.clear();
    render();
}

void LoRaPage::_on_operation(const QString &key, bool ok, const QString &message)
{
    DeviceBench *card = _cards.value(key);
    if (!card)
        return; // e.g. "scan": a failed port listing shows nothing
    card->set_sending(false);
    if (ok)
        _clear_card(card);
    _last_signature.clear();
    render();
    if (!ok)
        notify(this, u"LoRa yazma başarısız"_s, turkish_display_text(message), u"warn"_s);
}

} // namespace tolvane
