// B-emoji: what colour emoji cost to lay out and draw, in the design kit's dialog (the message
// as QvDialog::addMessage makes it) beside its peer, a plain word-wrapped, selectable QLabel
// in the same font under the same theme, for counts of emoji up to what a shown text holds,
// in one run.
//
//   bench_emoji_text [rounds=3]
//
// The emoji font's pictures are scaled from one large size and the font engine keeps no cache
// for such a font, so each layout pass decodes every picture again: the cost grows with the
// number of emoji and of layout passes, which is why a shown text holds at most kShownEmoji.
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"
#include "ui/dialogs/qv_dialog.h"
#include "utils/shown_text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace qv;

namespace {

QString faces(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QString::fromUcs4(U"\U0001F600") + (i % 7 == 6 ? u" "_qs : QString());
    return s;
}

// Milliseconds from building the widget to its first picture.
template<typename Make>
double shown(Make make)
{
    QElapsedTimer t;
    t.start();
    std::unique_ptr<QWidget> w(make());
    w->show();
    QApplication::processEvents();
    w->grab();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyQvTheme(app);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::printf("%8s %12s %12s %8s\n", "emoji", "dialog ms", "QLabel ms", "ratio");
    for (int n : {1, int(kShownEmoji) / 2, int(kShownEmoji)}) {
        double dialog = 1e18, label = 1e18;
        for (int r = 0; r < rounds; ++r) {
            dialog = std::min(dialog, shown([n] {
                                  auto *d = new QvDialog(u"Erro"_qs);
                                  d->addMessage(faces(n));
                                  d->addAction(u"OK"_qs);
                                  d->resize(900, 700);
                                  return d;
                              }));
            label = std::min(label, shown([n] {
                                 auto *l = new QLabel(faces(n));
                                 l->setWordWrap(true);
                                 l->setTextInteractionFlags(Qt::TextSelectableByMouse);
                                 l->setFont(qvFont(14, 500));
                                 l->resize(512, 300);
                                 return l;
                             }));
        }
        std::printf("%8d %12.1f %12.1f %8.2f\n", n, dialog, label, dialog / label);
    }
    return 0;
}
