/*
 * Shows a row of buttons for a fixed set of sources and keeps the checked one in step with what
 * the root source displays. setRootSource rebuilds the buttons and then observes sourceForDisplay,
 * whose changes run updateStates. A click goes the other way: it asks the root to select the
 * source, then sets the button from what the root really shows. The root's display is thus the one
 * truth, and the check marks follow it.
 */
#include "TWFavoriteSourcesView.h"

#include "TWRootSource.h"

#include <QtWidgets/QHBoxLayout>

// The source must not be null, as it is read at once. The icon and button style are taken once
// here, while the title is observed and followed.
TWFavoriteSourceButton::TWFavoriteSourceButton(TWSourceViewController *representedSource, QWidget *parent)
    : QToolButton(parent), m_representedSource(representedSource)
{
    setCheckable(true);
    setAutoRaise(true);
    setText(representedSource->title());
    setToolTip(representedSource->title());
    setAccessibleName(representedSource->title());
    setIcon(representedSource->icon());
    setToolButtonStyle(representedSource->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    // clicked comes after a checkable button has toggled itself, and is not sent by setChecked, so
    // updating the state cannot select a source again.
    connect(this, &QToolButton::clicked, this, [this] { performClick(); });
    m_titleObservation = representedSource->observe(QStringLiteral("title"), {}, [this](const foundation::KeyValueChange &) {
        changeValueForKey(QStringLiteral("title"), [&] {
            setText(m_representedSource->title());
            setAccessibleName(m_representedSource->title());
        });
    });
}

TWFavoriteSourceButton::~TWFavoriteSourceButton() = default;

// Notifies observers only when the state differs, so updateStates can call it freely for the whole
// row.
void TWFavoriteSourceButton::setState(bool on)
{
    if (isChecked() != on)
        changeValueForKey(QStringLiteral("state"), [&] { setChecked(on); });
}

void TWFavoriteSourceButton::performClick(QObject *)
{
    if (TWRootSource *root = m_representedSource->rootSource())
        root->selectSource(m_representedSource);
    // Undoes the button's own toggle where needed: clicking the favourite already shown unchecks
    // it, and this checks it again. If the root is missing or shows another source, the button
    // ends up unchecked.
    setChecked(m_representedSource->rootSource() && m_representedSource->rootSource()->sourceForDisplay() == m_representedSource);
}

QVariant TWFavoriteSourceButton::valueForKey(const QString &key) const
{
    if (key == u"title")
        return m_representedSource->title();
    if (key == u"state")
        return isChecked() ? 1 : 0;
    if (key == u"image")
        return icon();
    return KeyValueObject::valueForKey(key);
}

TWFavoriteSourcesView::TWFavoriteSourcesView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
}

TWFavoriteSourcesView::~TWFavoriteSourcesView() = default;

// Compared whole with sourcePersistentIdentifier. The set answers membership and has no order.
QSet<QString> TWFavoriteSourcesView::sourcePersistentIdentifiers()
{
    return {QStringLiteral("Library/OwnedItems"), QStringLiteral("iTunes/OwnedItems"),
            QStringLiteral("Library/Wishlist"), QStringLiteral("Library/Recommendations")};
}

void TWFavoriteSourcesView::setRootSource(TWRootSource *rootSource)
{
    // The old observation goes first, so the previous root can no longer trigger updates while the
    // buttons are replaced. A null root leaves an empty row.
    m_displayObservation.reset();
    m_rootSource = rootSource;
    rebuild();
    if (rootSource)
        m_displayObservation = rootSource->observe(QStringLiteral("sourceForDisplay"), {},
                                                   [this](const foundation::KeyValueChange &) { updateStates(); });
}

// The old buttons are deleted at once, which also takes them out of the layout. New ones come in
// the order of the root's flattened list, and a favourite without a source there gets none. The
// return for a missing root leaves just the lambda, so updateStates still runs.
void TWFavoriteSourcesView::rebuild()
{
    changeValueForKey(QStringLiteral("sourceItemButtons"), [&] {
        qDeleteAll(m_buttons);
        m_buttons.clear();
        if (!m_rootSource)
            return;
        const QSet<QString> favorites = sourcePersistentIdentifiers();
        for (const auto &shared : m_rootSource->flattenedVisibleWhenStaticChildSources()) {
            TWSourceViewController *source = shared.get();
            if (!favorites.contains(source->sourcePersistentIdentifier()))
                continue;
            auto *button = new TWFavoriteSourceButton(source, this);
            layout()->addWidget(button);
            m_buttons.append(button);
        }
    });
    updateStates();
}

// With no root or nothing displayed, shown is null and matches no button, so the whole row is
// unchecked.
void TWFavoriteSourcesView::updateStates()
{
    const TWSourceViewController *shown = m_rootSource ? m_rootSource->sourceForDisplay() : nullptr;
    for (TWFavoriteSourceButton *button : std::as_const(m_buttons))
        button->setState(button->representedSource() == shown);
}

QVariant TWFavoriteSourcesView::valueForKey(const QString &key) const
{
    if (key == u"sourceItemButtons") {
        QVariantList buttons;
        // Handed out as QObject pointers; the view still owns the buttons, and the next rebuild
        // deletes them.
        for (TWFavoriteSourceButton *button : m_buttons)
            buttons.append(QVariant::fromValue<QObject *>(button));
        return buttons;
    }
    return KeyValueObject::valueForKey(key);
}
