#pragma once

#include <QtCore/QString>

// One colour name's share of an image: the smoothed histogram counts that fell on the name at each level of
// obscurity, and the image's total weight. A plain value; any thread.
class BKImageColorRecognizerNamedColorResult {
public:
    BKImageColorRecognizerNamedColorResult() = default;
    explicit BKImageColorRecognizerNamedColorResult(quint8 colorIndex) : m_colorIndex(colorIndex) {}

    double primaryCount() const { return m_primaryCount; }
    void setPrimaryCount(double count) { m_primaryCount = count; }
    double secondaryCount() const { return m_secondaryCount; }
    void setSecondaryCount(double count) { m_secondaryCount = count; }
    double tertiaryCount() const { return m_tertiaryCount; }
    void setTertiaryCount(double count) { m_tertiaryCount = count; }

    quint8 colorIndex() const { return m_colorIndex; }
    void setColorIndex(quint8 index) { m_colorIndex = index; }

    double totalCountForAllResults() const { return m_totalCountForAllResults; }
    void setTotalCountForAllResults(double total) { m_totalCountForAllResults = total; }

    double combinedCount() const { return m_primaryCount + m_secondaryCount + m_tertiaryCount; }

    // The name at colorIndex among the colour names; null when there is no such name.
    QString colorName() const;

private:
    double m_primaryCount = 0;
    double m_secondaryCount = 0;
    double m_tertiaryCount = 0;
    quint8 m_colorIndex = 0;
    double m_totalCountForAllResults = 0;
};
