// Shared widgets, dialogs, preference controls and the page frame.

#include "tests/support/dialog_parts.h"
#include "tests/support/find_named.h"
#include "text/i18n.h"
#include "ui/pages/base.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/settings_controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// A window that offers a palette and a language manager to its dialogs.
class HostWindow : public QWidget, public DialogHost {
public:
    // Returned by dialog_palette(); the dialog tests set it to DARK or LIGHT before they build a
    // dialog against this host.
    Palette palette;
    // Null unless a test points it at a local LanguageManager. HostWindow never deletes it, so
    // that manager must outlive every dialog built on this host.
    LanguageManager *lm = nullptr;
    Palette dialog_palette() const override { return palette; }
    LanguageManager *dialog_language_manager() const override { return lm; }
};

// The tooltip a widget shows when the pointer rests on it.
QString shown_tooltip(QWidget *widget)
{
    // Hiding first means a tooltip left over from an earlier call cannot be mistaken for one this
    // widget just showed.
    QToolTip::hideText();
    // A help event at local point (2, 2), with the matching global position, is what the widget
    // would get if the pointer rested just inside its top-left corner.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &help);
    // Returns an empty string when the widget answered the event without showing a tooltip.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Answers the next modal dialog by sending a key to it.
void answer_next_dialog_with(int key)
{
    // A zero-delay timer fires only once an event loop runs. The blocking confirm() or notify()
    // call provides that loop, so this must be armed before the call, and the lambda then finds
    // the dialog as the active modal widget.
    QTimer::singleShot(0, [key] {
        QWidget *dialog = QApplication::activeModalWidget();
        // A failed QVERIFY inside the lambda only returns from the lambda; QTest still records the
        // failure.
        QVERIFY(dialog);
        // The key goes to the focused child, which is where a user's key press would land, so
        // default-button handling applies. The dialog itself is used when nothing has focus.
        QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(target, static_cast<Qt::Key>(key));
    });
}

} // namespace

// Each private slot is one test case. A slot ending in _data supplies the rows for the slot of the
// same name without that suffix.
class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void stepper_enabling();
    void stepper_buttons_step_and_clear_selection();
    void slider_snapping_data();
    void slider_snapping();
    void slider_same_value_emits_nothing();
    void slider_value_text_data();
    void slider_value_text();
    void slider_ticks_and_bubble();
    void slider_pointer_and_keys();
    void slider_colours();
    void toggle_knob_positions();
    void pill_colours_data();
    void pill_colours();
    void elided_label();
    void elided_label_follows_language();
    void live_value_label_keeps_its_room();
    void live_value_label_paints_as_a_label_data();
    void live_value_label_paints_as_a_label();
    void dialog_severities_data();
    void dialog_severities();
    void enter_cancels_confirm();
    void escape_cancels_and_accept_confirms();
    void dialog_translates_in_english();
    void segmented_control();
    void preference_line_density();
    void preference_line_disabled_row();
    void select_control_fallback();
    void page_frame_wheel_and_hooks();
};

// A stepper's buttons, found by the names a screen reader reads.
struct StepperButtons {
    // Either pointer is null when no button carries that accessible name, so each test checks both
    // before it clicks.
    explicit StepperButtons(const ValueStepper &s)
        : minus(tolvane::testing::find_named<QPushButton>(&s, QStringLiteral("Azalt"))),
          plus(tolvane::testing::find_named<QPushButton>(&s, QStringLiteral("Artır")))
    {
    }
    QPushButton *minus;
    QPushButton *plus;
};

void TestWidgets::stepper_enabling()
{
    // The range is 0 to 10 and the stepper starts at its minimum, so only the plus button may be
    // enabled at first.
    ValueStepper s(0, 10);
    const StepperButtons b(s);
    QVERIFY(b.minus && b.plus);
    QVERIFY(!b.minus->isEnabled());
    QVERIFY(b.plus->isEnabled());
    // At the maximum the buttons swap; at 5 both are enabled. Enabling follows the spin box value
    // whichever way it was set.
    s.spin_box()->setValue(10);
    QVERIFY(b.minus->isEnabled());
    QVERIFY(!b.plus->isEnabled());
    s.spin_box()->setValue(5);
    QVERIFY(b.minus->isEnabled());
    QVERIFY(b.plus->isEnabled());
    // The minus button shows the minus sign U+2212, not an ASCII hyphen.
    QCOMPARE(b.minus->text(), QStringLiteral("\u2212"));
    // No suffix is given, so the spin box shows none.
    QVERIFY(s.spin_box()->suffix().isEmpty());
}

void TestWidgets::stepper_buttons_step_and_clear_selection()
{
    // Arguments are minimum, maximum, step and suffix: steps of 10 with the suffix " m".
    ValueStepper s(0, 100, 10, QStringLiteral(" m"));
    const StepperButtons b(s);
    QVERIFY(b.minus && b.plus);
    QCOMPARE(s.spin_box()->suffix(), QStringLiteral(" m"));
    s.spin_box()->setValue(95);
    s.spin_box()->selectAll();
    // 95 + 10 would be 105, but the value clamps to the maximum of 100. Reaching the maximum
    // disables plus, and the click also clears the selection made by selectAll().
    b.plus->click();
    QCOMPARE(s.spin_box()->value(), 100);
    QVERIFY(!b.plus->isEnabled());
    QVERIFY(!s.spin_box()->findChild<QLineEdit *>()->hasSelectedText());
    b.minus->click();
    // One step down from 100 gives 90. It does not return to 95.
    QCOMPARE(s.spin_box()->value(), 90);
}

