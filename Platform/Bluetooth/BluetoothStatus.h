#pragma once

namespace bluetooth {

// The outcome of a Bluetooth request: 0 for success, else a failure code. The codes callers tell apart have names;
// every other failure is reported as StatusError.
using Status = int;
inline constexpr Status StatusSuccess = 0;
// The device did not answer the page: it is switched off or out of range.
inline constexpr Status StatusPageTimeout = 4;
// The serial channel is held by someone else.
inline constexpr Status StatusExclusiveAccess = int(0xE00002C5);
inline constexpr Status StatusError = int(0xE00002BC);
inline constexpr Status StatusNotReady = int(0xE00002D8);

// The raw signal strength a device reports when it has none to give.
inline constexpr int RSSIUnavailable = 127;

} // namespace bluetooth
