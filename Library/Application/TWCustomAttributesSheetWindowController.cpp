/*
 * Edits the library's custom fields in a list and writes them back only on OK. The constructor
 * copies each field's name and UUID into a row, and adding, renaming and removing then touch
 * nothing but the rows. OK builds a fresh set of descriptions from the rows and hands it to the
 * document in a single call. Cancel therefore has nothing to undo: it just drops the rows with the
 * sheet.
 */
#include "TWCustomAttributesSheetWindowController.h"

#include "LibraryDocument.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "TWCustomFieldDescription.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Each row keeps its field's UUID, so a renamed field keeps its values.
constexpr int uuidRole = Qt::UserRole + 1;

} // namespace

// The returned pointer is good only until the sheet ends, since closing deletes it. The document
// must have a window for the sheet, which serves as both parent and presenter.
TWCustomAttributesSheetWindowController *
TWCustomAttributesSheetWindowController::newRunningModalSheetForLibraryDocument(LibraryDocument *document)
{
    auto *sheet = new TWCustomAttributesSheetWindowController(document);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    appkit::SheetPresenter::beginSheet(sheet, document->windowForSheet());
    return sheet;
}

TWCustomAttributesSheetWindowController::TWCustomAttributesSheetWindowController(LibraryDocument *document)
    : QDialog(document->windowForSheet()), m_document(document), m_fields(new QListWidget)
{
    using foundation::localizedString;
    setWindowTitle(localizedString(QStringLiteral("Custom Fields")));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(localizedString(QStringLiteral("Fields you add appear in every item's details."))));
    m_fields->setAccessibleName(localizedString(QStringLiteral("Custom Fields")));
    for (const auto &field : document->customAttributesDictionary()) {
        // Passing the list to the constructor appends the row, so rows appear in the order of the
        // document's dictionary.
        auto *row = new QListWidgetItem(field->name(), m_fields);
        row->setData(uuidRole, field->UUID());
        // List items are not editable by default, and without this flag a name could not be
        // changed in place.
        row->setFlags(row->flags() | Qt::ItemIsEditable);
    }
    layout->addWidget(m_fields);

    auto *editing = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("+"));
    // The button shows only a symbol, so assistive tools need the words.
    add->setAccessibleName(localizedString(QStringLiteral("Add Field")));
    auto *remove = new QPushButton(QStringLiteral("\u2212"));
    remove->setAccessibleName(localizedString(QStringLiteral("Remove Field")));
    connect(add, &QPushButton::clicked, this, &TWCustomAttributesSheetWindowController::addField);
    connect(remove, &QPushButton::clicked, this, &TWCustomAttributesSheetWindowController::removeSelectedFields);
    editing->addWidget(add);
    editing->addWidget(remove);
    editing->addStretch();
    layout->addLayout(editing);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &TWCustomAttributesSheetWindowController::ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TWCustomAttributesSheetWindowController::addField()
{
    // The new row gets no UUID, which is how ok() later tells it from a field the library already
    // had.
    auto *row = new QListWidgetItem(foundation::localizedString(QStringLiteral("Untitled Field")), m_fields);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    m_fields->setCurrentItem(row);
    // Opens the editor at once so the placeholder name can be typed over. The editable flag has to
    // be set before this, or no editor opens.
    m_fields->editItem(row);
}

void TWCustomAttributesSheetWindowController::removeSelectedFields()
{
    // Deleting an item also takes it out of the list. selectedItems() returns a separate list of
    // pointers, so the deletions don't disturb the loop, and with nothing selected this does
    // nothing.
    qDeleteAll(m_fields->selectedItems());
}

void TWCustomAttributesSheetWindowController::ok()
{
    LibraryDocument::CustomAttributesDictionary fields;
    for (int index = 0; index < m_fields->count(); ++index) {
        const QListWidgetItem *row = m_fields->item(index);
        auto field = std::make_shared<TWCustomFieldDescription>();
        // A row made by addField() reads back as a null UUID, and its description then keeps the
        // identity it was constructed with.
        if (const QUuid uuid = row->data(uuidRole).toUuid(); !uuid.isNull())
            field->setUUID(uuid);
        // Outer spaces are dropped, so "  Signed by " is stored as "Signed by".
        field->setName(row->text().trimmed());
        fields.insert(field->propertyName(), field);
    }
    m_document->setCustomAttributesDictionary(fields, true);
    accept();
}