void TestWidgets::slider_snapping_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("input");
    QTest::addColumn<int>("expected");
    // From the minimum 100, an input of 149 is 0.49 steps, which rounds to 0 and gives 100.
    QTest::newRow("below half a step") << 100 << 8000 << 100 << 149.0 << 100;
    // An input of 151 is 0.51 steps, which rounds to 1 and gives 200.
    QTest::newRow("above half a step") << 100 << 8000 << 100 << 151.0 << 200;
    // Whole steps are counted from the minimum; an exact half goes to the even count.
    QTest::newRow("half step to even count 0") << 100 << 8000 << 100 << 150.0 << 100;
    // An input of 350 is 2.5 steps. The tie goes to the even count 2, giving 300 rather than 400.
    QTest::newRow("half step to even count 2") << 100 << 8000 << 100 << 350.0 << 300;
    // 249.9 becomes 249, which is 1.49 steps. That rounds to 1 and gives 200.
    QTest::newRow("fraction truncated first") << 100 << 8000 << 100 << 249.9 << 200;
    // Inputs outside the range clamp to the nearest bound.
    QTest::newRow("above maximum") << 100 << 8000 << 100 << 9000.0 << 8000;
    QTest::newRow("below minimum") << 100 << 8000 << 100 << -5.0 << 100;
    // From 64 in steps of 5, an input of 255 is 38.2 steps, which rounds to 38 and gives 254. The
    // next step, 259, would pass the maximum, so 255 itself cannot be reached.
    QTest::newRow("range not a multiple of step") << 64 << 255 << 5 << 255.0 << 254;
    // 100 - 32 = 68 is 8.5 steps of 8. The tie goes to the even count 8, giving 32 + 64 = 96.
    QTest::newRow("buzzer step 8") << 32 << 128 << 8 << 100.0 << 96;
}

void TestWidgets::slider_snapping()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    QFETCH(double, input);
    QFETCH(int, expected);
    DurationSlider s(minimum, maximum, step);
    // A new slider starts at its minimum.
    QCOMPARE(s.value(), minimum);
    QCOMPARE(s.snap(input), expected);
    // setValue takes an int, so the row with a fractional input (249.9) only checks snap(). The
    // other rows also check that setValue snaps the same way.
    if (input == std::trunc(input)) {
        s.setValue(static_cast<int>(input));
        QCOMPARE(s.value(), expected);
    }
}

void TestWidgets::slider_same_value_emits_nothing()
{
    // The default step is 100, which the other slider tests rely on: 1020 snaps to 1000, and 4050
    // is 39.5 steps.
    DurationSlider s(100, 8000);
    QSignalSpy spy(&s, &DurationSlider::valueChanged);
    s.setValue(1000);
    // The value moves from its initial 100 to 1000, so exactly one signal is emitted, carrying
    // 1000.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1000);
    s.setValue(1000);
    // Setting the current value again, or a value that snaps to it, emits nothing more.
    s.setValue(1020); // snaps back to 1000
    QCOMPARE(spy.count(), 1);
}

void TestWidgets::slider_value_text_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // Values below 1000 read as milliseconds. From 1000 up they read as "sn", using a decimal
    // comma and no ",0" on whole values.
    QTest::newRow("100") << 100 << QStringLiteral("100 ms");
    QTest::newRow("999") << 999 << QStringLiteral("999 ms");
    QTest::newRow("1000") << 1000 << QStringLiteral("1 sn");
    QTest::newRow("1500") << 1500 << QStringLiteral("1,5 sn");
    QTest::newRow("2000") << 2000 << QStringLiteral("2 sn");
    QTest::newRow("7300") << 7300 << QStringLiteral("7,3 sn");
}

void TestWidgets::slider_value_text()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    DurationSlider s(100, 8000);
    QCOMPARE(s.value_text(value), text);
    // The fourth argument is the list of palette colour keys, and the lambda replaces the default
    // text. 64 * 100 / 128 = 50, which shows as "50%".
    DurationSlider percent(32, 128, 8, {QStringLiteral("accent")},
                           [](int v) { return QString::number(qRound(v * 100.0 / 128)) + QLatin1Char('%'); });
    QCOMPARE(percent.value_text(64), QStringLiteral("50%"));
}

