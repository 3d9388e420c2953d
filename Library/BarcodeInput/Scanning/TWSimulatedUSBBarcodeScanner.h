#pragma once

#include "TWUSBKeyboardOrBarcodeScanner.h"

// A scanner without a device, for trying the scanning road by hand: it "reads" the strings it is given.
class TWSimulatedUSBBarcodeScanner : public TWUSBKeyboardOrBarcodeScanner {
    Q_OBJECT
public:
    TWSimulatedUSBBarcodeScanner();

    void simulateReadingString(const QString &string);
};
