// The photo cache panel built alone on a real preference file and real files: size texts,
// the download summary, the switches and the retry timer, the statistics and delete-all.
#include "data/images/image_cache_service.h"
#include "i18n/app_translations.h"
#include "support/api_test_stack.h"
#include "support/recording_notices.h"
#include "support/wait_for.h"
#include "ui/design/qv_switch.h"
#include "ui/screens/settings/image_cache_section.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace qv;

Q_DECLARE_METATYPE(ImageCacheStats)

namespace {

ImageCacheProgress progress(int done, int total, const QString &message = QString(), bool failed = false)
{
    ImageCacheProgress p{QStringLiteral("done"), done, total, std::nullopt, failed};
    if (!message.isEmpty())
        p.lastError = message;
    return p;
}

ImageCacheStats stats(int files, int urls, double coverage)
{
    ImageCacheStats s;
    s.files = files;
    s.stockUrls = urls;
    s.coverage = coverage;
    return s;
}

ImageCacheProgress running(const char *phase, int done, int total, PhotoWriteProblem problem)
{
    ImageCacheProgress p{QString::fromLatin1(phase), done, total, std::nullopt, false};
    p.writeProblem = problem;
    return p;
}

QDialog *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == u"qv_img_delete_all_dialog")
            return d;
    return nullptr;
}

} // namespace

