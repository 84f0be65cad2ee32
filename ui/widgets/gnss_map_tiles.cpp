/*
 * Supplies map tiles for the map and fills saved areas for offline use. TileSource picks the tile
 * server from given values or the environment, and falls back to the default server when the
 * address is unusable. TileFetcher answers each request once, settling it with tileReady or
 * tileFailed. It looks in the saved areas, then the offline MBTiles file, then the disk cache, and
 * goes to the network last. A failed tile is blocked for a while before it may be requested again.
 * AreaDownload runs a limited number of prefetches at a time through the fetcher and writes each
 * fetched tile into the area's file, stopping after too many failures in a row.
 */
#include "ui/widgets/gnss_map_tiles.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace tolvane {

QString read_map_key(QSettings *store, const char *key)
{
    // A null store reads as an empty string, the same as a key that was never written.
    return store ? store->value(QLatin1StringView(key)).toString() : QString();
}

// An empty value removes the key instead of storing an empty string. The sync and status check let
// the caller learn that the write did not reach the store; a null store returns false.
bool write_map_key(QSettings *store, const char *key, const QString &value)
{
    if (!store)
        return false;
    const QString name = QLatin1StringView(key).toString();
    if (value.isEmpty())
        store->remove(name);
    else
        store->setValue(name, value);
    store->sync();
    return store->status() == QSettings::NoError;
}

using namespace Qt::StringLiterals;

namespace {

constexpr char KEY_PROPERTY[] = "tileKey";
constexpr char PREFETCH_PROPERTY[] = "tilePrefetch";
constexpr char TOO_LARGE_PROPERTY[] = "tileTooLarge";
// Local lookups (offline file, disk cache) done per turn of the event loop.
constexpr int LOCAL_BATCH = 12;

} // namespace

bool TileSource::usable(const QString &url_template)
{
    const QUrl url(
        QString(url_template).replace(u"{z}"_s, u"0"_s).replace(u"{x}"_s, u"0"_s).replace(u"{y}"_s, u"0"_s));
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty() &&
           url_template.contains(u"{z}"_s) && url_template.contains(u"{x}"_s) &&
           url_template.contains(u"{y}"_s);
}

namespace {

bool is_image_type(const QString &content_type)
{
    // Parameters are cut off, so "image/png; charset=x" is compared as "image/png".
    const QString type = content_type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    // Some servers label tiles as plain bytes; the decoder decides then.
    return type.isEmpty() || type.startsWith(u"image/"_s) || type == u"application/octet-stream"_s;
}

} // namespace

// ---------------------------------------------------------------- source

TileSource TileSource::from_values(const QString &url_template, const QString &attribution)
{
    // The result starts from the defaults, so an empty or refused address leaves the default
    // server with custom still false.
    TileSource source;
    source.url_template = QString::fromLatin1(DEFAULT_TILE_URL);
    source.attribution = QString::fromUtf8(DEFAULT_TILE_ATTRIBUTION);
    const QString url = url_template.trimmed();
    if (!url.isEmpty()) {
        if (usable(url)) {
            source.url_template = url;
            source.custom = true;
        } else {
            qWarning(
                "%s is not an http or https address with {z}, {x} and {y}; the default tile server is used",
                TILE_URL_VARIABLE);
        }
    }
    if (!attribution.trimmed().isEmpty())
        source.attribution = attribution.trimmed();
    return source;
}

TileSource TileSource::from_environment()
{
    TileSource source =
        from_values(qEnvironmentVariable(TILE_URL_VARIABLE), qEnvironmentVariable(TILE_ATTRIBUTION_VARIABLE));
    // Only an address taken from the environment pins the server, so the panel's own server
    // setting is ignored from then on.
    source.fixed_by_environment = source.custom;
    return source;
}

QString tile_cache_directory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QString::fromLatin1(TILE_CACHE_FOLDER));
}

// ---------------------------------------------------------------- decoding

DecodedTile decode_tile(const QByteArray &bytes)
{
    // The byte limit is checked first, so no decoder ever sees an oversized payload.
    if (bytes.size() > TILE_MAX_BYTES)
        return {{}, TileFault::TooLarge};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {{}, TileFault::Undecodable};
    QImageReader reader(&buffer);
    // The header tells the size: a huge image is refused before any pixel
    // is decoded.
    const QSize size = reader.size();
    if (size.isValid() && size != QSize(TILE_SIZE, TILE_SIZE))
        return {{}, TileFault::WrongSize};
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {{}, TileFault::Undecodable};
    // Formats whose header gives no size pass the early check, so the decoded size is checked
    // again.
    if (image.size() != QSize(TILE_SIZE, TILE_SIZE))
        return {{}, TileFault::WrongSize};
    // Every tile leaves here in one of two 32-bit formats, keeping what callers draw uniform.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return {image, std::nullopt};
}

