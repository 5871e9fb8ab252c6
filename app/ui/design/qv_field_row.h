#pragma once

#include <QLayout>
#include <QList>

namespace qv {

// A row of text fields: the first takes the free width, the others keep their widths. When
// the first would be too narrow for its placeholder beside them (or narrower than
// kSearchRoom) it takes a line of its own above them, and the others wrap when even they do
// not fit side by side. Its height follows its width.
class QvFieldRowLayout : public QLayout
{
public:
    static constexpr int kSearchRoom = 240;
    static constexpr int kFieldChrome = 60; // the icon, padding and frame around a field's text

    explicit QvFieldRowLayout(QWidget *parent, int spacing = 8);
    ~QvFieldRowLayout() override;

    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int i) const override { return i >= 0 && i < m_items.size() ? m_items[i] : nullptr; }
    QLayoutItem *takeAt(int i) override { return i >= 0 && i < m_items.size() ? m_items.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    // Whether the first field has a line of its own at width.
    bool firstOnOwnLine(int width) const;

private:
    int searchRoom() const;
    int fixedWidth() const;
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
};

} // namespace qv
