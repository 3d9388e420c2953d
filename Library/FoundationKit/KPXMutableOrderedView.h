#pragma once

#include <QtCore/QList>

#include <functional>
#include <memory>

// A list-like view of an ordered to-many property whose changes go through the owner's accessors, so the owner
// keeps its encodings current and tells its observers, as an edit through the accessors would. The view keeps its
// owner alive. Used on the owner's thread.
template <typename Element>
class KPXMutableOrderedView {
public:
    struct Accessors {
        std::function<QList<Element>()> elements;
        std::function<void(Element, qsizetype)> insert; // raises NSRangeException beyond the end
        std::function<void(qsizetype)> remove;          // raises NSRangeException beyond the end
    };

    explicit KPXMutableOrderedView(Accessors accessors) : m_accessors(std::move(accessors)) {}

    // The view through an owner's getter and its insert and remove accessors.
    template <typename Owner, typename Getter>
    static KPXMutableOrderedView ofOwner(std::shared_ptr<Owner> owner, Getter elements,
                                         void (Owner::*insert)(Element, qsizetype), void (Owner::*remove)(qsizetype))
    {
        return KPXMutableOrderedView(Accessors{
            [owner, elements] { return QList<Element>(std::invoke(elements, *owner)); },
            [owner, insert](Element element, qsizetype index) { ((*owner).*insert)(std::move(element), index); },
            [owner, remove](qsizetype index) { ((*owner).*remove)(index); }});
    }

    QList<Element> elements() const { return m_accessors.elements(); }
    qsizetype size() const { return elements().size(); }
    void insert(qsizetype index, Element element) { m_accessors.insert(std::move(element), index); }
    void append(Element element) { insert(size(), std::move(element)); }
    void removeAt(qsizetype index) { m_accessors.remove(index); }
    void replace(qsizetype index, Element element)
    {
        removeAt(index);
        insert(index, std::move(element));
    }

private:
    Accessors m_accessors;
};
