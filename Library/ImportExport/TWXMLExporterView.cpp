// The XML exporter's view: the choice of items and the style sheet, chosen in an open panel or cleared.
#include "TWXMLExporter.h"

#include "TWExporterViewControls.h"
#include "UserDefaults.h"

#include <QtCore/QUrl>
#include <QtGui/QIcon>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

QIcon TWXMLExporter::toolbarItemImage() const
{
    return TWExporterViewControls::fileTypeIcon(QStringLiteral("xml"));
}

// The buttons do not touch the path field. They change the defaults key, and the observer below
// refreshes the field, so a change made elsewhere shows up the same way.
QWidget *TWXMLExporter::loadView()
{
    auto *view = new QWidget();
    view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(view);
    layout->addLayout(TWExporterViewControls::inputSourceRow(view));

    auto *styleSheetRow = new QHBoxLayout();
    auto *label = new QLabel(QObject::tr("XSLT style sheet:"), view);
    // The stored value is a URL string; the field shows its path, empty when the plain list is written.
    auto *path = new QLineEdit(view);
    path->setObjectName(QStringLiteral("styleSheetPath"));
    path->setReadOnly(true);
    path->setAccessibleName(QObject::tr("XSLT style sheet"));
    path->setPlaceholderText(QObject::tr("None: the plain property list"));
    path->setMinimumWidth(260);
    label->setBuddy(path);
    // Reads the URL as exportToFile() does, so the field shows the path the export will use.
    const auto showPath = [path] {
        const QUrl url(foundation::UserDefaults::standard().stringForKey(styleSheetDefaultsKey));
        path->setText(url.isLocalFile() ? url.toLocalFile() : url.path());
    };
    // Fills the field for the value already stored, before a change is observed.
    showPath();
    TWExporterViewControls::observeDefaultsKey(path, styleSheetDefaultsKey, showPath);
    auto *choose = new QPushButton(QObject::tr("Choose…"), view);
    choose->setObjectName(QStringLiteral("chooseStyleSheetButton"));
    choose->setAccessibleName(QObject::tr("Choose style sheet"));
    // In a dialog, push buttons become auto-default; turning that off keeps Return from opening
    // the panel.
    choose->setAutoDefault(false);
    QObject::connect(choose, &QPushButton::clicked, view, [view] {
        auto *panel = new QFileDialog(view->window(), QObject::tr("Choose XSLT Style Sheet"));
        // Each click makes a new panel, so it must delete itself once closed.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setFileMode(QFileDialog::ExistingFile);
        panel->setNameFilters({QObject::tr("XSLT style sheets (*.xsl *.xslt)"), QObject::tr("All files (*)")});
        // Emitted when a file is accepted; cancelling leaves the stored style sheet as it was.
        QObject::connect(panel, &QFileDialog::fileSelected, view, [](const QString &file) {
            foundation::UserDefaults::standard().setObjectForKey(QUrl::fromLocalFile(file).toString(),
                                                                 styleSheetDefaultsKey);
        });
        // Opens window-modal and returns at once, which is why the panel lives on the heap and
        // answers through the signal.
        panel->open();
    });
    auto *clear = new QPushButton(QObject::tr("Clear"), view);
    clear->setObjectName(QStringLiteral("clearStyleSheetButton"));
    clear->setAccessibleName(QObject::tr("Clear style sheet"));
    clear->setAutoDefault(false);
    // The lambda calls the exporter, so the exporter must outlive this view's clicks.
    QObject::connect(clear, &QPushButton::clicked, view, [this] { clearXSLT(); });
    styleSheetRow->addWidget(label);
    styleSheetRow->addWidget(path, 1);
    styleSheetRow->addWidget(choose);
    styleSheetRow->addWidget(clear);
    layout->addLayout(styleSheetRow);
    layout->addStretch(1);
    layout->addLayout(TWExporterViewControls::buttonRow(*this, view));
    // Takes the height from the hint but at least 520 for the width: a hint of 430 by 140 gives
    // 520 by 140.
    view->resize(view->sizeHint().expandedTo(QSize(520, 0)));
    return view;
}
