/*
 * Builds and runs the send confirmation. The constructor lays out the device, a grid of changed
 * fields, any profile fixes and, for a radio send, a masked key row, then inserts the whole body
 * into the dialog surface. Every later change (the show toggle, the typed key or the zero
 * confirmation) goes through _update. It redraws the key label and, only when the dialog asks for
 * the key, enables the accept button by whether chosen_key has a value. accept repeats that check,
 * so no path closes the dialog while the key is still undecided.
 */
#include "ui/pages/lora_send.h"

#include "lora/lora_model.h"
#include "ui/translation_pass.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// Every text in the dialog is a word-wrapped label tagged with an object name for tests to find.
// Several labels share a name, so a name marks a kind of text, not one label.
QLabel *add_label(QWidget *parent, const QString &text, const QString &object_name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(object_name);
    label->setWordWrap(true);
    return label;
}

} // namespace

// _asks is set here once and never changes. It holds only for a radio send whose key field was
// left blank while the device last reported key 0 (radio=true, key_typed=false, key=0). A typed
// key or any nonzero reported key skips the prompt. The message is chosen by radio as well: with
// the link off only telemetry settings are written.
LoRaSendDialog::LoRaSendDialog(QWidget *parent, const Content &content, LanguageManager *language)
    : AppDialog(parent, u"LoRa ayarlarını gönder"_s,
                content.radio ? u"Aşağıdaki değerler cihaza yazılacak ve geri okunarak doğrulanacak."_s
                              : u"Haberleşme kapalı: LoRa ayarları gönderilmez; yalnız telemetri ayarları "
                                u"yazılacak."_s,
                u"Yaz ve doğrula"_s, u"Vazgeç"_s, u"warn"_s),
      _content(content), _asks(content.radio && !content.key_typed && content.key == 0), _language(language)
{
    // With no manager passed in, the dialog borrows the one of the host window around parent. If
    // neither exists, _update skips the translation pass and the Turkish texts stay as written.
    if (!_language) {
        if (DialogHost *host = dialog_host_of(parent))
            _language = host->dialog_language_manager();
    }
    setObjectName(u"loraSendDialog"_s);
    auto *body = new QWidget(surface());
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    _device_label = add_label(body, content.device, u"loraSendDevice"_s);
    v->addWidget(_device_label);

    // The edited fields: caption, the device's value, the new value.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    int row = 0;
    for (const DeviceBench::Change &c : content.changes) {
        grid->addWidget(add_label(body, c.caption, u"loraSendCaption"_s), row, 0);
        grid->addWidget(add_label(body, c.before, u"loraSendValue"_s), row, 1);
        grid->addWidget(add_label(body, u"→"_s, u"loraSendValue"_s), row, 2);
        grid->addWidget(add_label(body, c.after, u"loraSendValue"_s), row, 3);
        ++row;
    }
    grid->setColumnStretch(3, 1);
    v->addLayout(grid);
    // An empty change list still opens the dialog, with a note saying no field was edited.
    if (content.changes.isEmpty())
        v->addWidget(add_label(body, u"Düzenlenmiş alan yok."_s, u"loraSendNote"_s));
    // Profile fixes are listed only when LoRa settings are actually sent; with the link off they
    // would not be written.
    if (content.radio && !content.profile_fixes.isEmpty()) {
        v->addWidget(
            add_label(body, u"Sabit profilden sapan ayarlar yeniden yazılacak:"_s, u"loraSendNote"_s));
        for (const QString &fix : content.profile_fixes)
            v->addWidget(add_label(body, fix, u"loraSendValue"_s));
    }

    // Without a radio send none of the key widgets exist, which is why _update returns at once on
    // a null _key_value.
    if (content.radio) {
        // The key that will be written, hidden until asked for.
        auto *key_row = new QHBoxLayout;
        key_row->setSpacing(10);
        key_row->addWidget(add_label(body, u"Şifre anahtarı"_s, u"loraSendCaption"_s));
        _key_value = new QLabel(masked_key(), body);
        _key_value->setObjectName(u"loraSendKey"_s);
        key_row->addWidget(_key_value);
        key_row->addStretch(1);
        _show_key = new QPushButton(u"Göster"_s, body);
        _show_key->setObjectName(u"ghost"_s);
        _show_key->setCheckable(true);
        _show_key->setCursor(Qt::PointingHandCursor);
        _show_key->setAccessibleName(u"Anahtarı göster"_s);
        _show_key->setToolTip(u"Yazılacak şifre anahtarını göster veya gizle"_s);
        key_row->addWidget(_show_key);
        v->addLayout(key_row);
        connect(_show_key, &QPushButton::toggled, this, [this] { _update(); });

        // The note tells where the written key comes from: the operator's typed key, the device's
        // last nonzero report, or, when asking, a warning that a reported 0 may only mean the
        // radio cannot read its key back.
        if (content.key_typed) {
            _key_note = add_label(body, u"Yazdığınız anahtar gönderilecek."_s, u"loraSendNote"_s);
        } else if (!_asks) {
            _key_note =
                add_label(body, u"Anahtar alanı boş: cihazın son bildirdiği anahtar yeniden yazılacak."_s,
                          u"loraSendNote"_s);
        } else {
            _key_note = add_label(body,
                                  u"Cihaz şifre anahtarını 0x0000 olarak bildirdi; bu radyo anahtarını geri "
                                  u"okuyamıyor olabilir. 0x0000 yazılırsa diğer radyoyla bağlantı kopabilir. "
                                  u"Radyonun anahtarını yazın ya da 0x0000 kastedildiğini onaylayın."_s,
                                  u"loraSendWarning"_s);
        }
        v->addWidget(_key_note);
        if (_asks) {
            _key_entry = new QLineEdit(body);
            _key_entry->setObjectName(u"loraSendKeyEntry"_s);
            _key_entry->setEchoMode(QLineEdit::Password);
            // Six characters fit the revealed form such as 0x1A2B; the password echo keeps the key
            // hidden here too.
            _key_entry->setMaxLength(6);
            _key_entry->setPlaceholderText(u"Yeni anahtar yazın"_s);
            _key_entry->setAccessibleName(u"Şifre anahtarı"_s);
            v->addWidget(_key_entry);
            _confirm_zero = new QCheckBox(u"0x0000 anahtarı kastediliyor"_s, body);
            _confirm_zero->setAccessibleName(u"0x0000 anahtarı kastediliyor"_s);
            v->addWidget(_confirm_zero);
            connect(_key_entry, &QLineEdit::textChanged, this, [this] { _update(); });
            connect(_confirm_zero, &QCheckBox::toggled, this, [this] { _update(); });
        }
    }

    // Between the message and the buttons.
    if (auto *col = qobject_cast<QBoxLayout *>(surface()->layout()))
        col->insertWidget(col->count() - 1, body);
    // The first _update sets the masked text and, when asking, disables accept until a key or the
    // zero confirmation is given.
    _update();
}

