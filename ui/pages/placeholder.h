#pragma once

// A page that shows only its title, standing in for a route whose page is
// not built yet.

#include "ui/pages/base.h"

#include <QLabel>

namespace tolvane {

class PlaceholderPage : public BasePage {
    Q_OBJECT
public:
    PlaceholderPage(const PageContext &context, const QString &page_title, QWidget *parent = nullptr)
        : BasePage(context, parent)
    {
        set_title(page_title);
        build();
    }

    void build() override
    {
        _heading = new QLabel(title(), canvas());
        _heading->setObjectName(QStringLiteral("sectionHdr"));
        body()->addWidget(_heading);
        body()->addStretch(1);
    }

    QLabel *heading() const { return _heading; }

private:
    QLabel *_heading = nullptr;
};

} // namespace tolvane
