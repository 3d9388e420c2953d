/*
 * Remembers which objects each group of values was applied to, and applies the group again when
 * one of its values changes. applyPropertiesWithPrefix files the target under its prefix before
 * the base class applies the values. setValueForKey tells the window controller, lets the base
 * class store the value, then goes through the remembered targets of each prefix that the key
 * starts with.
 */
#include "TWSceneKitLiveLightingAndAppearanceParameters.h"

#include "TWSceneKitLightingAndAppearanceParametersShelfView.h"
#include "TWSceneKitLiveLightingAndAppearanceParametersWindowController.h"
#include "TWSceneKitShadowProgram.h"

#include "Light.h"
#include "Node.h"

#include <QtCore/QHash>

#include <vector>

namespace {

// A target held without keeping it alive: the address identifies it, the lifetime says whether it still exists.
struct RememberedTarget {
    const void *address = nullptr;
    std::weak_ptr<const void> lifetime;
    // Rebuilds the target for another apply. Call it only while lifetime has not expired: for a
    // view it returns the bare pointer unchecked.
    std::function<TWSceneKitLightingAndAppearanceParameters::Target()> lock;
};

RememberedTarget remember(const TWSceneKitLightingAndAppearanceParameters::Target &target)
{
    using View = TWSceneKitLightingAndAppearanceParametersShelfView;
    return std::visit(
        [](const auto &object) -> RememberedTarget {
            using Held = std::decay_t<decltype(object)>;
            // A view comes as a raw pointer, so its lifetime token stands in for the weak pointer
            // that the shared kinds provide.
            if constexpr (std::is_same_v<Held, View *>) {
                return {object, object ? object->appearanceLifetime() : std::weak_ptr<const void>(),
                        [object] { return TWSceneKitLightingAndAppearanceParameters::Target(object); }};
            } else {
                std::weak_ptr weak = object;
                return {object.get(), object,
                        [weak] { return TWSceneKitLightingAndAppearanceParameters::Target(weak.lock()); }};
            }
        },
        target);
}

} // namespace

// Per prefix, the objects it was last applied to, in the order they were first met, so that the forward nodes
// are met left before right again.
struct TWSceneKitLiveLightingAndAppearanceParameters::TablesByPrefix {
    QHash<QString, std::vector<RememberedTarget>> tables;
};

// Defined here because the unique_ptr member needs the complete TablesByPrefix type.
TWSceneKitLiveLightingAndAppearanceParameters::TWSceneKitLiveLightingAndAppearanceParameters() = default;
TWSceneKitLiveLightingAndAppearanceParameters::~TWSceneKitLiveLightingAndAppearanceParameters() = default;

void TWSceneKitLiveLightingAndAppearanceParameters::applyPropertiesWithPrefix(const QString &prefix,
                                                                              const Target &target)
{
    RememberedTarget remembered = remember(target);
    // A null target is not remembered, but still goes on to the base class.
    if (remembered.address) {
        if (!m_hashTablesByPrefix)
            m_hashTablesByPrefix = std::make_unique<TablesByPrefix>();
        std::vector<RememberedTarget> &table = m_hashTablesByPrefix->tables[prefix];
        // Dead entries must go before the address comparison: a new object can be allocated at a
        // dead one's address, and would otherwise pass for known and miss later changes.
        std::erase_if(table, [](const RememberedTarget &entry) { return entry.lifetime.expired(); });
        const bool known = std::any_of(table.begin(), table.end(), [&](const RememberedTarget &entry) {
            return entry.address == remembered.address;
        });
        if (!known)
            table.push_back(std::move(remembered));
    }
    TWSceneKitLightingAndAppearanceParameters::applyPropertiesWithPrefix(prefix, target);
}

void TWSceneKitLiveLightingAndAppearanceParameters::setValueForKey(const QVariant &value, const QString &key)
{
    // Must come before the value is stored, because the controller takes its undo snapshot from
    // the old values.
    if (m_windowController)
        m_windowController->appearanceWillChange();
    TWSceneKitLightingAndAppearanceParameters::setValueForKey(value, key);
    if (!m_hashTablesByPrefix)
        return;
    // Copied: applying may remember objects again.
    const QHash<QString, std::vector<RememberedTarget>> tables = m_hashTablesByPrefix->tables;
    for (auto entry = tables.cbegin(); entry != tables.cend(); ++entry) {
        // A group is matched by its whole prefix: "omniLight_hueVariance" belongs to "omniLight_"
        // but not to "omniLightNodeShelfViewHack_".
        if (!key.startsWith(entry.key()))
            continue;
        // The table lists the left forward node first, so each pass has to start from the left
        // again.
        resetForwardLightAlternation();
        for (const RememberedTarget &remembered : entry.value()) {
            // Calls the base version directly, so that applying again does not go through the
            // remembering step.
            if (!remembered.lifetime.expired())
                TWSceneKitLightingAndAppearanceParameters::applyPropertiesWithPrefix(entry.key(), remembered.lock());
        }
    }
}
