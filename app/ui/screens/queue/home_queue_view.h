#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace qv {

class HomeController;
class LabelCard;
class QvDialog;
class QvGhostButton;
class QvPageFrame;
class QvPrimaryButton;

// The print-queue screen: the labels HomeController holds as cards, selection, printing the
// selection or one label, fetching again and clearing every pending label. The first showing
// for a controller starts its queue machinery (getLoginUserData).
class HomeQueueView : public QWidget
{
    Q_OBJECT

public:
    explicit HomeQueueView(QWidget *parent = nullptr);

    HomeController *controller() const;
    QvPageFrame *frame() const { return m_frame; }
    QvGhostButton *refreshButton() const { return m_refresh; }
    QvGhostButton *clearButton() const { return m_clear; }
    QvPrimaryButton *printButton() const { return m_print; }
    QList<LabelCard *> cards() const;
    bool showsEmptyState() const;
    // The open clear confirmation, if any.
    QvDialog *clearDialog() const;

    // The clear-pending flow (the button's action when it is active).
    void startClearPending();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildBody();
    void followQueue();
    void updateButtons();
    void onClearAnswer(int result);

    QPointer<HomeController> m_ctrl;
    QvPageFrame *m_frame;
    QvGhostButton *m_refresh;
    QvGhostButton *m_clear;
    QvPrimaryButton *m_print;
    QScrollArea *m_scroll;
    QWidget *m_body = nullptr;
    QList<qint64> m_shownIds;
    QList<LabelCard *> m_cards;
    QPointer<QvDialog> m_dialog;
    bool m_activated = false;
};

} // namespace qv
