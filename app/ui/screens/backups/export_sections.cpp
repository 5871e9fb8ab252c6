/*
 * Builds the retention and schedule controls of the export screen as two widgets fed from outside.
 * Settings enter through setInput together with the callback that takes edits back out, and
 * neither widget stores anything permanently. The retention slider reports each value change
 * straight to its callback. The schedule keeps a draft: each edit makes a changed copy, push
 * redraws from it and then saves it, and setInput decides whether incoming settings replace it.
 * Showing or hiding the schedule's details runs through one animation, which fades either the live
 * widgets or a picture of them.
 */
#include "ui/screens/backups/export_sections.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_combo_box.h"
#include "ui/design/qv_label.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/screens/backups/backups_format.h"
#include "ui/screens/backups/backups_parts.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qv::backups {

namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setStyleSheet(
        QStringLiteral("color:%1; font-size:11px; font-weight:700; letter-spacing:1px;").arg(QvColors::textMuted.name()));
    return l;
}

QLabel *body(const QString &text, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:%1; font-size:12.5px;").arg(QvColors::textMuted.name()));
    return l;
}

// The order matters: refresh turns a chip's index directly into an ExportFrequency, so these
// labels must follow the enum's values.
const QStringList kFrequencies{QStringLiteral("Diária"), QStringLiteral("Semanal"), QStringLiteral("Mensal")};
// A day's number in the schedule is its index here plus one, so "Seg" is 1 and "Dom" is 7.
const QStringList kWeekdays{QStringLiteral("Seg"), QStringLiteral("Ter"), QStringLiteral("Qua"), QStringLiteral("Qui"),
                            QStringLiteral("Sex"), QStringLiteral("Sáb"), QStringLiteral("Dom")};

// A chevron pointing up or down, for the time box's step buttons.
QIcon chevronIcon(bool up)
{
    // At a device pixel ratio of 2 these 24 pixels make a 12 by 12 canvas, which is the coordinate
    // range the points below use and the icon size pickTime asks for.
    QPixmap pm(24, 24);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xE9, 0xE3, 0xFF), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // y grows downwards, so for "up" the outer ends sit at 7.5 and the middle point at 4.5, above
    // them.
    const double y0 = up ? 7.5 : 4.5, y1 = up ? 4.5 : 7.5;
    p.drawPolyline(QPolygonF{QPointF(2.5, y0), QPointF(6, y1), QPointF(9.5, y0)});
    p.end();
    return QIcon(pm);
}

// A slider that tells where its handle is drawn.
class KeepSlider : public QSlider
{
public:
    explicit KeepSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}
    // Asks the style for the handle's rectangle, in the slider's own coordinates. It has to live
    // in a subclass because initStyleOption is protected.
    QRect handleRect() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    }
};

