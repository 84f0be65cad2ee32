/*
 * Shows and drives the offline side of the GNSS map: a scrolling panel with the saved areas (one
 * SavedAreaRow each), a form that saves a circle around the map's centre through the team's own
 * tile server, the MBTiles file in use and the browsing cache size. All state lives in the
 * TileFetcher the panel is given (source, offline file, area store, disk cache); after each change
 * the panel reads it back through _show_server, _show_source, _show_areas and _show_cache, and
 * refresh recomputes the plan and which controls are enabled. An AreaDownload does the saving; its
 * progress signal moves the bar and the matching row, and its finished signal reports the outcome.
 * The settings store remembers the server and the file, and sourceChanged and areasChanged tell
 * the owner to redraw.
 */
#include "ui/widgets/gnss_map_offline.h"

#include "text/i18n.h"
#include "text/units.h"
#include "ui/translation_pass.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/settings_controls.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// Goes through the application's unit formatter when one is installed and falls back to
// format_number otherwise, so counts follow the formatter's conventions where it exists.
QString number_text(double value, int decimals = 0)
{
    if (const UnitFormatter *units = formatter())
        return units->number(value, decimals);
    return format_number(value, decimals);
}

// The object name is the hook the application style sheet uses to style every metric caption
// alike.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"gnssMapMetricLabel"_s);
    return label;
}

// A value under (or beside) its caption; the caption labels it for a
// screen reader.
QLabel *value_label(QWidget *parent, QLabel *caption)
{
    // Starts as NO_VALUE until a caller fills it; plain text means a name or number containing
    // markup characters is shown as typed rather than interpreted.
    auto *label = new QLabel(NO_VALUE, parent);
    label->setObjectName(u"gnssMapMetricValue"_s);
    label->setTextFormat(Qt::PlainText);
    caption->setBuddy(label);
    return label;
}

// The object name carries the button's rank ("ghost", "primary", "dangerSubtle") for the style
// sheet; the accessible name is set separately because the visible text alone is too short for a
// screen reader.
QPushButton *text_button(const QString &text, const char *rank, const QString &accessible, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(rank));
    button->setAccessibleName(accessible);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(30);
    return button;
}

// Binary units: under 1024 × 1024 bytes it shows whole kilobytes, otherwise megabytes with one
// decimal; for example 524288 bytes gives "512 KB" and 3670016 bytes gives "3.5 MB".
QString size_text(qint64 bytes)
{
    if (bytes < 1024 * 1024)
        return number_text(double(bytes) / 1024.0, 0) + u" KB"_s;
    return number_text(double(bytes) / (1024.0 * 1024.0), 1) + u" MB"_s;
}

// An invalid date shows NO_VALUE; the formatter takes seconds since the epoch as a double, and
// without it the date is shown in local time with a fixed day.month.year pattern.
QString date_text(const QDateTime &utc)
{
    if (!utc.isValid())
        return NO_VALUE;
    if (const UnitFormatter *units = formatter())
        return units->datetime(double(utc.toSecsSinceEpoch()));
    return utc.toLocalTime().toString(u"dd.MM.yyyy HH:mm"_s);
}

