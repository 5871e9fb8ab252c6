#include "ui/root/frame_print_dialogs.h"

#include "ui/dialogs/qv_dialog.h"

#include <QWidget>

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
