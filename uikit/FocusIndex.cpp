/*
 * Keeps a shared focus number that inputs below a widget compare with their own order. FocusIndex
 * holds the number and emits selectedIndexChanged on every write, even one that leaves it
 * unchanged. install stores an index as a dynamic property on an ancestor, and of() walks up the
 * parent chain to find the nearest one, falling back to a fixed shared default. FocusIndexFollower
 * is a child of its input. It resolves the index on construction, on Show and on ParentChange,
 * reconnects when the index differs, and in sync() focuses the input when the order matches.
 */
#include "uikit/FocusIndex.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace qn {

namespace {
constexpr const char *kIndexProperty = "qnFocusIndex";
}

FocusIndex::FocusIndex(int initial, QObject *parent) : QObject(parent), m_index(initial) {}

void FocusIndex::setSelectedIndex(int index) {
    // On the fixed default index, writes change nothing and emit nothing.
    if (m_fixed)
        return;
    m_index = index;
    Q_EMIT selectedIndexChanged(index);
}

FocusIndex *FocusIndex::defaultIndex() {
    // Created once, on the first call, with no parent, and never deleted; every widget without an
    // installed index shares it.
    static FocusIndex *index = [] {
        auto *i = new FocusIndex(0);
        i->m_fixed = true;
        return i;
    }();
    return index;
}

void FocusIndex::install(QWidget *ancestor, FocusIndex *index) {
    if (!ancestor)
        return;
    // Stored as a QObject pointer so that of() can read it back with qobject_cast; a null index
    // stores a null pointer, which of() skips.
    ancestor->setProperty(kIndexProperty, QVariant::fromValue(static_cast<QObject *>(index)));
    // Clears the property when the index is destroyed, so of() never reads a pointer to a deleted
    // index; the connection ends with the ancestor.
    if (index)
        QObject::connect(index, &QObject::destroyed, ancestor,
                         [ancestor] { ancestor->setProperty(kIndexProperty, QVariant()); });
}

FocusIndex *FocusIndex::of(const QWidget *widget) {
    // Starts at the widget itself, so an index installed on the input wins over any on its
    // ancestors.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kIndexProperty);
        if (v.isValid())
            if (auto *index = qobject_cast<FocusIndex *>(v.value<QObject *>()))
                return index;
    }
    return defaultIndex();
}

FocusIndexFollower::FocusIndexFollower(QWidget *input) : QObject(input), m_input(input) {
    input->installEventFilter(this);
    attach();
}

void FocusIndexFollower::setOrder(int order) {
    m_order = order;
    sync();
}

void FocusIndexFollower::sync() {
    FocusIndex *index = FocusIndex::of(m_input);
    // The input may have moved under another index since the last attach.
    if (index != m_index)
        attach();
    // With the initial order -1 the input matches only an index set to -1; hidden, disabled or
    // already focused inputs are skipped.
    if (m_order == index->selectedIndex() && m_input->isVisible() && m_input->isEnabled() && !m_input->hasFocus())
        m_input->setFocus(Qt::OtherFocusReason);
}

bool FocusIndexFollower::eventFilter(QObject *watched, QEvent *event) {
    // ParentChange can move the input under another index; Show also syncs, so a newly shown input
    // whose order matches takes the focus.
    if (watched == m_input && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
        attach();
        if (event->type() == QEvent::Show)
            sync();
    }
    // Never consumes the event.
    return false;
}

void FocusIndexFollower::attach() {
    FocusIndex *index = FocusIndex::of(m_input);
    if (index == m_index)
        return;
    // Drops the old index's connection first, so only the current index drives sync().
    QObject::disconnect(m_connection);
    m_index = index;
    m_connection = connect(index, &FocusIndex::selectedIndexChanged, this, &FocusIndexFollower::sync);
}

} // namespace qn
