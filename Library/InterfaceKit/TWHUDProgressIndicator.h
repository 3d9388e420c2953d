#pragma once

#include <QtWidgets/QProgressBar>

#include <cstdint>
#include <memory>

namespace foundation {
class Timer;
}

// The progress panel's bar, 16 points high, drawn entirely by itself: a dark track with a lighter fill for the
// fraction done, or, when indeterminate, moving diagonal stripes. The value is kept in hundredths and redrawn only
// when it changes; the stripes move at most 30 times a second and stop while the bar is hidden. Main thread only.
class TWHUDProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int BarHeight = 16;

    explicit TWHUDProgressIndicator(QWidget *parent = nullptr);
    ~TWHUDProgressIndicator() override;

    // The value rounded to hundredths (half to even); an equal value changes nothing.
    double doubleValue() const { return m_doubleValue; }
    void setDoubleValue(double value);
    // The range is that of a fraction.
    double minValue() const { return 0.0; }
    double maxValue() const { return 1.0; }

    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);

    // Advances by one at every indeterminate redraw; the stripes are offset by it.
    std::uint64_t animationPhase() const { return m_animationPhase; }

    // Whether a redraw is pending, and drawing it now when one is.
    bool needsDisplay() const { return m_needsDisplay; }
    void displayIfNeeded();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setNeedsDisplay();
    void viewWillDraw();
    void stopAnimation();

    double m_doubleValue = 0.0;
    bool m_indeterminate = false;
    bool m_needsDisplay = false;
    std::uint64_t m_animationPhase = 0;
    std::shared_ptr<foundation::Timer> m_redrawRequest;
};
