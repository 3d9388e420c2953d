#pragma once

#include <memory>

#include <QtCore/QString>

namespace foundation {
class Predicate;
}
class LibraryDocumentMediumKeys;

// Rule predicates of smart shelves as short sentences for the user ("Title has ‘Hobbit’ & (Rare or Signed)"),
// with the document's display names of medium keys. Main thread (the key names read the document).
namespace BK {

// YES when the predicate is the constant false rule an empty rule editor makes; NO for no predicate.
bool isNo(const std::shared_ptr<const foundation::Predicate> &predicate);

// Compounds join their parts with " & ", " or " or " nor " (a negation starts with "not "), parts that are
// themselves compounds of several parts in parentheses; a comparison reads "<Key name> <operator> <value>";
// anything else reads "[unknown]". All texts come from the main string table.
QString
localizedSimplifiedHumanReadableDescriptionFromLibraryDocument(const foundation::Predicate &predicate,
                                                               const LibraryDocumentMediumKeys &libraryDocument);

} // namespace BK
