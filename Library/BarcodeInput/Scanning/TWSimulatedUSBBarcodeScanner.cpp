/*
 * Types a string into the inherited character collector one UTF-16 unit at a time; a string
 * without a line end is handed over once the 300 ms timer runs out.
 */
#include "TWSimulatedUSBBarcodeScanner.h"

TWSimulatedUSBBarcodeScanner::TWSimulatedUSBBarcodeScanner()
    : TWUSBKeyboardOrBarcodeScanner({{QStringLiteral("VendorID"), QStringLiteral("TWSimulatedUSBBarcodeScanner")},
                                     {QStringLiteral("ProductID"), QStringLiteral("singletonSimulatedScanner")}},
                                    QStringLiteral("singletonSimulatedScanner"), QStringLiteral("Simulated USB scanner"))
{
}

void TWSimulatedUSBBarcodeScanner::simulateReadingString(const QString &string)
{
    for (const QChar character : string)
        deviceSawCharacter(character.unicode());
}
