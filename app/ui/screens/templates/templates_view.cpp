#include "ui/screens/templates/templates_view.h"

#include "i18n/app_translations.h"
#include "ui/design/ai_logo.h"
#include "ui/design/elided_label.h"
#include "ui/design/glass_panel.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_centred.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_page_scroll.h"
#include "ui/design/qv_theme.h"
#include "ui/screens/templates/template_card.h"
#include "ui/shell/line_icons.h"
#include "ui/widgets/overview_icons.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/text_style.h"
#include "utils/ui_notices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

const QColor kPartsAccent(0x9F, 0xD0, 0x5A);
const QColor kVehiclesAccent(0xA7, 0x8B, 0xFA);

void notify(const QString &message, const QColor &background)
{
    UiNotices *ui = UiNotices::current();
    if (!ui)
        return;
    FloatingNotice n;
    n.message = message;
    n.messageStyle = styleMedium1().copyWith(14, Qt::white);
    n.background = background;
    n.durationMs = 3000;
    ui->showFloatingNotice(n);
}

QWidget *centred(QWidget *panel, int maxWidth) { return qvCentred(panel, maxWidth); }

QWidget *loadingState()
{
    auto *panel = new QWidget;
    auto *col = new QVBoxLayout(panel);
    col->setSpacing(12);
    col->addWidget(new AiLogo(64, std::nullopt, panel), 0, Qt::AlignHCenter);
    col->addWidget(plainLabel(u"A carregar templates…"_qs, {14, 500, 0, std::nullopt, QvColors::textMuted}, panel), 0,
                   Qt::AlignHCenter);
    QWidget *box = centred(panel, 480);
    box->setObjectName(u"qv_templates_loading"_qs);
    return box;
}

QWidget *errorState(const QString &error, QvButtonBase::Action retry)
{
    auto *panel = new GlassPanel(nullptr, 24);
    QVBoxLayout *col = panel->contentLayout();
    col->setSpacing(12);
    col->addWidget(new OverviewIconView(OverviewIcon::exclamation, QvColors::danger, 36), 0, Qt::AlignHCenter);
    // The platform's message whole, wrapped over as many lines as it needs.
    auto *text = new ElidedLabel(error);
    text->setMaxLines(0);
    QvTextStyle{14, 500, 0, std::nullopt, QvColors::text}.applyTo(text);
    text->setObjectName(u"qv_templates_error_text"_qs);
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    auto *button = new QvPrimaryButton(u"Tentar de novo"_qs, std::move(retry), QvIconKind::refresh);
    button->setObjectName(u"qv_templates_retry"_qs);
    col->addWidget(button, 0, Qt::AlignHCenter);
    QWidget *box = centred(panel, 480);
    box->setObjectName(u"qv_templates_error"_qs);
    return box;
}

QWidget *emptyState()
{
    QWidget *box = qvEmptyState(u"Sem templates disponíveis"_qs,
                                u"Normalmente deves ver pelo menos os templates base \"Peça - Template\" e "
                                "\"Viatura - Template\"."_qs);
    box->setObjectName(u"qv_templates_empty"_qs);
    return box;
}

QWidget *group(LineIcon icon, const QString &title, const QColor &accent, const QList<PrintTemplateListItem> &items,
               QList<TemplatesView::PendingCard> &pending)
{
    auto *box = new QWidget;
    box->setObjectName(u"qv_templates_group"_qs);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new LineIconView(icon, accent, 16));
    QLabel *heading = plainLabel(title.toUpper(), {13, 800, 1.0, std::nullopt, accent});
    heading->setObjectName(u"qv_templates_group_title"_qs);
    header->addWidget(heading);
    header->addStretch(1);
    col->addLayout(header);
    if (items.isEmpty()) {
        auto *panel = new GlassPanel(nullptr, 20);
        QLabel *none = plainLabel(u"Sem templates para "_qs + title.toLower() + u"."_qs,
                                  {13, 500, 0, std::nullopt, QvColors::textMuted});
        none->setObjectName(u"qv_templates_group_empty"_qs);
        panel->contentLayout()->addWidget(none);
        col->addWidget(panel);
        return box;
    }
    auto *grid = new QWidget;
    grid->setObjectName(u"qv_templates_grid"_qs);
    auto *layout = new TemplateGridLayout(grid);
    for (int i = 0; i < items.size(); ++i)
        pending.append({layout, items[i], accent, i});
    col->addWidget(grid);
    return box;
}

} // namespace

TemplatesView::TemplatesView(QWidget *parent) : QvPageFrame(trKey(u"nav.templates"_qs), QString(), parent)
{
    setObjectName(u"qv_templates_view"_qs);
    QPointer<TemplatesView> self(this);
    m_refresh = new QvGhostButton(
        trKey(u"home.refresh"_qs),
        [self] {
            if (self)
                detach(self->reload());
        },
        QvIconKind::refresh, this);
    addAction(m_refresh);

    m_scroll = qvPageScroll();
    setChild(m_scroll);
    rebuildBody();
}

