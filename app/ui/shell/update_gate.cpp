/*
 * Decides what the main window shows for the current update result and draws the two update
 * notices. UpdateGate::decide runs once at construction and again at every infoChanged, and swaps
 * between a forced screen that replaces the content and the content with or without a banner. The
 * banner lies outside the gate's layout, so placeBanner sets its geometry by hand after each
 * resize, each snooze reading and each decision that keeps a banner. "Mais tarde" travels from the
 * banner to the gate's snoozeThenRebuild, which awaits the service's snooze, decides again and
 * then has the banner read the snooze anew.
 */
#include "ui/shell/update_gate.h"

#include "data/update/update_service.h"
#include "di/get_it.h"
#include "ui/design/qv_label.h"
#include "ui/shell/shell_glyphs.h"
#include "utils/detach.h"
#include "utils/url_launch.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

const QColor kRed(0xEF, 0x44, 0x44);
const QColor kAmberBar(0xD9, 0x77, 0x06);

void openAddress(const QString &address)
{
    // Only absolute web addresses reach the browser; anything else is ignored.
    const QUrl url(address, QUrl::StrictMode);
    if (!address.isEmpty())
        launchExternalUrl(url);
}

// The red disc with a glow behind the forced screen's title.
class RedDisc : public QWidget
{
public:
    explicit RedDisc(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(80, 80);
        auto *glow = new QGraphicsDropShadowEffect(this);
        glow->setBlurRadius(36);
        glow->setOffset(0, 0);
        glow->setColor(QColor(0xEF, 0x44, 0x44, 140));
        setGraphicsEffect(glow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(rect());
        paintGlyph(p, Glyph::systemUpdate, QRectF(24, 24, 32, 32), Qt::white);
    }
};

class ForcedCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 26), 1));
        p.setBrush(QColor(0x16, 0x24, 0x32, 235));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

} // namespace

// The message is composed here once from info and has no setter, so a changed result needs a new
// modal; UpdateGate::decide replaces it when the info differs.
ForcedUpdateModal::ForcedUpdateModal(const UpdateInfo &info, QWidget *parent) : QWidget(parent), m_info(info)
{
    setObjectName(QStringLiteral("qv_forced_update"));
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    auto *card = new ForcedCard(this);
    card->setFixedWidth(540);
    outer->addWidget(card, 0, Qt::AlignCenter);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(36, 36, 36, 36);
    col->setSpacing(0);
    col->addWidget(new RedDisc(card), 0, Qt::AlignHCenter);
    col->addSpacing(20);
    auto *title = plainLabel(QStringLiteral("Actualização obrigatória"), 22, 700, QStringLiteral("#F1F5F9"), card);
    title->setObjectName(QStringLiteral("qv_forced_title"));
    col->addWidget(title, 0, Qt::AlignHCenter);
    col->addSpacing(8);
    m_message = plainLabel(
        QStringLiteral("A versão actual ") + info.current
            + QStringLiteral(" é demasiado antiga e já não tem suporte. Atualize a aplicação para ter acesso às "
                             "mais recentes funcionalidades e pacotes de segurança. Deve atualizar para a versão ")
            + info.latest + QStringLiteral(" antes de continuar."),
        14, 400, QStringLiteral("#94A3B8"), card);
    m_message->setObjectName(QStringLiteral("qv_forced_message"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    col->addWidget(m_message);
    col->addSpacing(28);
    auto *button = new QPushButton(QStringLiteral("Atualizar agora"), card);
    button->setObjectName(QStringLiteral("qv_forced_update_now"));
    button->setCursor(Qt::PointingHandCursor);
    // 32 device pixels at ratio 2 make a 16 × 16 logical icon, which is why the glyph is drawn
    // into a 16-unit box.
    QPixmap icon(32, 32);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        paintGlyph(p, Glyph::download, QRectF(0, 0, 16, 16), Qt::white);
    }
    button->setIcon(QIcon(icon));
    button->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; color: white; font-size: 14px; font-weight: 700;"
                                         " border: none; border-radius: 10px; padding: 12px 22px; }"
                                         " QPushButton:hover { background: #DC2626; }"));
    connect(button, &QPushButton::clicked, this, &ForcedUpdateModal::pressUpdate);
    col->addWidget(button, 0, Qt::AlignHCenter);
}

