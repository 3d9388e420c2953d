// The charts style for now: the arranged items counted per media type.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "StringTable.h"
#include "TWShelfChartsView.h"

void TWShelfSourceViewController::awakeChartsWebView()
{
    if (m_chartsWebViewAwake || !m_chartsWebView)
        return;
    m_chartsWebViewAwake = true;
    m_chartsWebView->setToolTip(foundation::localizedString(QStringLiteral("Items by kind")));
}

void TWShelfSourceViewController::chartsWebViewDidBecomeVisible()
{
    // The chart follows the arranged items only while it shows.
    if (m_chartsWebView)
        m_chartsWebView->setArrayController(m_shelfMediaArrayController.get());
}

void TWShelfSourceViewController::chartsWebViewDidResignVisible()
{
    if (m_chartsWebView)
        m_chartsWebView->setArrayController(nullptr);
}
