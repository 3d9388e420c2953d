#pragma once

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <optional>

class TWManagedAbstractMedium;

// Covers for wells and list rows, decoded and scaled on worker threads and kept in a small cache keyed by item,
// cover data and pixel size, so painting never waits for a decoder: a miss starts the work and answers nothing,
// and coverImageReady tells the views to paint again. The one shared cache lives for the process. Main thread only.
class TWCoverImageCache : public QObject {
    Q_OBJECT

public:
    static TWCoverImageCache &shared();
    explicit TWCoverImageCache(QObject *parent = nullptr);
    ~TWCoverImageCache() override;

    // The item's stored tiny cover fitted into `pixelSize`; none while it is being decoded or when the item has no
    // cover (then the item's placeholder shows). Starts the decoding on a miss.
    std::optional<QImage> imageForMedium(const TWManagedAbstractMedium &medium, const QSize &pixelSize);
    // The image shown while the cover is not there: the dashed outline every item without a cover shares.
    static const QImage &placeholderImage();
    // Whether a decode for the item is still running (for tests and benchmarks that wait for the pictures).
    bool hasPendingWork() const { return !m_pending.isEmpty(); }
    void clear();

signals:
    void coverImageReady(const QString &uuidString);

private:
    struct Key {
        QString uuidString;
        size_t dataHash = 0;
        QSize pixelSize;
        friend bool operator==(const Key &, const Key &) = default;
    };
    friend size_t qHash(const Key &key, size_t seed)
    {
        return qHashMulti(seed, key.uuidString, key.dataHash, key.pixelSize.width(), key.pixelSize.height());
    }

    void deliver(const Key &key, const QImage &image);

    // A null image marks an item whose data did not decode: it shows the placeholder without trying again.
    QCache<Key, QImage> m_images;
    QHash<Key, bool> m_pending;
};
