#pragma once

// Down, Up and Enter in a suggestion field, pressed as the operator does with the caret in it:
// the highlight moves through the suggestions shown, the text typed stays, the screen around the
// field does not scroll, and Enter takes the highlighted suggestion.

#include "ui/screens/parts/auto_fields.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

namespace qv::test {

// The suggestion list on screen (a window of its own under the field), or nullptr.
inline QListWidget *shownSuggestions()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *list = qobject_cast<QListWidget *>(w); list && list->isVisible())
            return list;
    return nullptr;
}

// The highlighted row of the list on screen, or -1.
inline int highlightedSuggestion()
{
    QListWidget *list = shownSuggestions();
    if (!list || !list->currentItem() || !list->currentItem()->isSelected())
        return -1;
    return list->currentRow();
}

// Types typed into field, walks the suggestions with Down and Up and takes one with Enter;
// taken is the suggestion Enter took. around is the screen's scrolling area.
inline void stepThroughSuggestions(AutoField *field, const QString &typed, QAbstractScrollArea *around, QString *taken)
{
    QWidget *window = field->window();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QLineEdit *box = field->box();
    box->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(box, typed);
    QTRY_VERIFY_WITH_TIMEOUT(field->panelShown() && shownSuggestions() && shownSuggestions()->count() > 0, 30000);
    const QStringList options = field->shownOptions();
    const int scrolled = around ? around->verticalScrollBar()->value() : 0;
    const auto press = [&](Qt::Key key, int row) {
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(box, key);
        QVERIFY2(box->text() == typed, qPrintable(box->text()));
        QVERIFY(box->hasFocus());
        QVERIFY(field->panelShown());
        QCOMPARE(highlightedSuggestion(), row);
        if (around)
            QCOMPARE(around->verticalScrollBar()->value(), scrolled);
        QCOMPARE(field->shownOptions(), options);
    };
    press(Qt::Key_Down, 0);
    const int last = options.size() >= 2 ? 1 : 0;
    if (last == 1) {
        press(Qt::Key_Down, 1);
        press(Qt::Key_Up, 0);
    }
    // Up from the first suggestion: nothing highlighted, the text as typed.
    press(Qt::Key_Up, -1);
    press(Qt::Key_Down, 0);
    if (last == 1)
        press(Qt::Key_Down, 1);
    if (QTest::currentTestFailed())
        return;
    *taken = options[last];
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(!field->panelShown());
}

} // namespace qv::test
