/*
 * Checks FieldMap as an ordered map from keys to QVariant values. Setting an existing key replaces
 * its value but keeps its first position. remove() reports whether the key was there. A key
 * holding a null QVariant counts as absent yet contained, while 0 counts as present. Equality
 * compares order as well as contents.
 */
#include "core/fieldmap.h"

#include <QtTest>

using namespace Qt::StringLiterals;

using tolvane::FieldMap;

class TestFieldMap : public QObject {
    Q_OBJECT
private slots:
    void keepsInsertionOrderAndReplacesInPlace()
    {
        FieldMap m;
        m.set(u"zeta"_s, 1);
        m.set(u"alpha"_s, 2);
        m.set(u"mid"_s, 3);
        m.set(u"zeta"_s, 9);
        QCOMPARE(m.keys(), QStringList({u"zeta"_s, u"alpha"_s, u"mid"_s}));
        QCOMPARE(m.value(u"zeta"_s).toInt(), 9);
        QVERIFY(m.remove(u"alpha"_s));
        QVERIFY(!m.remove(u"alpha"_s));
        QCOMPARE(m.keys(), QStringList({u"zeta"_s, u"mid"_s}));
    }

    void absentIsNotZero()
    {
        FieldMap m{{u"lat"_s, QVariant()}, {u"sats"_s, 0}};
        QVERIFY(m.isAbsent(u"lat"_s));
        QVERIFY(m.isAbsent(u"missing"_s));
        QVERIFY(!m.isAbsent(u"sats"_s));
        QVERIFY(m.contains(u"lat"_s));
        QVERIFY(!m.contains(u"missing"_s));
    }

    void equalityDependsOnOrder()
    {
        FieldMap a{{u"x"_s, 1}, {u"y"_s, 2}};
        FieldMap b{{u"y"_s, 2}, {u"x"_s, 1}};
        FieldMap c{{u"x"_s, 1}, {u"y"_s, 2}};
        QVERIFY(a == c);
        QVERIFY(a != b);
    }
};

// No widgets are used, so a core application is enough.
QTEST_GUILESS_MAIN(TestFieldMap)
#include "tst_fieldmap.moc"