// ---------------------------------------------------------------- memory

const QImage *TileMemoryCache::use(const TileKey &key)
{
    // Moving the entry to the back marks it most recently used. The returned pointer stays valid
    // until that entry is evicted or replaced, or the cache is cleared.
    const auto hit = _index.find(key);
    if (hit == _index.end())
        return nullptr;
    _order.splice(_order.end(), _order, *hit);
    return &(*hit)->image;
}

// A key already present is dropped first, so its bytes are not counted twice.
void TileMemoryCache::insert(const TileKey &key, const QImage &image)
{
    if (const auto hit = _index.find(key); hit != _index.end()) {
        _bytes -= (*hit)->image.sizeInBytes();
        _order.erase(*hit);
        _index.erase(hit);
    }
    _order.push_back({key, image});
    _index.insert(key, std::prev(_order.end()));
    _bytes += image.sizeInBytes();
    // Eviction is by entry count, not bytes. With a limit of 3: insert A, B, C, use A, insert D,
    // and B is the one removed.
    while (static_cast<int>(_order.size()) > _limit) {
        _bytes -= _order.front().image.sizeInBytes();
        _index.remove(_order.front().key);
        _order.pop_front();
    }
}

void TileMemoryCache::clear()
{
    _order.clear();
    _index.clear();
    _bytes = 0;
}

// The keys come least recently used first.
QList<TileKey> TileMemoryCache::keys() const
{
    QList<TileKey> keys;
    keys.reserve(static_cast<qsizetype>(_order.size()));
    for (const Entry &entry : _order)
        keys.append(entry.key);
    return keys;
}

// ---------------------------------------------------------------- fetcher

TileFetcher::TileFetcher(const TileSource &source, const QString &cache_directory,
                         const QString &areas_directory, QObject *parent)
    : QObject(parent), _source(source), _areas(areas_directory)
{
    // This timer is the clock for retry blocks unless set_clock supplies another.
    _elapsed.start();
    _network = new QNetworkAccessManager(this);
    _cache = new QNetworkDiskCache(this);
    _cache->setCacheDirectory(cache_directory.isEmpty() ? tile_cache_directory() : cache_directory);
    _cache->setMaximumCacheSize(TILE_DISK_CACHE_BYTES);
    _network->setCache(_cache);
    connect(_network, &QNetworkAccessManager::finished, this, &TileFetcher::on_finished);
    // A zero-interval single-shot timer runs the local lookups on the next turn of the event loop
    // instead of inside request().
    _local_timer = new QTimer(this);
    _local_timer->setSingleShot(true);
    _local_timer->setInterval(0);
    connect(_local_timer, &QTimer::timeout, this, &TileFetcher::run_local);
}

TileFetcher::~TileFetcher()
{
    // Replies finishing during teardown must not call back into a half
    // destroyed fetcher.
    disconnect(_network, nullptr, this, nullptr);
}

void TileFetcher::set_source(const TileSource &source)
{
    // The same server only updates the environment flag, so tiles in flight and retry blocks are
    // kept.
    if (source.url_template == _source.url_template && source.attribution == _source.attribution &&
        source.custom == _source.custom) {
        _source.fixed_by_environment = source.fixed_by_environment;
        return;
    }
    _source = source;
    // Answers still on their way belong to the old server.
    for (QNetworkReply *reply : _network->findChildren<QNetworkReply *>()) {
        // Only browsing replies are aborted; saved-area prefetches carry a nonzero handle and
        // continue.
        if (reply->property(PREFETCH_PROPERTY).toULongLong() == 0)
            reply->abort();
    }
    // Tiles blocked after failing on the old server get a fresh chance on the new one.
    _retry.clear();
}

void TileFetcher::clear_disk_cache()
{
    _cache->clear();
}

qint64 TileFetcher::disk_cache_bytes() const
{
    return _cache->cacheSize();
}

QUrl TileFetcher::url_of(const TileKey &key) const
{
    return QUrl(expand_tile_url(_source.url_template, key));
}

void TileFetcher::set_clock(Clock clock)
{
    _clock = std::move(clock);
}

qint64 TileFetcher::now() const
{
    // A clock given through set_clock replaces the elapsed timer.
    return _clock ? _clock() : _elapsed.elapsed();
}