QString ForcedUpdateModal::messageText() const { return m_message->text(); }

void ForcedUpdateModal::pressUpdate() { openAddress(m_info.downloadUrl); }

void ForcedUpdateModal::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(0x0B, 0x12, 0x20));
    g.setColorAt(1, QColor(0x1A, 0x0F, 0x1A));
    p.fillRect(rect(), g);
}

// snooze must hold a callable, since pressLater calls it unchecked; it receives a function to run
// once the snooze is done.
SoftUpdateBanner::SoftUpdateBanner(const UpdateInfo &info, std::function<void(std::function<void()>)> snooze, QWidget *parent)
    : QWidget(parent)
    , m_info(info)
    , m_snooze(std::move(snooze))
{
    setObjectName(QStringLiteral("qv_update_banner"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_bar = new QWidget(this);
    outer->addWidget(m_bar);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(0);
    row->addWidget(new GlyphView(Glyph::systemUpdate, Qt::white, 16, m_bar));
    row->addSpacing(8);
    m_text = new PlainLabel(m_bar);
    m_text->setObjectName(QStringLiteral("qv_update_banner_text"));
    // The version strings come from the update info, so plain text keeps any markup in them from
    // being rendered.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setStyleSheet(QStringLiteral("color: white; font-size: 12.5px; font-weight: 600; background: transparent;"));
    row->addWidget(m_text);
    row->addStretch(1);
    auto *update = new QPushButton(QStringLiteral("Atualizar"), m_bar);
    update->setObjectName(QStringLiteral("qv_update_banner_update"));
    auto *later = new QPushButton(QStringLiteral("Mais tarde"), m_bar);
    later->setObjectName(QStringLiteral("qv_update_banner_later"));
    for (QPushButton *b : {update, later}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFlat(true);
    }
    update->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: 700; font-size: 12.5px; border: none;"
                                         " padding: 4px 10px; background: transparent; }"
                                         " QPushButton:hover { background: rgba(255,255,255,30); border-radius: 6px; }"));
    later->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255,255,255,190); font-size: 12.5px; border: none;"
                                        " padding: 4px 10px; background: transparent; }"
                                        " QPushButton:hover { background: rgba(255,255,255,30); border-radius: 6px; }"));
    connect(update, &QPushButton::clicked, this, &SoftUpdateBanner::pressUpdate);
    connect(later, &QPushButton::clicked, this, &SoftUpdateBanner::pressLater);
    row->addWidget(update);
    row->addWidget(later);
    setInfo(info);
}

void SoftUpdateBanner::setInfo(const UpdateInfo &info)
{
    m_info = info;
    m_text->setText(text());
}

QString SoftUpdateBanner::text() const
{
    return QStringLiteral("Versão ") + m_info.latest + QStringLiteral(" disponível (actual: ") + m_info.current
        + QStringLiteral(").");
}

void SoftUpdateBanner::pressUpdate() { openAddress(m_info.downloadUrl); }

void SoftUpdateBanner::pressLater()
{
    // The answer can come after the banner was deleted, as UpdateGate::decide may do before
    // calling back; the guarded pointer then turns it into nothing.
    QPointer<SoftUpdateBanner> self = this;
    m_snooze([self] {
        if (self)
            self->readSnooze();
    });
}

void SoftUpdateBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Tests whether a reading exists, not its value: a banner hidden and shown again keeps its
    // first answer, even false, until pressLater brings a new one.
    if (!m_snoozed)
        readSnooze();
}

void SoftUpdateBanner::readSnooze()
{
    auto *service = getIt().find<UpdateService>();
    // Without a service the banner counts as not snoozed and stays visible.
    m_snoozed = service && service->isSnoozed();
    // While snoozed the banner takes no room and draws nothing.
    m_bar->setVisible(!*m_snoozed);
    // Sent after m_bar and m_snoozed are updated, because the gate's placeBanner answers it by
    // asking barHeight.
    Q_EMIT snoozeRead();
    update();
}