void TestWidgets::slider_ticks_and_bubble()
{
    DurationSlider s(100, 8000);
    s.resize(400, 60);
    const QList<double> ticks = s.tick_positions();
    // The 100 to 8000 slider has seven ticks; the first sits at 1000.
    QCOMPARE(ticks.size(), 7);
    // 1000 sits at (1000 - 100) / 7900 of the rail.
    const double span = s.rail_end() - s.rail_start();
    // 1000 - 100 = 900 of a 7900 span, checked to within 1e-6 px.
    QVERIFY(qAbs(ticks.first() - (s.rail_start() + span * 900.0 / 7900.0)) < 1e-6);
    // No tick lands on the rail's end.
    QVERIFY(ticks.last() < s.rail_end());
    // The 32 to 128 slider has no ticks at all.
    QCOMPARE(DurationSlider(32, 128, 8).tick_positions().size(), 0);

    // At the minimum the bubble starts 9 px left of the rail start, never further.
    QCOMPARE(s.bubble_rect().left(), s.rail_start() - DurationSlider::KNOB_R);
    // At the maximum the bubble is held on the other side, so its right edge is KNOB_R past the
    // rail end.
    s.setValue(8000);
    QCOMPARE(s.bubble_rect().right(), s.rail_end() + DurationSlider::KNOB_R);
    QCOMPARE(s.bubble_rect().height(), 20.0);

    // Compact mode lowers the minimum height from 58 to 46 and the bubble height from 20 to 18.
    QCOMPARE(s.minimumHeight(), 58);
    s.set_compact(true);
    QCOMPARE(s.minimumHeight(), 46);
    QCOMPARE(s.bubble_rect().height(), 18.0);
}

void TestWidgets::slider_pointer_and_keys()
{
    DurationSlider s(100, 8000);
    s.resize(226, 60); // rail from 13 to 213: 200 px for 7900 ms
    // X positions outside the rail clamp to the range limits.
    QCOMPARE(s.value_from_x(0), 100);
    QCOMPARE(s.value_from_x(500), 8000);
    QCOMPARE(s.value_from_x(113), 4100); // t = 0.5 -> 4050 -> 39.5 steps -> 40 (even)
    // Pressing at the rail end (x 213) sets 8000 at once and starts a drag.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(213, 40));
    QVERIFY(s.dragging());
    QCOMPARE(s.value(), 8000);
    // While the drag lasts, a move back to the rail start sets 100. Releasing the button ends the
    // drag.
    QTest::mouseMove(&s, QPoint(13, 40));
    QCOMPARE(s.value(), 100);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(13, 40));
    QVERIFY(!s.dragging());

    s.setFocus();
    // Right and Up add one step of 100, Down takes one away, and End and Home jump to the limits.
    QTest::keyClick(&s, Qt::Key_Right);
    QCOMPARE(s.value(), 200);
    QTest::keyClick(&s, Qt::Key_Up);
    QCOMPARE(s.value(), 300);
    QTest::keyClick(&s, Qt::Key_Down);
    QCOMPARE(s.value(), 200);
    QTest::keyClick(&s, Qt::Key_End);
    QCOMPARE(s.value(), 8000);
    QTest::keyClick(&s, Qt::Key_Home);
    QCOMPARE(s.value(), 100);

    // An angle delta of +120 is one wheel notch up. It moves the value by one step and is
    // accepted, so it goes no further up to a parent.
    QWheelEvent up(QPointF(50, 40), QPointF(50, 40), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(&s, &up);
    QCOMPARE(s.value(), 200);
    QVERIFY(up.isAccepted());

    // A disabled slider ignores the press: no drag starts and the value stays 200.
    s.setEnabled(false);
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(213, 40));
    QVERIFY(!s.dragging());
    QCOMPARE(s.value(), 200);
}

void TestWidgets::slider_colours()
{
    DurationSlider s(100, 8000);
    // Without a palette: the fallback colours.
    QCOMPARE(s.color_at(0.0), QColor(QStringLiteral("#2E9E63")));
    QCOMPARE(s.color_at(0.5), QColor(QStringLiteral("#D08700")));
    QCOMPARE(s.color_at(1.0), QColor(QStringLiteral("#C83B43")));
    QCOMPARE(s.color_at(7.0), QColor(QStringLiteral("#C83B43")));
    // Halfway between ok and warn, channel-wise rounded.
    const QColor a(QStringLiteral("#2E9E63")), b(QStringLiteral("#D08700"));
    // 0.25 lies halfway between the stops at 0 and 0.5, so each channel is the rounded mean of the
    // two colours.
    QCOMPARE(s.color_at(0.25),
             QColor(qRound((a.red() + b.red()) / 2.0), qRound((a.green() + b.green()) / 2.0),
                    qRound((a.blue() + b.blue()) / 2.0)));
    // Once a palette is attached, the end stops come from its "ok" and "crit" keys.
    s.attach_palette(LIGHT);
    QCOMPARE(s.color_at(0.0), LIGHT.color(QStringLiteral("ok")));
    QCOMPARE(s.color_at(1.0), LIGHT.color(QStringLiteral("crit")));

    // With one key, "accent", the slider has a single colour. Before any palette is attached it
    // uses that key's fallback colour at every fraction.
    DurationSlider single(64, 255, 5, {QStringLiteral("accent")});
    QCOMPARE(single.color_at(0.9), QColor(QStringLiteral("#1D5C83")));
    // A key with no fallback gives grey.
    DurationSlider unknown(0, 10, 1, {QStringLiteral("nope")});
    QCOMPARE(unknown.color_at(0.3), QColor(QStringLiteral("#888888")));
}

