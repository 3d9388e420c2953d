#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <algorithm>
#include <functional>
#include <utility>

namespace KPX {

// The listeners of one toolkit object, told the key that changed after each change. A listener may remove itself or
// others while being told; a removed listener is not called again. One thread at a time, like the toolkit.
class ObserverList {
public:
    using Token = quint64;
    using Action = std::function<void(const QString &key)>;

    Token add(Action action)
    {
        m_observers.append({++m_lastToken, std::move(action)});
        return m_lastToken;
    }
    void remove(Token token)
    {
        m_observers.removeIf([token](const auto &observer) { return observer.first == token; });
    }
    void notify(const QString &key) const
    {
        const auto observers = m_observers;
        for (const auto &[token, action] : observers) {
            if (contains(token))
                action(key);
        }
    }

private:
    bool contains(Token token) const
    {
        return std::any_of(m_observers.cbegin(), m_observers.cend(),
                           [token](const auto &observer) { return observer.first == token; });
    }

    QList<std::pair<Token, Action>> m_observers;
    Token m_lastToken = 0;
};

} // namespace KPX
