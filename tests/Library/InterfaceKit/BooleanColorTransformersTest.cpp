/*
 * Looks up two value transformers by their registered names and checks the colour each gives for
 * boolean-like input. One table drives both, each row holding an input and the colour expected
 * from either transformer. Numbers go by their truth, so 1 matches true, and an invalid variant
 * goes the way of false.
 */
#include "BKGrayOrBlackColorFromBooleanTransformer.h"
#include "BKLightGrayOrGrayColorFromBooleanTransformer.h"

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <gtest/gtest.h>

TEST(BooleanColorTransformers, TrueFalseAndMissingValues)
{
    const auto grayOrBlack =
        foundation::ValueTransformer::valueTransformerForName(BKGrayOrBlackColorFromBooleanTransformer::name());
    const auto lightGrayOrGray =
        foundation::ValueTransformer::valueTransformerForName(BKLightGrayOrGrayColorFromBooleanTransformer::name());
    ASSERT_TRUE(grayOrBlack);
    ASSERT_TRUE(lightGrayOrGray);
    // Taken from the running application's palette, because the disabled text colour differs
    // between styles and platforms and a fixed colour would tie the test to one of them.
    const QColor disabledText = QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    const struct {
        QVariant value;
        QColor grayOrBlack;
        QColor lightGrayOrGray;
    } cases[] = {
        {true, Qt::black, QColor::fromRgbF(0.4f, 0.4f, 0.4f)},
        {1, Qt::black, QColor::fromRgbF(0.4f, 0.4f, 0.4f)},
        {false, disabledText, QColor::fromRgbF(0.7f, 0.7f, 0.7f)},
        {0, disabledText, QColor::fromRgbF(0.7f, 0.7f, 0.7f)},
        {QVariant(), disabledText, QColor::fromRgbF(0.7f, 0.7f, 0.7f)},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(grayOrBlack->transformedValue(entry.value).value<QColor>(), entry.grayOrBlack)
            << qPrintable(entry.value.toString());
        EXPECT_EQ(lightGrayOrGray->transformedValue(entry.value).value<QColor>(), entry.lightGrayOrGray)
            << qPrintable(entry.value.toString());
    }
}
