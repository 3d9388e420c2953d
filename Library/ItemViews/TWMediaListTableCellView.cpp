/*
 * Draws and edits one column of the media list. The key path given at construction settles the
 * value kind, the editing condition and the formatter, and every later call works from these. The
 * factory reuses the cell the table has registered for a key path, or makes and registers one. To
 * draw, an index is resolved to its row's item, whose value is read by key path and shown as text
 * or, for ratings, as stars. Edits reach the item through its undo proxy, either by a binding on
 * the editor or by writeValue(); the view's model is not written to.
 */
#include "TWMediaListTableCellView.h"

#include "BKIntegerMinutesToHoursAndMinutesFormatter.h"
#include "BKNameAndNameAndNameFormatter.h"
#include "BKShortDateUserDefaultsDateFormatter.h"
#include "BKStringExtensions.h"
#include "KeyValueBinding.h"
#include "KeyValueCoding.h"
#include "KeyValueCodingException.h"
#include "LevelIndicator.h"
#include "LibraryDocumentInterface.h"
#include "LibraryDocumentMediumKeys.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCheckboxButtonMediaListTableCellView.h"
#include "TWDualInputHalfStarLevelIndicatorCell.h"
#include "TWLocaleNumberFormatter.h"
#include "TWManagedConceptualMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediaListFollowButtonTableCellView.h"
#include "TWMediaTableView.h"
#include "TWMediaTableViewButton.h"
#include "TWMediaTableViewLevelIndicator.h"
#include "TWMediaTableViewPopUpButton.h"
#include "TWTitleCellView.h"
#include "TWVariablePrecisionDateFormatter.h"

#include <QtCore/QStringListModel>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

