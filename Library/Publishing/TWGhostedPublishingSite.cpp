/*
 * Both setters strip the password before storing; the address otherwise stays as given.
 */
#include "TWGhostedPublishingSite.h"

void TWGhostedPublishingSite::setURL(const QUrl &url)
{
    m_URL = url.adjusted(QUrl::RemovePassword);
}

void TWGhostedPublishingSite::setViewingURL(const QUrl &url)
{
    m_viewingURL = url.adjusted(QUrl::RemovePassword);
}
