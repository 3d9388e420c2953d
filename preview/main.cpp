/*
 * Turns one item stub into a PNG file, either a thumbnail bounded by a requested size or a preview
 * card, and reports the outcome through the exit code. Both paths ask a generator for a result,
 * stop with that result's own message if it was abandoned, and otherwise pass an image to the same
 * writer. The preview arrives already drawn, while the thumbnail path still has to decode the
 * cover and perhaps shrink it.
 */
#include "GenerateThumbnailForURL.h"
#include "TWQuickLookViewController.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QSaveFile>
#include <QtGui/QGuiApplication>

#include <cstdio>

namespace {

// Returns 1 so that main can report and leave in one statement; an empty name drops the "name: "
// prefix.
int fail(const QString &name, const QString &message)
{
    const QString line = name.isEmpty() ? message : name + QStringLiteral(": ") + message;
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    return 1;
}

// Written whole or not at all, so a failed run leaves no file.
bool writePNG(const QImage &image, const QString &path)
{
    QSaveFile file(path);
    // The order matters: commit() is reached only once opening and encoding have succeeded.
    // Without it QSaveFile discards its temporary file, and a file already at the path keeps its
    // old content.
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

} // namespace

// brambly-thumbnailer -s <size> <stub> <out.png>: the thumbnailer of item stubs, at most <size> pixels on either
// side. brambly-thumbnailer --preview <stub> <out.png>: the item's preview card. Exits non-zero, writing nothing,
// when there is no image.
int main(int argc, char **argv)
{
    // Must come before the QGuiApplication, which chooses its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brambly-thumbnailer"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sizeOption(QStringList{QStringLiteral("s"), QStringLiteral("size")},
                                        QStringLiteral("The largest side of the thumbnail in pixels."),
                                        QStringLiteral("size"), QStringLiteral("128"));
    const QCommandLineOption previewOption(QStringLiteral("preview"), QStringLiteral("Draws the preview card."));
    parser.addOptions({sizeOption, previewOption});
    parser.addPositionalArgument(QStringLiteral("stub"), QStringLiteral("The item's stub file."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The PNG file to write."));
    parser.process(application);
    const QStringList arguments = parser.positionalArguments();
    bool sizeIsNumber = false;
    const int size = parser.value(sizeOption).toInt(&sizeIsNumber);
    // showHelp() ends the process with code 2, so the at(0) and at(1) below always find both
    // arguments. The size is checked for previews too, where the default of 128 passes.
    if (arguments.size() != 2 || !sizeIsNumber || size < 1 || size > 4096)
        parser.showHelp(2);

    if (parser.isSet(previewOption)) {
        const TWQuickLookResult result = GeneratePreviewForURL(arguments.at(0));
        if (result.abandoned())
            return fail(result.abandonName, result.abandonMessage);
        return writePNG(result.preview, arguments.at(1)) ? 0 : fail({}, QStringLiteral("Could not write the preview."));
    }

    const TWQuickLookResult result = GenerateThumbnailForURL(arguments.at(0), size, size);
    if (result.abandoned())
        return fail(result.abandonName, result.abandonMessage);
    QImage image = TWQuickLookViewController::coverImageFromData(result.imageData);
    if (image.isNull())
        return fail({}, result.imageData.isEmpty() ? QStringLiteral("No image for this file.")
                                                   : QStringLiteral("The image could not be read."));
    // Only ever shrinks: at size 128 a 600 x 900 cover becomes 85 x 128, while one of 100 x 80 is
    // written as it is.
    if (image.width() > size || image.height() > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return writePNG(image, arguments.at(1)) ? 0 : fail({}, QStringLiteral("Could not write the thumbnail."));
}
