#pragma once

#include <QtCore/QVariant>

#include <functional>

namespace foundation {
class LifetimeOwner;
}

// Caches values that never change for the life of an object, computing each at most once. Values live in a table
// per (storage owner, token) that is released with the owner; the token is the address of something unique to the
// caller's purpose, typically a static variable. When several threads ask for one missing value, the first runs the
// generator and the others wait for its result. Any thread.
class BKMemoize {
public:
    using Generator = std::function<QVariant()>;

    // The cached value for the key (a null key is a key of its own), or the generator's answer, which is then
    // cached, a null answer included. The generator runs without any lock held, so it may ask for other keys and
    // tokens. Asking for the key it is computing, from inside its own generator, answers null and logs, instead of
    // waiting for ever. A generator that throws caches nothing: the exception reaches its caller, and one of the
    // waiting callers computes instead.
    static QVariant cachedValueForKey(const QVariant &key, foundation::LifetimeOwner &storageOwner, const void *token,
                                      const Generator &generator);
};
