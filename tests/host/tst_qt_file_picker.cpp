// The folder picker of the host, for real: a non-native QFileDialog on the offscreen display,
// answered by the test. Whatever ends the dialog (a choice, a cancel, the window under it
// going away), the caller resumes with the answer and the dialog is gone afterwards.
#include "plugins/qt_file_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qv;

namespace {

struct Outcome
{
    bool resumed = false;
    std::optional<QString> answer;
};

QCoro::Task<void> ask(QtFilePicker &picker, QString start, std::shared_ptr<Outcome> out)
{
    const QString title = QStringLiteral("Pasta das exportações");
    out->answer = co_await picker.getDirectoryPath(title, start);
    out->resumed = true;
}

QFileDialog *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

class TstQtFilePicker : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

private Q_SLOTS:
    void initTestCase()
    {
        // The dialog drawn by Qt itself, so the test can answer it on any desktop.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("start/chosen")));
    }

    void resumesTheCaller_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("choice") << "accept" << true;
        QTest::newRow("cancel") << "reject" << false;
        QTest::newRow("window under it closed") << "parent gone" << false;
    }
    void resumesTheCaller()
    {
        QFETCH(QString, ending);
        QFETCH(bool, chosen);
        auto window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QtFilePicker picker;
        const QString start = tmp.filePath(QStringLiteral("start"));
        const QString choice = tmp.filePath(QStringLiteral("start/chosen"));
        auto out = std::make_shared<Outcome>();
        QCoro::Task<void> task = ask(picker, start, out);
        QTRY_VERIFY(openDialog());
        QPointer<QFileDialog> dialog = openDialog();
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(start).canonicalPath());
        QVERIFY(!out->resumed);

        if (ending == u"accept") {
            dialog->selectFile(choice);
            static_cast<QDialog *>(dialog.data())->accept(); // what its "Choose" button does
        } else if (ending == u"reject") {
            dialog->reject();
        } else {
            window.reset();
        }
        QTRY_VERIFY(out->resumed);
        QCOMPARE(out->answer.has_value(), chosen);
        if (chosen)
            QCOMPARE(QDir(*out->answer).canonicalPath(), QDir(choice).canonicalPath());
        // The dialog goes once the caller has its answer.
        QTRY_VERIFY(!dialog);
        QVERIFY(!openDialog());
    }
};

QTEST_MAIN(TstQtFilePicker)
#include "tst_qt_file_picker.moc"
