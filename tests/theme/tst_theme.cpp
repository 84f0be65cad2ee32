// Palettes, mode resolution and the generated style sheet.

#include "ui/theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <stdexcept>

using namespace tolvane;

namespace {

// The declarations of the first rule whose selector list is exactly `selector`.
QString rule_body(const QString &sheet, const QString &selector)
{
    // The head is a newline, the selector, " {" and a newline, so only a rule whose whole selector
    // list equals `selector` matches. A selector inside a longer list such as "A, B {" is not
    // found.
    const QString head = QLatin1Char('\n') + selector + QStringLiteral(" {\n");
    const qsizetype at = sheet.indexOf(head);
    if (at < 0)
        return QString();
    const qsizetype open = at + head.size();
    // The body ends at the next closing brace after the head, which assumes declarations hold no
    // braces.
    const qsizetype close = sheet.indexOf(QLatin1Char('}'), open);
    return sheet.mid(open, close - open);
}

QString fill(QString declaration, const Palette &palette)
{
    // Each ${key} slot is replaced with the palette's value, and matching restarts after every
    // replacement. For example, "border: 1px solid ${border};" becomes the border colour in one
    // pass.
    static const QRegularExpression slot(QStringLiteral("\\$\\{([a-z_]+)\\}"));
    QRegularExpressionMatch m;
    while ((m = slot.match(declaration)).hasMatch())
        declaration.replace(m.capturedStart(), m.capturedLength(), palette.value(m.captured(1)));
    return declaration;
}

} // namespace

