#include "BKSunriseSunset.h"

#include <QtCore/QtMath>

#include <cmath>

namespace BK {

namespace {

constexpr double J2000 = 2451545.0;
// Julian date of the Unix epoch, and the Julian day number of the day it starts.
constexpr double unixEpochJulianDate = 2440587.5;
constexpr qint64 unixEpochJulianDay = 2440588;
constexpr qint64 millisecondsPerDay = 86400 * 1000;
constexpr double sineOfObliquity = 0.3979486313076103;          // sin 23.45°
constexpr double sineOfHorizonAltitude = -0.014485726138606464; // sin −0.83°: refraction and the sun's radius

double sinDegrees(double degrees)
{
    return std::sin(qDegreesToRadians(degrees));
}

// Whole degrees are intended: the rest of the equation is tuned to them.
int wholeDegreesModulo360(double degrees)
{
    return static_cast<int>(degrees) % 360;
}

QDateTime dateFromJulianDate(double julianDate)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround((julianDate - unixEpochJulianDate) * millisecondsPerDay),
                                          Qt::UTC);
}

double roundedToHundredths(double value)
{
    return std::round(value * 100.0) / 100.0;
}

} // namespace

bool calculateSunriseTime(double latitude, double longitude, QDateTime *sunriseTime, QDateTime *sunsetTime,
                          double *sunriseAzimuth, double *sunsetAzimuth, const QDateTime &date)
{
    // Rounded down, so a moment before 1970 still counts on its own day.
    const qint64 julianDay = unixEpochJulianDay + qFloor(double(date.toMSecsSinceEpoch()) / millisecondsPerDay);
    const double westLongitude = -longitude;
    const double cycle = std::round(double(julianDay) - J2000 - 0.0009 - westLongitude / 360.0);
    const double approximateNoon = J2000 + 0.0009 + westLongitude / 360.0 + cycle;
    const int meanAnomaly = wholeDegreesModulo360((approximateNoon - J2000) * 0.98560028 + 357.5291);
    const double centre =
        1.9148 * sinDegrees(meanAnomaly) + 0.02 * sinDegrees(2 * meanAnomaly) + 0.0003 * sinDegrees(3 * meanAnomaly);
    const int eclipticLongitude = wholeDegreesModulo360(meanAnomaly + 102.9372 + centre + 180);
    const double transitCorrection = 0.0053 * sinDegrees(meanAnomaly) - 0.0069 * sinDegrees(2 * eclipticLongitude);
    const double transit = approximateNoon + transitCorrection;
    const double declination = qRadiansToDegrees(std::asin(sinDegrees(eclipticLongitude) * sineOfObliquity));
    const double latitudeRadians = qDegreesToRadians(latitude);
    const double declinationRadians = qDegreesToRadians(declination);
    const double hourAngleCosine = (sineOfHorizonAltitude - std::sin(latitudeRadians) * std::sin(declinationRadians)) /
                                   (std::cos(latitudeRadians) * std::cos(declinationRadians));
    // Beyond ±1 the sun stays above or below the horizon all day.
    if (!(std::abs(hourAngleCosine) <= 1.0))
        return false;
    const double hourAngle = qRadiansToDegrees(std::acos(hourAngleCosine));
    const double sunset = J2000 + 0.0009 + (hourAngle + westLongitude) / 360.0 + cycle + transitCorrection;
    const double sunrise = transit - (sunset - transit);
    if (sunriseTime)
        *sunriseTime = dateFromJulianDate(sunrise);
    if (sunsetTime)
        *sunsetTime = dateFromJulianDate(sunset);
    if ((sunriseAzimuth || sunsetAzimuth) && declination + latitude <= 90.0) {
        const double ratio = std::sin(declinationRadians) / std::cos(latitudeRadians);
        if (sunriseAzimuth)
            *sunriseAzimuth = roundedToHundredths(qRadiansToDegrees(std::acos(ratio)));
        if (sunsetAzimuth)
            *sunsetAzimuth = roundedToHundredths(180.0 + qRadiansToDegrees(std::acos(-ratio)));
    }
    return true;
}

bool calculateSunriseTime(double latitude, double longitude, QDateTime *sunriseTime, QDateTime *sunsetTime,
                          const QDateTime &date)
{
    return calculateSunriseTime(latitude, longitude, sunriseTime, sunsetTime, nullptr, nullptr, date);
}

} // namespace BK