// The picture of the details drawn in their place while they fade out.
class FadingPicture : public QWidget
{
public:
    explicit FadingPicture(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // Takes the height the details had, so what lies below stays put during the fade. The height
    // is converted from device pixels: a picture 300 pixels high at ratio 2 gives a widget 150
    // high. A null picture collapses it to nothing.
    void setPicture(const QPixmap &picture)
    {
        m_picture = picture;
        if (picture.isNull())
            setFixedHeight(0);
        else
            setFixedHeight(qRound(picture.height() / picture.devicePixelRatio()));
        update();
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    double m_opacity = 1.0;
};

} // namespace

// Lays out the fixed parts once. The badge, slider position and warning get their real content
// from setInput, which also supplies the callback.
RetentionSection::RetentionSection(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qv_retention_section"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(caption(QStringLiteral("RETENÇÃO"), this));
    head->addStretch(1);
    m_badge = new PlainLabel(this);
    m_badge->setStyleSheet(QStringLiteral("color:%1; background:rgba(139,92,246,40); border-radius:8px; padding:2px 8px;"
                                          " font-size:11.5px; font-weight:700;")
                               .arg(QvColors::purpleLight.name()));
    head->addWidget(m_badge);
    col->addLayout(head);
    col->addWidget(body(QStringLiteral("Quantas exportações com sucesso queres manter na pasta. As mais antigas para além "
                                       "desse limite são apagadas automaticamente após cada exportação."),
                        this));
    auto *row = new QHBoxLayout;
    row->addWidget(body(QStringLiteral("1"), this));
    m_slider = new KeepSlider(this);
    m_slider->setRange(ExportService::minKeep, ExportService::maxKeep);
    m_slider->setSingleStep(1);
    // A page step of one makes a click in the groove or a Page key move by a single export, like
    // the arrow keys.
    m_slider->setPageStep(1);
    // With tracking on, valueChanged fires during the drag and not just on release, which keeps
    // the floating number in step with the handle.
    m_slider->setTracking(true);
    // Drawn faded while the export feature is off, so it does not look usable.
    auto *fade = new QGraphicsOpacityEffect(m_slider);
    fade->setOpacity(1.0);
    m_slider->setGraphicsEffect(fade);
    row->addWidget(m_slider, 1);
    row->addWidget(body(QStringLiteral("30"), this));
    col->addLayout(row);
    m_warning = new PlainLabel(this);
    m_warning->setStyleSheet(QStringLiteral("color:%1; font-size:12px; font-weight:600;").arg(QvColors::warning.name()));
    m_warning->hide();
    col->addWidget(m_warning);
    // The value floats above the handle while the slider is held.
    m_value = new PlainLabel(this);
    m_value->setObjectName(QStringLiteral("qv_retention_value"));
    m_value->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_value->setAlignment(Qt::AlignCenter);
    m_value->setStyleSheet(QStringLiteral("color:white; background:%1; border-radius:8px; padding:3px 9px;"
                                          " font-size:12px; font-weight:700;")
                               .arg(QvColors::purple.name()));
    m_value->hide();
    // The label is in no layout, so it is placed by hand before it is shown; otherwise it would
    // appear for a moment where the last drag left it. raise keeps it above its siblings.
    connect(m_slider, &QSlider::sliderPressed, this, [this] {
        placeValueLabel();
        m_value->show();
        m_value->raise();
    });
    connect(m_slider, &QSlider::sliderReleased, m_value, &QWidget::hide);
    // Keyboard and wheel changes arrive here too. They are reported like a drag, but the floating
    // label is left alone because it is shown only while the handle is held.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (m_slider->isSliderDown())
            placeValueLabel();
        if (m_change)
            m_change(v);
    });
}

// Puts the label centred above the handle, translating the handle's position from slider to
// section coordinates because the label is a child of the section.
void RetentionSection::placeValueLabel()
{
    m_value->setText(QString::number(m_slider->value()));
    // Resized before the measurements below, as the width depends on the number of digits.
    m_value->adjustSize();
    const QRect handle = static_cast<KeepSlider *>(m_slider)->handleRect();
    const QPoint top = m_slider->mapTo(this, QPoint(handle.center().x(), handle.top()));
    // Keeps the label inside the section: with the handle centre at 10 and a label 30 wide, the
    // wanted -5 becomes 0. The inner max stops the upper bound from dropping below zero when the
    // section is narrower than the label, which std::clamp does not allow.
    const int x = std::clamp(top.x() - m_value->width() / 2, 0, std::max(0, width() - m_value->width()));
    // Leaves a gap of 6 pixels above the handle, or sits at the section's top edge when there is
    // less room than that.
    const int y = std::max(0, top.y() - m_value->height() - 6);
    m_value->move(x, y);
}

