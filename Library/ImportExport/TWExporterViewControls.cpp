/*
 * Builds the controls shared by the exporters' views and ties them to the user defaults in both
 * directions. A bound control has a show step that displays the stored value; it runs once at the
 * start and again through observeDefaultsKey when the key changes, while the user's input is
 * stored only if it differs. Two controls on the same key thus stay in step without answering each
 * other endlessly. The field table and the button row meet in the table's model, whose changes
 * switch the Export button. Widgets are created under the given parent, while layouts are returned
 * for the caller to insert.
 */
#include "TWExporterViewControls.h"

#include "TWExportFieldListModel.h"
#include "TWExporter.h"
#include "TWSelectedFieldExporter.h"
#include "UserDefaults.h"

#include <QtCore/QMimeDatabase>
#include <QtCore/QSignalBlocker>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>

#include <algorithm>

namespace TWExporterViewControls {

namespace {

foundation::UserDefaults &defaults()
{
    return foundation::UserDefaults::standard();
}

// A page with a folded corner and the extension written across its foot.
QIcon drawnFileTypeIcon(const QString &extension)
{
    QIcon icon;
    // Three sizes are drawn so that the icon can choose a close one instead of scaling a single
    // picture.
    for (const int side : {16, 32, 64}) {
        QPixmap pixmap(side, side);
        // A new pixmap has undefined content, so the area around the page must be cleared first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Measures are on a 32-unit grid: at side 64 the unit is 2 and the page is 44 by 58
        // pixels, starting at (10, 3).
        const qreal unit = side / 32.0;
        const QRectF page(5 * unit, 1.5 * unit, 22 * unit, 29 * unit);
        const qreal fold = 7 * unit;
        QPainterPath outline;
        // The outline cuts off the upper right corner: at side 32 it runs from (20, 1.5) to (27,
        // 8.5).
        outline.moveTo(page.topLeft());
        outline.lineTo(page.right() - fold, page.top());
        outline.lineTo(page.right(), page.top() + fold);
        outline.lineTo(page.bottomRight());
        outline.lineTo(page.bottomLeft());
        outline.closeSubpath();
        painter.setPen(QPen(QColor(120, 120, 120), unit));
        painter.setBrush(Qt::white);
        painter.drawPath(outline);
        // This path stays open, so the pen adds just the two inner edges of the fold; the slanted
        // edge is already drawn. The fill still covers the whole triangle.
        QPainterPath corner;
        corner.moveTo(page.right() - fold, page.top());
        corner.lineTo(page.right() - fold, page.top() + fold);
        corner.lineTo(page.right(), page.top() + fold);
        painter.setBrush(QColor(220, 220, 220));
        painter.drawPath(corner);
        // At side 16 the letters would be 3 pixels high and unreadable, so the extension is left
        // out; at side 32 they are 7.
        if (side >= 32) {
            QFont font = painter.font();
            font.setPixelSize(int(7 * unit));
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(QColor(70, 90, 140));
            painter.drawText(QRectF(page.left(), page.bottom() - 11 * unit, page.width(), 9 * unit), Qt::AlignCenter,
                             extension.toUpper());
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Cancel and Export at the right; the note, when there is one, at the left.
QLayout *buttonRowWithNote(TWExporter &exporter, QLabel *note, QWidget *parent)
{
    auto *row = new QHBoxLayout();
    auto *cancel = new QPushButton(QObject::tr("Cancel"), parent);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(QObject::tr("Cancel"));
    // In a dialog an auto-default button takes over the Return key while it has the focus;
    // switching this off leaves Return to Export.
    cancel->setAutoDefault(false);
    auto *exportButton = new QPushButton(QObject::tr("Export"), parent);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setAccessibleName(QObject::tr("Export"));
    exportButton->setDefault(true);
    // Both connections hold a bare reference to the exporter and end with the parent, so the
    // exporter must outlive the parent. TWExporter ensures this for its view by deleting it in its
    // destructor.
    QObject::connect(cancel, &QPushButton::clicked, parent, [&exporter] { exporter.cancel(); });
    QObject::connect(exportButton, &QPushButton::clicked, parent, [&exporter] { exporter.exportAction(); });
    if (note)
        row->addWidget(note);
    // The stretch keeps the buttons at the right even when there is no note.
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(exportButton);
    return row;
}

} // namespace

void observeDefaultsKey(QObject *context, const QString &key, std::function<void()> changed)
{
    // The signal reports every key, so others are filtered out. The connection ends with the
    // context, which is why callers pass the widget that their callback captures.
    QObject::connect(&defaults(), &foundation::UserDefaults::changed, context,
                     [key, changed = std::move(changed)](const QString &changedKey) {
                         if (changedKey == key)
                             changed();
                     });
}

QComboBox *defaultsIndexPopUp(const QString &key, const QStringList &titles, const QString &accessibleName,
                              QWidget *parent, int fallbackIndex)
{
    auto *popUp = new QComboBox(parent);
    popUp->addItems(titles);
    popUp->setAccessibleName(accessibleName);
    const auto show = [popUp, key, fallbackIndex] {
        const qint64 stored = defaults().integerForKey(key);
        const QSignalBlocker blocker(popUp);
        // A stored index outside the list shows the fallback but is not overwritten: with three
        // titles, a stored 5 stays stored until the user picks an entry.
        popUp->setCurrentIndex(stored >= 0 && stored < popUp->count() ? int(stored) : fallbackIndex);
    };
    show();
    observeDefaultsKey(popUp, key, show);
    // activated comes only from the user, not from setCurrentIndex, so refreshing the pop-up never
    // writes to the defaults.
    QObject::connect(popUp, &QComboBox::activated, popUp, [key](int index) {
        if (index >= 0 && defaults().integerForKey(key) != index)
            defaults().setObjectForKey(index, key);
    });
    return popUp;
}

QComboBox *defaultsTitlePopUp(const QString &key, const QStringList &titles, const QString &fallbackTitle,
                              const QString &accessibleName, QWidget *parent)
{
    auto *popUp = new QComboBox(parent);
    popUp->addItems(titles);
    popUp->setAccessibleName(accessibleName);
    const auto show = [popUp, key, fallbackTitle] {
        // The title itself is stored, so entries can be reordered freely, but a renamed one is no
        // longer found and shows the fallback. If that is missing too, the index is -1 and nothing
        // is selected.
        int index = popUp->findText(defaults().stringForKey(key));
        if (index < 0)
            index = popUp->findText(fallbackTitle);
        const QSignalBlocker blocker(popUp);
        popUp->setCurrentIndex(index);
    };
    show();
    observeDefaultsKey(popUp, key, show);
    QObject::connect(popUp, &QComboBox::activated, popUp, [popUp, key](int index) {
        if (index >= 0 && defaults().stringForKey(key) != popUp->itemText(index))
            defaults().setObjectForKey(popUp->itemText(index), key);
    });
    return popUp;
}

QCheckBox *defaultsCheckBox(const QString &key, const QString &title, QWidget *parent)
{
    auto *checkBox = new QCheckBox(title, parent);
    checkBox->setAccessibleName(title);
    const auto show = [checkBox, key] {
        // toggled is emitted for setChecked as well, so without the blocker a refresh would run
        // the storing step below.
        const QSignalBlocker blocker(checkBox);
        checkBox->setChecked(defaults().boolForKey(key));
    };
    show();
    observeDefaultsKey(checkBox, key, show);
    QObject::connect(checkBox, &QCheckBox::toggled, checkBox, [key](bool checked) {
        if (defaults().boolForKey(key) != checked)
            defaults().setBoolForKey(checked, key);
    });
    return checkBox;
}

QLineEdit *defaultsLineEdit(const QString &key, const QString &accessibleName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setAccessibleName(accessibleName);
    const auto show = [field, key] {
        // Text the user is still typing is not replaced when the key changes elsewhere.
        if (!field->isModified())
            field->setText(defaults().stringForKey(key));
    };
    show();
    observeDefaultsKey(field, key, show);
    QObject::connect(field, &QLineEdit::editingFinished, field, [field, key] {
        // The mark is cleared before storing, because storing can run show again, and show skips a
        // modified field. editingFinished comes on Return or when the focus leaves, so half-typed
        // text is not stored.
        field->setModified(false);
        if (defaults().stringForKey(key) != field->text())
            defaults().setObjectForKey(field->text(), key);
    });
    return field;
}

QLayout *inputSourceRow(QWidget *parent)
{
    auto *row = new QHBoxLayout();
    auto *label = new QLabel(QObject::tr("Export:"), parent);
    // Any other stored value exports the whole library, so it shows as the first choice.
    QComboBox *popUp = defaultsIndexPopUp(
        QStringLiteral("TWExportInputSource"),
        {QObject::tr("All Items"), QObject::tr("Items in the Displayed List"), QObject::tr("Selected Items")},
        QObject::tr("Items to export"), parent, 0);
    label->setBuddy(popUp);
    row->addWidget(label);
    row->addWidget(popUp);
    row->addStretch(1);
    return row;
}

QComboBox *separatorPopUp(const TWExporter &exporter, QWidget *parent)
{
    // The titles follow the cases of separatorForIndex, so "Slash" at index 2 stands for "/ ". The
    // key is read once here, so a preference name set later does not reach this pop-up.
    return defaultsIndexPopUp(exporter.separatorPreferenceName(),
                              {QObject::tr("Comma"), QObject::tr("Semicolon"), QObject::tr("Slash"),
                               QObject::tr("Space"), QObject::tr("New Line")},
                              QObject::tr("Separator between entries"), parent);
}

QTableView *fieldListTable(TWSelectedFieldExporter &exporter, QWidget *parent)
{
    auto *table = new QTableView(parent);
    // A view does not own its model, so the table is made the model's parent and takes it along
    // when it is destroyed.
    table->setModel(new TWExportFieldListModel(exporter, table));
    table->setAccessibleName(QObject::tr("Fields to export"));
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab then moves on to the next control instead of stepping through the rows.
    table->setTabKeyNavigation(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    QFont font = table->font();
    font.setPointSize(TWSelectedFieldExporter::miniFontSize);
    table->setFont(font);
    // Rows are fitted to the small font with 4 pixels to spare: a font height of 13 gives rows of
    // 17.
    table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
    return table;
}

QLayout *buttonRow(TWExporter &exporter, QWidget *parent)
{
    return buttonRowWithNote(exporter, nullptr, parent);
}

QLayout *buttonRow(TWSelectedFieldExporter &exporter, QTableView *fieldList, QWidget *parent)
{
    auto *note = new QLabel(QObject::tr("Tick the fields to export."), parent);
    note->setObjectName(QStringLiteral("noFieldsNote"));
    QLayout *row = buttonRowWithNote(exporter, note, parent);
    // The button is found by name among the parent's children, so the row must be built first and
    // the parent should hold only one button of that name.
    auto *exportButton = parent->findChild<QPushButton *>(QStringLiteral("exportButton"));
    const auto update = [&exporter, note, exportButton] {
        const QList<TWSelectedFieldExporter::Field> &fields = exporter.availableFields();
        const bool anyTicked = std::any_of(fields.begin(), fields.end(),
                                           [](const TWSelectedFieldExporter::Field &field) { return field.isSelected; });
        exportButton->setEnabled(anyTicked);
        note->setVisible(!anyTicked);
    };
    // The model has sent no signal yet, so the first state of the button and the note is set by
    // hand.
    update();
    // setData stores the tick before it emits dataChanged, so update already counts the new state.
    QObject::connect(fieldList->model(), &QAbstractItemModel::dataChanged, parent, update);
    return row;
}

QIcon fileTypeIcon(const QString &extension)
{
    // Only the name is matched, so no such file needs to exist: "ods" is looked up as "file.ods".
    // Several types may fit, and the first one with an icon in the theme wins, its specific icon
    // before its generic one.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
    for (const QMimeType &type : types) {
        for (const QString &name : {type.iconName(), type.genericIconName()}) {
            if (QIcon::hasThemeIcon(name))
                return QIcon::fromTheme(name);
        }
    }
    return drawnFileTypeIcon(extension);
}

} // namespace TWExporterViewControls
