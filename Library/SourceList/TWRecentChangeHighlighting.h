#pragma once

// A button that lights up yellow when what it shows has just changed, and fades back: the count buttons of the
// source list and the favourite-source buttons. 1 is full strength, 0 none. Main thread only.
class TWRecentChangeHighlighting {
public:
    virtual ~TWRecentChangeHighlighting() = default;
    virtual double highlightRecentChangeValue() const = 0;
    virtual void setHighlightRecentChangeValue(double value) = 0;
    // Moves the value there over `duration` seconds, replacing a fade in progress; 0 stops any fade at once.
    virtual void animateHighlightRecentChangeValue(double value, double duration) = 0;
};
