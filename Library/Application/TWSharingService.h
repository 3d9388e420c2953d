#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QImage>

// One piece of what a share hands over: a picture, or a text whose runs may each link somewhere.
struct TWShareItem {
    struct Run {
        QString text;
        QUrl link;
    };
    QImage image;
    QList<Run> runs;

    bool isImage() const { return !image.isNull(); }
    QString plainText() const;
};

// A way to share items from the share menu. The desktop offers mail: the items' texts (with their links) go into a
// new message of the user's mail program.
struct TWSharingService {
    QString identifier;
    QString title;
    // Mail, messages and nearby devices get links with the texts.
    bool includesLinks = false;

    static QList<TWSharingService> sharingServicesForItems(const QList<TWShareItem> &items);
    static bool performWithItems(const QString &identifier, const QList<TWShareItem> &items);
};
