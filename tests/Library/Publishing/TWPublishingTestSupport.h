#pragma once

#include "FileWrapper.h"
#include "MediumTestSupport.h"
#include "TWAbstractTemplate.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWPublishingSiteSourceViewControllerInterface.h"
#include "TWPublishingTemplate.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

// A library whose every item renders as a small blue picture, as the bookshelf would draw it.
class PublishingTestDocument : public FakeMediumDocument {
public:
    graphics::ImageRef CGImageForMedium(const TWManagedAbstractMedium &, const QSize &sizeInPixels, bool) const override
    {
        ++renders;
        QImage picture(std::max(1, sizeInPixels.width() / 2), std::max(1, sizeInPixels.height()),
                       QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        return graphics::Image::create(picture);
    }
    mutable int renders = 0;
};

// A shelf source with a title and items, as the source list would hand it to a site.
class PublishingTestShelf : public TWSourceViewController {
public:
    PublishingTestShelf(const QString &title, TWMediaList media)
        : TWSourceViewController(nullptr, nullptr), m_title(title), m_media(std::move(media))
    {}
    QString title() const override { return m_title; }
    TWMediaList media() const override { return m_media; }

private:
    QString m_title;
    TWMediaList m_media;
};

// A site page without a window: a template, shelves in order, a site object and optionally a progress panel.
class PublishingTestSitePage : public TWPublishingSiteSourceViewControllerInterface {
public:
    std::shared_ptr<TWPublishingTemplate> selectedTemplate() const override { return chosenTemplate; }
    TWSourceList sourcesToPublish() const override { return shelves; }
    TWMediaList mediaToPublishForSouce(const TWSourceViewController &source) const override { return source.media(); }
    qint32 publishUserInformationIntegerLevel() const override { return level; }
    LibraryDocument *publishingLibraryDocument() const override { return nullptr; }
    TWManagedPublishingSiteProtocol *managedPublishingSiteProtocolObject() const override { return site; }
    std::shared_ptr<TWHUDProgressPanelWindowController> progressPanelWindowController() const override { return panel; }

    std::shared_ptr<TWPublishingTemplate> chosenTemplate;
    TWSourceList shelves;
    qint32 level = 2;
    TWManagedPublishingSiteProtocol *site = nullptr;
    std::shared_ptr<TWHUDProgressPanelWindowController> panel;
};

// Writes files below a folder, making the folders on the way.
inline void writeFile(const QString &path, const QByteArray &contents)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

// A file's bytes, or nothing when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A web-site template bundle in `folder` named "<name>.libraryhtmltemplate", whose tree holds the given files.
inline std::shared_ptr<TWPublishingTemplate> makePublishingTemplate(const QString &folder, const QString &name,
                                                                    const QMap<QString, QByteArray> &files)
{
    const QString bundle = QDir(folder).filePath(name + QStringLiteral(".libraryhtmltemplate"));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(QDir(bundle).filePath(QStringLiteral("Contents/Template/") + it.key()), it.value());
    return foundation::makeOwned<TWPublishingTemplate>(bundle);
}
