#pragma once

#include "Error.h"
#include "FileWrapper.h"
#include "TWCoverImageGeneratingBlock.h"

#include <QtCore/QString>

#include <memory>

class TWPublishingSiteSourceViewControllerInterface;

// Turns the template chosen on a site page into a whole static site held in memory: the template's ordinary files
// copied, every page template ("…library.html") expanded into pages per published shelf, a "covers" folder for
// pictures and the two shared-library files at the top. Covers are not drawn here: their generators are collected
// for the consumer, which runs them and adds the pictures to coverImagesFileWrapper() under their names. One
// builder serves one build. Main thread only; a build pumps the page's progress panel, whose Cancel stops it.
class TWPublishingHTMLFileWrapperBuilder {
public:
    static std::shared_ptr<TWPublishingHTMLFileWrapperBuilder>
    publisherWithPublishingSiteSource(const std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> &source);

    // The whole site; null when the build was cancelled (the error is left untouched).
    foundation::FileWrapperPtr publishingDirectoryWrapperError(foundation::Error *error);
    // The template tree with its ordinary files, only the requested page ("index.html", "sub/x.html") generated,
    // and the covers folder; no shared-library files. A page template's failure reaches the error.
    foundation::FileWrapperPtr publishingDirectoryWrapperOnlyForPageAtPath(const QString &path,
                                                                           foundation::Error *error);

    const TWCoverImageGeneratingBlocks &generatedCoverImageFilenamesToGeneratingBlocks() const
    {
        return m_generatedCoverImageFilenamesToGeneratingBlocks;
    }
    // The "covers" folder at the top of the result; the consumer adds the rendered covers to it.
    const foundation::FileWrapperPtr &coverImagesFileWrapper() const { return m_coverImagesFileWrapper; }
    bool cancelled() const { return m_cancelled; }
    void setCancelled(bool cancelled) { m_cancelled = cancelled; }
    std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> publishingSiteSource() const
    {
        return m_publishingSiteSource.lock();
    }

    quint64 totalMediaProcessed() const { return m_totalMediaProcessed; }
    quint64 totalMediaToBeProcessed() const { return m_totalMediaToBeProcessed; }
    quint64 numberOfCopiesOfEachMedium() const { return m_numberOfCopiesOfEachMedium; }

    // The name of the covers folder.
    static QString coversDirectoryName() { return QStringLiteral("covers"); }

private:
    friend class TWPublishingHTMLPageTemplateExpansion;

    TWPublishingHTMLFileWrapperBuilder() = default;
    foundation::FileWrapperPtr walkDirectory(const foundation::FileWrapperPtr &directory, const QString &relativePath,
                                             foundation::Error *error);

    QString m_generateOnlyPageAtPath;
    TWCoverImageGeneratingBlocks m_generatedCoverImageFilenamesToGeneratingBlocks;
    quint64 m_totalMediaProcessed = 0;
    quint64 m_totalMediaToBeProcessed = 0;
    quint64 m_numberOfCopiesOfEachMedium = 0;
    bool m_cancelled = false;
    std::weak_ptr<TWPublishingSiteSourceViewControllerInterface> m_publishingSiteSource;
    foundation::FileWrapperPtr m_coverImagesFileWrapper;
};