void TestWidgets::toggle_knob_positions()
{
    ToggleSwitch t;
    // The switch has a fixed size. The knob's x is 4 at offset 0 and 24 at offset 1, so each full
    // offset moves it 20 px.
    QCOMPARE(t.size(), QSize(44, 24));
    QCOMPARE(t.knob_x(), 4);
    // Signals blocked (a settings page re-synchronising): the knob jumps.
    t.blockSignals(true);
    t.setChecked(true);
    t.blockSignals(false);
    QVERIFY(t.isChecked());
    QCOMPARE(t.offset(), 1.0);
    QCOMPARE(t.knob_x(), 24);
    // A click slides: the knob is still on its way right after the toggle.
    QSignalSpy spy(&t, &QAbstractButton::toggled);
    // The click unchecks the switch and emits toggled once. The slide toward 0 is animated, so
    // just after the click the offset is still above 0.5. The check below waits up to 5 s for it
    // to settle.
    t.click();
    QCOMPARE(spy.count(), 1);
    QVERIFY(t.offset() > 0.5);
    QTRY_COMPARE_WITH_TIMEOUT(t.offset(), 0.0, 5000);
    t.set_offset(0.55); // 4 + 11 = 15 -> nearest even pixel 16
    QCOMPARE(t.knob_x(), 16);
    t.set_offset(0.0);
    // A state set with signals blocked in the middle of a slide is where the
    // knob comes to rest.
    t.setChecked(true);
    t.blockSignals(true);
    t.setChecked(false);
    t.blockSignals(false);
    QTRY_COMPARE_WITH_TIMEOUT(t.offset(), 0.0, 5000);
    // The knob ends up at offset 0 (x 4), matching the state set last even though that call
    // emitted no signal.
    QCOMPARE(t.knob_x(), 4);
}

void TestWidgets::pill_colours_data()
{
    QTest::addColumn<QString>("severity");
    QTest::addColumn<QString>("fg_key");
    QTest::addColumn<QString>("bg_key");
    QTest::newRow("ok") << "ok"
                        << "ok"
                        << "ok_bg";
    QTest::newRow("warn") << "warn"
                          << "warn"
                          << "warn_bg";
    QTest::newRow("crit") << "crit"
                          << "crit"
                          << "crit_bg";
    QTest::newRow("neutral") << "neutral"
                             << "neutral"
                             << "neutral_bg";
    // An unknown severity falls back to the text_dim and card_hi keys.
    QTest::newRow("unknown") << "sepia"
                             << "text_dim"
                             << "card_hi";
}

void TestWidgets::pill_colours()
{
    QFETCH(QString, severity);
    QFETCH(QString, fg_key);
    QFETCH(QString, bg_key);
    StatusPill pill;
    pill.set_state(QStringLiteral("Bağlı"), severity);
    // Without a palette the pill keeps its text but gets no style sheet.
    QVERIFY(pill.styleSheet().isEmpty()); // nothing but the text without a palette
    QCOMPARE(pill.text(), QStringLiteral("Bağlı"));
    // The check runs for both palettes, so attaching a second palette must restyle the pill. The
    // background value is looked for in the sheet without regard to letter case.
    for (const Palette &p : {LIGHT, DARK}) {
        pill.attach_palette(p);
        QCOMPARE(pill.foreground(), p.color(fg_key));
        QCOMPARE(pill.background(), p.color(bg_key));
        QVERIFY(pill.styleSheet().contains(p.value(bg_key), Qt::CaseInsensitive));
    }
}

void TestWidgets::elided_label()
{
    // Forty characters, far wider than the 120 px the label gets.
    const QString hex = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
    QWidget row;
    row.resize(120, 30);
    ElidedLabel end(QString(), Qt::ElideRight, &row);
    end.setText(hex);
    end.setGeometry(0, 0, 120, 30);
    // The row must be shown for the help events sent by shown_tooltip to produce a tooltip.
    row.show();
    QCOMPARE(end.full_text(), hex);
    // When the text is elided, the tooltip carries the full text.
    QCOMPARE(shown_tooltip(&end), hex);
    // The size hint stays small, so a layout can shrink the label well below the width of its
    // text.
    QVERIFY(end.minimumSizeHint().width() <= 48);
    QString shown = end.elided_text();
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(shown.startsWith(QStringLiteral("0123")));

    // Middle elision keeps both ends: the first character '0' and the last character '7'.
    ElidedLabel middle(hex, Qt::ElideMiddle, &row);
    middle.setGeometry(0, 0, 120, 30);
    shown = middle.elided_text();
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.startsWith(QLatin1Char('0')));
    QVERIFY(shown.endsWith(QLatin1Char('7')));
    QCOMPARE(shown_tooltip(&middle), hex);

    // A tooltip the caller set stays.
    middle.setToolTip(QStringLiteral("Kimlik"));
    QCOMPARE(shown_tooltip(&middle), QStringLiteral("Kimlik"));
    // Hiding the tooltip keeps it from showing up in a later test.
    QToolTip::hideText();
}

