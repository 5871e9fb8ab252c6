#include "ui/root/frame_print_dialogs.h"

#include "i18n/app_translations.h"
#include "ui/dialogs/qv_dialog.h"
#include "utils/completion.h"

#include <QWidget>

#include <memory>

namespace qv {

FramePrintDialogs &FramePrintDialogs::instance()
{
    static FramePrintDialogs dialogs;
    return dialogs;
}

void FramePrintDialogs::install() { PrintDialogs::setCurrent(&instance()); }

PrintDialogId FramePrintDialogs::open(QObject *context, const QString &title, const QString &message)
{
    auto *dialog = new QvDialog(title, nullptr, 16);
    dialog->addMessage(message);
    dialog->addAction(QStringLiteral("OK"));
    dialog->open(qobject_cast<QWidget *>(context));
    if (!dialog->isOpen())
        return 0; // no navigator to show it over
    const PrintDialogId id = m_nextId++;
    m_open.insert(id, dialog);
    QObject::connect(dialog, &QvDialog::finished, dialog, [this, id] { m_open.remove(id); });
    return id;
}

QCoro::Task<bool> FramePrintDialogs::confirm(QObject *context, QString title, QString message, QString accept)
{
    auto *dialog = new QvDialog(title, nullptr, 16);
    dialog->addMessage(message);
    dialog->addAction(trKey(QStringLiteral("common.cancel")), QColor(0x94, 0xA3, 0xB8));
    const int yes = dialog->addFilledAction(accept, QColor(0x81, 0xBB, 0x42));
    // Answered when the dialog closes, and as no when it goes without closing (the window
    // going away).
    auto answered = std::make_unique<Completion>();
    QPointer<Completion> done(answered.get());
    auto result = std::make_shared<int>(-1);
    QObject::connect(dialog, &QvDialog::finished, answered.get(), [done, result](int r) {
        *result = r;
        if (done)
            done->complete();
    });
    QObject::connect(dialog, &QObject::destroyed, answered.get(), [done] {
        if (done)
            done->complete();
    });
    dialog->open(qobject_cast<QWidget *>(context));
    if (!dialog->isOpen())
        co_return false; // no navigator to ask over (the dialog deletes itself)
    m_confirmation = dialog;
    co_await answered->wait();
    co_return *result == yes;
}

QvDialog *FramePrintDialogs::confirmation() const { return m_confirmation; }

bool FramePrintDialogs::isOpen(PrintDialogId id) const { return dialog(id) != nullptr; }

void FramePrintDialogs::update(PrintDialogId id, const QString &title, const QString &message)
{
    QvDialog *d = dialog(id);
    if (!d)
        return;
    d->setTitleText(title);
    d->setMessage(message);
}

QvDialog *FramePrintDialogs::dialog(PrintDialogId id) const
{
    const QPointer<QvDialog> d = m_open.value(id);
    return d && d->isOpen() ? d.data() : nullptr;
}

} // namespace qv
