/*
 * Builds a settings page with three cards of preference rows. Each row's control is a switch, a
 * dropdown or a segmented control, picked by the setting's kind, and some cards add sample
 * previews filled by the unit formatter. User edits go through write_preference to app_settings,
 * and a footer label reports the saving outcome; a single-shot timer later puts it back to idle.
 * Changes coming back from app_settings re-sync the controls with their signals blocked, then
 * refresh the samples and the rows' availability. Resizing switches between a roomy and a compact
 * spacing table and clamps the width of the centred island of cards.
 */
#include "ui/pages/settings.h"

#include "prefs/app_settings.h"
#include "prefs/settings_model.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/resources.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/settings_controls.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

const QStringList SettingsPage::GENERAL_KEYS = {QLatin1StringView(KEY_LANGUAGE)};
const QStringList SettingsPage::UNIT_KEYS = {
    QLatin1StringView(KEY_UNITS_ALTITUDE), QLatin1StringView(KEY_UNITS_SPEED),
    QLatin1StringView(KEY_UNITS_TEMPERATURE), QLatin1StringView(KEY_UNITS_PRESSURE)};
const QStringList SettingsPage::FORMAT_KEYS = {
    QLatin1StringView(KEY_UNITS_COORDINATES), QLatin1StringView(KEY_UNITS_DATE_FORMAT),
    QLatin1StringView(KEY_UNITS_TIME_FORMAT), QLatin1StringView(KEY_UNITS_DECIMALS)};
// Resting footer text, shown at build, after a write that stored nothing, and whenever the status
// timer fires.
const QString SettingsPage::IDLE_STATUS = QStringLiteral("Değişiklikler otomatik kaydedilir");

namespace {

// Placeholder put in a sample cell while it has no formatted text.
constexpr char EMPTY_SAMPLE[] = "—";
// A Number setting with no listed options gets every integer from minimum to maximum inclusive as
// its choices, each labelled with its own digits; for example, 0..3 gives 0, 1, 2, 3. If minimum
// exceeds maximum the list is empty. Any other setting copies its declared options in order.
ChoiceOptions options_of(const SettingDef &def)
{
    ChoiceOptions out;
    if (def.kind == SettingKind::Number && def.options.isEmpty()) {
        for (int n = def.minimum; n <= def.maximum; ++n)
            out.append({QVariant(n), QString::number(n)});
        return out;
    }
    for (const SettingOption &option : def.options)
        out.append({option.value, option.label});
    return out;
}

// One complete set of spacings, applied all together by _apply_density. divider decides whether
// the footer's divider is shown, and button_height is the reset button's minimum height.
struct Density {
    QMargins body;
    int body_spacing;
    int grid_spacing;
    QMargins card;
    int card_spacing;
    QMargins preview;
    int preview_spacing;
    bool divider;
    int button_height;
};

// Indices into DENSITIES: row 0 is the roomy set, row 1 the compact set.
constexpr int ROOMY = 0;
constexpr int COMPACT = 1;
const Density DENSITIES[2] = {
    {QMargins(24, 16, 24, 14), 14, 14, QMargins(18, 14, 18, 14), 6, QMargins(14, 10, 14, 10), 4, true, 32},
    {QMargins(12, 10, 12, 10), 8, 9, QMargins(12, 10, 12, 10), 3, QMargins(10, 6, 10, 6), 2, false, 28},
};

} // namespace

// The status timer and the app_settings signals are connected before build() so the page is wired
// from the start. A reset re-syncs every control, because _on_changed only handles the one key it
// is given. Samples are refreshed again after the formatter's changed signal is hooked up.
SettingsPage::SettingsPage(const PageContext &context, QWidget *parent) : BasePage(context, parent)
{
    set_title(QStringLiteral("Ayarlar"));
    _status_timer.setSingleShot(true);
    connect(&_status_timer, &QTimer::timeout, this,
            [this] { _set_status(IDLE_STATUS, QStringLiteral("idle")); });
    if (app_settings()) {
        connect(app_settings(), &AppSettings::changed, this, &SettingsPage::_on_changed);
        connect(app_settings(), &AppSettings::reset, this, [this] {
            _sync_all_controls();
            _refresh_samples();
        });
    }
    build();
    if (units())
        connect(units(), &UnitFormatter::changed, this, &SettingsPage::_refresh_samples);
    _refresh_samples();
}

