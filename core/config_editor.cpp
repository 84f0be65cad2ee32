/*
 * Keeps one source's unsent configuration edits inside the service's shared DeviceState and sends
 * them to the device as write requests. Readers take a snapshot from the service. Every change to
 * the edits goes through _edit, which records which board the edits belong to and emits
 * editsChanged only when the map really changed. write and read each remember their request id so
 * that _on_finished can pick this editor's completions out of all the service's results. A
 * successful write prunes only the keys it sent and saw confirmed, a successful read discards
 * every edit, and follow drops edits made for another board.
 */
#include "core/config_editor.h"

#include "core/device_fields.h"
#include "core/device_service.h"

#include <utility>

namespace tolvane {

ConfigEditor::ConfigEditor(DeviceService *service, const QString &source, QObject *parent)
    : QObject(parent), _service(service), _source(source)
{
    // Without a service nothing is connected, and every accessor below returns an empty or zero
    // result.
    if (!service)
        return;
    connect(service, &DeviceService::requestFinished, this, &ConfigEditor::_on_finished);
    connect(service, &DeviceService::startupFinished, this, &ConfigEditor::_on_startup);
}

bool ConfigEditor::ready(const DeviceState &state)
{
    // Identity must be fresh as well as the configuration, because device_values takes the
    // protocol version from state.info.
    return state.connection.connected && state.is_fresh(Section::Identity) && state.is_fresh(Section::Config);
}

bool ConfigEditor::ready() const
{
    return _service && ready(_service->snapshot());
}

FieldMap ConfigEditor::device_values(const DeviceState &state)
{
    return ready(state) ? state.config.as_dict(state.info.proto_version) : FieldMap{};
}

FieldMap ConfigEditor::device_values() const
{
    return _service ? device_values(_service->snapshot()) : FieldMap{};
}

FieldMap ConfigEditor::edits() const
{
    return _service ? _service->snapshot().unsent_edits.value(_source) : FieldMap{};
}

bool ConfigEditor::has_edits() const
{
    return _service && _service->has_unsent(_source);
}

bool ConfigEditor::has_edit(const QString &key) const
{
    return edits().contains(key);
}

QVariant ConfigEditor::value(const QString &key) const
{
    if (!_service)
        return {};
    // One snapshot serves both lookups, so the edit and the device value come from the same state.
    const DeviceState state = _service->snapshot();
    const FieldMap mine = state.unsent_edits.value(_source);
    return mine.contains(key) ? mine.value(key) : device_values(state).value(key);
}

bool ConfigEditor::any_unsent(const DeviceState &state)
{
    return !state.unsent_edits.isEmpty();
}

void ConfigEditor::_edit(const std::function<void(FieldMap &, const DeviceState &)> &fn)
{
    if (!_service)
        return;
    bool changed = false;
    _service->edit_unsent(_source, [&](FieldMap &edits, const DeviceState &state) {
        const FieldMap before = edits;
        fn(edits, state);
        // Whole maps are compared, so setting an unchanged value or removing an absent key emits
        // nothing.
        changed = edits != before;
        // Example: with no edits and board A connected, a first set makes before empty, so _board
        // becomes A. Later edits keep A. Clearing the last edit empties _board, so follow stops
        // acting.
        if (edits.isEmpty())
            _board.clear();
        else if (before.isEmpty() || _board.isEmpty())
            _board = state.info.device_id; // new edits belong to the board connected now
    });
    if (changed)
        emit editsChanged();
}

namespace {

// Whether the value differs from the device's (a key the device lacks differs).
bool differs(const FieldMap &device, const QString &key, const QVariant &value)
{
    const QVariant old_value = device.value(key);
    // An invalid old_value means the device lacks the key, so the value always counts as changed.
    // same_field_value treats true and 1 as equal.
    return !old_value.isValid() || !same_field_value(old_value, value);
}

} // namespace

void ConfigEditor::set(const QString &key, const QVariant &value)
{
    _edit([&](FieldMap &edits, const DeviceState &state) {
        // device_values is empty while the state is not ready, so in that case every value set is
        // kept as an edit.
        if (differs(device_values(state), key, value))
            edits.set(key, value);
        else
            edits.remove(key);
    });
}

void ConfigEditor::set_all(const FieldMap &values)
{
    _edit([&](FieldMap &edits, const DeviceState &state) {
        const FieldMap device = device_values(state);
        // Clearing first means that keys missing from values lose their edits. Example: edits {a,
        // b} and values {a}, with a differing from the device, leave edits {a}.
        edits.clear();
        for (const auto &[key, value] : values)
            if (differs(device, key, value))
                edits.set(key, value);
    });
}

void ConfigEditor::revert(const QString &key)
{
    _edit([&](FieldMap &edits, const DeviceState &) { edits.remove(key); });
}

void ConfigEditor::discard()
{
    _edit([](FieldMap &edits, const DeviceState &) { edits.clear(); });
}

bool ConfigEditor::follow(const DeviceState &state)
{
    // It returns false without touching the edits when no board was recorded, the state is not
    // ready, the same board is connected, or nothing is edited.
    if (_board.isEmpty() || !ready(state) || state.info.device_id == _board || !has_edits())
        return false;
    // discard goes through _edit, so _board is cleared and editsChanged is emitted.
    discard();
    return true;
}

void ConfigEditor::_on_startup()
{
    if (_service)
        follow(_service->snapshot());
}

QList<ConfigEditor::Change> ConfigEditor::changes(const FieldMap &values, const DeviceState &state)
{
    const FieldMap device = device_values(state);
    QList<Change> out;
    for (const auto &[key, value] : values)
        if (differs(device, key, value))
            out.append({key, device.value(key), value});
    return out;
}

QList<ConfigEditor::Change> ConfigEditor::changes(const FieldMap &values) const
{
    return _service ? changes(values, _service->snapshot()) : QList<Change>{};
}

RequestId ConfigEditor::write(const FieldMap &mapping)
{
    // Only one write per editor may run at a time; a second call returns 0 and leaves _written
    // untouched.
    if (!_service || _write_id != 0 || !ready())
        return 0;
    // The sent mapping is kept so that _on_finished can compare each edit with what actually went
    // out.
    _written = mapping;
    _write_id = _service->request_write_config(mapping);
    return _write_id;
}

RequestId ConfigEditor::write_changes(const FieldMap &changes)
{
    if (!_service || _write_id != 0)
        return 0;
    const DeviceState state = _service->snapshot();
    if (!ready(state))
        return 0;
    return write(state.config.with_changes(state.info.proto_version, changes));
}

RequestId ConfigEditor::read()
{
    // Only a connection is required, not readiness, so a read can be asked for before the
    // configuration was ever read.
    if (!_service || _read_id != 0 || !_service->snapshot().connection.connected)
        return 0;
    _read_id = _service->request_read_config();
    return _read_id;
}

void ConfigEditor::abandon_requests()
{
    // With the ids zeroed, late completions no longer match in _on_finished and are ignored.
    _write_id = _read_id = 0;
    _written.clear();
}

void ConfigEditor::_on_finished(const RequestResult &result)
{
    // Without this check, an idle _write_id or _read_id of 0 would match a result with id 0.
    if (result.id == 0)
        return;
    if (result.id == _write_id) {
        _write_id = 0;
        // _written is emptied whatever the outcome, so a failed write leaves no stale mapping
        // behind.
        const FieldMap written = std::exchange(_written, FieldMap{});
        if (result.ok()) {
            // Only the keys this write carried, still edited to the written
            // value, and read back as written.
            _edit([&](FieldMap &edits, const DeviceState &state) {
                const FieldMap device = device_values(state);
                // Example: the write sent speed=5. If the edit was changed to 6 meanwhile, the
                // edits no longer match and the edit stays. If the device read back 4, differs is
                // true and the edit also stays.
                for (const QString &key : edits.keys()) {
                    const QVariant sent = written.value(key);
                    if (sent.isValid() && same_field_value(sent, edits.value(key)) &&
                        !differs(device, key, sent))
                        edits.remove(key);
                }
            });
        }
        // Emitted after pruning, so a handler already sees the remaining edits.
        emit writeFinished(result);
    } else if (result.id == _read_id) {
        _read_id = 0;
        if (result.ok())
            discard(); // the form shows the device's values again
        // Emitted after the discard, so handlers see the edits already cleared.
        emit readFinished(result);
    }
}

} // namespace tolvane
