// The spreadsheet exporter's view: the choice of items, its own field list and the list separator it shares with
// the delimited-text format; its delimiter and encoding are fixed.
#include "TWExcelExporter.h"

#include "TWExporterViewControls.h"

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

namespace {

// A blue arrow pointing into the lower right corner: the file goes on to another application.
void drawHandOverArrow(QPainter &painter, int side)
{
    // The arrow is laid out on a 32-unit grid and scaled to the side, so one set of coordinates
    // serves every size: at side 16 the unit is 0.5 and the tip at (31, 25) lands at (15.5, 12.5).
    const qreal unit = side / 32.0;
    QPainterPath arrow;
    arrow.moveTo(14 * unit, 22 * unit);
    arrow.lineTo(22 * unit, 22 * unit);
    arrow.lineTo(22 * unit, 17 * unit);
    arrow.lineTo(31 * unit, 25 * unit);
    arrow.lineTo(22 * unit, 32 * unit);
    arrow.lineTo(22 * unit, 28 * unit);
    arrow.lineTo(14 * unit, 28 * unit);
    arrow.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QColor(20, 60, 150), unit));
    painter.setBrush(QColor(50, 120, 230));
    painter.drawPath(arrow);
}

} // namespace

QIcon TWExcelExporter::toolbarItemImage() const
{
    // The same path decides in didExportToFile whether the file is opened or revealed, so the
    // arrow and the hand-over follow one test.
    if (pathToReceivingApplication().isEmpty())
        return TWExporterViewControls::fileTypeIcon(QStringLiteral("csv"));
    const QIcon spreadsheet = TWExporterViewControls::fileTypeIcon(QStringLiteral("ods"));
    QIcon image;
    for (const int side : {16, 32, 64}) {
        QPixmap pixmap = spreadsheet.pixmap(side, side);
        // A theme icon can yield an empty pixmap, which cannot be painted on. One failing size
        // gives up the whole composite rather than leaving an icon with a size missing.
        if (pixmap.isNull() || pixmap.width() <= 0 || pixmap.height() <= 0)
            return TWExporterViewControls::fileTypeIcon(QStringLiteral("csv"));
        // On a high-resolution screen the pixmap may carry a ratio of 2, and the painter would
        // then count in logical units. A ratio of 1 makes its units match the pixel width and
        // height passed below.
        pixmap.setDevicePixelRatio(1);
        QPainter painter(&pixmap);
        // The pixmap's real size is used instead of the requested side, because an icon may answer
        // with a smaller pixmap.
        drawHandOverArrow(painter, qMin(pixmap.width(), pixmap.height()));
        painter.end();
        image.addPixmap(pixmap);
    }
    return image;
}

QWidget *TWExcelExporter::loadView()
{
    auto *view = new QWidget();
    view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(view);
    layout->addLayout(TWExporterViewControls::inputSourceRow(view));
    QTableView *fields = TWExporterViewControls::fieldListTable(*this, view);
    fields->setObjectName(QStringLiteral("fieldList"));
    fields->setFixedHeight(200);
    layout->addWidget(fields);
    auto *options = new QFormLayout();
    options->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    QComboBox *separator = TWExporterViewControls::separatorPopUp(*this, view);
    separator->setObjectName(QStringLiteral("separatorPopUp"));
    options->addRow(QObject::tr("Between entries:"), separator);
    layout->addLayout(options);
    layout->addLayout(TWExporterViewControls::buttonRow(*this, fields, view));
    // This comes last because the hint depends on the filled layouts. Only the width has a
    // minimum: a hint of 380 by 330 becomes 420 by 330.
    view->resize(view->sizeHint().expandedTo(QSize(420, 0)));
    return view;
}
