/*
 * Makes the right-hand pane controllers from their class names and gives each a view on first
 * demand. The scan pane has its own subclass, while the names in the title table share the plain
 * controller. A controller deletes its view only while nothing else has become its parent.
 */
#include "TWAbstractRightPaneViewController.h"

#include "StringTable.h"
#include "TWScanPaneViewController.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

// Class name → title shown in the pane and in the sidebar menu item.
QString titleForClassName(const QString &className)
{
    static const QHash<QString, QString> titles{
        {QStringLiteral("TWLoanedItemsPaneViewController"), QStringLiteral("Loans")},
        {QStringLiteral("TWRatedItemsPaneViewController"), QStringLiteral("Ratings")},
        {QStringLiteral("TWRecommendedItemsPaneViewController"), QStringLiteral("Recommendations")},
    };
    return titles.value(className);
}

} // namespace

std::unique_ptr<TWAbstractRightPaneViewController>
TWAbstractRightPaneViewController::makeForClassName(const QString &className, LibraryDocument *libraryDocument)
{
    if (className == QLatin1String("TWScanPaneViewController"))
        return std::make_unique<TWScanPaneViewController>(libraryDocument);
    const QString title = titleForClassName(className);
    if (title.isNull())
        return nullptr;
    // Plain new is needed because make_unique can't reach the protected constructor.
    return std::unique_ptr<TWAbstractRightPaneViewController>(
        new TWAbstractRightPaneViewController(className, foundation::localizedString(title), libraryDocument));
}

TWAbstractRightPaneViewController::TWAbstractRightPaneViewController(QString className, QString title,
                                                                     LibraryDocument *libraryDocument)
    : m_className(std::move(className)), m_title(std::move(title)), m_libraryDocument(libraryDocument)
{
}

TWAbstractRightPaneViewController::~TWAbstractRightPaneViewController()
{
    // The pointer turns null if a parent has already deleted the view.
    if (m_view && !m_view->parent())
        delete m_view;
}

QWidget *TWAbstractRightPaneViewController::view()
{
    if (!m_view) {
        // Called here and not in the constructor, where a subclass's override would not run yet.
        m_view = loadView();
        m_view->setAccessibleName(m_title);
    }
    return m_view;
}

QWidget *TWAbstractRightPaneViewController::loadView()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    auto *label = new QLabel(m_title);
    label->setAlignment(Qt::AlignHCenter);
    label->setEnabled(false);
    layout->addWidget(label);
    layout->addStretch();
    return view;
}

void TWAbstractRightPaneViewController::visibilityMightHaveChanged()
{
    // A snapshot, current as of the last call. It never makes the view, and a pane squeezed to
    // width 0 counts as hidden.
    m_visible = m_view && m_view->isVisible() && m_view->width() > 0;
}
