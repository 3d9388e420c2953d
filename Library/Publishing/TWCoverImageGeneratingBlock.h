#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <functional>

// A cover picture promised by a generated page: run with a scale factor (2.0 for an upload, the window's for the
// preview) it answers the item's cover as PNG data, or empty data when there is none. It captures its item and
// may run any number of times, later, but only on the main thread (it renders through the library document).
using TWCoverImageGeneratingBlock = std::function<QByteArray(double scale)>;

// Cover file names ("<uuid>-<points>.png") to the generators of their pictures.
using TWCoverImageGeneratingBlocks = QMap<QString, TWCoverImageGeneratingBlock>;

// Picture file names to their encoded data, made by the page pass (the owner's address-book picture).
using TWGeneratedPageImages = QMap<QString, QByteArray>;
