#pragma once

#include "FileWrapper.h"
#include "LifetimeOwner.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class BKNotificationObserver;

// Posted (nil object) when template bundles changed on disk: first "will" (every template reloads its tree), then
// "did" (choosers list the templates again and find the new trees).
inline const QString TWTemplatesWillChange = QStringLiteral("TWTemplatesWillChange");
inline const QString TWTemplatesDidChange = QStringLiteral("TWTemplatesDidChange");

// A template bundle: a folder "<name>.<extension>" holding Contents/Template (the tree of template files),
// Contents/Resources (a thumbnail and per-language Template.strings with "Name" and "Description"). Web-site
// templates and print templates derive from it. Bundles are found in the application's Templates resources, then in
// "Brambly Library 3/Templates" below each XDG data folder, user first; those folders are watched, and a burst of
// changes below them posts one will/did pair 1.5 s after the watcher reports it. Instances are cached by path for
// the life of the process and reload their tree on each "will". Main thread only.
class TWAbstractTemplate : public foundation::LifetimeOwner {
public:
    ~TWAbstractTemplate() override;

    // The base class lists nothing: it has no extension.
    static QList<std::shared_ptr<TWAbstractTemplate>> templates() { return {}; }
    static QString templateExtension() { return {}; }
    // Worked out once per process; listing starts the watcher over them.
    static QStringList templateSearchDirectories();
    // Creates the user's template folder and opens it in the file manager.
    static void createAndRevealUserTemplatesDirectory();
    static QString _templateSubdirectoryPathWithApplicationSupportDirectory(const QString &directory);
    // The debounce timer's action: posts the will/did pair.
    static void _postTemplatesDidChangeNotification();
    // Delay between the watcher's report and the notifications.
    static constexpr double changeNotificationDelay = 1.5;

    // Tests: other search folders (the cache and the watcher start afresh); an empty list restores the usual ones.
    static void setTemplateSearchDirectoriesForTesting(const QStringList &directories);

    // The tree of Contents/Template; null when it cannot be read.
    foundation::FileWrapperPtr templateFileWrapper() const { return m_templateFileWrapper; }
    // The bundle's file name without its extension: the template's identity that sites and printing store.
    QString bundleName() const;
    // "Name" of the Template strings table, else "Untitled".
    QString localizedName() const;
    // "Description" of the Template strings table, else empty.
    QString localizedDescription() const;
    QString path() const { return m_path; }
    QString resourcePath() const;
    // Contents/Resources/thumbnail.<any image type>, or empty.
    QString thumbnailPath() const;
    // Loaded on each call from thumbnailPath(); null when there is none.
    QImage thumbnail() const;

protected:
    explicit TWAbstractTemplate(const QString &path);
    // The instances of the extension in all search folders, sorted by localized name in natural order.
    static QList<std::shared_ptr<TWAbstractTemplate>>
    _templatesWithExtension(const QString &extension,
                            const std::function<std::shared_ptr<TWAbstractTemplate>(const QString &path)> &make);
    template <class T> static QList<std::shared_ptr<T>> _templatesOfClass()
    {
        QList<std::shared_ptr<T>> list;
        for (const auto &found : _templatesWithExtension(T::templateExtension(), [](const QString &path) {
                 return std::static_pointer_cast<TWAbstractTemplate>(foundation::makeOwned<T>(path));
             }))
            list.append(std::static_pointer_cast<T>(found));
        return list;
    }

private:
    void reloadTemplateFileWrapper();
    void loadStrings() const;

    QString m_path;
    foundation::FileWrapperPtr m_templateFileWrapper;
    std::shared_ptr<BKNotificationObserver> m_willChangeObserver;
    mutable bool m_stringsLoaded = false;
    mutable QString m_localizedName;
    mutable QString m_localizedDescription;
};
