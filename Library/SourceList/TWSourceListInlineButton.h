#pragma once

#include "TWRecentChangeHighlighting.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

class QVariantAnimation;

// The count at the trailing edge of a source-list row (the source's status text), drawn as a rounded badge. Clicks
// pass through it to the row. It fades with its alpha: its width shrinks by the same factor towards its trailing
// edge, so the name beside it widens smoothly, and at width 0 the spacings beside it collapse. A recent change
// of its text tints it yellow for a moment (TWRecentChangeHighlighting). Owned by its cell view; main thread only.
class TWSourceListInlineButton : public QAbstractButton, public TWRecentChangeHighlighting {
    Q_OBJECT
    Q_PROPERTY(double highlightRecentChangeValue READ highlightRecentChangeValue WRITE setHighlightRecentChangeValue)
public:
    explicit TWSourceListInlineButton(QWidget *parent = nullptr);
    ~TWSourceListInlineButton() override;

    double highlightRecentChangeValue() const override { return m_highlightRecentChangeValue; }
    void setHighlightRecentChangeValue(double value) override;
    void animateHighlightRecentChangeValue(double value, double duration) override;

    double alphaValue() const { return m_alphaValue; }
    void setAlphaValue(double alphaValue);
    void setVisible(bool visible) override;

    // The badge's full size; width 0 when hidden or with neither title nor icon.
    QSize unfadedIntrinsicContentSize() const;
    // The full size with its width multiplied by the alpha.
    QSize sizeHint() const override;
    // Whether the spacings beside the button drop to 0: hidden, or nothing to show at this alpha.
    bool collapsesConstraints() const;
    // Dark rows draw the badge inverted.
    void setDarkBackground(bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_highlightRecentChangeValue = 0.0;
    double m_alphaValue = 1.0;
    bool m_darkBackground = false;
    QPointer<QVariantAnimation> m_highlightAnimation;
};
