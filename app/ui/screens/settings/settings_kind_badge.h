#pragma once

#include "rendering/printer_detect.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QWidget>

namespace qv {

// The rounded badge that names a printer kind: an 11 px icon and the name (10 pt, heavy,
// spacing 0.4), filled with the kind's colour at 14 % and outlined with it at 30 %.
QSize kindBadgeSize(const QFont &base, PrinterKind kind);
void paintKindBadge(QPainter &p, const QRect &box, const QFont &base, PrinterKind kind);

class KindBadge : public QWidget
{
    Q_OBJECT

public:
    explicit KindBadge(PrinterKind kind, QWidget *parent = nullptr);
    PrinterKind kind() const { return m_kind; }
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PrinterKind m_kind;
};

// Item roles of the queue drop-down.
enum QueueItemRole {
    kQueueNameRole = Qt::UserRole + 1, // the queue name
    kQueueDescriptionRole,             // description shown over the name, empty when none
    kQueueKindRole,                    // int(PrinterKind)
    kQueueBadgeRole,                   // the badge's text
};

// Draws one queue entry: the description (14 pt, cut with an ellipsis) over the name
// (monospaced 10.5 pt, slate grey), or the name alone; then 8 px and the kind badge.
class QueueItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace qv