// A reading's label draws its text itself, shaped once; it must look as a
// label with the same text, font, colours and alignment does.
void TestWidgets::live_value_label_paints_as_a_label_data()
{
    QTest::addColumn<QString>("text");
    // Alignment flags are stored as an int column and cast back to Qt::Alignment when used.
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("style");
    const QString bold = u"background: #FBFDFF; color: #172236; font-size: 13px; font-weight: 700;"_s;
    const QString dark = u"background: #111A24; color: #E6EEF6; font-size: 12px;"_s;
    QTest::newRow("right, bold") << u"3,912 V"_s << int(Qt::AlignRight | Qt::AlignVCenter) << bold;
    QTest::newRow("left, dark") << u"39,825390° N"_s << int(Qt::AlignLeft | Qt::AlignVCenter) << dark;
    QTest::newRow("centre") << u"+451 mA"_s << int(Qt::AlignCenter) << bold;
    // The padding moves the contents rect, so text placement inside it is compared as well.
    QTest::newRow("top left, padded")
        << u"00:00:09"_s << int(Qt::AlignLeft | Qt::AlignTop) << bold + u" padding: 3px 5px;"_s;
    QTest::newRow("dash") << u"—"_s << int(Qt::AlignRight | Qt::AlignBottom) << dark;
}

void TestWidgets::live_value_label_paints_as_a_label()
{
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(QString, style);
    // Both labels go through the same steps. WA_DontShowOnScreen lets show() polish and lay out
    // without a visible window, and the RGB32 conversion gives both grabs the same pixel format to
    // compare.
    const auto render = [&](QLabel *label) {
        label->setAlignment(Qt::Alignment(alignment));
        label->setStyleSheet(style);
        label->ensurePolished();
        label->setFixedSize(140, 30);
        label->setAttribute(Qt::WA_DontShowOnScreen);
        label->show();
        return label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    LiveValueLabel live(text);
    QLabel plain(text);
    const QImage drawn = render(&live);
    const QImage expected = render(&plain);
    QCOMPARE(drawn.size(), expected.size());
    int worst = 0, inked = 0;
    // The top-left pixel is taken as the background. Every row aligns or pads its text away from
    // that corner.
    const QRgb background = expected.pixel(0, 0);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = expected.pixel(x, y), b = drawn.pixel(x, y);
            // Counts the pixels that carry ink in the plain label's image. Without this, two blank
            // images would pass the comparison.
            inked += a != background ? 1 : 0;
            // Keeps the largest per-channel difference anywhere in the image. Up to 2 is allowed
            // for antialiasing.
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    QVERIFY(inked > 5);
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
}

void TestWidgets::live_value_label_keeps_its_room()
{
    QWidget row;
    // Caption, stretch, then value, so the value label sits at the right and the stretch absorbs
    // any width it gives up.
    auto *h = new QHBoxLayout(&row);
    auto *caption = new QLabel(u"Voltaj"_s, &row);
    auto *value = new LiveValueLabel(u"3,912 V"_s, &row);
    h->addWidget(caption);
    h->addStretch(1);
    h->addWidget(value);
    row.resize(400, 40);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // Flushes posted layout events so the widths read below are settled.
    QCoreApplication::sendPostedEvents();
    // The label fits when its contents rect holds the text's advance and the font's full height.
    const auto fits = [value] {
        return value->contentsRect().width() >= value->fontMetrics().horizontalAdvance(value->text()) &&
               value->contentsRect().height() >= value->fontMetrics().height();
    };
    const int start = value->width();
    QVERIFY(fits());

    int requests = 0;
    // Counts LayoutRequest events that reach the row, which is how a child asking for a new
    // geometry shows up. It returns false so each event is still delivered.
    struct Counter : QObject {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::LayoutRequest)
                ++*count;
            return false;
        }
    } counter(&requests);
    row.installEventFilter(&counter);

    // Readings of the same width and shorter ones keep the size and ask the
    // row for nothing.
    for (const QString &text : {u"3,908 V"_s, u"3,9 V"_s, u"—"_s}) {
        value->setText(text);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(value->width(), start);
    }
    // Not one layout request came from the same-width or shorter readings.
    QCOMPARE(requests, 0);

    // A longer one, from any writer, widens the label once it is painted.
    value->setText(u"12 345,678 V"_s);
    // QTRY is used because the label widens only after it paints, and painting is asynchronous.
    QTRY_VERIFY(fits());
    QVERIFY(value->width() > start);
    // Widening stays inside the row; the stretch gives up the room.
    QVERIFY(value->geometry().right() <= row.contentsRect().right());

    // A larger font measures it anew.
    const int wide = value->width();
    QFont big = value->font();
    // pixelSize() is -1 when the font is sized in points. In that case a fixed 26 px is used.
    big.setPixelSize(big.pixelSize() > 0 ? big.pixelSize() * 2 : 26);
    value->setFont(big);
    QTRY_VERIFY(value->width() > wide);
    QVERIFY(fits());
    // Measured anew, it does not keep growing on repeated style changes.
    const QSize measured = value->size();
    // Alternating between a style sheet and none re-polishes the label each time. The size must
    // still equal the earlier measurement.
    for (int i = 0; i < 3; ++i) {
        value->setStyleSheet(i % 2 ? QString() : u"color: #123456;"_s);
        QCoreApplication::sendPostedEvents();
    }
    QCOMPARE(value->size(), measured);
}

