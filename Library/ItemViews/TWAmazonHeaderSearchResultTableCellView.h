#pragma once

#include "TWConstrainedTableCellView.h"

#include <QtCore/QPointer>

class QComboBox;
class QToolButton;
class TWSearchResultsTableRowObject;
class TWSearchResultsViewController;

// The header of the online results: a control that shows or hides the section (the row's amazonResultsVisible),
// the marketplace pop-up (which sets the default country) and the media-type pop-up (which rewrites the type term of
// the search). Main thread only.
class TWAmazonHeaderSearchResultTableCellView : public TWConstrainedTableCellView {
    Q_OBJECT
public:
    explicit TWAmazonHeaderSearchResultTableCellView(TWSearchResultsViewController *controller,
                                                     QWidget *parent = nullptr);
    ~TWAmazonHeaderSearchResultTableCellView() override;

    TWSearchResultsViewController *searchResultsViewController() const { return m_searchResultsViewController; }
    TWSearchResultsTableRowObject *objectValue() const { return m_objectValue; }
    void setObjectValue(TWSearchResultsTableRowObject *row);

    QToolButton *disclosureButton() const { return m_disclosureButton; }
    QComboBox *countryPopUpButton() const { return m_countryPopUpButton; }
    QComboBox *mediaTypesPopUpButton() const { return m_mediaTypesPopUpButton; }
    bool allowsVibrancy() const { return true; }

    // −1 for any type; a native type's index among the native types (the largest int for a type that is not native).
    static int tagForMediaType(const QString &mediaType);
    // Null for a negative tag or one beyond the native types.
    static QString mediaTypeForTag(int tag);

private:
    void selectMediaTypeTag(int tag);

    QPointer<TWSearchResultsViewController> m_searchResultsViewController;
    QPointer<TWSearchResultsTableRowObject> m_objectValue;
    QToolButton *m_disclosureButton;
    QComboBox *m_countryPopUpButton;
    QComboBox *m_mediaTypesPopUpButton;
    QMetaObject::Connection m_visibilityConnection;
};
