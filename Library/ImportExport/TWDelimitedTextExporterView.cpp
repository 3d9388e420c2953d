// The delimited-text exporter's view: the choice of items, the field list, the delimiter, the list separator and
// the encoding.
#include "TWDelimitedTextExporter.h"

#include "TWExporterViewControls.h"
#include "UserDefaults.h"

#include <QtGui/QIcon>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

QIcon TWDelimitedTextExporter::toolbarItemImage() const
{
    return TWExporterViewControls::fileTypeIcon(QStringLiteral("txt"));
}

// Builds the settings form. The controls are bound to user defaults keys, which the exporter reads
// when it writes, so no values are passed back from here. The view has no parent yet; its receiver
// takes ownership.
QWidget *TWDelimitedTextExporter::loadView()
{
    // Has to match the key of the same name in the exporter's source file, where it is local and
    // cannot be used from here.
    const QString delimiterKey = QStringLiteral("TWDelimitedTextExporterDelimiter");
    auto *view = new QWidget();
    view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(view);
    layout->addLayout(TWExporterViewControls::inputSourceRow(view));
    // The table is kept in a variable because the button row at the end needs it as well.
    QTableView *fields = TWExporterViewControls::fieldListTable(*this, view);
    fields->setObjectName(QStringLiteral("fieldList"));
    fields->setFixedHeight(200);
    layout->addWidget(fields);

    auto *options = new QFormLayout();
    options->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    auto *delimiterRow = new QHBoxLayout();
    // Any value but a tab (0) or a comma (1) means the custom delimiter.
    QComboBox *delimiter = TWExporterViewControls::defaultsIndexPopUp(
        delimiterKey, {QObject::tr("Tab"), QObject::tr("Comma"), QObject::tr("Other:")}, QObject::tr("Field delimiter"),
        view, 2);
    delimiter->setObjectName(QStringLiteral("delimiterPopUp"));
    QLineEdit *custom = TWExporterViewControls::defaultsLineEdit(
        QStringLiteral("TWDelimitedTextExporterStringDelimiter"), QObject::tr("Custom field delimiter"), view);
    custom->setObjectName(QStringLiteral("customDelimiter"));
    custom->setMaximumWidth(60);
    // Tests the stored number and not the pop-up's index, with the same rule as delimiter(): 0 and
    // 1 are fixed delimiters, and a stored 5 enables the custom field just as 2 does. The key is
    // captured by value because the lambda outlives this function.
    const auto enableCustom = [custom, delimiterKey] {
        const qint64 choice = foundation::UserDefaults::standard().integerForKey(delimiterKey);
        custom->setEnabled(choice != 0 && choice != 1);
    };
    // Sets the state for the stored choice at once; the observer only reacts to later changes.
    enableCustom();
    TWExporterViewControls::observeDefaultsKey(custom, delimiterKey, enableCustom);
    delimiterRow->addWidget(delimiter);
    delimiterRow->addWidget(custom);
    delimiterRow->addStretch(1);
    options->addRow(QObject::tr("Delimiter:"), delimiterRow);
    // The separator also replaces line feeds inside a single value, see stringByEscapingString().
    QComboBox *separator = TWExporterViewControls::separatorPopUp(*this, view);
    separator->setObjectName(QStringLiteral("separatorPopUp"));
    options->addRow(QObject::tr("Between entries:"), separator);
    QCheckBox *unicode = TWExporterViewControls::defaultsCheckBox(QStringLiteral("TWDelimitedTextExporterUsesUnicode"),
                                                                  QObject::tr("Unicode (UTF-8)"), view);
    unicode->setObjectName(QStringLiteral("unicodeCheckBox"));
    options->addRow(QObject::tr("Encoding:"), unicode);
    layout->addLayout(options);
    layout->addLayout(TWExporterViewControls::buttonRow(*this, fields, view));
    // The width is at least 420, while the height always comes from the size hint.
    view->resize(view->sizeHint().expandedTo(QSize(420, 0)));
    return view;
}
