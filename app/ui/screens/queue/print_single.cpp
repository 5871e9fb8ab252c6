#include "ui/screens/queue/print_single.h"

#include "ui/screens/home/home_controller.h"

#include <QHash>
#include <QPointer>

#include <exception>

namespace qv {

namespace {

void restore(HomeController &c, const QHash<qint64, bool> &remembered)
{
    const QList<LabelListData> &q = c.queue();
    for (int i = 0; i < q.size(); ++i) {
        const bool was = q[i].id ? remembered.value(*q[i].id, false) : false;
        if (q[i].isSelected() != was)
            c.setSelected(i, was);
    }
    c.notifyQueue();
}

} // namespace

QCoro::Task<void> printSingle(HomeController *controller, QObject *context, LabelListData label)
{
    QPointer<HomeController> c(controller);
    if (!c)
        co_return;
    QHash<qint64, bool> remembered;
    for (const LabelListData &item : c->queue())
        if (item.id)
            remembered.insert(*item.id, item.isSelected());
    {
        const QList<LabelListData> &q = c->queue();
        for (int i = 0; i < q.size(); ++i) {
            const bool mine = q[i].id && label.id && *q[i].id == *label.id;
            if (q[i].isSelected() != mine)
                c->setSelected(i, mine);
        }
        c->notifyQueue();
    }
    std::exception_ptr failure;
    try {
        co_await c->processSelectedLabels(context);
    } catch (...) {
        failure = std::current_exception();
    }
    if (c && !c->isClosed())
        restore(*c, remembered);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace qv
