#include "ui/screens/queue/home_queue_view.h"

#include "di/controllers.h"
#include "i18n/app_translations.h"
#include "printing/home_controller.h"
#include "printing/print_journal.h"
#include "printing/print_run.h"
#include "ui/design/breathing_orb.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_page_frame.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/screens/queue/label_card.h"
#include "ui/screens/queue/queue_format.h"
#include "ui/widgets/fade_in.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/ui_notices.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

const QString kTag = QStringLiteral("queue");

QCoro::Task<void> guarded(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        consoleLine(kTag, what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
}

qint64 keyOf(const LabelListData &d, int index) { return d.id ? *d.id : -1 - index; }

void showNotice(const QString &message)
{
    UiNotices *ui = UiNotices::current();
    if (!ui)
        return;
    FloatingNotice n;
    n.message = message;
    n.messageStyle = styleMedium1().copyWith(14, Qt::white);
    n.background = QColor(0x16, 0x24, 0x32);
    n.durationMs = 3000;
    try {
        ui->showFloatingNotice(n);
    } catch (...) {}
}

QWidget *emptyQueue()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("qv_empty_queue"));
    auto *col = new QVBoxLayout(box);
    col->setAlignment(Qt::AlignCenter);
    col->setSpacing(8);
    col->addWidget(new BreathingOrb(72, box), 0, Qt::AlignHCenter);
    auto *title = new PlainLabel(trKey(QStringLiteral("home.no_labels")), box);
    QFont f = title->font();
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: #F1F5F9;"));
    col->addWidget(title, 0, Qt::AlignHCenter);
    auto *body = new PlainLabel(QStringLiteral("Envie uma etiqueta a partir do portal."), box);
    body->setStyleSheet(QStringLiteral("color: #94A3B8;"));
    col->addWidget(body, 0, Qt::AlignHCenter);
    return box;
}

} // namespace

HomeQueueView::HomeQueueView(QWidget *parent) : QWidget(parent), m_ctrl(Controllers::instance().find<HomeController>())
{
    setObjectName(QStringLiteral("qv_queue_view"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new QvPageFrame(trKey(QStringLiteral("home.queue")), queue::builtAtSubtitle(Clock::instance().now()), this);
    outer->addWidget(m_frame);

    m_refresh = new QvGhostButton(
        trKey(QStringLiteral("home.refresh")),
        [this] {
            if (m_ctrl)
                detach(guarded(m_ctrl->apiCallForLabelList(this), QStringLiteral("refresh")));
        },
        QvIconKind::refresh, m_frame);
    m_clear = new QvGhostButton(QStringLiteral("Limpar pendentes"), {}, std::nullopt, m_frame);
    m_print = new QvPrimaryButton(trKey(QStringLiteral("home.print_all")), {}, std::nullopt, false, m_frame);
    m_frame->addAction(m_refresh);
    m_frame->addAction(m_clear);
    m_frame->addAction(m_print);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_frame->setChild(m_scroll);

    if (m_ctrl) {
        connect(m_ctrl, &HomeController::queueChanged, this, &HomeQueueView::followQueue);
        connect(m_ctrl, &HomeController::isPrintingChanged, this, &HomeQueueView::updateButtons);
        connect(m_ctrl, &HomeController::printProgressChanged, this, &HomeQueueView::updateButtons);
    }
    rebuildBody();
    updateButtons();
}

void HomeQueueView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_activated)
        return;
    m_activated = true;
    // After the first frame: a controller that has not loaded its operator yet starts its
    // queue machinery now.
    QTimer::singleShot(0, this, [this] {
        if (m_ctrl && !m_ctrl->loginUser())
            detach(guarded(m_ctrl->getLoginUserData(this), QStringLiteral("getLoginUserData")));
    });
}

QList<LabelCard *> HomeQueueView::cards() const { return m_cards; }
HomeController *HomeQueueView::controller() const { return m_ctrl; }
QvDialog *HomeQueueView::clearDialog() const { return m_dialog; }

bool HomeQueueView::showsEmptyState() const { return m_body && m_body->objectName() == QStringLiteral("qv_empty_queue"); }

void HomeQueueView::followQueue()
{
    QList<qint64> ids;
    if (m_ctrl)
        for (int i = 0; i < m_ctrl->queue().size(); ++i)
            ids.append(keyOf(m_ctrl->queue()[i], i));
    if (ids == m_shownIds && m_body) {
        // Only selection flags changed: the cards follow them without being rebuilt.
        for (int i = 0; i < m_cards.size(); ++i) {
            const LabelListData &d = m_ctrl->queue()[i];
            m_cards[i]->setSelected(d.isSelected());
            m_cards[i]->setMayHavePrinted(d.id && PrintJournal::mayHavePrinted(*d.id));
        }
    } else {
        rebuildBody();
    }
    updateButtons();
}

