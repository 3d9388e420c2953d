#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

// The extractor's one entry point: fills `attributes` with the desktop-search attributes of the owned item that the
// stub file at `pathToFile` names, as the schema lists them for `contentTypeUTI`. True when the attributes were
// filled; false, with the reason on the log and `attributes` untouched, when the file was not indexed. Any thread;
// each call opens the store on its own.
bool GetMetadataForFile(void *thisInterface, QVariantMap &attributes, const QString &contentTypeUTI,
                        const QString &pathToFile);

// The price text's number: the characters before its first digit are dropped (a minus among them makes the number
// negative), grouping commas between digits are skipped, and the leading number of the rest is read; 0 when there
// is none.
double TWSpotlightPriceValue(const QString &text);