// Compact as soon as either side is small, since the comparisons are strict. For example, 1000x650
// is compact because the height is under 680, while 900x680 stays roomy.
bool SettingsPage::is_compact_size(int width, int height)
{
    return height < 680 || width < 900;
}

// Clamps the page width minus its side margins to at most CONTENT_WIDTH. std::max is applied last,
// so MIN_CONTENT_WIDTH wins even when the page is narrower than that.
int SettingsPage::island_width_for(int page_width, int side_margins)
{
    return std::max(MIN_CONTENT_WIDTH, std::min(CONTENT_WIDTH, page_width - side_margins));
}

// Reads the state property written by _set_status ("idle", "saving", "saved" or "failed").
QString SettingsPage::status_state() const
{
    return _status_label->property("state").toString();
}

// Returns the text exactly as passed to _set_status. It is kept in a property apart from the
// label's displayed text, which retranslate() is called on.
QString SettingsPage::status_text() const
{
    return _status_label->property("tolvaneStatusSource").toString();
}

// ------------------------------------------------------------------ build

void SettingsPage::build()
{
    // The page is always built with roomy spacing; _apply_density at the end of build() makes that
    // the recorded starting mode.
    const Density &d = DENSITIES[ROOMY];
    body()->setContentsMargins(d.body);
    body()->setSpacing(d.body_spacing);

    _island = new QWidget(canvas());
    _island->setObjectName(QStringLiteral("settingsIsland"));
    _grid = new QGridLayout(_island);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(d.grid_spacing);
    _grid->setVerticalSpacing(d.grid_spacing);
    // Equal stretch keeps the units card and the format card the same width.
    _grid->setColumnStretch(0, 1);
    _grid->setColumnStretch(1, 1);

    Card *general =
        _build_card(QStringLiteral("Genel"), QStringLiteral("sliders-horizontal"), GENERAL_KEYS, {});
    Card *unit_card =
        _build_card(QStringLiteral("Ölçüm Birimleri"), QStringLiteral("speedometer2"), UNIT_KEYS, UNIT_KEYS);
    Card *format =
        _build_card(QStringLiteral("Konum ve Zaman Formatı"), QStringLiteral("geo-alt"), FORMAT_KEYS,
                    FORMAT_KEYS); // the decimals show their own sample (an altitude)
    // The general card spans both columns of row 0, and the units and format cards share row 1.
    _grid->addWidget(general, 0, 0, 1, 2);
    _grid->addWidget(unit_card, 1, 0);
    _grid->addWidget(format, 1, 1);

    // The stretches on both sides centre the island, whose width _fit_island fixes.
    auto *centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    centre->addWidget(_island);
    centre->addStretch(1);
    body()->addLayout(centre);
    // The stretch comes before the footer, so the footer sits at the bottom of the body.
    body()->addStretch(1);

    // Footer.
    _footer = new QWidget(canvas());
    _footer->setObjectName(QStringLiteral("settingsFooter"));
    auto *fv = new QVBoxLayout(_footer);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(10);
    _footer_divider = new Divider(_footer);
    fv->addWidget(_footer_divider);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    _reset_button = new QPushButton(QStringLiteral("Varsayılan ayarlara dön"), _footer);
    _reset_button->setObjectName(QStringLiteral("ghost"));
    // The icon box is widened by ICON_GAP to leave a gap before the text; on_palette supplies the
    // icon through spaced_icon at that size.
    _reset_button->setIconSize(QSize(15 + ICON_GAP, 15));
    _reset_button->setCursor(Qt::PointingHandCursor);
    _reset_button->setMinimumHeight(d.button_height);
    _reset_button->setToolTip(QStringLiteral(
        "Yalnızca uygulama tercihlerini sıfırlar; cihaz ayarları ve uçuş kayıtları etkilenmez."));
    connect(_reset_button, &QPushButton::clicked, this, &SettingsPage::restore_defaults);
    row->addWidget(_reset_button);
    row->addStretch(1);
    _status_label = new QLabel(_footer);
    _status_label->setObjectName(QStringLiteral("settingsSaveStatus"));
    _status_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width stops the reset button row from shifting when the status text changes length.
    _status_label->setFixedWidth(STATUS_WIDTH);
    row->addWidget(_status_label);
    fv->addLayout(row);
    body()->addWidget(_footer);
    _set_status(IDLE_STATUS, QStringLiteral("idle"));

    _refresh_samples();
    // Setting _compact first means a later resize only reapplies density when the size actually
    // crosses the compact threshold.
    _compact = false;
    _apply_density(false);
}