void TestWidgets::elided_label_follows_language()
{
    // The translation pass writes an elided label through QLabel like any
    // other: its whole text, elision and tooltip follow a language switch.
    const QString source = QStringLiteral("Cihaz bağlı değil");
    const QString english = QStringLiteral("Device disconnected");
    // The manager starts in "tr", so the first pass leaves the source text in place.
    LanguageManager language(QStringLiteral("tr"));
    QWidget row;
    row.resize(90, 30);
    ElidedLabel label(source, Qt::ElideRight, &row);
    label.setGeometry(0, 0, 90, 30);
    row.show();
    apply_translation(&language, &row);
    QCOMPARE(label.full_text(), source);

    language.set_language(QStringLiteral("en"));
    apply_translation(&language, &row);
    QCOMPARE(label.full_text(), english);
    QVERIFY(label.elided_text().endsWith(QChar(0x2026)));
    // With the trailing ellipsis removed, the elided text is a prefix of the English text.
    QVERIFY(english.startsWith(label.elided_text().chopped(1)));
    QCOMPARE(shown_tooltip(&label), english);

    language.set_language(QStringLiteral("tr"));
    apply_translation(&language, &row);
    // Switching back restores the source text and its tooltip, so the pass does not lose the
    // original.
    QCOMPARE(label.full_text(), source);
    QCOMPARE(shown_tooltip(&label), source);
    QToolTip::hideText();
}

void TestWidgets::dialog_severities_data()
{
    QTest::addColumn<QString>("severity");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("accept_rank");
    // Only "crit" ranks its accept button "danger". An unknown severity gets the same icon and
    // rank as "info".
    QTest::newRow("crit") << "crit"
                          << "shield-exclamation"
                          << "danger";
    QTest::newRow("warn") << "warn"
                          << "shield-exclamation"
                          << "primary";
    QTest::newRow("ok") << "ok"
                        << "shield-check"
                        << "primary";
    QTest::newRow("info") << "info"
                          << "activity"
                          << "primary";
    QTest::newRow("other") << "sepia"
                           << "activity"
                           << "primary";
}

void TestWidgets::dialog_severities()
{
    QFETCH(QString, severity);
    QFETCH(QString, icon);
    QFETCH(QString, accept_rank);
    HostWindow host;
    host.palette = DARK;
    // Arguments are host, title, message, accept text, cancel text and severity.
    AppDialog ask(&host, QStringLiteral("Başlık"), QStringLiteral("Mesaj"), QStringLiteral("Ateşle"),
                  QStringLiteral("Vazgeç"), severity);
    QCOMPARE(ask.objectName(), QStringLiteral("appDialog"));
    QCOMPARE(testing::dialog_surface(ask)->property("severity").toString(), severity);
    QCOMPARE(testing::dialog_icon(ask)->icon_name(), icon);
    QCOMPARE(testing::dialog_icon(ask)->icon_size(), 22);
    QVERIFY(!testing::dialog_icon(ask)->pixmap().isNull());
    QCOMPARE(testing::dialog_accept(ask)->objectName(), accept_rank);
    QVERIFY(testing::dialog_cancel(ask));
    QCOMPARE(testing::dialog_cancel(ask)->objectName(), QStringLiteral("ghost"));
    // The cancel button is the default one and accept is not, so Enter rejects the dialog, as
    // enter_cancels_confirm checks.
    QVERIFY(testing::dialog_cancel(ask)->isDefault());
    QVERIFY(!testing::dialog_accept(ask)->isDefault());
    QVERIFY(testing::dialog_message(ask)->textInteractionFlags() & Qt::TextSelectableByMouse);

    // An empty cancel text means there is no cancel button. The parent is null, so there is no
    // host to supply a palette.
    AppDialog tell(nullptr, QStringLiteral("Başlık"), QStringLiteral("Mesaj"), QStringLiteral("Tamam"),
                   QString(), severity);
    QVERIFY(!testing::dialog_cancel(tell));
    QVERIFY(!testing::dialog_icon(tell)->pixmap().isNull()); // tinted from the light palette without a host
}

void TestWidgets::enter_cancels_confirm()
{
    HostWindow host;
    host.show();
    // The answer is armed before confirm() because confirm() blocks until the dialog closes.
    answer_next_dialog_with(Qt::Key_Return);
    // Even at "crit" with an accept text given, Return reaches the default cancel button, so
    // confirm() returns false.
    QVERIFY(!confirm(&host, QStringLiteral("Ateşle"), QStringLiteral("Kanal 1 ateşlenecek."),
                     QStringLiteral("Ateşle"), QStringLiteral("Vazgeç"), QStringLiteral("crit")));
}

