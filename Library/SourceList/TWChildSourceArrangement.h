#pragma once

#include "SortDescriptor.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// One way an ordered header can arrange its children ("Sort Shelves by Title"): the menu title's format and the
// sort descriptors over the children's objects. Shared and immutable: a copy is the same object, so arrangements
// compare by identity (hold them as TWChildSourceArrangementPtr). The identifier, the sort keys joined by ",", is
// what the header stores. Any thread.
class TWChildSourceArrangement {
public:
    // `displayNameFormat` is a localized format with one "%@" for the header's title.
    TWChildSourceArrangement(QString displayNameFormat, QList<foundation::SortDescriptor> sortDescriptors);
    TWChildSourceArrangement(const TWChildSourceArrangement &) = delete;
    TWChildSourceArrangement &operator=(const TWChildSourceArrangement &) = delete;

    const QString &displayNameFormat() const { return m_displayNameFormat; }
    const QList<foundation::SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    const QString &identifier() const { return m_identifier; }

private:
    QString m_displayNameFormat;
    QList<foundation::SortDescriptor> m_sortDescriptors;
    QString m_identifier;
};

using TWChildSourceArrangementPtr = std::shared_ptr<const TWChildSourceArrangement>;
