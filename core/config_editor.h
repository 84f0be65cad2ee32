#pragma once

// The unsent configuration edits of one source (a page, or a part of one)
// over the device's last read configuration, and the one way to write them.
//
// The edits live in the service's state (DeviceState::unsent_edits under
// the source's name), so that every page, the readiness verdict and the top
// bar see them; an editor is the only thing that changes its source's
// entry. An edit equal to the device's value is no edit: it is dropped when
// it is set. A write goes out through the service with a request id; the
// service writes, reads back and compares. When the editor's own write
// succeeds, it clears only the keys it wrote, and only those whose edit is
// still the written value and whose read-back value is it too: an edit
// changed while the write ran stays, and so does every key of other
// sources. A write that fails, or whose answer was lost, keeps the edits.
// A successful read that the editor asked for replaces its edits with the
// device's values. Edits made for one board are dropped when another board
// is connected.
//
// Every operation runs on the thread that owns the service.

#include "core/device_service_types.h"
#include "core/fieldmap.h"
#include "core/state.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace tolvane {

class DeviceService;

class ConfigEditor : public QObject {
    Q_OBJECT
public:
    ConfigEditor(DeviceService *service, const QString &source, QObject *parent = nullptr);

    DeviceService *service() const { return _service; }
    QString source() const { return _source; }

    // The device is connected and its configuration was read on this connection.
    bool ready() const;
    static bool ready(const DeviceState &state);
    // The device's configuration as last read, in its protocol version's
    // form; empty while not ready.
    FieldMap device_values() const;
    static FieldMap device_values(const DeviceState &state);

    // ---- Edits
    FieldMap edits() const;
    bool has_edits() const;
    bool has_edit(const QString &key) const;
    // The edited value of the key, else the device's (absent when neither).
    QVariant value(const QString &key) const;
    // Sets one edit; a value equal to the device's removes the key's edit.
    void set(const QString &key, const QVariant &value);
    // Replaces every edit with those of the values that differ from the device's.
    void set_all(const FieldMap &values);
    void revert(const QString &key);
    void discard();

    // Drops the edits when they were made for another board than the one
    // connected in this state (called on every refresh of a page; the
    // editor also checks at the end of each connection's start-up).
    // True when it dropped them.
    bool follow(const DeviceState &state);

    // Any source holds unsent edits on this state: what the top bar shows.
    static bool any_unsent(const DeviceState &state);

    // ---- Differences
    struct Change {
        QString key;
        QVariant before; // the device's value (absent when it has none)
        QVariant after;
    };
    // The keys of values whose value differs from the device's, in their order.
    QList<Change> changes(const FieldMap &values) const;
    static QList<Change> changes(const FieldMap &values, const DeviceState &state);
    // The edits that differ from the device's values.
    QList<Change> changes() const { return changes(edits()); }

    // ---- Writing and reading
    // Writes exactly this mapping of configuration fields (the device's
    // configuration with the edits put in, built by the caller) and returns
    // the request id; 0 when nothing was asked: not ready, or a write of
    // this editor still runs.
    RequestId write(const FieldMap &mapping);
    // The device's configuration with only these keys changed (every other
    // field keeps the device's value: nothing another source holds travels
    // with it). Throws PayloadError when a key or value does not fit the
    // device's configuration; nothing is sent then.
    RequestId write_changes(const FieldMap &changes);
    // write_changes of the edits.
    RequestId write_edits() { return write_changes(edits()); }
    // Reads the configuration; on success the edits are dropped. 0 when
    // not connected or a read of this editor still runs.
    RequestId read();

    bool writing() const { return _write_id != 0; }
    bool reading() const { return _read_id != 0; }
    RequestId write_id() const { return _write_id; }
    RequestId read_id() const { return _read_id; }
    // Forgets the requests in flight: their completions are not reported.
    void abandon_requests();

signals:
    // The edits of this source changed (set, cleared by a write or a read,
    // dropped for another board).
    void editsChanged();
    // This editor's own write or read ended (any other request is not its).
    void writeFinished(const tolvane::RequestResult &result);
    void readFinished(const tolvane::RequestResult &result);

private:
    void _on_finished(const RequestResult &result);
    void _on_startup();
    // Runs fn on the source's edits under the state lock; emits editsChanged
    // when they changed.
    void _edit(const std::function<void(FieldMap &, const DeviceState &)> &fn);

    QPointer<DeviceService> _service;
    QString _source;
    QString _board; // the board the edits were made for
    RequestId _write_id = 0;
    RequestId _read_id = 0;
    FieldMap _written; // the mapping of the write in flight
};

} // namespace tolvane