// An unread snooze counts as not snoozed, so the full height is given until the first reading.
int SoftUpdateBanner::barHeight() const { return m_snoozed.value_or(false) ? 0 : m_bar->sizeHint().height(); }

void SoftUpdateBanner::paintEvent(QPaintEvent *)
{
    if (m_snoozed.value_or(false))
        return;
    QPainter(this).fillRect(rect(), kAmberBar);
}

UpdateGate::UpdateGate(std::function<QWidget *()> buildContent, QWidget *parent)
    : QWidget(parent)
    , m_build(std::move(buildContent))
    , m_service(getIt().find<UpdateService>())
{
    setObjectName(QStringLiteral("qv_update_gate"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (m_service)
        connect(m_service, &UpdateService::infoChanged, this, &UpdateGate::decide);
    // The first decision emits contentChanged before anyone outside can connect, so the creator
    // has to read content() for the first widget.
    decide();
}

void UpdateGate::decide()
{
    // A missing or destroyed service reads as no info, which leads to the content without a
    // banner.
    const std::optional<UpdateInfo> info = m_service ? m_service->info() : std::nullopt;
    const bool forced = info && info->forceRequired;
    auto *col = static_cast<QVBoxLayout *>(layout());

    if (forced) {
        // Deleting through a QPointer sets it to null, which the later tests of m_banner,
        // m_content and m_forced rely on; deleting a null one does nothing.
        delete m_banner;
        if (m_content) {
            // The content goes: no toolbar, sidebar, screen or status bar while forced.
            delete m_content;
            Q_EMIT contentChanged(nullptr);
        }
        if (!m_forced || !(m_forced->info() == *info)) {
            delete m_forced;
            m_forced = new ForcedUpdateModal(*info, this);
            col->addWidget(m_forced);
        }
        return;
    }

    if (m_forced)
        delete m_forced;
    // The content is built only when there is none, so further results leave the screen and its
    // state as they are.
    if (!m_content) {
        m_content = m_build();
        // m_build gets no parent, so ownership passes to the gate here; setParent also hides a
        // widget, hence the show below.
        m_content->setParent(this);
        col->addWidget(m_content);
        m_content->show();
        Q_EMIT contentChanged(m_content);
    }
    if (info && info->updateAvailable) {
        if (!m_banner) {
            // The banner is a child of the gate but is not added to the layout: it overlaps the
            // content's bottom edge rather than shrinking it.
            m_banner = new SoftUpdateBanner(
                *info, [this](std::function<void()> done) { snoozeThenRebuild(std::move(done)); }, this);
            connect(m_banner, &SoftUpdateBanner::snoozeRead, this, &UpdateGate::placeBanner);
            // On a visible gate this runs showEvent, and with it the first snooze reading; on a
            // gate not yet shown the reading waits until it appears.
            m_banner->show();
        } else {
            // A banner on screen keeps its snooze reading; only its text follows the result.
            m_banner->setInfo(*info);
        }
        placeBanner();
    } else {
        delete m_banner;
    }
}

void UpdateGate::snoozeThenRebuild(std::function<void()> done)
{
    if (!m_service)
        return done();
    QPointer<UpdateGate> self = this;
    // The state goes in as parameters, which the coroutine frame keeps; captures would die with
    // the lambda when this method returns while the task still waits.
    auto run = [](QPointer<UpdateGate> gate, QPointer<UpdateService> service, std::function<void()> then) -> QCoro::Task<void> {
        if (service)
            co_await service->snooze();
        // The gate may be destroyed during the wait; done is then dropped.
        if (!gate)
            co_return;
        // Decides before calling back, so a banner that no longer belongs is gone by then and a
        // remaining one reads the new snooze.
        gate->decide();
        then();
    };
    detach(run(self, m_service, std::move(done)));
}

void UpdateGate::placeBanner()
{
    if (!m_banner)
        return;
    // A bar 40 high in a gate 600 high goes to y = 560 over the full width; while snoozed h is 0
    // and the banner takes no room.
    const int h = m_banner->barHeight();
    m_banner->setGeometry(0, height() - h, width(), h);
    m_banner->raise();
}

void UpdateGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBanner();
}

} // namespace qv