void TemplatesView::showEvent(QShowEvent *event)
{
    QvPageFrame::showEvent(event);
    if (m_activated)
        return;
    m_activated = true;
    detach(reload());
}

bool TemplatesView::stillShown() const { return isVisible(); }

TemplatesView::BodyState TemplatesView::bodyState() const
{
    if (m_loading)
        return BodyState::loading;
    if (m_error)
        return BodyState::error;
    return m_items.isEmpty() ? BodyState::empty : BodyState::groups;
}

QList<TemplateCard *> TemplatesView::cards() const
{
    return m_body ? m_body->findChildren<TemplateCard *>() : QList<TemplateCard *>();
}

QvPrimaryButton *TemplatesView::retryButton() const
{
    return m_body ? m_body->findChild<QvPrimaryButton *>(u"qv_templates_retry"_qs) : nullptr;
}

void TemplatesView::updateSubtitle()
{
    setSubtitle(m_loading ? trKey(u"common.loading"_qs) : QString::number(m_items.size()) + u" templates disponíveis"_qs);
}

void TemplatesView::rebuildBody()
{
    updateSubtitle();
    ++m_generation; // batches of an earlier body stop
    m_pending.clear();
    QPointer<TemplatesView> self(this);
    switch (bodyState()) {
    case BodyState::loading:
        m_body = loadingState();
        break;
    case BodyState::error:
        m_body = errorState(*m_error, [self] {
            if (self)
                detach(self->reload());
        });
        break;
    case BodyState::empty:
        m_body = emptyState();
        break;
    case BodyState::groups: {
        QList<PrintTemplateListItem> parts, vehicles;
        for (const PrintTemplateListItem &t : m_items) {
            if (t.entityType == u"part")
                parts.append(t);
            else if (t.entityType == u"vehicle")
                vehicles.append(t);
        }
        m_body = new QWidget;
        m_body->setObjectName(u"qv_templates_groups"_qs);
        auto *col = new QVBoxLayout(m_body);
        col->setContentsMargins(0, 0, 0, 16);
        col->setSpacing(24);
        col->addWidget(group(LineIcon::wrench, u"Peças"_qs, kPartsAccent, parts, m_pending));
        col->addWidget(group(LineIcon::car, u"Viaturas"_qs, kVehiclesAccent, vehicles, m_pending));
        col->addStretch(1);
        break;
    }
    }
    m_scroll->setWidget(m_body); // deletes the previous body
    m_body->setAutoFillBackground(false);
    // The first cards are built now, the rest a batch per turn of the event loop.
    buildCards(m_generation, kFirstBatch);
}

void TemplatesView::buildCards(quint64 generation, int count)
{
    if (generation != m_generation)
        return;
    QPointer<TemplatesView> self(this);
    const TemplateCard::Action action = [self](const PrintTemplateListItem &item) {
        if (self)
            detach(self->setDefault(item));
    };
    for (int n = 0; n < count && !m_pending.isEmpty(); ++n) {
        const PendingCard next = m_pending.takeFirst();
        auto *card = new TemplateCard(next.item, next.accent, action);
        next.layout->addWidget(card);
        card->slideFadeIn(50 * next.index, 220);
    }
    if (!m_pending.isEmpty())
        QTimer::singleShot(0, this, [this, generation] { buildCards(generation, kBatch); });
}

void TemplatesView::showTemplates(const QList<PrintTemplateListItem> &items)
{
    m_latest.next(); // a reload still running is overtaken
    m_activated = true;
    m_items = items;
    m_loading = false;
    m_error.reset();
    rebuildBody();
}

QCoro::Task<void> TemplatesView::reload()
{
    QPointer<TemplatesView> self(this);
    const quint64 ticket = m_latest.next();
    m_loading = true;
    m_error.reset();
    rebuildBody();
    try {
        QList<PrintTemplateListItem> items = co_await TemplatesService::list();
        // Only the newest reload's answer counts; a screen left hears nothing.
        if (!self || !self->m_latest.isCurrent(ticket) || !self->stillShown())
            co_return;
        self->m_items = std::move(items);
        self->m_loading = false;
    } catch (const std::exception &e) {
        if (!self || !self->m_latest.isCurrent(ticket) || !self->stillShown())
            co_return;
        self->m_error = QString::fromUtf8(e.what());
        self->m_loading = false;
    }
    self->rebuildBody();
}

QCoro::Task<void> TemplatesView::setDefault(PrintTemplateListItem item)
{
    QPointer<TemplatesView> self(this);
    const QString entityType = item.entityType;
    const QString id = item.id;
    try {
        co_await TemplatesService::setDefault(entityType, id);
    } catch (const std::exception &e) {
        if (self && self->stillShown())
            notify(QString::fromUtf8(e.what()), QvColors::withAlpha(QvColors::danger, 0.9));
        co_return;
    }
    if (!self)
        co_return;
    co_await self->reload();
    if (self && self->stillShown())
        notify(u"\""_qs + item.name + u"\" definido como padrão ✓"_qs, QColor(0x16, 0x24, 0x32));
}

} // namespace qv
