#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace qv {

// The frame of a screen's page: outer margin 24 left, top and right and 16 below; a header row
// with the title (24, weight 800, spacing -0.5) over the subtitle (14, weight 500, #94A3B8) on
// the left and the actions on the right; a gap of 24; the child filling the rest.
class QvPageFrame : public QWidget
{
    Q_OBJECT

public:
    explicit QvPageFrame(const QString &title, const QString &subtitle = QString(), QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    // Appends an action to the right of the header (in the order given).
    void addAction(QWidget *action);
    // Sets the child (the frame takes it).
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QHBoxLayout *m_actions;
    QVBoxLayout *m_layout;
    QWidget *m_child = nullptr;
};

} // namespace qv
