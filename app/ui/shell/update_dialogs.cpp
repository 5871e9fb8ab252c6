#include "ui/shell/update_dialogs.h"

#include "data/update/update_service.h"
#include "di/get_it.h"
#include "ui/design/qv_label.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/progress_view.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/shell_glyphs.h"
#include "utils/detach.h"
#include "utils/url_launch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kGreen(0x22, 0xC5, 0x5E);

// A 36 px disc in the dialog's colour (fill 18 %, border 45 %) holding an 18 px glyph.
class GlyphBadge : public QWidget
{
public:
    GlyphBadge(Glyph glyph, const QColor &color, QWidget *parent = nullptr) : QWidget(parent), m_glyph(glyph), m_color(color)
    {
        setFixedSize(36, 36);
        setObjectName(QStringLiteral("qv_update_badge"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(0.18);
        QColor border = m_color;
        border.setAlphaF(0.45);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        paintGlyph(p, m_glyph, QRectF(9, 9, 18, 18), m_color);
    }

private:
    Glyph m_glyph;
    QColor m_color;
};

QLabel *messageLabel(const QString &text)
{
    // Line height 1.45, the text itself escaped.
    QLabel *label = richLabel(QStringLiteral("<div style=\"line-height: 145%; color: #94A3B8;\">") + qvEscaped(text)
                              + QStringLiteral("</div>"));
    label->setObjectName(QStringLiteral("qv_dialog_message"));
    label->setWordWrap(true);
    label->setProperty("plainText", text);
    QFont f = label->font();
    f.setPixelSize(14);
    label->setFont(f);
    return label;
}

void openAddress(const QString &address)
{
    if (!address.isEmpty())
        launchExternalUrl(QUrl(address, QUrl::StrictMode));
}

} // namespace

QvDialog *openCheckingUpdateDialog(QWidget *anchor)
{
    auto *dialog = new QvDialog(QString());
    dialog->setObjectName(QStringLiteral("qv_update_checking"));
    dialog->setTitleVisible(false);
    dialog->setBarrierDismissible(false);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new ProgressView(nullptr, 18, 2, QColor(0x81, 0xBB, 0x42)));
    auto *text = new PlainLabel(QStringLiteral("A verificar actualizações…"));
    text->setObjectName(QStringLiteral("qv_dialog_message"));
    text->setStyleSheet(QStringLiteral("color: #F1F5F9; font-size: 14px;"));
    row->addWidget(text, 1);
    dialog->contentLayout()->addLayout(row);
    dialog->open(anchor);
    return dialog;
}

QvDialog *openUpdateResultDialog(QWidget *anchor, const QString &title, const QString &message, const QColor &color, Glyph glyph)
{
    auto *dialog = new QvDialog(title, new GlyphBadge(glyph, color));
    dialog->setObjectName(QStringLiteral("qv_update_result"));
    dialog->contentLayout()->addWidget(messageLabel(message));
    dialog->addAction(QStringLiteral("OK"));
    dialog->open(anchor);
    return dialog;
}

QvDialog *openUpdateAvailableDialog(QWidget *anchor, const UpdateInfo &info)
{
    auto *dialog = new QvDialog(QStringLiteral("Versão ") + info.latest + QStringLiteral(" disponível"),
                                new GlyphBadge(Glyph::systemUpdate, kAmber));
    dialog->setObjectName(QStringLiteral("qv_update_available"));
    dialog->contentLayout()->addWidget(
        messageLabel(QStringLiteral("A tua versão actual é ") + info.current
                     + QStringLiteral(". Carrega em \"Atualizar\" para abrir o instalador no browser.")));
    const QString notes = info.releaseNotesUrl.value_or(QString());
    if (!notes.isEmpty()) {
        dialog->contentLayout()->addSpacing(10);
        auto *link = new QPushButton(QStringLiteral("Ver release notes"));
        link->setObjectName(QStringLiteral("qv_update_release_notes"));
        link->setCursor(Qt::PointingHandCursor);
        link->setFlat(true);
        link->setStyleSheet(QStringLiteral("QPushButton { color: #81BB42; text-decoration: underline; border: none;"
                                           " background: transparent; padding: 0; text-align: left; font-size: 13px; }"));
        QObject::connect(link, &QPushButton::clicked, dialog, [notes] { openAddress(notes); });
        dialog->contentLayout()->addWidget(link, 0, Qt::AlignLeft);
    }
    const int later = dialog->addAction(QStringLiteral("Mais tarde"), QColor(0x94, 0xA3, 0xB8));
    const int update = dialog->addAction(QStringLiteral("Atualizar"), Qt::white);
    if (auto *button = dialog->findChild<QPushButton *>(QStringLiteral("qv_dialog_action_%1").arg(update)))
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #F59E0B; font-size: 14px; font-weight: 600;"
                                             " border: none; padding: 8px 16px; border-radius: 18px; }"
                                             " QPushButton:hover { background: #D97706; }"));
    const QString download = info.downloadUrl;
    QObject::connect(dialog, &QvDialog::finished, dialog, [later, update, download](int result) {
        if (result == later) {
            if (auto *service = getIt().find<UpdateService>())
                detach(service->snooze());
        } else if (result == update) {
            openAddress(download);
        }
    });
    dialog->open(anchor);
    return dialog;
}

QCoro::Task<void> showUpdateCheckDialog(QPointer<QWidget> context)
{
    QPointer<UpdateService> service = getIt().find<UpdateService>();
    if (!service)
        co_return;
    // A manual check always clears a snooze.
    co_await service->dismiss();
    if (!context || !context->isVisible() || !service)
        co_return;
    QPointer<QvDialog> checking = openCheckingUpdateDialog(context);
    const UpdateCheckOutcome outcome = co_await service->checkWithOutcome();
    // This check's own dialog, whatever opened over it meanwhile.
    if (checking)
        checking->done(-1);
    if (!context || !context->isVisible())
        co_return;
    if (outcome.info && outcome.info->updateAvailable) {
        openUpdateAvailableDialog(context, *outcome.info);
    } else if (!outcome.succeeded) {
        openUpdateResultDialog(
            context, QStringLiteral("Verificar actualizações"),
            QStringLiteral("Não foi possível contactar o servidor. Verifica a tua ligação à internet e tenta de novo."), kAmber,
            Glyph::cloudOff);
    } else {
        openUpdateResultDialog(context, QStringLiteral("Tudo em dia"),
                               QStringLiteral("Estás na versão mais recente (") + outcome.info->current
                                   + QStringLiteral("). Vou continuar a verificar de fundo."),
                               kGreen, Glyph::verified);
    }
}

void installUpdateCheck()
{
    AppShell::setUpdateCheck([](QWidget *context) { detach(showUpdateCheckDialog(QPointer<QWidget>(context))); });
}

} // namespace qv
