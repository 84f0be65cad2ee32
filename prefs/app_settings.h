#pragma once

// The typed store of the application's preferences. It reads, validates,
// writes and announces every preference of the registry (settings_model.h)
// on a shared Qt settings store. Pages listen to `changed` instead of
// reading the settings store themselves.

#include "prefs/settings_keys.h"
#include "prefs/settings_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

class QSettings;

namespace tolvane {

// Raised when the settings store could not be written. The previous value
// is back in force when this is thrown.
class StorageError : public std::runtime_error {
public:
    explicit StorageError(const QString &message);
    QString message() const { return _message; }

private:
    QString _message;
};

// Message of the storage error raised by a failed preference write.
inline constexpr char STORAGE_ERROR_MESSAGE[] = "Tercih kaydedilemedi";

// What the About page shows about the application.
struct ApplicationDetails {
    QString name;    // "Tolvane"
    QString version; // product version, or "Sürüm bilgisi yok"
};

// The product version of the package this build belongs to.
QString package_version();
// `version` is the package version; without one the application's own
// version string (QCoreApplication::applicationVersion); without either
// "Sürüm bilgisi yok".
ApplicationDetails application_details();
// The same rule on given texts (for callers and tests that supply them).
ApplicationDetails application_details(const QString &package_version, const QString &application_version);

class AppSettings : public QObject {
    Q_OBJECT
public:
    // Works on `store`, which must outlive this object and is shared with
    // other parts that keep their own keys in it. Runs the one-time
    // migration of older keys.
    explicit AppSettings(QSettings *store, QObject *parent = nullptr);

    QSettings *store() const { return _store; }

    // The validated current value: the stored one, else the default.
    // Keys must be registry keys; any other key throws std::invalid_argument.
    QVariant value(const QString &key) const;
    // Typed shortcuts over value().
    QString text(const QString &key) const { return value(key).toString(); }
    bool flag(const QString &key) const { return value(key).toBool(); }
    int number(const QString &key) const { return value(key).toInt(); }

    // A valid value for the key: `raw` when it fits, else the default.
    QVariant coerce(const QString &key, const QVariant &raw) const;

    // Stores a value. Returns false when it was already current (nothing
    // written, nothing announced). Throws StorageError when the store
    // reports a failure; the previous value is then put back.
    bool set_value(const QString &key, const QVariant &value);

    // Whether the preference can be used now (declared available and its
    // dependency holds).
    bool is_available(const QString &key) const;

    // Writes every default back; returns the keys whose value changed, in
    // registry order. Store failures are not reported.
    QStringList restore_defaults();

signals:
    void changed(const QString &key, const QVariant &value);
    void reset();

private:
    const SettingDef &definition(const QString &key) const;
    void migrate();
    bool flush();

    QSettings *_store;
};

} // namespace tolvane
