// Cost of a translation pass over a page-sized widget tree (300 widgets):
// with nothing changed (the 500 ms refresh case), after a language switch
// (every surface rewritten), and after the page rewrote every text with new
// live values (every source new, most of them missing the memo).

#include "text/i18n.h"
#include "ui/translation_pass.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace tolvane;

namespace {

constexpr int TREE_SIZE = 300;

// A page of 300 widgets: cards (plain containers) holding labels, buttons
// with tooltips, combo boxes, line edits and a tab widget, in the mix a
// real page has. Texts are table hits, pattern texts and fragment texts.
struct Page {
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    std::vector<QLabel *> labels;
    int widgets = 0;

    Page()
    {
        static const char *const STATIC_TEXTS[] = {
            "Bağlı",
            "Cihaz bağlı değil",
            "Veri bekleniyor",
            "Sinyal kalitesi",
            "Uçuş parametreleri",
            "12 uydu",
            "Kanal 5 bağlı",
            "Hazır",
            "Açık",
            "Batarya seviyesi düşük",
            "1.250,0 m",
            "Son uçuş",
            "Zaman",
            "Kaynak cihaz",
            "Cihazdan okunuyor",
            "Uydu aranıyor",
            "Merhaba dünya",
            "Bağlantı yok",
            "Kalite",
            "Alıcı modu",
        };
        auto *outer = new QVBoxLayout(root.get());
        auto *tabs = new QTabWidget;
        outer->addWidget(tabs);
        int text = 0;
        int card_index = 0;
        while (count() < TREE_SIZE) {
            auto *card = new QWidget;
            tabs->addTab(card, card_index % 2 ? QStringLiteral("Genel") : QStringLiteral("Veri ve Kayıt"));
            ++card_index;
            auto *layout = new QVBoxLayout(card);
            for (int i = 0; i < 8 && count() < TREE_SIZE; ++i) {
                auto *label = new QLabel(QString::fromUtf8(STATIC_TEXTS[text++ % std::size(STATIC_TEXTS)]));
                layout->addWidget(label);
                labels.push_back(label);
            }
            if (count() < TREE_SIZE) {
                auto *button = new QPushButton(QStringLiteral("Cihazdan oku"));
                button->setToolTip(QStringLiteral("Seçili cihazdan LoRa parametrelerini oku"));
                layout->addWidget(button);
            }
            if (count() < TREE_SIZE) {
                auto *tool = new QToolButton;
                tool->setToolTip(QStringLiteral("Pencereyi kapat"));
                tool->setAccessibleName(QStringLiteral("Pencereyi kapat"));
                layout->addWidget(tool);
            }
            if (count() < TREE_SIZE) {
                auto *check = new QCheckBox(QStringLiteral("Son sayfayı hatırla"));
                layout->addWidget(check);
            }
            if (count() < TREE_SIZE && card_index % 3 == 0) {
                auto *combo = new QComboBox;
                combo->addItems({QStringLiteral("Metre (m)"), QStringLiteral("Feet (ft)")});
                layout->addWidget(combo);
            }
            if (count() < TREE_SIZE && card_index % 4 == 0) {
                auto *edit = new QLineEdit;
                edit->setPlaceholderText(QStringLiteral("Yeni anahtar yazın"));
                layout->addWidget(edit);
            }
        }
        widgets = count();
    }

    int count() const { return int(root->findChildren<QWidget *>().size()) + 1; }
};

void BM_ApplyUnchanged(benchmark::State &state, const char *language)
{
    Page page;
    LanguageManager manager{QString::fromLatin1(language)};
    apply_translation(&manager, page.root.get());
    apply_translation(&manager, page.root.get());
    for (auto _ : state) {
        apply_translation(&manager, page.root.get());
    }
    state.counters["widgets"] = page.widgets;
}
BENCHMARK_CAPTURE(BM_ApplyUnchanged, tr, "tr")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ApplyUnchanged, en, "en")->Unit(benchmark::kMicrosecond);

// Every iteration switches the language, so every remembered surface is
// rewritten (translations come from the memo after the first switch).
void BM_ApplyLanguageSwitch(benchmark::State &state)
{
    Page page;
    LanguageManager manager;
    apply_translation(&manager, page.root.get());
    bool english = false;
    for (auto _ : state) {
        english = !english;
        manager.set_language(QString::fromLatin1(english ? "en" : "tr"));
        apply_translation(&manager, page.root.get());
    }
    state.counters["widgets"] = page.widgets;
}
BENCHMARK(BM_ApplyLanguageSwitch)->Unit(benchmark::kMicrosecond);

// Every iteration the page writes a new Turkish text into every label (live
// values: a new text each time, so translate runs in full for the pattern and
// fragment texts), then the pass runs in English. The second benchmark is the
// page's own writes alone, to subtract.
void rewrite_all(Page &page, int round)
{
    int i = 0;
    for (QLabel *label : page.labels) {
        switch (i++ % 4) {
        case 0:
            label->setText(QStringLiteral("Son veri %1 sn önce | Paket kaybı %%2").arg(round).arg(i));
            break;
        case 1:
            label->setText(QStringLiteral("%1 uydu").arg(round + i));
            break;
        case 2:
            label->setText(QStringLiteral("Kanal %1 bağlı · %2 örnek").arg(i).arg(round));
            break;
        default:
            label->setText(round % 2 ? QStringLiteral("Bağlı") : QStringLiteral("Bağlı değil"));
            break;
        }
    }
}

void BM_PageRewriteAndApply(benchmark::State &state)
{
    Page page;
    LanguageManager manager(QStringLiteral("en"));
    apply_translation(&manager, page.root.get());
    int round = 0;
    for (auto _ : state) {
        rewrite_all(page, ++round);
        apply_translation(&manager, page.root.get());
    }
    state.counters["labels"] = double(page.labels.size());
}
BENCHMARK(BM_PageRewriteAndApply)->Unit(benchmark::kMicrosecond);

void BM_PageRewriteOnly(benchmark::State &state)
{
    Page page;
    int round = 0;
    for (auto _ : state) {
        rewrite_all(page, ++round);
    }
    state.counters["labels"] = double(page.labels.size());
}
BENCHMARK(BM_PageRewriteOnly)->Unit(benchmark::kMicrosecond);

void BM_TranslateMiss(benchmark::State &state)
{
    // A text that misses the table and every pattern: the fragment path.
    const QString text = QStringLiteral("Kanal 5 bağlı · 120 örnek");
    const QString en = QStringLiteral("en");
    for (auto _ : state) {
        benchmark::DoNotOptimize(translate(text, en));
    }
}
BENCHMARK(BM_TranslateMiss)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
