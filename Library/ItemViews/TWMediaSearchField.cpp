/*
 * Turns typed text, recent searches and colour choices into one current query and tells listeners
 * when it changes. All these paths end in setSearchQuery, which records the outgoing search,
 * replaces m_searchQuery, brings the text into line and emits the signals; typing and Return reach
 * it through sendAction. The colour button takes its tint and checked state from the query's
 * colour words, refreshed by searchQueryColorChanged. Recent searches are held in memory, and
 * setRecentSearches writes them to the user defaults once an autosave name is set.
 */
#include "TWMediaSearchField.h"

#include "BKImageColorRecognizer.h"
#include "StringTable.h"
#include "TWMediaSearchAccessoryButtonCell.h"
#include "TWMediaSearchQuery.h"
#include "UserDefaults.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>

#include <algorithm>

namespace {

const QString colorsKey = QStringLiteral("coverImageColorsCompositeString");
constexpr int accessoryButtonSide = 18;

// The 32-pixel image at ratio 2 gives a canvas of 16 by 16 logical units, so the coordinates here
// and in the two images below run from 0 to 16.
QImage magnifierImage()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 1.6));
    painter.drawEllipse(QRectF(2.5, 2.5, 8, 8));
    painter.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
    return image;
}

// A palette: the tint colours it when a colour is searched.
QImage colorButtonImage()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath palette;
    palette.addEllipse(QRectF(1.5, 2.5, 13, 11));
    QPainterPath hole;
    hole.addEllipse(QRectF(8.5, 8, 3, 3));
    painter.fillPath(palette.subtracted(hole), QColor(110, 110, 110));
    painter.setBrush(QColor(235, 235, 235));
    painter.setPen(Qt::NoPen);
    for (const QPointF &dot : {QPointF(5, 6), QPointF(8.5, 5), QPointF(11.5, 6.5), QPointF(4.5, 9.5)})
        painter.drawEllipse(dot, 1.2, 1.2);
    return image;
}

QImage microphoneImage()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(110, 110, 110));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(6, 1.5, 4, 8), 2, 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(110, 110, 110), 1.2));
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: starting at 180°
    // and sweeping 180° draws the lower half. Its lowest point is (8, 12), where the stem begins.
    painter.drawArc(QRectF(4, 4, 8, 8), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(8, 12), QPointF(8, 14.5));
    return image;
}

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

