#pragma once

// Walks a shown widget tree and reports every text an operator would see cut: a one-line label
// whose text is wider than its room (unless it ends with "…" and carries the whole text in its
// tool tip), a wrapped label that needs more lines than it has room for, a pill or button
// narrower than its text, and a text widget that runs past the right edge of a parent that
// clips it.

#include "ui/design/elided_label.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_pill.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTextDocument>
#include <QWidget>

namespace qv::test {

inline QString widgetPath(const QWidget *w, const QWidget *root)
{
    QStringList parts;
    for (const QWidget *p = w; p && p != root; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(u"qt_"))
            parts.prepend(p->objectName());
    }
    return parts.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : parts.join(u'/');
}

// The part of w's width that a clipping parent hides (0 when nothing of it is hidden).
inline int hiddenWidth(const QWidget *w, const QWidget *root)
{
    const int left = w->mapTo(w->window(), QPoint(0, 0)).x();
    const int right = left + w->width();
    int hidden = 0;
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        // A scroll area that scrolls sideways hides nothing for good.
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
            area && p == area->viewport() && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            break;
        const int pl = p->mapTo(p->window(), QPoint(0, 0)).x();
        const int pr = pl + p->width();
        hidden = std::max({hidden, right - pr, pl - left});
        if (p == root)
            break;
    }
    return hidden;
}

inline bool plainOrAuto(const QLabel *l)
{
    return l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text()));
}

// Whether w shows a text of its own (a label, pill or button with text).
inline bool isTextWidget(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return !l->text().isEmpty();
    if (auto *p = qobject_cast<const QvPill *>(w))
        return !p->label().isEmpty();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return !b->text().isEmpty();
    if (auto *b = qobject_cast<const QvButtonBase *>(w))
        return !b->label().isEmpty();
    return false;
}

