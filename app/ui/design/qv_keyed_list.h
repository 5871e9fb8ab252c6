#pragma once

#include <QScrollArea>

#include <functional>

class QVBoxLayout;

namespace qv {

// A vertically scrolling column of rows, each known by a key, with 1 px dividers between
// them. Setting new rows keeps what the operator was looking at: the row at the top of the
// view (or, when it is gone, the first row after it that is still there) stays where it was;
// a list scrolled to its top stays at its top.
class QvKeyedList : public QScrollArea
{
    Q_OBJECT

public:
    struct Row
    {
        QString key;
        QWidget *widget;
    };

    explicit QvKeyedList(QWidget *parent = nullptr);

    // Replaces the rows (the list takes the widgets; the previous ones are deleted).
    void setRows(const QList<Row> &rows);
    QList<QWidget *> rowWidgets() const;
    QStringList keys() const;
    // The height of every row and divider together.
    int contentHeight() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyAnchor();

    QWidget *m_content;
    QVBoxLayout *m_column;
    QList<Row> m_rows;
    // The rows from the one at the top of the view on, and how far into it the view starts.
    QStringList m_anchor;
    int m_anchorDelta = 0;
    bool m_atTop = true;
    bool m_anchorLive = false;
    bool m_applying = false;
};

} // namespace qv