TWMediaSearchField::TWMediaSearchField(QWidget *parent)
    : QLineEdit(parent), m_searchQuery(std::make_unique<TWMediaSearchQuery>()), m_searchMenuTemplate(new QMenu(this)),
      m_colorButton(new TWMediaSearchAccessoryButtonCell(this)),
      m_microphoneButton(new TWMediaSearchAccessoryButtonCell(this))
{
    setClearButtonEnabled(true);
    m_searchMenuAction = addAction(QIcon(QPixmap::fromImage(magnifierImage())), QLineEdit::LeadingPosition);
    m_searchMenuAction->setToolTip(foundation::localizedString(QStringLiteral("Recent Searches")));
    connect(m_searchMenuAction, &QAction::triggered, this, [this] {
        QMenu *menu = makeSearchMenu();
        // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
        // closes, and the next click builds a new one.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });

    m_colorButton->setImage(colorButtonImage());
    m_colorButton->setCheckable(true);
    m_colorButton->setSendsActionOnMouseDown(true);
    m_colorButton->setToolTip(foundation::localizedString(QStringLiteral("Search by Cover Color")));
    m_colorButton->setAccessibleName(m_colorButton->toolTip());
    m_colorButton->setFixedSize(accessoryButtonSide, accessoryButtonSide);
    connect(m_colorButton, &QAbstractButton::clicked, this, &TWMediaSearchField::popUpColorMenu);

    // Spoken search is switched on elsewhere; until then its button stays out of the way.
    m_microphoneButton->setImage(microphoneImage());
    m_microphoneButton->setToolTip(foundation::localizedString(QStringLiteral("Spoken Search")));
    m_microphoneButton->setAccessibleName(m_microphoneButton->toolTip());
    m_microphoneButton->setFixedSize(accessoryButtonSide, accessoryButtonSide);
    m_microphoneButton->hide();

    // textEdited is not emitted for setText(), so the text written by setSearchQuery does not come
    // back through sendAction.
    connect(this, &QLineEdit::textEdited, this, [this] { sendAction(); });
    connect(this, &QLineEdit::returnPressed, this, [this] { sendAction(); });
    connect(this, &TWMediaSearchField::searchQueryColorChanged, this, &TWMediaSearchField::updateColorButtonState);
    updateColorButtonState();
    layoutAccessoryButtons();
}

TWMediaSearchField::~TWMediaSearchField() = default;

const TWMediaSearchQuery &TWMediaSearchField::searchQuery() const
{
    return *m_searchQuery;
}

void TWMediaSearchField::clearSearchQuery()
{
    setSearchQuery(TWMediaSearchQuery());
}

// A reference obtained earlier from searchQuery() is no longer valid once this has replaced the
// query; fetch it again.
void TWMediaSearchField::setSearchQuery(const TWMediaSearchQuery &query)
{
    if (query.searchString() == m_searchQuery->searchString())
        return;

    // Typing a word letter by letter and then starting another search records only the finished word; deleting
    // back from a recorded search records nothing.
    const QString oldString = m_searchQuery->searchString().trimmed();
    const QString newString = query.searchString().trimmed();
    // Typing "du", "dun", "dune" records nothing, as each text extends the last. Replacing "dune"
    // with "e" records "dune". Deleting one letter from "dune" records it too, but going on from
    // "dun" to "du" does not, because the last saved string starts with "dun". Single characters
    // are not recorded.
    if (oldString.size() > 1 && !newString.startsWith(oldString) &&
        !m_lastSavedRecentSearchString.startsWith(oldString)) {
        m_lastSavedRecentSearchString = oldString;
        addMediaSearchStringToRecentSearches(oldString);
    }

    // Read before the query is replaced, since searchQueryColor() works from m_searchQuery.
    const QColor oldColor = searchQueryColor();
    m_searchQuery = std::make_unique<TWMediaSearchQuery>(query);
    // When the user is typing, the text already matches; calling setText() anyway would move the
    // cursor to the end and drop the undo history. The query is stored first, so slots run by the
    // text change see the new one.
    if (text() != query.searchString())
        setText(query.searchString());
    emit searchQueryChanged();
    if (searchQueryColor() != oldColor)
        emit searchQueryColorChanged();
    emit actionSent();
}

QColor TWMediaSearchField::searchQueryColor() const
{
    const QStringList words = m_searchQuery->searchWordsByMediumKey().value(colorsKey);
    if (words.isEmpty())
        return {};
    return BKImageColorRecognizer::representativeColorForName(words.join(QLatin1Char(' ')));
}

bool TWMediaSearchField::sendAction()
{
    // setSearchQuery returns without a signal for an unchanged string, so Return on the same text
    // has to emit the action here.
    if (text() == m_searchQuery->searchString()) {
        emit actionSent();
        return true;
    }
    setSearchQuery(TWMediaSearchQuery(text()));
    return true;
}

// Stores the list as given; putting the newest first and removing repeats is done in
// addMediaSearchStringToRecentSearches.
void TWMediaSearchField::setRecentSearches(const QStringList &searches)
{
    m_recentSearches = searches;
    saveRecentSearches();
}

void TWMediaSearchField::addMediaSearchStringToRecentSearches(const QString &string)
{
    if (string.isEmpty())
        return;
    // Adding "alien" to "dune", "alien" gives "alien", "dune": the old entry is left out and the
    // string moves to the front. The comparison is case-sensitive.
    QStringList searches{string};
    for (const QString &search : std::as_const(m_recentSearches))
        if (search != string)
            searches.append(search);
    setRecentSearches(searches);
}

// Loading replaces the list in memory, so set the name before searches are collected. An empty
// name keeps the current list and stops further saving.
void TWMediaSearchField::setRecentsAutosaveName(const QString &name)
{
    m_recentsAutosaveName = name;
    if (!name.isEmpty())
        m_recentSearches = foundation::UserDefaults::standard().stringArrayForKey(name);
}

void TWMediaSearchField::saveRecentSearches() const
{
    if (!m_recentsAutosaveName.isEmpty())
        foundation::UserDefaults::standard().setObjectForKey(m_recentSearches, m_recentsAutosaveName);
}

QMenu *TWMediaSearchField::makeSearchMenu()
{
    auto *menu = new QMenu(this);
    // Adding an existing action does not transfer its ownership, so the template's items outlive
    // this menu and can appear in the next one.
    for (QAction *item : m_searchMenuTemplate->actions())
        menu->addAction(item);
    if (!menu->isEmpty())
        menu->addSeparator();
    if (m_recentSearches.isEmpty()) {
        menu->addAction(foundation::localizedString(QStringLiteral("No Recent Searches")))->setEnabled(false);
        return menu;
    }
    menu->addAction(foundation::localizedString(QStringLiteral("Recent Searches")))->setEnabled(false);
    // The lambda keeps its own copy of the string, because setSearchQuery may rebuild
    // m_recentSearches while it runs.
    for (const QString &search : std::as_const(m_recentSearches))
        connect(menu->addAction(search), &QAction::triggered, this, [this, search] {
            setFocus(Qt::OtherFocusReason);
            setSearchQuery(TWMediaSearchQuery(search));
        });
    menu->addSeparator();
    connect(menu->addAction(foundation::localizedString(QStringLiteral("Clear Recent Searches"))), &QAction::triggered,
            this, [this] { setRecentSearches({}); });
    return menu;
}

QMenu *TWMediaSearchField::colorMenu()
{
    if (!m_colorMenu) {
        m_colorMenu = new QMenu(this);
        m_colorMenu->setTitle(QString());
        QFont font = m_colorMenu->font();
        // Two points smaller than the menu's font but at least 8: 13 becomes 11 and 9 becomes 8. A
        // font sized in pixels reports -1 and also ends at 8.
        font.setPointSizeF(std::max(font.pointSizeF() - 2, 8.0));
        m_colorMenu->setFont(font);
        m_colorMenu->addAction(m_colorButton->toolTip())->setEnabled(false);
        addColorItemsToMenu(m_colorMenu);
    }
    return m_colorMenu;
}

void TWMediaSearchField::addColorItemsToMenu(QMenu *menu)
{
    struct Entry {
        QColor color;
        double hue;
        double brightness;
    };
    QList<Entry> entries;
    for (const QString &name : BKImageColorRecognizer::colorNames()) {
        const QColor color = BKImageColorRecognizer::representativeColorForName(name);
        if (!color.isValid())
            continue;
        const QColor hsv = color.toHsv();
        // Greys, black and white first.
        const bool grey = hsv.hsvSaturationF() < 0.05 || hsv.valueF() < 0.2;
        // The key -1 puts greys ahead of red, whose hue is 0. Very dark colours count as grey
        // whatever their hue: a blue with value 0.15 sorts among them. Within the greys brightness
        // decides, so black precedes white.
        entries.append({color, grey ? -1.0 : std::max(0.0, double(hsv.hsvHueF())), double(hsv.valueF())});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.hue != b.hue ? a.hue < b.hue : a.brightness < b.brightness;
    });
    for (const Entry &entry : std::as_const(entries)) {
        // The label comes from looking the colour up again, not from the name that produced it;
        // colours the recognizer gives no name are left out. The same name becomes the item's
        // data, which popUpColorMenu passes to chooseColorName.
        const auto named = BKImageColorRecognizer::namedColorResultForColor(entry.color);
        const QString name = named ? named->colorName() : QString();
        if (name.isEmpty())
            continue;
        QAction *item = menu->addAction(swatch(entry.color), name);
        item->setData(name);
    }
}

void TWMediaSearchField::chooseColorName(const QString &colorName)
{
    // Works on the field's text, so the other search terms stay in the new query.
    const QString searchString = TWMediaSearchQuery::searchStringByReplacingValue(colorName, colorsKey, text());
    setFocus(Qt::OtherFocusReason);
    setSearchQuery(TWMediaSearchQuery(searchString));
}

void TWMediaSearchField::popUpColorMenu()
{
    QMenu *menu = colorMenu();
    // exec() blocks until the menu closes and returns null when it is dismissed. The disabled
    // heading carries no data, unlike the colours.
    const QAction *chosen = menu->exec(m_colorButton->mapToGlobal(QPoint(0, m_colorButton->height())));
    if (chosen && chosen->data().isValid())
        chooseColorName(chosen->data().toString());
    else
        updateColorButtonState(); // the click toggled the button; the query decides its state
}

void TWMediaSearchField::updateColorButtonState()
{
    const QColor color = searchQueryColor();
    // setChecked() does not emit clicked, so this cannot open the menu again. An invalid colour
    // both unchecks the button and removes its tint.
    m_colorButton->setChecked(color.isValid());
    m_colorButton->setOverlayColor(color);
}

void TWMediaSearchField::setVisible(bool visible)
{
    QLineEdit::setVisible(visible);
    m_colorButton->setVisible(visible);
    // The spoken-search button shows only where spoken search is switched on.
    if (!visible)
        m_microphoneButton->setVisible(false);
}

void TWMediaSearchField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    layoutAccessoryButtons();
}

void TWMediaSearchField::layoutAccessoryButtons()
{
    // Right of the text, left of the clear button.
    const int clearButtonRoom = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) + 8;
    int x = width() - clearButtonRoom;
    int margin = clearButtonRoom;
    for (TWMediaSearchAccessoryButtonCell *button : {m_colorButton, m_microphoneButton}) {
        // isHidden() reports explicit hiding, not whether the widget is on screen, so the
        // constructor can lay out the buttons before the field is shown.
        if (button->isHidden() && button == m_microphoneButton)
            continue;
        x -= accessoryButtonSide + 2;
        margin += accessoryButtonSide + 2;
        button->move(x, (height() - accessoryButtonSide) / 2);
    }
    // The line edit reserves the clear button's room itself, so that part is subtracted. With
    // 16-pixel icons the room is 24: in a field 200 wide the colour button sits at x = 156 and the
    // right text margin is 20; a shown microphone button goes to 136 and makes it 40.
    setTextMargins(0, 0, margin - clearButtonRoom, 0);
}
