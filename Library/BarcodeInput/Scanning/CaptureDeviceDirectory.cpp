/*
 * Gives the abstract camera directory's destructor its single out-of-line definition.
 */
#include "CaptureDeviceDirectory.h"

namespace barcode {

CaptureDeviceDirectory::~CaptureDeviceDirectory() = default;

} // namespace barcode
