#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

// How a request ended: with image data (thumbnail) or a drawn card (preview), with nothing, or abandoned with a
// name and a message, which the caller reports.
struct TWQuickLookResult {
    QByteArray imageData;
    QImage preview;
    QString abandonName;
    QString abandonMessage;
    bool abandoned() const { return !abandonMessage.isEmpty(); }
};

// The thumbnail of the stub file at `stubPath` for a maximum size in pixels: the stub's full cover, else the stored
// item's tiny cover (up to 128 x 128) or full cover, else the stub's tiny cover. The store is opened read-only and
// only when the stub has no full cover. Any thread; nothing is kept between calls.
TWQuickLookResult GenerateThumbnailForURL(const QString &stubPath, int maximumWidth, int maximumHeight);

// The preview card of the stub: the best cover beside the title, creators and description.
TWQuickLookResult GeneratePreviewForURL(const QString &stubPath);

// A request that has started runs to its end; these do nothing.
void CancelThumbnailGeneration();
void CancelPreviewGeneration();
