/*
 * Builds a small form whose fields are bound to the selection of the source the document is
 * showing. The constructor finds that source's array controller once and binds both fields to it,
 * so a later change of source is not followed by this view. After that, the bindings carry values
 * between the fields and the selected items, and the class itself only handles focus.
 */
#include "TWDetailsViewController.h"

#include "ArrayController.h"
#include "KeyValueBinding.h"
#include "LibraryDocument.h"
#include "StringTable.h"
#include "TWMediaTableSourceViewController.h"
#include "TWShelfSourceViewController.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>

namespace {

// The field is created without a parent; the form layout that receives it takes it over.
QLineEdit *boundField(appkit::ArrayController *controller, const QString &keyPath, const QString &accessibleName)
{
    auto *field = new QLineEdit;
    field->setAccessibleName(accessibleName);
    appkit::KeyValueBinding::Options options;
    options.multipleValuesPlaceholder = foundation::localizedString(QStringLiteral("Multiple Values"));
    options.noSelectionPlaceholder = foundation::localizedString(QStringLiteral("No Selection"));
    // Without a controller the field is still made, but stays empty and connected to nothing.
    if (controller)
        appkit::KeyValueBinding::bind(field, "text", controller, keyPath, options);
    return field;
}

} // namespace

TWDetailsViewController::TWDetailsViewController(LibraryDocument *libraryDocument, QWidget *parent) : QWidget(parent)
{
    // A missing document gives a null source. Both casts below then yield null as well, and the
    // form is built unbound.
    TWSourceViewController *source = libraryDocument ? libraryDocument->displayedSource().get() : nullptr;
    appkit::ArrayController *selectionSource = nullptr;
    if (const auto *shelf = dynamic_cast<const TWShelfSourceViewController *>(source))
        selectionSource = shelf->shelfMediaArrayController();
    else if (const auto *table = dynamic_cast<const TWMediaTableSourceViewController *>(source))
        selectionSource = table->mediaArrayController();
    setAccessibleName(foundation::localizedString(QStringLiteral("Details")));
    auto *form = new QFormLayout(this);
    // The key path starts at the selection, so the field follows whichever items are selected.
    // This field is kept as a member because focusFirstField() needs it later.
    m_titleField = boundField(selectionSource, QStringLiteral("selection.undoProxy.title"),
                              foundation::localizedString(QStringLiteral("Title")));
    form->addRow(foundation::localizedString(QStringLiteral("Title:")), m_titleField);
    form->addRow(foundation::localizedString(QStringLiteral("Creators:")),
                 boundField(selectionSource, QStringLiteral("selection.undoProxy.creatorsCompositeString"),
                            foundation::localizedString(QStringLiteral("Creators"))));
    setMinimumWidth(280);
}

TWDetailsViewController::~TWDetailsViewController() = default;

void TWDetailsViewController::focusFirstField()
{
    m_titleField->setFocus(Qt::PopupFocusReason);
    // With the whole title selected, typing replaces it at once.
    m_titleField->selectAll();
}