Card *SettingsPage::_build_card(const QString &title_text, const QString &icon, const QStringList &keys,
                                const QStringList &sample_keys)
{
    const Density &d = DENSITIES[ROOMY];
    auto *card = new Card(_island);
    card->column()->setContentsMargins(d.card);
    card->column()->setSpacing(d.card_spacing);
    auto *heading = new IconTitle(title_text, icon, true);
    card->column()->addWidget(heading);
    _card_titles.append(heading);

    // Keys with no definition get no row. A separator is added before every row whose index is
    // above zero.
    for (int i = 0; i < keys.size(); ++i) {
        const QString &key = keys[i];
        const SettingDef *def = find_setting(key);
        if (!def)
            continue;
        if (i > 0) {
            auto *separator = new QFrame(card);
            separator->setObjectName(QStringLiteral("settingsRowSeparator"));
            separator->setFixedHeight(1);
            card->column()->addWidget(separator);
        }
        QWidget *control = _build_control(key);
        auto *line = new PreferenceLine(def->title, control, def->description, def->hint, card);
        card->column()->addWidget(line);
        _lines.insert(key, line);
        _controls.insert(key, control);
        // Without app_settings every row stays enabled; otherwise an unavailable key greys out its
        // row and shows the definition's reason.
        if (app_settings() && !app_settings()->is_available(key))
            line->set_row_enabled(false, def->unavailable_reason);
    }

    // Only cards given sample keys get a preview. The stretch before it pushes the preview to the
    // bottom of the card.
    if (!sample_keys.isEmpty()) {
        card->column()->addStretch(1);
        auto *preview = new QFrame(card);
        preview->setObjectName(QStringLiteral("settingsPreview"));
        auto *pv = new QVBoxLayout(preview);
        pv->setContentsMargins(d.preview);
        pv->setSpacing(d.preview_spacing);
        auto *caption = new QLabel(QStringLiteral("Örnek gösterim"), preview);
        caption->setObjectName(QStringLiteral("settingsPreviewCaption"));
        pv->addWidget(caption);
        for (const QString &key : sample_keys) {
            const SettingDef *def = find_setting(key);
            auto *r = new QHBoxLayout;
            r->setSpacing(12);
            // Falls back to the raw key as the caption when the key has no definition.
            auto *label = new QLabel(def ? def->title : key, preview);
            label->setObjectName(QStringLiteral("settingsInfoLabel"));
            label->setMinimumWidth(0);
            // The Ignored horizontal policy lets a long title shrink, so the right-aligned sample
            // keeps its width.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto *value = new QLabel(QString::fromUtf8(EMPTY_SAMPLE), preview);
            value->setObjectName(QStringLiteral("settingsInfoValue"));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setBuddy(value); // a screen reader reads the title as the sample's label
            r->addWidget(label, 1);
            r->addWidget(value);
            pv->addLayout(r);
            // _samples maps each key to its value label, which _refresh_samples rewrites.
            _samples.insert(key, value);
        }
        card->column()->addWidget(preview);
        _previews.append(preview);
    }
    _cards.append(card);
    return card;
}

QWidget *SettingsPage::_build_control(const QString &key)
{
    const SettingDef *def = find_setting(key);
    // Without app_settings the control starts at the definition's default. def is dereferenced
    // unchecked, so the key must have a definition; _build_card only calls this after checking
    // that.
    const QVariant current = app_settings() ? app_settings()->value(key) : def->default_value;
    // Toggle settings get a switch. Choice settings with the Select control get a dropdown.
    // Everything else, Number included, gets a segmented control built from options_of.
    if (def->kind == SettingKind::Toggle) {
        auto *toggle = new ToggleSwitch;
        toggle->setChecked(current.toBool());
        connect(toggle, &ToggleSwitch::toggled, this, [this, key](bool on) { write_preference(key, on); });
        return toggle;
    }
    const ChoiceOptions options = options_of(*def);
    if (def->kind == SettingKind::Choice && def->control == SettingControl::Select) {
        QComboBox *combo = select_control(options, current);
        // QComboBox::activated fires only on user picks, so setting the index programmatically
        // never writes a preference.
        connect(combo, &QComboBox::activated, this,
                [this, key, combo](int index) { write_preference(key, combo->itemData(index)); });
        return combo;
    }
    auto *segments = new SegmentedControl(options, current);
    connect(segments, &SegmentedControl::valueChanged, this,
            [this, key](const QVariant &value) { write_preference(key, value); });
    return segments;
}