namespace {

// Dates in the locale's short form, with the time for the keys that keep one.
class ShortDateFormatter : public BKShortDateUserDefaultsDateFormatter {
public:
    explicit ShortDateFormatter(bool showsTime) : m_showsTime(showsTime) {}
    QString stringForObjectValue(const QVariant &value) const override
    {
        // Keys that keep no time, and values that are not a date with a time, take the base
        // class's date-only form.
        if (!m_showsTime || value.typeId() != QMetaType::QDateTime)
            return BKShortDateUserDefaultsDateFormatter::stringForObjectValue(value);
        // The conversion comes before the split, so date and time belong to the same zone: 23:30
        // UTC shows as 00:30 of the next day one hour further east.
        const QDateTime dateTime = value.toDateTime().toLocalTime();
        return QLocale().toString(dateTime.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               QLocale().toString(dateTime.time(), QLocale::ShortFormat);
    }

private:
    bool m_showsTime;
};

struct Template {
    QString identifier;
    bool bound = true;
};

// Font for measuring column widths. Its 14 points match the largest row size, so the measured
// widths also hold for the smaller ones. It is built on first use, when the application object has
// to exist, and does not follow later changes of the application font.
const QFont &measuringFont()
{
    static const QFont font = [] {
        QFont system = QApplication::font();
        system.setPointSizeF(14);
        return system;
    }();
    return font;
}

qreal widthOf(const QString &text)
{
    return QFontMetricsF(measuringFont()).horizontalAdvance(text);
}

// The rating control's size, measured once.
QSize ratingIndicatorSize()
{
    // The drawing, the click handling and the fixed column width all take the stars' size from
    // here, which keeps the three in step.
    static const QSize size = LevelIndicator().sizeHint();
    return size;
}

const QString &longSampleName()
{
    static const QString name = QStringLiteral("Maximilian Featherstonehaugh-Wolfeschlegel");
    return name;
}

} // namespace

TWMediaListTableCellView::TWMediaListTableCellView(QString templateIdentifier, QString keyPath, QObject *parent)
    : TWMediaTableTextFieldCell(parent), m_templateIdentifier(std::move(templateIdentifier)),
      m_keyPath(std::move(keyPath))
{
    // Reads both the template identifier and the key path, so it can run only after the
    // initialiser list has set them.
    configureForKeyPath();
    awakeFromNib(QApplication::palette().color(QPalette::Text));
}

TWMediaListTableCellView::~TWMediaListTableCellView() = default;

void TWMediaListTableCellView::configureForKeyPath()
{
    const auto &physical = TWManagedPhysicalMedium::classObject();
    // Kind, role and editing condition come from the class description and not from an item, so
    // one cell can serve all rows of its column.
    m_valueKind = physical.valueTypeForKeyPath(m_keyPath);
    m_role = physical.roleForKeyPath(m_keyPath);
    // Tested before the general rule because a due date hangs on the item having a loan, which
    // only isEditableForMedium() can check, item by item.
    if (m_keyPath == QStringLiteral("loan.dueDate"))
        m_editableCondition = EditableCondition::ItemIsLent;
    else if (physical.isValueEditableAtKeyPath(m_keyPath))
        m_editableCondition = EditableCondition::ItemIsEditableByUser;
    else
        m_editableCondition = EditableCondition::Never;
    m_showsTime = m_keyPath == QStringLiteral("creationDate") || m_keyPath == QStringLiteral("purchaseDate");
    // Notes run over several lines.
    setWraps(m_keyPath == QStringLiteral("notes"));

    // Kinds that reach the default get no formatter, and textForIndex() then falls back to the
    // value's own string form.
    switch (m_valueKind) {
    case TWMediumValueTypeCompositeString:
    case TWMediumValueTypeColorNames:
        m_formatter = std::make_shared<BKNameAndNameAndNameFormatter>();
        break;
    case TWMediumValueTypeDecimal:
        m_formatter = std::make_shared<TWLocaleNumberFormatter>(true);
        break;
    case TWMediumValueTypeInteger:
        if (m_keyPath == QStringLiteral("minutes"))
            m_formatter = std::make_shared<BKIntegerMinutesToHoursAndMinutesFormatter>();
        else
            m_formatter = std::make_shared<TWLocaleNumberFormatter>(false);
        break;
    case TWMediumValueTypeDate:
        // The template identifier decides here, and the factory derives it from the key path. A
        // loan's due date therefore gets the short form without a time, a creation date the short
        // form with one, and other dates the variable precision form.
        if (m_templateIdentifier == QStringLiteral("dateFormatterCell"))
            m_formatter = std::make_shared<ShortDateFormatter>(m_showsTime);
        else
            m_formatter = std::make_shared<TWVariablePrecisionDateFormatter>();
        break;
    default:
        break;
    }
}

// ---- Factory ------------------------------------------------------------------------------------------------------

TWMediaListTableCellView *TWMediaListTableCellView::makeTableCellViewForMediaTableView(TWMediaTableView *tableView,
                                                                                       const QString &keyPath)
{
    // Cells are looked up by key path, the same key they are registered under at the end, so a
    // second request for a column returns the first cell.
    if (tableView) {
        if (TWMediaListTableCellView *existing = tableView->makeViewWithIdentifier(keyPath))
            return existing;
    }
    const auto &physical = TWManagedPhysicalMedium::classObject();
    const int kind = physical.valueTypeForKeyPath(keyPath);
    const int role = physical.roleForKeyPath(keyPath);
    QString identifier;
    // The title is picked by key path ahead of its kind; otherwise it would get the cell for
    // ordinary strings.
    if (keyPath == QStringLiteral("title")) {
        identifier = QStringLiteral("titleCell");
    } else {
        switch (kind) {
        case TWMediumValueTypeString:
            identifier = role == TWMediumKeyRoleSeries ? QStringLiteral("seriesCell") : QStringLiteral("stringCell");
            break;
        case TWMediumValueTypeCompositeString:
        case TWMediumValueTypeColorNames:
            identifier = role == TWMediumKeyRolePersonList ? QStringLiteral("namesCell")
                                                           : QStringLiteral("thingAndThingAndThingCell");
            break;
        case TWMediumValueTypeMediaType:
            // The pop-up serves the item's own type alone. Any other key path of this kind is
            // logged and gets no cell, so callers must be ready for null, as they must for kinds
            // not listed here.
            if (keyPath != QStringLiteral("type")) {
                qWarning("Not adding PickAString cell at key path %s", qPrintable(keyPath));
                return nullptr;
            }
            identifier = QStringLiteral("popUpCell");
            break;
        case TWMediumValueTypeCurrency:
            identifier = QStringLiteral("currencyStringCell");
            break;
        case TWMediumValueTypeDecimal:
            identifier = QStringLiteral("floatCell");
            break;
        case TWMediumValueTypeInteger:
            identifier =
                keyPath == QStringLiteral("minutes") ? QStringLiteral("minutesCell") : QStringLiteral("intCell");
            break;
        case TWMediumValueTypeBoolean:
            identifier = QStringLiteral("checkboxCell");
            break;
        case TWMediumValueTypeRating:
            identifier = QStringLiteral("ratingCell");
            break;
        case TWMediumValueTypeDate:
            // These three dates take the plain short form; the choice made here also steers the
            // formatter picked in configureForKeyPath().
            identifier = keyPath == QStringLiteral("loan.dueDate") || keyPath == QStringLiteral("creationDate") ||
                                 keyPath == QStringLiteral("purchaseDate")
                             ? QStringLiteral("dateFormatterCell")
                             : QStringLiteral("variablePrecisionDateFormatterCell");
            break;
        default:
            return nullptr;
        }
    }
    // The identifier selects the class: the four text templates get the follow button, while
    // numbers, dates, ratings and the type share the base cell.
    TWMediaListTableCellView *cell = nullptr;
    if (identifier == QStringLiteral("titleCell"))
        cell = new TWTitleCellView(keyPath, tableView);
    else if (identifier == QStringLiteral("checkboxCell"))
        cell = new TWCheckboxButtonMediaListTableCellView(keyPath, tableView);
    else if (identifier == QStringLiteral("stringCell") || identifier == QStringLiteral("seriesCell") ||
             identifier == QStringLiteral("namesCell") || identifier == QStringLiteral("thingAndThingAndThingCell"))
        cell = new TWMediaListFollowButtonTableCellView(identifier, keyPath, tableView);
    else
        cell = new TWMediaListTableCellView(identifier, keyPath, tableView);
    // Without a table the cell is neither registered nor given a parent, so the caller has to
    // delete it.
    if (tableView)
        tableView->registerView(keyPath, cell);
    return cell;
}

bool TWMediaListTableCellView::getTableColumnInitialWidth(double *initialWidth, double *minWidth, double *maxWidth,
                                                          const QString &keyPath)
{
    const auto &physical = TWManagedPhysicalMedium::classObject();
    const int kind = physical.valueTypeForKeyPath(keyPath);
    // A key path of no known kind answers false and leaves the three outputs as they were.
    if (kind == TWMediumValueTypeNone)
        return false;
    const int role = physical.roleForKeyPath(keyPath);
    // These values stand wherever the kind or role below sets nothing: a decimal without a special
    // role comes out as 0, 0 and 600.
    double initial = 0, minimum = 0, maximum = 600;
    switch (kind) {
    case TWMediumValueTypeMediaType:
        if (keyPath == QStringLiteral("type")) {
            // Starting from 110 keeps the maximum at 126 or more, and so above the initial width,
            // even when all type names are short.
            qreal widest = 110;
            for (const QString &type : TWManagedPhysicalMedium::mediaTypes())
                widest = std::max(widest, widthOf(TWManagedPhysicalMedium::localizedNameForMediaType(type)));
            initial = 110;
            minimum = 60;
            maximum = widest + 16;
        }
        break;
    case TWMediumValueTypeCurrency:
        minimum = widthOf(QStringLiteral("$999.99"));
        maximum = widthOf(QStringLiteral("CDN$999,999,999.99"));
        break;
    case TWMediumValueTypeInteger:
        maximum = keyPath == QStringLiteral("minutes") ? widthOf(QStringLiteral("10 hours 59 minutes"))
                                                       : widthOf(QStringLiteral("000000"));
        break;
    case TWMediumValueTypeBoolean:
        // Equal minimum and maximum pin the column to one width, as they do for ratings below.
        minimum = maximum = 21;
        break;
    case TWMediumValueTypeRating:
        minimum = maximum = ratingIndicatorSize().width();
        break;
    case TWMediumValueTypeDate: {
        TWVariablePrecisionDateFormatter formatter;
        // Month, day and hour all have two digits, so the sample comes out about as long as a date
        // gets. A text 80 wide gives a minimum of 85 and a maximum of 240.
        const QDateTime sample(QDate(2000, 11, 29), QTime(10, 1, 1));
        const qreal w = widthOf(formatter.stringForObjectValue(sample));
        minimum = w + 5;
        maximum = 3 * w;
        break;
    }
    default:
        // Strings, names, decimals and colour names.
        if (role == TWMediumKeyRolePersonList) {
            BKNameAndNameAndNameFormatter formatter;
            const qreal w = widthOf(formatter.stringForObjectValue(longSampleName()));
            // The formatter takes a list of people as one name per line, hence the newline between
            // the two samples.
            const QString two = formatter.stringForObjectValue(longSampleName() + QLatin1Char('\n') + longSampleName());
            // The two names on two lines: as wide as the wider line.
            qreal twoLines = 0;
            // Looks for the first space at or after the middle and breaks the text there, dropping
            // the space. In a text such as "Ann Author and Bob Writer", 25 characters long, the
            // search starts at 12 and finds the space at 14, giving "Ann Author and" and "Bob
            // Writer". With no such space the whole text counts as one line.
            const qsizetype split = two.indexOf(QLatin1Char(' '), two.size() / 2);
            if (split > 0)
                twoLines = std::max(widthOf(two.left(split)), widthOf(two.mid(split + 1)));
            else
                twoLines = widthOf(two);
            initial = 2 * w;
            minimum = w;
            maximum = twoLines;
        } else if (role == TWMediumKeyRoleSeries) {
            initial = 200;
        } else if (role == TWMediumKeyRoleTitle) {
            initial = 500;
            minimum = 200;
        }
        break;
    }
    // Each output pointer may be null when the caller has no use for that width.
    if (initialWidth)
        *initialWidth = initial;
    if (minWidth)
        *minWidth = minimum;
    if (maxWidth)
        *maxWidth = maximum;
    return true;
}

QString TWMediaListTableCellView::placeholderStringForKeyPath(const QString &keyPath,
                                                              const TWManagedAbstractMedium *medium)
{
    if (!medium)
        return {};
    LibraryDocumentInterface *document = medium->libraryDocument();
    const LibraryDocumentMediumKeys *keys = document ? document->mediumKeys() : nullptr;
    // The wording depends on the document's key names, so an item without a document, or a
    // document without keys, gets no placeholder.
    if (!keys)
        return {};
    const QString type = medium->type();
    // With a type set, the name is asked for that type, so the same key path can read differently
    // for different kinds of item.
    const QString name = type.isEmpty() ? keys->localizedNameForKeyPath(keyPath)
                                        : keys->localizedNameForKeyPath(keyPath, QStringList{type});
    // The name replaces %@ in the translated pattern, so a name "series" reads "no series" in
    // English.
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("no %@")), {name});
}

