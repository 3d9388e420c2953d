// The bibliography exporter's view: the choice of items, the citation style and a sample entry in that style.
#include "TWBibliographyExporter.h"

#include "TWExporterViewControls.h"

#include <QtGui/QIcon>
#include <QtGui/QTextDocument>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

QIcon TWBibliographyExporter::toolbarItemImage() const
{
    return TWExporterViewControls::fileTypeIcon(QStringLiteral("rtf"));
}

// The view is returned without a parent, so the receiver has to take ownership. Its controls are
// children of the view and go with it.
QWidget *TWBibliographyExporter::loadView()
{
    auto *view = new QWidget();
    view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(view);
    layout->addLayout(TWExporterViewControls::inputSourceRow(view));

    auto *styleRow = new QHBoxLayout();
    auto *label = new QLabel(QObject::tr("Style:"), view);
    QComboBox *style = TWExporterViewControls::defaultsTitlePopUp(styleDefaultsKey, styles(), defaultStyleName,
                                                                  QObject::tr("Bibliography style"), view);
    style->setObjectName(QStringLiteral("stylePopUp"));
    label->setBuddy(style);
    styleRow->addWidget(label);
    styleRow->addWidget(style);
    styleRow->addStretch(1);
    layout->addLayout(styleRow);

    auto *sample = new QTextBrowser(view);
    sample->setObjectName(QStringLiteral("styleReference"));
    sample->setAccessibleName(QObject::tr("Sample entry"));
    sample->setFocusPolicy(Qt::NoFocus);
    // A click on a link in the sample must not replace the sample with the link's target.
    sample->setOpenLinks(false);
    sample->setFixedHeight(90);
    // The reference document dies at the end of the call, so its content is handed over as HTML.
    // The lambda holds the exporter's pointer, which therefore has to stay valid as long as the
    // setting is observed.
    const auto showSample = [this, sample] {
        const std::unique_ptr<QTextDocument> reference = styleReference();
        sample->setHtml(reference ? reference->toHtml() : QString());
    };
    // Called once for the style chosen now; the observer below covers later changes.
    showSample();
    TWExporterViewControls::observeDefaultsKey(sample, styleDefaultsKey, showSample);
    layout->addWidget(sample);
    layout->addStretch(1);
    layout->addLayout(TWExporterViewControls::buttonRow(*this, view));
    // At least 520 wide; the height of 0 never wins, so the size hint decides it.
    view->resize(view->sizeHint().expandedTo(QSize(520, 0)));
    return view;
}
