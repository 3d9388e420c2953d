/*
 * Builds a fetch request from a template of the model, parsing its predicate and filling in the
 * variables.
 */
#include "FetchRequest.h"

#include "ObjectModel.h"

namespace coredata {

// An unknown name leaves error untouched; a format that does not parse also gives the empty
// request, with error handed to the parser.
FetchRequest FetchRequest::fromTemplate(const ManagedObjectModel &model, const QString &name, const QVariantMap &variables,
                                        foundation::Error *error)
{
    const auto fetchTemplate = model.fetchRequestTemplate(name);
    if (!fetchTemplate)
        return {};
    FetchRequest request(fetchTemplate->entityName);
    if (!fetchTemplate->predicateFormat.isEmpty()) {
        const foundation::PredicatePtr predicate = foundation::Predicate::predicateWithFormat(fetchTemplate->predicateFormat, {}, error);
        if (!predicate)
            return {};
        request.setPredicate(predicate->predicateWithSubstitutionVariables(variables));
    }
    return request;
}

} // namespace coredata
