#pragma once

#include <QtWidgets/QWidget>

// A shade along one edge of a clip view that shows content is clipped there. Its strength is its alpha, set by the
// clip view. It never takes clicks. The edge index follows the rectangle-edge numbering: 0 left, 1 top, 2 right,
// 3 bottom. Owned by the clip view's viewport view (or by whoever the delegate gives it to). Main thread only.
class BKFadedEdgeView : public QWidget {
    Q_OBJECT
public:
    explicit BKFadedEdgeView(QWidget *parent = nullptr);
    ~BKFadedEdgeView() override;

    unsigned edgeIndex() const { return m_edgeIndex; }
    void setEdgeIndex(unsigned edgeIndex);
    // Drawn darker, whatever the clipped distance.
    bool isConstantExtraDark() const { return m_isConstantExtraDark; }
    void setIsConstantExtraDark(bool extraDark);
    double alphaValue() const { return m_alphaValue; }
    void setAlphaValue(double alpha);

    // 7 points across the edge; along it, whatever the layout gives.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    unsigned m_edgeIndex = 0;
    bool m_isConstantExtraDark = false;
    double m_alphaValue = 1.0;
};
