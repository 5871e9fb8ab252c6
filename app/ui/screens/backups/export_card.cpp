/*
 * Builds the export card and the dialog that confirms the target folder. ExportCard creates its
 * widgets once in the constructor and then gets state and callbacks through setInput, which pushes
 * each value down to the sections, buttons and history table. User actions travel the other way
 * through the stored callbacks, so the card decides nothing itself and shows a change when the
 * next setInput brings it. openPreflightDialog stands apart from the card: it asks for a folder
 * and hands the answer to a callback at most once.
 */
#include "ui/screens/backups/export_card.h"

#include "platform/file_picker.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/screens/backups/backups_format.h"
#include "ui/screens/backups/export_sections.h"
#include "ui/shell/flow_layout.h"
#include "utils/detach.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv::backups {

namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setStyleSheet(
        QStringLiteral("color:%1; font-size:11px; font-weight:700; letter-spacing:1px;").arg(QvColors::textMuted.name()));
    return l;
}

// Bare declarations without a selector. The frames wrap them in an object-name rule, because a
// bare sheet on a frame would also draw the border around its child widgets.
const QString kBoxStyle = QStringLiteral(
    "border:1px solid rgba(255,255,255,30); border-radius:10px; background:rgba(255,255,255,8);");

} // namespace

// The button and a click on the row itself both end in m_openFn with the record's path.
ExportHistoryRow::ExportHistoryRow(const ExportRecord &record, std::function<void(const QString &)> open, QWidget *parent)
    : QFrame(parent)
    , m_record(record)
    , m_openFn(std::move(open))
{
    setObjectName(QStringLiteral("qv_history_row"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->addWidget(new LineIconView(LineIcon::folder, QvColors::purpleLight, 18, this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_date = new PlainLabel(humanDate(record.exportedAt), this);
    m_date->setStyleSheet(QStringLiteral("color:%1; font-size:13px; font-weight:700;").arg(QvColors::text.name()));
    // With 120 parts the text is "120 peças  ·  " followed by what humanBytes makes of the size.
    m_detail = new PlainLabel(QStringLiteral("%1 peças  ·  %2").arg(record.parts).arg(humanBytes(record.sizeBytes)), this);
    m_detail->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(QvColors::textMuted.name()));
    texts->addWidget(m_date);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    m_open = new QToolButton(this);
    m_open->setToolTip(QStringLiteral("Abrir"));
    m_open->setIcon(lineIcon(LineIcon::openInNew, QvColors::text, 16));
    m_open->setAutoRaise(true);
    m_open->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_open);
    connect(m_open, &QToolButton::clicked, this, [this] {
        if (m_openFn)
            m_openFn(m_record.path);
    });
}

QString ExportHistoryRow::dateText() const { return m_date->text(); }
QString ExportHistoryRow::detailText() const { return m_detail->text(); }

// The row receives the release even after the pointer was dragged off it, so the rect test lets
// the user cancel a click by moving away. A left click on the button is consumed there and does
// not open the record a second time.
void ExportHistoryRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_openFn)
        m_openFn(m_record.path);
    QFrame::mouseReleaseEvent(event);
}

// Creates the empty-state box and the list frame side by side in one column; setRecords shows one
// of them. The list starts hidden, so the empty text is what appears until records arrive.
HistoryTable::HistoryTable(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qv_history_table"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(caption(QStringLiteral("HISTÓRICO"), this));
    m_emptyBox = new QFrame(this);
    m_emptyBox->setObjectName(QStringLiteral("qv_history_empty"));
    m_emptyBox->setStyleSheet(QStringLiteral("#qv_history_empty {") + kBoxStyle + QLatin1Char('}'));
    auto *e = new QVBoxLayout(m_emptyBox);
    e->setContentsMargins(14, 12, 14, 12);
    m_empty = new PlainLabel(QStringLiteral("Sem exportações nesta pasta. Carrega em \"Exportar agora\" para criar a primeira."),
                             m_emptyBox);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color:%1; font-size:12.5px;").arg(QvColors::textMuted.name()));
    e->addWidget(m_empty);
    col->addWidget(m_emptyBox);
    m_list = new QFrame(this);
    m_list->setObjectName(QStringLiteral("qv_history_list"));
    m_list->setStyleSheet(QStringLiteral("#qv_history_list {") + kBoxStyle + QLatin1Char('}'));
    auto *l = new QVBoxLayout(m_list);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    col->addWidget(m_list);
    m_list->hide();
}

