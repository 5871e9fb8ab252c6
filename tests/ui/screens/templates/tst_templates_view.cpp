// The templates screen inside the main window, against the sample platform: its body states,
// the groups and cards, setting a default (notice, reload, refusal), overtaken reloads and a
// screen left while a request runs; the grid's columns and the thumbnail's proportions.
#include "data/network/login_model.h"
#include "services/templates_service.h"
#include "support/api_test_stack.h"
#include "support/recording_notices.h"
#include "support/sample_platform.h"
#include "ui/design/elided_label.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_pill.h"
#include "ui/screens/templates/template_card.h"
#include "ui/screens/templates/templates_view.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell_frame_fixture.h"
#include "utils/shared_pref_utils.h"
#include "utils/ui_notices.h"

#include <QJsonArray>
#include <QLabel>
#include <QSet>
#include <QTest>

using namespace qv;

namespace {

QJsonObject tpl(const QString &id, const QString &name, const QString &entity, QJsonObject extra = {})
{
    extra.insert(u"id", id);
    extra.insert(u"name", name);
    extra.insert(u"entity_type", entity);
    if (!extra.contains(u"width_mm"))
        extra.insert(u"width_mm", 62);
    if (!extra.contains(u"height_mm"))
        extra.insert(u"height_mm", 29);
    return extra;
}

QStringList labelTexts(QWidget *w)
{
    QStringList out;
    for (QLabel *l : w->findChildren<QLabel *>()) {
        if (auto *e = dynamic_cast<ElidedLabel *>(l))
            out << e->fullText();
        else
            out << l->text();
    }
    return out;
}

QStringList pillTexts(QWidget *w)
{
    QStringList out;
    for (QvPill *p : w->findChildren<QvPill *>())
        out << p->label();
    return out;
}

} // namespace

