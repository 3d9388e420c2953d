#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QLineEdit>

#include <memory>

class QMenu;
class TWMediaSearchAccessoryButtonCell;
class TWMediaSearchQuery;

// The library window's search field. Its text, parsed, is the observable searchQuery (never absent: an empty field
// holds the empty query); it keeps the recent searches, offers a menu of cover colours to search by, and carries a
// button for spoken search. The document's search helper listens to searchQueryChanged. Main thread only.
class TWMediaSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit TWMediaSearchField(QWidget *parent = nullptr);
    ~TWMediaSearchField() override;

    const TWMediaSearchQuery &searchQuery() const;
    // An empty search string stands for "no query". Does nothing when the search string is the one shown; else
    // records the previous search among the recent ones where that is due, shows the text and sends the action.
    void setSearchQuery(const TWMediaSearchQuery &query);
    void clearSearchQuery();
    // The representative colour of the query's colour words; invalid when there are none or the name is unknown.
    QColor searchQueryColor() const;

    TWMediaSearchAccessoryButtonCell *colorButton() const { return m_colorButton; }
    TWMediaSearchAccessoryButtonCell *microphoneButton() const { return m_microphoneButton; }

    // Sends the field's action: with text the query does not yet hold, the query is renewed first (whose setter
    // sends the action itself). Answers whether the action went out.
    bool sendAction();

    // Newest first, each string once.
    QStringList recentSearches() const { return m_recentSearches; }
    void setRecentSearches(const QStringList &searches);
    void addMediaSearchStringToRecentSearches(const QString &string);
    // The recent searches are kept in the user defaults under this name when it is set.
    QString recentsAutosaveName() const { return m_recentsAutosaveName; }
    void setRecentsAutosaveName(const QString &name);
    QString lastSavedRecentSearchString() const { return m_lastSavedRecentSearchString; }

    // The menu behind the magnifier: the items put into the template, then the recent searches. The menu shown is
    // built from it each time.
    QMenu *searchMenuTemplate() const { return m_searchMenuTemplate; }
    QMenu *makeSearchMenu();

    // The colour menu as it pops up: a disabled heading, then the colours (built on first use).
    QMenu *colorMenu();
    // Adds one item per named colour, greys, black and white first, then by hue and brightness; each item carries
    // its name as data and a 12 × 12 swatch.
    static void addColorItemsToMenu(QMenu *menu);
    // What choosing a colour does: replaces the colour term of the text, takes the focus and renews the query.
    void chooseColorName(const QString &colorName);

    // Hiding the field hides its buttons too.
    void setVisible(bool visible) override;

signals:
    void searchQueryChanged();
    void searchQueryColorChanged();
    // The field's action (sent for each change of the query, and by Return).
    void actionSent();

public slots:
    void popUpColorMenu();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutAccessoryButtons();
    void updateColorButtonState();
    void saveRecentSearches() const;

    std::unique_ptr<TWMediaSearchQuery> m_searchQuery;
    QString m_lastSavedRecentSearchString;
    QStringList m_recentSearches;
    QString m_recentsAutosaveName;
    QMenu *m_searchMenuTemplate;
    QPointer<QMenu> m_colorMenu;
    TWMediaSearchAccessoryButtonCell *m_colorButton;
    TWMediaSearchAccessoryButtonCell *m_microphoneButton;
    QAction *m_searchMenuAction;
};