// Rebuilds the rows just when the records differ from those on display, in content or in order.
// The callback is replaced on every call, even when the rows stay.
void HistoryTable::setRecords(const QList<ExportRecord> &records, std::function<void(const QString &)> open)
{
    m_openFn = std::move(open);
    // One key per record holds all that a row depends on: path "/a" exported at 1000 ms with 5
    // parts and 2048 bytes gives "/a|1000|5|2048".
    QStringList keys;
    for (const ExportRecord &r : records)
        keys << QStringLiteral("%1|%2|%3|%4").arg(r.path).arg(r.exportedAt.toMSecsSinceEpoch()).arg(r.parts).arg(r.sizeBytes);
    // Visibility is set before the early return below, so it is right even when the rows are kept.
    m_emptyBox->setVisible(records.isEmpty());
    m_list->setVisible(!records.isEmpty());
    if (keys == m_shown)
        return;
    m_shown = keys;
    auto *layout = static_cast<QVBoxLayout *>(m_list->layout());
    // takeAt hands over the layout item but not its widget, so both are deleted here. This removes
    // the separator lines as well as the rows, after which the pointers in m_rows are stale and
    // must be cleared.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    QPointer<HistoryTable> self(this);
    // Rows look up m_openFn at click time instead of holding a copy. Without this, rows kept by
    // the early return would go on calling the callback of an older setRecords.
    const auto openVia = [self](const QString &path) {
        if (self && self->m_openFn)
            self->m_openFn(path);
    };
    for (qsizetype i = 0; i < records.size(); ++i) {
        // A separator goes before each row but the first, so three records give two lines and five
        // layout items.
        if (i) {
            auto *line = new QFrame(m_list);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background:rgba(255,255,255,26);"));
            layout->addWidget(line);
        }
        auto *row = new ExportHistoryRow(records.at(i), openVia, m_list);
        m_rows << row;
        layout->addWidget(row);
    }
}

// The order of the blocks below is the order on screen, as each one is appended to body().
// State-dependent texts, button actions and visibility are left to setInput, which has to run
// before the card is meaningful.
ExportCard::ExportCard(QWidget *parent)
    : Panel(LineIcon::folderZip, QvColors::purple, QColor(0x63, 0x66, 0xF1), QStringLiteral("Exportações"),
            QStringLiteral("Geração de cópias legíveis (CSV + opt-in imagens) para arquivo, auditoria ou migração."), parent)
{
    setObjectName(QStringLiteral("qv_export_card"));
    // 1. The feature row.
    auto *feature = new QHBoxLayout;
    auto *featureTexts = new QVBoxLayout;
    m_featureText = new PlainLabel(this);
    m_featureText->setStyleSheet(QStringLiteral("color:%1; font-size:14px; font-weight:700;").arg(QvColors::text.name()));
    auto *featureHint = new PlainLabel(QStringLiteral("Quando desligada, o botão \"Exportar agora\" fica indisponível."), this);
    featureHint->setWordWrap(true);
    featureHint->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(QvColors::textMuted.name()));
    featureTexts->addWidget(m_featureText);
    featureTexts->addWidget(featureHint);
    feature->addLayout(featureTexts, 1);
    m_switch = new ToggleSwitch(this);
    m_switch->setObjectName(QStringLiteral("qv_export_feature_switch"));
    feature->addWidget(m_switch, 0, Qt::AlignVCenter);
    body()->addLayout(feature);
    // Listens to clicked, not toggled, so a programmatic setChecked does not come back as a user
    // request. m_toggle is read at click time and may be replaced by setInput.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_toggle)
            m_toggle(on);
    });

    // 2. The folder box.
    auto *folderBox = new QFrame(this);
    folderBox->setObjectName(QStringLiteral("qv_folder_box"));
    folderBox->setStyleSheet(QStringLiteral("#qv_folder_box {") + kBoxStyle + QLatin1Char('}'));
    auto *fb = new QVBoxLayout(folderBox);
    fb->setContentsMargins(14, 12, 14, 12);
    fb->setSpacing(8);
    fb->addWidget(caption(QStringLiteral("PASTA ACTUAL"), folderBox));
    m_folder = new PlainLabel(folderBox);
    m_folder->setObjectName(QStringLiteral("qv_current_folder"));
    m_folder->setWordWrap(true);
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_folder->setStyleSheet(QStringLiteral("color:%1; font-family:monospace; font-size:12.5px;").arg(QvColors::text.name()));
    fb->addWidget(m_folder);
    auto *buttons = new QWidget(folderBox);
    auto *flow = new FlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_change = new SmallButton(LineIcon::folderOpen, QStringLiteral("Alterar"), buttons);
    m_reset = new SmallButton(LineIcon::restore, QStringLiteral("Repor pasta original"), buttons);
    m_view = new SmallButton(LineIcon::eye, QStringLiteral("Ver"), buttons);
    flow->addWidget(m_change);
    flow->addWidget(m_reset);
    flow->addWidget(m_view);
    fb->addWidget(buttons);
    body()->addWidget(folderBox);

    // 3, 4. Retention and schedule.
    m_retention = new RetentionSection(this);
    body()->addWidget(m_retention);
    m_schedule = new ScheduleSection(this);
    body()->addWidget(m_schedule);

    // 5. The run area.
    m_runForm = new QWidget(this);
    auto *rf = new QVBoxLayout(m_runForm);
    rf->setContentsMargins(0, 0, 0, 0);
    rf->setSpacing(6);
    m_bar = new RunBar(m_runForm);
    m_runText = new PlainLabel(m_runForm);
    m_runText->setWordWrap(true);
    m_runText->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(QvColors::textMuted.name()));
    rf->addWidget(m_bar);
    rf->addWidget(m_runText);
    body()->addWidget(m_runForm);
    m_export = new FilledButton(LineIcon::download, QStringLiteral("Exportar agora"), QvColors::purple, this);
    body()->addWidget(m_export, 0, Qt::AlignLeft);

    // 6. History.
    m_history = new HistoryTable(this);
    body()->addWidget(m_history);
}

