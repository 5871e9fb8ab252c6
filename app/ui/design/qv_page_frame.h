#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace qv {

class ElidedLabel;

// The frame of a screen's page: outer margin 24 left, top and right and 16 below; a header row
// with the title (24, weight 800, spacing -0.5) over the subtitle (14, weight 500, #94A3B8) on
// the left and the actions on the right; a gap of 24; the child filling the rest. Title and
// subtitle end with "…" when the actions need their room; when even that leaves them less than
// 200 px, the actions go to a row of their own under them (at the right).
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
    QLabel *titleLabel() const;
    QLabel *subtitleLabel() const;
    // Whether the actions stand in a row of their own under the title.
    bool actionsBelow() const { return m_below; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeActions();

    ElidedLabel *m_title;
    ElidedLabel *m_subtitle;
    QWidget *m_actionsBox;
    QHBoxLayout *m_actions;
    QHBoxLayout *m_header;
    QHBoxLayout *m_belowRow;
    QVBoxLayout *m_layout;
    QWidget *m_child = nullptr;
    bool m_below = false;
};

} // namespace qv
