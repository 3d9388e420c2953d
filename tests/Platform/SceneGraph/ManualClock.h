/*
 * Drives the shared AnimationClock from a number the test holds: SetUp installs it as the time
 * source, advance moves it and ticks, and TearDown removes it.
 */
#pragma once

#include "AnimationClock.h"
#include "Transaction.h"

#include <gtest/gtest.h>

// Fixture whose animation clock moves only when the test says.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scenegraph::AnimationClock::shared().setTimeSource([this] { return m_now; });
    }
    void TearDown() override
    {
        scenegraph::Transaction::flush();
        scenegraph::AnimationClock::shared().tick();
        // Comes last so that the flush and tick still run under manual time; the lambda must go
        // because it captures this fixture.
        scenegraph::AnimationClock::shared().setTimeSource(nullptr);
    }
    void advance(double seconds)
    {
        m_now += seconds;
        scenegraph::AnimationClock::shared().tick();
    }
    double m_now = 100.0;
};