// Can be called repeatedly with a full snapshot; nothing is merged with the previous input except
// the history rows, which are reused when equal.
void ExportCard::setInput(const ExportCardInput &in, const ExportCardActions &a)
{
    m_toggle = a.toggleExportEnabled;
    {
        // Keeps the switch from emitting signals while the state is pushed in, and so prevents a
        // feedback loop with listeners.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(in.exportEnabled);
    }
    m_featureText->setText(in.exportEnabled ? QStringLiteral("Funcionalidade activa")
                                            : QStringLiteral("Funcionalidade desligada"));
    m_folder->setText(in.currentFolder.isEmpty() ? QStringLiteral("—") : in.currentFolder);
    // An empty Action replaces the callback while the feature is off, so changing or resetting the
    // folder cannot be triggered. Viewing depends on there being a folder, not on the feature.
    m_change->setAction(in.exportEnabled ? a.changeFolder : Action());
    m_reset->setAction(in.exportEnabled ? a.resetFolder : Action());
    m_view->setAction(in.currentFolder.isEmpty() ? Action() : a.openCurrentFolder);
    m_retention->setInput(in.exportEnabled, in.keepCount, int(in.history.size()), a.changeKeepCount);
    m_schedule->setInput(in.exportEnabled, in.schedule, a.saveSchedule);

    // The progress form and the export button exclude each other, so a second export cannot be
    // started from the card during a run.
    m_runForm->setVisible(in.running);
    m_export->setVisible(!in.running);
    if (in.running) {
        const ExportProgress &p = in.progress;
        // A total of 0 means no fraction is known and also avoids dividing by zero. Otherwise 30
        // of 120 gives 0.25, and a count beyond the total is held at 1.0.
        m_bar->setFraction(p.total == 0 ? std::nullopt
                                        : std::optional<double>(std::clamp(double(p.done) / double(p.total), 0.0, 1.0)));
        QString text = QStringLiteral("A exportar %1: %2 / %3").arg(p.phase).arg(p.done).arg(p.total);
        // The path is appended rather than passed through arg, so a percent sign in it is not
        // taken for a placeholder.
        if (p.path)
            text += QStringLiteral("  ·  ") + *p.path;
        m_runText->setText(text);
    } else {
        // Clears what the last run left behind, so the next one does not start from an old
        // fraction.
        m_bar->setFraction(0.0);
    }
    m_export->setAction(in.exportEnabled ? a.exportNow : Action());
    m_history->setRecords(in.history, a.openRecord);
}

