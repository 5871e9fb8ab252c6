#pragma once

// Walks a shown widget tree and reports every text an operator would see cut: a one-line label
// whose text is wider than its room (unless it ends with "…" and carries the whole text in its
// tool tip), a wrapped label that needs more lines than it has room for, a pill or button
// narrower than its text, a text widget or text field that runs past an edge of a parent that
// clips it, texts drawn over one another, a text field too narrow for its placeholder, and a
// list whose rows are cut or scroll sideways.

#include "ui/design/elided_label.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_pill.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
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

// Whether p is the viewport of a scroll area that scrolls in orientation o (what it hides there
// is only scrolled out of sight).
inline bool scrollsAlong(const QWidget *p, Qt::Orientation o)
{
    auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
    if (!area || p != area->viewport())
        return false;
    return (o == Qt::Horizontal ? area->horizontalScrollBarPolicy() : area->verticalScrollBarPolicy()) != Qt::ScrollBarAlwaysOff;
}

// The part of w's extent along o that a clipping parent hides (0 when nothing of it is hidden).
inline int hiddenExtent(const QWidget *w, const QWidget *root, Qt::Orientation o)
{
    const auto start = [o](const QWidget *x) {
        const QPoint at = x->mapTo(x->window(), QPoint(0, 0));
        return o == Qt::Horizontal ? at.x() : at.y();
    };
    const auto extent = [o](const QWidget *x) { return o == Qt::Horizontal ? x->width() : x->height(); };
    const int first = start(w);
    const int last = first + extent(w);
    int hidden = 0;
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        // A scroll area that scrolls this way hides nothing for good.
        if (scrollsAlong(p, o))
            break;
        const int pf = start(p);
        const int pl = pf + extent(p);
        hidden = std::max({hidden, last - pl, pf - first});
        if (p == root)
            break;
    }
    return hidden;
}

inline int hiddenWidth(const QWidget *w, const QWidget *root) { return hiddenExtent(w, root, Qt::Horizontal); }
inline int hiddenHeight(const QWidget *w, const QWidget *root) { return hiddenExtent(w, root, Qt::Vertical); }

// The part of w that is on screen, in window coordinates: its box cut by every parent's.
inline QRect shownRect(const QWidget *w, const QWidget *root)
{
    QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p && !r.isEmpty(); p = p->parentWidget()) {
        r &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
        if (p == root)
            break;
    }
    return r;
}

// The width a text field has for its text (inside its frame, padding and text margins).
inline int lineEditRoom(const QLineEdit *field)
{
    QStyleOptionFrame opt;
    opt.initFrom(field);
    opt.rect = field->rect();
    opt.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect r = field->style()->subElementRect(QStyle::SE_LineEditContents, &opt, field).marginsRemoved(field->textMargins());
    return r.width() - 2 * 2; // the field's own horizontal margin on each side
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

// A list's rows: none wider than the list (it must not scroll sideways), and a row whose text
// does not fit carries the whole text in its tool tip (the row then ends it with "…").
inline QStringList listFaults(const QAbstractItemView *view, const QString &where)
{
    QStringList faults;
    if (view->horizontalScrollBar()->isVisible())
        faults << u"%1: the list scrolls sideways"_qs.arg(where);
    const QAbstractItemModel *model = view->model();
    if (!model)
        return faults;
    const QFontMetrics fm(view->font());
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QRect r = view->visualRect(index);
        if (r.isEmpty())
            continue;
        if (r.right() > view->viewport()->width() + 1)
            faults << u"%1: row %2 runs %3 px past the list"_qs.arg(where).arg(row).arg(r.right() - view->viewport()->width());
        const QString text = index.data(Qt::DisplayRole).toString();
        const int room = std::min(r.right(), view->viewport()->width()) - std::max(r.left(), 0) - 2 * 8;
        if (fm.horizontalAdvance(text) > room && index.data(Qt::ToolTipRole).toString().isEmpty())
            faults << u"%1: row \"%2\" is cut without a tool tip"_qs.arg(where, text);
    }
    return faults;
}

inline QStringList layoutFaults(QWidget *root)
{
    QStringList faults;
    for (QAbstractItemView *view : root->findChildren<QAbstractItemView *>())
        if (view->isVisibleTo(root) && qobject_cast<QListView *>(view))
            faults << listFaults(view, widgetPath(view, root));
    // Texts drawn over one another: two text widgets whose shown boxes meet, whether they are
    // children of one parent or of two (the rows of two groups laid over one another).
    QList<QPair<QWidget *, QRect>> texts;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root) || w->isWindow() || !isTextWidget(w))
            continue;
        const QRect r = shownRect(w, root);
        if (!r.isEmpty())
            texts.append({w, r});
    }
    for (int i = 0; i < texts.size(); ++i) {
        for (int j = i + 1; j < texts.size(); ++j) {
            QWidget *a = texts[i].first;
            QWidget *b = texts[j].first;
            if (a->isAncestorOf(b) || b->isAncestorOf(a) || a->window() != b->window())
                continue;
            const QRect overlap = texts[i].second & texts[j].second;
            if (overlap.width() > 2 && overlap.height() > 2)
                faults << u"%1 and %2 overlap by %3 px"_qs.arg(widgetPath(a, root), widgetPath(b, root)).arg(overlap.width());
        }
    }
    const auto shown = [root](QWidget *w) { return w->isVisibleTo(root) && w->width() > 0 && w->height() > 0; };
    // Texts cut at the top or the bottom by a parent too low for them (a second row of chips
    // under the next group), and text fields cut or squeezed.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!shown(w))
            continue;
        auto *field = qobject_cast<QLineEdit *>(w);
        if (!isTextWidget(w) && !field)
            continue;
        const QString where = widgetPath(w, root);
        if (int hidden = hiddenHeight(w, root); hidden > 1)
            faults << u"%1: %2 px of its height hidden by its parent"_qs.arg(where).arg(hidden);
        if (!field)
            continue;
        if (int hidden = hiddenWidth(w, root); hidden > 1)
            faults << u"%1: text field runs %2 px past its parent"_qs.arg(where).arg(hidden);
        // A field whose width the layout gives (not fixed by design) is squeezed when it is
        // narrower than its placeholder.
        if (field->text().isEmpty() && !field->placeholderText().isEmpty() && field->minimumWidth() != field->maximumWidth()) {
            const int needed = QFontMetrics(field->font()).horizontalAdvance(field->placeholderText());
            if (const int room = lineEditRoom(field); needed > room + 1)
                faults << u"%1: placeholder \"%2\" needs %3 px, has %4"_qs.arg(where, field->placeholderText())
                              .arg(needed)
                              .arg(room);
        }
    }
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