// Safe to call at each redraw, including in the middle of a drag.
void RetentionSection::setInput(bool exportEnabled, int keepCount, int historyCount, std::function<void(int)> changeKeepCount)
{
    m_change = std::move(changeKeepCount);
    m_badge->setText(QStringLiteral("%1 / %2").arg(keepCount).arg(ExportService::maxKeep));
    // Without the blocker, setting the slider from the owner's value would send that value back
    // through m_change as if the user had chosen it.
    const QSignalBlocker block(m_slider);
    // While the handle is held the user's position wins; an incoming value would pull it from
    // under the pointer.
    if (!m_slider->isSliderDown())
        m_slider->setValue(std::clamp(keepCount, ExportService::minKeep, ExportService::maxKeep));
    m_slider->setEnabled(exportEnabled);
    if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_slider->graphicsEffect()))
        fade->setOpacity(exportEnabled ? 1.0 : 0.35);
    // Counts the history entries above the limit: 14 entries with 10 kept give 4, while 8 with 10
    // give 0 and hide the warning. The upper bound keeps the number to three digits.
    const int surplus = std::clamp(historyCount - keepCount, 0, 999);
    m_warning->setVisible(surplus > 0);
    m_warning->setText(QStringLiteral("Próxima exportação irá apagar %1 %2.")
                           .arg(surplus)
                           .arg(surplus == 1 ? QStringLiteral("pasta antiga") : QStringLiteral("pastas antigas")));
}

// Builds all the controls once, for each frequency, and connects the edits. Texts, selections and
// chip actions are left to refresh, which runs from setInput and from push.
ScheduleSection::ScheduleSection(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qv_schedule_section"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(caption(QStringLiteral("EXPORTAÇÃO AUTOMÁTICA"), this));
    head->addStretch(1);
    m_switch = new ToggleSwitch(this);
    head->addWidget(m_switch);
    col->addLayout(head);
    m_hint = body(QString(), this);
    col->addWidget(m_hint);

    m_details = new QWidget(this);
    auto *d = new QVBoxLayout(m_details);
    d->setContentsMargins(0, 4, 0, 0);
    d->setSpacing(10);
    auto *freq = new QHBoxLayout;
    freq->setSpacing(6);
    for (const QString &label : kFrequencies) {
        auto *chip = new FreqChip(label, m_details);
        m_freqChips << chip;
        freq->addWidget(chip);
    }
    freq->addStretch(1);
    d->addLayout(freq);

    auto *timeRow = new QHBoxLayout;
    timeRow->addWidget(new LineIconView(LineIcon::clock, QvColors::textMuted, 14, m_details));
    timeRow->addWidget(body(QStringLiteral("Hora:"), m_details));
    m_time = new QPushButton(m_details);
    m_time->setObjectName(QStringLiteral("qv_schedule_time"));
    m_time->setCursor(Qt::PointingHandCursor);
    m_time->setStyleSheet(QStringLiteral("QPushButton { color:%1; font-family:monospace; font-size:13px; font-weight:700;"
                                         " background:rgba(255,255,255,12); border:1px solid rgba(255,255,255,40);"
                                         " border-radius:8px; padding:4px 10px; }"
                                         " QPushButton:disabled { color:#475569; }")
                              .arg(QvColors::text.name()));
    timeRow->addWidget(m_time);
    timeRow->addStretch(1);
    d->addLayout(timeRow);

    m_weekRow = new QWidget(m_details);
    auto *week = new QVBoxLayout(m_weekRow);
    week->setContentsMargins(0, 0, 0, 0);
    week->addWidget(body(QStringLiteral("Dia da semana"), m_weekRow));
    auto *days = new QHBoxLayout;
    days->setSpacing(4);
    for (const QString &label : kWeekdays) {
        auto *chip = new FreqChip(label, m_weekRow);
        m_dayChips << chip;
        days->addWidget(chip);
    }
    days->addStretch(1);
    week->addLayout(days);
    d->addWidget(m_weekRow);

    m_monthRow = new QWidget(m_details);
    auto *month = new QHBoxLayout(m_monthRow);
    month->setContentsMargins(0, 0, 0, 0);
    month->addWidget(body(QStringLiteral("Dia do mês:"), m_monthRow));
    m_dom = new QvComboBox(m_monthRow);
    // Day n sits at index n - 1, which refresh relies on when selecting. The day is also stored as
    // item data, and that is what an edit reads back.
    for (int day = 1; day <= 28; ++day)
        m_dom->addItem(QString::number(day), day);
    month->addWidget(m_dom);
    month->addWidget(body(QStringLiteral("(limitado a 28 para ser válido em todos os meses)"), m_monthRow), 1);
    d->addWidget(m_monthRow);

    auto *box = new QFrame(m_details);
    box->setObjectName(QStringLiteral("qv_schedule_next"));
    box->setStyleSheet(QStringLiteral("#qv_schedule_next { border:1px solid rgba(255,255,255,30); border-radius:10px;"
                                      " background:rgba(255,255,255,8); }"));
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 8, 12, 8);
    boxRow->addWidget(new LineIconView(LineIcon::calendar, QvColors::purpleLight, 16, box), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    m_next = new PlainLabel(box);
    m_next->setStyleSheet(QStringLiteral("color:%1; font-size:12.5px; font-weight:600;").arg(QvColors::text.name()));
    m_last = body(QString(), box);
    lines->addWidget(m_next);
    lines->addWidget(m_last);
    boxRow->addLayout(lines, 1);
    d->addWidget(box);
    // Starts hidden to agree with m_detailsOn being false; showDetails acts only on a change of
    // that flag.
    m_details->hide();
    col->addWidget(m_details);
    // Sits directly after the details in the same column, so when they are hidden the picture
    // takes over their place.
    m_picture = new FadingPicture(this);
    m_picture->hide();
    col->addWidget(m_picture);
    m_fade = new QVariantAnimation(this);
    m_fade->setObjectName(QStringLiteral("qv_schedule_details_fade"));
    m_fade->setDuration(detailsFadeMs);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { fadeStep(v.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] { fadeEnded(); });

    // Both this and the combo's activated signal fire for user actions only, so the values refresh
    // sets in code cannot start a save.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { push(m_draft.copyWith({.enabled = on})); });
    connect(m_time, &QPushButton::clicked, this, [this] { pickTime(); });
    connect(m_dom, &QComboBox::activated, this,
            [this](int index) { push(m_draft.copyWith({.dayOfMonth = m_dom->itemData(index).toInt()})); });
}