void TestWidgets::escape_cancels_and_accept_confirms()
{
    HostWindow host;
    host.show();
    answer_next_dialog_with(Qt::Key_Escape);
    // confirm() with only a title and message. Escape rejects it and it returns false.
    QVERIFY(!confirm(&host, QStringLiteral("Soru"), QStringLiteral("Devam?")));

    // Clicking accept inside the dialog's own loop makes confirm() return true.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<AppDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        testing::dialog_accept(*dialog)->click();
    });
    QVERIFY(confirm(&host, QStringLiteral("Soru"), QStringLiteral("Devam?")));

    // These checks run inside notify()'s dialog: a single "Tamam" button, severity "ok" and the
    // shield-check icon. The accept click then closes it.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<AppDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(!testing::dialog_cancel(*dialog));
        QCOMPARE(testing::dialog_accept(*dialog)->text(), QStringLiteral("Tamam"));
        QCOMPARE(testing::dialog_surface(*dialog)->property("severity").toString(), QStringLiteral("ok"));
        QCOMPARE(testing::dialog_icon(*dialog)->icon_name(), QStringLiteral("shield-check"));
        testing::dialog_accept(*dialog)->click();
    });
    notify(&host, QStringLiteral("Yazıldı"), QStringLiteral("Tamamlandı"), QStringLiteral("ok"));
}

void TestWidgets::dialog_translates_in_english()
{
    HostWindow host;
    // An English manager on the host translates the strings the dialog is built with.
    LanguageManager lm(QStringLiteral("en"));
    host.lm = &lm;
    host.palette = LIGHT;
    AppDialog d(&host, QStringLiteral("Cihaz bağlı değil"), QStringLiteral("Bu metin tabloda yok"),
                QStringLiteral("Devam et"), QStringLiteral("Vazgeç"), QStringLiteral("warn"));
    QCOMPARE(testing::dialog_title(d)->text(), QStringLiteral("Device disconnected"));
    QCOMPARE(testing::dialog_accept(d)->text(), QStringLiteral("Continue"));
    QCOMPARE(testing::dialog_cancel(d)->text(), QStringLiteral("Cancel"));
    // A message the table does not know is shown unchanged.
    QCOMPARE(testing::dialog_message(d)->text(), QStringLiteral("Bu metin tabloda yok"));
    // With no cancel text or severity given, the default accept text "Tamam" still translates to
    // "OK".
    AppDialog n(&host, QStringLiteral("Bilgi"), QStringLiteral("x"), QStringLiteral("Tamam"));
    QCOMPARE(testing::dialog_accept(n)->text(), QStringLiteral("OK"));
}

void TestWidgets::segmented_control()
{
    // Built from (value, label) pairs with 2 as the initial value.
    SegmentedControl c({{0, QStringLiteral("0")}, {1, QStringLiteral("1")}, {2, QStringLiteral("2")}}, 2);
    QCOMPARE(c.value(), QVariant(2));
    QVERIFY(c.button(2)->isChecked());
    QSignalSpy spy(&c, &SegmentedControl::valueChanged);
    // A value that no segment carries is ignored, and the selection stays on 2.
    c.set_value(7);
    QCOMPARE(c.value(), QVariant(2));
    c.set_value(0);
    QVERIFY(c.button(0)->isChecked());
    QCOMPARE(spy.count(), 0); // set_value is silent
    c.button(0)->click();     // clicking the checked segment announces again
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0), QVariant(0));
    c.setEnabled(false);
    // buttons holds pairs whose second member is the segment's button. Disabling the control
    // disables every segment.
    for (const auto &entry : c.buttons)
        QVERIFY(!entry.second->isEnabled());

    SegmentedControl none({{QStringLiteral("tr"), QStringLiteral("Türkçe")},
                           {QStringLiteral("en"), QStringLiteral("English")}});
    // With no initial value nothing is checked, and value() is an invalid QVariant.
    QVERIFY(!none.value().isValid());
    none.set_value(QStringLiteral("en"));
    QCOMPARE(none.value().toString(), QStringLiteral("en"));
}

