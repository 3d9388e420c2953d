/*
 * Compares calculated sunrise and sunset times and azimuths with stored reference values, and
 * checks what happens to the output arguments. The function writes through pointers that may each
 * be null and returns whether the sun both rises and sets on the asked day. When it returns false,
 * the outputs must keep what the caller put in them. Tests therefore preset outputs to null dates
 * or -1 before the call and look at them afterwards.
 */
#include "BKSunriseSunset.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Text without an offset is parsed as local time. Setting the time specification then relabels the
// same clock reading as UTC without shifting it, so results do not depend on the machine's time
// zone.
QDateTime utc(const char *text)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    date.setTimeSpec(Qt::UTC);
    return date;
}

// References made once with python3-astral 1.6.1 (Debian):
//   a = astral.Astral(); r = a.sunrise_utc(day, lat, lon); s = a.sunset_utc(day, lat, lon)
//   a.solar_azimuth(r, lat, lon), a.solar_azimuth(s, lat, lon)
// The equation works in whole degrees, so times agree within a few minutes; its azimuths are those of the
// geometric horizon, which the refracted sun reaches about two degrees further along.
TEST(BKSunriseSunsetTest, AgreesWithAnIndependentReferenceOnTheAskedDay)
{
    const struct {
        const char *place;
        double latitude;
        double longitude;
        const char *day;
        const char *sunrise;
        const char *sunset;
        double sunriseAzimuth;
        double sunsetAzimuth;
    } cases[] = {
        {"London", 51.5, -0.13, "2024-03-20T00:00:00", "2024-03-20T06:02:51", "2024-03-20T18:13:03", 88.94, 271.43},
        // Sydney's morning of 21 June is still 20 June in UTC.
        {"Sydney", -33.87, 151.21, "2024-06-21T00:00:00", "2024-06-20T21:00:06", "2024-06-21T06:53:51", 62.03, 298.01},
        {"Quito", -0.18, -78.47, "2024-12-21T00:00:00", "2024-12-21T11:08:00", "2024-12-21T23:15:53", 113.44, 246.57},
        // Any moment of the day gives that day, before 1970 as well.
        {"London", 51.5, -0.13, "2024-03-20T23:59:59", "2024-03-20T06:02:51", "2024-03-20T18:13:03", 88.94, 271.43},
        {"London", 51.5, -0.13, "1969-12-31T18:00:00", "1969-12-31T08:06:24", "1969-12-31T16:00:13", 127.70, 232.14},
    };
    for (const auto &c : cases) {
        QDateTime sunrise, sunset;
        double sunriseAzimuth = 0, sunsetAzimuth = 0;
        EXPECT_TRUE(BK::calculateSunriseTime(c.latitude, c.longitude, &sunrise, &sunset, &sunriseAzimuth,
                                             &sunsetAzimuth, utc(c.day)))
            << c.place;
        // secsTo is signed, so the absolute value accepts a result up to 300 seconds early or
        // late.
        EXPECT_LE(std::abs(sunrise.secsTo(utc(c.sunrise))), 5 * 60) << c.place << " " << c.day;
        EXPECT_LE(std::abs(sunset.secsTo(utc(c.sunset))), 5 * 60) << c.place << " " << c.day;
        EXPECT_NEAR(sunriseAzimuth, c.sunriseAzimuth, 2.5) << c.place << " " << c.day;
        EXPECT_NEAR(sunsetAzimuth, c.sunsetAzimuth, 2.5) << c.place << " " << c.day;
        // Rounding the result again must change nothing, which holds only if it was already
        // rounded.
        EXPECT_EQ(sunriseAzimuth, std::round(sunriseAzimuth * 100) / 100) << "rounded to two decimals";
    }
}

TEST(BKSunriseSunsetTest, WritesOnlyTheOutPlacesGiven)
{
    // Near the equinox the sun rises almost due east and sets almost due west, with about twelve
    // hours between, so the expected values need no reference table.
    const QDateTime equinox = utc("2024-03-20T12:00:00");
    QDateTime sunset;
    double sunriseAzimuth = -1, sunsetAzimuth = -1;
    EXPECT_TRUE(BK::calculateSunriseTime(51.5, -0.13, nullptr, &sunset, &sunriseAzimuth, nullptr, equinox));
    EXPECT_TRUE(sunset.isValid());
    EXPECT_NEAR(sunriseAzimuth, 90.0, 1.0);
    EXPECT_TRUE(BK::calculateSunriseTime(51.5, -0.13, nullptr, nullptr, nullptr, &sunsetAzimuth, equinox));
    EXPECT_NEAR(sunsetAzimuth, 270.0, 1.0);
    // With nowhere to write, the return value alone still answers whether there is a sunrise and a
    // sunset.
    EXPECT_TRUE(BK::calculateSunriseTime(51.5, -0.13, nullptr, nullptr, nullptr, nullptr, equinox));

    QDateTime sunrise;
    // Cleared so that the date from the earlier call cannot satisfy the check on the overload
    // without azimuths.
    sunset = QDateTime();
    EXPECT_TRUE(BK::calculateSunriseTime(51.5, -0.13, &sunrise, &sunset, equinox));
    // Seconds become hours; the tolerance of 0.25 is a quarter of an hour.
    EXPECT_NEAR(sunrise.secsTo(sunset) / 3600.0, 12.0, 0.25);
}

TEST(BKSunriseSunsetTest, WritesNothingOnPolarDaysAndNights)
{
    // At 78 degrees the sun stays up around one solstice and down around the other, with the
    // hemispheres swapped, so the four rows cover both cases in the north and the south.
    const struct {
        double latitude;
        const char *day;
    } cases[] = {
        {78.0, "2024-06-21T12:00:00"},
        {78.0, "2024-12-21T12:00:00"},
        {-78.0, "2024-06-21T12:00:00"},
        {-78.0, "2024-12-21T12:00:00"},
    };
    for (const auto &c : cases) {
        QDateTime sunrise, sunset;
        // No azimuth is negative, so -1 still being there afterwards shows that nothing was
        // written.
        double sunriseAzimuth = -1, sunsetAzimuth = -1;
        EXPECT_FALSE(
            BK::calculateSunriseTime(c.latitude, 15.0, &sunrise, &sunset, &sunriseAzimuth, &sunsetAzimuth, utc(c.day)))
            << c.latitude << " " << c.day;
        EXPECT_TRUE(sunrise.isNull()) << c.latitude << " " << c.day;
        EXPECT_TRUE(sunset.isNull()) << c.latitude << " " << c.day;
        EXPECT_EQ(sunriseAzimuth, -1) << c.latitude << " " << c.day;
        EXPECT_EQ(sunsetAzimuth, -1) << c.latitude << " " << c.day;
    }
}

} // namespace
