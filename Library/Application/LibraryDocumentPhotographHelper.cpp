#include "LibraryDocumentPhotographHelper.h"
