// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/support/textfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>
#include <map>

namespace TextFit {

namespace {

// Room a label needs for one text: a label of the same kind is asked.
QSize labelRoom(const QLabel *label, const QString &text, bool bold = false)
{
    QLabel probe;
    QFont font = label->font();
    if (bold)
        font.setBold(true);
    probe.setFont(font);
    probe.setTextFormat(label->textFormat());
    probe.setWordWrap(label->wordWrap());
    probe.setMargin(label->margin());
    probe.setIndent(label->indent());
    probe.setContentsMargins(label->contentsMargins());
    probe.setText(text);
    if (label->wordWrap())
        return {label->width(), probe.heightForWidth(label->width())};
    return probe.sizeHint();
}

// Room of a button: its text must fit the part of the button the style draws it into.
QSize buttonRoom(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (!qobject_cast<const QPushButton *>(button))
        return button->size();
    const QRect room = button->style()->subElementRect(contents, &option, button);
    QSize text;
    if (contents == QStyle::SE_PushButtonContents && button->property("wrapsText").toBool()) {
        // A button that breaks its text into lines: the lines must fit its height
        // (drawn 4 pixels in from each side of the contents)
        text = button->fontMetrics()
                   .boundingRect(QRect(0, 0, room.width() - 8, 10000),
                                 Qt::TextWordWrap | Qt::AlignCenter, button->text())
                   .size();
        text.setWidth(0);
    } else {
        text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    }
    // Radio buttons and check boxes leave a little space after the indicator
    if (contents != QStyle::SE_PushButtonContents)
        text.rwidth() += 2;
    return button->size()
        + QSize(std::max(0, text.width() - room.width()),
                std::max(0, text.height() - room.height()));
}

constexpr const char *AnchorProperty = "textFitAnchor";

// The control a companion belongs to (keepBeside), or nullptr; only a sibling that is still
// there counts
QWidget *anchorOf(const QWidget *control)
{
    const auto *anchor = control->property(AnchorProperty).value<QObject *>();
    const QObject *parent = control->parent();
    if (!anchor || !parent)
        return nullptr;
    for (QObject *sibling : parent->children()) {
        if (sibling == anchor && sibling != control)
            return qobject_cast<QWidget *>(sibling);
    }
    return nullptr;
}

// Children that fitTexts places: direct child widgets that are not windows of their own.
QList<QWidget *> placedChildren(QWidget *container)
{
    QList<QWidget *> children;
    for (QObject *object : container->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow())
            continue;
        // Controls hidden on purpose are fitted as they are shown (whoever shows them fits the
        // window again), those that belong to a shown control together with it: their room
        // must be there before they appear.
        const QWidget *anchor = anchorOf(child);
        if (child->isVisibleTo(container)
            || (anchor && anchor->parentWidget() == container && anchor->isVisibleTo(container)))
            children << child;
    }
    return children;
}

// Containers whose children sit at fixed positions: the window, plain widgets inside it and
// group boxes. Composite controls (lists, tab widgets, edits) place their parts themselves.
bool placesChildren(const QWidget *widget)
{
    if (widget->layout())
        return false;
    return widget->isWindow() || qobject_cast<const QGroupBox *>(widget)
        || widget->metaObject() == &QWidget::staticMetaObject;
}

bool overlapsVertically(const QRect &a, const QRect &b)
{
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

bool overlapsHorizontally(const QRect &a, const QRect &b)
{
    return a.left() <= b.right() && b.left() <= a.right();
}

// The largest gap kept between a grown control and the one it pushes aside
constexpr int Spacing = 6;

// Gives control the width needed, where it was old before (it may have grown already, by its
// own content), and makes room for it among its siblings.
void growWidth(QWidget *control, const QRect &old, int needed, const QList<QWidget *> &siblings)
{
    control->resize(needed, control->height());
    const int newRight = control->geometry().right();
    // Areas above or below that ended at the same right edge (within a pixel or two) keep
    // ending there with it; texts and buttons keep their size.
    for (QWidget *sibling : siblings) {
        const QRect g = sibling->geometry();
        if (sibling == control || std::abs(g.right() - old.right()) > 2
            || overlapsVertically(g, old) || qobject_cast<QLabel *>(sibling)
            || qobject_cast<QAbstractButton *>(sibling)) {
            continue;
        }
        sibling->resize(newRight - g.left() + 1, sibling->height());
    }
    QList<QWidget *> beside;
    int nearest = std::numeric_limits<int>::max();
    for (QWidget *sibling : siblings) {
        const QRect g = sibling->geometry();
        if (sibling == control || g.left() <= old.right() || !overlapsVertically(g, old))
            continue;
        beside << sibling;
        nearest = std::min(nearest, g.left());
    }
    if (beside.isEmpty())
        return;
    // A column moves as a whole: what starts where a moved control starts moves with it
    for (QWidget *sibling : siblings) {
        const QRect g = sibling->geometry();
        if (sibling == control || beside.contains(sibling) || g.left() <= old.right())
            continue;
        for (const QWidget *moved : std::as_const(beside)) {
            if (moved->x() == g.left()) {
                beside << sibling;
                break;
            }
        }
    }
    const int gap = std::min(Spacing, nearest - old.right());
    const int shift = newRight + gap - nearest;
    if (shift > 0) {
        for (QWidget *sibling : beside)
            sibling->move(sibling->x() + shift, sibling->y());
    }
}

void growHeight(QWidget *control, const QRect &old, int needed, const QList<QWidget *> &siblings)
{
    control->resize(control->width(), needed);
    const int newBottom = control->geometry().bottom();
    QList<QWidget *> below;
    int nearest = std::numeric_limits<int>::max();
    for (QWidget *sibling : siblings) {
        const QRect g = sibling->geometry();
        if (sibling == control || g.top() <= old.bottom() || !overlapsHorizontally(g, old))
            continue;
        below << sibling;
        nearest = std::min(nearest, g.top());
    }
    if (below.isEmpty())
        return;
    const int gap = std::min(Spacing, nearest - old.bottom());
    const int shift = newBottom + gap - nearest;
    if (shift > 0) {
        for (QWidget *sibling : below)
            sibling->move(sibling->x(), sibling->y() + shift);
    }
}

void fitChildren(QWidget *container)
{
    QList<QWidget *> children = placedChildren(container);
    // Areas placing controls of their own are fitted first; they may grow by it
    std::map<QWidget *, QSize> designed;
    std::map<QWidget *, QPoint> designedPos;
    for (QWidget *child : std::as_const(children)) {
        designed[child] = child->size();
        designedPos[child] = child->pos();
        if (placesChildren(child))
            fitChildren(child);
    }

    // The area the controls covered as designed, for the container's margins
    QRect before;
    for (QWidget *child : std::as_const(children))
        before |= QRect(child->pos(), designed[child]);

    std::sort(children.begin(), children.end(), [](const QWidget *a, const QWidget *b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    for (QWidget *child : std::as_const(children)) {
        QSize needed = child->size();
        if (const std::optional<QSize> text = roomNeeded(child))
            needed = needed.expandedTo(*text);
        const QRect old(child->pos(), designed[child]);
        if (needed.width() > old.width())
            growWidth(child, old, needed.width(), children);
        const QRect wider(child->pos(), QSize(child->width(), old.height()));
        if (needed.height() > old.height())
            growHeight(child, wider, needed.height(), children);
    }

    // Companions take their place beside their anchors again, wherever those went
    for (QWidget *child : std::as_const(children)) {
        QWidget *anchor = anchorOf(child);
        if (!anchor || !designed.count(anchor))
            continue;
        const QPoint offset = designedPos[child] - designedPos[anchor];
        const QRect anchorNow = anchor->geometry();
        const int grown = anchorNow.height() - designed[anchor].height();
        child->move(anchorNow.left() + offset.x(), anchorNow.top() + offset.y() + grown / 2);
    }

    QRect after;
    for (QWidget *child : std::as_const(children))
        after |= child->geometry();
    if (after.isNull())
        return;
    // The container keeps the margins it had around its controls (at least a small one)
    const auto margin = [](int kept) { return kept >= 4 ? kept : 8; };
    QSize size = container->size();
    if (after.right() > before.right() || after.right() >= size.width())
        size.setWidth(
            std::max(size.width(), after.right() + 1 + margin(size.width() - 1 - before.right())));
    if (after.bottom() > before.bottom() || after.bottom() >= size.height())
        size.setHeight(std::max(size.height(),
                                after.bottom() + 1 + margin(size.height() - 1 - before.bottom())));
    if (size == container->size())
        return;
    if (container->minimumSize() == container->maximumSize())
        container->setFixedSize(size);
    else
        container->resize(size);
}

} // namespace

void keepBeside(QWidget *companion, QWidget *anchor)
{
    companion->setProperty(AnchorProperty, QVariant::fromValue(static_cast<QObject *>(anchor)));
}

std::optional<QSize> roomNeeded(const QWidget *control)
{
    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        if (label->text().isEmpty() && label->property(WidestTextProperty).isNull())
            return std::nullopt;
        QSize room = labelRoom(label, label->text());
        const QString widest = label->property(WidestTextProperty).toString();
        const bool bold = label->property(BoldTooProperty).toBool();
        for (const QString &text : widest.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            room = room.expandedTo(labelRoom(label, text, bold));
        return room;
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        return buttonRoom(button);
    if (const auto *box = qobject_cast<const QGroupBox *>(control)) {
        // The title: the box's smallest width as its style sees it
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        option.rect = box->rect();
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, box);
        const int width = box->fontMetrics().size(Qt::TextShowMnemonic, box->title()).width();
        return QSize(std::max(box->width(), title.left() + width + title.left()), box->height());
    }
    if (const auto *tabs = qobject_cast<const QTabWidget *>(control)) {
        // Every tab's title side by side, without scrolling
        const int needed = tabs->tabBar()->sizeHint().width() + 2;
        return QSize(std::max(tabs->width(), needed), tabs->height());
    }
    return std::nullopt;
}

namespace {

void fitNow(QWidget *window)
{
    // Lists take the width of their longest line and scroll sideways when it is wider
    for (QTreeView *tree : window->findChildren<QTreeView *>()) {
        tree->header()->setStretchLastSection(false);
        tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    if (placesChildren(window)) {
        fitChildren(window);
        return;
    }
    // A window with a layout (the main window's, for one) may hold areas placed by hand
    for (QWidget *child : placedChildren(window)) {
        if (placesChildren(child))
            fitChildren(child);
    }
}

// Fits its window as the window is shown, before it appears on the screen
class FitOnShow final : public QObject
{
public:
    static inline const QString Name = QStringLiteral("textFitPending");

    FitOnShow(QWidget *window, const std::function<void()> &fitted)
        : QObject(window)
        , m_window(window)
        , m_fitted(fitted)
    {
        setObjectName(Name);
        m_window->installEventFilter(this);
    }

    void addFitted(const std::function<void()> &fitted)
    {
        if (!fitted)
            return;
        if (!m_fitted) {
            m_fitted = fitted;
            return;
        }
        m_fitted = [first = m_fitted, second = fitted] {
            first();
            second();
        };
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            m_window->removeEventFilter(this);
            setParent(nullptr);
            deleteLater();
            const QPoint centre = m_window->geometry().center();
            fitNow(m_window);
            if (QLayout *layout = m_window->layout())
                layout->activate();
            // A window placed by its code (centred on the screen) stays centred; one placed by
            // the system is placed as it is shown
            if (m_window->testAttribute(Qt::WA_Moved)) {
                QRect frame = m_window->geometry();
                frame.moveCenter(centre);
                m_window->move(frame.topLeft());
            }
            if (m_fitted)
                m_fitted();
        }
        return false;
    }

private:
    QWidget *m_window;
    std::function<void()> m_fitted;
};

} // namespace

void fitTexts(QWidget *window, const std::function<void()> &fitted)
{
    if (auto *pending = dynamic_cast<FitOnShow *>(
            window->findChild<QObject *>(FitOnShow::Name, Qt::FindDirectChildrenOnly))) {
        pending->addFitted(fitted);
        return;
    }
    if (window->isVisible()) {
        fitNow(window);
        if (fitted)
            fitted();
        return;
    }
    new FitOnShow(window, fitted);
}

} // namespace TextFit
