#pragma once

#include "TWCoverImageGeneratingBlock.h"

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

class TWManagedAbstractMedium;

// The template language: "$name" variables (a lowercase ASCII letter, then letters, digits and underscores, taken
// greedily) in the HTML of template bundles, replaced in place. Templates only substitute text: nothing is read
// from files or the network. Main thread (items, the document's pictures, the address book).
namespace TW {

// The item pass, on a fresh copy of an item prototype: $rating, $publishYearString,
// $publishYearInParenthesisString, $coverImage<points>, $amazonURL, $amazonAuthorURL, $primaryDescriptionString,
// and any attribute of the item; every other name becomes empty. Values are escaped for XML and a "$" in them is
// written "&#36;", so no later pass reads a value as a variable. On the web a cover registers its generator in
// the table (when given) under "<uuid>-<points>.png"; when printing it is drawn at once and inlined.
void fillInPropertyVariablesFromMedium(QString &string, const TWManagedAbstractMedium &medium,
                                       TWCoverImageGeneratingBlocks *generatedCoverImageFilenamesToGeneratingBlocks,
                                       const QString &relativePathToImagesDirectory, bool isPrinting);

// The page pass, on a whole page: any name containing "addressBookImage" (any case) becomes the owner's picture
// (made once per table into the page-image table), any other name the value of the page dictionary, inserted as
// it stands (several values are HTML fragments: callers escape the text values). Names the dictionary lacks stay.
void fillInWithPageReplacementDictionary(QString &string, const QVariantMap &pageReplacementDictionary,
                                         TWGeneratedPageImages *generatedPageImages,
                                         const QString &relativePathToImagesDirectory, bool isPrinting);

// Text escaped for XML with the predefined entities.
QString stringByEscapingXML(const QString &string);

// The base name of the owner's address-book picture: "addressBookPicture-" and a hash of the own card's whole
// identifier, or "genericAddressBookPicture" without an own card. Worked out once per process; tests reset it.
QString addressBookImageBaseName();
void resetAddressBookImageBaseName();

// An item's real width and height (any unit) for the shape of its cover box; an empty size when it has none. The
// bookshelf installs it; without it every cover box is square.
using MediumRealWorldSizeFunction = std::function<QSizeF(const TWManagedAbstractMedium &medium)>;
void setMediumRealWorldSizeFunction(MediumRealWorldSizeFunction function);

// The current print job's resolution divided by 72 (1 when there is none): printed covers are drawn at this scale,
// kept between 2 and 6. Printing sets it for the length of a job.
void setPrintingResolutionFactor(double factor);

} // namespace TW