// Compares the settings a user can edit and leaves out lastRunAt, so a finished run alone does not
// count as new settings and does not discard the draft.
bool ScheduleSection::isStructurallyDifferent(const ExportSchedule &a, const ExportSchedule &b)
{
    return a.enabled != b.enabled || a.frequency != b.frequency || a.hour != b.hour || a.minute != b.minute
        || a.weekday != b.weekday || a.dayOfMonth != b.dayOfMonth;
}

// Compares the incoming schedule with the one handed in last time, not with the draft. If 09:00
// was handed in and the user picks 10:00, a redraw that still brings 09:00 leaves the draft at
// 10:00. Once different settings arrive, they replace the draft.
void ScheduleSection::setInput(bool exportEnabled, const ExportSchedule &schedule,
                               std::function<void(const ExportSchedule &)> save)
{
    m_enabled = exportEnabled;
    m_save = std::move(save);
    if (!m_hasDraft || isStructurallyDifferent(m_handedIn, schedule)) {
        m_draft = schedule;
        m_hasDraft = true;
    } else if (schedule.lastRunAt) {
        // The settings are unchanged but a run may have happened, so its time is passed on to the
        // draft. An empty time leaves the draft's value as it is.
        m_draft.lastRunAt = schedule.lastRunAt;
    }
    m_handedIn = schedule;
    refresh();
}

// The draft is updated and drawn before the save, so the controls respond without waiting for the
// owner to hand the settings back. With no save callback set, the edit stays in the draft.
void ScheduleSection::push(const ExportSchedule &s)
{
    m_draft = s;
    refresh();
    if (m_save)
        m_save(s);
}