inline QStringList layoutFaults(QWidget *root)
{
    QStringList faults;
    // Texts drawn over one another: two text widgets of one parent whose boxes meet.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root) || !isTextWidget(w))
            continue;
        for (QObject *o : w->parent()->children()) {
            auto *other = qobject_cast<QWidget *>(o);
            if (!other || other <= w || !other->isVisibleTo(root) || other->isWindow() || !isTextWidget(other))
                continue;
            const QRect overlap = w->geometry().intersected(other->geometry());
            if (overlap.width() > 2 && overlap.height() > 2)
                faults << u"%1 and %2 overlap by %3 px"_qs.arg(widgetPath(w, root), widgetPath(other, root)).arg(overlap.width());
        }
    }
    const auto shown = [root](QWidget *w) { return w->isVisibleTo(root) && w->width() > 0 && w->height() > 0; };
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!shown(w))
            continue;
        const QString where = widgetPath(w, root);
        if (auto *e = dynamic_cast<ElidedLabel *>(w); e && e->maxLines() != 0) {
            const QStringList lines = e->text().split(u'\n');
            const QFontMetrics fm(e->font());
            const int room = e->contentsRect().width() - 2 * e->margin();
            for (const QString &line : lines)
                if (fm.horizontalAdvance(line) > room + 1)
                    faults << u"%1: line \"%2\" needs %3 px, has %4"_qs.arg(where, line).arg(fm.horizontalAdvance(line)).arg(room);
            if (e->maxLines() > 0 && lines.size() > e->maxLines())
                faults << u"%1: %2 lines shown, at most %3"_qs.arg(where).arg(lines.size()).arg(e->maxLines());
            const int needed = int(lines.size()) * fm.lineSpacing() - (fm.lineSpacing() - fm.height());
            if (e->contentsRect().height() + 1 < needed)
                faults << u"%1: \"%2\" needs %3 px of height, has %4"_qs.arg(where, e->fullText())
                              .arg(needed)
                              .arg(e->contentsRect().height());
            if (e->isElided() && e->toolTip().isEmpty())
                faults << u"%1: \"%2\" is cut without a tool tip"_qs.arg(where, e->fullText());
            // Cut to (almost) nothing: its neighbours took its room.
            if (e->isElided()
                && e->text().simplified().remove(QChar(0x2026)).size() < std::min<qsizetype>(4, e->fullText().size()))
                faults << u"%1: \"%2\" shrinks to \"%3\""_qs.arg(where, e->fullText(), e->text());
            if (int hidden = hiddenWidth(w, root); hidden > 1 && !e->fullText().isEmpty())
                faults << u"%1: \"%2\" runs %3 px past its parent"_qs.arg(where, e->fullText()).arg(hidden);
            continue;
        }
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty() || !plainOrAuto(l))
                continue;
            const QFontMetrics fm(l->font());
            const int room = l->contentsRect().width() - 2 * l->margin() - std::max(0, l->indent());
            if (!l->wordWrap()) {
                int widest = 0;
                for (const QString &line : l->text().split(u'\n'))
                    widest = std::max(widest, fm.horizontalAdvance(line));
                const bool elided = l->text().endsWith(QChar(0x2026)) && !l->toolTip().isEmpty();
                if (widest > room + 1 && !elided)
                    faults << u"%1: \"%2\" needs %3 px, has %4"_qs.arg(where, l->text()).arg(widest).arg(room);
                const int lines = int(l->text().count(u'\n')) + 1;
                const int needed = lines * fm.height() - 2;
                if (l->contentsRect().height() < needed)
                    faults << u"%1: \"%2\" needs %3 px of height, has %4"_qs.arg(where, l->text())
                                  .arg(needed)
                                  .arg(l->contentsRect().height());
            } else {
                const int needed = l->heightForWidth(l->width());
                if (needed > l->height() + 1)
                    faults << u"%1: wrapped \"%2\" needs %3 px of height, has %4"_qs.arg(where, l->text())
                                  .arg(needed)
                                  .arg(l->height());
            }
            if (int hidden = hiddenWidth(w, root); hidden > 1)
                faults << u"%1: \"%2\" runs %3 px past its parent"_qs.arg(where, l->text()).arg(hidden);
            continue;
        }
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
            if (spin->buttonSymbols() != QAbstractSpinBox::NoButtons) {
                QStyleOptionSpinBox opt;
                opt.initFrom(spin);
                opt.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxEditField;
                opt.buttonSymbols = spin->buttonSymbols();
                opt.frame = spin->hasFrame();
                for (const auto sc : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
                    const QRect r = spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, sc, spin);
                    if (r.width() < 10 || r.height() < 8)
                        faults << u"%1: a step arrow of %2 px by %3 px"_qs.arg(where).arg(r.width()).arg(r.height());
                }
            }
            continue;
        }
        if (auto *p = qobject_cast<QvPill *>(w)) {
            if (p->width() + 1 < p->sizeHint().width() && !(p->isElided() && !p->toolTip().isEmpty()))
                faults << u"%1: pill \"%2\" needs %3 px, has %4"_qs.arg(where, p->label())
                              .arg(p->sizeHint().width())
                              .arg(p->width());
            if (int hidden = hiddenWidth(w, root); hidden > 1)
                faults << u"%1: pill \"%2\" runs %3 px past its parent"_qs.arg(where, p->label()).arg(hidden);
            continue;
        }
        QString buttonText;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            buttonText = b->text();
        else if (auto *b = qobject_cast<QvButtonBase *>(w))
            buttonText = b->label();
        if (!buttonText.isEmpty()) {
            if (w->width() + 1 < w->sizeHint().width())
                faults << u"%1: button \"%2\" needs %3 px, has %4"_qs.arg(where, buttonText)
                              .arg(w->sizeHint().width())
                              .arg(w->width());
            if (w->height() + 1 < w->minimumSizeHint().height())
                faults << u"%1: button \"%2\" needs %3 px of height, has %4"_qs.arg(where, buttonText)
                              .arg(w->minimumSizeHint().height())
                              .arg(w->height());
            if (int hidden = hiddenWidth(w, root); hidden > 1)
                faults << u"%1: button \"%2\" runs %3 px past its parent"_qs.arg(where, buttonText).arg(hidden);
        }
    }
    return faults;
}

} // namespace qv::test
