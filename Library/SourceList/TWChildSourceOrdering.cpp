/*
 * Computes the order numbers that keep sibling sources in sequence, for a new child and for a
 * dropped one. A drop changes only the dragged child's number, or returns the renumber result when
 * the list cannot support that.
 */
#include "TWChildSourceOrdering.h"

#include <cmath>

namespace TWChildSourceOrdering {

double orderForNewChild(const QList<std::optional<double>> &orders)
{
    // Missing and NaN orders are skipped, and starting from zero means an empty or all-negative
    // list gives orderStep.
    double largest = 0.0;
    for (const std::optional<double> &order : orders) {
        if (order && !std::isnan(*order) && *order > largest)
            largest = *order;
    }
    return largest + orderStep;
}

DroppedChildOrder orderForDroppedChild(const QList<std::optional<double>> &orders, qsizetype draggedIndex)
{
    const DroppedChildOrder renumber{true, 0.0};
    if (draggedIndex < 0 || draggedIndex >= orders.size())
        return renumber;
    QList<std::optional<double>> present = orders;
    DroppedChildOrder result;
    for (qsizetype index = 0; index < present.size(); ++index) {
        const std::optional<double> order = present.at(index);
        if (!order || std::isnan(*order))
            return renumber;
        const bool hasPredecessor = index > 0;
        if (hasPredecessor && !(*order - *present.at(index - 1) > minimumOrderGap))
            return renumber;
        if (index != draggedIndex)
            continue;
        const bool hasSuccessor = index + 1 < present.size();
        double newOrder = 0.0;
        if (hasPredecessor && hasSuccessor) {
            const double predecessor = *present.at(index - 1);
            const std::optional<double> successor = present.at(index + 1);
            // A missing successor becomes NaN here, which the check below turns into renumber.
            newOrder = successor ? predecessor + (*successor - predecessor) / 2.0 : NAN;
        } else if (hasPredecessor) {
            newOrder = *present.at(index - 1) + orderStep;
        } else if (hasSuccessor) {
            const std::optional<double> successor = present.at(index + 1);
            newOrder = successor ? *successor - orderStep : NAN;
        } else {
            newOrder = *order;
        }
        if (std::isnan(newOrder))
            return renumber;
        // Stored so that the next pass measures the successor's gap from the new number: with 10,
        // 30, 20 and index 1 dragged, 30 becomes 15 and 20 is compared with 15.
        present[index] = newOrder;
        result.draggedChildOrder = newOrder;
    }
    return result;
}

} // namespace TWChildSourceOrdering