// Calls answer with the shown folder, with a folder picked for this time, or with nullopt when the
// dialog ends any other way. The dialog has no parent and deletes itself after finishing, so
// callers must not keep the returned pointer beyond that.
QvDialog *openPreflightDialog(QWidget *anchor, const QString &folder, std::function<void(std::optional<QString>)> answer)
{
    auto *dialog = new QvDialog(QStringLiteral("Confirmar pasta"));
    dialog->setObjectName(QStringLiteral("qv_preflight_dialog"));
    auto *intro = new PlainLabel(QStringLiteral("A exportação vai escrever em:"));
    intro->setStyleSheet(QStringLiteral("color:%1; font-size:13px;").arg(QvColors::text.name()));
    dialog->contentLayout()->addWidget(intro);
    auto *box = new PlainLabel(folder);
    box->setObjectName(QStringLiteral("qv_preflight_folder"));
    box->setWordWrap(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setStyleSheet(
        QStringLiteral("color:%1; font-family:monospace; font-size:12.5px; padding:10px 12px;").arg(QvColors::text.name())
        + kBoxStyle);
    dialog->contentLayout()->addWidget(box);
    auto *note = new PlainLabel(
        QStringLiteral("Podes escolher uma pasta diferente só desta vez (ex: disco externo) sem alterar a "
                       "configuração permanente."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(QvColors::textMuted.name()));
    dialog->contentLayout()->addWidget(note);
    dialog->addAction(QStringLiteral("Cancelar"), QvColors::textMuted);
    // The returned number is part of the button's object name, which is how the button is found
    // again below.
    const int other = dialog->addAction(QStringLiteral("Pasta diferente…"), QvColors::text);
    if (auto *pick = dialog->findChild<QPushButton *>(QStringLiteral("qv_dialog_action_%1").arg(other)))
        pick->setIcon(lineIcon(LineIcon::folderOpen, QvColors::text, 16));
    dialog->addFilledAction(QStringLiteral("Usar esta pasta"), QvColors::purple, lineIcon(LineIcon::check, Qt::white, 16));

    // Shared by the finished handler and the picker coroutine. Whichever sets it first gives the
    // answer, and the other then stays silent.
    auto answered = std::make_shared<bool>(false);
    auto reply = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(answer));
    // "Pasta diferente…" keeps the dialog open while the folder picker is shown.
    if (auto *pick = dialog->findChild<QPushButton *>(QStringLiteral("qv_dialog_action_%1").arg(other))) {
        // Drops the dialog's own reaction to this button, which would otherwise end it. It must
        // come before the new connection, which also has the dialog as its context and would be
        // removed too.
        QObject::disconnect(pick, &QPushButton::clicked, dialog, nullptr);
        QPointer<QvDialog> guard(dialog);
        QObject::connect(pick, &QPushButton::clicked, dialog, [guard, folder, answered, reply] {
            // The lambda captures nothing and takes its values as parameters, because parameters
            // are copied into the coroutine frame and survive the wait. Captures would belong to
            // the lambda object, which is gone once the click handler returns.
            auto run = [](QPointer<QvDialog> d, QString start, std::shared_ptr<bool> done,
                          std::shared_ptr<std::function<void(std::optional<QString>)>> r) -> QCoro::Task<void> {
                FilePicker *picker = FilePicker::current();
                if (!picker)
                    co_return;
                const QString title = QStringLiteral("Pasta diferente…");
                // A folder that does not exist, such as one on an unplugged disk, is not offered
                // as the starting point.
                const QString initial = QFileInfo(start).isDir() ? start : QString();
                const std::optional<QString> chosen = co_await picker->getDirectoryPath(title, initial);
                // While the picker was open the dialog may have been destroyed, closed or
                // answered, so all of that is checked again. If the user just cancels the picker,
                // the dialog stays open for another choice.
                if (!d || !d->isOpen() || *done || !chosen || chosen->isEmpty())
                    co_return;
                *done = true;
                // The flag is already set here, so the finished handler triggered by closing does
                // not report a nullopt before the chosen folder is delivered.
                d->done(-2);
                (*r)(*chosen);
            };
            detach(run(guard, folder, answered, reply));
        });
    }
    // Result 2 accepts the folder shown and any other result counts as a refusal. Adding or
    // reordering actions therefore means checking this number.
    QObject::connect(dialog, &QvDialog::finished, dialog, [dialog, folder, answered, reply](int result) {
        dialog->deleteLater();
        if (*answered)
            return;
        *answered = true;
        (*reply)(result == 2 ? std::optional<QString>(folder) : std::nullopt);
    });
    // Opened last, so the handlers are in place before the dialog can finish.
    dialog->open(anchor);
    return dialog;
}

} // namespace qv::backups