class TestImageCacheSection : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(installTestPreferences()); }
    void init()
    {
        ImageCacheService::enabledSetting.remove();
        ImageCacheService::autoSyncSetting.remove();
        ImageCacheService::setFolder(m_dir.path());
    }

    void bytes_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("100 KB") << qint64(100 * 1024) << "100 KB";
        QTest::newRow("1 MB") << qint64(1024 * 1024) << "1.0 MB";
        QTest::newRow("1024^5") << qint64(1024) * 1024 * 1024 * 1024 * 1024 << "1024 TB";
    }
    void bytes()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(ImageCacheSection::bytesText(n), text);
    }

    void summary_data()
    {
        QTest::addColumn<ImageCacheStats>("s");
        QTest::addColumn<int>("pending");
        QTest::addColumn<ImageCacheProgress>("p");
        QTest::addColumn<QString>("text");
        QTest::newRow("all downloaded") << stats(12, 10, 1.0) << 0 << progress(3, 3)
                                        << "Tudo descarregado · 12 imagens em disco.";
        QTest::newRow("waiting and failed") << stats(5, 10, 0.5) << 0 << progress(7, 7, "1 em espera · 1 falhadas")
                                            << "5 descarregadas · 1 a aguardar conversão · 1 falhadas. 5 em disco.";
        QTest::newRow("only waiting") << stats(5, 10, 0.5) << 0 << progress(7, 7, "2 a aguardar conversão")
                                      << "5 descarregadas · 2 a aguardar conversão. 5 em disco.";
        QTest::newRow("only failed") << stats(5, 10, 0.5) << 0 << progress(7, 7, "3 falhadas até agora")
                                     << "4 descarregadas · 3 falhadas. 5 em disco.";
        QTest::newRow("nothing to fetch") << stats(5, 10, 0.5) << 0 << progress(0, 0)
                                          << "5 imagens em disco. Sem mais para descarregar.";
        QTest::newRow("pending") << stats(5, 10, 0.5) << 4 << progress(0, 0)
                                 << "Já tens 5 imagens em disco. 4 a aguardar conversão — a app tenta de novo a cada 15 min.";
        QTest::newRow("refused") << stats(0, 0, 0) << 0 << progress(0, 0, ImageCacheService::unavailableText, true)
                                 << ImageCacheService::unavailableText;
        QTest::newRow("error") << stats(12, 10, 1.0) << 0 << progress(2, 9, "Bad state: disk full", true)
                               << "Bad state: disk full";
        // A run the disk refused: the counts, then why photos are missing.
        ImageCacheProgress full = progress(1844, 1844, "1076 falhadas");
        full.writeProblem = PhotoWriteProblem::diskFull;
        QTest::newRow("disk full") << stats(768, 1844, 0.42) << 0 << full
                                   << "768 descarregadas · 1076 falhadas. 768 em disco. Disco cheio: as fotos não foram "
                                      "guardadas. Liberta espaço e descarrega de novo.";
        ImageCacheProgress locked = progress(0, 0);
        locked.writeProblem = PhotoWriteProblem::notWritable;
        QTest::newRow("folder not writable, nothing new") << stats(5, 10, 0.5) << 0 << locked
                                                          << "5 imagens em disco. Sem mais para descarregar. Não é possível "
                                                             "escrever na pasta das imagens: as fotos não foram guardadas. "
                                                             "Escolhe outra pasta.";
    }
    void summary()
    {
        QFETCH(ImageCacheStats, s);
        QFETCH(int, pending);
        QFETCH(ImageCacheProgress, p);
        QFETCH(QString, text);
        QCOMPARE(ImageCacheSection::downloadSummary(s, pending, p), text);
    }

    // Off: only the switch row, its hint the intro. The switch stores the preference and
    // starts or stops the retry timer; no download starts.
    void switchesDriveTheTimer()
    {
        ImageCacheService service;
        ImageCacheSection panel(&service);
        panel.resize(900, 700);
        panel.show();
        QTRY_VERIFY(!panel.isLoading());
        QVERIFY(panel.enabledRow()->isVisible());
        QVERIFY(!panel.details()->isVisible());
        QCOMPARE(panel.enabledRow()->hintLabel()->text(), trKey("imgcache.intro"));

        QTest::mouseClick(panel.enabledRow()->toggle(), Qt::LeftButton);
        QTRY_VERIFY(service.isRetryTimerActive());
        QVERIFY(ImageCacheService::isEnabled());
        QVERIFY(panel.details()->isVisible());
        QCOMPARE(panel.enabledRow()->titleLabel()->text(), trKey("imgcache.enabled"));
        QCOMPARE(panel.folderLabel()->text(), m_dir.path());
        QVERIFY(!service.isRunning());

        QTest::mouseClick(panel.autoSyncRow()->toggle(), Qt::LeftButton);
        QVERIFY(!ImageCacheService::isAutoSyncEnabled());

        QTest::mouseClick(panel.enabledRow()->toggle(), Qt::LeftButton);
        QVERIFY(!service.isRetryTimerActive());
        QVERIFY(!ImageCacheService::isEnabled());
        QVERIFY(!panel.details()->isVisible());
    }

    // Statistics without addresses: 0 % and no sub-line. Delete-all only on yes.
    void statsAndDeleteAll()
    {
        ImageCacheService::setEnabled(true);
        QDir().mkpath(m_dir.path() + "/stock");
        QFile f(m_dir.path() + "/stock/1-001.png");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1536, 'x'));
        f.close();
        ImageCacheService service;
        ImageCacheSection panel(&service);
        panel.show();
        QTRY_VERIFY(!panel.isLoading());
        QTRY_COMPARE(panel.statValues(), (QStringList{"1", "0%", "1.5 KB", "1", "0"}));
        QCOMPARE(panel.filesSubLine(), QString());

        panel.button("imgcache.delete_all")->click();
        QTRY_VERIFY(openDialog());
        openDialog()->findChild<QPushButton *>("qv_dialog_no")->click();
        QTRY_VERIFY(!openDialog());
        QVERIFY(QFile::exists(f.fileName()));

        panel.button("imgcache.delete_all")->click();
        QTRY_VERIFY(openDialog());
        openDialog()->findChild<QPushButton *>("qv_dialog_yes")->click();
        QTRY_VERIFY(!QFile::exists(f.fileName()));
        QTRY_COMPARE(panel.statValues().value(0), QString("0"));
    }

    // On a narrow window the chip buttons and the statistic tiles wrap onto more lines: every
    // one stays whole inside the panel.
    void narrowPanelWraps()
    {
        ImageCacheService::setEnabled(true);
        ImageCacheService service;
        ImageCacheSection panel(&service);
        panel.resize(380, 600);
        panel.show();
        QTRY_VERIFY(!panel.isLoading());
        QTRY_VERIFY(panel.statValues().size() == 5);
        panel.resize(380, panel.heightForWidth(380) > 0 ? panel.heightForWidth(380) : 900);
        QApplication::processEvents();
        QCOMPARE(panel.width(), 380);
        QList<QWidget *> pieces;
        for (const char *key : {"imgcache.open_folder", "imgcache.change_folder", "imgcache.reset_folder",
                                "imgcache.download_now", "imgcache.cleanup", "imgcache.delete_all"})
            pieces << panel.button(QString::fromLatin1(key));
        for (QWidget *chip : panel.findChildren<QWidget *>("qv_stat_chip"))
            pieces << chip;
        QCOMPARE(pieces.size(), 11);
        for (QWidget *w : pieces) {
            QVERIFY(w);
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
            const QRect box(w->mapTo(&panel, QPoint(0, 0)), w->size());
            QVERIFY2(box.right() < panel.width(), qPrintable(w->objectName()));
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        }
    }

    // A language switch relabels the open panel at once, as the other panels do; the folder
    // button reads "Alterar" / "Change".
    void followsTheLanguage_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("texts"); // change folder, open, download, files tile, switch, caption, stop
        QTest::newRow("to English") << "pt"
                                    << "en" << QStringList{"Change",  "Open",          "Download now", "DOWNLOADED IMAGES",
                                                           "Enabled", "IMAGES FOLDER", "Stop"};
        QTest::newRow("to Portuguese")
            << "en"
            << "pt" << QStringList{"Alterar",           "Abrir", "Descarregar agora", "IMAGENS DESCARREGADAS", "Activado",
                                   "PASTA DAS IMAGENS", "Parar"};
    }
    void followsTheLanguage()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, texts);
        AppTranslations::instance().setLanguage(from);
        ImageCacheService::setEnabled(true);
        ImageCacheService service;
        ImageCacheSection panel(&service);
        panel.show();
        QTRY_VERIFY(!panel.isLoading());
        AppTranslations::instance().setLanguage(to);
        const QStringList shown{panel.button("imgcache.change_folder")->text(),
                                panel.button("imgcache.open_folder")->text(),
                                panel.button("imgcache.download_now")->text(),
                                panel.statLabels().value(0),
                                panel.enabledRow()->titleLabel()->text(),
                                [&] {
                                    for (QLabel *l : panel.findChildren<QLabel *>())
                                        if (l->text() == texts.at(5))
                                            return l->text();
                                    return QString();
                                }(),
                                panel.stopButton()->toolTip()};
        AppTranslations::instance().setLanguage("pt");
        QCOMPARE(shown, texts);
    }

    // Photos that could not be stored are explained once per run, by their reason.
    void writeProblemToldOncePerRun()
    {
        RecordingNotices notices;
        UiNotices::setCurrent(&notices);
        ImageCacheService::setEnabled(true);
        ImageCacheService service;
        ImageCacheSection panel(&service);
        panel.show();
        QTRY_VERIFY(!panel.isLoading());
        const QString full = trKey("imgcache.write.disk_full");
        const QString locked = trKey("imgcache.write.not_writable");
        QVERIFY(full.startsWith("Disco cheio"));
        for (const ImageCacheProgress &p :
             {running("download", 0, 0, PhotoWriteProblem::none), running("download", 0, 12, PhotoWriteProblem::none),
              running("download", 5, 12, PhotoWriteProblem::diskFull), running("download", 10, 12, PhotoWriteProblem::diskFull),
              running("download", 12, 12, PhotoWriteProblem::diskFull), running("done", 12, 12, PhotoWriteProblem::diskFull)})
            Q_EMIT service.progressChanged(p);
        QCOMPARE(notices.floatingMessages(), QStringList{full});
        QCOMPARE(panel.lastProblemNotice(), full);
        // The next run tells again; a run whose writes all succeed tells nothing.
        for (const ImageCacheProgress &p :
             {running("download", 0, 0, PhotoWriteProblem::none), running("download", 5, 5, PhotoWriteProblem::notWritable),
              running("done", 5, 5, PhotoWriteProblem::notWritable), running("download", 0, 0, PhotoWriteProblem::none),
              running("download", 5, 5, PhotoWriteProblem::none), running("done", 5, 5, PhotoWriteProblem::none)})
            Q_EMIT service.progressChanged(p);
        UiNotices::setCurrent(nullptr);
        QCOMPARE(notices.floatingMessages(), (QStringList{full, locked}));
    }

    // A running job shows the inline status with its counts; "Parar" cancels it.
    void inlineStatus()
    {
        ImageCacheService::setEnabled(true);
        ImageCacheService service;
        ImageCacheSection panel(&service);
        panel.show();
        QTRY_VERIFY(!panel.isLoading());
        QVERIFY(!panel.progressStrip()->isVisible());
        // A cleanup with nothing to do runs to its end at once; its "cleanup" values show the strip.
        QList<bool> shown;
        connect(&service, &ImageCacheService::progressChanged, this, [&](const ImageCacheProgress &p) {
            if (p.phase == u"cleanup")
                shown << panel.progressStrip()->isVisible();
        });
        qv::test::waitFor(service.runCleanup());
        QVERIFY(!shown.isEmpty());
        QVERIFY(!shown.contains(false));
        QVERIFY(!panel.progressStrip()->isVisible());
        QVERIFY(panel.stopButton());
        panel.stopButton()->click();
        QVERIFY(service.isCancelRequested());
    }
};

QTEST_MAIN(TestImageCacheSection)
#include "tst_image_cache_section.moc"
