#pragma once

#include <QtCore/QDateTime>

// Sunrise and sunset times and the sun's compass directions at those moments, from the sunrise equation. Pure; any
// thread.
namespace BK {

// For the place at `latitude` and `longitude` (degrees, north and east positive) on the UTC day of `date`: the
// moments of sunrise and sunset (UTC) and the sun's azimuths then, in degrees rounded to two decimals. A null out
// place is skipped. Azimuths are written only while declination plus latitude stays within 90°. On a day without
// sunrise or sunset (polar day or night) nothing is written and the answer is false.
bool calculateSunriseTime(double latitude, double longitude, QDateTime *sunriseTime, QDateTime *sunsetTime,
                          double *sunriseAzimuth, double *sunsetAzimuth, const QDateTime &date);
bool calculateSunriseTime(double latitude, double longitude, QDateTime *sunriseTime, QDateTime *sunsetTime,
                          const QDateTime &date);

} // namespace BK
