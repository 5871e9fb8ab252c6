#pragma once

#include <QLayout>

namespace qv {

// Lays its items out left to right at their preferred sizes and wraps to a new line when the
// width runs out; an item wider than the row is narrowed to the row, down to its minimum size.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 6, int vSpacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;
    // Removes and deletes every item and its widget.
    void clear();
    // At most this many lines (0: no limit); the items after them share the last line.
    void setMaximumLines(int lines);

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_h;
    int m_v;
    int m_maxLines = 0;
};

} // namespace qv