// ---- Values -------------------------------------------------------------------------------------------------------

std::shared_ptr<TWManagedAbstractMedium> TWMediaListTableCellView::mediumAtIndex(const QModelIndex &index)
{
    // The item is kept in the row's first column only, so an index of any column is moved there
    // first. A row without an item yields null, which callers have to check.
    return foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(
        index.sibling(index.row(), 0).data(Qt::UserRole + 1));
}

QVariant TWMediaListTableCellView::valueForMedium(const TWManagedAbstractMedium &medium) const
{
    try {
        return medium.valueForKeyPath(m_keyPath);
    } catch (const foundation::KeyValueCodingException &) {
        // Items of other kinds (a store result) may not answer every key of an owned item.
        return {};
    }
}

bool TWMediaListTableCellView::isEditableForMedium(const TWManagedAbstractMedium *medium) const
{
    // The cast also fails for a null item, so both no item and an item that is not a conceptual
    // medium count as not editable.
    const auto *conceptual = dynamic_cast<const TWManagedConceptualMedium *>(medium);
    if (!conceptual)
        return false;
    switch (m_editableCondition) {
    case EditableCondition::Never:
        return false;
    case EditableCondition::ItemIsEditableByUser:
        return conceptual->isEditableByUser();
    case EditableCondition::ItemIsLent: {
        // Only the presence of a loan counts for this condition; isEditableByUser() is not asked.
        const auto *physical = dynamic_cast<const TWManagedPhysicalMedium *>(medium);
        return physical && physical->loan() != nullptr;
    }
    }
    return false;
}

