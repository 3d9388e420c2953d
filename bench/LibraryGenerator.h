#pragma once

namespace bench {

// Writes a library of `itemCount` items through the store where the application finds it
// (LibraryDocument::libraryDatabaseURL(), under $XDG_DATA_HOME), as a collector's library has them: most owned, a
// tenth wished for, half with a store number and, for each of those, its rating holder as an earlier opening left
// them. The first opening through the document makes the stores, root shelves and default sorts. Needs a
// TWApplication; exits the process with a message when the store cannot be written.
void generateLibrary(int itemCount);

} // namespace bench
