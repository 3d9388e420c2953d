#include "TWAbstractRightPaneViewController.h"

#include "StringTable.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

// Class name → title shown in the pane and in the sidebar menu item.
QString titleForClassName(const QString &className)
{
    static const QHash<QString, QString> titles{
        {QStringLiteral("TWScanPaneViewController"), QStringLiteral("Scan")},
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
    const QString title = titleForClassName(className);
    if (title.isNull())
        return nullptr;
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
    if (m_view && !m_view->parent())
        delete m_view;
}

QWidget *TWAbstractRightPaneViewController::view()
{
    if (!m_view) {
        m_view = new QWidget;
        m_view->setAccessibleName(m_title);
        auto *layout = new QVBoxLayout(m_view);
        auto *label = new QLabel(m_title);
        label->setAlignment(Qt::AlignHCenter);
        label->setEnabled(false);
        layout->addWidget(label);
        layout->addStretch();
    }
    return m_view;
}

void TWAbstractRightPaneViewController::visibilityMightHaveChanged()
{
    m_visible = m_view && m_view->isVisible() && m_view->width() > 0;
}