void TileFetcher::set_offline_file(const QString &path)
{
    _mbtiles.open(path); // closes the previous file, also when refusing
    // Tiles blocked as missing may exist in the newly opened file.
    _retry.clear();
}

void TileFetcher::clear_offline_file()
{
    _mbtiles.close();
    _retry.clear();
}

QString TileFetcher::offline_file() const
{
    return _mbtiles.path();
}

MbTilesInfo TileFetcher::offline_info() const
{
    return _mbtiles.info();
}

void TileFetcher::set_network_allowed(bool allowed)
{
    if (allowed == _network_allowed)
        return;
    _network_allowed = allowed;
    // Tiles found missing without the network may be there now, and the
    // other way round.
    _retry.clear();
}

bool TileFetcher::blocked(const TileKey &key) const
{
    return _retry.blocked(key, now());
}

bool TileFetcher::cached(const TileKey &key) const
{
    // This only checks that an entry exists; disk_tile still rejects a non-200 or undecodable
    // entry.
    return _cache->metaData(url_of(key)).isValid();
}

bool TileFetcher::request(const TileKey &key)
{
    // False means nothing was started: the key is already waiting for an answer or is still
    // blocked after a failure.
    if (_in_flight.contains(key) || blocked(key))
        return false;
    _in_flight.insert(key);
    // Saved areas and the offline file are read before the network.
    if (_mbtiles.is_open() || !_network_allowed || _areas.contains(key)) {
        _local_queue.append(key);
        if (!_local_timer->isActive())
            _local_timer->start();
        return true;
    }
    start_network(key, 0);
    return true;
}

void TileFetcher::run_local()
{
    int done = 0;
    // At most LOCAL_BATCH lookups run per turn: 30 queued keys take three turns of 12, 12 and 6,
    // keeping the interface responsive.
    while (!_local_queue.isEmpty() && done < LOCAL_BATCH) {
        const TileKey key = _local_queue.takeFirst();
        ++done;
        if (!_in_flight.contains(key))
            continue;
        // The disk cache is read directly only when the network is off. With it on, the network
        // request's PreferCache setting reads the cache anyway.
        if (std::optional<QImage> image = local_tile(key, !_network_allowed)) {
            _in_flight.remove(key);
            _retry.release(key);
            emit tileReady(key, *image);
        } else if (_network_allowed) {
            start_network(key, 0);
        } else {
            fail(key, TileFault::Missing);
        }
    }
    if (!_local_queue.isEmpty())
        _local_timer->start();
}

std::optional<QImage> TileFetcher::local_tile(const TileKey &key, bool disk_too)
{
    // A stored tile that does not decode falls through to the next source rather than failing the
    // tile.
    if (const std::optional<QByteArray> bytes = _areas.tile(key)) {
        DecodedTile decoded = decode_tile(*bytes);
        if (!decoded.fault)
            return decoded.image;
    }
    if (_mbtiles.is_open()) {
        try {
            if (const std::optional<QByteArray> bytes = _mbtiles.tile(key)) {
                DecodedTile decoded = decode_tile(*bytes);
                if (!decoded.fault)
                    return decoded.image;
            }
        } catch (const MbTilesError &) {
            // A file damaged inside: this tile is treated as absent.
        }
    }
    if (disk_too)
        return disk_tile(url_of(key));
    return std::nullopt;
}

std::optional<QImage> TileFetcher::disk_tile(const QUrl &url, QByteArray *kept_bytes)
{
    const QNetworkCacheMetaData meta = _cache->metaData(url);
    if (!meta.isValid())
        return std::nullopt;
    // A stored error page is not a tile, so it is removed and treated as absent.
    if (meta.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        _cache->remove(url);
        return std::nullopt;
    }
    std::unique_ptr<QIODevice> device(_cache->data(url));
    if (!device)
        return std::nullopt;
    // Reading one byte past the limit lets decode_tile see an oversized entry as too large instead
    // of accepting a truncated copy.
    const QByteArray bytes = device->read(TILE_MAX_BYTES + 1);
    device.reset();
    DecodedTile decoded = decode_tile(bytes);
    if (decoded.fault) {
        _cache->remove(url);
        return std::nullopt;
    }
    // The raw bytes are handed back so a prefetch can save the cached copy into an area.
    if (kept_bytes)
        *kept_bytes = bytes;
    return decoded.image;
}

