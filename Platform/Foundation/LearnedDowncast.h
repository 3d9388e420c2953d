#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>

namespace foundation {

// dynamic_cast walks the class hierarchy, comparing type names on the way; over a list of a hundred thousand
// objects of a handful of classes that walk is most of the cost of handing the list on. Within one complete class,
// from one base part, the distance to the wanted part never changes, so it is learned once per class and base part
// (and thread) and then only added. Answers exactly what dynamic_cast answers.
template <class To, class From> To *learnedDowncast(From *object)
{
    if (!object)
        return nullptr;
    struct Learned {
        const std::type_info *completeClass;
        std::ptrdiff_t fromOffset; // where the base part lies in the complete object: a class may hold a base twice
        std::ptrdiff_t toOffset;
        bool castable;
    };
    thread_local std::array<Learned, 16> learned{};
    thread_local std::size_t learnedCount = 0;
    const std::type_info *completeClass = &typeid(*object);
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    // Cheap, unlike a cast to another class: the distance is stored with the object's class.
    const auto fromOffset =
        std::ptrdiff_t(address - reinterpret_cast<std::uintptr_t>(dynamic_cast<const volatile void *>(object)));
    for (std::size_t i = 0; i < learnedCount; ++i)
        if (learned[i].completeClass == completeClass && learned[i].fromOffset == fromOffset)
            return learned[i].castable ? reinterpret_cast<To *>(address + learned[i].toOffset) : nullptr;
    To *cast = dynamic_cast<To *>(object);
    // Past the table's size the remaining classes are simply cast each time.
    if (learnedCount < learned.size())
        learned[learnedCount++] = {completeClass, fromOffset,
                                   cast ? std::ptrdiff_t(reinterpret_cast<std::uintptr_t>(cast) - address) : 0,
                                   cast != nullptr};
    return cast;
}

template <class To, class From> std::shared_ptr<To> learnedDowncast(std::shared_ptr<From> object)
{
    To *cast = learnedDowncast<To>(object.get());
    return cast ? std::shared_ptr<To>(std::move(object), cast) : nullptr;
}

} // namespace foundation