bool TWMediaListTableCellView::writeValue(TWManagedAbstractMedium &medium, const QVariant &value) const
{
    // Checked again at the moment of writing, because the item can change while an editor is open:
    // a loan may have ended, for example. False tells the caller that nothing was written.
    if (!isEditableForMedium(&medium))
        return false;
    // The variant stays in a local for as long as the bare pointer taken from it is in use.
    const QVariant proxy = medium.valueForKey(QStringLiteral("undoProxy"));
    foundation::KeyValueObject *undoProxy = foundation::objectInValue(proxy);
    if (!undoProxy)
        return false;
    undoProxy->setValueForKeyPath(value, m_keyPath);
    return true;
}

QString TWMediaListTableCellView::textForIndex(const QModelIndex &index) const
{
    const auto medium = mediumAtIndex(index);
    // A row without an item shows whatever text the model itself supplies, by way of the base
    // class.
    if (!medium)
        return TWMediaTableTextFieldCell::textForIndex(index);
    const QVariant value = valueForMedium(*medium);
    // Translated ahead of the nil test, so a missing type is also passed through the name lookup,
    // as an empty string.
    if (m_valueKind == TWMediumValueTypeMediaType)
        return BK::iCapitalizedString(TWManagedPhysicalMedium::localizedNameForMediaType(value.toString()));
    if (foundation::isNil(value))
        return {};
    if (m_formatter)
        return m_formatter->stringForObjectValue(value);
    return value.toString();
}