void TestWidgets::preference_line_density()
{
    // Arguments are label, control, description and an optional hint. With no hint the hint label
    // is hidden and the row is 34 px high in either density.
    PreferenceLine no_hint(QStringLiteral("Dil"), new QComboBox, QStringLiteral("Açıklama"));
    QCOMPARE(no_hint.height(), 34);
    QVERIFY(no_hint.hint->isHidden());
    no_hint.set_density(true);
    QCOMPARE(no_hint.height(), 34);

    auto *control = new QComboBox;
    PreferenceLine line(QStringLiteral("Tema"), control, QStringLiteral("Uzun açıklama."),
                        QStringLiteral("İpucu"));
    // A hint adds room: 62 px, or 46 dense. The control narrows from 240 to 196 in dense mode.
    QCOMPARE(line.height(), 62);
    QCOMPARE(control->width(), 240);
    // The description serves as the tooltip of both the control and the label, and the label text
    // becomes the control's accessible name.
    QCOMPARE(control->toolTip(), QStringLiteral("Uzun açıklama."));
    QCOMPARE(line.label->toolTip(), QStringLiteral("Uzun açıklama."));
    QCOMPARE(control->accessibleName(), QStringLiteral("Tema"));
    line.set_density(true);
    QCOMPARE(line.height(), 46);
    QCOMPARE(control->width(), 196);
    // In dense mode the label ignores its text width, so it can shrink.
    QCOMPARE(line.label->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
}

void TestWidgets::preference_line_disabled_row()
{
    auto *control = new ToggleSwitch;
    PreferenceLine line(QStringLiteral("Otomatik yeniden bağlan"), control, QStringLiteral("Açıklama"),
                        QStringLiteral("İpucu"));
    // Disabling with a reason disables the control, sets a "disabled" property of "true" on the
    // label and the hint, and puts the reason in the tooltips.
    line.set_row_enabled(false, QStringLiteral("Neden"));
    QVERIFY(!control->isEnabled());
    QCOMPARE(line.label->property("disabled").toString(), QStringLiteral("true"));
    QCOMPARE(line.hint->property("disabled").toString(), QStringLiteral("true"));
    QCOMPARE(line.label->toolTip(), QStringLiteral("Neden"));
    QCOMPARE(control->toolTip(), QStringLiteral("Neden"));
    line.set_row_enabled(true);
    QVERIFY(control->isEnabled());
    QCOMPARE(line.label->property("disabled").toString(), QStringLiteral("false"));
    // Re-enabling with no reason puts the description back as the tooltip.
    QCOMPARE(control->toolTip(), QStringLiteral("Açıklama"));
}

void TestWidgets::select_control_fallback()
{
    const ChoiceOptions options = {{QStringLiteral("dd"), QStringLiteral("Ondalık derece")},
                                   {QStringLiteral("ddm"), QStringLiteral("Derece ve dakika")},
                                   {QStringLiteral("dms"), QStringLiteral("Derece, dakika, saniye")}};
    // The test takes ownership of the returned combo box through unique_ptr. Each item keeps its
    // key as data and its label as text.
    std::unique_ptr<QComboBox> pick(select_control(options, QStringLiteral("dms")));
    QCOMPARE(pick->objectName(), QStringLiteral("settingsSelect"));
    QCOMPARE(pick->currentIndex(), 2);
    QCOMPARE(pick->currentData().toString(), QStringLiteral("dms"));
    std::unique_ptr<QComboBox> unknown(select_control(options, QStringLiteral("utm")));
    // A key not among the options selects the first item.
    QCOMPARE(unknown->currentIndex(), 0);
    QCOMPARE(unknown->itemText(1), QStringLiteral("Derece ve dakika"));
}

void TestWidgets::page_frame_wheel_and_hooks()
{
    QWidget parent;
    parent.resize(400, 300);
    // The page is parented to a plain widget. A default PageContext has no language manager, and
    // the default title is "Sayfa".
    auto *page = new BasePage(PageContext{}, &parent);
    page->setGeometry(0, 0, 400, 300);
    QCOMPARE(page->objectName(), QStringLiteral("page"));
    QCOMPARE(page->title(), QStringLiteral("Sayfa"));
    QCOMPARE(page->scroll()->objectName(), QStringLiteral("pageScroll"));
    QCOMPARE(page->canvas()->objectName(), QStringLiteral("pageCanvas"));
    QVERIFY(page->can_navigate_away());

    // A viewport without a size (a page never laid out) changes nothing.
    page->scroll()->viewport()->resize(0, 0);
    page->canvas()->setMinimumSize(900, 900);
    page->fit_canvas_to_viewport();
    // With a zero-size viewport, the minimum size set above is left alone.
    QCOMPARE(page->canvas()->minimumSize(), QSize(900, 900));

    // Without a language manager retranslate is a no-op; with one it runs the pass.
    auto *label = new QLabel(QStringLiteral("Bağlantı"), page->canvas());
    page->body()->addWidget(label);
    page->retranslate();
    QCOMPARE(label->text(), QStringLiteral("Bağlantı"));
    LanguageManager lm(QStringLiteral("en"));
    // This page has no parent; its designated initializer gives it the English manager.
    BasePage translated(PageContext{.language_manager = &lm});
    auto *other = new QLabel(QStringLiteral("Bağlantı"), translated.canvas());
    translated.body()->addWidget(other);
    translated.retranslate();
    QCOMPARE(other->text(), QStringLiteral("Connection"));

    // Once shown, the viewport has a real size. The fit then clears the canvas minimum and makes
    // the canvas exactly the viewport's size.
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    page->fit_canvas_to_viewport();
    QCOMPARE(page->canvas()->minimumSize(), QSize(0, 0));
    QCOMPARE(page->canvas()->size(), page->scroll()->viewport()->size());

    // A taller canvas would scroll; the wheel must not scroll it but reach the parent.
    page->canvas()->setMinimumHeight(2000);
    // Lets the scroll area pick up the new height and range before the wheel event is sent.
    QCoreApplication::processEvents();
    const QPoint at(100, 100);
    // An angle delta of -120 is one notch down.
    QWheelEvent wheel(at, page->scroll()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page->scroll()->viewport(), &wheel);
    QCOMPARE(page->scroll()->verticalScrollBar()->value(), 0);
    QVERIFY(!wheel.isAccepted()); // left for the parent
    // With the wheel allowed, the same notch scrolls the viewport down.
    page->scroll()->set_allow_wheel(true);
    QWheelEvent again(at, page->scroll()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page->scroll()->viewport(), &again);
    QVERIFY(page->scroll()->verticalScrollBar()->value() > 0);

    page->attach_palette(DARK);
    // The attached palette is what palette_dict() returns afterwards.
    QCOMPARE(page->palette_dict().name(), QStringLiteral("dark"));
}

// QTEST_MAIN creates the application and runs every slot in order. The moc include is needed
// because TestWidgets is declared with Q_OBJECT in this .cpp.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