// Word wrap lets a long section heading break inside the fixed-width scroll area, whose horizontal
// bar is always off.
QLabel *section(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"gnssMapOfflineSection"_s);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The row keeps only the area's path; its signals carry that path so the panel looks the area up
// again in the fetcher's store instead of trusting a copy taken when the row was built.
SavedAreaRow::SavedAreaRow(const SavedArea &area, QWidget *parent) : QFrame(parent), _path(area.path)
{
    setObjectName(u"gnssMapArea"_s);
    setAccessibleName(area.name);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(3);
    _name = new QLabel(area.name, this);
    _name->setObjectName(u"gnssMapOfflineSource"_s);
    _name->setTextFormat(Qt::PlainText);
    _name->setWordWrap(true);
    v->addWidget(_name);

    auto *grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(1);
    // The four captions fill row 0 and the values go in row 1 beneath them, each caption set as
    // the buddy of the value in its column.
    QLabel *const captions[] = {caption(u"Yakınlaştırma"_s, this), caption(u"Karo sayısı"_s, this),
                                caption(u"Boyut"_s, this), caption(u"Tarih"_s, this)};
    for (int column = 0; column < 4; ++column)
        grid->addWidget(captions[column], 0, column);
    _zoom = value_label(this, captions[0]);
    _tiles = value_label(this, captions[1]);
    _size = value_label(this, captions[2]);
    _date = value_label(this, captions[3]);
    _zoom->setText(QString::number(area.plan.min_zoom) + u"–"_s + QString::number(area.plan.max_zoom));
    // The planned count is fixed for the row's lifetime; size and missing count change while tiles
    // arrive and are filled by show_counts instead.
    _tiles->setText(number_text(double(area.planned)));
    _date->setText(date_text(area.created));
    grid->addWidget(_zoom, 1, 0);
    grid->addWidget(_tiles, 1, 1);
    grid->addWidget(_size, 1, 2);
    grid->addWidget(_date, 1, 3);
    // Only the last column stretches, so the first three stay as narrow as their content and the
    // slack collects at the right.
    grid->setColumnStretch(3, 1);
    v->addLayout(grid);

    // This note and the missing row below are mutually exclusive; show_counts picks which one is
    // visible.
    _complete_note = new QLabel(u"Tüm karolar kayıtlı; ağ olmadan çalışır"_s, this);
    _complete_note->setObjectName(u"gnssMapOfflineNote"_s);
    _complete_note->setProperty("state", u"ok"_s);
    _complete_note->setWordWrap(true);
    v->addWidget(_complete_note);

    _missing_row = new QWidget(this);
    _missing_row->setObjectName(u"gnssMapAreaMissing"_s);
    auto *missing_box = new QHBoxLayout(_missing_row);
    missing_box->setContentsMargins(0, 0, 0, 0);
    missing_box->setSpacing(6);
    auto *missing_caption = new QLabel(u"Eksik karo"_s, _missing_row);
    missing_caption->setObjectName(u"gnssMapOfflineNote"_s);
    missing_caption->setProperty("state", u"warn"_s);
    missing_box->addWidget(missing_caption);
    _missing = value_label(_missing_row, missing_caption);
    missing_box->addWidget(_missing);
    missing_box->addStretch(1);
    v->addWidget(_missing_row);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // The accessible names include the area's name so a screen reader can tell apart the buttons
    // of several rows.
    _retry_button =
        text_button(u"Tekrar dene"_s, "ghost", area.name + u" bölgesinin eksik karolarını indir"_s, this);
    _delete_button = text_button(u"Sil"_s, "dangerSubtle", area.name + u" bölgesini sil"_s, this);
    buttons->addWidget(_retry_button);
    buttons->addWidget(_delete_button);
    buttons->addStretch(1);
    v->addLayout(buttons);

    // Fills size, missing count and the visibility of the note, missing row and retry button
    // before the row is first shown.
    show_counts(area);
    connect(_retry_button, &QPushButton::clicked, this, [this] { emit retryRequested(_path); });
    connect(_delete_button, &QPushButton::clicked, this, [this] { emit deleteRequested(_path); });
}

// The panel decides both actions; the tooltip says why retrying is unavailable and is empty when
// it is available.
void SavedAreaRow::set_actions(bool can_retry, const QString &retry_tip, bool can_delete)
{
    _retry_button->setEnabled(can_retry);
    _retry_button->setToolTip(retry_tip);
    _delete_button->setEnabled(can_delete);
}

// Called at construction and from the panel's progress handler for the row being downloaded; a
// complete area hides the retry button because there is nothing left to fetch.
void SavedAreaRow::show_counts(const SavedArea &area)
{
    _size->setText(size_text(area.bytes));
    _missing->setText(number_text(double(area.missing())));
    const bool complete = area.complete();
    _complete_note->setVisible(complete);
    _missing_row->setVisible(!complete);
    _retry_button->setVisible(!complete);
}