// Checks the LIGHT and DARK palettes, resolve() and the sheets build_qss() composes from them.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    // resolve_modes installs a colour-scheme probe. Clearing it after every test leaves the real
    // platform query for resolve_system_asks_the_platform.
    void cleanup() { set_color_scheme_probe({}); }

    void palettes_share_keys_and_order()
    {
        QCOMPARE(LIGHT.keys(), DARK.keys());
        QCOMPARE(LIGHT.keys().first(), QStringLiteral("name"));
        // 33 entries including the name. A new colour has to go into both palettes for this count
        // and the key comparison to pass.
        QCOMPARE(LIGHT.size(), 33);
        QCOMPARE(LIGHT.name(), QStringLiteral("light"));
        QCOMPARE(DARK.name(), QStringLiteral("dark"));
        QCOMPARE(PALETTES.value(QStringLiteral("light")), LIGHT);
        QCOMPARE(PALETTES.value(QStringLiteral("dark")), DARK);
        QCOMPARE(PALETTES.size(), 2);

        // Colours must be written as six upper-case hex digits, so lower case or a short form like
        // #FFF fails.
        static const QRegularExpression hex(QStringLiteral("^#[0-9A-F]{6}$"));
        for (const Palette *p : {&LIGHT, &DARK}) {
            for (const auto &[key, value] : p->items()) {
                if (key == QLatin1String("name"))
                    continue;
                QVERIFY2(hex.match(value).hasMatch(), qPrintable(key + QLatin1Char('=') + value));
            }
            // Each status colour must come with a matching _bg background.
            for (const char *state : {"ok", "warn", "crit", "info", "neutral"}) {
                QVERIFY(p->contains(QString::fromLatin1(state)));
                QVERIFY(p->contains(QString::fromLatin1(state) + QStringLiteral("_bg")));
            }
        }
    }

    void palette_values_that_matter()
    {
        // The hold-to-arm fill must differ from the arm button in the dark theme only.
        QCOMPARE(LIGHT.value(QStringLiteral("warn_hover")), LIGHT.value(QStringLiteral("warn")));
        QCOMPARE(DARK.value(QStringLiteral("warn_hover")), QStringLiteral("#8C6A2F"));
        QVERIFY(DARK.value(QStringLiteral("warn_hover")) != DARK.value(QStringLiteral("warn")));
        QCOMPARE(LIGHT.value(QStringLiteral("accent")), QStringLiteral("#1D5C83"));
        QCOMPARE(DARK.value(QStringLiteral("accent")), QStringLiteral("#93D9FF"));
        QCOMPARE(DARK.color(QStringLiteral("ok")), QColor(0x65, 0xDC, 0xA0));
        // color() and value() return the given default for an unknown key.
        QCOMPARE(DARK.color(QStringLiteral("missing"), Qt::magenta), QColor(Qt::magenta));
        QCOMPARE(DARK.value(QStringLiteral("missing"), QStringLiteral("#888888")), QStringLiteral("#888888"));
    }

    void palette_mapping_edits_keep_order()
    {
        Palette p{{QStringLiteral("a"), QStringLiteral("#000001")},
                  {QStringLiteral("b"), QStringLiteral("#000002")}};
        // Setting an existing key keeps its position, while a new key goes to the end. remove()
        // reports whether the key was there, and a palette built without "name" has an empty name.
        p.set(QStringLiteral("a"), QStringLiteral("#000003"));
        p.set(QStringLiteral("c"), QStringLiteral("#000004"));
        QCOMPARE(p.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(p.value(QStringLiteral("a")), QStringLiteral("#000003"));
        QVERIFY(p.remove(QStringLiteral("b")));
        QVERIFY(!p.remove(QStringLiteral("b")));
        QVERIFY(p.name().isEmpty());
    }

    void sizes()
    {
        QCOMPARE((std::array{SIZES.sidebar, SIZES.sidebar_compact, SIZES.topbar}), (std::array{240, 72, 48}));
    }

    void resolve_modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("probe"); // -1 none, 0 unknown, 1 light, 2 dark, 3 throws
        QTest::addColumn<QString>("expected");
        QTest::newRow("light") << "light" << 2 << "light";
        QTest::newRow("dark") << "dark" << 1 << "dark";
        // Any mode other than exactly "light" or "system" resolves to dark, even "Light" in
        // another case.
        QTest::newRow("sepia") << "sepia" << 1 << "dark";
        QTest::newRow("empty") << "" << 1 << "dark";
        QTest::newRow("case matters") << "Light" << 1 << "dark";
        QTest::newRow("system dark") << "system" << 2 << "dark";
        QTest::newRow("system light") << "system" << 1 << "light";
        // An Unknown answer gives light, but a probe that throws gives dark.
        QTest::newRow("system unknown") << "system" << 0 << "light";
        QTest::newRow("system query fails") << "system" << 3 << "dark";
    }

    void resolve_modes()
    {
        QFETCH(QString, mode);
        QFETCH(int, probe);
        QFETCH(QString, expected);
        // The probe stands in for the platform query, so the "system" rows do not depend on the
        // machine's setting.
        set_color_scheme_probe([probe]() -> ColorScheme {
            switch (probe) {
            case 1:
                return ColorScheme::Light;
            case 2:
                return ColorScheme::Dark;
            case 3:
                throw std::runtime_error("no answer");
            default:
                return ColorScheme::Unknown;
            }
        });
        const Palette p = resolve(mode);
        QCOMPARE(p.name(), expected);
        // The whole palette must equal the stored one, not only its name.
        QCOMPARE(p, PALETTES.value(expected));
    }

    void resolve_system_asks_the_platform()
    {
        // Without a probe the platform is asked; whatever it says, the answer is one of the two palettes.
        const QString name = resolve(QStringLiteral("system")).name();
        QVERIFY(name == QLatin1String("light") || name == QLatin1String("dark"));
        const ColorScheme scheme = platform_color_scheme();
        // Only a Dark answer maps to dark, and Light or Unknown give light, so this comparison
        // holds whatever the machine reports.
        QCOMPARE(name, scheme == ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }

    void template_uses_only_palette_keys()
    {
        // The keys are the ${...} slots of the sheet template. Requiring more than 25 catches a
        // template that reads as empty.
        const QStringList keys = qss_template_keys();
        QVERIFY(keys.size() > 25);
        for (const QString &key : keys) {
            QVERIFY2(key != QLatin1String("name"), "the template must not use the palette name");
            QVERIFY2(LIGHT.contains(key), qPrintable(key));
        }
        for (const Palette *p : {&LIGHT, &DARK}) {
            const QString sheet = build_qss(*p);
            // No slot may survive substitution. Equal counts of opening and closing braces show
            // the sheet was not cut short.
            QVERIFY(!sheet.contains(QLatin1String("${")));
            QCOMPARE(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}')));
        }
    }

    void sheet_images_exist()
    {
        const QString sheet = build_qss(DARK);
        static const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
        int count = 0;
        for (const QRegularExpressionMatch &m : url.globalMatch(sheet)) {
            const QString file = m.captured(1);
            // Every image the sheet names must carry the tolvane: prefix and must exist, so a
            // missing image fails here rather than when painted.
            QVERIFY2(file.startsWith(QLatin1String("tolvane:")), qPrintable(file));
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            ++count;
        }
        QVERIFY(count > 0);
    }

    void sheet_is_cached_per_name()
    {
        const QString first = build_qss(DARK);
        const QString second = build_qss(DARK);
        QCOMPARE(second, first);
        // Comparing data pointers checks that the second call hands back the same shared string,
        // not just an equal one.
        QVERIFY2(second.constData() == first.constData(), "a named palette must come from the cache");

        Palette unnamed = DARK;
        unnamed.remove(QStringLiteral("name"));
        const QString a = build_qss(unnamed);
        const QString b = build_qss(unnamed);
        QCOMPARE(a, first);
        // a equals the cached dark sheet because the colours are the same, but without a name
        // nothing is cached, so each call composes a new string.
        QVERIFY2(a.constData() != b.constData(), "a palette without a name is composed each time");

        // A different name composes its own sheet from its own colours.
        Palette custom = LIGHT;
        custom.set(QStringLiteral("name"), QStringLiteral("test-custom"));
        custom.set(QStringLiteral("accent"), QStringLiteral("#123456"));
        const QString custom_sheet = build_qss(custom);
        QVERIFY(custom_sheet.contains(QLatin1String("#123456")));
        // The custom colour must not leak into the cached light sheet.
        QVERIFY(!build_qss(LIGHT).contains(QLatin1String("#123456")));
    }

    void missing_key_takes_dark_value()
    {
        Palette partial = LIGHT;
        partial.remove(QStringLiteral("name"));
        partial.remove(QStringLiteral("mono_bg"));
        // With mono_bg removed, the progress bar is expected to get the dark value #121B2B, even
        // though every other colour is light.
        const QString body = rule_body(build_qss(partial), QStringLiteral("QProgressBar"));
        QVERIFY(body.contains(QStringLiteral("background: #121B2B;")));
    }

    void sheet_rules_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("declaration");
        // Each row pairs a selector with one declaration its rule must contain. The ${...} slots
        // are filled from each palette in turn, so both themes are checked.
        const QList<QPair<const char *, const char *>> rows = {
            {"*", "font-family: \"Roboto\", \"Segoe UI\", sans-serif;"},
            {"*", "color: ${text};"},
            {"QWidget#root", "border: 1px solid ${border};"},
            {"QLabel#aboutProduct", "font-family: \"Chakra Petch\", \"Roboto\", sans-serif;"},
            {"QFrame#card", "border: 2px solid ${border};"},
            {"QFrame#card", "border-radius: 8px;"},
            {"QPushButton", "background: ${card_hi};"},
            {"QPushButton:focus", "border: 2px solid ${accent_border};"},
            {"QPushButton#primary", "color: ${accent_fg};"},
            {"QPushButton#primary:disabled", "background: ${accent_dim};"},
            {"QPushButton#danger:pressed", "background: ${crit_pressed};"},
            {"QPushButton#dangerSubtle", "background: ${crit_bg};"},
            {"QPushButton#pyroArm:hover, QPushButton#pyroArm:pressed", "background: ${warn_hover};"},
            {"QPushButton#pyroArm[armed=\"true\"]", "background: ${warn};"},
            {"QPushButton#ghost:hover", "background: ${accent_dim};"},
            {"QLineEdit[dirty=\"true\"], QSpinBox[dirty=\"true\"], QComboBox[dirty=\"true\"]",
             "border-color: ${warn};"},
            {"QProgressBar", "background: ${mono_bg};"},
            {"QFrame#appDialogSurface[severity=\"crit\"]", "border-color: ${crit};"},
            {"QLabel#settingsSaveStatus[state=\"saved\"]", "color: ${ok};"},
            {"QLabel#settingsSaveStatus[state=\"failed\"]", "font-weight: 700;"},
            {"QLabel#batteryChip[severity=\"warn\"]", "background: ${warn_bg};"},
            {"QLabel#batteryChip", "background: ${neutral_bg};"},
            {"QFrame#deviceCard[connected=\"true\"]", "border-color: ${ok};"},
            {"QLabel#sensorAxisTag[axis=\"x\"], QLabel#orientationAxisLabel[axis=\"x\"]", "color: ${crit};"},
            {"QProgressBar#gnssQualityBar[state=\"warn\"]::chunk", "background: ${warn};"},
            {"QFrame#loraProfileTile[compact=\"true\"][state=\"differ\"]", "background: ${warn_bg};"},
            {"QLabel#pyroCountdown", "color: ${warn};"},
            {"QFrame#safetyNote", "border: 1px solid ${crit};"},
            {"QFrame#flightListRow[selected=\"true\"]", "background: ${accent_dim};"},
            {"QTabBar#flightTabs[compact=\"true\"]::tab", "min-width: 38px;"},
        };
        for (const Palette *p : {&LIGHT, &DARK}) {
            for (const auto &[selector, declaration] : rows) {
                // The data tag begins with the palette name, which sheet_rules reads back to
                // choose the palette.
                QTest::addRow("%s %s %s", qPrintable(p->name()), selector, declaration)
                    << QString::fromUtf8(selector) << fill(QString::fromUtf8(declaration), *p);
            }
        }
    }

    void sheet_rules()
    {
        QFETCH(QString, selector);
        QFETCH(QString, declaration);
        // section(' ', 0, 0) takes the first word, for example "light" from "light QFrame#card
        // border-radius: 8px;".
        const QString name = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0);
        const QString body = rule_body(build_qss(PALETTES.value(name)), selector);
        QVERIFY2(!body.isEmpty(), qPrintable(QStringLiteral("no rule for ") + selector));
        // contains() rather than equality, because a rule holds more declarations than the one
        // listed.
        QVERIFY2(body.contains(declaration), qPrintable(body));
    }

    void sheet_parses_and_applies()
    {
        for (const Palette *p : {&LIGHT, &DARK}) {
            // Any warning that mentions stylesheet, in any case, fails the test, so a parse
            // problem in the sheet is caught.
            QTest::failOnWarning(QRegularExpression(QStringLiteral("(?i)stylesheet")));
            QWidget window;
            window.setStyleSheet(build_qss(*p));
            auto *layout = new QVBoxLayout(&window);
            auto *button = new QPushButton(QStringLiteral("Gönder"));
            button->setObjectName(QStringLiteral("primary"));
            layout->addWidget(button);
            // Polishing applies the sheet now, so the palette can be read without showing the
            // window.
            window.ensurePolished();
            button->ensurePolished();
            // The button's text colour must come through as accent_fg, which shows the primary
            // rule both parsed and matched.
            QCOMPARE(button->palette().color(QPalette::ButtonText), p->color(QStringLiteral("accent_fg")));
        }
    }

    void dynamic_property_needs_repolish()
    {
        QWidget window;
        window.setStyleSheet(build_qss(LIGHT));
        auto *layout = new QVBoxLayout(&window);
        auto *status = new QLabel(QStringLiteral("Kaydedildi"));
        status->setObjectName(QStringLiteral("settingsSaveStatus"));
        status->setProperty("state", QStringLiteral("idle"));
        layout->addWidget(status);
        window.ensurePolished();
        status->ensurePolished();
        QCOMPARE(status->palette().color(QPalette::WindowText), LIGHT.color(QStringLiteral("text_mute")));

        status->setProperty("state", QStringLiteral("saved"));
        // Changing a dynamic property alone does not restyle the widget; the colour stays
        // text_mute until unpolish and polish run.
        QCOMPARE(status->palette().color(QPalette::WindowText), LIGHT.color(QStringLiteral("text_mute")));

        status->style()->unpolish(status);
        status->style()->polish(status);
        QCOMPARE(status->palette().color(QPalette::WindowText), LIGHT.color(QStringLiteral("ok")));

        // A boolean property value matches the same "true" selector as the text form.
        auto *row = new QLabel(QStringLiteral("Seçenek"));
        row->setObjectName(QStringLiteral("settingsLineLabel"));
        row->setProperty("disabled", true);
        layout->addWidget(row);
        row->ensurePolished();
        // The bool value true set above is expected to pick up the text_disabled colour.
        QCOMPARE(row->palette().color(QPalette::WindowText), LIGHT.color(QStringLiteral("text_disabled")));
    }
};

// QTEST_MAIN creates a QApplication, which the widget tests need.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
