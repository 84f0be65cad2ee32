#include "core/fieldmap.h"

#include <QtTest>

using tolvane::FieldMap;

class TestFieldMap : public QObject {
    Q_OBJECT
private slots:
    void keepsInsertionOrderAndReplacesInPlace()
    {
        FieldMap m;
        m.set("zeta", 1);
        m.set("alpha", 2);
        m.set("mid", 3);
        m.set("zeta", 9);
        QCOMPARE(m.keys(), QStringList({"zeta", "alpha", "mid"}));
        QCOMPARE(m.value("zeta").toInt(), 9);
        QVERIFY(m.remove("alpha"));
        QVERIFY(!m.remove("alpha"));
        QCOMPARE(m.keys(), QStringList({"zeta", "mid"}));
    }

    void absentIsNotZero()
    {
        FieldMap m{{"lat", QVariant()}, {"sats", 0}};
        QVERIFY(m.isAbsent("lat"));
        QVERIFY(m.isAbsent("missing"));
        QVERIFY(!m.isAbsent("sats"));
        QVERIFY(m.contains("lat"));
        QVERIFY(!m.contains("missing"));
    }

    void equalityDependsOnOrder()
    {
        FieldMap a{{"x", 1}, {"y", 2}};
        FieldMap b{{"y", 2}, {"x", 1}};
        FieldMap c{{"x", 1}, {"y", 2}};
        QVERIFY(a == c);
        QVERIFY(a != b);
    }
};

QTEST_GUILESS_MAIN(TestFieldMap)
#include "tst_fieldmap.moc"
