#pragma once

#include <QtCore/QString>

// The media types of the catalogue data model that the online lookup needs to name, and the application's error
// domain. The data model will own these; until then this is their one definition.
namespace TW {

inline const QString TWErrorDomain = QStringLiteral("Brambly Library");

inline const QString TWBookMediaType = QStringLiteral("Book");
inline const QString TWMovieMediaType = QStringLiteral("Movie");
inline const QString TWMusicMediaType = QStringLiteral("Music");
inline const QString TWSoftwareMediaType = QStringLiteral("Software");
inline const QString TWVideoGameMediaType = QStringLiteral("VideoGame");
inline const QString TWToyMediaType = QStringLiteral("Toy");
inline const QString TWGadgetMediaType = QStringLiteral("Gadget");
inline const QString TWToolMediaType = QStringLiteral("Tool");
inline const QString TWApparelMediaType = QStringLiteral("Apparel");
inline const QString TWiTunesAlbumMediaType = QStringLiteral("iTunesAlbum");
inline const QString TWiTunesAudiobookMediaType = QStringLiteral("iTunesAudiobook");
inline const QString TWiTunesMovieMediaType = QStringLiteral("iTunesMovie");
inline const QString TWiTunesBookMediaType = QStringLiteral("iTunesBook");
inline const QString TWiTunesShowMediaType = QStringLiteral("iTunesShow");

} // namespace TW
