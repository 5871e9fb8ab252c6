#include "plugins/qt_file_picker.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace qv {

QCoro::Task<std::optional<QString>> QtFilePicker::getDirectoryPath(QString title, QString initialDirectory)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title, initialDirectory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

} // namespace qv