QString TWMediaListTableCellView::placeholderForIndex(const QModelIndex &index) const
{
    const auto medium = mediumAtIndex(index);
    return medium ? placeholderStringForKeyPath(m_keyPath, medium.get()) : QString();
}

QFont TWMediaListTableCellView::fontForIndex(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Only the point size is replaced; family and style stay those the view asks for.
    QFont font = option.font;
    font.setPointSizeF(m_fontSize);
    return font;
}

// ---- Sizes --------------------------------------------------------------------------------------------------------

void TWMediaListTableCellView::adjustSizeForMediaTableViewRowSizeStyle(int rowSizeStyle)
{
    static constexpr qreal fontSizes[] = {10, 12, 14};
    static constexpr ControlSize controlSizes[] = {ControlSize::Mini, ControlSize::Small, ControlSize::Regular};
    // Styles run from 1 to 3 and index the tables from 0. Values outside are pulled in, so 0 acts
    // as 1 and 7 as 3, and neither table is read past its ends. Style 2, for instance, gives 12
    // points and the small control size.
    const int style = std::clamp(rowSizeStyle, 1, 3);
    m_rowSizeStyle = style;
    // A check box keeps its title's font.
    if (m_valueKind != TWMediumValueTypeBoolean)
        m_fontSize = fontSizes[style - 1];
    m_controlSize = controlSizes[style - 1];
}