void TileFetcher::start_network(const TileKey &key, quint64 prefetch_handle)
{
    QNetworkRequest request(url_of(key));
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(TILE_USER_AGENT));
    request.setRawHeader("User-Agent", QByteArray(TILE_USER_AGENT));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // The transfer timeout aborts a stalled reply, which on_finished reports as TimedOut.
    request.setTransferTimeout(_timeout_ms);
    // A tile fetched for a saved area goes into the area's file; a copy in
    // the browsing cache would only push out what the operator browsed.
    if (prefetch_handle != 0)
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = _network->get(request);
    reply->setProperty(KEY_PROPERTY, key.text());
    if (prefetch_handle != 0) {
        reply->setProperty(PREFETCH_PROPERTY, prefetch_handle);
        _prefetches.insert(prefetch_handle, reply);
    }
    // The flag separates this abort from a cancel, both of which end with OperationCanceledError.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > TILE_MAX_BYTES || total > TILE_MAX_BYTES) {
            reply->setProperty(TOO_LARGE_PROPERTY, true);
            reply->abort();
        }
    });
}

void TileFetcher::fail(const TileKey &key, TileFault fault)
{
    _in_flight.remove(key);
    // While blocked, request() refuses the key, so a failing tile is not requested again on every
    // repaint.
    _retry.block(key, now() + _retry_ms);
    emit tileFailed(key, fault);
}

void TileFetcher::on_finished(QNetworkReply *reply)
{
    reply->deleteLater();
    // A reply without a readable key was not started by start_network and is ignored.
    const std::optional<TileKey> key = TileKey::from_text(reply->property(KEY_PROPERTY).toString());
    if (!key)
        return;
    const QUrl url = reply->request().url();
    const quint64 handle = reply->property(PREFETCH_PROPERTY).toULongLong();
    // A prefetch whose handle was cancelled is dropped before its callback can run.
    if (handle != 0 && !_prefetches.contains(handle))
        return; // cancelled

    bool failed = true;
    TileFault fault = TileFault::Network;
    QImage image;
    QByteArray data;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The too-large flag is tested first because its abort also shows up as a cancel error.
    if (reply->property(TOO_LARGE_PROPERTY).toBool()) {
        fault = TileFault::TooLarge;
    } else if (reply->error() == QNetworkReply::OperationCanceledError ||
               reply->error() == QNetworkReply::TimeoutError) {
        fault = TileFault::TimedOut;
    } else if (status.isValid() && status.toInt() != 200) {
        fault = TileFault::HttpStatus;
    } else if (reply->error() != QNetworkReply::NoError) {
        fault = TileFault::Network;
    } else if (!is_image_type(reply->header(QNetworkRequest::ContentTypeHeader).toString())) {
        fault = TileFault::NotImage;
    } else {
        // As in disk_tile, one extra byte lets decode_tile refuse an oversized body.
        data = reply->read(TILE_MAX_BYTES + 1);
        DecodedTile decoded = decode_tile(data);
        failed = decoded.fault.has_value();
        fault = decoded.fault.value_or(TileFault::Undecodable);
        image = decoded.image;
    }

    if (failed) {
        // What the server sent is no tile: it must not be served from the
        // cache later. A copy kept from an earlier visit still serves when
        // the server cannot be reached.
        const bool unreachable = fault == TileFault::Network || fault == TileFault::TimedOut;
        if (!unreachable) {
            _cache->remove(url);
        } else if (std::optional<QImage> kept = disk_tile(url, &data)) {
            failed = false;
            image = *kept;
        }
    }

    // Prefetches touch neither the in-flight set nor the retry blocks, and emit nothing; their
    // only outcome is the callback.
    if (handle != 0) {
        auto callback = _prefetch_callbacks.take(handle);
        _prefetches.remove(handle);
        if (callback)
            callback(failed ? std::nullopt : std::optional<QByteArray>(data));
        return;
    }

    if (failed) {
        fail(*key, fault);
        return;
    }
    _in_flight.remove(*key);
    _retry.release(*key);
    emit tileReady(*key, image);
}

quint64 TileFetcher::prefetch(const TileKey &key, std::function<void(std::optional<QByteArray>)> done)
{
    // A handle of 0 marks a browsing request in start_network and on_finished.
    const quint64 handle = _next_handle++;
    _prefetch_callbacks.insert(handle, std::move(done));
    start_network(key, handle);
    return handle;
}

void TileFetcher::cancel_prefetch(quint64 handle)
{
    // The callback is removed before the abort, and on_finished then finds no handle, so a
    // cancelled prefetch never calls back.
    _prefetch_callbacks.remove(handle);
    const QPointer<QNetworkReply> reply = _prefetches.take(handle);
    if (reply)
        reply->abort();
}

// ---------------------------------------------------------------- areas

AreaDownload::AreaDownload(TileFetcher *fetcher, QObject *parent) : QObject(parent), _fetcher(fetcher) {}

