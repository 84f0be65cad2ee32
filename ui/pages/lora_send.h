#pragma once

// The confirmation of a send on the LoRa page: which device, the fields that
// change (the device's value and the new one), and the encryption key that
// will be written, masked, with a toggle that shows it. A radio cannot tell
// its key: when the key field is blank the send writes the key the device
// last reported, and when that was 0 the dialog asks for the key, or for a
// confirmation that 0x0000 is meant, before it lets the send go.

#include "ui/pages/lora_card.h"
#include "ui/widgets/dialogs.h"

#include <QList>
#include <QString>

#include <optional>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvane {

class LanguageManager;

class LoRaSendDialog : public AppDialog {
    Q_OBJECT
public:
    struct Content {
        QString device;                     // model name and connection
        QList<DeviceBench::Change> changes; // edited fields
        QStringList profile_fixes;          // fixed settings written back ("Air Rate: 4.8 kbps")
        bool radio = true;                  // LoRa settings are sent (the link is on)
        int key = 0;                        // the key the send writes
        bool key_typed = false;             // typed by the operator (else the device's last report)
    };

    // Texts in the language of `language` (else of the window's host).
    LoRaSendDialog(QWidget *parent, const Content &content, LanguageManager *language = nullptr);

    // "0x1A2B": how a key is shown once revealed.
    static QString key_text(int key);
    // How a hidden key is shown.
    static QString masked_key();

    // The key the send writes: the one typed here, else the one it was
    // built with. Absent while the device's 0 is neither replaced nor
    // confirmed.
    std::optional<int> chosen_key() const;
    // Whether the dialog asks for the key (blank field, device reported 0).
    bool asks_for_key() const { return _asks; }

public slots:
    void accept() override;

private:
    void _update();

    // The controls (tests find them by object name, by type or by the names
    // a screen reader reads).
    QLabel *_device_label = nullptr;
    QLabel *_key_value = nullptr;
    QPushButton *_show_key = nullptr;
    QLabel *_key_note = nullptr;
    QLineEdit *_key_entry = nullptr;    // only when asking for the key
    QCheckBox *_confirm_zero = nullptr; // only when asking for the key
    Content _content;
    bool _asks = false;
    LanguageManager *_language = nullptr;
};

} // namespace tolvane
