#include "TWApplicationMain.h"
#include "TWBookshelfAppearanceWindowController.h"
#include "TWSceneKitMediumPhotographer.h"

int main(int argc, char **argv)
{
    // The document's photograph cache lives below the 3-D bookshelf that renders its photographs.
    TWSceneKitMediumPhotographer::installDocumentPhotographRendering();
    TWBookshelfAppearanceWindowController::installDocumentShower();
    return TWApplicationMain(argc, argv);
}