class TstTemplatesView : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    RecordingNotices notices;

    AppShellController *shell() const { return Controllers::instance().find<AppShellController>(); }
    TemplatesView *view() const
    {
        auto *s = qobject_cast<AppShell *>(frame.nav()->currentView());
        return s ? qobject_cast<TemplatesView *>(s->content()->currentScreen()) : nullptr;
    }
    void useTemplates(const QJsonArray &templates)
    {
        platform.control("POST", u"/templates"_qs, QJsonObject{{"templates", templates}});
    }
    int listCalls() { return int(platform.requests(u"/api/v1/templates/list"_qs).size()); }
    TemplateCard *card(const QString &name) const
    {
        for (TemplateCard *c : view()->cards())
            if (c->item().name == name)
                return c;
        return nullptr;
    }
    void open()
    {
        shell()->select(QvTab::templates);
        QVERIFY(view());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(test::startPlatformForShell(platform), qPrintable(platform.errorString())); }

    void init()
    {
        test::bootSignedIn(frame, platform, QSize(1400, 900));
        UiNotices::setCurrent(&notices);
        notices.clear();
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
    }

    void cleanup()
    {
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        UiNotices::setCurrent(nullptr);
        frame.teardown();
    }

    void loadingThenGroups()
    {
        platform.holdNext(u"/api/v1/templates/list"_qs);
        open();
        QCOMPARE(view()->bodyState(), TemplatesView::BodyState::loading);
        QCOMPARE(view()->subtitleLabel()->text(), u"A carregar…"_qs);
        QVERIFY(labelTexts(view()->body()).contains(u"A carregar templates…"_qs));
        QTRY_VERIFY(!platform.requests(u"/api/v1/templates/list"_qs).isEmpty());
        QCOMPARE(platform.release(u"/api/v1/templates/list"_qs), 1);
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        QCOMPARE(view()->subtitleLabel()->text(), u"5 templates disponíveis"_qs);
        QStringList titles;
        for (QLabel *l : view()->body()->findChildren<QLabel *>(u"qv_templates_group_title"_qs))
            titles << l->text();
        QCOMPARE(titles, (QStringList{u"PEÇAS"_qs, u"VIATURAS"_qs}));
        QCOMPARE(view()->cards().size(), 5);

        // The seeded part default: system, universal engine, PADRÃO, active, no button.
        TemplateCard *base = card(u"Peça - Template"_qs);
        QVERIFY(base);
        QCOMPARE(pillTexts(base), (QStringList{u"Sistema"_qs, u"Universal"_qs, u"PADRÃO"_qs}));
        const QStringList texts = labelTexts(base);
        QVERIFY(texts.contains(u"Etiqueta base de peça"_qs));
        QVERIFY(base->item().elementCount > 0);
        QVERIFY(texts.contains(QString::number(base->item().elementCount) + u" elementos"_qs));
        QVERIFY(texts.contains(u"300 DPI"_qs));
        QVERIFY(texts.contains(u"Activo"_qs));
        QVERIFY(!base->setDefaultButton());
        QCOMPARE(base->thumbnail()->text(), u"62×45 mm"_qs);

        TemplateCard *zebra = card(u"Peça Zebra 100x50"_qs);
        QCOMPARE(pillTexts(zebra), (QStringList{u"Personalizado"_qs, u"Zebra"_qs}));
        QVERIFY(zebra->setDefaultButton());
        QVERIFY(!labelTexts(zebra).contains(u"Activo"_qs));
        QCOMPARE(pillTexts(card(u"Peça Brother 62x29"_qs)).at(1), u"Brother"_qs);
        // A card without a description shows none.
        QVERIFY(!card(u"Peça Brother 62x29"_qs)->findChild<QLabel *>(u"qv_template_description"_qs));

        // 1400 px window: the groups' width gives two columns; the cards sit side by side.
        QTRY_VERIFY(card(u"Peça - Template"_qs)->geometry().y() == zebra->geometry().y());
        QTRY_VERIFY(card(u"Peça Brother 62x29"_qs)->geometry().y() > zebra->geometry().y());
        QTRY_VERIFY(zebra->entranceDone());
        QVERIFY(!zebra->graphicsEffect());
    }

    void shapesOfTheList_data()
    {
        QTest::addColumn<QJsonArray>("templates");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("groupTexts"); // empty-group texts shown
        QTest::addColumn<int>("cards");
        QTest::newRow("no templates") << QJsonArray{} << "0 templates disponíveis" << QStringList{} << -1;
        QTest::newRow("only vehicles") << QJsonArray{tpl("1", "V", "vehicle")} << "1 templates disponíveis"
                                       << QStringList{"Sem templates para peças."} << 1;
        QTest::newRow("other type only counted") << QJsonArray{tpl("1", "C", "box")} << "1 templates disponíveis"
                                                 << QStringList{"Sem templates para peças.", "Sem templates para viaturas."} << 0;
        QTest::newRow("absent type is a part") << QJsonArray{QJsonObject{{"id", 1}, {"name", "P"}}} << "1 templates disponíveis"
                                               << QStringList{"Sem templates para viaturas."} << 1;
    }
    void shapesOfTheList()
    {
        QFETCH(QJsonArray, templates);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, groupTexts);
        QFETCH(int, cards);
        useTemplates(templates);
        open();
        QTRY_VERIFY(view()->bodyState() != TemplatesView::BodyState::loading);
        QCOMPARE(view()->subtitleLabel()->text(), subtitle);
        if (cards < 0) {
            QCOMPARE(view()->bodyState(), TemplatesView::BodyState::empty);
            QVERIFY(labelTexts(view()->body()).contains(u"Sem templates disponíveis"_qs));
            QVERIFY(
                labelTexts(view()->body())
                    .contains(
                        u"Normalmente deves ver pelo menos os templates base \"Peça - Template\" e \"Viatura - Template\"."_qs));
            return;
        }
        QStringList shown;
        for (QLabel *l : view()->body()->findChildren<QLabel *>(u"qv_templates_group_empty"_qs))
            shown << l->text();
        QCOMPARE(shown, groupTexts);
        QCOMPARE(view()->cards().size(), cards);
    }

    void namesShownAsPlainText()
    {
        useTemplates(QJsonArray{tpl("1", "<b>Negrito</b>", "part", {{"description", "<i>x</i>"}})});
        open();
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        for (QLabel *l : view()->cards().first()->findChildren<QLabel *>())
            QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    void errorAndRetry()
    {
        platform.failNext(u"/api/v1/templates/list"_qs, 500, SamplePlatform::Body::json,
                          QJsonObject{{"status", 500}, {"message", "Serviço em baixo"}});
        open();
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::error);
        QCOMPARE(*view()->errorText(), u"Serviço em baixo"_qs);
        QVERIFY(labelTexts(view()->body()).contains(u"Serviço em baixo"_qs));
        QVERIFY(view()->retryButton());
        QCOMPARE(view()->retryButton()->label(), u"Tentar de novo"_qs);

        // A refusal in an HTTP 200 reply is an error too, with the platform's message.
        platform.failNext(
            u"/api/v1/templates/list"_qs, 200, SamplePlatform::Body::json,
            QJsonObject{{"status", 403}, {"message", "Sem permissão"}, {"data", QJsonObject{{"templates", QJsonArray{}}}}});
        view()->retryButton()->trigger();
        QCOMPARE(view()->bodyState(), TemplatesView::BodyState::loading);
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::error);
        QCOMPARE(*view()->errorText(), u"Sem permissão"_qs);

        // A numeric text as a size fails the list with its type text.
        useTemplates(QJsonArray{tpl("1", "A", "part", {{"height_mm", "29"}})});
        view()->retryButton()->trigger();
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::error);
        QCOMPARE(*view()->errorText(), u"\"height_mm\" is not a number"_qs);

        platform.reset();
        setTestToken(platform.operatorToken());
        view()->retryButton()->trigger();
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        QVERIFY(!view()->errorText());
        QCOMPARE(view()->cards().size(), 5);
    }

    void setDefaultNoticeAndReload()
    {
        open();
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        const int before = listCalls();
        card(u"Peça Zebra 100x50"_qs)->setDefaultButton()->trigger();
        QTRY_COMPARE(notices.floatingMessages().size(), 1);
        QCOMPARE(notices.floatingMessages()[0], u"\"Peça Zebra 100x50\" definido como padrão ✓"_qs);
        QCOMPARE(notices.floating[0].background, QColor(0x16, 0x24, 0x32));
        QCOMPARE(listCalls(), before + 1);
        const QJsonObject body =
            platform.requests(u"/api/v1/templates/set-default"_qs).at(0).toObject().value(u"json").toObject();
        QCOMPARE(body.value(u"template_id"), QJsonValue(u"3"_qs));
        QCOMPARE(body.value(u"entity_type"), QJsonValue(u"part"_qs));
        // The platform followed: the new default shows PADRÃO, the old one a button.
        QVERIFY(card(u"Peça Zebra 100x50"_qs)->item().isCurrentDefault());
        QVERIFY(!card(u"Peça Zebra 100x50"_qs)->setDefaultButton());
        QVERIFY(card(u"Peça - Template"_qs)->setDefaultButton());
    }

    void refusedSetDefault_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("HTTP 200, refused envelope")
            << 200 << QJsonObject{{"status", 409}, {"message", "Template bloqueado"}} << "Template bloqueado";
        QTest::newRow("HTTP 404") << 404 << QJsonObject{{"status", 404}, {"message", "Template not found"}}
                                  << "Template not found";
    }
    void refusedSetDefault()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        QFETCH(QString, message);
        open();
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        const int before = listCalls();
        platform.failNext(u"/api/v1/templates/set-default"_qs, status, SamplePlatform::Body::json, body);
        card(u"Peça Zebra 100x50"_qs)->setDefaultButton()->trigger();
        QTRY_COMPARE(notices.floatingMessages().size(), 1);
        QCOMPARE(notices.floatingMessages()[0], message);
        QCOMPARE(notices.floating[0].background, QColor::fromRgbF(0xEF / 255.0, 0x44 / 255.0, 0x44 / 255.0, 0.9));
        QCOMPARE(listCalls(), before); // no reload
        QCOMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        QVERIFY(card(u"Peça - Template"_qs)->item().isCurrentDefault());
    }

    void olderReloadDropped()
    {
        open();
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        const int before = listCalls();
        platform.holdNext(u"/api/v1/templates/list"_qs);
        view()->refreshButton()->trigger(); // the slow one
        QTRY_COMPARE(listCalls(), before + 1);
        view()->refreshButton()->trigger(); // the newest
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        QCOMPARE(view()->cards().size(), 5);
        // The slow reply is computed once it is let go and would show an empty list.
        useTemplates(QJsonArray{});
        QCOMPARE(platform.release(u"/api/v1/templates/list"_qs), 1);
        QTest::qWait(300);
        QCOMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        QCOMPARE(view()->cards().size(), 5);
    }

    void leftScreenShowsNothing()
    {
        open();
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        QPointer<TemplatesView> left = view();
        platform.holdNext(u"/api/v1/templates/set-default"_qs);
        card(u"Peça Zebra 100x50"_qs)->setDefaultButton()->trigger();
        QTRY_COMPARE(platform.requests(u"/api/v1/templates/set-default"_qs).size(), 1);
        shell()->select(QvTab::home);
        QTRY_VERIFY(!left);
        QCOMPARE(platform.release(u"/api/v1/templates/set-default"_qs), 1);
        QTest::qWait(300);
        QVERIFY(notices.floatingMessages().isEmpty());

        // A reload still travelling when the screen is left.
        open();
        QTRY_COMPARE(view()->bodyState(), TemplatesView::BodyState::groups);
        left = view();
        platform.holdNext(u"/api/v1/templates/list"_qs);
        const int before = listCalls();
        view()->refreshButton()->trigger();
        QTRY_COMPARE(listCalls(), before + 1);
        shell()->select(QvTab::home);
        QTRY_VERIFY(!left);
        QCOMPARE(platform.release(u"/api/v1/templates/list"_qs), 1);
        QTest::qWait(300);
        QVERIFY(notices.floatingMessages().isEmpty());
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("899") << 899 << 1;
        QTest::newRow("900") << 900 << 2;
        QTest::newRow("1299") << 1299 << 2;
        QTest::newRow("1300") << 1300 << 3;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(templates::gridColumns(width), columns);
        // The layout itself: distinct card boxes per row, each (W - (n - 1) * 16) / n wide.
        QWidget host;
        auto *layout = new TemplateGridLayout(&host);
        QList<TemplateCard *> cards;
        for (int i = 0; i < 4; ++i) {
            auto *c = new TemplateCard(PrintTemplateListItem::fromJson(tpl(QString::number(i), u"T"_qs, u"part"_qs)),
                                       QColor(0x9F, 0xD0, 0x5A), {});
            layout->addWidget(c);
            cards << c;
        }
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
        QSet<int> xs;
        for (TemplateCard *c : cards)
            xs.insert(c->geometry().x());
        QCOMPARE(int(xs.size()), columns);
        const int boxWidth = cards[0]->geometry().width() - 2 * TemplateCard::kGlow;
        QVERIFY2(qAbs(boxWidth - (width - (columns - 1) * 16) / double(columns)) <= 1.0,
                 qPrintable(QString::number(boxWidth) + u" "_qs + QString::number(cards[0]->geometry().x())));
        if (columns > 1)
            QCOMPARE(cards[1]->geometry().x() - cards[0]->geometry().right() - 1, 16 - 2 * TemplateCard::kGlow);
    }

    void thumbnail_data()
    {
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<double>("heightMm");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        QTest::newRow("62 x 29") << 62.0 << 29.0 << 62.0 / 29.0 << "62×29 mm";
        QTest::newRow("62 x 0") << 62.0 << 0.0 << 62.0 << "62×0 mm";
        QTest::newRow("width 0: square") << 0.0 << 50.0 << 1.0 << "0×50 mm";
        QTest::newRow("both 0: square") << 0.0 << 0.0 << 1.0 << "0×0 mm";
        QTest::newRow("negative: square") << -5.0 << 10.0 << 1.0 << "-5×10 mm";
        QTest::newRow("1 x 1000 capped") << 1.0 << 1000.0 << 0.25 << "1×1000 mm";
        QTest::newRow("rounded") << 62.5 << 29.4 << 62.5 / 29.4 << "63×29 mm";
    }
    void thumbnail()
    {
        QFETCH(double, widthMm);
        QFETCH(double, heightMm);
        QFETCH(double, ratio);
        QFETCH(QString, text);
        PrintTemplateListItem item;
        item.widthMm = widthMm;
        item.heightMm = heightMm;
        TemplateThumbnail thumb(item, Qt::green);
        QCOMPARE(thumb.ratio(), ratio);
        QCOMPARE(thumb.text(), text);
        QCOMPARE(thumb.heightForWidth(300), qMax(1, qRound(300 / ratio)));
        QVERIFY(thumb.heightForWidth(300) <= 1200);
    }
};

QTEST_MAIN(TstTemplatesView)
#include "tst_templates_view.moc"