// ---- Drawing and editing ------------------------------------------------------------------------------------------

QRectF TWMediaListTableCellView::textFrameForCellFrame(const QRectF &cellFrame, const QStyleOptionViewItem &,
                                                       const QModelIndex &) const
{
    // The whole cell by default. Subclasses narrow it to make room for controls, and since both
    // paint() and updateEditorGeometry() ask here, the editor opens right over the drawn text.
    return cellFrame;
}

void TWMediaListTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const auto medium = mediumAtIndex(index);
    if (m_valueKind == TWMediumValueTypeRating && medium) {
        // Made on the first drawing of a rating and then reused for all rows, which is why value
        // and highlight have to be set again on each call.
        if (!m_stars)
            m_stars = std::make_unique<TWDualInputHalfStarLevelIndicatorCell>();
        m_stars->setDoubleValue(valueForMedium(*medium).toDouble());
        m_stars->setHighlighted(option.state & QStyle::State_Selected);
        const QSize size = ratingIndicatorSize();
        // The stars are centred vertically, 2 pixels in from the left, and never reach past the
        // cell: with stars 80 wide in a cell 60 wide, the frame is 58 wide.
        const QRectF frame(option.rect.left() + 2, option.rect.center().y() - size.height() / 2.0,
                           std::min<qreal>(size.width(), option.rect.width() - 2), size.height());
        m_stars->drawWithFrame(painter, frame, const_cast<QWidget *>(option.widget));
        return;
    }
    const BackgroundStyle style = backgroundStyleForOption(option);
    const QString text = textForIndex(index);
    // The placeholder is looked up only where it shows.
    const QString placeholder =
        text.isEmpty() && style == BackgroundStyle::Dark ? placeholderForIndex(index) : QString();
    drawInteriorWithFrame(painter, textFrameForCellFrame(option.rect, option, index), text, placeholder, style,
                          fontForIndex(option, index), option.palette);
}

// Ties a property of the control to the item's value behind its undo proxy, the same route
// writeValue() takes; the key path "minutes" becomes "undoProxy.minutes". setModelData() and
// revertTextField() later look for the binding among the control's direct children.
void TWMediaListTableCellView::bindEditor(QWidget *control, const QByteArray &property, TWManagedAbstractMedium &medium,
                                          const QString &keyPath,
                                          std::shared_ptr<foundation::Formatter> formatter) const
{
    appkit::KeyValueBinding::Options options;
    // createEditor() has already refused items that may not be edited, so the binding need not
    // manage the control's editable and enabled states.
    options.conditionallySetsEditable = false;
    options.conditionallySetsEnabled = false;
    options.validatesImmediately = false;
    options.formatter = std::move(formatter);
    appkit::KeyValueBinding::bind(control, property, &medium, QStringLiteral("undoProxy.") + keyPath, options);
}

void TWMediaListTableCellView::attachCompletion(QLineEdit *field, TWManagedAbstractMedium &medium,
                                                const QString &keyPath) const
{
    LibraryDocumentInterface *document = medium.libraryDocument();
    if (!document)
        return;
    // Model and completer are children of the field and go away with it when the editor closes.
    auto *model = new QStringListModel(field);
    auto *completer = new QCompleter(model, field);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // setCompleter() would let the line edit open the popup by itself at each keystroke. Setting
    // just the widget leaves that to the delegate, but then inserting the chosen value has to be
    // wired up here too.
    if (earlyEditDelegate()) {
        // The list's owner decides when to complete (only while typing forward); a chosen value replaces the text.
        completer->setWidget(field);
        QObject::connect(completer, qOverload<const QString &>(&QCompleter::activated), field,
                         [field](const QString &value) {
                             field->setText(value);
                             // setText() does not emit textEdited, so it is sent by hand;
                             // listeners then treat the chosen value like typed text.
                             emit field->textEdited(value);
                         });
    } else {
        field->setCompleter(completer);
    }
    // Completion works on the whole field's text while typing forward.
    QObject::connect(field, &QLineEdit::textEdited, field, [model, document, keyPath](const QString &text) {
        if (text.isEmpty())
            return;
        const std::optional<QStringList> completions =
            TWManagedPhysicalMedium::possibleCompletionsOfString(text, keyPath, document);
        // No answer empties the list, so suggestions for the previous text do not linger.
        model->setStringList(completions.value_or(QStringList()));
    });
}

