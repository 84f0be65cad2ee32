// The hold-to-arm button: a hold shorter than the limit does nothing, a full
// hold emits once, and the accessibility press action runs the same timed
// hold rather than a click.

#include "ui/widgets/hold_to_arm.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvane;

// Each test gets a fresh button whose clock is the fixture's `now`, so time moves only when a test
// sets `now` and calls tick(), and the hold limit is checked without real waiting.
class TestHoldToArm : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Reset before the clock is installed, so every test's press starts its hold at time 0.
        now = 0;
        button = std::make_unique<HoldToArmButton>(u"ARM — basılı tut"_s);
        // The lambda captures `this` and reads `now` at each call, so a later assignment to `now`
        // is what the next tick() sees.
        button->set_clock([this] { return now; });
        button->resize(200, 58);
        button->show();
        // The mouse presses below need a shown, exposed window to be delivered to.
        QVERIFY(QTest::qWaitForWindowExposed(button.get()));
    }
    // Destroys the button after each test, so no hold or armed state carries over into the next
    // one.
    void cleanup() { button.reset(); }

    void mouse_hold_data();
    void mouse_hold();
    void disabling_cancels_hold();
    void armed_label_and_property();
    void accessible_press_runs_a_timed_hold();
    void accessible_press_again_cancels();

private:
    // Milliseconds returned by the injected clock.
    qint64 now = 0;
    std::unique_ptr<HoldToArmButton> button;
};

// The rows bracket the hold limit: 1400 and 1499 ms emit nothing, 1520 and 3000 ms emit once, and
// the accessible test shows that exactly 1500 ms emits.
void TestHoldToArm::mouse_hold_data()
{
    QTest::addColumn<int>("held_ms");
    QTest::addColumn<int>("emitted");
    QTest::newRow("released at 1.4 s") << 1400 << 0;
    QTest::newRow("released at 1.499 s") << 1499 << 0;
    QTest::newRow("held 1.52 s") << 1520 << 1;
    QTest::newRow("held 3 s") << 3000 << 1;
}

void TestHoldToArm::mouse_hold()
{
    QFETCH(int, held_ms);
    QFETCH(int, emitted);
    QSignalSpy held(button.get(), &HoldToArmButton::held);
    QTest::mousePress(button.get(), Qt::LeftButton);
    QVERIFY(button->is_holding());
    // Halfway through a hold, progress must lie strictly between 0 and 1.
    now = 700;
    button->tick();
    QVERIFY(button->progress() > 0.0 && button->progress() < 1.0);
    now = held_ms;
    button->tick();
    button->tick(); // a later tick of the same hold emits nothing more
    // Whether or not the hold emitted, release ends it and resets progress to 0.
    QTest::mouseRelease(button.get(), Qt::LeftButton);
    QCOMPARE(held.count(), emitted);
    QCOMPARE(button->progress(), 0.0);
    QVERIFY(!button->is_holding());
}

void TestHoldToArm::disabling_cancels_hold()
{
    QSignalSpy held(button.get(), &HoldToArmButton::held);
    QTest::mousePress(button.get(), Qt::LeftButton);
    now = 1000;
    button->tick();
    // Disabling mid-hold cancels it, so the tick at 2000 ms, past the limit, finds no hold to
    // complete.
    button->setEnabled(false);
    QVERIFY(!button->is_holding());
    QCOMPARE(button->progress(), 0.0);
    now = 2000;
    button->tick();
    QCOMPARE(held.count(), 0);
}

void TestHoldToArm::armed_label_and_property()
{
    button->set_armed(true, u"ARMED — Main"_s);
    QCOMPARE(button->text(), u"ARMED — Main"_s);
    QCOMPARE(button->property("armed").toString(), u"true"_s);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button.get());
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), u"ARMED — Main"_s);
    // With no label given, the text returns to the one passed at construction.
    button->set_armed(false);
    QCOMPARE(button->text(), u"ARM — basılı tut"_s);
    QCOMPARE(button->property("armed").toString(), u"false"_s);
}

void TestHoldToArm::accessible_press_runs_a_timed_hold()
{
    QSignalSpy held(button.get(), &HoldToArmButton::held);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QAccessibleActionInterface *actions = iface->actionInterface();
    QAccessibleValueInterface *value = iface->valueInterface();
    QVERIFY(actions && value);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

    actions->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(button->is_accessible_hold());
    QVERIFY(iface->state().pressed);
    // A press action is no click: nothing before the full hold time.
    now = 750;
    button->tick();
    QCOMPARE(held.count(), 0);
    // The value interface reports progress in percent: 750 of 1500 ms gives 50.
    QCOMPARE(value->currentValue().toInt(), 50);
    now = 1500;
    button->tick();
    // At 1500 ms the hold completes by itself: one emission, the hold ends and the value drops
    // back to 0, with no release needed.
    QCOMPARE(held.count(), 1);
    QVERIFY(!button->is_holding());
    QCOMPARE(value->currentValue().toInt(), 0);

    // A disabled button offers no action at all.
    button->setEnabled(false);
    QVERIFY(actions->actionNames().isEmpty());
    actions->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!button->is_holding());
}

void TestHoldToArm::accessible_press_again_cancels()
{
    QSignalSpy held(button.get(), &HoldToArmButton::held);
    QAccessibleActionInterface *actions =
        QAccessible::queryAccessibleInterface(button.get())->actionInterface();
    actions->doAction(QAccessibleActionInterface::pressAction());
    now = 1000;
    button->tick();
    // A second press action during a hold cancels it instead of restarting it, so the later tick
    // at 2000 ms emits nothing.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!button->is_holding());
    now = 2000;
    button->tick();
    QCOMPARE(held.count(), 0);
}

QTEST_MAIN(TestHoldToArm)
#include "tst_hold_to_arm.moc"
