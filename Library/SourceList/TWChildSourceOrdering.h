#pragma once

#include <QtCore/QList>

#include <optional>

// The order values of an ordered header's children (user shelves, friends, publishing sites): where a new child
// goes and what a child dropped by a reorder drag gets. Pure functions; any thread.
namespace TWChildSourceOrdering {

// The distance between neighbours that new children and renumbering leave.
inline constexpr double orderStep = 10000.0;
// Neighbours closer than this (2^-24 of a step) leave no room for a midpoint that stays distinct after a few more
// halvings, so a drop between them renumbers instead.
inline constexpr double minimumOrderGap = orderStep / 16777216.0;

// The largest of the orders, at least 0, plus a step; children without an order do not count.
double orderForNewChild(const QList<std::optional<double>> &orders);

// What a reorder drag stores: either one new order for the dragged child, or (renumber) the orders step, 2 × step,
// 3 × step … for every child in its new place.
struct DroppedChildOrder {
    bool renumber = false;
    double draggedChildOrder = 0.0;
};

// `orders` are the children's present orders in their new sequence (nullopt for a child without one) and
// `draggedIndex` the dragged child's place in it. The dragged child takes the midpoint of its neighbours, or a step
// beyond its only neighbour; every child is renumbered when an order is missing or not a number, when two
// neighbours are not more than minimumOrderGap apart in the new sequence (judged on the dragged child's order
// before it is replaced, so a child moved below siblings ordered after it always renumbers), or when the new
// order is not a number.
DroppedChildOrder orderForDroppedChild(const QList<std::optional<double>> &orders, qsizetype draggedIndex);

} // namespace TWChildSourceOrdering
