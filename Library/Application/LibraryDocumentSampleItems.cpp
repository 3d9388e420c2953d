// LibraryDocument: the offer to delete the remaining sample items once the user deleted one of them.

#include "LibraryDocument.h"

#include "FetchRequest.h"
#include "Predicate.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "UndoManager.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

// The alert's buttons, as the platform numbers them.
constexpr int alertFirstButtonReturn = 1000;
// Stands for the Decide Later button and for the alert ending with no button clicked.
constexpr int alertSecondButtonReturn = 1001;

} // namespace

// Follows each item's creation reason to its type. The prompt's count and the deletion share this
// request, so the offer and what it deletes are chosen by the same rule.
coredata::FetchRequest LibraryDocument::sampleItemsFetchRequest()
{
    coredata::FetchRequest request(TWManagedPhysicalMedium::classObject().entityName());
    request.setPredicate(foundation::Predicate::predicateWithFormat(
        QStringLiteral("%K = %@"), {QStringLiteral("creationReason.reasonType"), TWCreationReasonTypeSampleItem}));
    return request;
}

QMessageBox *LibraryDocument::deleteSampleItemsAlert() const
{
    return m_deleteSampleItemsAlert;
}

// The counter goes up on each call, including those that ask nothing. While one alert is up,
// further calls return, so deleting several sample items in a row brings up one question.
void LibraryDocument::promptUserToDeleteOtherSampleItems()
{
    ++m_promptsToDeleteOtherSampleItems;
    if (!m_context || m_deleteSampleItemsAlert)
        return;
    foundation::Error error;
    // A failed count counts as no sample items.
    if (m_context->countForFetchRequest(sampleItemsFetchRequest(), &error) <= 0)
        return;

    auto *alert = new QMessageBox();
    alert->setIcon(QMessageBox::Information);
    alert->setText(foundation::localizedString(QStringLiteral("Would you like to delete all sample items?")));
    alert->setInformativeText(foundation::localizedString(
        QStringLiteral("The item you just deleted was one of Brambly Library\u2019s sample items.")));
    QPushButton *deleteOthers = alert->addButton(
        foundation::localizedString(QStringLiteral("Delete Other Sample Items")), QMessageBox::AcceptRole);
    QPushButton *decideLater =
        alert->addButton(foundation::localizedString(QStringLiteral("Decide Later")), QMessageBox::RejectRole);
    // Return deletes the other sample items, Escape puts the decision off.
    alert->setDefaultButton(deleteOthers);
    alert->setEscapeButton(decideLater);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Remembered before the sheet begins, so a call arriving from then on finds the question
    // already asked.
    m_deleteSampleItemsAlert = alert;
    // The document may be gone by the time the sheet ends; the guard then turns the answer into
    // nothing.
    const QPointer<LibraryDocument> guard(this);
    appkit::SheetPresenter::beginSheet(alert, windowForSheet(), [guard, alert, deleteOthers](int) {
        if (guard)
            guard->_deleteSampleItemsAlertDidEnd(alert->clickedButton() == deleteOthers ? alertFirstButtonReturn
                                                                                        : alertSecondButtonReturn);
    });
}

// Forgets the alert first, whatever the answer, so that a later deletion can ask again.
void LibraryDocument::_deleteSampleItemsAlertDidEnd(int returnCode)
{
    m_deleteSampleItemsAlert = nullptr;
    if (returnCode != alertFirstButtonReturn || !m_context)
        return;
    // Fetched again: the library may have changed while the question was shown.
    foundation::Error error;
    const auto sampleItems = m_context->executeFetchRequest(sampleItemsFetchRequest(), &error);
    if (sampleItems.isEmpty())
        return;
    // Each item is deleted through its own user request with undo, and an object of another class
    // is passed over.
    for (const auto &object : sampleItems)
        if (const auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object))
            medium->userRequestsDeleteWithUndo(true);
    // Set after the deletions, so this is the name that remains even if a single deletion set its
    // own.
    if (foundation::UndoManager *undo = undoManager())
        undo->setActionName(foundation::localizedString(QStringLiteral("Delete Sample Items")));
}