void ScheduleSection::pickTime()
{
    // Has no parent, so the finished handler below is what deletes it.
    auto *dialog = new QvDialog(QStringLiteral("Hora da exportação"));
    dialog->setObjectName(QStringLiteral("qv_time_picker"));
    auto *edit = new QTimeEdit(QTime(m_draft.hour, m_draft.minute));
    edit->setObjectName(QStringLiteral("qv_time_picker_edit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    // Its own step arrows beside the box (the style's are squeezed by the box's padding).
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edit->setStyleSheet(QStringLiteral("QTimeEdit { color:white; background:#0B1220; border:1px solid #8B5CF6;"
                                       " border-radius:8px; padding:6px 10px; font-size:20px; font-family:monospace; }"));
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(edit, 1);
    auto *steps = new QVBoxLayout;
    steps->setSpacing(2);
    for (const bool up : {true, false}) {
        auto *step = new QToolButton;
        step->setObjectName(up ? QStringLiteral("qv_time_picker_up") : QStringLiteral("qv_time_picker_down"));
        step->setCursor(Qt::PointingHandCursor);
        step->setFixedSize(28, 20);
        step->setIcon(chevronIcon(up));
        step->setIconSize(QSize(12, 12));
        // Holding an arrow keeps stepping. Each step changes the section the edit's cursor is in,
        // hours or minutes.
        step->setAutoRepeat(true);
        step->setStyleSheet(
            QStringLiteral("QToolButton { background: rgba(139,92,246,40); border: 1px solid rgba(139,92,246,110);"
                           " border-radius: 6px; } QToolButton:hover { background: rgba(139,92,246,80); }"));
        connect(step, &QToolButton::clicked, edit, [edit, up] { up ? edit->stepUp() : edit->stepDown(); });
        steps->addWidget(step);
    }
    row->addLayout(steps);
    dialog->contentLayout()->addLayout(row);
    dialog->addAction(QStringLiteral("Cancelar"), QvColors::textMuted);
    dialog->addAction(QStringLiteral("OK"), QvColors::purpleLight);
    // The section can be destroyed while the picker is open; the guarded pointer then turns null
    // and the chosen time is dropped.
    QPointer<ScheduleSection> self(this);
    connect(dialog, &QvDialog::finished, dialog, [self, edit, dialog](int result) {
        const QTime t = edit->time();
        // Deleted later because this runs inside the dialog's own signal.
        dialog->deleteLater();
        // Any result other than 1 leaves the schedule alone. The time is applied to the draft as
        // it is now, not as it was when the picker opened, so changes made in between are kept.
        if (result == 1 && self)
            self->push(self->m_draft.copyWith({.hour = t.hour(), .minute = t.minute()}));
    });
    dialog->open(this);
}

// Redraws each control from the draft and m_enabled. It only reads the draft, so it can be
// repeated freely.
void ScheduleSection::refresh()
{
    const ExportSchedule &s = m_draft;
    {
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(s.enabled);
    }
    m_switch->setEnabled(m_enabled);
    m_hint->setText(s.enabled ? QStringLiteral("A app corre a exportação automaticamente — basta ficar aberta.")
                              : QStringLiteral("Quando activas, a app corre a exportação na frequência e hora escolhidas."));
    showDetails(s.enabled);
    for (int i = 0; i < m_freqChips.size(); ++i) {
        const auto f = ExportFrequency(i);
        m_freqChips[i]->setSelected(s.frequency == f);
        // While the export feature is off the chips get an empty action, though they still show
        // the current selection.
        m_freqChips[i]->setAction(m_enabled ? Action([this, f] { push(m_draft.copyWith({.frequency = f})); }) : Action());
    }
    // Pads both parts to two digits: hour 7 and minute 5 read "07:05".
    m_time->setText(QStringLiteral("%1:%2").arg(s.hour, 2, 10, QLatin1Char('0')).arg(s.minute, 2, 10, QLatin1Char('0')));
    m_time->setEnabled(m_enabled);
    m_weekRow->setVisible(s.frequency == ExportFrequency::weekly);
    for (int i = 0; i < m_dayChips.size(); ++i) {
        const int day = i + 1;
        m_dayChips[i]->setSelected(s.weekday == day);
        m_dayChips[i]->setAction(m_enabled ? Action([this, day] { push(m_draft.copyWith({.weekday = day})); }) : Action());
    }
    m_monthRow->setVisible(s.frequency == ExportFrequency::monthly);
    {
        const QSignalBlocker block(m_dom);
        // A day outside the list is shown as the nearest one in it, so 31 selects index 27, the
        // entry "28". The draft itself keeps its value.
        m_dom->setCurrentIndex(std::clamp(s.dayOfMonth, 1, 28) - 1);
    }
    m_dom->setEnabled(m_enabled);
    // While the schedule is off these lines are left as they were, since the details holding them
    // are hidden.
    if (s.enabled) {
        m_next->setText(QStringLiteral("Próxima execução: ") + humanFutureDate(s.nextRun()));
        m_last->setVisible(bool(s.lastRunAt));
        if (s.lastRunAt)
            m_last->setText(QStringLiteral("Última: ") + humanDate(*s.lastRunAt));
    }
}

// Switches the details on or off with a fade. The early return matters because refresh calls this
// on each redraw, and an unchanged state must not restart a running fade.
void ScheduleSection::showDetails(bool on)
{
    if (on == m_detailsOn)
        return;
    m_detailsOn = on;
    auto *picture = static_cast<FadingPicture *>(m_picture);
    // Where a fade still running has got to: the change goes on from there.
    double opacity = on ? 0.0 : 1.0;
    // Switching off when a fade in has reached 0.4 starts the fade out at 0.4, so the brightness
    // does not jump. A fade stopped midway does not emit finished, which is why its leftovers are
    // cleared right below.
    if (m_fade->state() == QAbstractAnimation::Running) {
        opacity = m_fade->currentValue().toDouble();
        m_fade->stop();
    }
    // Removing the effect also deletes it. This has to come before grab, or the picture would be
    // taken already faded and then faded a second time.
    m_details->setGraphicsEffect(nullptr);
    picture->setPicture({});
    picture->hide();
    if (!isVisible()) { // nothing on screen to fade
        m_details->setVisible(on);
        return;
    }
    if (on) {
        auto *effect = new QGraphicsOpacityEffect(m_details);
        effect->setOpacity(opacity);
        m_details->setGraphicsEffect(effect);
        m_details->show();
    } else {
        // Taken while the details are still laid out and showing, then swapped for them in the
        // same pass.
        picture->setPicture(m_details->grab());
        picture->setOpacity(opacity);
        m_details->hide();
        picture->show();
    }
    m_fade->setStartValue(opacity);
    m_fade->setEndValue(on ? 1.0 : 0.0);
    m_fade->start();
}

// m_detailsOn tells which side is fading: the live details through their effect when coming in,
// the picture when going out.
void ScheduleSection::fadeStep(double opacity)
{
    if (m_detailsOn) {
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_details->graphicsEffect()))
            effect->setOpacity(opacity);
    } else {
        static_cast<FadingPicture *>(m_picture)->setOpacity(opacity);
    }
}

// Reached only when a fade runs to its end. It clears both sides, whichever one was fading;
// setting an empty picture also frees the pixmap.
void ScheduleSection::fadeEnded()
{
    // The settled form: the details as they are, or nothing in their place.
    m_details->setGraphicsEffect(nullptr);
    auto *picture = static_cast<FadingPicture *>(m_picture);
    picture->setPicture({});
    picture->hide();
}

} // namespace qv::backups