// ------------------------------------------------------------------ writing

void SettingsPage::write_preference(const QString &key, const QVariant &value)
{
    if (!app_settings())
        return;
    // "Saving" is shown before the write so it stays visible if the write takes time.
    _set_status(QStringLiteral("Kaydediliyor"), QStringLiteral("saving"));
    bool stored = false;
    try {
        stored = app_settings()->set_value(key, value);
    } catch (const StorageError &) {
        _status_timer.stop();
        _set_status(QStringLiteral("Kaydedilemedi"), QStringLiteral("failed"));
        _sync_control(key);
        notify(this, QStringLiteral("Tercih kaydedilemedi"),
               QStringLiteral("Ayar yerel tercih deposuna yazılamadı. Değişiklik geri alındı."),
               QStringLiteral("crit"));
        return;
    }
    // When set_value reports nothing stored, the status goes straight back to idle instead of
    // showing "saved".
    if (!stored) {
        _status_timer.stop();
        _set_status(IDLE_STATUS, QStringLiteral("idle"));
        return;
    }
    _set_status(QStringLiteral("Kaydedildi"), QStringLiteral("saved"));
    // "Saved" lasts SAVED_STATUS_MS; the timer's handler then restores IDLE_STATUS.
    _status_timer.start(SAVED_STATUS_MS);
    // Unit keys change how samples format, so the previews are rebuilt right away.
    if (key.startsWith(QLatin1String("units/")))
        _refresh_samples();
}

void SettingsPage::restore_defaults()
{
    if (!app_settings())
        return;
    // Nothing is reset unless the user confirms the dialog.
    if (!confirm(
            this, QStringLiteral("Varsayılan ayarlara dön"),
            QStringLiteral("Dil, tema, açılış, birim ve veri tercihleri varsayılan değerlerine döner. Cihaz "
                           "konfigürasyonu, uçuş parametreleri, sensör kalibrasyonu ve uçuş kayıtları "
                           "etkilenmez. Devam edilsin mi?"),
            QStringLiteral("Tercihleri sıfırla"), QStringLiteral("Vazgeç"), QStringLiteral("warn")))
        return;
    _set_status(QStringLiteral("Kaydediliyor"), QStringLiteral("saving"));
    app_settings()->restore_defaults();
    _set_status(QStringLiteral("Varsayılanlara dönüldü"), QStringLiteral("saved"));
    // The reset confirmation stays up for RESET_STATUS_MS before returning to idle.
    _status_timer.start(RESET_STATUS_MS);
}

void SettingsPage::_set_status(const QString &text, const QString &state)
{
    // The source text is stored before the label text so status_text and retranslate can both
    // reach the text as given.
    _status_label->setProperty("tolvaneStatusSource", text);
    _status_label->setText(text);
    _status_label->setProperty("state", state);
    // Qt style sheets do not re-evaluate a dynamic property on their own, so repolish is needed
    // for the new state to restyle the label.
    repolish(_status_label);
    retranslate();
}

void SettingsPage::_on_changed(const QString &key, const QVariant &)
{
    // Only keys that have a control on this page are re-synced.
    if (_controls.contains(key))
        _sync_control(key);
    // Language changes also refresh the samples, since the formatted previews depend on the
    // language.
    if (key.startsWith(QLatin1String("units/")) || key == QLatin1StringView(KEY_LANGUAGE))
        _refresh_samples();
    // Availability may follow another preference.
    if (app_settings()) {
        // Every row with a depends_on list is re-evaluated, because one changed key can make other
        // rows available or unavailable.
        for (auto it = _lines.cbegin(); it != _lines.cend(); ++it) {
            const SettingDef *def = find_setting(it.key());
            if (def && !def->depends_on.isEmpty())
                it.value()->set_row_enabled(app_settings()->is_available(it.key()), def->unavailable_reason);
        }
    }
}