QString LoRaSendDialog::key_text(int key)
{
    return address_hex(key);
}

QString LoRaSendDialog::masked_key()
{
    return u"••••••"_s;
}

// Without a prompt the built key is returned as is. With one, a typed key wins: text that
// parse_crypt_key rejects gives no key even if the zero box is ticked, so a mistyped key blocks
// the send instead of falling back to 0. Blank text with the box ticked yields 0; blank and
// unticked yields nothing.
std::optional<int> LoRaSendDialog::chosen_key() const
{
    if (!_asks)
        return _content.key;
    int typed = 0;
    const QString text = _key_entry->text().trimmed();
    if (!text.isEmpty())
        return parse_crypt_key(text, &typed) ? std::optional<int>(typed) : std::nullopt;
    if (_confirm_zero->isChecked())
        return 0;
    return std::nullopt;
}

void LoRaSendDialog::_update()
{
    if (!_key_value)
        return;
    const std::optional<int> key = chosen_key();
    // Revealed, a missing key shows a dash. Hidden, the same mask is shown whatever the key, so
    // the label never varies with it.
    _key_value->setText(_show_key->isChecked() ? (key ? key_text(*key) : u"—"_s) : masked_key());
    _show_key->setText(_show_key->isChecked() ? u"Gizle"_s : u"Göster"_s);
    if (_asks) {
        // A typed key replaces the device's 0; the confirmation is for 0 only.
        const bool typed = !_key_entry->text().trimmed().isEmpty();
        // Disabling rather than unticking keeps the box's state, so clearing the entry brings back
        // an earlier confirmation.
        _confirm_zero->setEnabled(!typed);
        accept_button()->setEnabled(key.has_value());
    }
    // Runs after every text change here, since the button text and key label were just reset to
    // their source texts.
    if (_language)
        apply_translation(_language, this);
}

void LoRaSendDialog::accept()
{
    // Enter, or any other way to accept, goes nowhere while the key is
    // unknown.
    if (!chosen_key())
        return;
    AppDialog::accept();
}

} // namespace tolvane
