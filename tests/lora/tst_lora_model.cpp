// The radio vocabulary: addresses, frequencies, the fixed profile and its
// deviations, and the encryption key as typed.

#include "lora/lora_model.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvane;

class TestLoRaModel : public QObject {
    Q_OBJECT
private slots:
    void addresses()
    {
        LoRaState lora;
        lora.addr_high = 0x12;
        lora.addr_low = 0x34;
        // 0x12 * 256 + 0x34 = 4660.
        QCOMPARE(address_of(lora), 4660);
        // Only the low byte 0x12 of 0x112 is used, so the address does not change.
        lora.addr_high = 0x112; // a byte is taken modulo 256
        QCOMPARE(address_of(lora), 4660);
        QCOMPARE(address_bytes(4660), std::make_pair(0x12, 0x34));
        // Out of range values clamp: 70000 gives 0xFF 0xFF, and -5 gives 0 0.
        QCOMPARE(address_bytes(70000), std::make_pair(0xFF, 0xFF));
        QCOMPARE(address_bytes(-5), std::make_pair(0, 0));
        // Always a 0x prefix and four uppercase hex digits, so 47 becomes 0x002F.
        QCOMPARE(address_hex(65535), u"0xFFFF"_s);
        QCOMPARE(address_hex(0), u"0x0000"_s);
        QCOMPARE(address_hex(47), u"0x002F"_s);
        // A default state has destination address 47.
        QCOMPARE(dest_address_of(LoRaState{}), 47);
    }

    void frequencies()
    {
        // Channel 0 is 850.125 MHz and channel 23 is 873.125 MHz, so each channel adds 1 MHz.
        QCOMPARE(channel_frequency_mhz(0), 850.125);
        QCOMPARE(channel_frequency_mhz(23), 873.125);
        QCOMPARE(channel_frequency_mhz(CHANNEL_MAX), 933.125);
    }

    void fixed_profile()
    {
        // The profile shows 11 entries, but only 7 have fixed codes, and FIXED_VALUES keeps them
        // in this order.
        QCOMPARE(FIXED_PROFILE.size(), 11);
        QCOMPARE(FIXED_VALUES.keys(),
                 QStringList({u"uart_baud"_s, u"uart_parity"_s, u"air_data_rate"_s, u"subpacket"_s,
                              u"fixed_mode"_s, u"rssi_byte"_s, u"ambient_rssi"_s}));
        // The shown value is the option text of the fixed code.
        QCOMPARE(FIXED_PROFILE[0].text, UART_BAUDS[3]);
        QCOMPARE(FIXED_PROFILE[3].text, u"64 bayt"_s);
    }

    void mismatches()
    {
        LoRaState lora;
        // Applying every fixed code gives a state with no mismatch.
        for (const auto &[key, code] : FIXED_VALUES)
            lora.apply(FieldMap{{key, code}});
        QVERIFY(profile_mismatches(lora).isEmpty());
        // Fields the profile leaves to the module never count.
        lora.wor_role = 1;
        lora.relay = 1;
        lora.lbt = 1;
        QVERIFY(profile_mismatches(lora).isEmpty());
        // Two deviations are reported in profile order: Air Rate before Channel RSSI.
        lora.air_data_rate = 4;
        lora.ambient_rssi = 1;
        const QList<FixedParameter> found = profile_mismatches(lora);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].label, u"Air Rate"_s);
        QCOMPARE(found[1].label, u"Channel RSSI"_s);
        // A payload without a field (a version-1 board) counts as matching.
        QVERIFY(profile_mismatches(FieldMap{{u"uart_baud"_s, 3}}).isEmpty());
    }

    void crypt_key_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << u"4660"_s << true << 4660;
        // Hex, octal and binary prefixes are accepted in either case, and surrounding spaces are
        // ignored. Signs, bad digits, a bare prefix and the empty string are rejected, as is
        // anything above CRYPT_KEY_MAX (65535).
        QTest::newRow("hex") << u"0x1A2b"_s << true << 0x1A2B;
        QTest::newRow("hex upper prefix, spaces") << u"  0XFFFF "_s << true << 0xFFFF;
        QTest::newRow("octal") << u"0o17"_s << true << 15;
        QTest::newRow("binary") << u"0b101"_s << true << 5;
        QTest::newRow("largest") << u"65535"_s << true << CRYPT_KEY_MAX;
        QTest::newRow("one above") << u"65536"_s << false << 0;
        QTest::newRow("hex above") << u"0x10000"_s << false << 0;
        QTest::newRow("negative") << u"-1"_s << false << 0;
        QTest::newRow("plus sign") << u"+5"_s << false << 0;
        QTest::newRow("not a number") << u"key"_s << false << 0;
        QTest::newRow("bad hex digit") << u"0x12G"_s << false << 0;
        QTest::newRow("bad binary digit") << u"0b102"_s << false << 0;
        QTest::newRow("prefix only") << u"0x"_s << false << 0;
        QTest::newRow("empty") << u""_s << false << 0;
    }
    void crypt_key()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        // Starts at -1 and is compared only when parsing should succeed.
        int got = -1;
        QCOMPARE(parse_crypt_key(text, &got), ok);
        if (ok)
            QCOMPARE(got, value);
    }
};

QTEST_GUILESS_MAIN(TestLoRaModel)
#include "tst_lora_model.moc"