AreaDownload::~AreaDownload()
{
    // Cancelling and flushing keep the tiles already fetched when the download object goes away
    // mid-run.
    if (_fetcher) {
        for (quint64 handle : std::as_const(_active))
            _fetcher->cancel_prefetch(handle);
        if (!_area.isEmpty())
            _fetcher->areas().flush(_area);
    }
}

bool AreaDownload::start(const AreaPlan &plan)
{
    _error.clear();
    // Saving is refused while another run is going, without a team server of the operator's own,
    // or when the plan exceeds its cap.
    if (_running || !_fetcher || !_fetcher->source().custom || !plan.within_cap())
        return false;
    // The area's file is created before any tile is fetched; on failure the areas store's reason
    // is kept for the panel.
    const QString path = _fetcher->areas().create(plan);
    if (path.isEmpty()) {
        _error = _fetcher->areas().error();
        return false;
    }
    _area = path;
    return _run(plan.keys());
}

bool AreaDownload::resume(const QString &area_path)
{
    _error.clear();
    if (_running || !_fetcher || !_fetcher->source().custom)
        return false;
    const QList<TileKey> missing = _fetcher->areas().missing_keys(area_path);
    // An area with nothing missing starts no run and returns false.
    if (missing.isEmpty())
        return false;
    _area = _fetcher->areas().area(area_path)->path;
    return _run(missing);
}

// Counters are reset for each run, so a resumed area reports progress over its missing tiles only.
bool AreaDownload::_run(const QList<TileKey> &keys)
{
    _queue = keys;
    _total = static_cast<int>(_queue.size());
    _done = 0;
    _failed = 0;
    _failures_in_a_row = 0;
    _running = true;
    emit progress(0, _total);
    _pump();
    return true;
}

void AreaDownload::_pump()
{
    // At most AREA_PARALLEL prefetches are active at once; each finished tile pumps the next one.
    while (_running && _fetcher && _active.size() < AREA_PARALLEL && !_queue.isEmpty()) {
        const TileKey key = _queue.takeFirst();
        // The handle is known only after prefetch() returns, so the callback reads it through a
        // shared pointer.
        auto handle = std::make_shared<quint64>(0);
        // The QPointer lets a callback arriving after this object was deleted do nothing.
        const QPointer<AreaDownload> self(this);
        *handle = _fetcher->prefetch(key, [self, handle, key](std::optional<QByteArray> bytes) {
            if (self)
                self->_on_done(*handle, key, bytes);
        });
        _active.insert(*handle);
    }
}

void AreaDownload::_on_done(quint64 handle, const TileKey &key, const std::optional<QByteArray> &bytes)
{
    // Handles already cleared by _stop are ignored, so late answers do not change the counts.
    if (!_running || !_active.remove(handle))
        return;
    ++_done;
    // A tile counts as saved only once its file holds it.
    const bool stored = bytes && _fetcher && _fetcher->areas().put(_area, key, *bytes);
    if (bytes && !stored && _fetcher)
        _error = _fetcher->areas().error();
    if (stored) {
        _failures_in_a_row = 0;
    } else {
        ++_failed;
        ++_failures_in_a_row;
    }
    emit progress(_done, _total);
    // One stored tile resets the streak. With a limit of 3, fail, fail, save, fail, fail
    // continues, but a third failure in a row stops the run.
    if (_failures_in_a_row >= AREA_FAILURES_IN_A_ROW) {
        _stop(AreaOutcome::Stopped);
        return;
    }
    // The run completes once every tile has been answered, even if some failed; those stay missing
    // for a later retry.
    if (_done >= _total) {
        _running = false;
        if (_fetcher && !_fetcher->areas().flush(_area))
            _error = _fetcher->areas().error();
        emit finished(AreaOutcome::Completed);
        return;
    }
    _pump();
}

void AreaDownload::cancel()
{
    // Cancelling when no run is going emits nothing.
    if (_running)
        _stop(AreaOutcome::Cancelled);
}

void AreaDownload::_stop(AreaOutcome outcome)
{
    _running = false;
    _queue.clear();
    // Emptying _active before the aborts makes _on_done reject any answer still on its way.
    const QSet<quint64> active = std::exchange(_active, {});
    if (_fetcher) {
        for (quint64 handle : active)
            _fetcher->cancel_prefetch(handle);
        // What was fetched stays saved; the panel offers to fetch the rest.
        if (!_fetcher->areas().flush(_area))
            _error = _fetcher->areas().error();
    }
    emit finished(outcome);
}

} // namespace tolvane