QWidget *TWMediaListTableCellView::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    const auto medium = mediumAtIndex(index);
    // A null editor tells the view not to start editing at all.
    if (!medium || !isEditableForMedium(medium.get()))
        return nullptr;
    switch (m_valueKind) {
    case TWMediumValueTypeRating: {
        auto *indicator = new TWMediaTableViewLevelIndicator(parent);
        // The view creates editors inside its viewport, so the parent's parent is the table
        // itself, which receives the keyboard input the control passes on.
        indicator->setKeyboardInputDelegate(parent ? parent->parentWidget() : nullptr);
        bindEditor(indicator, "value", *medium, m_keyPath, nullptr);
        return indicator;
    }
    case TWMediumValueTypeBoolean: {
        auto *button = new TWMediaTableViewButton(parent);
        button->setKeyboardInputDelegate(parent ? parent->parentWidget() : nullptr);
        bindEditor(button, "checked", *medium, m_keyPath, nullptr);
        return button;
    }
    case TWMediumValueTypeMediaType: {
        auto *popUp = new TWMediaTableViewPopUpButton(parent);
        popUp->setKeyboardInputDelegate(parent ? parent->parentWidget() : nullptr);
        // Each entry shows the translated name but carries the raw type as its data. Writing and
        // looking up go by the data, so they do not depend on the language.
        for (const QString &type : TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes())
            popUp->addItem(BK::iCapitalizedString(TWManagedPhysicalMedium::localizedNameForMediaType(type)), type);
        // Media-library types still show for such items, but no owned item can be given one.
        for (const QString &type : TWManagedPhysicalMedium::iTunesMediaTypes()) {
            popUp->addItem(BK::iCapitalizedString(TWManagedPhysicalMedium::localizedNameForMediaType(type)), type);
            auto *model = qobject_cast<QStandardItemModel *>(popUp->model());
            // The entry just added is the last one, hence count() - 1. Disabled, it can still be
            // set as the current entry from code but not picked by the user.
            if (model)
                model->item(popUp->count() - 1)->setEnabled(false);
        }
        // activated fires only for a choice by the user, so setting the current entry in
        // setEditorData() writes nothing back. The item is held weakly because it may go away
        // while the pop-up is open.
        QObject::connect(popUp, &QComboBox::activated, popUp, [this, popUp, weak = std::weak_ptr(medium)](int row) {
            if (const auto item = weak.lock())
                writeValue(*item, popUp->itemData(row));
        });
        return popUp;
    }
    default: {
        // The base class supplies a multi-line or a single-line field, and the two save
        // differently: the first in setModelData(), the second through its binding.
        QWidget *created = TWMediaTableTextFieldCell::createEditor(parent, option, index);
        if (auto *wrapping = qobject_cast<QPlainTextEdit *>(created)) {
            // A multi-line field writes its text once, when the edit ends: one undoable change, none on Escape.
            wrapping->setPlainText(valueForMedium(*medium).toString());
            return wrapping;
        }
        auto *field = qobject_cast<QLineEdit *>(created);
        // The binding gets the formatter the cell draws with, so the field shows the same form as
        // the list and reads it back by the same rules.
        bindEditor(field, "text", *medium, m_keyPath, m_formatter);
        // Suggestions come from values already in the library, which helps with text and names;
        // numbers, dates and the rest go without.
        if (m_valueKind == TWMediumValueTypeString || m_valueKind == TWMediumValueTypeCompositeString)
            attachCompletion(field, *medium, m_keyPath);
        return field;
    }
    }
}