void HomeQueueView::rebuildBody()
{
    m_cards.clear();
    m_shownIds.clear();
    const QList<LabelListData> items = m_ctrl ? m_ctrl->queue() : QList<LabelListData>();
    if (items.isEmpty()) {
        m_body = emptyQueue();
    } else {
        m_body = new QWidget;
        m_body->setObjectName(QStringLiteral("qv_queue_cards"));
        auto *col = new QVBoxLayout(m_body);
        col->setContentsMargins(0, 0, 0, 16);
        col->setSpacing(8);
        const QDateTime now = Clock::instance().now();
        for (int i = 0; i < items.size(); ++i) {
            const LabelListData item = items[i];
            const qint64 key = keyOf(item, i);
            m_shownIds.append(key);
            QPointer<HomeQueueView> self(this);
            auto *card = new LabelCard(
                item, now,
                [self, key] {
                    if (!self || !self->m_ctrl)
                        return;
                    const QList<LabelListData> &q = self->m_ctrl->queue();
                    for (int j = 0; j < q.size(); ++j)
                        if (keyOf(q[j], j) == key) {
                            self->m_ctrl->setSelected(j, !q[j].isSelected());
                            break;
                        }
                },
                [self, item] {
                    if (!self || !self->m_ctrl)
                        return;
                    if (auto *run = self->m_ctrl->findChild<PrintRun *>())
                        detach(guarded(run->printSingle(self, item), QStringLiteral("printSingle")));
                },
                m_body);
            card->setMayHavePrinted(item.id && PrintJournal::mayHavePrinted(*item.id));
            col->addWidget(card);
            m_cards.append(card);
            fadeIn(card, 30 * i, 220);
        }
        col->addStretch(1);
    }
    m_scroll->setWidget(m_body); // deletes the previous body
}

void HomeQueueView::updateButtons()
{
    const bool printing = m_ctrl && m_ctrl->isPrinting();
    const bool hasItems = m_ctrl && !m_ctrl->queue().isEmpty();
    m_clear->setAction(!printing && hasItems ? QvButtonBase::Action([this] { startClearPending(); }) : QvButtonBase::Action());
    m_print->setLoading(printing);
    if (printing) {
        const QString progress = m_ctrl->printProgress();
        m_print->setLabel(progress.isEmpty() ? QStringLiteral("A imprimir…") : progress);
    } else {
        m_print->setLabel(trKey(QStringLiteral("home.print_all")));
    }
    const bool canPrint = m_ctrl && m_ctrl->isAnySelected() && !printing;
    QPointer<HomeQueueView> self(this);
    m_print->setAction(canPrint ? QvButtonBase::Action([self] {
        if (self && self->m_ctrl)
            detach(guarded(self->m_ctrl->processSelectedLabels(self), QStringLiteral("print")));
    })
                                : QvButtonBase::Action());
}

void HomeQueueView::startClearPending()
{
    if (m_dialog)
        return;
    auto *dialog = new QvDialog(QStringLiteral("Limpar pendentes?"), nullptr, 16);
    dialog->addMessage(QStringLiteral("Isto remove todas as etiquetas em fila. Não podem ser recuperadas."));
    dialog->addAction(trKey(QStringLiteral("common.cancel")), QColor(0x94, 0xA3, 0xB8));
    dialog->addFilledAction(QStringLiteral("Limpar"), QColor(0xEF, 0x44, 0x44));
    m_dialog = dialog;
    QPointer<HomeQueueView> self(this);
    connect(dialog, &QvDialog::finished, dialog, [self](int result) {
        if (self)
            self->onClearAnswer(result);
    });
    dialog->open(this);
}

void HomeQueueView::onClearAnswer(int result)
{
    m_dialog = nullptr;
    if (result != 1 || !m_ctrl)
        return;
    QPointer<HomeQueueView> self(this);
    detach([](QPointer<HomeQueueView> self, QPointer<HomeController> ctrl) -> QCoro::Task<void> {
        int cleared = 0;
        try {
            cleared = co_await ctrl->clearAllPending();
        } catch (const std::exception &e) {
            consoleLine(kTag, QStringLiteral("clearAllPending failed: ") + QString::fromUtf8(e.what()));
        }
        if (self)
            showNotice(queue::clearedNotice(cleared));
    }(self, m_ctrl));
}

} // namespace qv
