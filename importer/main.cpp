#include "GetMetadataForFile.h"
#include "TWSpotlightStubDictionary.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QGuiApplication>

#include <cstdio>

// brambly-extract [--type <content type>] <stub>: prints the stub's desktop-search attributes as one JSON object;
// exits 1 with the reason on standard error when the file is not indexed.
int main(int argc, char **argv)
{
    // Plain text handling of HTML synopses needs the GUI types but never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brambly-extract"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prints the desktop-search attributes of a Brambly Library item."));
    parser.addHelpOption();
    const QCommandLineOption typeOption(QStringLiteral("type"), QStringLiteral("The stub's content type."),
                                        QStringLiteral("type"), TWSpotlightStubTypeIdentifier);
    parser.addOption(typeOption);
    parser.addPositionalArgument(QStringLiteral("stub"), QStringLiteral("The item's stub file."));
    parser.process(application);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    QVariantMap attributes;
    if (!GetMetadataForFile(nullptr, attributes, parser.value(typeOption), parser.positionalArguments().constFirst()))
        return 1;
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(attributes)).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}
