// The table of configuration and LoRa fields and what is built on it: the
// state records filled from decoded payloads, the forms of each payload
// version, the list of differences, and "the device's values with only
// these keys changed".

#include "core/device_fields.h"
#include "core/protocol_bytes.h"
#include "core/protocol_config.h"
#include "core/state.h"

#include <QtTest>

using namespace tolvane;
using namespace Qt::StringLiterals;

// Lets QList<FieldChange> serve as a data column in changes_data.
Q_DECLARE_METATYPE(QList<tolvane::FieldChange>)

namespace {

// The text of the PayloadError that fn throws; empty when it throws none.
template <typename Fn> QString payload_error(Fn fn)
{
    try {
        fn();
    } catch (const PayloadError &e) {
        return e.text();
    }
    return {};
}

// All other members keep ConfigState's defaults; the expected rows in changes_data depend on these
// (led_brightness 128, buzzer_volume 64, charge_mode 1, gnss_time_sync true).
ConfigState v2_device()
{
    ConfigState c;
    c.main_deploy_altitude = 20000;
    c.gnss_mode = 0;
    c.battery_capacity_mah = 4000;
    return c;
}

} // namespace

class TestDeviceFields : public QObject {
    Q_OBJECT
private slots:
    // Every field of a device's answer lands in its own member: a value
    // copied under a wrong or misspelled key would keep the default.
    void decodedConfigFillsEveryMember()
    {
        // The bytes hold the fields in member order, so a value landing in the wrong member shows
        // as a mismatch; the -100 expected below shows main_deploy_altitude is read as signed.
        const QByteArray payload = QByteArray::fromHex("0bb8 ffffff9c 0258 01 02 c8 50"
                                                       "012c05"
                                                       "00 05dc 0320 02bc 00 00"
                                                       "0fa0");
        ConfigState c;
        c.apply(decode_config(payload));
        QCOMPARE(c.apogee_min_time, 3000);
        QCOMPARE(c.main_deploy_altitude, qint64(-100));
        QCOMPARE(c.telemetry_interval, 600);
        QCOMPARE(c.gnss_mode, 1);
        QCOMPARE(c.charge_mode, 2);
        QCOMPARE(c.led_brightness, 200);
        QCOMPARE(c.buzzer_volume, 80);
        QCOMPARE(c.flight_id, qint64(76805));
        QCOMPARE(c.deploy_mode, 0);
        QCOMPARE(c.apogee_channel_open_ms, 1500);
        QCOMPARE(c.main_channel_open_ms, 800);
        QCOMPARE(c.safety_altitude_m, 700);
        QCOMPARE(c.comms_enabled, false);
        QCOMPARE(c.gnss_time_sync, false);
        QCOMPARE(c.battery_capacity_mah, 4000);

        // A version-1 answer leaves the version-2 members as they were.
        ConfigState old;
        // decode_config gets only the bytes, so the shorter prefix alone selects the version-1
        // form.
        old.apply(decode_config(payload.left(CONFIG_GET_V1_SIZE)));
        QCOMPARE(old.led_brightness, 200);
        QCOMPARE(old.safety_altitude_m, ConfigState{}.safety_altitude_m);
        QCOMPARE(old.comms_enabled, true);
    }