void TWMediaListTableCellView::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Bound editors show the item's value themselves; the pop-up shows the item's type, hidden entries included.
    if (auto *popUp = qobject_cast<TWMediaTableViewPopUpButton *>(editor)) {
        // findData() gives -1 for a type that is not in the list, and the pop-up then shows no
        // entry.
        if (const auto medium = mediumAtIndex(index))
            popUp->setCurrentIndex(popUp->findData(medium->type()));
    }
}

void TWMediaListTableCellView::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    // Only multi-line fields are saved here by hand. Unchanged text is skipped, so opening and
    // closing the field leaves no undo step, and cleared text is stored as no value instead of an
    // empty string.
    if (auto *wrapping = qobject_cast<QPlainTextEdit *>(editor)) {
        const auto medium = mediumAtIndex(index);
        const QString text = wrapping->toPlainText();
        if (medium && valueForMedium(*medium).toString() != text)
            writeValue(*medium, text.isEmpty() ? QVariant() : QVariant(text));
        return;
    }
    // Bound editors commit what is pending. The type pop-up has no binding and wrote its value
    // when the entry was chosen, so nothing is left to do for it.
    if (auto *binding = editor->findChild<appkit::KeyValueBinding *>(QString(), Qt::FindDirectChildrenOnly))
        binding->commitEditing();
}

void TWMediaListTableCellView::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                    const QModelIndex &index) const
{
    // The frame may have fractions; rounding outwards to whole pixels keeps the editor from
    // cutting into the text area.
    editor->setGeometry(textFrameForCellFrame(option.rect, option, index).toAlignedRect());
}

bool TWMediaListTableCellView::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                           const QModelIndex &index)
{
    // A rating can be set by a single click in the list, with no editor opened; acting on the
    // release makes it count once per click.
    if (m_valueKind == TWMediumValueTypeRating && event->type() == QEvent::MouseButtonRelease) {
        const auto medium = mediumAtIndex(index);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (medium && mouse->button() == Qt::LeftButton && isEditableForMedium(medium.get())) {
            // A temporary cell turns the position into a value, leaving the one used for drawing
            // with its own state.
            TWDualInputHalfStarLevelIndicatorCell stars;
            const QSize size = ratingIndicatorSize();
            const QRectF frame(option.rect.left() + 2, option.rect.top(), size.width(), option.rect.height());
            // A click beside the stars falls through to the base class. On the stars, the event
            // counts as handled only if the value was really written.
            if (frame.contains(mouse->position()))
                return writeValue(*medium, stars.valueForPosition(mouse->position().x(), frame));
        }
    }
    return TWMediaTableTextFieldCell::editorEvent(event, model, option, index);
}

void TWMediaListTableCellView::revertTextField(QWidget *textField, const QModelIndex &index) const
{
    // Multi-line text has no binding, so the stored value is read again from the item.
    // setModelData() then finds the text unchanged and writes nothing.
    if (auto *wrapping = qobject_cast<QPlainTextEdit *>(textField)) {
        const auto medium = mediumAtIndex(index);
        wrapping->setPlainText(medium ? valueForMedium(*medium).toString() : QString());
        return;
    }
    if (!textField)
        return;
    // A bound field drops its pending input through the binding; a control without one is left as
    // it is.
    if (auto *binding = textField->findChild<appkit::KeyValueBinding *>(QString(), Qt::FindDirectChildrenOnly))
        binding->discardEditing();
}

bool TWMediaListTableCellView::performClickAtIndex(const QModelIndex &)
{
    // This cell has no click action of its own, and false tells the caller so.
    return false;
}
