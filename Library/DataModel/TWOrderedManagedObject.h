#pragma once

// A library object with a position among its siblings (shelves, sorts, synopses, publishing sites); lists show
// them by ascending order.
class TWOrderedManagedObject {
public:
    virtual ~TWOrderedManagedObject() = default;
    virtual double order() const = 0;
    virtual void setOrder(double order) = 0;
};