// The download shares the panel's fetcher and is a child of the panel, so it lives exactly as long
// as the panel.
OfflineMapPanel::OfflineMapPanel(TileFetcher *fetcher, QWidget *parent) : QFrame(parent), _fetcher(fetcher)
{
    setObjectName(u"gnssMapOffline"_s);
    setAccessibleName(u"Çevrimdışı harita"_s);
    _download = new AreaDownload(fetcher, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // With the horizontal bar off and the body resizable, the content is laid out to the panel's
    // width and only scrolls vertically.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"gnssMapOfflineScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    // Kept for sizeHint and as the parent of rows made later by _show_areas.
    _body = body;
    body->setObjectName(u"gnssMapOfflineBody"_s);
    scroll->setWidget(body);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(14, 10, 14, 12);
    v->setSpacing(6);

    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    auto *title = new QLabel(u"Çevrimdışı harita"_s, body);
    title->setObjectName(u"gnssMapOfflineTitle"_s);
    header->addWidget(title, 1);
    _close_button = new QPushButton(u"×"_s, body);
    _close_button->setObjectName(u"gnssMapTool"_s);
    _close_button->setFixedSize(30, 28);
    _close_button->setToolTip(u"Kapat"_s);
    _close_button->setAccessibleName(u"Çevrimdışı harita panelini kapat"_s);
    _close_button->setCursor(Qt::PointingHandCursor);
    // The panel does not hide itself; it only emits closeRequested and leaves closing to its
    // owner.
    connect(_close_button, &QPushButton::clicked, this, &OfflineMapPanel::closeRequested);
    header->addWidget(_close_button);
    v->addLayout(header);

    // The saved areas.
    v->addWidget(section(u"Kayıtlı bölgeler"_s, body));
    _areas_empty = new QLabel(u"Kayıtlı bölge yok"_s, body);
    _areas_empty->setObjectName(u"gnssMapOfflineHint"_s);
    v->addWidget(_areas_empty);
    // Holds only SavedAreaRow widgets; _show_areas empties and refills it and area_rows reads it
    // back.
    _area_list = new QVBoxLayout();
    _area_list->setContentsMargins(0, 0, 0, 0);
    _area_list->setSpacing(6);
    v->addLayout(_area_list);

    v->addWidget(new Divider(body));

    // Saving an area.
    v->addWidget(section(u"Bölgeyi çevrimdışı kullanım için kaydet"_s, body));
    // Its text depends on whether the source is custom and is set by _show_server.
    _policy_note = new QLabel(body);
    _policy_note->setObjectName(u"gnssMapOfflineHint"_s);
    _policy_note->setWordWrap(true);
    v->addWidget(_policy_note);

    auto *server_box = new QGridLayout();
    server_box->setContentsMargins(0, 0, 0, 0);
    server_box->setHorizontalSpacing(8);
    server_box->setVerticalSpacing(2);
    server_box->addWidget(caption(u"Karo sunucusu"_s, body), 0, 0, 1, 2);
    _server_url = new QLineEdit(body);
    _server_url->setObjectName(u"gnssMapServerUrl"_s);
    _server_url->setPlaceholderText(u"https://sunucu/{z}/{x}/{y}.png"_s);
    _server_url->setAccessibleName(u"Ekibinizin karo sunucusunun adresi"_s);
    server_box->addWidget(_server_url, 1, 0);
    _server_apply = text_button(u"Uygula"_s, "ghost", u"Karo sunucusu adresini uygula"_s, body);
    server_box->addWidget(_server_apply, 1, 1);
    server_box->setColumnStretch(0, 1);
    v->addLayout(server_box);
    _server_note = new QLabel(body);
    _server_note->setObjectName(u"gnssMapOfflineNote"_s);
    _server_note->setWordWrap(true);
    _server_note->hide();
    v->addWidget(_server_note);
    // Both the button and Enter pass the raw field text; trimming and validation happen inside
    // apply_server.
    connect(_server_apply, &QPushButton::clicked, this, [this] { apply_server(_server_url->text()); });
    connect(_server_url, &QLineEdit::returnPressed, this, [this] { apply_server(_server_url->text()); });

    // The whole saving form is shown only for a custom source, as decided in _show_server.
    _area_controls = new QWidget(body);
    _area_controls->setObjectName(u"gnssMapAreaControls"_s);
    auto *area = new QGridLayout(_area_controls);
    area->setContentsMargins(0, 0, 0, 0);
    area->setHorizontalSpacing(10);
    area->setVerticalSpacing(4);
    area->addWidget(caption(u"Yarıçap"_s, _area_controls), 0, 0);
    // Values are radii in metres with 1000 preselected; plan reads the current value as a double.
    _radius = new SegmentedControl(
        {{500, u"500 m"_s}, {1000, u"1 km"_s}, {2000, u"2 km"_s}, {5000, u"5 km"_s}}, 1000, _area_controls);
    _radius->setAccessibleName(u"Kaydedilecek bölgenin yarıçapı"_s);
    area->addWidget(_radius, 0, 1, 1, 3);
    area->addWidget(caption(u"Yakınlaştırma aralığı"_s, _area_controls), 1, 0);
    _min_zoom = new QSpinBox(_area_controls);
    // Both spin boxes share the tile math's zoom bounds; the defaults span zoom 12 to 17.
    _min_zoom->setRange(MIN_ZOOM, MAX_ZOOM);
    _min_zoom->setValue(12);
    _min_zoom->setAccessibleName(u"En düşük yakınlaştırma"_s);
    _max_zoom = new QSpinBox(_area_controls);
    _max_zoom->setRange(MIN_ZOOM, MAX_ZOOM);
    _max_zoom->setValue(17);
    _max_zoom->setAccessibleName(u"En yüksek yakınlaştırma"_s);
    area->addWidget(_min_zoom, 1, 1);
    auto *dash = new QLabel(u"–"_s, _area_controls);
    dash->setAlignment(Qt::AlignCenter);
    area->addWidget(dash, 1, 2);
    area->addWidget(_max_zoom, 1, 3);
    QLabel *count_caption = caption(u"Karo sayısı"_s, _area_controls);
    area->addWidget(count_caption, 2, 0);
    // The count and the size estimate are filled by refresh, and stay NO_VALUE while there is no
    // centre.
    _tile_count = value_label(_area_controls, count_caption);
    area->addWidget(_tile_count, 2, 1, 1, 3);
    QLabel *size_caption = caption(u"Tahmini boyut"_s, _area_controls);
    area->addWidget(size_caption, 3, 0);
    _size_estimate = value_label(_area_controls, size_caption);
    area->addWidget(_size_estimate, 3, 1, 1, 3);
    area->setColumnStretch(1, 1);
    area->setColumnStretch(3, 1);
    v->addWidget(_area_controls);

    _area_note = new QLabel(body);
    _area_note->setObjectName(u"gnssMapOfflineNote"_s);
    _area_note->setWordWrap(true);
    _area_note->hide();
    v->addWidget(_area_note);
    _progress = new QProgressBar(body);
    _progress->setObjectName(u"gnssMapOfflineProgress"_s);
    _progress->setAccessibleName(u"Kaydedilen karolar"_s);
    // Shows the count done over the total, for example "120 / 480".
    _progress->setFormat(u"%v / %m"_s);
    _progress->hide();
    v->addWidget(_progress);
    _result = new QLabel(body);
    _result->setObjectName(u"gnssMapOfflineNote"_s);
    _result->setWordWrap(true);
    _result->hide();
    v->addWidget(_result);

    auto *area_buttons = new QHBoxLayout();
    area_buttons->setSpacing(8);
    _start_button =
        text_button(u"Bölgeyi kaydet"_s, "primary", u"Bölgeyi çevrimdışı kullanım için kaydet"_s, body);
    _cancel_button = text_button(u"Vazgeç"_s, "ghost", u"Bölge kaydını iptal et"_s, body);
    // Hidden until a download runs; refresh swaps it with the start button.
    _cancel_button->hide();
    connect(_start_button, &QPushButton::clicked, this, &OfflineMapPanel::start_saving);
    connect(_cancel_button, &QPushButton::clicked, this, &OfflineMapPanel::cancel_saving);
    area_buttons->addWidget(_start_button);
    area_buttons->addWidget(_cancel_button);
    area_buttons->addStretch(1);
    v->addLayout(area_buttons);

    v->addWidget(new Divider(body));

    // The offline file.
    v->addWidget(section(u"Çevrimdışı karo dosyası (MBTiles)"_s, body));
    _source_value = new QLabel(u"Dosya seçilmedi"_s, body);
    _source_value->setObjectName(u"gnssMapOfflineSource"_s);
    _source_value->setTextFormat(Qt::PlainText);
    _source_value->setWordWrap(true);
    v->addWidget(_source_value);
    _source_details = new QWidget(body);
    _source_details->setObjectName(u"gnssMapSourceDetails"_s);
    auto *details = new QGridLayout(_source_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setHorizontalSpacing(12);
    details->setVerticalSpacing(1);
    QLabel *zoom_caption = caption(u"Yakınlaştırma"_s, _source_details);
    QLabel *tiles_caption = caption(u"Karo sayısı"_s, _source_details);
    details->addWidget(zoom_caption, 0, 0);
    details->addWidget(tiles_caption, 0, 1);
    _source_zoom = value_label(_source_details, zoom_caption);
    _source_tiles = value_label(_source_details, tiles_caption);
    details->addWidget(_source_zoom, 1, 0);
    details->addWidget(_source_tiles, 1, 1);
    details->setColumnStretch(2, 1);
    _source_details->hide();
    v->addWidget(_source_details);
    _source_error = new QLabel(body);
    _source_error->setObjectName(u"gnssMapOfflineNote"_s);
    _source_error->setWordWrap(true);
    _source_error->setTextFormat(Qt::PlainText);
    _source_error->hide();
    v->addWidget(_source_error);
    auto *file_buttons = new QHBoxLayout();
    file_buttons->setSpacing(8);
    _choose_button = text_button(u"Dosya seç…"_s, "ghost", u"Çevrimdışı MBTiles dosyası seç"_s, body);
    _remove_button = text_button(u"Kaldır"_s, "ghost", u"Çevrimdışı MBTiles dosyasını kaldır"_s, body);
    connect(_choose_button, &QPushButton::clicked, this, &OfflineMapPanel::_choose);
    connect(_remove_button, &QPushButton::clicked, this, &OfflineMapPanel::remove_file);
    file_buttons->addWidget(_choose_button);
    file_buttons->addWidget(_remove_button);
    file_buttons->addStretch(1);
    v->addLayout(file_buttons);

    v->addWidget(new Divider(body));

    // The browsing cache.
    auto *cache = new QHBoxLayout();
    cache->setSpacing(8);
    QLabel *cache_caption = caption(u"Tarama önbelleği"_s, body);
    cache->addWidget(cache_caption);
    _cache_size = value_label(body, cache_caption);
    cache->addWidget(_cache_size);
    cache->addStretch(1);
    _cache_button =
        text_button(u"Önbelleği temizle"_s, "ghost", u"Harita tarama önbelleğini temizle"_s, body);
    _cache_button->setToolTip(u"Kayıtlı bölgeler silinmez"_s);
    connect(_cache_button, &QPushButton::clicked, this, &OfflineMapPanel::clear_cache);
    cache->addWidget(_cache_button);
    v->addLayout(cache);
    v->addStretch(1);

    // Any change to the radius or zoom range recomputes the tile count, size estimate and the
    // start button's state.
    connect(_radius, &SegmentedControl::valueChanged, this, &OfflineMapPanel::refresh);
    // Keeps the range ordered: raising the minimum from 12 to 18 while the maximum is 17 sets the
    // maximum to 18; that setValue runs the other handler at once, which finds the order held and
    // refreshes, and then this handler refreshes as well.
    connect(_min_zoom, &QSpinBox::valueChanged, this, [this](int value) {
        if (_max_zoom->value() < value)
            _max_zoom->setValue(value);
        refresh();
    });
    connect(_max_zoom, &QSpinBox::valueChanged, this, [this](int value) {
        if (_min_zoom->value() > value)
            _min_zoom->setValue(value);
        refresh();
    });
    // A total of zero would give the bar a 0 to 0 range, which Qt draws as a busy indicator, so
    // the maximum is kept at least 1.
    connect(_download, &AreaDownload::progress, this, [this](int done, int total) {
        _progress->setRange(0, std::max(1, total));
        _progress->setValue(done);
        // The area's row follows what its file holds.
        if (!_fetcher)
            return;
        // Only the row whose path matches the running download is updated, and its counts are read
        // again from the fetcher's area store so they reflect what the file actually holds.
        for (SavedAreaRow *row : area_rows()) {
            if (row->path() != _download->area_path())
                continue;
            if (const std::optional<SavedArea> area = _fetcher->areas().area(row->path()))
                row->show_counts(*area);
        }
    });
    connect(_download, &AreaDownload::finished, this, &OfflineMapPanel::_on_finished);

    // The server view comes first because it sets the form's visibility; refresh comes last
    // because it sets the actions of the rows _show_areas has just built.
    _show_server();
    _show_source();
    _show_areas();
    _show_cache();
    refresh();
}

// Exposes the note labels by role; the nullptr after the switch is reached only for a value
// outside the listed enumerators.
QLabel *OfflineMapPanel::note(Note which) const
{
    switch (which) {
    case Note::AreasEmpty:
        return _areas_empty;
    case Note::Policy:
        return _policy_note;
    case Note::Server:
        return _server_note;
    case Note::Area:
        return _area_note;
    case Note::Result:
        return _result;
    case Note::SourceError:
        return _source_error;
    }
    return nullptr;
}

// The body's own hint decides the size, not the scroll area's, so the owner can give the panel
// room for its whole content, with two pixels to spare each way.
QSize OfflineMapPanel::sizeHint() const
{
    const QSize content = _body->sizeHint();
    return {content.width() + 2, content.height() + 2};
}

// The provider is asked for the centre on every refresh and when saving starts; refreshing now
// shows the count for the new centre immediately.
void OfflineMapPanel::set_centre_provider(CentreProvider provider)
{
    _centre = std::move(provider);
    refresh();
}

// Used only to translate the file dialog's texts in _choose and the rows built by _show_areas.
void OfflineMapPanel::set_language_manager(LanguageManager *manager)
{
    _language = manager;
}

void OfflineMapPanel::attach_palette(const Palette &)
{
    // Styled by the application style sheet; nothing is painted here.
}

// Applies the remembered server and offline file to the fetcher; a null fetcher or store returns a
// result with changed left false. The server is taken only when the environment does not fix it,
// it is non-empty, usable and different, and it keeps the current source's attribution. The file
// is skipped when empty or already open; a file that fails to open still sets changed, with its
// message in file_error, so the caller shows the error.
StoredSources apply_stored_sources(TileFetcher *fetcher, QSettings *store)
{
    StoredSources result;
    if (!fetcher || !store)
        return result;
    // The team's server, unless the environment names one.
    const QString server = read_map_key(store, KEY_GNSS_TILE_URL);
    if (!fetcher->source().fixed_by_environment && !server.isEmpty() && TileSource::usable(server) &&
        server != fetcher->source().url_template) {
        fetcher->set_source(TileSource::from_values(server, fetcher->source().attribution));
        result.changed = true;
    }
    const QString stored = read_map_key(store, KEY_GNSS_OFFLINE_MBTILES);
    if (stored.isEmpty() || stored == fetcher->offline_file())
        return result;
    // A remembered file that is not there now (a removed stick) stays
    // remembered; the panel says why it is not used.
    try {
        fetcher->set_offline_file(stored);
    } catch (const MbTilesError &error) {
        result.file_error = error.message();
    }
    result.changed = true;
    return result;
}

// Nothing on the panel changes unless the stored sources changed something; otherwise the error is
// replaced by the stored file's error, which is empty when it opened.
void OfflineMapPanel::set_settings_store(QSettings *store)
{
    _store = store;
    const StoredSources applied = apply_stored_sources(_fetcher, store);
    if (!applied.changed)
        return;
    _error = applied.file_error;
    _show_server();
    _show_source();
    refresh();
    emit sourceChanged();
}

// Takes a store whose sources are not applied again here, together with the error found when they
// were; the error is kept only while no offline file is open, and unlike set_settings_store this
// emits nothing.
void OfflineMapPanel::adopt_settings_store(QSettings *store, const QString &file_error)
{
    _store = store;
    if (_fetcher && !_fetcher->has_offline_file())
        _error = file_error;
    _show_server();
    _show_source();
    refresh();
}

// Returns false when the change is refused. An empty field passes the check and is both remembered
// and handed to from_values as it is; failing to remember only logs a warning, the source is still
// applied, and sourceChanged is emitted only when the template actually differs.
bool OfflineMapPanel::apply_server(const QString &url_template)
{
    // Not while an area is being saved: its tiles come from one server.
    if (!_fetcher || _fetcher->source().fixed_by_environment || _download->running())
        return false;
    const QString url = url_template.trimmed();
    if (!url.isEmpty() && !TileSource::usable(url)) {
        _set_note(_server_note, u"Adres http veya https ile başlamalı ve {z}, {x}, {y} içermeli"_s,
                  u"crit"_s);
        return false;
    }
    if (_store && !write_map_key(_store, KEY_GNSS_TILE_URL, url))
        qWarning("The tile server could not be remembered");
    const TileSource source = TileSource::from_values(url, _fetcher->source().attribution);
    const bool changed = source.url_template != _fetcher->source().url_template;
    _fetcher->set_source(source);
    _show_server();
    refresh();
    if (changed)
        emit sourceChanged();
    return true;
}

// A custom source decides the policy text, whether its URL appears in the field (a default source
// leaves the field empty) and whether the saving form is shown; a source fixed by the environment
// makes the field read-only and hides Apply.
void OfflineMapPanel::_show_server()
{
    const bool custom = _fetcher && _fetcher->source().custom;
    const bool fixed = _fetcher && _fetcher->source().fixed_by_environment;
    if (custom) {
        _policy_note->setText(u"Karolar bölgenin kendi dosyasına kaydedilir; ağ olmadan da kullanılır."_s);
    } else {
        _policy_note->setText(u"Varsayılan sunucunun kuralları toplu indirmeyi yasaklar; bölge kaydı yalnız "
                              "ekibinizin kendi karo sunucusuyla yapılır."_s);
    }
    const QString url = custom ? _fetcher->source().url_template : QString();
    // setText is skipped when the text already matches, so a redisplay does not move the cursor of
    // the field being edited.
    if (_server_url->text() != url)
        _server_url->setText(url);
    _server_url->setReadOnly(fixed);
    _server_url->setToolTip(fixed ? u"TOLVANE_TILE_URL ile belirlendi"_s : QString());
    _server_apply->setVisible(!fixed);
    // Clears any earlier rejection note, so a successful apply or a source change leaves no stale
    // error under the field.
    _set_note(_server_note, QString(), u"crit"_s);
    _area_controls->setVisible(custom);
}

// An empty path makes the store forget the file; a failed write only logs a warning.
void OfflineMapPanel::_remember(const QString &path)
{
    if (_store && !write_map_key(_store, KEY_GNSS_OFFLINE_MBTILES, path))
        qWarning("The offline map file could not be remembered");
}

// The dialog opens in the folder of the current offline file, if any; its title and filter names
// go through the language manager when one is set, and cancelling returns an empty path, which
// changes nothing.
void OfflineMapPanel::_choose()
{
    const auto text = [this](const QString &source) { return _language ? _language->text(source) : source; };
    const QString start = _fetcher && !_fetcher->offline_file().isEmpty()
                              ? QFileInfo(_fetcher->offline_file()).absolutePath()
                              : QString();
    const QString path = QFileDialog::getOpenFileName(this, text(u"MBTiles dosyası seç"_s), start,
                                                      text(u"MBTiles haritası"_s) + u" (*.mbtiles);;"_s +
                                                          text(u"Tüm dosyalar"_s) + u" (*)"_s);
    if (!path.isEmpty())
        use_file(path);
}

// Remembers the fetcher's own record of the file rather than the path as passed. On failure the
// message is kept for _show_source and the remembered file is left as it was; sourceChanged is
// emitted either way, and the result says whether the file opened.
bool OfflineMapPanel::use_file(const QString &path)
{
    if (!_fetcher)
        return false;
    bool ok = true;
    try {
        _fetcher->set_offline_file(path);
        _error.clear();
        _remember(_fetcher->offline_file());
    } catch (const MbTilesError &error) {
        _error = error.message();
        ok = false;
    }
    _show_source();
    emit sourceChanged();
    return ok;
}

// Also clears the error, which is why Remove stays enabled while only an error is shown: it
// dismisses a file that failed to open and makes the store forget it.
void OfflineMapPanel::remove_file()
{
    if (!_fetcher)
        return;
    _fetcher->clear_offline_file();
    _error.clear();
    _remember(QString());
    _show_source();
    emit sourceChanged();
}

// The source line shows the file's metadata name before the file name when the metadata has one,
// and the zoom and tile details are hidden while no file is open.
void OfflineMapPanel::_show_source()
{
    const bool open = _fetcher && _fetcher->has_offline_file();
    if (open) {
        const MbTilesInfo info = _fetcher->offline_info();
        const QString file = QFileInfo(_fetcher->offline_file()).fileName();
        _source_value->setText(info.name.isEmpty() ? file : info.name + u" · "_s + file);
        _source_zoom->setText(QString::number(info.min_zoom) + u"–"_s + QString::number(info.max_zoom));
        _source_tiles->setText(number_text(double(info.tile_count)));
    } else {
        _source_value->setText(u"Dosya seçilmedi"_s);
    }
    _source_value->setTextFormat(open ? Qt::PlainText : Qt::AutoText);
    _source_details->setVisible(open);
    _remove_button->setEnabled(open || !_error.isEmpty());
    _set_note(_source_error, _error, u"crit"_s);
}

// An empty text hides the label. The state property is written and the label repolished only when
// the state differs, because style sheet rules keyed on a dynamic property are applied again only
// after a repolish.
void OfflineMapPanel::_set_note(QLabel *label, const QString &text, const QString &state)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
    if (label->property("state").toString() != state) {
        label->setProperty("state", state);
        repolish(label);
    }
}

// Without a provider or a centre the plan keeps its default centre; refresh and start_saving check
// for a centre themselves before relying on it.
AreaPlan OfflineMapPanel::plan() const
{
    AreaPlan plan;
    if (_centre) {
        if (const std::optional<GeoPoint> centre = _centre())
            plan.centre = *centre;
    }
    plan.radius_m = _radius->value().toDouble();
    plan.min_zoom = _min_zoom->value();
    plan.max_zoom = _max_zoom->value();
    return plan;
}

// Recomputes the plan's count and size from the current centre and inputs, and sets every control
// from three facts: a custom source, a running download and a usable plan.
void OfflineMapPanel::refresh()
{
    const bool custom = _fetcher && _fetcher->source().custom;
    const bool running = _download->running();
    const std::optional<GeoPoint> centre = _centre ? _centre() : std::nullopt;
    const AreaPlan area = plan();
    const qint64 count = centre ? area.tile_count() : 0;
    _tile_count->setText(centre ? number_text(double(count)) : NO_VALUE);
    _size_estimate->setText(centre ? size_text(area.estimated_bytes()) : NO_VALUE);
    QString note;
    // The missing centre is reported before the size cap, and neither note appears for a default
    // source or while a download runs.
    if (custom && !running) {
        if (!centre)
            note = u"Bölge kaydetmek için önce bir konum gerekli"_s;
        else if (!area.within_cap())
            note = u"Bölge sınırı aşıyor; yarıçapı veya yakınlaştırma aralığını küçültün"_s;
    }
    _set_note(_area_note, note, u"warn"_s);
    // Saving needs all four conditions; the start button is hidden, not just disabled, when the
    // source is not custom or a download runs.
    _start_button->setEnabled(custom && !running && centre && area.within_cap());
    _start_button->setVisible(custom && !running);
    _cancel_button->setVisible(running);
    _radius->setEnabled(!running);
    _min_zoom->setEnabled(!running);
    _max_zoom->setEnabled(!running);
    _choose_button->setEnabled(!running);
    _server_url->setEnabled(!running);
    _server_apply->setEnabled(!running);
    // Rows may retry only with a custom source and no download running, and may be deleted
    // whenever no download runs; the tooltip explains the retry rule only when the source is not
    // custom.
    for (SavedAreaRow *row : area_rows()) {
        row->set_actions(custom && !running,
                         custom ? QString() : u"Bölge kaydı yalnız ekibinizin karo sunucusuyla yapılır"_s,
                         !running);
    }
}

// Reads areas and cache from the fetcher again and refreshes, leaving the server and file views as
// they are.
void OfflineMapPanel::reload()
{
    _show_areas();
    _show_cache();
    refresh();
}

// qobject_cast skips any layout item that is not a row widget.
QList<SavedAreaRow *> OfflineMapPanel::area_rows() const
{
    QList<SavedAreaRow *> rows;
    for (int i = 0; i < _area_list->count(); ++i) {
        if (auto *row = qobject_cast<SavedAreaRow *>(_area_list->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

// Old rows are hidden and deleted later, not at once: delete_area runs from a row's own
// deleteRequested signal, and deleting that row here would destroy the sender in the middle of its
// emission.
void OfflineMapPanel::_show_areas()
{
    while (QLayoutItem *item = _area_list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<SavedArea> areas = _fetcher ? _fetcher->areas().areas() : QList<SavedArea>();
    for (const SavedArea &area : areas) {
        // New rows are parented to the body and translated one by one, because they are created
        // after any translation pass has already run over the panel.
        auto *row = new SavedAreaRow(area, _body);
        connect(row, &SavedAreaRow::retryRequested, this, &OfflineMapPanel::retry_area);
        connect(row, &SavedAreaRow::deleteRequested, this, &OfflineMapPanel::delete_area);
        _area_list->addWidget(row);
        if (_language)
            apply_translation(_language, row);
    }
    _areas_empty->setVisible(areas.isEmpty());
    updateGeometry();
}

// Without a fetcher the size reads NO_VALUE.
void OfflineMapPanel::_show_cache()
{
    _cache_size->setText(_fetcher ? size_text(_fetcher->disk_cache_bytes()) : NO_VALUE);
}

// Only the fetcher's disk cache is cleared; the saved areas stay, as the button's tooltip says.
void OfflineMapPanel::clear_cache()
{
    if (!_fetcher)
        return;
    _fetcher->clear_disk_cache();
    _show_cache();
}

// Without a centre it returns false and shows no note. The bar is reset to 0 of 1 before starting,
// and a refused start shows the download's error when it gives one.
bool OfflineMapPanel::start_saving()
{
    const std::optional<GeoPoint> centre = _centre ? _centre() : std::nullopt;
    if (!centre)
        return false;
    _result->hide();
    _progress->setRange(0, 1);
    _progress->setValue(0);
    if (!_download->start(plan())) {
        if (!_download->error().isEmpty())
            _set_note(_result, _download->error(), u"crit"_s);
        refresh();
        return false;
    }
    _progress->show();
    // The rows are rebuilt so the newly started area appears at once, and its counts then follow
    // the progress signal.
    _show_areas();
    refresh();
    emit areasChanged();
    return true;
}

// Resumes the existing file at the given path; the rows are not rebuilt because this row already
// exists and the progress handler updates its counts.
bool OfflineMapPanel::retry_area(const QString &path)
{
    _result->hide();
    _progress->setRange(0, 1);
    _progress->setValue(0);
    if (!_download->resume(path)) {
        refresh();
        return false;
    }
    _progress->show();
    refresh();
    return true;
}

// Refused while a download runs or when the user declines the confirmation. On failure the area
// store's error is shown; rows are rebuilt and areasChanged is emitted whether or not the removal
// worked.
bool OfflineMapPanel::delete_area(const QString &path)
{
    if (!_fetcher || _download->running())
        return false;
    if (!confirm(this, u"Bölgeyi sil"_s,
                 u"Bölgenin karoları diskten silinecek; bu bölge ağ olmadan gösterilemeyecek."_s, u"Sil"_s,
                 u"Vazgeç"_s, u"warn"_s))
        return false;
    const bool removed = _fetcher->areas().remove(path);
    _set_note(_result, removed ? QString() : _fetcher->areas().error(), u"crit"_s);
    _show_areas();
    refresh();
    emit areasChanged();
    return removed;
}

// The panel updates when the download reports finished, not here.
void OfflineMapPanel::cancel_saving()
{
    _download->cancel();
}

// The area is read again from the store by the download's path, so the message depends on what the
// file holds and not only on the outcome reported.
void OfflineMapPanel::_on_finished(AreaOutcome outcome)
{
    const std::optional<SavedArea> area =
        _fetcher ? _fetcher->areas().area(_download->area_path()) : std::nullopt;
    const bool complete = area && area->complete();
    QString text;
    QString state = u"ok"_s;
    switch (outcome) {
    case AreaOutcome::Completed:
        // Only a count of what the file holds earns the promise.
        text = complete ? u"Bölge kaydedildi; ağ olmadan da kullanılabilir"_s
                        : u"Bölge kaydedildi; bazı karolar eksik"_s;
        state = complete ? u"ok"_s : u"warn"_s;
        break;
    case AreaOutcome::Cancelled:
        text = u"Kaydetme iptal edildi"_s;
        state = u"warn"_s;
        break;
    case AreaOutcome::Stopped:
        text = u"Sunucu yanıt vermiyor; kaydetme durduruldu"_s;
        state = u"crit"_s;
        break;
    }
    // An error reported by the download replaces the outcome's text and state, whatever the
    // outcome was.
    if (!_download->error().isEmpty()) {
        text = _download->error();
        state = u"crit"_s;
    }
    // Rows, cache size and controls are all read again so the panel matches the store after the
    // download.
    _set_note(_result, text, state);
    _show_areas();
    _show_cache();
    refresh();
    emit areasChanged();
}

} // namespace tolvane