    void decodedLoRaFillsEveryMember()
    {
        // Each byte is its field's position (1 to 20); the reserved byte is 0xFF.
        const QByteArray payload = QByteArray::fromHex("010203040506 ff 0708090a0b0c 0d0e 0f101112 1314");
        // The reserved 0xFF byte is skipped, and positions 13 and 14 form the two-byte crypt_key,
        // which is why the member list jumps from 12 to 15.
        LoRaState l;
        l.apply(decode_lora(payload));
        const QList<int> members{
            l.addr_high, l.addr_low,  l.net_id,    l.uart_baud,  l.uart_parity,    l.air_data_rate,
            l.tx_power,  l.channel,   l.rssi_byte, l.fixed_mode, l.ambient_rssi,   l.subpacket,
            l.wor_role,  l.wor_cycle, l.relay,     l.lbt,        l.dest_addr_high, l.dest_addr_low};
        QCOMPARE(members, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20}));
        QCOMPARE(l.crypt_key, 0x0d0e);
    }

    void loraFormsByVersionAndModel()
    {
        const LoRaState l;
        // The version-1 form has 13 keys and ends with crypt_key even when the model has a
        // destination. Version 2 without a destination has 17 keys ending with lbt. as_dict() with
        // no arguments equals version 2 with a destination.
        QCOMPARE(l.as_dict(1, true).size(), 13);
        QCOMPARE(l.as_dict(1, true).keys().last(), u"crypt_key"_s);
        QCOMPARE(l.as_dict(2, false).keys().last(), u"lbt"_s);
        QCOMPARE(l.as_dict(2, false).size(), 17);
        QCOMPARE(l.as_dict(2, true), l.as_dict());
        QVERIFY(has_lora_destination(device_model_value(DeviceModel::HALVEK)));
        QVERIFY(!has_lora_destination(device_model_value(DeviceModel::GANTREL)));
        // Each form encodes to its payload length.
        QCOMPARE(encode_lora(l.as_dict(1, false)).size(), LORA_V1_SIZE);
        QCOMPARE(encode_lora(l.as_dict(2, false)).size(), LORA_V2_SIZE);
        QCOMPARE(encode_lora(l.as_dict(2, true)).size(), LORA_V2_DEST_SIZE);
    }

    void changes_data()
    {
        QTest::addColumn<FieldMap>("device");
        QTest::addColumn<FieldMap>("edited");
        QTest::addColumn<QList<FieldChange>>("expected");

        const FieldMap device = v2_device().as_dict(2);
        QTest::newRow("same values") << device << device << QList<FieldChange>{};

        FieldMap e = device;
        e.set(u"buzzer_volume"_s, 80);
        e.set(u"led_brightness"_s, 129);
        // buzzer_volume is set before led_brightness, yet led_brightness comes first, because
        // changes follow the field table and not the order of the edits.
        QTest::newRow("table order, not the mapping's")
            << device << e
            << QList<FieldChange>{{u"led_brightness"_s, 128, 129}, {u"buzzer_volume"_s, 64, 80}};

        e = device;
        e.set(u"comms_enabled"_s, 1);
        e.set(u"main_deploy_altitude"_s, 20000);
        // Values compared as equal are no change: 1 equals true, and an int 20000 equals the
        // record's qint64 20000.
        QTest::newRow("true is 1, int equals qint64") << device << e << QList<FieldChange>{};

        e = device;
        e.set(u"gnss_time_sync"_s, false);
        QTest::newRow("a switch turned off")
            << device << e << QList<FieldChange>{{u"gnss_time_sync"_s, true, false}};

        FieldMap only{{u"deploy_mode"_s, 1}};
        // The version-1 form lacks deploy_mode, so its device side is a null QVariant.
        QTest::newRow("a key the device lacks")
            << v2_device().as_dict(1) << only << QList<FieldChange>{{u"deploy_mode"_s, QVariant(), 1}};

        e = FieldMap{{u"warp"_s, 9}, {u"charge_mode"_s, 2}};
        QTest::newRow("keys outside the table come last")
            << device << e << QList<FieldChange>{{u"charge_mode"_s, 1, 2}, {u"warp"_s, QVariant(), 9}};
    }
    void changes()
    {
        QFETCH(FieldMap, device);
        QFETCH(FieldMap, edited);
        QFETCH(QList<FieldChange>, expected);
        const QList<FieldChange> got = config_changes(device, edited);
        // Compares the keys first; if they differ QCOMPARE returns here, so the loop below only
        // runs over lists of equal length.
        QCOMPARE(changed_keys(got), changed_keys(expected));
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].device, expected[i].device);
            QCOMPARE(got[i].edited, expected[i].edited);
        }
    }

    void loraChangesFollowTheLoRaTable()
    {
        const FieldMap device = LoRaState{}.as_dict();
        FieldMap edited = device;
        // Set in reverse order, yet reported with addr_low first, following the LoRa table.
        edited.set(u"dest_addr_low"_s, 5);
        edited.set(u"addr_low"_s, 9);
        QCOMPARE(changed_keys(lora_changes(device, edited)),
                 QStringList({u"addr_low"_s, u"dest_addr_low"_s}));
    }

    void configWithChanges()
    {
        const ConfigState device = v2_device();
        // with_changes returns the whole as_dict(proto) with the changes applied and converted to
        // the record's types, so 0 becomes a bool false.
        const FieldMap out = device.with_changes(2, FieldMap{{u"gnss_mode"_s, 1}, {u"comms_enabled"_s, 0}});
        FieldMap want = device.as_dict(2);
        want.set(u"gnss_mode"_s, 1);
        want.set(u"comms_enabled"_s, false);
        QCOMPARE(out, want); // same keys, same order, typed like the record's
        QCOMPARE(out.value(u"comms_enabled"_s).typeId(), QMetaType::Bool);

        // A version-1 device is written the seven base fields only.
        const FieldMap v1 = device.with_changes(1, FieldMap{{u"telemetry_interval"_s, 1000}});
        // Only the base fields are kept, and they encode to exactly the version-1 set size.
        QCOMPARE(v1.keys(), CONFIG_BASE_FIELDS);
        QCOMPARE(encode_set_config(v1).size(), CONFIG_SET_V1_SIZE);
    }

    // Only the start of each message is checked: the offending key, then the reason.
    void refusedChanges_data()
    {
        QTest::addColumn<int>("proto");
        QTest::addColumn<FieldMap>("changes");
        QTest::addColumn<QString>("error");
        QTest::newRow("version-2 key on version 1")
            << 1 << FieldMap{{u"comms_enabled"_s, false}} << u"comms_enabled "_s;
        QTest::newRow("read only") << 2 << FieldMap{{u"flight_id"_s, 3}} << u"flight_id salt okunur"_s;
        QTest::newRow("unknown") << 2 << FieldMap{{u"led_brightnes"_s, 3}} << u"led_brightnes bilinmeyen"_s;
        // 129 is one above the allowed 0..128.
        QTest::newRow("out of range")
            << 2 << FieldMap{{u"buzzer_volume"_s, 129}} << u"buzzer_volume sinir disi: 129 (izinli 0..128)"_s;
        // A switch takes 0 or 1 (0 is accepted at configWithChanges); 2 is refused.
        QTest::newRow("switch 2") << 2 << FieldMap{{u"gnss_time_sync"_s, 2}} << u"gnss_time_sync dogruluk"_s;
        // A string is refused even when its text is a number.
        QTest::newRow("text") << 2 << FieldMap{{u"charge_mode"_s, u"1"_s}} << u"charge_mode tamsayi"_s;
    }
    void refusedChanges()
    {
        QFETCH(int, proto);
        QFETCH(FieldMap, changes);
        QFETCH(QString, error);
        const QString text = payload_error([&] { v2_device().with_changes(proto, changes); });
        QVERIFY2(text.startsWith(error), qPrintable(text));
    }

    void loraWithChanges()
    {
        LoRaState l;
        l.crypt_key = 0x1234;
        // Unchanged members such as crypt_key are carried over into the 17-key version-2 form
        // without a destination.
        const FieldMap out = l.with_changes(2, false, FieldMap{{u"channel"_s, 10}});
        QCOMPARE(out.value(u"channel"_s), QVariant(10));
        QCOMPARE(out.value(u"crypt_key"_s), QVariant(0x1234));
        QCOMPARE(out.size(), 17);
        // A destination key is refused when the form has none, and channel 256 is out of range
        // even when the form has a destination.
        QVERIFY(payload_error([&] {
                    l.with_changes(2, false, FieldMap{{u"dest_addr_low"_s, 1}});
                }).startsWith(u"dest_addr_low "_s));
        QVERIFY(payload_error([&] {
                    l.with_changes(2, true, FieldMap{{u"channel"_s, 256}});
                }).startsWith(u"channel sinir disi"_s));
    }

    void namesOfCodes()
    {
        // Codes with no name, such as 3, -1 and gnss receiver 2, give a null QString rather than
        // an error.
        QCOMPARE(charge_mode_name(0), u"USB100"_s);
        QCOMPARE(charge_mode_name(2), u"ILIMIT"_s);
        QCOMPARE(charge_mode_name(3), QString());
        QCOMPARE(charge_mode_name(-1), QString());
        QCOMPARE(gnss_receiver_name(1), u"Generic GNSS · UART"_s);
        QCOMPARE(gnss_receiver_name(2), QString());
    }
};

QTEST_GUILESS_MAIN(TestDeviceFields)
#include "tst_device_fields.moc"
