#pragma once

#include "data/export/export_service.h"
#include "data/export/export_types.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QVariantAnimation;

namespace qv::backups {

class FreqChip;
class ToggleSwitch;

// How many past exports the folder keeps: a badge "N / 30", the explanation, a slider 1..30
// (its value floats above the handle while it is held) and, when the next export will delete
// folders, an amber warning.
class RetentionSection : public QWidget
{
    Q_OBJECT

public:
    explicit RetentionSection(QWidget *parent = nullptr);
    void setInput(bool exportEnabled, int keepCount, int historyCount, std::function<void(int)> changeKeepCount);

    QSlider *slider() const { return m_slider; }
    QLabel *badge() const { return m_badge; }
    QLabel *warning() const { return m_warning; }
    QLabel *valueLabel() const { return m_value; }

private:
    void placeValueLabel();

    QLabel *m_badge;
    QSlider *m_slider;
    QLabel *m_value;
    QLabel *m_warning;
    std::function<void(int)> m_change;
};

// The automatic export: a switch, then (while on) the frequency, time, weekday or day of the
// month and the next-run and last-run lines, fading in and out over detailsFadeMs. The edit in
// progress (_draft) survives redraws of the screen that hand in the same settings.
class ScheduleSection : public QWidget
{
    Q_OBJECT

public:
    static constexpr int detailsFadeMs = 180;

    explicit ScheduleSection(QWidget *parent = nullptr);
    void setInput(bool exportEnabled, const ExportSchedule &schedule, std::function<void(const ExportSchedule &)> save);

    static bool isStructurallyDifferent(const ExportSchedule &a, const ExportSchedule &b);
    const ExportSchedule &draft() const { return m_draft; }
    // Applies an edit: shown at once, then saved.
    void push(const ExportSchedule &s);
    // Opens the time picker.
    void pickTime();

    ToggleSwitch *enabledSwitch() const { return m_switch; }
    QLabel *hint() const { return m_hint; }
    QWidget *details() const { return m_details; }
    QList<FreqChip *> frequencyChips() const { return m_freqChips; }
    QList<FreqChip *> weekdayChips() const { return m_dayChips; }
    QPushButton *timeButton() const { return m_time; }
    QComboBox *dayOfMonth() const { return m_dom; }
    QWidget *weekdayRow() const { return m_weekRow; }
    QWidget *monthRow() const { return m_monthRow; }
    QLabel *nextRunLine() const { return m_next; }
    QLabel *lastRunLine() const { return m_last; }
    // Runs while the details fade in or out. Fading out, the details are hidden at once and a
    // picture of them fades in their place.
    QVariantAnimation *detailsFade() const { return m_fade; }
    QWidget *detailsPicture() const { return m_picture; }

private:
    void refresh();
    void showDetails(bool on);
    void fadeStep(double opacity);
    void fadeEnded();

    bool m_enabled = true;
    bool m_hasDraft = false;
    ExportSchedule m_draft;
    ExportSchedule m_handedIn;
    std::function<void(const ExportSchedule &)> m_save;
    ToggleSwitch *m_switch;
    QLabel *m_hint;
    QWidget *m_details;
    QList<FreqChip *> m_freqChips;
    QList<FreqChip *> m_dayChips;
    QPushButton *m_time;
    QWidget *m_weekRow;
    QWidget *m_monthRow;
    QComboBox *m_dom;
    QLabel *m_next;
    QLabel *m_last;
    QWidget *m_picture; // a FadingPicture
    QVariantAnimation *m_fade;
    bool m_detailsOn = false;
};

} // namespace qv::backups