void SettingsPage::_sync_control(const QString &key)
{
    QWidget *control = _controls.value(key);
    if (!control || !app_settings())
        return;
    const QVariant value = app_settings()->value(key);
    // Blocking signals stops the control's toggled, valueChanged or activated handler from calling
    // write_preference again with the value it was just given.
    const QSignalBlocker blocker(control);
    if (auto *toggle = qobject_cast<ToggleSwitch *>(control)) {
        toggle->setChecked(value.toBool());
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        for (int i = 0; i < combo->count(); ++i) {
            // When no item matches the stored value, the dropdown keeps its current selection.
            if (option_values_equal(combo->itemData(i), value)) {
                combo->setCurrentIndex(i);
                break;
            }
        }
    } else if (auto *segments = qobject_cast<SegmentedControl *>(control)) {
        segments->set_value(value);
    }
}

void SettingsPage::_sync_all_controls()
{
    for (auto it = _controls.cbegin(); it != _controls.cend(); ++it)
        _sync_control(it.key());
}

// ------------------------------------------------------------------ samples and language

void SettingsPage::_refresh_samples()
{
    UnitFormatter *formatter = units();
    for (auto it = _samples.cbegin(); it != _samples.cend(); ++it) {
        // Without a formatter, or when it returns empty text, the cell shows the placeholder.
        QString text = formatter ? formatter->preview(it.key()) : QString();
        if (text.isEmpty())
            text = QString::fromUtf8(EMPTY_SAMPLE);
        // The label is written only when the text differs, which avoids needless relayouts on
        // every refresh.
        if (it.value()->text() != text)
            it.value()->setText(text);
    }
    // Records the language the samples were composed in so _check_language can spot a later
    // switch.
    if (language_manager())
        _composed_language = language_manager()->language();
}

void SettingsPage::_check_language()
{
    if (language_manager() && language_manager()->language() != _composed_language)
        _refresh_samples();
}

void SettingsPage::refresh()
{
    // refresh() re-runs the samples even when the language is unchanged, because the time sample
    // follows the clock.
    _check_language();
    _refresh_samples(); // the time sample follows the clock
}

// ------------------------------------------------------------------ density and width

void SettingsPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    const bool compact = is_compact_size(width(), height());
    // Density changes only when the size crosses the compact threshold, but the island is refitted
    // on every resize.
    if (compact != _compact)
        _apply_density(compact);
    _fit_island();
}

void SettingsPage::_apply_density(bool compact)
{
    const Density &d = DENSITIES[compact ? COMPACT : ROOMY];
    // The first application is not counted, so _density_changes counts only real switches after
    // build.
    if (_density_applied)
        ++_density_changes;
    _density_applied = true;
    _compact = compact;
    body()->setContentsMargins(d.body);
    body()->setSpacing(d.body_spacing);
    _grid->setHorizontalSpacing(d.grid_spacing);
    _grid->setVerticalSpacing(d.grid_spacing);
    for (Card *card : std::as_const(_cards)) {
        card->column()->setContentsMargins(d.card);
        card->column()->setSpacing(d.card_spacing);
    }
    for (PreferenceLine *line : std::as_const(_lines))
        line->set_density(compact);
    for (QWidget *preview : std::as_const(_previews)) {
        if (auto *layout = qobject_cast<QVBoxLayout *>(preview->layout())) {
            layout->setContentsMargins(d.preview);
            layout->setSpacing(d.preview_spacing);
        }
    }
    _footer_divider->setVisible(d.divider);
    _reset_button->setMinimumHeight(d.button_height);
    _fit_island();
    // Fitting the canvas is deferred to the next event loop pass, after the layouts have taken the
    // new margins.
    QTimer::singleShot(0, this, [this] { fit_canvas_to_viewport(); });
}

void SettingsPage::_fit_island()
{
    // Uses the current body margins, so the smaller compact margins leave the island more room.
    const QMargins m = body()->contentsMargins();
    _island->setFixedWidth(island_width_for(width(), m.left() + m.right()));
}

// ------------------------------------------------------------------ palette

void SettingsPage::on_palette()
{
    // An empty palette leaves the icons and switches as they are.
    if (palette_dict().isEmpty())
        return;
    for (IconTitle *heading : std::as_const(_card_titles))
        heading->attach_palette(palette_dict());
    // findChildren reaches every switch under the page, including those nested in cards.
    for (ToggleSwitch *toggle : findChildren<ToggleSwitch *>())
        toggle->attach_palette(palette_dict());
    _reset_button->setIcon(spaced_icon(
        themed_icon(QStringLiteral("arrow-counterclockwise"), palette_theme_name(palette_dict())), 15));
}

} // namespace tolvane
