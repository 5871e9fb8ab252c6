#include "plugins/qt_file_picker.h"

#include <QApplication>
#include <QCoroFuture>
#include <QFileDialog>
#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <memory>

namespace qv {

namespace {

using Answer = std::optional<QString>;

// Answers once: the first of the dialog's end and its destruction (a parent window closed
// under it) decides.
void answerOnce(const std::shared_ptr<QPromise<Answer>> &promise, const Answer &answer)
{
    if (promise->future().isFinished())
        return;
    promise->addResult(answer);
    promise->finish();
}

} // namespace

QCoro::Task<std::optional<QString>> QtFilePicker::getDirectoryPath(QString title, QString initialDirectory)
{
    // The dialog is ours until the caller has its answer: it is deleted only after this
    // coroutine resumed (a dialog deleting itself on close would take the wake-up with it).
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title, initialDirectory);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowModality(Qt::WindowModal);

    auto promise = std::make_shared<QPromise<Answer>>();
    QFuture<Answer> answered = promise->future();
    promise->start();
    QFileDialog *raw = dialog.data();
    QObject::connect(raw, &QDialog::finished, raw, [raw, promise](int result) {
        const QStringList chosen = raw->selectedFiles();
        answerOnce(promise, result == QDialog::Accepted && !chosen.isEmpty() ? Answer(chosen.constFirst()) : Answer());
    });
    QObject::connect(raw, &QObject::destroyed, [promise] { answerOnce(promise, Answer()); });
    dialog->open();

    const Answer answer = co_await answered;
    if (dialog)
        dialog->deleteLater();
    co_return answer;
}

} // namespace qv
