#pragma once

// The about page: the maker, the application and the device family it
// drives, and one action, the link to the maker's documentation site. One
// centred column that never scrolls.

#include "ui/pages/base.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace tolvane {

class ThemedIcon;

class AboutPage : public BasePage {
    Q_OBJECT
public:
    static constexpr int CONTENT_WIDTH = 720;
    static constexpr int MIN_CONTENT_WIDTH = 320;
    static constexpr int LOCKUP_HEIGHT = 26;
    static constexpr int PARAGRAPH_WIDTH = 520;
    // Below this page height the column tightens its gaps.
    static constexpr int TIGHT_HEIGHT = 660;
    static const QString MAKER;
    static const char LEAD[];
    static const char SUMMARY[];

    struct Device {
        const char *name;
        const char *role;
        const char *detail;
        const char *icon;
    };
    static const std::array<Device, 2> DEVICES;

    // Opens an address in the desktop's browser; tests replace it.
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit AboutPage(const PageContext &context, QWidget *parent = nullptr);

    void build() override;
    // Shows the paragraphs in the active language.
    void refresh() override;
    void on_palette() override;

    // The documentation address: https on the documentation host, path "/",
    // query "docs=ozellikler", fragment "tanitim".
    static QUrl documentation_url();
    // The column width for a page width.
    static int column_width_for(int page_width);

    void set_url_opener(UrlOpener opener);
    void open_documentation();

    // The theme of the lockup image shown.
    const QString &lockup_theme() const { return _lockup_theme; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _fit_column();

    // The column and its controls (tests find them by object name or by the
    // names a screen reader reads).
    QWidget *_column = nullptr;
    QLabel *_product = nullptr;
    QLabel *_version_badge = nullptr;
    QLabel *_lead = nullptr;
    QLabel *_summary = nullptr;
    QList<ThemedIcon *> _device_icons;
    QPushButton *_link_card = nullptr;
    ThemedIcon *_link_icon = nullptr;
    QLabel *_link_host = nullptr;
    ThemedIcon *_link_chevron = nullptr;
    QLabel *_lockup = nullptr;
    QLabel *_rights = nullptr;
    QString _lockup_theme;
    UrlOpener _opener;
    QVBoxLayout *_column_layout = nullptr;
    QVBoxLayout *_hero_layout = nullptr;
    QSpacerItem *_badge_gap = nullptr;
    bool _tight = false;
};

} // namespace tolvane
