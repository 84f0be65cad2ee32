#pragma once

// A page that shows only its title, standing in for a route whose page is
// not built yet.

#include "ui/pages/base.h"

#include <QLabel>

namespace tolvane {

class PlaceholderPage : public BasePage {
    Q_OBJECT
public:
    PlaceholderPage(DeviceService *service, const QString &page_title, QWidget *parent = nullptr)
        : BasePage(service, parent)
    {
        title = page_title;
        build();
    }

    void build() override
    {
        heading = new QLabel(title, canvas);
        heading->setObjectName(QStringLiteral("sectionHdr"));
        body->addWidget(heading);
        body->addStretch(1);
    }

    QLabel *heading = nullptr;
};

} // namespace tolvane
