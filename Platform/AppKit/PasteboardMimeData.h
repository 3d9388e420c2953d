#pragma once

#include "PasteboardItem.h"

#include <QtCore/QMimeData>

namespace appkit {

// Pasteboard items put on the clipboard or into a drag. Each type the items offer becomes one MIME format, made
// only when a receiver asks: an application type carries a property-list array with one value per item (null
// where an item lacks it), text joins the items' strings line by line, a URL list has a line per item, other data
// is the first item's. Promised values run their providers then, unless the items were materialised before
// whatever the providers read went away. Main thread only.
class PasteboardMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit PasteboardMimeData(QList<PasteboardItem> items);
    ~PasteboardMimeData() override;

    const QList<PasteboardItem> &items() const { return m_items; }
    void materialize() const;
    // Materialises, in every such object alive, the items whose value for `type` is `value`: what the program
    // calls before it deletes what those items describe.
    static void materializeItemsWithValue(const QString &type, const QVariant &value);

    // The items of any MIME data: ours as they are; another's rebuilt from its formats (the application types'
    // arrays give the number of items; without them it is one item of every format).
    static QList<PasteboardItem> items(const QMimeData *data);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QStringList types() const;

    QList<PasteboardItem> m_items;
};

} // namespace appkit
